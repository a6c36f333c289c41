/*
 * Keeps the program's symbol table and a separate name-to-value map, and turns console text into
 * code or data addresses. loadSymbols refills the table, points source lookup at the program's
 * folder and reports load problems as warnings. The value-list functions read NAME = VALUE files
 * into symbolValues. resolveAddress and resolveCodePlaces try a source file:line first, then an
 * address with a space prefix, then a sum or difference of names, numbers and $, in which a
 * symbol's memory space carries into the result.
 */
#include "frontend/symbols.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>

#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/source_commands.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {

namespace {
using hostaddr::kOffsetMask;
// Enough to see what went wrong in a damaged file without flooding the window.
constexpr size_t kProblemsShown = 10;
}  // namespace

::symbols::SymbolTable& symbols() {
    // One table for the process, filled again on each load.
    static ::symbols::SymbolTable table;
    return table;
}

std::string loadSymbols(Engine& dbg, const std::string& path, std::string* error) {
    ::symbols::SymbolTable& table = symbols();
    // Frames read before point into the table that goes now.
    dbg.markStateStale();
    // An empty note means the load failed.
    if (!table.load(path, error)) return "";
    const size_t slash = path.rfind('/');
    // Source files are looked for beside the program: "build/app" gives the folder "build", and a
    // bare name gives ".".
    setProgramFolder(slash == std::string::npos ? "." : path.substr(0, slash));
    std::string note = ", " + std::to_string(table.size()) + " symbols";
    if (table.hasDebugInfo())
        note += ", debug information of " + std::to_string(table.modules().size()) + " modules, " +
                std::to_string(table.functions().size()) + " functions, " +
                std::to_string(table.lines().size()) + " lines";
    // Warnings, not errors: the rest of the file loads and the command succeeds.
    const auto& problems = table.problems();
    // At most ten problems are printed: with 14, ten are shown and one more line reports the other
    // 4.
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        dbg.err() << "*** " << problems[i].file << ":" << problems[i].line << ": "
                  << problems[i].message << "\n";
    if (problems.size() > kProblemsShown)
        dbg.err() << "*** ... " << problems.size() - kProblemsShown << " more unreadable lines\n";
    return note;
}

namespace {
// Trims spaces, tabs and carriage returns at both ends; an all-blank text gives "".
std::string trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// One line of a value list: "" for blank and comment lines.
enum class ValueLine { Blank, Value, Other };
// Blank for an empty line or one starting with ; or #; Value for NAME = number with a one-word
// name; Other for anything else.
ValueLine parseValueLine(const std::string& raw, std::string& name, uint32_t& value) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return ValueLine::Blank;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return ValueLine::Other;
    name = trimmed(line.substr(0, eq));
    const std::string text = trimmed(line.substr(eq + 1));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos || text.empty())
        return ValueLine::Other;
    char* end = nullptr;
    // Base 0 reads decimal, 0x hex, and octal with a leading 0, so "010" reads as 8.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // Trailing text, a value above 32 bits, or a leading minus (which strtoul would wrap) makes
    // the line Other.
    if (*end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return ValueLine::Other;
    value = static_cast<uint32_t>(v);
    return ValueLine::Value;
}
}  // namespace

// Decided by the first line that is not blank: the file is a value list when that line is NAME =
// VALUE.
bool isSymbolValueList(const std::string& path) {
    std::ifstream in(path);
    std::string line, name;
    uint32_t value = 0;
    while (std::getline(in, line)) {
        const ValueLine kind = parseValueLine(line, name, value);
        if (kind != ValueLine::Blank) return kind == ValueLine::Value;
    }
    return false;
}

bool loadSymbolValues(Engine& dbg, const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    std::string line, name;
    uint32_t value = 0, number = 0, added = 0;
    while (std::getline(in, line)) {
        ++number;
        switch (parseValueLine(line, name, value)) {
            case ValueLine::Blank:
                break;
            case ValueLine::Value:
                // A repeated name takes its last value, and names from earlier files stay in the
                // map.
                symbolValues()[name] = value;
                ++added;
                break;
            case ValueLine::Other:  // a warning: the other lines still count
                dbg.err() << "*** " << path << ":" << number << ": not NAME = VALUE\n";
                break;
        }
    }
    dbg.out() << "Read " << added << " symbol values.\n";
    return true;
}

std::map<std::string, uint32_t>& symbolValues() {
    static std::map<std::string, uint32_t> values;
    return values;
}

namespace {

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// One term: "$", a number, or a symbol (its address, with its space).
bool term(Engine& dbg, const std::string& text, uint32_t& value, bool& tagged) {
    if (text == "$") {
        // $ is the PC as a code address: the code tag in the top byte and the offset below it.
        value = (uint32_t{AG_TAG_CODE_FF} << 24) | (dbg.pc() & kOffsetMask);
        tagged = true;
        return true;
    }
    // Only text that starts with a letter or underscore is looked up; a name missing from the
    // table is still tried as a number.
    if (!text.empty() && isNameStart(text[0]) && symbols().find(text, value)) {
        tagged = true;
        return true;
    }
    tagged = false;
    return parseNumber(text, value);
}

// name, number or $, joined by + and -: "main", "sieve+4", "0x100-2".
bool expression(Engine& dbg, const std::string& text, uint32_t& value, bool& tagged) {
    size_t start = 0;
    char op = '+';
    value = 0;
    tagged = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        // Splits at + and at -, except a - at the very start of a term, which stays part of that
        // term, as in "a+-2".
        if (i < text.size() && text[i] != '+' && (text[i] != '-' || i == start)) continue;
        uint32_t part = 0;
        bool partTagged = false;
        if (!term(dbg, trim(text.substr(start, i - start)), part, partTagged)) return false;
        // The first symbol added gives the sum its space: "4+main", with main at C:0x0100, gives
        // C:0x0104.
        if (partTagged && !tagged && op == '+') {
            // The symbol's space goes with the sum.
            value = (part & 0xFF000000u) | ((value + part) & kOffsetMask);
            tagged = true;
        } else {
            const uint32_t offset = op == '+' ? value + part : value - part;
            // Once the sum is tagged, only the offset changes, and it wraps within the offset
            // mask.
            value = tagged ? (value & 0xFF000000u) | (offset & kOffsetMask) : offset;
        }
        if (i < text.size()) op = text[i];
        start = i + 1;
    }
    return true;
}

}  // namespace

bool resolveValue(Engine& dbg, const std::string& text, uint32_t& value) {
    bool tagged = false;
    if (!expression(dbg, trim(text), value, tagged)) return false;
    // The symbol's space is dropped, so "main+2" gives the plain offset.
    if (tagged) value &= kOffsetMask;
    return true;
}

bool resolveCodePlaces(Engine& dbg, const std::string& raw, std::vector<uint32_t>& places) {
    std::string lineError;
    // A file:line can give several places, and all are kept; any other text resolves to a single
    // address.
    if (resolveSourceLinePlaces(dbg, trim(raw), places, lineError)) return true;
    if (!lineError.empty()) {
        return dbg.fail(lineError);
    }
    // One slot, for resolveAddress to fill.
    places.assign(1, 0);
    return resolveAddress(dbg, raw, places.front());
}

bool resolveAddress(Engine& dbg, const std::string& raw, uint32_t& address) {
    const std::string text = trim(raw);
    std::string lineError;
    // A file:line error, such as a bad line or an unknown file, is final; an empty error means the
    // text is not a file:line, and the other forms are tried.
    if (resolveSourceLine(dbg, text, address, lineError)) return true;
    if (!lineError.empty()) {
        return dbg.fail(lineError);
    }
    if (parseAddress(text, address)) return true;
    // "X:name+1": the space given, the offset from the expression.
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        uint32_t tag = 0, offset = 0;
        bool tagged = false;
        // The space prefix is read by appending 0: "X:" becomes "X:0", which gives only its tag.
        if (!parseAddress(text.substr(0, colon + 1) + "0", tag) ||
            !expression(dbg, trim(text.substr(colon + 1)), offset, tagged))
            return false;
        // The prefix's top two bytes are kept, and the offset is cut to the code offset mask in
        // code space, otherwise to 16 bits: with buf at 0x20, X:buf+1 gives X:0x0021.
        address =
            (tag & 0xFFFF0000u) | (offset & (tag >> 24 == AG_TAG_CODE_FF ? kOffsetMask : 0xFFFF));
        return true;
    }
    bool tagged = false;
    if (!expression(dbg, text, address, tagged)) return false;
    // An untagged result, such as a bare number, is taken as a code address.
    if (!tagged) address = (uint32_t{AG_TAG_CODE_FF} << 24) | (address & kOffsetMask);
    return true;
}

}  // namespace frontend
