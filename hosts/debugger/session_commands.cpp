// Console commands for the session itself: start, reset, end, feature
// queries, the driver's menu, help and exit.

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "hosts/debugger/bp_commands.h"
#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "platform/usb/usb.h"

namespace tlvdbg {
namespace {

// Matched as a substring of each USB interface's device description; any description that contains
// it counts as an attached probe.
constexpr char kProbeDescription[] = "Tarnprobe";

// Guard shared by END and RESET: when no session runs it answers false and prints the hint, so
// those commands do not reach the driver.
bool needSession(Debugger& dbg) {
    if (dbg.sessionRunning()) return true;
    dbg.err() << "*** No debug session (use START).\n";
    return false;
}

// Prints the help text of each entry of commandTable() in table order, indented by two spaces; the
// argument text is ignored.
bool help(Debugger& dbg, const std::string&) {
    for (const Command& c : commandTable()) dbg.out() << "  " << c.help << "\n";
    return true;
}

// What the IDE's user would look for first; the driver itself reports
// nothing when no probe answers. "" when a probe is listed, else where the
// list looked and what it passed over.
std::string whereNoProbeWasFound() {
    // Only interfaces of the USBIO class are listed. A null list means the list itself could not
    // be made, which is reported as such and not as a missing probe.
    auto list = platform::usb::createDeviceList(platform::usb::kUsbioInterfaceClass);
    if (!list) return "The USB device list is not available.";
    // An interface counts only if it enumerates, its description fits the 256-byte buffer and that
    // text contains kProbeDescription; the first such interface ends the search with "".
    for (uint32_t i = 0; i < list->size(); ++i) {
        char text[256];
        if (list->enumerateInterface(i) == platform::usb::kOk &&
            list->deviceProperty(i, platform::usb::kPropertyDeviceDescription, text, sizeof text) &&
            std::string(text).find(kProbeDescription) != std::string::npos)
            return "";
    }
    // With no match, searchReport describes the search; its text may span several lines, which
    // START indents one by one.
    return platform::usb::searchReport(*list);
}

bool start(Debugger& dbg, const std::string&) {
    if (dbg.sessionRunning()) {
        dbg.err() << "*** A debug session is already running.\n";
        return false;
    }
    dbg.handOver();
    if (dbg.startSession()) {
        // The driver starts with empty comparators and an empty code image;
        // the IDE tells it its list again and hands its program over.
        announceBreakpoints(dbg);
        // Without loaded segments nothing is handed over and no reset is made; the session starts
        // on the target as it stands.
        if (!dbg.segments().empty()) {
            // A failed hand-over makes START answer false, though the session has already been
            // started.
            if (!handProgramOver(dbg)) return false;
            resetWithProgram(dbg);
        }
        return true;
    }
    dbg.err() << "*** The debug session could not be started.\n";
    // An empty answer means a probe is listed, so only the first error line is printed.
    const std::string search = whereNoProbeWasFound();
    if (!search.empty()) {
        dbg.err() << "    No TARN probe is attached (without --probe tlvdbg runs on its embedded "
                     "emulated probe).\n";
        // Prints each piece before a '\n', indented; the text after the last '\n' (or the whole
        // text if it has none) is printed after the loop. For example, "a\nb" prints "    a", then
        // "    b".
        size_t from = 0;
        for (size_t end; (end = search.find('\n', from)) != std::string::npos; from = end + 1)
            dbg.err() << "    " << search.substr(from, end - from) << "\n";
        dbg.err() << "    " << search.substr(from) << "\n";
    }
    return false;
}

bool end(Debugger& dbg, const std::string&) {
    if (!needSession(dbg)) return false;
    dbg.endSession();
    return true;
}

bool reset(Debugger& dbg, const std::string&) {
    if (!needSession(dbg)) return false;
    // Only the reset code is sent; the driver's answer is not checked, so RESET succeeds whenever
    // a session runs.
    dbg.driver().AG_Init(AG_INIT_RESET, nullptr);
    return true;
}

bool features(Debugger& dbg, const std::string&) {
    static const char* const NAMES[] = {"memory while running", "registers while running",
                                        "hardware trace"};
    // Asks for each code from AG_INIT_FEATURE_FIRST to AG_INIT_FEATURE_LAST. The first three codes
    // have names and any later code shows "-"; for example, FIRST+1 prints "registers while
    // running" with the driver's answer.
    for (uint16_t code = AG_INIT_FEATURE_FIRST; code <= AG_INIT_FEATURE_LAST; ++code) {
        const int bit = code - AG_INIT_FEATURE_FIRST;
        // Sized for the four-digit hex code, the 24-wide name and the answer; snprintf cuts
        // anything longer.
        char line[80];
        std::snprintf(line, sizeof line, "  0x%04X %-24s %u\n", code, bit < 3 ? NAMES[bit] : "-",
                      dbg.driver().AG_Init(code, nullptr));
        dbg.out() << line;
    }
    return true;
}

// MENU lists the driver's extension menu; MENU <n> picks entry n.
bool menu(Debugger& dbg, const std::string& args) {
    // The driver fills in a pointer to its menu table; a pointer left null means it offers none.
    AgdiMenuEntry* table = nullptr;
    dbg.driver().AG_Init(AG_INIT_MENU, &table);
    if (table == nullptr) {
        dbg.err() << "*** The driver offers no menu.\n";
        return false;
    }
    // Counts entries up to the first whose kind is not AG_MENU_ITEM, so the table must end with
    // such an entry; picks are checked against this count.
    int count = 0;
    while (table[count].kind == AG_MENU_ITEM) ++count;
    if (args.empty()) {
        // Numbered from 1, the same number MENU <n> takes.
        for (int i = 0; i < count; ++i) dbg.out() << "  " << i + 1 << " " << table[i].label << "\n";
        return true;
    }
    char* endText = nullptr;
    // The argument must be a decimal number with nothing after it, within 1..count. With three
    // entries, "2" calls table[1]'s handler, while "2x", "0" and "4" are refused.
    const long pick = std::strtol(args.c_str(), &endText, 10);
    if (*endText != '\0' || pick < 1 || pick > count) {
        dbg.err() << "*** No menu entry " << args << ".\n";
        return false;
    }
    // The handler receives a pointer to its own entry.
    table[pick - 1].handler(&table[pick - 1]);
    return true;
}

bool options(Debugger& dbg, const std::string&) {
    // The same option string that SETUP reads and replaces.
    dbg.out() << dbg.project().options << "\n";
    return true;
}

bool quit(Debugger& dbg, const std::string&) {
    // Only raises quitRequested; this function itself ends no session.
    dbg.quitRequested = true;
    return true;
}

// Each registration pairs a command name with its help line and handler. EXIT and QUIT share quit,
// and HELP prints the help lines exactly as written here.
const CommandRegistration REGISTRATIONS[] = {
    CommandRegistration({"HELP", "HELP                 list the commands", help}),
    CommandRegistration({"START", "START                start a debug session", start}),
    CommandRegistration({"RESET", "RESET                reset the target", reset}),
    CommandRegistration({"END", "END                  end the debug session", end}),
    CommandRegistration(
        {"FEATURES", "FEATURES             ask the driver's feature bits", features}),
    CommandRegistration(
        {"MENU", "MENU [n]             list the driver's menu, or pick entry n", menu}),
    CommandRegistration(
        {"OPTIONS", "OPTIONS              show the project's option string", options}),
    CommandRegistration({"EXIT", "EXIT                 end the session and leave", quit}),
    CommandRegistration({"QUIT", "QUIT                 the same as EXIT", quit}),
};

}  // namespace
}  // namespace tlvdbg
