// Any console input line: split into commands, names and arguments as the
// console does, and every argument read as a number, an address and an
// address expression ("$", a symbol); nothing crashes, and a number read
// back from its own hexadecimal form gives the same value. Runs without a
// debug session: the commands themselves are not executed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/symbols.h"

namespace {

void readArgument(tlvdbg::Debugger& dbg, const std::string& text) {
    uint32_t value = 0, address = 0;
    if (tlvdbg::parseNumber(text, value)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", value);
        uint32_t back = 0;
        if (!tlvdbg::parseNumber(hex, back) || back != value) std::abort();
    }
    (void)tlvdbg::parseAddress(text, address);
    (void)tlvdbg::resolveAddress(dbg, text, address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::ostringstream out, err;
    static tlvdbg::Debugger dbg(out, err);
    out.str("");
    err.str("");
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (const std::string& command : tlvdbg::splitCommands(line)) {
        const size_t cut = command.find_first_of(" \t");
        const std::string args = cut == std::string::npos ? "" : command.substr(cut + 1);
        readArgument(dbg, args);
        for (const std::string& field : tlvdbg::splitCommands(args, ','))
            for (const std::string& part : tlvdbg::splitCommands(field, '='))
                readArgument(dbg, part);
    }
    return 0;
}
