// Any console input line: split into commands, names and arguments as the
// console does, and every argument read as a number, an address, an
// address expression ("$", a symbol) and a C expression; nothing crashes, a
// number read back from its own hexadecimal form gives the same value, and
// an expression's error points inside its text. Runs without a debug
// session: the commands themselves are not executed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/memory_commands.h"
#include "frontend/symbols.h"
#include "frontend/targets/driver/driver_target.h"

namespace {

void readArgument(frontend::Engine& dbg, const std::string& text) {
    uint32_t value = 0, address = 0;
    if (frontend::parseNumber(text, value)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", value);
        uint32_t back = 0;
        if (!frontend::parseNumber(hex, back) || back != value) std::abort();
    }
    (void)frontend::parseAddress(text, address);
    (void)frontend::resolveAddress(dbg, text, address);
    frontend::ExprError error;
    if (!frontend::checkExpression(dbg, text, 0, error) && error.position > text.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::ostringstream out, err;
    static frontend::DriverTarget target(err);  // never started: no session
    static frontend::Engine dbg(target, out, err);
    out.str("");
    err.str("");
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (const std::string& command : frontend::splitCommands(line)) {
        const size_t cut = command.find_first_of(" \t");
        const std::string args = cut == std::string::npos ? "" : command.substr(cut + 1);
        readArgument(dbg, args);
        for (const std::string& field : frontend::splitCommands(args, ','))
            for (const std::string& part : frontend::splitCommands(field, '='))
                readArgument(dbg, part);
    }
    return 0;
}
