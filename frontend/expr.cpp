/*
 * Parses and evaluates C-like expressions against the debug records of an SDCC-built 8051 program,
 * reading and writing target memory through the Engine. tokenize turns the text into Tokens ending
 * in an End token. A recursive-descent Evaluator then climbs from conditional through the binary
 * precedence levels, unary, postfix and primary, producing ExprValues that either carry their own
 * bytes or point at a memory, register or bit Location. A skip counter lets the same parser walk
 * untaken branches, sizeof operands and syntax checks without touching the target. The public
 * functions build a Scope from the selected or innermost frame, then evaluate, test truth, or
 * convert and store a value for assignment.
 */
#include "frontend/expr.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "cpu51/core.h"
#include "cpu51/disasm.h"
#include "frontend/engine.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

using ::symbols::Function;
using ::symbols::PointerKind;
using ::symbols::Space;
using ::symbols::Type;
using ::symbols::TypeKind;
using ::symbols::TypePtr;
using ::symbols::Variable;
using Kind = Location::Kind;

using hostaddr::kOffsetMask;
// Bit addresses below kSfrStart live in the bit-addressable bytes starting here, so variable()
// maps bit a to byte 0x20 + a/8; bit 0x13 becomes byte 0x22, bit 3.
constexpr uint8_t kBitAreaStart = 0x20;
// First SFR address. It is also the first bit address that belongs to an SFR, and the data-pointer
// offset from which pointerAddress reads through idata instead.
constexpr uint32_t kSfrStart = 0x80;
constexpr int kMaxNesting = 200;  // parentheses and unary operators, before the stack runs out

// Builds a host address with the space tag in the top byte and the offset below it; offset bits
// outside kOffsetMask are dropped before the tag is ORed in.
uint32_t tagged(uint8_t tag, uint32_t offset) {
    return (uint32_t{tag} << 24) | (offset & kOffsetMask);
}

// Registers other than R0..R7 that SDCC may name for a variable.
struct NamedRegister {
    // The register name exactly as SDCC records it (lower case), matched by variable() with ==.
    const char* name;
    uint8_t sfr;
};
// variable() maps these register names to SFR addresses; "a" and "acc" reach the same byte.
constexpr NamedRegister kNamedRegisters[] = {
    {"a", 0xE0}, {"acc", 0xE0}, {"b", 0xF0}, {"dpl", 0x82}, {"dph", 0x83}};

// SDCC's generic pointers carry the space in their third byte.
struct GenericTag {
    // The third byte of a generic pointer, and the host tag pointerAddress reads through when it
    // sees that byte.
    uint8_t tag;
    uint8_t host;
};
// pointerAddress matches a generic pointer's third byte against this list; any other byte is
// reported as an unknown space tag.
constexpr GenericTag kGenericTags[] = {
    {0x00, AG_TAG_XDATA}, {0x40, AG_TAG_IDATA}, {0x60, AG_TAG_PDATA}, {0x80, AG_TAG_CODE_FF}};

// A pointer kind, the host space it reaches, and the generic tag for it.
struct PointerSpace {
    // generic is the third byte castTo writes when widening a pointer of this kind to a generic
    // one.
    PointerKind kind;
    uint8_t host;
    uint8_t generic;
};
// Read three ways: addressOf picks a kind from a host tag, castTo takes the generic byte, and
// pointerKindHost takes the host tag. Data and Idata share generic byte 0x40, so a data pointer
// widened to generic reads back through idata.
constexpr PointerSpace kPointerSpaces[] = {{PointerKind::Code, AG_TAG_CODE_FF, 0x80},
                                           {PointerKind::Xdata, AG_TAG_XDATA, 0x00},
                                           {PointerKind::Data, AG_TAG_DATA, 0x40},
                                           {PointerKind::Idata, AG_TAG_IDATA, 0x40},
                                           {PointerKind::Pdata, AG_TAG_PDATA, 0x60}};

struct VariableSpace {
    Space space;
    uint8_t host;
};
// Variables in these spaces are plain memory at their recorded address. SFR variables use the data
// tag because SFRs sit in the direct address space. Register, stack and bit spaces are handled by
// the switch in variable().
constexpr VariableSpace kVariableSpaces[] = {
    {Space::Code, AG_TAG_CODE_FF}, {Space::Data, AG_TAG_DATA},   {Space::Idata, AG_TAG_IDATA},
    {Space::Xdata, AG_TAG_XDATA},  {Space::Pdata, AG_TAG_PDATA}, {Space::Sfr, AG_TAG_DATA}};

// Type words of a cast: the base type each combination names.
struct BaseWord {
    // size is in bytes at SDCC's 8051 widths; signedness comes from separate words in typeName.
    const char* word;
    TypeKind kind;
    uint32_t size;
};
// int and short are both 2 bytes, and double is the same 4-byte float. startsType also scans this
// list to decide whether a "(" opens a cast.
constexpr BaseWord kBaseWords[] = {
    {"char", TypeKind::Integer, 1}, {"short", TypeKind::Integer, 2},
    {"int", TypeKind::Integer, 2},  {"long", TypeKind::Integer, 4},
    {"float", TypeKind::Float, 4},  {"double", TypeKind::Float, 4},
    {"void", TypeKind::Void, 0},    {"_Bool", TypeKind::Bool, 1},
    {"bit", TypeKind::BitField, 1}, {"__bit", TypeKind::BitField, 1},
};
struct SpaceWord {
    const char* word;
    PointerKind kind;
};
constexpr SpaceWord kSpaceWords[] = {
    {"__code", PointerKind::Code},   {"__xdata", PointerKind::Xdata},
    {"__data", PointerKind::Data},   {"__idata", PointerKind::Idata},
    {"__pdata", PointerKind::Pdata}, {"__generic", PointerKind::Generic}};
// These words may open a cast but add nothing to the type. struct and union appear here only so
// startsType recognizes them; typeName reads the tag that follows.
constexpr const char* kIgnoredWords[] = {"const",    "volatile", "signed",
                                         "unsigned", "struct",   "union"};

// Binary operators by precedence, loosest first.
struct BinaryOperator {
    const char* token;
    int level;
};
// binary() scans the whole list. A punctuation token not listed keeps level -1, which is below
// every level, so it ends the precedence climb.
constexpr BinaryOperator kBinaryOperators[] = {
    {"||", 0}, {"&&", 1}, {"|", 2},  {"^", 3},  {"&", 4}, {"==", 5}, {"!=", 5}, {"<", 6}, {">", 6},
    {"<=", 6}, {">=", 6}, {"<<", 7}, {">>", 7}, {"+", 8}, {"-", 8},  {"*", 9},  {"/", 9}, {"%", 9}};

// Punctuation, longest first.
constexpr const char* kPunctuation[] = {"->", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+",
                                        "-",  "*",  "/",  "%",  "<",  ">",  "&",  "|",  "^",  "!",
                                        "~",  "?",  ":",  "(",  ")",  "[",  "]",  ".",  "="};

struct CharEscape {
    char letter;
    char value;
};
// These are the letters after a backslash in a character constant. tokenize handles octal digits
// and x before it consults this list.
constexpr CharEscape kCharEscapes[] = {{'n', '\n'}, {'t', '\t'},  {'r', '\r'},  {'0', '\0'},
                                       {'a', '\a'}, {'b', '\b'},  {'f', '\f'},  {'v', '\v'},
                                       {'e', 27},   {'\\', '\\'}, {'\'', '\''}, {'"', '"'}};

// Allocates a fresh Type on every call, unlike the cached helpers below.
TypePtr makeType(TypeKind kind, uint32_t size, bool isSigned) {
    auto t = std::make_shared<Type>();
    t->kind = kind;
    t->size = size;
    t->isSigned = isSigned;
    return t;
}

// One shared Type per size and signedness, created on first use. Sizes above 8 are clamped to 8.
// Callers share the instance, so it must not be modified.
TypePtr integerType(uint32_t size, bool isSigned) {
    static TypePtr cache[2][9];
    if (size > 8) size = 8;
    TypePtr& t = cache[isSigned ? 1 : 0][size];
    if (!t) t = makeType(TypeKind::Integer, size, isSigned);
    return t;
}
// SDCC's int: 2 bytes, signed.
TypePtr intType() {
    return integerType(2, true);
}
TypePtr floatType() {
    static const TypePtr t = makeType(TypeKind::Float, 4, true);
    return t;
}
// A one-bit BitField with bitOffset left at its default; rvalue and castTo treat it as 0 or 1.
TypePtr bitType() {
    static const TypePtr t = [] {
        auto b = std::make_shared<Type>();
        b->kind = TypeKind::BitField;
        b->size = 1;
        b->bitWidth = 1;
        return TypePtr(b);
    }();
    return t;
}
TypePtr voidType() {
    static const TypePtr t = makeType(TypeKind::Void, 0, false);
    return t;
}
// The pointer's width comes from the symbols module for its kind; for example, a generic pointer
// carries its extra tag byte.
TypePtr pointerTo(const TypePtr& target, PointerKind kind) {
    auto t = std::make_shared<Type>();
    t->kind = TypeKind::Pointer;
    t->pointer = kind;
    t->size = ::symbols::pointerSize(kind);
    t->target = target;
    return t;
}

// Bool and bit fields count as integers, so they can be indexed with, shifted and masked.
bool isInteger(const Type& t) {
    return t.kind == TypeKind::Integer || t.kind == TypeKind::Bool || t.kind == TypeKind::BitField;
}
bool isArithmetic(const Type& t) {
    return isInteger(t) || t.kind == TypeKind::Float;
}
// Scalars are what conditions, casts and truth() accept.
bool isScalar(const Type& t) {
    return isArithmetic(t) || t.kind == TypeKind::Pointer;
}

// Builds the number low byte first from up to n bytes, stopping at the vector's end: {0x34, 0x12}
// gives 0x1234, and n = 4 over two bytes gives the same.
uint64_t littleEndian(const std::vector<uint8_t>& bytes, size_t n) {
    uint64_t u = 0;
    for (size_t i = std::min(n, bytes.size()); i-- > 0;) u = (u << 8) | bytes[i];
    return u;
}

// The inverse of littleEndian, truncated to size bytes: bytesOf(0x12345, 2) is {0x45, 0x23}.
std::vector<uint8_t> bytesOf(uint64_t value, uint32_t size) {
    std::vector<uint8_t> out(size);
    for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// Keeps the low bits and, when signed with the top kept bit set, fills the bits above: (0xFF, 8,
// signed) gives -1, and (0xFF, 8, unsigned) gives 255.
int64_t signExtend(uint64_t u, unsigned bits, bool isSigned) {
    if (bits >= 64) return static_cast<int64_t>(u);
    u &= (1ull << bits) - 1;
    if (isSigned && bits > 0 && (u >> (bits - 1)) != 0) u |= ~0ull << bits;
    return static_cast<int64_t>(u);
}

// A value held in its own bytes rather than read from a place; its Location is left
// default-constructed.
ExprValue computed(const TypePtr& type, std::vector<uint8_t> data) {
    ExprValue v;
    v.type = type;
    v.data = std::move(data);
    return v;
}
// Writes the value low byte first, truncated to the type's size: -1 as a 2-byte int becomes {0xFF,
// 0xFF}.
ExprValue integerValue(const TypePtr& type, int64_t value) {
    return computed(type, bytesOf(static_cast<uint64_t>(value), type->size));
}
// Narrows to float first, because SDCC evaluates doubles as floats too.
ExprValue floatValue(double value) {
    const float f = static_cast<float>(value);
    std::vector<uint8_t> data(4);
    std::memcpy(data.data(), &f, 4);  // SDCC's floats are IEEE single, low byte first
    return computed(floatType(), data);
}

// The integer a computed integer value holds.
int64_t integerOf(const ExprValue& v) {
    // For a bit field read from storage, the stored bytes are shifted by bitOffset and cut to
    // bitWidth, and a one-bit field is never sign-extended; a Bit location already holds 0 or 1.
    // Example: signed width 3 at offset 2 in byte 0x1C gives 7 >> 0, so bits 111, so -1.
    const Type& t = *v.type;
    const uint64_t u = littleEndian(v.data, v.data.size());
    if (t.kind == TypeKind::BitField && v.location.kind != Kind::Bit)
        return signExtend(u >> t.bitOffset, t.bitWidth, t.isSigned && t.bitWidth > 1);
    return signExtend(u, static_cast<unsigned>(v.data.size() * 8), t.isSigned);
}
// Non-floats go through integerOf; a float value with fewer than 4 bytes reads as 0.
double floatOf(const ExprValue& v) {
    if (v.type->kind != TypeKind::Float) return static_cast<double>(integerOf(v));
    float f = 0;
    if (v.data.size() >= 4) std::memcpy(&f, v.data.data(), 4);
    return static_cast<double>(f);
}

// C's comparison operators on one kind of number.
template <typename T>
bool compare(const std::string& op, T x, T y) {
    // Any operator other than the first five is taken as ">=", so callers pass only the six
    // comparison tokens.
    if (op == "==") return x == y;
    if (op == "!=") return x != y;
    if (op == "<") return x < y;
    if (op == ">") return x > y;
    if (op == "<=") return x <= y;
    return x >= y;
}

// Returns 0 for a kind absent from kPointerSpaces, which includes Generic; pointerAddress resolves
// generic pointers by their tag byte instead.
uint8_t pointerKindHost(PointerKind kind) {
    for (const PointerSpace& s : kPointerSpaces)
        if (s.kind == kind) return s.host;
    return 0;
}

// C's integer promotions at the 8051's widths.
TypePtr promoted(const Type& t) {
    // Integers of 2 or more bytes keep their type. Char, bool and bit fields up to 15 bits become
    // signed int. Wider bit fields become 2 or 4 bytes: unsigned char gives int, and an unsigned
    // 16-bit field gives unsigned 2-byte.
    if (t.kind == TypeKind::Integer && t.size >= 2) return integerType(t.size, t.isSigned);
    if (t.kind == TypeKind::BitField && t.bitWidth > 15) {
        if (t.bitWidth == 16) return integerType(2, t.isSigned);
        return integerType(4, t.isSigned);
    }
    return intType();
}

// The usual arithmetic conversions.
TypePtr common(const Type& a, const Type& b) {
    // Float wins. Otherwise the wider promoted type wins, and at equal width the result is
    // unsigned if either side is. So int with unsigned int gives unsigned int, while unsigned int
    // with long gives long.
    if (a.kind == TypeKind::Float || b.kind == TypeKind::Float) return floatType();
    const TypePtr pa = promoted(a), pb = promoted(b);
    if (pa->size == pb->size) return integerType(pa->size, pa->isSigned && pb->isSigned);
    return pa->size > pb->size ? pa : pb;
}

// kind is set only when the word matches.
bool isSpaceWord(const std::string& w, PointerKind& kind) {
    for (const SpaceWord& s : kSpaceWords)
        if (w == s.word) {
            kind = s.kind;
            return true;
        }
    return false;
}
// Decides whether a name after "(" opens a cast or sizeof(type); the variable k is only a sink for
// isSpaceWord.
bool startsType(const std::string& w) {
    PointerKind k;
    for (const BaseWord& b : kBaseWords)
        if (w == b.word) return true;
    for (const char* i : kIgnoredWords)
        if (w == i) return true;
    return isSpaceWord(w, k);
}

// An SFR as a variable: one unsigned byte at its address.
ExprValue sfrValue(uint8_t address) {
    // No module is set, so the value has no struct or typedef context.
    ExprValue v;
    v.type = integerType(1, false);
    v.location.kind = Location::Kind::Memory;
    v.location.address = tagged(AG_TAG_DATA, address);
    v.location.where = "SFR " + formatAddress(v.location.address);
    return v;
}

// The standard SFR or bit a name means ("P1", "TMOD", "TI", "CY"), as the
// disassembler names them.
bool standardSfr(const std::string& name, uint8_t& address) {
    // Compares upper-cased names with the disassembler's name for each address from 0x80 to 0xFF;
    // the first match wins. The counter is 32-bit so the loop can end after 0xFF.
    const std::string u = upper(name);
    for (uint32_t a = kSfrStart; a <= 0xFF; ++a)
        if (cpu51::directName(static_cast<uint8_t>(a)) == u) {
            address = static_cast<uint8_t>(a);
            return true;
        }
    return false;
}
// Only bit addresses from 0x80 belong to SFRs. Names with a dot are skipped, so only bits with
// their own name match, not a byte.bit form.
bool standardBit(const std::string& name, uint8_t& bit) {
    const std::string u = upper(name);
    for (uint32_t b = kSfrStart; b <= 0xFF; ++b) {
        const std::string n = cpu51::bitName(static_cast<uint8_t>(b));
        if (n == u && n.find('.') == std::string::npos) {
            bit = static_cast<uint8_t>(b);
            return true;
        }
    }
    return false;
}

// integer holds Integer and Char values, and real holds Float. The suffix flags and isDecimal pick
// a constant's C type in primary().
struct Token {
    enum class Kind { End, Integer, Float, Char, Name, Punct };
    Kind kind = Kind::End;
    std::string text;
    size_t position = 0;
    uint64_t integer = 0;
    double real = 0;
    bool isUnsigned = false, isLong = false, isDecimal = true;
};

// Used in error messages to quote the token found.
std::string shown(const Token& t) {
    return t.kind == Token::Kind::End ? "the end of the expression" : "\"" + t.text + "\"";
}

// On success, appends an End token whose position is the text length, so peek() always has a token
// to return. On failure, error gets the position of the bad character and out keeps the tokens so
// far.
bool tokenize(const std::string& text, std::vector<Token>& out, ExprError& error) {
    auto fail = [&](size_t at, const std::string& why) {
        error.message = why;
        error.position = at;
        return false;
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        Token t;
        t.position = i;
        // A number starts with a digit, or with a dot followed by a digit, so ".5" is a float
        // while a lone "." stays punctuation for member access.
        if (std::isdigit(c) || (c == '.' && i + 1 < text.size() &&
                                std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            size_t end = i;
            // The word takes letters, digits and dots, and a sign only right after e or E in a
            // non-hex word. So "1e-3" is one token, but "0x1e-3" stops before "-" because e is a
            // hex digit there.
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                    ((text[end] == '+' || text[end] == '-') && end > i &&
                     (text[end - 1] == 'e' || text[end - 1] == 'E') &&
                     !(text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0))))
                ++end;
            std::string word = text.substr(i, end - i);
            t.text = word;
            const bool hex =
                word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
            const bool binary =
                word.size() > 1 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B');
            // A word with a dot or exponent that is not hex or binary is a float; a trailing f or
            // F is dropped before strtod.
            if (!hex && !binary && word.find_first_of(".eE") != std::string::npos) {
                if (!word.empty() && (word.back() == 'f' || word.back() == 'F')) word.pop_back();
                char* stop = nullptr;
                errno = 0;
                t.real = std::strtod(word.c_str(), &stop);
                // strtod must consume the whole word, and errno reports overflow; so "1.2.3"
                // fails.
                if (*stop != '\0' || errno != 0) return fail(i, "bad number \"" + t.text + "\"");
                // SDCC's double is a float too.
                if (std::fabs(t.real) > std::numeric_limits<float>::max())
                    return fail(i, "number " + t.text + " does not fit in float");
                t.kind = Token::Kind::Float;
            } else {
                // Suffixes are stripped from the end in any order and case: "10UL" is unsigned and
                // long, and its digits are "10".
                while (!word.empty() && std::strchr("uUlL", word.back()) != nullptr) {
                    if (word.back() == 'u' || word.back() == 'U')
                        t.isUnsigned = true;
                    else
                        t.isLong = true;
                    word.pop_back();
                }
                int base = 10;
                std::string digits = word;
                if (hex || binary) {
                    base = hex ? 16 : 2;
                    digits = word.substr(2);
                } else if (word.size() > 1 && word[0] == '0') {
                    base = 8;
                }
                t.isDecimal = base == 10;
                char* stop = nullptr;
                errno = 0;
                const unsigned long long v =
                    digits.empty() ? 0 : std::strtoull(digits.c_str(), &stop, base);
                // An empty digit string such as "0x" is reported as a bad number rather than read
                // as 0.
                if (digits.empty() || *stop != '\0' || errno != 0)
                    return fail(i, "bad number \"" + t.text + "\"");
                // Only 32-bit constants are accepted, the widest integer primary() types.
                if (v > 0xFFFFFFFFull)
                    return fail(i, "number " + t.text + " does not fit in 32 bits");
                t.integer = v;
                t.kind = Token::Kind::Integer;
            }
            i = end;
        } else if (std::isalpha(c) || c == '_' || c == '$') {
            size_t end = i + 1;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            t.kind = Token::Kind::Name;
            t.text = text.substr(i, end - i);
            i = end;
        } else if (c == '\'') {
            size_t at = i + 1;
            if (at >= text.size()) return fail(i, "unterminated character constant");
            uint32_t value = static_cast<unsigned char>(text[at]);
            if (text[at] == '\\') {
                ++at;
                if (at >= text.size()) return fail(i, "unterminated character constant");
                const char e = text[at];
                bool known = false;
                // An octal escape takes up to three digits and a hex escape up to two: '\101' and
                // '\x41' both give 65. Only octal can exceed a byte, as in '\777'.
                if (e == 'x' || (e >= '0' && e <= '7')) {
                    const int base = e == 'x' ? 16 : 8;
                    size_t from = e == 'x' ? at + 1 : at;
                    size_t to = from;
                    while (to < text.size() && to < from + (base == 8 ? 3 : 2) &&
                           std::isxdigit(static_cast<unsigned char>(text[to])) &&
                           (base == 16 || (text[to] >= '0' && text[to] <= '7')))
                        ++to;
                    if (to == from) return fail(at, "bad escape in character constant");
                    value = static_cast<uint32_t>(
                        std::strtoul(text.substr(from, to - from).c_str(), nullptr, base));
                    if (value > 0xFF)
                        return fail(at, "octal escape \\" + text.substr(from, to - from) +
                                            " out of range (at most \\377)");
                    // at is left on the last digit so the ++at below lands on the closing quote.
                    at = to - 1;
                    known = true;
                }
                for (const CharEscape& x : kCharEscapes)
                    if (!known && x.letter == e) {
                        value = static_cast<unsigned char>(x.value);
                        known = true;
                    }
                if (!known) return fail(at, std::string("unknown escape \\") + e);
            }
            ++at;
            if (at >= text.size() || text[at] != '\'')
                return fail(i, "character constant without its closing '");
            t.kind = Token::Kind::Char;
            // primary() types the byte as signed char, so '\377' evaluates to -1.
            t.integer = value & 0xFF;
            t.text = text.substr(i, at + 1 - i);
            i = at + 1;
        } else {
            bool found = false;
            // The scan takes the first match in kPunctuation, so "->" is found before "-" and "<="
            // before "<".
            for (const char* p : kPunctuation) {
                const size_t n = std::strlen(p);
                if (text.compare(i, n, p) == 0) {
                    t.kind = Token::Kind::Punct;
                    t.text = p;
                    i += n;
                    found = true;
                    break;
                }
            }
            if (!found) return fail(i, std::string("unexpected character '") + text[i] + "'");
        }
        out.push_back(t);
    }
    Token end;
    end.position = text.size();
    out.push_back(end);
    return true;
}

// The function whose names an expression sees, and its frame.
struct Scope {
    // Null when the PC is in no known function; name lookups then see only globals.
    const Function* function = nullptr;
    Frame frame;
};

// ", shared with count" for the other locals of v's function in its registers.
std::string sharedRegisters(const Variable& v) {
    // Lists the other register locals of the same function and module that share at least one
    // register name with v. For example, two locals both recorded in r2 name each other.
    std::string others;
    for (const Variable& o : symbols().variables()) {
        if (&o == &v || o.scope != ::symbols::Scope::Local || o.function != v.function ||
            o.module != v.module || o.space != Space::Register)
            continue;
        bool shared = false;
        for (const std::string& r : o.registers)
            for (const std::string& mine : v.registers) shared = shared || r == mine;
        if (shared) others += (others.empty() ? "" : ", ") + o.name;
    }
    return others.empty() ? "" : ", shared with " + others;
}

// Evaluates one text in one Scope. tokens_ and the cursor at_ are filled by whichever of parse or
// parseAssignment runs, and the public functions call one per Evaluator. skip_ counts enclosing
// contexts whose result is unused; while it is positive nothing is read from the target, and range
// and division checks are relaxed. error_ keeps the first failure.
class Evaluator {
  public:
    Evaluator(Engine& dbg, const std::string& text, Scope scope, bool evaluating)
        : dbg_(dbg), text_(text), scope_(scope), skip_(evaluating ? 0 : 1) {}

    // The whole text as one expression.
    bool parse(ExprValue& out) {
        // expectEnd rejects leftover tokens, so "a b" fails at b.
        if (!tokenize(text_, tokens_, error_)) return false;
        if (!conditional(out)) return false;
        return expectEnd();
    }
    // "lvalue = expression".
    bool parseAssignment(ExprValue& target, size_t& targetPosition, ExprValue& value,
                         size_t& valuePosition) {
        // "=" is not a binary operator, so conditional stops in front of it. The two positions let
        // assignParsed point errors at the target or at the value.
        if (!tokenize(text_, tokens_, error_)) return false;
        targetPosition = peek().position;
        if (!conditional(target)) return false;
        if (!isPunct("="))
            return fail(peek(), "expected \"=\" after the variable, found " + shown(peek()));
        next();
        valuePosition = peek().position;
        if (!conditional(value)) return false;
        return expectEnd();
    }
    // A value in a type, as C's assignment converts it; errors at position.
    bool convertForStore(ExprValue& v, const TypePtr& to, const std::string& module,
                         size_t position);
    bool truth(ExprValue v, bool& out, size_t position);
    const ExprError& error() const { return error_; }

  private:
    const Token& peek() const { return tokens_[at_]; }
    // Never moves past the final End token, so repeated next() at the end keeps returning it.
    const Token& next() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }
    bool isPunct(const char* p) const {
        return peek().kind == Token::Kind::Punct && peek().text == p;
    }
    bool skipping() const { return skip_ > 0; }
    // Only the first failure is recorded, so errors raised while unwinding keep the original
    // message and column.
    bool fail(size_t position, const std::string& why) {
        if (error_.message.empty()) {
            error_.message = why;
            error_.position = position;
        }
        return false;
    }
    bool fail(const Token& t, const std::string& why) { return fail(t.position, why); }
    // Consumes the punctuation p or fails with what describing where it was expected.
    bool expect(const char* p, const std::string& what) {
        if (isPunct(p)) {
            next();
            return true;
        }
        return fail(peek(),
                    std::string("expected \"") + p + "\" " + what + ", found " + shown(peek()));
    }
    bool expectEnd() {
        if (peek().kind == Token::Kind::End) return true;
        return fail(peek(), "expected an operator or the end, found " + shown(peek()));
    }

    bool conditional(ExprValue& out);
    bool binary(ExprValue& out, int level);
    bool unary(ExprValue& out);
    bool postfix(ExprValue& out);
    bool primary(ExprValue& out);
    bool name(const Token& t, ExprValue& out);
    bool frameRegister(const Token& t, ExprValue& out);
    bool variable(const Variable& v, const Token& t, ExprValue& out);
    bool typeName(TypePtr& out);
    bool castTo(ExprValue& v, const TypePtr& to, size_t position);
    bool rvalue(ExprValue& v, size_t position);
    bool arithmetic(const std::string& op, size_t position, ExprValue& left, ExprValue right);
    bool index(ExprValue& v, ExprValue i, size_t position);
    bool member(ExprValue& v, const Token& field);
    bool dereference(ExprValue& v, size_t position);
    bool addressOf(ExprValue& v, size_t position);
    bool pointerOffset(ExprValue& p, int64_t elements, size_t position);
    bool readBytes(const ExprValue& v, std::vector<uint8_t>& out, size_t position);

    // Target access for reads, the PSW and wide mode.
    Engine& dbg_;
    std::string text_;
    std::vector<Token> tokens_;
    size_t at_ = 0;
    Scope scope_;
    // Starts at 1 for checkExpression, so a whole parse runs without reading the target.
    int skip_;
    // Current depth of unary() recursion, kept by its Nesting guard.
    int depth_ = 0;
    ExprError error_;
};

// A slice of a value at an offset, as a member or element of it.
ExprValue slice(const ExprValue& v, uint32_t offset, const TypePtr& type) {
    // Memory slices add the offset inside the masked offset and keep the tag byte: tag|0x30 plus 4
    // gives tag|0x34. Register and computed slices copy the byte range, clipped to the bytes
    // present. A Bit location passes through unchanged.
    ExprValue out;
    out.type = type;
    out.module = v.module;
    out.location.kind = v.location.kind;
    const uint32_t size = typeSize(*type, v.module);
    switch (v.location.kind) {
        case Kind::Memory:
            out.location.address =
                (v.location.address & 0xFF000000u) | ((v.location.address + offset) & kOffsetMask);
            out.location.where = formatAddress(out.location.address);
            break;
        case Kind::Registers:
            for (uint32_t i = offset; i < offset + size && i < v.location.bytes.size(); ++i)
                out.location.bytes.push_back(v.location.bytes[i]);
            out.location.where = v.location.where;
            break;
        case Kind::Computed:
            for (uint32_t i = offset; i < offset + size && i < v.data.size(); ++i)
                out.data.push_back(v.data[i]);
            break;
        case Kind::Bit:
            out.location = v.location;
            break;
    }
    return out;
}

// While skipping, returns zeros of the type's size (at least one byte), so later arithmetic has
// data without touching the target.
bool Evaluator::readBytes(const ExprValue& v, std::vector<uint8_t>& out, size_t position) {
    if (skipping()) {
        out.assign(std::max<uint32_t>(typeSize(*v.type, v.module), 1), 0);
        return true;
    }
    std::string why;
    if (!readValue(dbg_, v, out, why)) return fail(position, why);
    return true;
}

// Turns a place into its value. Arrays decay to a pointer to element 0, but only when in memory.
// Functions become their address, and computed values are left alone. Other values are read, and
// bit or bit-field values become a promoted int: a 3-bit field holding 5 gives int 5.
bool Evaluator::rvalue(ExprValue& v, size_t position) {
    const Type& t = *v.type;
    if (t.kind == TypeKind::Array) {
        if (v.location.kind != Kind::Memory)
            return fail(position, "an array that is not in memory cannot be used as a pointer");
        ExprValue first = slice(v, 0, t.target);
        // The comma expression replaces v only after addressOf succeeds.
        return addressOf(first, position) && (v = first, true);
    }
    if (t.kind == TypeKind::Function) return addressOf(v, position);
    if (v.location.kind == Kind::Computed) return true;
    std::vector<uint8_t> bytes;
    if (!readBytes(v, bytes, position)) return false;
    if (v.location.kind == Kind::Bit || t.kind == TypeKind::BitField) {
        ExprValue raw = computed(v.type, bytes);
        raw.location.kind = v.location.kind;  // integerOf: a bit's byte is 0 or 1 already
        const int64_t n = integerOf(raw);
        v = integerValue(promoted(t), n);
        return true;
    }
    v = computed(v.type, bytes);
    return true;
}

// Floats are true when nonzero. Integers and pointers are true when any of their bytes is nonzero.
bool Evaluator::truth(ExprValue v, bool& out, size_t position) {
    if (!rvalue(v, position)) return false;
    if (!isScalar(*v.type)) return fail(position, "a condition needs a number or a pointer");
    if (v.type->kind == TypeKind::Float)
        out = floatOf(v) != 0;
    else
        out = littleEndian(v.data, v.data.size()) != 0;
    return true;
}

bool Evaluator::conditional(ExprValue& out) {
    // The condition is evaluated first. The untaken branch is parsed with skip_ raised, so it is
    // type-checked but reads nothing and cannot fail on division by zero. When already skipping,
    // chosen stays false, so the first branch gets the extra skip.
    if (!binary(out, 0)) return false;
    if (!isPunct("?")) return true;
    const size_t position = next().position;
    bool chosen = false;
    if (!skipping() && !truth(out, chosen, position)) return false;
    ExprValue a, b;
    if (!chosen) ++skip_;
    const bool okA = conditional(a);
    if (!chosen) --skip_;
    if (!okA || !expect(":", "in ?:")) return false;
    if (chosen) ++skip_;
    const bool okB = conditional(b);
    if (chosen) --skip_;
    if (!okB || !rvalue(a, position) || !rvalue(b, position)) return false;
    // Arithmetic branches meet in their common type, so c ? 1 : 2.0 yields the float 1.0.
    if (isArithmetic(*a.type) && isArithmetic(*b.type)) {
        const TypePtr t = common(*a.type, *b.type);
        if (!castTo(a, t, position) || !castTo(b, t, position)) return false;
    }
    out = chosen ? a : b;
    // While skipping, the first branch's value stands for the result, so its type is what sizeof
    // and checks see.
    if (skipping()) out = a;
    return true;
}

bool Evaluator::binary(ExprValue& out, int level) {
    // Precedence climbing: after a unary operand, each operator binding at least as tightly as
    // level is taken, and its right side is parsed at found + 1. Equal levels therefore group to
    // the left: 8-3-2 is (8-3)-2, which is 3.
    if (!unary(out)) return false;
    for (;;) {
        const Token& t = peek();
        if (t.kind != Token::Kind::Punct) return true;
        int found = -1;
        for (const BinaryOperator& b : kBinaryOperators)
            if (t.text == b.token) found = b.level;
        if (found < level) return true;
        const std::string op = t.text;
        const size_t position = next().position;
        // && and || short-circuit. When the left side decides the result, the right side is still
        // parsed, but with skip_ raised, and the result is int 0 or 1.
        if (op == "&&" || op == "||") {
            bool left = false;
            if (!skipping() && !truth(out, left, position)) return false;
            const bool decided = !skipping() && (op == "&&" ? !left : left);
            if (decided) ++skip_;
            ExprValue right;
            const bool ok = binary(right, found + 1);
            if (decided) --skip_;
            if (!ok) return false;
            bool result = left;
            if (!decided && !skipping() && !truth(right, result, position)) return false;
            // While skipping, the right side is still checked to be usable as a condition.
            if (skipping() && !isScalar(*right.type) && right.type->kind != TypeKind::Array)
                return fail(position, op + " needs numbers or pointers");
            out = integerValue(intType(), result ? 1 : 0);
            continue;
        }
        ExprValue right;
        if (!binary(right, found + 1)) return false;
        // arithmetic replaces out with the combined value before the loop looks for the next
        // operator.
        if (!arithmetic(op, position, out, right)) return false;
    }
}

bool Evaluator::pointerOffset(ExprValue& p, int64_t elements, size_t position) {
    // Only the low two bytes move, modulo their width: an int pointer at 0xFFFE plus 1 gives
    // 0x0000. A generic pointer's third tag byte is kept unchanged.
    const Type& t = *p.type;
    if (!t.target) return fail(position, "arithmetic on a pointer to nothing");
    const uint32_t size = typeSize(*t.target, p.module);
    // While skipping, a zero-size target is allowed so sizeof(*p + 1)-style parses still
    // type-check.
    if (size == 0 && !skipping())
        return fail(position, "arithmetic on a pointer to " + ::symbols::typeName(*t.target));
    const uint64_t raw = littleEndian(p.data, p.data.size());
    const uint32_t offsetBytes = std::min<uint32_t>(t.size, 2);
    const uint64_t mask = (1ull << (8 * offsetBytes)) - 1;
    const uint64_t moved = ((raw & mask) + static_cast<uint64_t>(elements * size)) & mask;
    p = computed(p.type, bytesOf((raw & ~mask) | moved, t.size));
    return true;
}

bool Evaluator::arithmetic(const std::string& op, size_t position, ExprValue& left,
                           ExprValue right) {
    if (!rvalue(left, position) || !rvalue(right, position)) return false;
    const Type& a = *left.type;
    const Type& b = *right.type;
    const bool pa = a.kind == TypeKind::Pointer, pb = b.kind == TypeKind::Pointer;
    const bool comparison =
        op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    if ((op == "+" || op == "-") && pa && isInteger(b))
        return pointerOffset(left, op == "+" ? integerOf(right) : -integerOf(right), position);
    if (op == "+" && isInteger(a) && pb) {
        const int64_t n = integerOf(left);
        left = right;
        return pointerOffset(left, n, position);
    }
    // The difference uses the low two bytes and divides by the element size: int pointers at 0x110
    // and 0x100 give 8. A zero size gives the byte difference.
    if (op == "-" && pa && pb) {
        const uint32_t size = a.target ? typeSize(*a.target, left.module) : 0;
        const int64_t diff = static_cast<int64_t>(littleEndian(left.data, 2)) -
                             static_cast<int64_t>(littleEndian(right.data, 2));
        left = integerValue(intType(), size == 0 ? diff : diff / static_cast<int64_t>(size));
        return true;
    }
    if (comparison && (pa || pb)) {
        if (!(pa || isInteger(a)) || !(pb || isInteger(b)))
            return fail(position,
                        op + " compares a pointer with " + ::symbols::typeName(pa ? b : a));
        // Pointers of different kinds compare by the place they reach.
        const auto address = [this](const ExprValue& v) {
            // A null pointer, and any pointer while skipping, compares by its raw bytes; integers
            // compare as their own value.
            const uint64_t raw = littleEndian(v.data, v.data.size());
            if (v.type->kind != TypeKind::Pointer) return static_cast<uint64_t>(integerOf(v));
            uint32_t place = 0;
            std::string why;
            if (raw == 0 || skipping() || !pointerAddress(dbg_, v, place, why)) return raw;
            return uint64_t{place};
        };
        const uint64_t x = address(left), y = address(right);
        const bool r = compare(op, x, y);
        left = integerValue(intType(), r ? 1 : 0);
        return true;
    }
    if (!isArithmetic(a) || !isArithmetic(b))
        return fail(position, "operator " + op + " cannot take " +
                                  ::symbols::typeName(isArithmetic(a) ? b : a));
    const bool integerOnly =
        op == "%" || op == "<<" || op == ">>" || op == "&" || op == "|" || op == "^";
    if (integerOnly && (!isInteger(a) || !isInteger(b)))
        return fail(position, "operator " + op + " needs integers");
    if (op == "<<" || op == ">>") {
        // A shift uses only the left operand's promoted type. Counts below zero or at least the
        // width give 0, or -1 when right-shifting a negative signed value, so int 1 << 16 is 0.
        const TypePtr t = promoted(a);
        const int64_t x = integerOf(left), n = integerOf(right);
        const unsigned bits = t->size * 8;
        if (n < 0 || static_cast<uint64_t>(n) >= bits) {
            left = integerValue(t, op == ">>" && x < 0 && t->isSigned ? -1 : 0);
            return true;
        }
        // integerValue truncates to t's width, so int 0x4000 << 2 gives 0.
        left = integerValue(
            t, op == "<<" ? static_cast<int64_t>(static_cast<uint64_t>(x) << n) : x >> n);
        return true;
    }
    const TypePtr t = common(a, b);
    if (t->kind == TypeKind::Float) {
        const double x = floatOf(left), y = floatOf(right);
        if (comparison) {
            const bool r = compare(op, x, y);
            left = integerValue(intType(), r ? 1 : 0);
            return true;
        }
        // Float division by zero is an error only when evaluating; a skipped branch yields 0.
        if (op == "/" && y == 0 && !skipping()) return fail(position, "division by zero");
        const double r = op == "+"   ? x + y
                         : op == "-" ? x - y
                         : op == "*" ? x * y
                         : y == 0    ? 0
                                     : x / y;
        left = floatValue(r);
        return true;
    }
    // Both to the common type's width, then C's arithmetic on it.
    const unsigned bits = t->size * 8;
    // Both sides are cut and re-extended at the common width first. For int -1 against unsigned 1,
    // the common type is unsigned 2-byte, xu is 65535, and -1 < 1u is false as in C.
    const int64_t xs = signExtend(static_cast<uint64_t>(integerOf(left)), bits, t->isSigned);
    const int64_t ys = signExtend(static_cast<uint64_t>(integerOf(right)), bits, t->isSigned);
    const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    const uint64_t xu = static_cast<uint64_t>(xs) & mask, yu = static_cast<uint64_t>(ys) & mask;
    if (comparison) {
        const bool r = t->isSigned ? compare(op, xs, ys) : compare(op, xu, yu);
        left = integerValue(intType(), r ? 1 : 0);
        return true;
    }
    // Integer division or remainder by zero fails when evaluating and yields 0 in a skipped
    // branch.
    if ((op == "/" || op == "%") && yu == 0) {
        if (!skipping()) return fail(position, "division by zero");
        left = integerValue(t, 0);
        return true;
    }
    uint64_t r = 0;
    if (op == "+")
        r = xu + yu;
    else if (op == "-")
        r = xu - yu;
    else if (op == "*")
        r = xu * yu;
    else if (op == "&")
        r = xu & yu;
    else if (op == "|")
        r = xu | yu;
    else if (op == "^")
        r = xu ^ yu;
    else if (t->isSigned && ys == -1)
        r = op == "/" ? 0 - xu : 0;  // no overflow trap at 64 bits
    else if (t->isSigned)
        r = static_cast<uint64_t>(op == "/" ? xs / ys : xs % ys);
    else
        r = op == "/" ? xu / yu : xu % yu;
    // integerValue cuts r to t's width, so unsigned 0 - 1 in 2 bytes becomes 0xFFFF.
    left = integerValue(t, static_cast<int64_t>(r));
    return true;
}

bool Evaluator::unary(ExprValue& out) {
    // Handles sizeof, casts and prefix operators, and otherwise hands over to postfix.
    const Token& t = peek();
    // Each nested operand recurses through here.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
    } nesting(depth_);
    if (depth_ > kMaxNesting) return fail(t, "the expression nests too deeply");
    // sizeof(type) is chosen when the token after "(" starts a type. Otherwise the operand is
    // parsed with skip_ raised so nothing is read. The result is unsigned 2-byte, and a size of 0
    // (void or an unknown struct) is an error.
    if (t.kind == Token::Kind::Name && t.text == "sizeof") {
        const size_t position = next().position;
        TypePtr type;
        if (isPunct("(") && tokens_[at_ + 1].kind == Token::Kind::Name &&
            startsType(tokens_[at_ + 1].text)) {
            next();
            if (!typeName(type) || !expect(")", "after the type")) return false;
        } else {
            ++skip_;
            const bool ok = unary(out);
            --skip_;
            if (!ok) return false;
            type = out.type;
        }
        const uint32_t size = typeSize(*type, out.module);
        if (size == 0) return fail(position, "sizeof of " + ::symbols::typeName(*type));
        out = integerValue(integerType(2, false), size);
        return true;
    }
    if (t.kind == Token::Kind::Punct) {
        const std::string op = t.text;
        const size_t position = t.position;
        // A "(" followed by a type word is a cast applied to the next unary operand only, so
        // (char)x + 1 casts x alone; other parentheses are left to primary.
        if (op == "(" && tokens_[at_ + 1].kind == Token::Kind::Name &&
            startsType(tokens_[at_ + 1].text)) {
            next();
            TypePtr type;
            if (!typeName(type) || !expect(")", "after the type of the cast")) return false;
            return unary(out) && castTo(out, type, position);
        }
        // Prefix operators recurse into unary. "--" is not a token, so --x is read as -(-x).
        if (op == "-" || op == "+" || op == "!" || op == "~" || op == "*" || op == "&") {
            next();
            if (!unary(out)) return false;
            if (op == "*") return dereference(out, position);
            if (op == "&") return addressOf(out, position);
            if (op == "!") {
                bool truthValue = false;
                if (!truth(out, truthValue, position)) return false;
                // ! yields int 1 for a false operand and 0 otherwise.
                out = integerValue(intType(), truthValue ? 0 : 1);
                return true;
            }
            if (!rvalue(out, position)) return false;
            if (!isArithmetic(*out.type) || (op == "~" && !isInteger(*out.type)))
                return fail(position,
                            "operator " + op + " cannot take " + ::symbols::typeName(*out.type));
            // Unary + leaves a float unchanged; ~ on a float was already rejected.
            if (out.type->kind == TypeKind::Float) {
                if (op == "-") out = floatValue(-floatOf(out));
                return true;
            }
            // The operand is promoted before negating: - on unsigned char 200 gives int -200, and
            // ~ on unsigned int 0 gives 0xFFFF.
            const TypePtr p = promoted(*out.type);
            const int64_t n = integerOf(out);
            out = integerValue(p, op == "-" ? -n : op == "~" ? ~n : n);
            return true;
        }
    }
    return postfix(out);
}

// Applies [ ], . and -> left to right to the primary value; -> dereferences before selecting the
// field.
bool Evaluator::postfix(ExprValue& out) {
    if (!primary(out)) return false;
    for (;;) {
        if (isPunct("[")) {
            const size_t position = next().position;
            ExprValue i;
            if (!conditional(i) || !expect("]", "after the index")) return false;
            if (!index(out, i, position)) return false;
        } else if (isPunct(".") || isPunct("->")) {
            const Token& op = next();
            const Token& field = peek();
            if (field.kind != Token::Kind::Name)
                return fail(field,
                            "expected a field name after " + op.text + ", found " + shown(field));
            next();
            if (op.text == "->" && !dereference(out, op.position)) return false;
            if (!member(out, field)) return false;
        } else {
            return true;
        }
    }
}

bool Evaluator::primary(ExprValue& out) {
    // Literals become computed values. Names resolve through name(), and "(" opens a nested
    // conditional.
    const Token& t = peek();
    switch (t.kind) {
        case Token::Kind::Integer: {
            next();
            // C's type for the constant at these widths.
            const uint64_t v = t.integer;
            TypePtr type;
            // Decimal 40000 becomes a 4-byte signed long, while 0x9C40 (the same number) becomes
            // unsigned int, because non-decimal constants may take the unsigned type before
            // widening.
            if (!t.isLong && !t.isUnsigned && v <= 0x7FFF)
                type = intType();
            else if (!t.isLong && (t.isUnsigned || !t.isDecimal) && v <= 0xFFFF)
                type = integerType(2, false);
            else if (!t.isUnsigned && v <= 0x7FFFFFFF)
                type = integerType(4, true);
            else
                type = integerType(4, false);
            out = integerValue(type, static_cast<int64_t>(v));
            return true;
        }
        case Token::Kind::Float:
            next();
            out = floatValue(t.real);
            return true;
        case Token::Kind::Char:
            next();
            out = integerValue(integerType(1, true), static_cast<int64_t>(t.integer));
            return true;
        case Token::Kind::Name:
            next();
            return name(t, out);
        case Token::Kind::Punct:
            if (t.text == "(") {
                next();
                // A "(" that starts a type never reaches here, because unary took it as a cast.
                return conditional(out) && expect(")", "to close \"(\"");
            }
            break;
        case Token::Kind::End:
            break;
    }
    return fail(t, "expected a value, found " + shown(t));
}

bool Evaluator::variable(const Variable& v, const Token& t, ExprValue& out) {
    // Builds a Location from the debug record. Memory spaces give a tagged address, and registers
    // give one byte address per register in the frame's bank. Stack variables sit at _bp plus
    // their offset in idata, and bits become a byte and bit index. An untyped variable reads as
    // one unsigned byte, with untyped set.
    const std::string& id = t.text;
    out.type = v.type ? v.type : integerType(1, false);
    out.module = v.module;
    out.untyped = !v.typeKnown;
    Location& p = out.location;
    p.kind = Kind::Memory;
    for (const VariableSpace& s : kVariableSpaces) {
        if (s.space != v.space) continue;
        // A variable in a memory space without a recorded address cannot be read.
        if (!v.located) return fail(t, id + " has no address in the debug records");
        p.address = tagged(s.host, v.address);
        p.where = formatAddress(p.address);
        return true;
    }
    switch (v.space) {
        case Space::Register: {
            if (v.registers.empty())
                return fail(t, "the debug records give no place for " + id +
                                   " (SDCC names none when the value moves between registers "
                                   "or is optimized away)");
            std::string names;
            for (const std::string& r : v.registers) names += upper(r);
            if (!scope_.frame.registersLive)
                return fail(t, id + " is in " + names + ", which in a caller's frame hold what " +
                                   "the called functions left there (SDCC records no saved copy)");
            // Register rN of bank b is data byte b*8 + N, so r3 in bank 2 is 0x13.
            const uint32_t bank = scope_.frame.bank;
            p.kind = Kind::Registers;
            for (const std::string& r : v.registers) {
                if (r.size() == 2 && r[0] == 'r' && r[1] >= '0' && r[1] <= '7') {
                    p.bytes.push_back(tagged(AG_TAG_DATA, bank * 8 + (r[1] - '0')));
                } else {
                    bool known = false;
                    for (const NamedRegister& n : kNamedRegisters)
                        if (r == n.name) {
                            p.bytes.push_back(tagged(AG_TAG_DATA, n.sfr));
                            known = true;
                        }
                    if (!known)
                        return fail(t, id + " is in register " + r + ", which tlvdbg cannot read");
                }
            }
            // SDCC records one register set per variable and no live range:
            // outside it the same registers hold temporaries or other
            // variables, so a register value is never shown as certain.
            p.where = "in " + names + " of bank " + std::to_string(bank) + " (" +
                      formatAddress(p.bytes[0]) + ")" + sharedRegisters(v) + ", may be stale";
            return true;
        }
        case Space::Stack: {
            if (!scope_.frame.hasBp)
                return fail(t, id + " is on the stack, but the frame of " +
                                   (scope_.function != nullptr ? scope_.function->name
                                                               : std::string("its function")) +
                                   " is not set up here (at its entry or return)");
            const uint8_t bp = scope_.frame.bp;
            // bp plus the offset wraps within 256 bytes of idata: bp 0x70 with offset -3 gives
            // 0x6D.
            p.address = tagged(AG_TAG_IDATA, static_cast<uint32_t>(bp + v.stackOffset) & 0xFF);
            p.where = "stack _bp" + std::string(v.stackOffset < 0 ? "" : "+") +
                      std::to_string(v.stackOffset) + " (" + formatAddress(p.address) + ")";
            return true;
        }
        case Space::Bit:
        case Space::Sbit: {
            if (!v.located) return fail(t, id + " has no address in the debug records");
            const uint32_t a = v.address & 0xFF;
            p.kind = Kind::Bit;
            // Below 0x80 the bit is in the bit area; from 0x80 up, its byte is the bit address
            // with the low three bits cleared, so bit 0x8B is byte 0x88, bit 3.
            p.address = tagged(AG_TAG_DATA, a < kSfrStart ? kBitAreaStart + a / 8 : (a & 0xF8));
            p.bit = static_cast<uint8_t>(a & 7);
            p.where = "bit " + formatAddress(p.address) + "." + std::to_string(p.bit);
            // A declared bit-field type is kept; any other type becomes a one-bit field.
            if (out.type->kind != TypeKind::BitField) out.type = bitType();
            return true;
        }
        default:
            return fail(t, id + " lives in " + ::symbols::spaceName(v.space) +
                               " space, which tlvdbg cannot read");
    }
}

bool Evaluator::name(const Token& t, ExprValue& out) {
    // Lookup order: $ names, debug variables in scope, located functions, standard SFR names,
    // DPTR, standard bit names, then R0 to R7. A program variable named like an SFR therefore
    // hides the SFR. Everything after that only builds the error message.
    const std::string& id = t.text;
    const Function* scope = scope_.function;
    if (id[0] == '$') return frameRegister(t, out);
    if (const Variable* v = symbols().findVariable(id, scope)) return variable(*v, t, out);
    // A function is a code-memory place; rvalue and & turn it into its address.
    if (const Function* f = symbols().findFunction(id); f != nullptr && f->located) {
        out = ExprValue{};
        if (f->type) {
            out.type = f->type;
        } else {
            auto fn = std::make_shared<Type>();
            fn->kind = TypeKind::Function;
            fn->target = voidType();
            out.type = fn;
        }
        out.module = f->module;
        out.location.kind = Kind::Memory;
        out.location.address = tagged(AG_TAG_CODE_FF, f->start);
        out.location.where = formatAddress(out.location.address);
        return true;
    }
    uint8_t address = 0;
    if (standardSfr(id, address)) {
        out = sfrValue(address);
        return true;
    }
    // DPTR reads two bytes from 0x82 low byte first, so DPL is the low half and DPH the high half.
    if (upper(id) == "DPTR") {
        out = ExprValue{};
        out.type = integerType(2, false);
        out.location.kind = Kind::Memory;
        out.location.address = tagged(AG_TAG_DATA, 0x82);
        out.location.where = "DPL DPH (D:0x82)";
        return true;
    }
    if (standardBit(id, address)) {
        out = ExprValue{};
        out.type = bitType();
        out.location.kind = Kind::Bit;
        out.location.address = tagged(AG_TAG_DATA, address & 0xF8);
        out.location.bit = address & 7;
        out.location.where =
            "bit " + formatAddress(out.location.address) + "." + std::to_string(out.location.bit);
        return true;
    }
    // PSW bits 3 and 4 select the bank: PSW 0x18 gives bank 3, where R5 is 0x1D. While skipping,
    // psw stays 0 and bank 0 is used.
    if (id.size() == 2 && (id[0] == 'R' || id[0] == 'r') && id[1] >= '0' && id[1] <= '7') {
        uint8_t psw = 0;
        if (!skipping() &&
            !dbg_.target().read(tagged(AG_TAG_DATA, cpu51::sfr::PSW), &psw, 1, nullptr))
            return fail(t, "PSW not read");
        const uint32_t bank = (psw >> 3) & 3;
        out = ExprValue{};
        out.type = integerType(1, false);
        out.location.kind = Kind::Memory;
        out.location.address = tagged(AG_TAG_DATA, bank * 8 + (id[1] - '0'));
        out.location.where = "R" + id.substr(1) + " of bank " + std::to_string(bank) + " (" +
                             formatAddress(out.location.address) + ")";
        return true;
    }
    uint32_t linked = 0;
    // A linker symbol without a debug record is reported with its address rather than as unknown.
    if (symbols().find(id, linked))
        return fail(t, "no debug record for " + id + " (a linker symbol at " +
                           formatAddress(linked) + "; use D)");
    std::string why = "unknown name " + id;
    if (scope != nullptr) why += " in " + scope->name + "()";
    if (!symbols().hasDebugInfo()) return fail(t, why + " (no .cdb: build with --debug)");
    // SDCC writes no records for the locals of a function that calls none.
    bool anyLocal = false, anyTyped = false;
    // Decides which hint to add: none of the function's locals recorded, or only untyped ones.
    for (const Variable& local : symbols().variables()) {
        const bool mine = scope != nullptr && local.scope == ::symbols::Scope::Local &&
                          local.function == scope->name && local.module == scope->module;
        anyLocal = anyLocal || mine;
        anyTyped = anyTyped || (mine && local.typeKnown);
    }
    if (scope != nullptr && !anyLocal)
        why += " (the debug file lists no locals of " + scope->name + ")";
    else if (scope != nullptr && !anyTyped)
        why += " (SDCC records only the places of " + scope->name +
               "()'s locals in memory; those in registers are unknown)";
    return fail(t, why);
}

// gdb's $pc and $sp: the selected frame's PC (in a caller, its call) and
// stack pointer. In frame 0 $sp is SP itself, so SET can change it.
bool Evaluator::frameRegister(const Token& t, ExprValue& out) {
    // Names are upper-cased, so $PC and $pc match. In frames other than 0, $sp and $pc are
    // computed values, so SET cannot assign them. $pc is 4 bytes in wide mode, and 2 while
    // skipping.
    const std::string id = upper(t.text);
    const Frame& frame = scope_.frame;
    if (id == "$SP" && frame.level == 0) {
        out = sfrValue(cpu51::sfr::SP);
        return true;
    }
    if (id == "$SP") {
        out = integerValue(integerType(1, false), frame.sp);
        out.location.where = "SP in frame " + std::to_string(frame.level);
        return true;
    }
    if (id != "$PC") return fail(t, "unknown name " + t.text + " (there are $pc and $sp)");
    const bool wide = !skipping() && dbg_.target().wideMode();
    out = integerValue(integerType(wide ? 4 : 2, false), frame.pc);
    out.location.where = "PC in frame " + std::to_string(frame.level);
    return true;
}

// A type as a cast names it: "unsigned char", "struct shape *", "__xdata int *".
bool Evaluator::typeName(TypePtr& out) {
    // Reads type words until a word that is not one, then any "*"s, each wrapping the type in a
    // pointer. A space word applies to the next "*" only, and a "*" without one is generic:
    // "__xdata char *" is an xdata pointer to signed char. "unsigned" alone gives 2 bytes, "long"
    // 4 and "long long" 8.
    const size_t start = peek().position;
    bool isSigned = true, sawSign = false, sawStruct = false;
    int longs = 0;
    std::string base;
    PointerKind pending = PointerKind::Generic;
    bool havePending = false;
    while (peek().kind == Token::Kind::Name) {
        const std::string w = peek().text;
        PointerKind k;
        if (w == "unsigned" || w == "signed") {
            isSigned = w == "signed";
            sawSign = true;
        } else if (w == "const" || w == "volatile") {
        } else if (isSpaceWord(w, k)) {
            pending = k;
            havePending = true;
        } else if (w == "struct" || w == "union") {
            // The struct tag is the following name; findStruct looks for it in the current
            // function's module.
            next();
            if (peek().kind != Token::Kind::Name)
                return fail(peek(), "expected a struct tag, found " + shown(peek()));
            base = peek().text;
            sawStruct = true;
        } else if (w == "long") {
            ++longs;
        } else if (base.empty() && !sawStruct && startsType(w)) {
            base = w;
        } else if (base.empty() && !sawStruct && longs == 0 && !sawSign) {
            return fail(peek(), "unknown type " + w);
        } else {
            break;
        }
        next();
    }
    TypePtr t;
    if (sawStruct) {
        const ::symbols::StructType* s = symbols().findStruct(
            base, scope_.function != nullptr ? scope_.function->module : std::string());
        if (s == nullptr) return fail(start, "no struct " + base + " in the debug records");
        auto st = std::make_shared<Type>();
        st->kind = TypeKind::Struct;
        st->structName = base;
        st->size = s->size;
        t = st;
    } else if (longs > 0 && (base.empty() || base == "int")) {
        t = integerType(longs > 1 ? 8 : 4, isSigned);
    } else if (base.empty()) {
        if (!sawSign) return fail(start, "expected a type");
        t = integerType(2, isSigned);
    } else {
        for (const BaseWord& b : kBaseWords) {
            if (base != b.word) continue;
            // Signedness applies to the integer words; char is signed unless "unsigned" was seen,
            // because isSigned starts true.
            if (b.kind == TypeKind::Integer)
                t = integerType(b.size, isSigned);
            else if (b.kind == TypeKind::Float)
                t = floatType();
            else if (b.kind == TypeKind::BitField)
                t = bitType();
            else if (b.kind == TypeKind::Void)
                t = voidType();
            else
                t = makeType(b.kind, b.size, false);
        }
    }
    while (isPunct("*") || peek().kind == Token::Kind::Name) {
        if (peek().kind == Token::Kind::Name) {
            PointerKind k;
            if (isSpaceWord(peek().text, k)) {
                pending = k;
                havePending = true;
            } else if (peek().text != "const" && peek().text != "volatile") {
                return fail(peek(), "unexpected " + shown(peek()) + " in the type");
            }
            next();
            continue;
        }
        next();
        t = pointerTo(t, havePending ? pending : PointerKind::Generic);
        havePending = false;
    }
    out = t;
    return true;
}

bool Evaluator::castTo(ExprValue& v, const TypePtr& to, size_t position) {
    // void discards the value, and struct, array and function targets are refused. Other sources
    // become values, then convert: floats via floatOf, bool and one-bit fields via truth, pointers
    // by re-tagging, and integers by truncation, so (char)300 gives 44.
    const Type& target = *to;
    if (target.kind == TypeKind::Void) {
        v = computed(to, {});
        return true;
    }
    if (target.kind == TypeKind::Struct || target.kind == TypeKind::Array ||
        target.kind == TypeKind::Function)
        return fail(position, "cannot cast to " + ::symbols::typeName(target));
    if (!rvalue(v, position)) return false;
    const Type& from = *v.type;
    if (!isScalar(from))
        return fail(position, "cannot cast " + ::symbols::typeName(from) + " to " +
                                  ::symbols::typeName(target));
    if (target.kind == TypeKind::Float) {
        if (from.kind == TypeKind::Pointer) return fail(position, "cannot cast a pointer to float");
        v = floatValue(floatOf(v));
        return true;
    }
    if (target.kind == TypeKind::Bool ||
        (target.kind == TypeKind::BitField && target.bitWidth == 1)) {
        bool t = false;
        if (!truth(v, t, position)) return false;
        v = integerValue(to, t ? 1 : 0);
        return true;
    }
    if (target.kind == TypeKind::Pointer && from.kind == TypeKind::Pointer) {
        uint64_t raw = littleEndian(v.data, v.data.size());
        // A specific pointer widened to generic keeps its 16-bit offset and gains its space's tag
        // byte: xdata 0x1234 becomes bytes 34 12 00. Narrowing, or changing between specific
        // kinds, keeps the low 16 bits.
        if (target.pointer == PointerKind::Generic && from.pointer != PointerKind::Generic) {
            for (const PointerSpace& s : kPointerSpaces)
                if (s.kind == from.pointer) raw = (raw & 0xFFFF) | (uint64_t{s.generic} << 16);
        } else if (target.pointer != PointerKind::Generic) {
            raw &= 0xFFFF;
        }
        v = computed(to, bytesOf(raw, target.size));
        return true;
    }
    if (from.kind == TypeKind::Float && target.kind == TypeKind::Pointer)
        return fail(position, "cannot cast a float to a pointer");
    // Floats are clamped to about ±9.2e18 before trunc so the conversion fits int64; integerValue
    // then truncates to the target width.
    int64_t n =
        from.kind == TypeKind::Float
            ? static_cast<int64_t>(std::trunc(std::max(-9.2e18, std::min(9.2e18, floatOf(v)))))
        : from.kind == TypeKind::Pointer ? static_cast<int64_t>(littleEndian(v.data, v.data.size()))
                                         : integerOf(v);
    v = integerValue(to, n);
    return true;
}

bool Evaluator::index(ExprValue& v, ExprValue i, size_t position) {
    // Arrays are bounds-checked (not while skipping) and sliced at n times the element size, with
    // a negative index clamped to 0 when skipping. Pointers use *(p + n). The index must be an
    // integer, and the left side must be the array or pointer.
    if (!rvalue(i, position)) return false;
    if (!isInteger(*i.type)) return fail(position, "an index must be an integer");
    const int64_t n = integerOf(i);
    if (v.type->kind == TypeKind::Array) {
        if (!skipping() && n < 0)
            return fail(position, "index " + std::to_string(n) + " is before the start");
        if (!skipping() && static_cast<uint64_t>(n) >= v.type->count)
            return fail(position, "index " + std::to_string(n) + " is past the end (" +
                                      std::to_string(v.type->count) + " elements)");
        const uint32_t size = typeSize(*v.type->target, v.module);
        v = slice(v, static_cast<uint32_t>(std::max<int64_t>(n, 0)) * size, v.type->target);
        return true;
    }
    if (!rvalue(v, position)) return false;
    if (v.type->kind != TypeKind::Pointer)
        return fail(position,
                    "[ ] needs an array or a pointer, not " + ::symbols::typeName(*v.type));
    return pointerOffset(v, n, position) && dereference(v, position);
}

bool Evaluator::member(ExprValue& v, const Token& field) {
    // Looks up the struct layout by name in the value's module and slices the named field at its
    // offset with its own type.
    if (v.type->kind != TypeKind::Struct)
        return fail(field, field.text + ": not a structure but " + ::symbols::typeName(*v.type));
    const ::symbols::StructType* s = symbols().findStruct(v.type->structName, v.module);
    if (s == nullptr) return fail(field, "no layout for struct " + v.type->structName);
    for (const ::symbols::Field& f : s->fields) {
        if (f.name != field.text) continue;
        v = slice(v, f.offset, f.type);
        return true;
    }
    return fail(field, "struct " + s->name + " has no field " + field.text);
}

bool Evaluator::dereference(ExprValue& v, size_t position) {
    // While skipping, yields a memory place of the target type with no address, so types keep
    // flowing without a read.
    if (!rvalue(v, position)) return false;
    if (v.type->kind != TypeKind::Pointer)
        return fail(position, "* needs a pointer, not " + ::symbols::typeName(*v.type));
    if (!v.type->target || v.type->target->kind == TypeKind::Void)
        return fail(position, "a void pointer points at nothing to show; cast it first");
    if (skipping()) {
        ExprValue out;
        out.type = v.type->target;
        out.module = v.module;
        out.location.kind = Kind::Memory;
        v = out;
        return true;
    }
    std::string why;
    ExprValue out;
    if (!pointerTarget(dbg_, v, out, why)) return fail(position, why);
    v = out;
    return true;
}

bool Evaluator::addressOf(ExprValue& v, size_t position) {
    // The host tag picks the pointer kind by the first match in kPointerSpaces, with AG_TAG_CODE
    // also taken as code. The offset is masked to the pointer width, so a one-byte pointer keeps
    // only the low byte.
    if (v.location.kind == Kind::Registers)
        return fail(position, "& needs a place in memory; this value is held in registers");
    if (v.location.kind == Kind::Bit) return fail(position, "& cannot take a bit's address");
    if (v.location.kind != Kind::Memory)
        return fail(position, "& needs a variable, not a computed value");
    const uint8_t tag = static_cast<uint8_t>(v.location.address >> 24);
    PointerKind kind = PointerKind::Generic;
    bool found = false;
    for (const PointerSpace& s : kPointerSpaces)
        if (!found && (s.host == tag || (tag == AG_TAG_CODE && s.kind == PointerKind::Code))) {
            kind = s.kind;
            found = true;
        }
    if (!found) return fail(position, "& of a value in " + formatAddress(v.location.address));
    const TypePtr t = pointerTo(v.type, kind);
    const uint32_t offset = v.location.address & (t->size == 1 ? 0xFF : 0xFFFF);
    ExprValue p = computed(t, bytesOf(offset, t->size));
    p.module = v.module;
    v = p;
    return true;
}

bool Evaluator::convertForStore(ExprValue& v, const TypePtr& to, const std::string& module,
                                size_t position) {
    const Type& target = *to;
    if (!rvalue(v, position)) return false;
    const Type& from = *v.type;
    const std::string targetName = ::symbols::typeName(target);
    if (target.kind == TypeKind::Struct) {
        if (from.kind != TypeKind::Struct || from.structName != target.structName)
            return fail(position, "a " + targetName + " takes only a " + targetName);
        (void)module;
        return true;
    }
    if (target.kind == TypeKind::Pointer) {
        if (from.kind == TypeKind::Pointer || isInteger(from)) {
            if (isInteger(from)) {
                const int64_t n = integerOf(v);
                const unsigned bits = target.size * 8;
                if (n < 0 || static_cast<uint64_t>(n) >> bits != 0)
                    return fail(position, std::to_string(n) + " does not fit in " + targetName);
            }
            return castTo(v, to, position);
        }
        return fail(position, "a pointer cannot take " + ::symbols::typeName(from));
    }
    if (!isArithmetic(target)) return fail(position, "cannot assign to " + targetName);
    if (!isArithmetic(from))
        return fail(position, targetName + " cannot take " + ::symbols::typeName(from));
    if (target.kind == TypeKind::Float) return castTo(v, to, position);
    // An integer must fit the variable's bits, read signed or unsigned.
    const unsigned bits = target.kind == TypeKind::BitField ? target.bitWidth : target.size * 8;
    // The accepted range admits both signed and unsigned readings of the bits: char takes -128 to
    // 255, and a one-bit field 0 to 1. A float is truncated first, so 3.9 stores 3.
    const double real = floatOf(v);
    const int64_t n =
        from.kind == TypeKind::Float ? static_cast<int64_t>(std::trunc(real)) : integerOf(v);
    const int64_t low = bits == 1 ? 0 : -(int64_t{1} << (bits - 1));
    const int64_t high =
        bits >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << bits) - 1;
    if ((from.kind == TypeKind::Float && (real < -9.2e18 || real > 9.2e18)) || n < low || n > high)
        return fail(position, std::to_string(n) + " does not fit in " + targetName + " (" +
                                  std::to_string(bits) + (bits == 1 ? " bit)" : " bits)"));
    // A bit-field value is built as a 4-byte unsigned number, then given the field type, so store
    // sees bitOffset and bitWidth while data holds the unshifted number.
    v = integerValue(target.kind == TypeKind::BitField ? integerType(4, false) : to, n);
    if (target.kind == TypeKind::BitField) v.type = to;
    return true;
}

// The scope at the current stop: the selected frame (UP, DOWN, FRAME), or
// for innermost the function at the PC whatever was selected.
Scope currentScope(Engine& dbg, bool innermost = false) {
    // With innermost, frame 0 comes from the call stack. Otherwise the selected frame is used.
    // When neither is available, a frame is built from the PC with registers treated as live.
    Scope s;
    CallStack stack;
    if (innermost && callStack(dbg, stack, 1) && !stack.frames.empty()) {
        s.frame = stack.frames.front();
    } else if (innermost || !selectedFrame(dbg, s.frame)) {
        s.frame = Frame{};
        s.frame.pc = dbg.pc() & kOffsetMask;
        s.frame.function = symbols().functionAt(s.frame.pc);
        s.frame.registersLive = true;
    }
    s.function = s.frame.function;
    return s;
}

// The target's error text is appended directly after the address in why.
bool writeBytes(Engine& dbg, uint32_t address, const std::vector<uint8_t>& bytes,
                std::string& why) {
    std::string error;
    if (dbg.target().write(address, bytes.data(), static_cast<uint32_t>(bytes.size()), &error))
        return true;
    why = "cannot write " + formatAddress(address) + error;
    return false;
}

bool store(Engine& dbg, const ExprValue& target, const ExprValue& value, std::string& why) {
    // Bit locations read, set or clear, and rewrite one byte. Bit fields read their storage and
    // merge the shifted value under a mask: width 3 at offset 2, old byte 0xFF and value 1 give
    // mask 0x1C, so 0xE3 | 0x04 = 0xE7.
    const Location& p = target.location;
    const Type& t = *target.type;
    std::vector<uint8_t> bytes = value.data;
    if (p.kind == Kind::Bit || (t.kind == TypeKind::BitField)) {
        // Read, change the bits, write back.
        ExprValue storage = target;
        // The whole storage is read as an unsigned integer of the field's byte size, at least one
        // byte.
        storage.type = integerType(std::max<uint32_t>(t.size, 1), false);
        std::vector<uint8_t> old;
        if (p.kind == Kind::Bit) {
            uint8_t b = 0;
            if (!dbg.target().read(p.address, &b, 1, nullptr)) {
                why = "cannot read " + formatAddress(p.address);
                return false;
            }
            const uint8_t bit = static_cast<uint8_t>(1u << p.bit);
            b = static_cast<uint8_t>(littleEndian(value.data, value.data.size()) != 0 ? b | bit
                                                                                      : b & ~bit);
            return writeBytes(dbg, p.address, {b}, why);
        }
        if (!readValue(dbg, storage, old, why)) return false;
        const uint64_t mask = ((1ull << t.bitWidth) - 1) << t.bitOffset;
        const uint64_t n = static_cast<uint64_t>(littleEndian(value.data, value.data.size()))
                           << t.bitOffset;
        bytes = bytesOf((littleEndian(old, old.size()) & ~mask) | (n & mask), t.size);
    }
    if (p.kind == Kind::Memory) {
        // As E: code memory only where the project lets it change.
        if (isCodeAddress(p.address) && !dbg.target().codeEditable(why)) return false;
        return writeBytes(dbg, p.address, bytes, why);
    }
    if (p.kind == Kind::Registers) {
        // Register values are written one byte per listed register, in the recorded order; bytes
        // beyond the registers are dropped, and the first failed write stops the loop.
        for (size_t i = 0; i < bytes.size() && i < p.bytes.size(); ++i)
            if (!writeBytes(dbg, p.bytes[i], {bytes[i]}, why)) return false;
        return true;
    }
    why = "not a variable";
    return false;
}

bool assignParsed(Engine& dbg, Evaluator& e, ExprValue& target, size_t targetPosition,
                  ExprValue value, size_t valuePosition, ExprValue& out, ExprError& error) {
    auto fail = [&](size_t at, const std::string& why) {
        error.message = why;
        error.position = at;
        return false;
    };
    const Type& t = *target.type;
    if (target.location.kind == Kind::Computed)
        return fail(targetPosition, "cannot assign to a computed value; SET needs a variable");
    if (t.kind == TypeKind::Array || t.kind == TypeKind::Function)
        return fail(targetPosition,
                    "cannot assign to " + ::symbols::typeName(t) + " as a whole; SET one element");
    if (!e.convertForStore(value, target.type, target.module, valuePosition)) {
        error = e.error();
        return false;
    }
    std::string why;
    const bool ok = store(dbg, target, value, why);
    dbg.markStateStale();
    if (!ok) return fail(targetPosition, why);
    // out is the target place, so a caller reading it sees the stored value from the target.
    out = target;
    return true;
}

}  // namespace

std::string describeError(const std::string& text, const ExprError& error) {
    // The column is 1-based, and the caret is indented by the position capped at the text length:
    // position 4 in "a + +" gives column 5 with the caret under the second "+".
    return error.message + " (column " + std::to_string(error.position + 1) + ")\n    " + text +
           "\n    " + std::string(std::min(error.position, text.size()), ' ') + "^";
}

uint32_t typeSize(const Type& t, const std::string& module) {
    // Structs take their size from the layout found in the module. Other types use their recorded
    // size, and a sizeless array uses count times its element size. 0 means the size is unknown.
    if (t.kind == TypeKind::Struct)
        if (const ::symbols::StructType* s = symbols().findStruct(t.structName, module))
            return s->size;
    if (t.size != 0) return t.size;
    if (t.kind == TypeKind::Array && t.target) return t.count * typeSize(*t.target, module);
    return 0;
}

bool readValue(Engine& dbg, const ExprValue& v, std::vector<uint8_t>& bytes, std::string& error) {
    const Location& p = v.location;
    // At least one byte is read even for a size of 0.
    const uint32_t n = std::max<uint32_t>(typeSize(*v.type, v.module), 1);
    std::string why;
    switch (p.kind) {
        case Kind::Computed:
            bytes = v.data;
            bytes.resize(std::max<size_t>(bytes.size(), 1), 0);
            return true;
        case Kind::Memory:
            bytes.assign(n, 0);
            if (dbg.target().read(p.address, bytes.data(), n, &why)) return true;
            error = "cannot read " + formatAddress(p.address) + why;
            return false;
        case Kind::Registers:
            if (p.bytes.size() < n) {
                error = "the value is larger than its registers";
                return false;
            }
            bytes.assign(n, 0);
            // Each register byte is read separately, because consecutive bytes of a register
            // variable need not be at consecutive addresses.
            for (uint32_t i = 0; i < n; ++i)
                if (!dbg.target().read(p.bytes[i], &bytes[i], 1, &why)) {
                    error = "cannot read " + formatAddress(p.bytes[i]) + why;
                    return false;
                }
            return true;
        case Kind::Bit: {
            uint8_t b = 0;
            if (!dbg.target().read(p.address, &b, 1, &why)) {
                error = "cannot read " + formatAddress(p.address) + why;
                return false;
            }
            // A bit reads as one byte holding 0 or 1.
            bytes.assign(1, static_cast<uint8_t>((b >> p.bit) & 1));
            return true;
        }
    }
    return false;
}

bool structMembers(const ExprValue& v, std::vector<std::pair<std::string, ExprValue>>& out,
                   std::string& error) {
    if (v.type->kind != TypeKind::Struct) {
        error = "not a struct";
        return false;
    }
    const ::symbols::StructType* s = symbols().findStruct(v.type->structName, v.module);
    if (s == nullptr) {
        error = "no layout for struct " + v.type->structName;
        return false;
    }
    for (const ::symbols::Field& f : s->fields)
        out.emplace_back(f.name, slice(v, f.offset, f.type));
    return true;
}

bool arrayElement(const ExprValue& v, uint32_t index, ExprValue& out, std::string& error) {
    // Bounds-checked slice of element index.
    if (v.type->kind != TypeKind::Array || !v.type->target || index >= v.type->count) {
        error = "no element " + std::to_string(index);
        return false;
    }
    out = slice(v, index * typeSize(*v.type->target, v.module), v.type->target);
    return true;
}

bool pointerAddress(Engine& dbg, const ExprValue& pointer, uint32_t& address, std::string& error) {
    // The offset comes from the first two bytes (one for a one-byte pointer), and a generic
    // pointer's space comes from its third byte. A data pointer at 0x80 or above is read through
    // idata instead of reaching the SFRs.
    std::vector<uint8_t> bytes;
    if (!readValue(dbg, pointer, bytes, error)) return false;
    const Type& t = *pointer.type;
    const uint32_t offset = static_cast<uint32_t>(littleEndian(bytes, std::min<size_t>(t.size, 2)));
    uint8_t host = 0;
    if (t.pointer == PointerKind::Generic) {
        for (const GenericTag& g : kGenericTags)
            if (bytes.size() >= 3 && g.tag == bytes[2]) host = g.host;
        if (host == 0) {
            char tag[8];
            std::snprintf(tag, sizeof tag, "0x%02X", bytes.size() >= 3 ? bytes[2] : 0);
            error = std::string("a generic pointer with the unknown space tag ") + tag;
            return false;
        }
    } else {
        host = pointerKindHost(t.pointer);
        if (t.pointer == PointerKind::Data && offset >= kSfrStart) host = AG_TAG_IDATA;
    }
    address = tagged(host, offset);
    return true;
}

bool pointerTarget(Engine& dbg, const ExprValue& pointer, ExprValue& out, std::string& error) {
    // Yields the pointed-to place without reading it; void and typeless pointers are refused.
    const Type& t = *pointer.type;
    if (t.kind != TypeKind::Pointer || !t.target || t.target->kind == TypeKind::Void) {
        error = "points at nothing to show";
        return false;
    }
    uint32_t address = 0;
    if (!pointerAddress(dbg, pointer, address, error)) return false;
    out = ExprValue{};
    out.type = t.target;
    out.module = pointer.module;
    out.location.kind = Kind::Memory;
    out.location.address = address;
    out.location.where = formatAddress(address);
    return true;
}

bool evaluateExpression(Engine& dbg, const std::string& text, ExprValue& out, ExprError& error) {
    // Uses the selected frame, so UP and DOWN change which locals the names reach.
    Evaluator e(dbg, text, currentScope(dbg), true);
    if (e.parse(out)) return true;
    error = e.error();
    return false;
}

bool checkExpression(Engine& dbg, const std::string& text, uint32_t codeAddress, ExprError& error) {
    // Nothing is read: the frame only has to let every kind of local through.
    Scope s;
    // The function is the one containing codeAddress, not the one at the current PC.
    s.function = symbols().functionAt(codeAddress);
    s.frame.function = s.function;
    s.frame.registersLive = true;
    s.frame.hasBp = true;
    Evaluator e(dbg, text, s, false);
    ExprValue v;
    if (!e.parse(v)) {
        error = e.error();
        return false;
    }
    // The result must be usable as a condition; arrays pass because they decay to a pointer.
    if (!isScalar(*v.type) && v.type->kind != TypeKind::Array) {
        error.message =
            "a condition needs a number or a pointer, not " + ::symbols::typeName(*v.type);
        error.position = 0;
        return false;
    }
    return true;
}

bool evaluateCondition(Engine& dbg, const std::string& text, bool& truth, ExprError& error) {
    // A breakpoint's condition speaks of the function it stopped in.
    Evaluator e(dbg, text, currentScope(dbg, true), true);
    // The condition is parsed, then tested with truth; a non-scalar result is reported at column
    // 1.
    ExprValue v;
    if (e.parse(v) && e.truth(v, truth, 0)) return true;
    error = e.error();
    return false;
}

bool assignExpression(Engine& dbg, const std::string& text, ExprValue& out, ExprError& error) {
    // The whole text is "target = value", resolved in the selected frame.
    Evaluator e(dbg, text, currentScope(dbg), true);
    ExprValue target, value;
    size_t targetPosition = 0, valuePosition = 0;
    if (!e.parseAssignment(target, targetPosition, value, valuePosition)) {
        error = e.error();
        return false;
    }
    return assignParsed(dbg, e, target, targetPosition, value, valuePosition, out, error);
}

bool assignValue(Engine& dbg, const ExprValue& target, const std::string& value, ExprValue& out,
                 ExprError& error) {
    // The target is already resolved, so only the value text is parsed; errors point into the
    // value text, and the target's position is 0.
    ExprValue lvalue = target, rvalue;
    Evaluator e(dbg, value, currentScope(dbg), true);
    if (!e.parse(rvalue)) {
        error = e.error();
        return false;
    }
    return assignParsed(dbg, e, lvalue, 0, rvalue, 0, out, error);
}

}  // namespace frontend
