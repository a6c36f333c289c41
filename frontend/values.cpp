#include "frontend/values.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

using ::symbols::Space;
using ::symbols::Type;
using ::symbols::TypeKind;
using Kind = Location::Kind;

using hostaddr::kOffsetMask;
constexpr uint32_t kElementsShown = 200;   // as gdb's print elements
constexpr uint32_t kRepeatThreshold = 10;  // runs this long print as "<repeats n times>"
constexpr uint32_t kStringShown = 64;      // chars read behind a char pointer
constexpr int kMaxDepth = 6;               // nested aggregates shown before "{...}"

struct FormatLetter {
    char letter;
    ValueFormat format;
};
constexpr FormatLetter kFormatLetters[] = {{'x', ValueFormat::Hex},
                                           {'d', ValueFormat::Decimal},
                                           {'c', ValueFormat::Char},
                                           {'b', ValueFormat::Binary}};

// Space of a global's record, as a tag of target.h.
struct SpaceTag {
    Space space;
    uint8_t tag;
};
constexpr SpaceTag kSpaceTags[] = {{Space::Data, AG_TAG_DATA},
                                   {Space::Idata, AG_TAG_IDATA},
                                   {Space::Xdata, AG_TAG_XDATA},
                                   {Space::Pdata, AG_TAG_PDATA},
                                   {Space::Code, AG_TAG_CODE_FF}};

bool isCharType(const Type& t) {
    return t.kind == TypeKind::Integer && t.size == 1;
}

uint64_t littleEndian(const std::vector<uint8_t>& bytes) {
    uint64_t u = 0;
    for (size_t i = bytes.size(); i-- > 0;) u = (u << 8) | bytes[i];
    return u;
}

// A char as C writes it between quotes.
std::string quotedChar(uint8_t c, char quote) {
    switch (c) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\\':
            return "\\\\";
        case 0:
            return "\\0";
        default:
            break;
    }
    if (c == static_cast<uint8_t>(quote)) return std::string("\\") + quote;
    if (std::isprint(c)) return std::string(1, static_cast<char>(c));
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", c);
    return text;
}

std::string hexText(uint64_t u) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(u));
    return text;
}

std::string binaryText(uint64_t u) {
    if (u == 0) return "0";
    std::string out;
    for (; u != 0; u >>= 1) out.insert(out.begin(), (u & 1) ? '1' : '0');
    return out;
}

// The global whose bytes hold this address: "total_area", "shapes+5".
std::string symbolAt(uint32_t address) {
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag == AG_TAG_CODE_FF || tag == AG_TAG_CODE) {
        const std::string name = symbols().codeNameAt(address);
        if (!name.empty()) return name;
    }
    const uint32_t offset = address & kOffsetMask;
    for (const ::symbols::Variable& v : symbols().variables()) {
        if (!v.located || v.scope == ::symbols::Scope::Local || !v.type) continue;
        bool same = false;
        for (const SpaceTag& s : kSpaceTags)
            same = same || (s.space == v.space &&
                            (s.tag == tag || (tag == AG_TAG_IDATA && s.space == Space::Data)));
        const uint32_t size = typeSize(*v.type, v.module);
        if (!same || offset < v.address || offset >= v.address + std::max<uint32_t>(size, 1))
            continue;
        return offset == v.address ? v.name : v.name + "+" + std::to_string(offset - v.address);
    }
    return "";
}

class Printer {
  public:
    Printer(Engine& dbg, ValueFormat format) : dbg_(dbg), format_(format) {}
    bool print(const ExprValue& v, std::string& text, bool topLevel, int depth = 0);
    std::string error;

  private:
    bool number(const ExprValue& v, const std::vector<uint8_t>& bytes, std::string& text,
                bool topLevel);
    bool pointer(const ExprValue& v, const std::vector<uint8_t>& bytes, std::string& text);
    bool aggregate(const ExprValue& v, std::string& text, int depth);

    Engine& dbg_;
    ValueFormat format_;
};

std::string numberInFormat(ValueFormat format, uint64_t u, int64_t s, unsigned bits) {
    const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    switch (format) {
        case ValueFormat::Hex:
            return hexText(u & mask);
        case ValueFormat::Binary:
            return binaryText(u & mask);
        case ValueFormat::Decimal:
            return std::to_string(s);
        case ValueFormat::Char: {
            // An unsigned char keeps its value; anything wider reads as a (signed) char.
            const uint8_t c = static_cast<uint8_t>(u);
            const int value = bits <= 8 && s >= 0 ? c : static_cast<int8_t>(c);
            return std::to_string(value) + " '" + quotedChar(c, '\'') + "'";
        }
        case ValueFormat::Natural:
            break;
    }
    return std::to_string(s);
}

bool Printer::number(const ExprValue& v, const std::vector<uint8_t>& bytes, std::string& text,
                     bool topLevel) {
    const Type& t = *v.type;
    if (t.kind == TypeKind::Float) {
        float f = 0;
        if (bytes.size() >= 4) std::memcpy(&f, bytes.data(), 4);
        const uint64_t raw = littleEndian(bytes);
        if (format_ == ValueFormat::Natural) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
            text = buffer;
        } else if (format_ == ValueFormat::Hex || format_ == ValueFormat::Binary) {
            text = numberInFormat(format_, raw, 0, 32);
        } else {
            const int64_t n = static_cast<int64_t>(f);
            text = numberInFormat(format_, static_cast<uint64_t>(n), n, 32);
        }
        return true;
    }
    uint64_t u = littleEndian(bytes);
    unsigned bits = static_cast<unsigned>(bytes.size() * 8);
    if (v.location.kind == Kind::Bit) {
        bits = 1;
    } else if (t.kind == TypeKind::BitField) {
        u = (u >> t.bitOffset) & ((1ull << t.bitWidth) - 1);
        bits = t.bitWidth;
    }
    if (bits < 64) u &= (1ull << bits) - 1;
    int64_t s = static_cast<int64_t>(u);
    if (t.isSigned && bits > 1 && bits < 64 && (u >> (bits - 1)) != 0)
        s = static_cast<int64_t>(u | (~0ull << bits));
    if (format_ != ValueFormat::Natural) {
        // /d reads the bits as signed, as gdb does.
        const int64_t d = bits > 1 && bits < 64 && (u >> (bits - 1)) != 0
                              ? static_cast<int64_t>(u | (~0ull << bits))
                              : static_cast<int64_t>(u);
        text = numberInFormat(format_, u, format_ == ValueFormat::Decimal ? d : s, bits);
        return true;
    }
    text = t.isSigned ? std::to_string(s) : std::to_string(u);
    const bool isChar = isCharType(t) && v.location.kind != Kind::Bit;
    if (topLevel && (t.kind == TypeKind::Integer)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " (0x%0*llX", static_cast<int>(bits / 4),
                      static_cast<unsigned long long>(u));
        text += buffer;
        if (isChar && std::isprint(static_cast<int>(u)))
            text += " '" + quotedChar(static_cast<uint8_t>(u), '\'') + "'";
        text += ")";
    } else if (isChar && std::isprint(static_cast<int>(u))) {
        text += " '" + quotedChar(static_cast<uint8_t>(u), '\'') + "'";
    }
    return true;
}

bool Printer::pointer(const ExprValue& v, const std::vector<uint8_t>& bytes, std::string& text) {
    const uint64_t raw = littleEndian(bytes);
    if (format_ != ValueFormat::Natural) {
        text = numberInFormat(format_, raw, static_cast<int64_t>(raw),
                              static_cast<unsigned>(bytes.size() * 8));
        return true;
    }
    ExprValue p = v;
    p.location = Location{};
    p.data = bytes;
    uint32_t address = 0;
    std::string why;
    if (!pointerAddress(dbg_, p, address, why)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%06llX", static_cast<unsigned long long>(raw));
        text = std::string(buffer) + " (" + why + ")";
        return true;
    }
    text = formatAddress(address);
    const std::string name = symbolAt(address);
    if (!name.empty()) text += " <" + name + ">";
    // A char pointer shows its string, as far as it is text.
    const Type* target = v.type->target.get();
    if (target != nullptr && isCharType(*target) && raw != 0) {
        uint8_t chars[kStringShown];
        if (dbg_.target().read(address, chars, kStringShown, nullptr)) {
            std::string s;
            bool ended = false;
            for (uint8_t c : chars) {
                if (c == 0) {
                    ended = true;
                    break;
                }
                s += quotedChar(c, '"');
            }
            text += " \"" + s + (ended ? "\"" : "\"...");
        }
    }
    return true;
}

bool Printer::aggregate(const ExprValue& v, std::string& text, int depth) {
    const Type& t = *v.type;
    if (depth >= kMaxDepth) {
        text = "{...}";
        return true;
    }
    // One read for the whole value (up to what is shown), then each part from it.
    ExprValue whole = v;
    if (v.location.kind != Kind::Computed) {
        ExprValue shown = v;
        std::vector<uint8_t> bytes;
        if (t.kind == TypeKind::Array && t.count > kElementsShown && t.target) {
            auto prefix = std::make_shared<Type>(t);
            prefix->count = kElementsShown;
            prefix->size = kElementsShown * typeSize(*t.target, v.module);
            shown.type = prefix;
        }
        if (!readValue(dbg_, shown, bytes, error)) return false;
        whole.location = Location{};
        whole.data = bytes;
        whole.type = shown.type;
    }
    if (t.kind == TypeKind::Array) {
        const uint32_t n = std::min(t.count, kElementsShown);
        // Char arrays that hold text print as a string.
        if (format_ == ValueFormat::Natural && t.target && isCharType(*t.target) && n > 0) {
            size_t end = 0;
            while (end < whole.data.size() && whole.data[end] != 0 && std::isprint(whole.data[end]))
                ++end;
            bool restZero = end < whole.data.size() && end > 0;
            for (size_t i = end; restZero && i < whole.data.size(); ++i)
                restZero = whole.data[i] == 0;
            if (restZero) {
                text = "\"";
                for (size_t i = 0; i < end; ++i) text += quotedChar(whole.data[i], '"');
                text += "\"";
                return true;
            }
        }
        std::vector<std::string> parts;
        for (uint32_t i = 0; i < n; ++i) {
            ExprValue e;
            std::string part;
            if (!arrayElement(whole, i, e, error) || !print(e, part, false, depth + 1))
                return false;
            parts.push_back(part);
        }
        text = "{";
        for (size_t i = 0; i < parts.size();) {
            size_t run = 1;
            while (i + run < parts.size() && parts[i + run] == parts[i]) ++run;
            text += (i == 0 ? "" : ", ");
            if (run >= kRepeatThreshold) {
                text += parts[i] + " <repeats " + std::to_string(run) + " times>";
                i += run;
            } else {
                text += parts[i];
                ++i;
            }
        }
        if (t.count > n) text += "...";
        text += "}";
        return true;
    }
    std::vector<std::pair<std::string, ExprValue>> members;
    if (!structMembers(whole, members, error)) return false;
    text = "{";
    bool first = true;
    for (const auto& m : members) {
        std::string part;
        if (!print(m.second, part, false, depth + 1)) return false;
        text += (first ? "" : ", ") + m.first + " = " + part;
        first = false;
    }
    text += "}";
    return true;
}

bool Printer::print(const ExprValue& v, std::string& text, bool topLevel, int depth) {
    const Type& t = *v.type;
    switch (t.kind) {
        case TypeKind::Array:
        case TypeKind::Struct:
            return aggregate(v, text, depth);
        case TypeKind::Function: {
            const uint32_t address = v.location.address;
            text = formatAddress(address);
            const std::string name = symbolAt(address);
            if (!name.empty()) text += " <" + name + ">";
            return true;
        }
        case TypeKind::Void:
            text = "void";
            return true;
        default:
            break;
    }
    std::vector<uint8_t> bytes;
    if (!readValue(dbg_, v, bytes, error)) return false;
    if (t.kind == TypeKind::Pointer) return pointer(v, bytes, text);
    return number(v, bytes, text, topLevel);
}

uint32_t childCount(const ExprValue& v) {
    const Type& t = *v.type;
    if (t.kind == TypeKind::Array) return t.count;
    if (t.kind == TypeKind::Struct) {
        const ::symbols::StructType* s = symbols().findStruct(t.structName, v.module);
        return s != nullptr ? static_cast<uint32_t>(s->fields.size()) : 0;
    }
    if (t.kind == TypeKind::Pointer && t.target && t.target->kind != TypeKind::Void &&
        t.target->kind != TypeKind::Function)
        return 1;
    return 0;
}

// An expression as part of a longer one.
std::string operand(const std::string& expression) {
    for (char c : expression)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' ||
              c == ']'))
            return "(" + expression + ")";
    return expression;
}

// The type as C names it; a local without a type record is its bytes.
std::string typeText(const ExprValue& v) {
    if (v.untyped)
        return std::to_string(v.type->size) + (v.type->size == 1 ? " byte" : " bytes") +
               ", type unknown: SDCC wrote no type record";
    return ::symbols::typeName(*v.type);
}

bool makeNode(Engine& dbg, const std::string& name, const std::string& expression,
              const ExprValue& v, ValueFormat format, ValueNode& out, std::string& error) {
    Printer p(dbg, format);
    out = ValueNode{};
    out.name = name;
    out.expression = expression;
    if (!p.print(v, out.value, false)) {
        error = p.error;
        return false;
    }
    out.type = typeText(v);
    out.where = v.location.where;
    out.children = childCount(v);
    out.assignable = v.location.kind != Kind::Computed && v.type->kind != TypeKind::Array &&
                     v.type->kind != TypeKind::Function;
    out.handle = v;
    return true;
}

}  // namespace

bool parseValueFormat(const std::string& text, ValueFormat& format) {
    if (text.size() != 2 || text[0] != '/') return false;
    for (const FormatLetter& f : kFormatLetters)
        if (std::tolower(static_cast<unsigned char>(text[1])) == f.letter) {
            format = f.format;
            return true;
        }
    return false;
}

bool formatValue(Engine& dbg, const ExprValue& v, ValueFormat format, std::string& text,
                 std::string& error) {
    Printer p(dbg, format);
    if (p.print(v, text, true)) return true;
    error = p.error;
    return false;
}

bool evaluate(Engine& dbg, const std::string& expression, std::string& text) {
    std::string body = trim(expression);
    ValueFormat format = ValueFormat::Natural;
    if (!body.empty() && body[0] == '/') {
        const size_t cut = body.find_first_of(" \t");
        const std::string letter = body.substr(0, cut);
        if (!parseValueFormat(letter, format)) {
            text = "unknown format " + letter + " (/x, /d, /c or /b)";
            return false;
        }
        body = cut == std::string::npos ? "" : trim(body.substr(cut));
        if (body.empty()) {
            text = "an expression is missing after " + letter;
            return false;
        }
    }
    ExprValue v;
    ExprError error;
    if (!evaluateExpression(dbg, body, v, error)) {
        text = describeError(body, error);
        return false;
    }
    std::string value;
    if (!formatValue(dbg, v, format, value, text)) return false;
    text = body + " = " + value + "  (" + typeText(v);
    if (!v.location.where.empty()) text += ", " + v.location.where;
    text += ")";
    return true;
}

bool evaluateNode(Engine& dbg, const std::string& expression, ValueFormat format, ValueNode& out,
                  ExprError& error) {
    ExprValue v;
    if (!evaluateExpression(dbg, expression, v, error)) return false;
    if (makeNode(dbg, expression, expression, v, format, out, error.message)) return true;
    error.position = 0;
    return false;
}

bool nodeChildren(Engine& dbg, const ValueNode& parent, uint32_t first, uint32_t count,
                  ValueFormat format, std::vector<ValueNode>& out, std::string& error) {
    const ExprValue& v = parent.handle;
    const Type& t = *v.type;
    const std::string base = operand(parent.expression);
    if (t.kind == TypeKind::Array) {
        for (uint32_t i = first; i < t.count && i - first < count; ++i) {
            ExprValue e;
            ValueNode node;
            const std::string index = "[" + std::to_string(i) + "]";
            if (!arrayElement(v, i, e, error) ||
                !makeNode(dbg, index, base + index, e, format, node, error))
                return false;
            out.push_back(std::move(node));
        }
        return true;
    }
    if (t.kind == TypeKind::Struct) {
        std::vector<std::pair<std::string, ExprValue>> members;
        if (!structMembers(v, members, error)) return false;
        for (uint32_t i = first; i < members.size() && i - first < count; ++i) {
            ValueNode node;
            if (!makeNode(dbg, members[i].first, base + "." + members[i].first, members[i].second,
                          format, node, error))
                return false;
            out.push_back(std::move(node));
        }
        return true;
    }
    if (t.kind == TypeKind::Pointer && first == 0 && count > 0 && childCount(v) == 1) {
        ExprValue target;
        ValueNode node;
        if (!pointerTarget(dbg, v, target, error) ||
            !makeNode(dbg, "*" + parent.name, "*" + base, target, format, node, error))
            return false;
        out.push_back(std::move(node));
    }
    return true;
}

bool assignNode(Engine& dbg, const ValueNode& node, const std::string& value, ValueFormat format,
                ValueNode& out, ExprError& error) {
    ExprValue written;
    if (!assignValue(dbg, node.handle, value, written, error)) return false;
    if (makeNode(dbg, node.name, node.expression, written, format, out, error.message)) return true;
    error.position = 0;
    return false;
}

}  // namespace frontend
