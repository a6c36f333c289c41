/*
 * Command-line front end for both program names. parse turns the arguments into an Arguments
 * record and may exit the process itself for --help and --commands. runConsole then sets up in a
 * fixed order: virtual clock, target, UART file, message-box responder and dialog frontend, Ctrl-C
 * handler, engine. Next it runs START and LOAD, then either the collected commands in batch mode
 * or an interactive prompt. The engine lives in an inner scope, so it is destroyed before the UI
 * hooks are unset and the built target is released.
 */
#include "hosts/debugger/console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/source_commands.h"
#include "frontend/targets/target_setup.h"
#include "kit_version.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_ui.h"
#include "platform/ui/terminal.h"

namespace tlvdbg {
namespace {

// The process exit codes listed at the end of the help text.
enum ExitCode { EXIT_OK = 0, EXIT_COMMAND_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_SESSION = 3 };
// 7 * 24 * 3600 = 604800 seconds, the largest --timeout accepted.
constexpr unsigned long kMaxTimeout = 7 * 24 * 3600;

// Printed after "Usage: " and the program name, so the text starts with the options; the two
// library names are macros joined by literal concatenation.
constexpr char kUsageHead[] =
    " [options] [program.hex]\n"
    "The TLV51 debugger: one engine on two targets. It debugs a program in the\n"
    "simulator (cpu51 with the peripheral library) or on a TARN2 probe through the\n"
    "TELVORA driver (an embedded emulated probe, or the system's probes), with the\n"
    "same commands, formats and exit codes. A program given here is loaded first.\n"
    "\n"
    "Target:\n"
    "  --simulator          the simulator (the default of tlvsim)\n"
    "  --emulated           the driver on the embedded emulated probe (the default of tlvdbg)\n"
    "  --probe              the driver on the system's probes (on Linux: the probes\n"
    "                       tarn-emu serves in the socket folder $TLV_USB_DIR)\n"
    "  --library PATH       the target's library: the driver (default " TLVDBG_DRIVER_FILE
    ")\n"
    "                       or, with --simulator, the peripheral library (default\n"
    "                       " TLVDBG_PERIPHERAL_FILE
    "); both looked for beside the program\n"
    "\n"
    "Commands and output:\n"
    "  -c \"CMD; CMD\"        run these commands and leave\n"
    "  --script FILE        run the commands in FILE (one a line, # comments) and leave\n"
    "  --batch              answer message boxes with their first button, no prompts\n"
    "  --timeout SECONDS    stop a run that has not stopped after SECONDS and fail\n"
    "                       the command (default: no limit)\n"
    "  --quiet              no register lines at each stop (QUIET ON|OFF at the prompt)\n"
    "  --raw-serial         the chip's serial output as it comes (default for tlvsim),\n"
    "                       else each line marked \"serial> \"\n"
    "  --source-dir DIR     look for C sources here too (after the program's folder);\n"
    "                       may be given more than once\n"
    "  --virtual-clock      run all waits on a virtual clock (instant time-outs)\n"
    "  --no-start           do not start a session at launch (use START)\n"
    "  --help               this text\n"
    "  --commands           the command table in Markdown: targets, and why not where not\n"
    "  --version            the kit's version (as the only argument)\n"
    "\n"
    "Simulator:\n"
    "  --oscillator HZ      oscillator frequency (default 12000000)\n"
    "  --option \"-h -dNAME\" the peripheral library's option string (-h: display only)\n"
    "  --workdir DIR        work in DIR: REF.TXT (the capture of stores to 0xABCD..0xABD0)\n"
    "                       is written there, and later relative paths start there\n"
    "\n"
    "Driver:\n"
    "  --options \"TEXT\"     the project's driver option string, e.g. \"-H1 -R12\"\n"
    "  --device NAME        device name of the project (default TLV8051)\n"
    "  --target-args TEXT   target words such as \"-one_pc\"\n"
    "  --project DIR        project folder; with it the option string is kept in\n"
    "                       DIR/tlvdbg.project: read at launch unless --options is\n"
    "                       given, written after SETUP and at the end of a session.\n"
    "                       Without it the driver's quilloconf.ini goes to the folder\n"
    "                       of the program (LOAD, --emu-hex), or before any program to\n"
    "                       $XDG_STATE_HOME/tlvdbg (default ~/.local/state/tlvdbg)\n"
    "  --code-banking       the project is banked (the driver then looks for the banking\n"
    "                       symbols: SYMBOLS FILE with NAME = VALUE lines gives them)\n"
    "  --uart FILE          what the chip's serial port sends goes to FILE; SIN \"text\"\n"
    "                       feeds it\n"
    "  --emu-interface I    embedded probe's interface: ybus (default), jtag or wbus\n"
    "  --emu-firmware V     embedded probe's firmware version (default 4.02)\n"
    "  --emu-hex FILE       program preloaded into the embedded probe's code memory\n"
    "  --emu-lose-link N    embedded probe stops answering after N packets\n"
    "  --emu-code-ram SIZE  embedded probe has SIZE bytes of code RAM from address 0\n"
    "  --emu-flash SIZE     embedded probe's flash size in bytes (above 64 KB: banked)\n"
    "  --emu-peripherals PATH  peripheral library of the embedded probe's chip\n"
    "  --no-peripherals     the embedded probe's chip without the peripheral library\n"
    "\n"
    "Exit codes: 0 done, 1 a command failed (its message goes to stderr; a batch run\n"
    "stops there), 2 bad usage, 3 no session (library or target not there).\n"
    "Enter on an empty line repeats T, P, TS, PS and goes on with D, U and LIST;\n"
    "Ctrl-C stops a run, or cancels the line at the prompt.\n"
    "\n"
    "Commands ([driver] or [simulator]: on that target only):\n";

// haveCommands turns true with any -c or --script and later forces batch. A timeout of 0 means no
// limit.
struct Arguments {
    frontend::TargetSetup target;
    std::string uartFile;
    bool virtualClock = false;
    bool start = true;
    bool batch = false;
    bool quiet = false;
    bool rawSerial = false;
    unsigned timeout = 0;
    std::string workdir;
    std::string program;
    std::vector<std::string> commands;
    std::vector<std::string> scripts;
    bool haveCommands = false;
};

// Skips blank lines and lines whose first non-blank character is # or ;. It strips spaces, tabs
// and CR at both ends, so CRLF files work, and appends after the commands already there. It fails
// only when the file cannot be opened.
bool readScript(const std::string& file, std::vector<std::string>& commands) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';') continue;
        const size_t last = line.find_last_not_of(" \t\r");
        commands.push_back(line.substr(first, last - first + 1));
    }
    return true;
}

// A leading digit is required, so strtoul never accepts a sign or blanks. Base 0 takes 0x hex and
// leading-0 octal: "0x8000" gives 32768. The whole text must be used and the value must lie within
// low..high.
bool parseCount(const char* text, unsigned long low, unsigned long high, unsigned long& out) {
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    out = std::strtoul(text, &end, 0);
    return *end == '\0' && out >= low && out <= high;
}

// The options followed by a value.
constexpr const char* kValueOptions[] = {
    "-c",           "--script",        "--timeout",   "--source-dir",      "--library",
    "--options",    "--option",        "--workdir",   "--device",          "--target-args",
    "--project",    "--emu-firmware",  "--emu-hex",   "--emu-peripherals", "--uart",
    "--oscillator", "--emu-interface", "--emu-flash", "--emu-code-ram",    "--emu-lose-link"};

// Every value option handled after value() below must appear in kValueOptions; one that is missing
// is reported as unknown before its branch is reached.
bool takesValue(const std::string& arg) {
    for (const char* o : kValueOptions)
        if (arg == o) return true;
    return false;
}

// 0 on success, else the exit code for the failure (message already printed).
int parse(int argc, char** argv, const char* self, Arguments& a) {
    auto usage = [&](const std::string& message) { return kit::usageError(self, message); };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i; nullptr when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        unsigned long n = 0;
        // --help and --commands print and exit at once, so the arguments after them are not
        // checked.
        if (arg == "--help" || arg == "-h") {
            std::cout << "Usage: " << self << kUsageHead;
            for (const frontend::Command& c : frontend::commandTable())
                std::cout << "  " << c.help
                          << (c.targets == frontend::kOnDriver      ? "  [driver]"
                              : c.targets == frontend::kOnSimulator ? "  [simulator]"
                                                                    : "")
                          << "\n";
            std::cout << "\nDialog actions (DLG <dialog> <action>; SETUP and TRACE take them "
                         "separated by |):\n"
                      << platform::ui::kDialogActionHelp;
            std::exit(EXIT_OK);
        } else if (arg == "--commands") {
            frontend::printCommandTable(std::cout);
            std::exit(EXIT_OK);
        } else if (arg == "--simulator") {
            a.target.choice = frontend::TargetChoice::Simulator;
        } else if (arg == "--emulated") {
            a.target.choice = frontend::TargetChoice::Emulated;
        } else if (arg == "--probe") {
            a.target.choice = frontend::TargetChoice::Probe;
        } else if (arg == "--no-peripherals") {
            a.target.noPeripherals = true;
        } else if (arg == "--virtual-clock") {
            a.virtualClock = true;
        } else if (arg == "--no-start") {
            a.start = false;
        } else if (arg == "--code-banking") {
            a.target.codeBanking = true;
        } else if (arg == "--batch") {
            a.batch = true;
        } else if (arg == "--quiet") {
            a.quiet = true;
        } else if (arg == "--raw-serial") {
            a.rawSerial = true;
        } else if (!arg.empty() && arg[0] != '-') {
            if (!a.program.empty()) return usage("one program only: " + arg);
            a.program = arg;
        } else if (!takesValue(arg)) {
            return usage("unknown argument " + arg);
        } else if ((v = value()) == nullptr) {
            return usage(arg + " needs a value");
        } else if (arg == "--library") {
            a.target.library = v;
        } else if (arg == "--options") {
            a.target.options = v;
            a.target.optionsGiven = true;
        } else if (arg == "--option") {
            a.target.peripheralOptions = v;
        } else if (arg == "--workdir") {
            a.workdir = v;
        } else if (arg == "--device") {
            a.target.device = v;
        } else if (arg == "--target-args") {
            a.target.targetArgs = v;
        } else if (arg == "--project") {
            a.target.project = v;
            a.target.projectGiven = true;
        } else if (arg == "--source-dir") {
            frontend::addSourceFolder(v);
        } else if (arg == "--emu-firmware") {
            a.target.emu.firmwareVersion = v;
        } else if (arg == "--emu-hex") {
            a.target.emu.hexFile = v;
        } else if (arg == "--emu-peripherals") {
            a.target.emu.peripheralLibrary = v;
        } else if (arg == "--uart") {
            a.uartFile = v;
        } else if (arg == "-c") {
            // -c may be given more than once and appends its commands in order. Scripts are read
            // only after the loop, so their commands always follow every -c command, whatever the
            // order on the line.
            for (const std::string& c : frontend::splitCommands(v)) a.commands.push_back(c);
            a.haveCommands = true;
        } else if (arg == "--script") {
            a.scripts.push_back(v);
            a.haveCommands = true;
        } else if (arg == "--oscillator") {
            if (!parseCount(v, 1, 0xFFFFFFFFul, n))
                return usage("--oscillator takes a frequency in Hz");
            a.target.oscillator = static_cast<uint32_t>(n);
        } else if (arg == "--emu-interface") {
            const std::string kind = v;
            if (kind == "ybus")
                a.target.emu.interface = emulator::InterfaceKind::YBUS;
            else if (kind == "jtag")
                a.target.emu.interface = emulator::InterfaceKind::JTAG;
            else if (kind == "wbus")
                a.target.emu.interface = emulator::InterfaceKind::WBUS;
            else
                return usage("--emu-interface takes ybus, jtag or wbus");
        } else if (arg == "--emu-flash") {
            // Sizes are checked from 0x8000 (32 KB) to 4 MB in 32 KB steps: 0x18000 passes, 0x9000
            // is rejected.
            if (!parseCount(v, 0x8000, 0x400000, n) || n % 0x8000 != 0)
                return usage("--emu-flash takes a multiple of 32 KB up to 4 MB");
            a.target.emu.flashSize = static_cast<uint32_t>(n);
        } else if (arg == "--emu-code-ram") {
            if (!parseCount(v, 1, 0x1000000, n))
                return usage("--emu-code-ram takes a size in bytes");
            a.target.emu.codeRamSize = static_cast<uint32_t>(n);
        } else if (arg == "--timeout") {
            // Rejecting a leading '0' keeps the value decimal: "0x10" and "010" fail even though
            // parseCount would take them.
            if (!parseCount(v, 1, kMaxTimeout, n) || v[0] == '0')
                return usage("--timeout takes whole seconds, 1 to " + std::to_string(kMaxTimeout));
            a.timeout = static_cast<unsigned>(n);
        } else if (arg == "--emu-lose-link") {
            // 0 is accepted here, unlike the other counts.
            if (!parseCount(v, 0, 0x7FFFFFFF, n))
                return usage("--emu-lose-link takes a packet count");
            a.target.emu.faults.loseLinkAfter = static_cast<int32_t>(n);
        } else {
            return usage("unknown argument " + arg);
        }
    }
    // Paths given relative to the starting folder are made absolute before current_path changes.
    // This covers the library, the scripts and the program.
    if (!a.workdir.empty()) {
        // Paths were named from where the program started.
        std::error_code failed;
        if (!a.target.library.empty())
            a.target.library = std::filesystem::absolute(a.target.library, failed).string();
        for (std::string& s : a.scripts) s = std::filesystem::absolute(s, failed).string();
        if (!a.program.empty()) a.program = std::filesystem::absolute(a.program, failed).string();
        std::filesystem::current_path(a.workdir, failed);
        if (failed) return usage("cannot work in " + a.workdir + ": " + failed.message());
    }
    // Scripts are read after any folder change, through the absolute paths made above.
    for (const std::string& s : a.scripts)
        if (!readScript(s, a.commands)) return usage("cannot read script " + s);
    if (a.haveCommands) a.batch = true;
    // Runs once all options are known, after the folder change.
    frontend::completeTargetSetup(a.target);
    return EXIT_OK;
}

// From a pipe, lines are read with the same stream the message-box prompts
// use, so neither steals the other's input.
bool nextPipedLine(const std::string& prompt, std::string& line) {
    // The line is echoed, so the output reads as a transcript of the piped input. Ctrl-C here only
    // prints a hint.
    std::cout << prompt << std::flush;
    if (!std::getline(std::cin, line)) return false;
    std::cout << line << "\n";
    if (platform::console::takeInterrupt()) std::cout << "(Ctrl-C: type EXIT to leave)\n";
    return true;
}

// A terminal gets a LinePrompt; otherwise lines come from std::cin. An empty line runs last again,
// which is what engine.repeatLine returned for the previous line; when that is empty, the line
// does nothing. The loop ends at QUIT or end of input and returns EXIT_OK even after failed
// commands.
int interactive(frontend::Engine& engine, const std::string& promptText) {
    std::string line, last;
    std::unique_ptr<platform::console::LinePrompt> prompt;
    if (platform::console::inputIsTerminal())
        prompt = std::make_unique<platform::console::LinePrompt>(promptText);
    while (!engine.quitRequested &&
           (prompt ? prompt->next(line) : nextPipedLine(promptText, line))) {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            if (!last.empty()) engine.execute(last);
            continue;
        }
        engine.execute(line);
        last = engine.repeatLine(line);
    }
    return EXIT_OK;
}

// Echoes each command with "> " and stops at the first failure with exit code 1. Ctrl-C is checked
// after each command, and QUIT ends the list early with 0.
int batch(frontend::Engine& engine, const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        std::cout << "> " << c << std::endl;
        if (!engine.execute(c)) return EXIT_COMMAND_FAILED;
        if (platform::console::takeInterrupt()) {
            engine.fail("Interrupted (Ctrl-C): the rest of the script is left out.");
            return EXIT_COMMAND_FAILED;
        }
        if (engine.quitRequested) break;
    }
    return EXIT_OK;
}

}  // namespace

int runConsole(int argc, char** argv, ProgramName name) {
    // The tlvsim name defaults to the simulator and raw serial output before parsing, so a target
    // option on the line still overrides the choice.
    const char* self = name == ProgramName::Tlvsim ? "tlvsim" : "tlvdbg";
    Arguments args;
    if (name == ProgramName::Tlvsim) {
        args.target.choice = frontend::TargetChoice::Simulator;
        args.rawSerial = true;
    }
    if (int rc = parse(argc, argv, self, args); rc != EXIT_OK) return rc;
    const bool simulator = args.target.choice == frontend::TargetChoice::Simulator;

    // Installed before the target is built, so every wait from then on uses it; it is unset only
    // after the target is released.
    std::unique_ptr<platform::VirtualClock> virtualClock;
    if (args.virtualClock) {
        virtualClock = std::make_unique<platform::VirtualClock>();
        platform::setDefaultClock(virtualClock.get());
    }

    frontend::BuiltTarget built;
    // build prints its own messages; a bad setup exits with 2 and a missing library with 3.
    switch (built.build(args.target, self, std::cerr)) {
        case frontend::SetupResult::Ok:
            break;
        case frontend::SetupResult::BadSetup:
            return EXIT_USAGE;
        case frontend::SetupResult::NoLibrary:
            return EXIT_NO_SESSION;
    }
    frontend::Target* target = built.target();
    std::ofstream uartFile;
    if (!args.uartFile.empty()) {
        // Opened before the engine, truncating any earlier content.
        uartFile.open(args.uartFile, std::ios::binary | std::ios::trunc);
        if (!uartFile) {
            std::cerr << self << ": cannot write " << args.uartFile << "\n";
            return EXIT_USAGE;
        }
    }

    // With batch set, message boxes take their first button instead of prompting.
    platform::ui::ConsoleResponder responder(std::cin, std::cout, args.batch);
    platform::ui::setResponder(&responder);
    platform::ui::TerminalFrontend terminal(std::cin, std::cout);
    // A batch run never waits at a modal dialog of the driver: it is cancelled.
    platform::ui::setFrontend(args.batch && !simulator ? &platform::ui::headlessFrontend()
                                                       : &terminal);
    // Installed after the UI hooks and before the engine runs anything.
    platform::console::installInterruptHandler();

    int rc = EXIT_OK;
    {
        // The inner scope destroys the engine before the hooks are unset and the built target is
        // released.
        frontend::Engine engine(*target, std::cout, std::cerr);
        built.connect();
        engine.setRunTimeout(args.timeout);
        engine.setQuiet(args.quiet);
        engine.setSerialMarked(!args.rawSerial);
        engine.setSerialFile(uartFile.is_open() ? &uartFile : nullptr);
        // Progress is redrawn in place only on a terminal and outside batch mode.
        engine.setProgressInPlace(platform::console::outputIsTerminal() && !args.batch);
        // START failing gives 3 and a failed LOAD gives 1; either one skips the commands and the
        // prompt. --no-start skips START.
        if (args.start && !engine.execute("START")) {
            rc = EXIT_NO_SESSION;
        } else if (!args.program.empty() && !engine.execute("LOAD \"" + args.program + "\"")) {
            rc = EXIT_COMMAND_FAILED;
        } else if (args.haveCommands) {
            rc = batch(engine, args.commands);
        } else {
            if (simulator) std::cout << self << ": TLV51 simulator, HELP lists the commands\n";
            rc = interactive(engine, std::string(self) + "> ");
        }
        // Any unfinished serial line is ended before the target is closed.
        engine.endSerialLine();
        if (target->isOpen()) {
            target->close();
            std::cout << "Session ended.\n";
        }
    }
    // Teardown runs in the reverse order of setup.
    std::cout.flush();
    platform::ui::setFrontend(nullptr);
    platform::ui::setResponder(nullptr);
    built.release();
    platform::setDefaultClock(nullptr);
    return rc;
}

}  // namespace tlvdbg
