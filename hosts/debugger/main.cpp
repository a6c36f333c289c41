// tlvdbg: a console debugger that loads the TELVORA driver library the way the IDE does.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/probe.h"
#include "hosts/debugger/debugger.h"
#include "hosts/debugger/flash_commands.h"
#include "hosts/debugger/project_file.h"
#include "hosts/debugger/serial_commands.h"
#include "hosts/debugger/source_commands.h"
#include "kit_version.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_ui.h"
#include "platform/ui/terminal.h"
#include "platform/usb/device.h"

namespace {

enum ExitCode { EXIT_OK = 0, EXIT_COMMAND_FAILED = 1, EXIT_USAGE = 2, EXIT_NO_SESSION = 3 };
constexpr unsigned long kMaxTimeout = 7 * 24 * 3600;

constexpr char USAGE[] =
    "Usage: tlvdbg [options]\n"
    "Loads the TELVORA debug driver, starts a debug session on a TARN2 probe and takes\n"
    "debugger commands.\n"
    "\n"
    "  --library PATH       driver library (default: " TLVDBG_DRIVER_FILE
    " next to tlvdbg)\n"
    "  --options \"TEXT\"     the project's driver option string, e.g. \"-H1 -R12\"\n"
    "  --device NAME        device name of the project (default TLV8051)\n"
    "  --target-args TEXT   target words such as \"-one_pc\"\n"
    "  --project DIR        project folder; with it the option string is kept in\n"
    "                       DIR/tlvdbg.project: read at launch unless --options is\n"
    "                       given, written after SETUP and at the end of a session.\n"
    "                       Without it the driver's quilloconf.ini goes to the folder\n"
    "                       of the program (LOAD, --emu-hex), or before any program to\n"
    "                       $XDG_STATE_HOME/tlvdbg (default ~/.local/state/tlvdbg)\n"
    "  --probe              use a probe of the system's device list instead of the\n"
    "                       embedded emulated probe (on Linux: the probes tarn-emu\n"
    "                       serves in the socket folder $TLV_USB_DIR)\n"
    "  --emu-interface I    embedded probe's interface: ybus (default), jtag or wbus\n"
    "  --emu-firmware V     embedded probe's firmware version (default 4.02)\n"
    "  --emu-hex FILE       program preloaded into the embedded probe's code memory\n"
    "  --emu-lose-link N    embedded probe stops answering after N packets\n"
    "  --emu-code-ram SIZE  embedded probe has SIZE bytes of code RAM from address 0\n"
    "  --emu-peripherals PATH  peripheral library of the embedded probe's chip\n"
    "                       (default: " TLVDBG_PERIPHERAL_FILE
    " next to tlvdbg)\n"
    "  --no-peripherals     the embedded probe's chip without the peripheral library\n"
    "  --uart FILE          what the chip's serial port sends goes to FILE (default: shown\n"
    "                       here, each line marked \"serial> \"); SIN \"text\" feeds it\n"
    "  --source-dir DIR     look for C sources here too (after the program's folder);\n"
    "                       may be given more than once\n"
    "  --virtual-clock      run all waits on a virtual clock (instant time-outs)\n"
    "  --no-start           do not start a session at launch (use START)\n"
    "  --code-banking       the project is banked (the driver then looks for the banking\n"
    "                       symbols: SYMBOLS FILE with NAME = VALUE lines gives them)\n"
    "  --emu-flash SIZE     embedded probe's flash size in bytes (above 64 KB: banked)\n"
    "  -c \"CMD; CMD\"        run these commands and leave\n"
    "  --script FILE        run the commands in FILE (one a line, # comments) and leave\n"
    "  --batch              answer message boxes with their first button, no prompts\n"
    "  --timeout SECONDS    stop a run that has not stopped after SECONDS and fail\n"
    "                       the command (default: no limit)\n"
    "  --help               this text\n"
    "  --version            the kit's version (as the only argument)\n"
    "\n"
    "Exit codes: 0 done, 1 a command failed (its message goes to stderr), 2 bad usage\n"
    "or library, 3 no session.\n"
    "Type HELP at the prompt for the commands. Enter on an empty line repeats T and P\n"
    "and goes on with D; Ctrl-C stops a run, or cancels the line at the prompt.\n"
    "In a dialog (or after SETUP TARGET or SETUP FLASH, one action after another,\n"
    "separated by |):\n";

struct Arguments {
    std::string library;
    std::string options;
    std::string device = "TLV8051";
    std::string targetArgs;
    std::string project;
    bool optionsGiven = false;
    bool projectGiven = false;
    bool socketProbe = false;
    emulator::ProbeConfig emu;
    bool noPeripherals = false;
    bool codeBanking = false;
    std::string uartFile;
    bool virtualClock = false;
    bool start = true;
    bool batch = false;
    unsigned timeout = 0;
    std::vector<std::string> commands;
    bool haveCommands = false;
};

bool readScript(const std::string& file, std::vector<std::string>& commands) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        commands.push_back(line.substr(first));
    }
    return true;
}

// 0 on success, else the exit code for the failure (message already printed).
int parse(int argc, char** argv, Arguments& a) {
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) {
            std::cerr << "tlvdbg: " << argv[i] << " needs a value\n";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE << platform::ui::kDialogActionHelp;
            std::exit(EXIT_OK);
        } else if (arg == "--probe") {
            a.socketProbe = true;
        } else if (arg == "--no-peripherals") {
            a.noPeripherals = true;
        } else if (arg == "--emu-peripherals" || arg == "--uart") {
            if (!(v = value(i))) return EXIT_USAGE;
            (arg == "--uart" ? a.uartFile : a.emu.peripheralLibrary) = v;
        } else if (arg == "--virtual-clock") {
            a.virtualClock = true;
        } else if (arg == "--no-start") {
            a.start = false;
        } else if (arg == "--code-banking") {
            a.codeBanking = true;
        } else if (arg == "--batch") {
            a.batch = true;
        } else if (arg == "--library" || arg == "--options" || arg == "--device" ||
                   arg == "--target-args" || arg == "--project" || arg == "-c" ||
                   arg == "--script" || arg == "--emu-interface" || arg == "--emu-firmware" ||
                   arg == "--emu-hex" || arg == "--emu-lose-link" || arg == "--emu-code-ram" ||
                   arg == "--emu-flash" || arg == "--timeout" || arg == "--source-dir") {
            if ((v = value(i)) == nullptr) return EXIT_USAGE;
            if (arg == "--library") a.library = v;
            if (arg == "--options") {
                a.options = v;
                a.optionsGiven = true;
            }
            if (arg == "--device") a.device = v;
            if (arg == "--target-args") a.targetArgs = v;
            if (arg == "--project") {
                a.project = v;
                a.projectGiven = true;
            }
            if (arg == "--source-dir") tlvdbg::addSourceFolder(v);
            if (arg == "--emu-firmware") a.emu.firmwareVersion = v;
            if (arg == "--emu-hex") a.emu.hexFile = v;
            if (arg == "-c") {
                for (const std::string& c : tlvdbg::splitCommands(v)) a.commands.push_back(c);
                a.haveCommands = true;
            }
            if (arg == "--script") {
                if (!readScript(v, a.commands)) {
                    std::cerr << "tlvdbg: cannot read script " << v << "\n";
                    return EXIT_USAGE;
                }
                a.haveCommands = true;
            }
            if (arg == "--emu-interface") {
                const std::string kind = v;
                if (kind == "ybus") {
                    a.emu.interface = emulator::InterfaceKind::YBUS;
                } else if (kind == "jtag") {
                    a.emu.interface = emulator::InterfaceKind::JTAG;
                } else if (kind == "wbus") {
                    a.emu.interface = emulator::InterfaceKind::WBUS;
                } else {
                    std::cerr << "tlvdbg: --emu-interface takes ybus, jtag or wbus\n";
                    return EXIT_USAGE;
                }
            }
            if (arg == "--emu-flash") {
                char* end = nullptr;
                const unsigned long size = std::strtoul(v, &end, 0);
                if (*end != '\0' || size < 0x8000 || size > 0x400000 || size % 0x8000 != 0) {
                    std::cerr << "tlvdbg: --emu-flash takes a multiple of 32 KB up to 4 MB\n";
                    return EXIT_USAGE;
                }
                a.emu.flashSize = static_cast<uint32_t>(size);
            }
            if (arg == "--emu-code-ram") {
                char* end = nullptr;
                const unsigned long size = std::strtoul(v, &end, 0);
                if (*end != '\0' || size == 0 || size > 0x1000000) {
                    std::cerr << "tlvdbg: --emu-code-ram takes a size in bytes\n";
                    return EXIT_USAGE;
                }
                a.emu.codeRamSize = static_cast<uint32_t>(size);
            }
            if (arg == "--timeout") {
                char* end = nullptr;
                const unsigned long seconds = std::strtoul(v, &end, 10);
                if (*v < '0' || *v > '9' || *end != '\0' || seconds == 0 || seconds > kMaxTimeout) {
                    std::cerr << "tlvdbg: --timeout takes whole seconds, 1 to " << kMaxTimeout
                              << "\n";
                    return EXIT_USAGE;
                }
                a.timeout = static_cast<unsigned>(seconds);
            }
            if (arg == "--emu-lose-link") {
                char* end = nullptr;
                const long n = std::strtol(v, &end, 10);
                if (*end != '\0' || n < 0) {
                    std::cerr << "tlvdbg: --emu-lose-link takes a packet count\n";
                    return EXIT_USAGE;
                }
                a.emu.faults.loseLinkAfter = static_cast<int32_t>(n);
            }
        } else {
            std::cerr << "tlvdbg: unknown argument " << arg << " (see --help)\n";
            return EXIT_USAGE;
        }
    }
    if (a.haveCommands) a.batch = true;
    if (a.library.empty()) a.library = platform::console::kitLibrary(TLVDBG_DRIVER_FILE);
    if (a.noPeripherals)
        a.emu.peripheralLibrary.clear();
    else if (a.emu.peripheralLibrary.empty())
        a.emu.peripheralLibrary = platform::console::kitLibrary(TLVDBG_PERIPHERAL_FILE);
    return EXIT_OK;
}

// Never the folder tlvdbg happens to run in: the given one, the preloaded
// program's, or the per-user state folder.
std::string projectFolder(const Arguments& a) {
    if (a.projectGiven) return a.project;
    if (!a.emu.hexFile.empty()) return tlvdbg::folderOf(a.emu.hexFile);
    std::string error;
    const std::string folder = tlvdbg::stateFolder(&error);
    if (folder.empty())
        std::cerr << "tlvdbg: no folder for the project's settings (" << error
                  << "): they are not kept; give --project DIR\n";
    return folder;
}

// From a pipe, lines are read with the same stream the message-box prompts
// use, so neither steals the other's input.
bool nextPipedLine(std::string& line) {
    std::cout << "tlvdbg> " << std::flush;
    if (!std::getline(std::cin, line)) return false;
    std::cout << line << "\n";
    if (platform::console::takeInterrupt()) std::cout << "(Ctrl-C: type EXIT to leave)\n";
    return true;
}

// Enter on an empty line repeats a step, or goes on with a display.
std::string repeatable(const std::string& line) {
    std::string name = line.substr(0, line.find_first_of(" \t"));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "T" || name == "P") return line;
    if (name == "D") return "D";
    return "";
}

int interactive(tlvdbg::Debugger& dbg) {
    std::string line, last;
    std::unique_ptr<platform::console::LinePrompt> prompt;
    if (platform::console::inputIsTerminal())
        prompt = std::make_unique<platform::console::LinePrompt>("tlvdbg> ");
    while (!dbg.quitRequested && (prompt ? prompt->next(line) : nextPipedLine(line))) {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            if (!last.empty()) dbg.execute(last);
            continue;
        }
        dbg.execute(line);
        last = repeatable(line);
    }
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tlvdbg")) return 0;
    Arguments args;
    if (int rc = parse(argc, argv, args); rc != EXIT_OK) return rc;

    std::unique_ptr<platform::VirtualClock> virtualClock;
    if (args.virtualClock) {
        virtualClock = std::make_unique<platform::VirtualClock>();
        platform::setDefaultClock(virtualClock.get());
    }

    std::shared_ptr<emulator::EmulatedProbe> embedded;
    if (!args.socketProbe) {
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
        std::string error;
        embedded = emulator::EmulatedProbe::create(args.emu, platform::defaultClock(), &error);
        if (!embedded) {
            std::cerr << "tlvdbg: embedded probe: " << error << "\n";
            return EXIT_USAGE;
        }
        embedded->plug();
        std::cerr << "tlvdbg: embedded probe: " << embedded->peripheralNote() << "\n";
    }
    std::ofstream uartFile;
    if (!args.uartFile.empty()) {
        uartFile.open(args.uartFile, std::ios::binary | std::ios::trunc);
        if (!uartFile) {
            std::cerr << "tlvdbg: cannot write " << args.uartFile << "\n";
            return EXIT_USAGE;
        }
    }
    if (embedded)
        tlvdbg::connectSerial(embedded, std::cout, uartFile.is_open() ? &uartFile : nullptr);

    platform::ui::ConsoleResponder responder(std::cin, std::cout, args.batch);
    platform::ui::setResponder(&responder);
    platform::ui::TerminalFrontend terminal(std::cin, std::cout);
    // A batch run never opens a window: its dialogs are cancelled.
    platform::ui::setFrontend(args.batch ? &platform::ui::headlessFrontend() : &terminal);

    platform::console::installInterruptHandler();
    int rc = EXIT_OK;
    {
        tlvdbg::Debugger dbg(std::cout, std::cerr);
        dbg.setRunTimeout(args.timeout);
        std::string error;
        const bool loaded = dbg.load(args.library, &error);
        if (!loaded) std::cerr << "tlvdbg: cannot load " << args.library << ": " << error << "\n";
        dbg.setDeviceName(args.device);
        if (args.codeBanking) dbg.project().projectFlags |= AG_PROJECT_BANKING;
        dbg.setTargetArgs(args.targetArgs);
        dbg.setProjectFolder(projectFolder(args));
        dbg.keepProjectFile(args.projectGiven);
        dbg.followProgramFolder(!args.projectGiven);
        if (args.projectGiven && !args.optionsGiven)
            dbg.loadProjectFile();
        else
            dbg.setOptions(tlvdbg::withDeviceFlashOptions(args.options));
        if (!loaded) {
            rc = EXIT_USAGE;
        } else if (args.start && !dbg.execute("START")) {
            rc = EXIT_NO_SESSION;
        } else if (args.haveCommands) {
            for (const std::string& c : args.commands) {
                std::cout << "> " << c << std::endl;
                if (!dbg.execute(c)) {
                    rc = EXIT_COMMAND_FAILED;
                    break;
                }
                if (platform::console::takeInterrupt()) {
                    dbg.err() << "*** Interrupted (Ctrl-C): the rest of the script is left out.\n";
                    rc = EXIT_COMMAND_FAILED;
                    break;
                }
                if (dbg.quitRequested) break;
            }
        } else {
            rc = interactive(dbg);
        }
        dbg.endSession();
    }
    platform::ui::setFrontend(nullptr);
    platform::ui::setResponder(nullptr);
    tlvdbg::disconnectSerial();
    if (embedded) embedded->unplug();
    platform::setDefaultClock(nullptr);
    return rc;
}
