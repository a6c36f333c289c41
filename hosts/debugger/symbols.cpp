/*
 * Keeps two process-wide stores of names: the program's symbol table, read beside a loaded HEX,
 * and a separate map of NAME = VALUE pairs read from value lists. The first non-blank line of a
 * file decides whether it is read as a value list. A driver lookup by name checks the map before
 * the table. resolveAddress turns command-window text into an address by trying the PC, a source
 * line, a symbol and a plain address, in that order.
 */
#include "hosts/debugger/symbols.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/source_commands.h"
#include "interfaces/agdi.h"

namespace tlvdbg {

namespace {
// Keeps the low 24 bits of the PC; the top byte of an address holds its memory tag.
constexpr uint32_t kOffsetMask = 0xFFFFFF;
// Enough to see what went wrong in a damaged file without flooding the window.
constexpr size_t kProblemsShown = 10;
}  // namespace

::symbols::SymbolTable& symbols() {
    // Function-local static: one table per process, built on first use and kept across loads.
    static ::symbols::SymbolTable table;
    return table;
}

bool loadSymbols(Debugger& dbg, const std::string& path, std::string* error) {
    ::symbols::SymbolTable& table = symbols();
    if (!table.load(path, error)) return false;
    const size_t slash = path.rfind('/');
    // The program folder is the part of the path before the last '/'. For example, "out/app.hex"
    // gives "out", and a bare file name gives ".".
    setProgramFolder(slash == std::string::npos ? "." : path.substr(0, slash));
    dbg.out() << "Read " << table.size() << " symbols.\n";
    if (table.hasDebugInfo())
        dbg.out() << "Read debug information: " << table.modules().size() << " modules, "
                  << table.functions().size() << " functions, " << table.variables().size()
                  << " variables, " << table.lines().size() << " line records.\n";
    const auto& problems = table.problems();
    // At most kProblemsShown problems are printed; 13 problems, for example, print 10 followed by
    // "... 3 more unreadable lines".
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        dbg.err() << "*** " << problems[i].file << ":" << problems[i].line << ": "
                  << problems[i].message << "\n";
    if (problems.size() > kProblemsShown)
        dbg.err() << "*** ... " << problems.size() - kProblemsShown << " more unreadable lines\n";
    return true;
}

namespace {
std::string trimmed(const std::string& text) {
    // Strips spaces, tabs and '\r' from both ends, so CRLF lines parse too; text that is all
    // blanks gives "".
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// One line of a value list: "" for blank and comment lines.
enum class ValueLine { Blank, Value, Other };
// value is written only when the answer is Value. Blank covers empty lines and lines starting with
// ';' or '#'; Other covers any line that is not NAME = VALUE.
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
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so "010" reads as 8. Trailing text, a
    // leading '-' or a value above 32 bits makes the line Other.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return ValueLine::Other;
    value = static_cast<uint32_t>(v);
    return ValueLine::Value;
}
}  // namespace

bool isSymbolValueList(const std::string& path) {
    std::ifstream in(path);
    std::string line, name;
    uint32_t value = 0;
    while (std::getline(in, line)) {
        const ValueLine kind = parseValueLine(line, name, value);
        // The first non-blank line decides. A file whose first such line is not NAME = VALUE, a
        // file with no such line and a file that cannot be opened are all not value lists.
        if (kind != ValueLine::Blank) return kind == ValueLine::Value;
    }
    return false;
}

bool loadSymbolValues(Debugger& dbg, const std::string& path, std::string* error) {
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
                // A repeated name overwrites the earlier value, whether it came from this file or
                // an earlier one, and still counts in added.
                symbolValues()[name] = value;
                ++added;
                break;
            case ValueLine::Other:
                // A bad line is reported and skipped; reading goes on, and the load still answers
                // true.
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

// The values given by SYMBOLS first (exact names), then the program's symbols.
void answerSymbolLookup(AgdiSymbolLookup& record) {
    // The name field need not end in a null; strnlen stops at the field's size.
    const std::string name(record.name, strnlen(record.name, sizeof record.name));
    uint32_t value = 0;
    const auto given = symbolValues().find(name);
    if (given != symbolValues().end()) {
        value = given->second;
        record.found = 1;
    } else {
        record.found = symbols().find(name, value) ? 1 : 0;
    }
    // A miss answers found 0 with value 0.
    record.value = record.found ? value : 0;
}

bool resolveAddress(Debugger& dbg, const std::string& text, uint32_t& address) {
    if (text == "$") {
        // "$" is the PC as a code address: PC 0x1234 gives (AG_TAG_CODE_FF << 24) | 0x1234.
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | (dbg.pc() & kOffsetMask);
        return true;
    }
    std::string lineError;
    // A false answer that comes with an error text means the text was a source-line reference that
    // failed; that stops the lookup instead of falling through to symbols.
    if (resolveSourceLine(dbg, text, address, lineError)) return true;
    if (!lineError.empty()) {
        dbg.err() << "*** " << lineError << "\n";
        return false;
    }
    // Only text starting with a letter or '_' is looked up as a symbol, so "0x100" goes straight
    // to parseAddress.
    if (!text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') &&
        symbols().find(text, address))
        return true;
    return parseAddress(text, address);
}

}  // namespace tlvdbg
