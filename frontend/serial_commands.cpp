// SIN "text": characters for the chip's serial receiver, on either target.

#include <ostream>
#include <string>

#include "frontend/engine.h"
#include "simhost/escapes.h"

namespace frontend {
namespace {

// The argument must start and end with a double quote, so a bare word, or a lone quote (fewer than
// two characters), gets the usage message.
bool serialIn(Engine& dbg, const std::string& args) {
    if (args.size() < 2 || args.front() != '"' || args.back() != '"') {
        return dbg.fail("Usage: SIN \"text\" (C escapes such as \\n allowed)");
    }
    // The quotes are stripped before unescaping, so the count below is of unescaped bytes: "a\n"
    // queues two characters.
    const std::string bytes = tlvsim::unescape(args.substr(1, args.size() - 2));
    // When the target refuses the bytes, the command fails with this explanation and prints no
    // count.
    if (!dbg.target().serialInput(bytes)) {
        return dbg.fail(
            "No serial port: SIN needs the chip's peripherals (the simulator, or "
            "the embedded probe with its peripheral library)");
    }
    dbg.out() << "Queued " << bytes.size() << " characters for the serial port.\n";
    return true;
}

const CommandRegistration kSerialCommand(
    {"SIN", "SIN \"text\"           queue text for the chip's serial port", serialIn});

}  // namespace
}  // namespace frontend
