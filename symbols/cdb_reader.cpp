// SDCC's debug file (.cdb): one record per line, "M:" module, "F:" function,
// "S:" symbol, "T:" structure, "L:" what the linker placed where. A symbol is
// named scope$name$level$block, the scope being "G" (global), "F<module>"
// (file static) or "L<module>.<function>" (local); the linker records repeat
// that name with an address, which is how the two meet.

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <memory>

#include "interfaces/agdi.h"
#include "symbols/symbol_table.h"

namespace symbols {
namespace {

// Maps the storage letter of a symbol record to its Space; 'C' and 'D' both mean code, and a
// letter not listed makes spaceOf fail.
struct SpaceCode {
    char letter;
    Space space;
};
constexpr SpaceCode kSpaces[] = {
    {'A', Space::ExternalStack}, {'B', Space::Stack}, {'C', Space::Code},  {'D', Space::Code},
    {'E', Space::Data},          {'F', Space::Xdata}, {'G', Space::Idata}, {'H', Space::Bit},
    {'I', Space::Sfr},           {'J', Space::Sbit},  {'P', Space::Pdata}, {'R', Space::Register},
    {'Z', Space::None},
};

// Result of parseScope: for Global the module is the current M record's, for File it is the one
// named after 'F', and for Local both module and function come from the scope text.
struct ScopeName {
    Scope scope = Scope::Global;
    std::string module;
    std::string function;
};

// Always returns at least one part: "a,,b" gives a, an empty part and b, and an empty text gives
// one empty part. The last part runs to the end because cut is npos there.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t cut = text.find(at, start);
        out.push_back(text.substr(start, cut - start));
        if (cut == std::string::npos) return out;
        start = cut + 1;
    }
}

// True only when the whole text is a decimal number; "12x" and the empty text fail, though value
// may already have been written.
bool readSigned(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// At most eight hex digits, so the value fits 32 bits; any trailing character makes it fail.
bool readHex(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 16));
    return *end == '\0';
}

// Examples: "G" is global in the current module, "Fsieve" is file scope in sieve, "Lsieve.main" is
// local to main in sieve, and "Lmain" without a dot takes the current module. Any other scope text
// is refused.
bool parseScope(const std::string& text, const std::string& module, ScopeName& out) {
    if (text == "G") {
        out.scope = Scope::Global;
        out.module = module;
        return true;
    }
    if (text.size() > 1 && text[0] == 'F') {
        out.scope = Scope::File;
        out.module = text.substr(1);
        return true;
    }
    if (text.size() > 1 && text[0] == 'L') {
        out.scope = Scope::Local;
        const size_t dot = text.find('.');
        out.module = dot == std::string::npos ? module : text.substr(1, dot - 1);
        out.function = text.substr(dot == std::string::npos ? 1 : dot + 1);
        return !out.function.empty();
    }
    return false;
}

// "scope$name$level$block" split into its scope and name.
bool parseKey(const std::string& key, const std::string& module, ScopeName& scope,
              std::string& name, uint32_t* block = nullptr) {
    // Exactly four parts with a name, as in "G$main$0$0". The block, the fourth part, reads as 0
    // when it holds no digits. name is set even when the scope is then refused.
    const std::vector<std::string> parts = split(key, '$');
    if (parts.size() != 4 || parts[1].empty()) return false;
    name = parts[1];
    if (block != nullptr)
        *block = static_cast<uint32_t>(std::strtoul(parts[3].c_str(), nullptr, 10));
    return parseScope(parts[0], module, scope);
}

// One "key(type),field,field,...[,[regs]]" body; fields after the type.
struct SymbolText {
    std::string key;
    TypePtr type;
    std::vector<std::string> fields;
    std::vector<std::string> registers;
};

// Example: "G$x$0$0(type),E,0,0" gives key "G$x$0$0", the parsed type and fields E, 0, 0. A
// register list must end the text: ",R,0,0,[r2,r3]" gives registers r2 and r3 and, once the list
// and its comma are cut, fields R, 0, 0. why is set on each failure.
bool parseSymbolText(const std::string& text, SymbolText& out, std::string& why) {
    const size_t open = text.find('(');
    // The ')' is searched only from the '(' on, so it always lies after the type's start.
    const size_t close = text.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) {
        why = "no type in parentheses";
        return false;
    }
    out.key = text.substr(0, open);
    if (!parseType(text.substr(open + 1, close - open - 1), out.type)) {
        why = "bad type \"" + text.substr(open + 1, close - open - 1) + "\"";
        return false;
    }
    std::string rest = text.substr(close + 1);
    const size_t bracket = rest.find('[');
    if (bracket != std::string::npos) {
        const size_t end = rest.find(']', bracket);
        if (end == std::string::npos || end + 1 != rest.size()) {
            why = "unclosed register list";
            return false;
        }
        const std::string list = rest.substr(bracket + 1, end - bracket - 1);
        if (!list.empty()) out.registers = split(list, ',');
        rest.erase(bracket);
        if (!rest.empty() && rest.back() == ',') rest.pop_back();
    }
    if (rest.empty() || rest[0] != ',') {
        why = "no storage fields after the type";
        return false;
    }
    out.fields = split(rest.substr(1), ',');
    return true;
}

// A single letter only; "E" gives Data.
bool spaceOf(const std::string& field, Space& space) {
    if (field.size() != 1) return false;
    for (const SpaceCode& s : kSpaces) {
        if (s.letter == field[0]) {
            space = s.space;
            return true;
        }
    }
    return false;
}

}  // namespace

// Turns one F or S record into a Function or a Variable. Field 0 is the storage letter and every
// later field must be decimal. A record already known, by key for variables and by name,
// staticness and module for functions, is accepted and ignored, so the first one wins.
bool SymbolTable::readSymbolRecord(const std::string& text, const std::string& module,
                                   bool function, std::string& why) {
    SymbolText s;
    if (!parseSymbolText(text, s, why)) return false;
    ScopeName scope;
    std::string name;
    uint32_t block = 0;
    if (!parseKey(s.key, module, scope, name, &block)) {
        why = "bad name \"" + s.key + "\"";
        return false;
    }
    // A function record has the letter and five numbers, a symbol record the letter and two;
    // numbers[i] holds field i + 1.
    const size_t wanted = function ? 6 : 3;
    std::vector<long> numbers;
    Space space = Space::None;
    if (s.fields.size() != wanted || !spaceOf(s.fields[0], space)) {
        why = "bad storage fields";
        return false;
    }
    for (size_t i = 1; i < s.fields.size(); ++i) {
        long v = 0;
        if (!readSigned(s.fields[i], v)) {
            why = "bad number \"" + s.fields[i] + "\"";
            return false;
        }
        numbers.push_back(v);
    }
    if (function) {
        if (s.type->kind != TypeKind::Function) {
            why = "function record without a function type";
            return false;
        }
        const bool isStatic = scope.scope == Scope::File;
        for (const Function& f : functions_)
            if (f.name == name && f.isStatic == isStatic && (!isStatic || f.module == scope.module))
                return true;
        Function f;
        f.name = name;
        f.module = scope.module;
        f.isStatic = isStatic;
        // Negative numbers are clamped to 0. A nonzero stack size marks the function reentrant;
        // finishCdb can also set that from its stack locals.
        f.stackSize = static_cast<uint32_t>(std::max(0l, numbers[1]));
        f.reentrant = f.stackSize != 0;
        f.isInterrupt = numbers[2] != 0;
        f.interrupt = static_cast<uint32_t>(std::max(0l, numbers[3]));
        f.registerBank = static_cast<uint32_t>(std::max(0l, numbers[4]));
        f.type = s.type;
        functions_.push_back(f);
        return true;
    }
    // Functions come with their own records; their symbol twins add nothing.
    if (s.type->kind == TypeKind::Function) return true;
    // Keyed by the whole scope$name$level$block text, so two locals of one name in different
    // blocks stay apart.
    if (variableByKey_.count(s.key) != 0) return true;
    Variable v;
    v.name = name;
    v.module = scope.module;
    v.function = scope.function;
    v.scope = scope.scope;
    v.space = space;
    // The second number of an S record is kept as the stack offset.
    v.stackOffset = static_cast<int>(numbers[1]);
    v.registers = s.registers;
    v.type = s.type;
    v.block = block;
    // The index lets a later linker record with the same key set this variable's address.
    variableByKey_[s.key] = variables_.size();
    variables_.push_back(v);
    return true;
}

// Reads "scope$name[members]", each member being "({offset}S:key(type),fields)". Members are cut
// by matching parentheses, so parentheses inside a member's type do not end it. The size is the
// furthest member end: members at 0 of size 2 and at 2 of size 1 give 3. A structure already known
// by name and module is dropped only after its members parsed, so a bad duplicate still reports.
bool SymbolTable::readTypeRecord(const std::string& text, std::string& why) {
    const size_t open = text.find('[');
    if (open == std::string::npos || text.back() != ']') {
        why = "structure without its member list";
        return false;
    }
    const std::vector<std::string> head = split(text.substr(0, open), '$');
    ScopeName scope;
    // The module comes from an 'F' scope; a "G" scope gets an empty module because "" is passed.
    if (head.size() != 2 || head[1].empty() || !parseScope(head[0], "", scope)) {
        why = "bad structure name";
        return false;
    }
    StructType st;
    st.name = head[1];
    st.module = scope.module;
    const std::string body = text.substr(open + 1, text.size() - open - 2);
    size_t at = 0;
    while (at < body.size()) {
        // ({offset}S:S$name$level$block(type),space,0,0)
        int depth = 0;
        size_t end = at;
        for (; end < body.size(); ++end) {
            if (body[end] == '(') ++depth;
            if (body[end] == ')' && --depth == 0) break;
        }
        if (body[at] != '(' || end >= body.size()) {
            why = "unclosed member";
            return false;
        }
        const std::string member = body.substr(at + 1, end - at - 1);
        at = end + 1;
        const size_t brace = member.find('}');
        SymbolText s;
        if (member.size() < 2 || member[0] != '{' || brace == std::string::npos) {
            why = "bad member offset";
            return false;
        }
        long off = 0;
        if (!readSigned(member.substr(1, brace - 1), off) || off < 0 ||
            member.compare(brace + 1, 2, "S:") != 0 ||
            !parseSymbolText(member.substr(brace + 3), s, why)) {
            // parseSymbolText sets its own why; the generic text covers the offset and "S:"
            // checks.
            if (why.empty()) why = "bad member";
            return false;
        }
        const std::vector<std::string> parts = split(s.key, '$');
        if (parts.size() != 4 || parts[1].empty()) {
            why = "bad member name";
            return false;
        }
        st.fields.push_back(Field{parts[1], static_cast<uint32_t>(off), s.type});
        st.size = std::max(st.size, static_cast<uint32_t>(off) + s.type->size);
    }
    for (const StructType& known : structs_)
        if (known.name == st.name && known.module == st.module) return true;
    structs_.push_back(st);
    return true;
}

// The address is the hex text after the last ':'. Line records become LineRecords in file order,
// left unsorted until finishCdb. Other keys first meet variables whose S record came earlier, and
// otherwise name function starts and ends or untyped locals. Keys matching nothing are accepted.
bool SymbolTable::readLinkerRecord(const std::string& text, std::string& why) {
    const size_t colon = text.rfind(':');
    uint32_t address = 0;
    if (colon == std::string::npos || !readHex(text.substr(colon + 1), address)) {
        why = "no address";
        return false;
    }
    const std::string key = text.substr(0, colon);
    const std::vector<std::string> parts = split(key, '$');
    if (key.rfind("A$", 0) == 0 || key.rfind("C$", 0) == 0) {
        long line = 0;
        const bool assembler = key[0] == 'A';
        // Assembler records are "A$module$line" and C ones "C$file$line$level$block"; the line
        // must be positive. An assembler record's file name gets ".asm" added.
        if (parts.size() != (assembler ? 3u : 5u) || parts[1].empty() ||
            !readSigned(parts[2], line) || line <= 0) {
            why = "bad line record";
            return false;
        }
        LineRecord r;
        r.address = address;
        r.file = fileIndex(assembler ? parts[1] + ".asm" : parts[1]);
        r.line = static_cast<uint32_t>(line);
        r.assembler = assembler;
        lines_.push_back(r);
        return true;
    }
    auto known = variableByKey_.find(key);
    if (known != variableByKey_.end()) {
        variables_[known->second].address = address;
        variables_[known->second].located = true;
        return true;
    }
    // Function start "G$main$0$0" and end "XG$main$0$0".
    const bool end = !key.empty() && key[0] == 'X';
    ScopeName scope;
    std::string name;
    uint32_t block = 0;
    if (!parseKey(end ? key.substr(1) : key, "", scope, name, &block)) {
        why = "bad name \"" + key + "\"";
        return false;
    }
    // Such a local lands in data and is sized later by sizeUntypedLocals; a later S record with
    // the same key is then skipped by readSymbolRecord's key check.
    if (!end && scope.scope == Scope::Local) {
        // A place without a type record: the local of a function that calls none.
        Variable v;
        v.name = name;
        v.module = scope.module;
        v.function = scope.function;
        v.scope = Scope::Local;
        v.space = Space::Data;
        v.located = true;
        v.address = address;
        v.typeKnown = false;
        v.block = block;
        variableByKey_[key] = variables_.size();
        variables_.push_back(v);
        return true;
    }
    // The first function matching name and staticness, and module for statics, takes the address;
    // an 'X' key sets its end instead of its start.
    for (Function& f : functions_) {
        if (f.name != name || f.isStatic != (scope.scope == Scope::File) ||
            (f.isStatic && f.module != scope.module))
            continue;
        if (end) {
            f.end = address;
        } else {
            f.start = address;
            f.located = true;
        }
        return true;
    }
    return true;  // a place the records declared nothing for
}

// The caller keeps module across lines: each M record sets it, and S and F records use it for "G"
// and dot-less "L" scopes. modules_ holds each name once, in order of first sight, and load looks
// for a listing for each.
bool SymbolTable::readCdbLine(const std::string& line, std::string& module, std::string& why) {
    if (line.size() < 2 || line[1] != ':') {
        why = "not a record";
        return false;
    }
    const std::string body = line.substr(2);
    switch (line[0]) {
        case 'M':
            if (body.empty()) {
                why = "module without a name";
                return false;
            }
            module = body;
            if (std::find(modules_.begin(), modules_.end(), module) == modules_.end())
                modules_.push_back(module);
            return true;
        case 'F':
            return readSymbolRecord(body, module, true, why);
        case 'S':
            return readSymbolRecord(body, module, false, why);
        case 'T':
            return readTypeRecord(body, why);
        case 'L':
            return readLinkerRecord(body, why);
        default:
            why = "unknown record kind";
            return false;
    }
}

void SymbolTable::readCdb(std::istream& in, const std::string& fileName) {
    std::string line;
    std::string module;
    uint32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Drops the '\r' of CRLF files; a failing line is noted with its 1-based number and
        // reading goes on.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string why;
        if (!readCdbLine(line, module, why)) note(fileName, number, "cannot read: " + why);
    }
    // Runs once, after every record, because it needs all functions, variables and areas known.
    finishCdb();
}

void SymbolTable::finishCdb() {
    // Stable, so records at one address keep their file order; lineAt and isLineStart
    // binary-search this order.
    std::stable_sort(lines_.begin(), lines_.end(), [](const LineRecord& a, const LineRecord& b) {
        return a.address < b.address;
    });
    for (Function& f : functions_) {
        // An end below the start is raised to it, so the function covers at least its start.
        if (f.end < f.start) f.end = f.start;
        // Any stack local of the function makes it reentrant.
        for (const Variable& v : variables_)
            if (v.scope == Scope::Local && v.function == f.name && v.module == f.module &&
                v.space == Space::Stack)
                f.reentrant = true;
        // Static functions, which the map lacks, get a name at their start; a name the map already
        // gave there is kept.
        if (f.located && codeNameAt(f.start).empty()) codeByAddress_[f.start] = f.name;
    }
    sizeUntypedLocals();
}

// An untyped local reaches up to the next place of its function's locals,
// or to the end of the map's area that holds it; one byte when neither is known.
void SymbolTable::sizeUntypedLocals() {
    // For an untyped local, end first becomes the end of the map data area holding it, then the
    // lowest higher address of another located data or idata local of the same function and module
    // inside that bound. A local at 0x08 in an area from 0x08 to 0x18, with the next local at
    // 0x0B, gets an array of 3 bytes; with no area and no higher local, end stays 0 and the size
    // is one byte. areas_ comes from readMap, which load runs before the .cdb.
    for (Variable& v : variables_) {
        if (v.typeKnown) continue;
        uint32_t end = 0;
        for (const Area& a : areas_)
            if (a.tag == AG_TAG_DATA && v.address >= a.start && v.address < a.start + a.size)
                end = a.start + a.size;
        for (const Variable& other : variables_)
            if (&other != &v && other.located && other.scope == Scope::Local &&
                other.function == v.function && other.module == v.module &&
                other.address > v.address && (end == 0 || other.address < end) &&
                (other.space == Space::Data || other.space == Space::Idata))
                end = other.address;
        auto byte = std::make_shared<Type>();
        byte->kind = TypeKind::Integer;
        byte->size = 1;
        const uint32_t size = end > v.address ? end - v.address : 1;
        if (size == 1) {
            v.type = byte;
            continue;
        }
        Type bytes;
        bytes.kind = TypeKind::Array;
        bytes.count = size;
        bytes.size = size;
        bytes.target = byte;
        v.type = std::make_shared<const Type>(bytes);
    }
}

}  // namespace symbols
