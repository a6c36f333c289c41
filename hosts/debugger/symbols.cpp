#include "hosts/debugger/symbols.h"

#include <cctype>
#include <ostream>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "interfaces/agdi.h"

namespace tlvdbg {

namespace {
constexpr uint32_t kOffsetMask = 0xFFFFFF;
// Enough to see what went wrong in a damaged file without flooding the window.
constexpr size_t kProblemsShown = 10;
}  // namespace

::symbols::SymbolTable& symbols() {
    static ::symbols::SymbolTable table;
    return table;
}

bool loadSymbols(Debugger& dbg, const std::string& path, std::string* error) {
    ::symbols::SymbolTable& table = symbols();
    if (!table.load(path, error)) return false;
    dbg.out() << "Read " << table.size() << " symbols.\n";
    if (table.hasDebugInfo())
        dbg.out() << "Read debug information: " << table.modules().size() << " modules, "
                  << table.functions().size() << " functions, " << table.variables().size()
                  << " variables, " << table.lines().size() << " line records.\n";
    const auto& problems = table.problems();
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        dbg.err() << "*** " << problems[i].file << ":" << problems[i].line << ": "
                  << problems[i].message << "\n";
    if (problems.size() > kProblemsShown)
        dbg.err() << "*** ... " << problems.size() - kProblemsShown << " more unreadable lines\n";
    return true;
}

bool resolveAddress(Debugger& dbg, const std::string& text, uint32_t& address) {
    if (text == "$") {
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | (dbg.pc() & kOffsetMask);
        return true;
    }
    if (!text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') &&
        symbols().find(text, address))
        return true;
    return parseAddress(text, address);
}

}  // namespace tlvdbg
