// tlvsim: the simulator console. Runs 8051 programs on the cpu51 core with
// the TLV51 peripheral library loaded, in the style of the IDE's simulator.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/simulator/console.h"
#include "kit_version.h"
#include "platform/console/console.h"
#include "platform/ui/message_box.h"
#include "platform/ui/terminal.h"
#include "simhost/plugin.h"
#include "simhost/sim_host.h"

namespace {

enum Exit { kOk = 0, kCommandFailed = 1, kUsage = 2, kLibrary = 3 };

constexpr const char* kUsageText =
    "Usage: tlvsim [options]\n"
    "  -c \"CMD; CMD\"        run these commands and exit (non-zero when one fails)\n"
    "  --script FILE        run the commands in FILE, one per line, and exit\n"
    "  --oscillator HZ      oscillator frequency (default 12000000)\n"
    "  --option \"-h -dNAME\" the peripheral library's option string (-h: display only)\n"
    "  --library PATH       the peripheral library (default: " TLVSIM_LIBRARY_FILE
    " beside tlvsim,\n"
    "                       else the one of this build)\n"
    "  --workdir DIR        work in DIR: REF.TXT (the capture of stores to 0xABCD..0xABD0)\n"
    "                       is written there, and later relative paths start there\n"
    "  --help               this text\n"
    "  --version            the kit's version (as the only argument)\n"
    "Without -c or --script tlvsim reads commands at a prompt (with history).\n"
    "Serial output written to S0OUT appears as characters.\n\n"
    "Commands:\n";

void onInterrupt() {
    tlvsim::simHost().interrupt();
}

std::string defaultLibrary() {
    const std::string found = platform::console::kitLibrary(TLVSIM_LIBRARY_FILE);
    return std::filesystem::exists(found) ? found : TLVSIM_BUILD_LIBRARY;
}

bool parseHz(const std::string& text, uint32_t& hz) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v == 0 || v > 0xFFFFFFFFull) return false;
    hz = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tlvsim")) return 0;
    std::string commands, script, options, workdir, library = defaultLibrary();
    bool haveCommands = false;
    uint32_t oscillator = tlvsim::kDefaultOscillator;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        if (a == "--help" || a == "-h") {
            std::cout << kUsageText << tlvsim::Console::help();
            return kOk;
        } else if (a == "-c" && value(commands)) {
            haveCommands = true;
        } else if (a == "--script" && value(script)) {
        } else if (a == "--option" && value(options)) {
        } else if (a == "--library" && value(library)) {
        } else if (a == "--workdir" && value(workdir)) {
        } else if (a == "--oscillator" && value(text) && parseHz(text, oscillator)) {
        } else {
            std::cerr << "tlvsim: bad argument \"" << a << "\" (see --help)\n";
            return kUsage;
        }
    }

    if (!workdir.empty()) {
        // The library and the script were named from where tlvsim started.
        std::error_code failed;
        library = std::filesystem::absolute(library, failed).string();
        if (!script.empty()) script = std::filesystem::absolute(script, failed).string();
        std::filesystem::current_path(workdir, failed);
        if (failed) {
            std::cerr << "tlvsim: cannot work in " << workdir << ": " << failed.message() << "\n";
            return kUsage;
        }
    }

    bool interactive = !haveCommands && script.empty();
    platform::ui::TerminalFrontend frontend(std::cin, std::cout);
    platform::ui::setFrontend(&frontend);
    platform::ui::ConsoleResponder responder(std::cin, std::cout, !interactive);
    platform::ui::setResponder(&responder);

    tlvsim::SimHost& host = tlvsim::simHost();
    host.oscillator = oscillator;
    tlvsim::Console console(host, std::cout);
    host.serialOut = [&console](uint32_t value) { console.serialCharacter(value); };

    tlvsim::Plugin plugin;
    std::string error;
    if (!plugin.load(library, error) || !host.attach(plugin.entry(), options, error)) {
        std::cerr << "tlvsim: " << error << "\n";
        return kLibrary;
    }
    platform::console::installInterruptHandler(onInterrupt);

    bool ok = true;
    if (haveCommands) ok = console.executeAll(commands);
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::cerr << "tlvsim: cannot read " << script << "\n";
            return kUsage;
        }
        std::string line;
        while (!console.quitRequested() && std::getline(in, line)) ok = console.execute(line) && ok;
    }
    if (interactive) {
        std::cout << "tlvsim: TLV51 simulator, HELP lists the commands\n";
        platform::console::LinePrompt prompt("tlvsim> ");
        std::string line;
        while (!console.quitRequested() && prompt.next(line)) console.execute(line);
    }
    std::cout.flush();
    return ok ? kOk : kCommandFailed;
}
