// pollax: adds the TELVORA entries to TOOLS.INI in the current folder, or removes them.
#include <iostream>
#include <optional>
#include <string_view>

#include "installer/tools_ini.h"
#include "kit_version.h"

namespace {

// Printed only when the first argument is --help or -h; any other argument, or none, goes to
// runPollax.
constexpr std::string_view kHelp =
    "Usage: pollax a|d\n"
    "Registers the TELVORA target driver and chip database with uVision by editing\n"
    "Tools.ini in the current folder (the name's case does not matter).\n"
    "tools.ini.bak keeps Tools.ini as it was found; tools.bak is a working copy\n"
    "removed at the end. Tools.ini is only ever replaced by a complete file.\n"
    "\n"
    "Argument (only its first character counts, so every argument is taken):\n"
    "  a          add TELVORA.DLL and TELVORA_NEW.DLL as TDRV keys in [C51] and\n"
    "             TELVORA.CDB as a CDB key in [UV2], each under the next free number\n"
    "  d          delete the lowest-numbered line of each of these entries\n"
    "  other      only print the next free numbers and refresh the backup\n"
    "  --help     this text\n"
    "  --version  the kit's version (as the only argument)\n"
    "\n"
    "Exit codes: 0 done, 255 (-1) Tools.ini not found, 1 a file could not be written.\n";

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "pollax")) return 0;
    std::optional<std::string_view> argument;
    // Only argv[1] is used. With no argument the optional stays empty, which runPollax reports as
    // "no action given".
    if (argc > 1) argument = argv[1];
    // An empty optional compares unequal to any string, so a run without arguments does not print
    // help.
    if (argument == "--help" || argument == "-h") {
        std::cout << kHelp;
        return 0;
    }
    // Works in the current folder; the exit code is runPollax's answer.
    return pollax::runPollax(".", argument, std::cout, std::cerr);
}
