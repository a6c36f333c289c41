// HISTORY and TRACE: the instruction history the driver rebuilds from the
// hardware trace, listed as the IDE's trace window lists it, and the
// driver's trace settings dialog from its "Hardware Trace" menu entry.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/run_commands.h"
#include "frontend/targets/driver/dialog_actions.h"
#include "frontend/targets/driver/driver_target.h"

namespace frontend {
namespace {

namespace ui = platform::ui;

constexpr uint32_t kHistoryShown = 16;
constexpr uint32_t kHistoryMax = 1024;
constexpr char kTraceMenuLabel[] = "Hardware Trace";

// HISTORY [n]: the last n executed instructions, oldest first, numbered as
// the IDE does (-n .. -1, -1 being the newest).
bool history(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t wanted = kHistoryShown;
    if (!args.empty()) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(args.c_str(), &end, 0);
        if (end == args.c_str() || *end != '\0' || n == 0 || n > kHistoryMax) {
            return dbg.fail("HISTORY takes a count from 1 to ", kHistoryMax, ".");
        }
        wanted = static_cast<uint32_t>(n);
    }
    const DriverExports& d = driverOf(dbg).driver();
    const uint32_t count = d.AG_HistFunc(AG_HIST_COUNT, 0, 0);
    if (count == 0) {
        dbg.out() << "The history is empty: trace is off (see TRACE) or nothing ran since the "
                     "reset.\n";
        return true;
    }
    const uint32_t shown = wanted < count ? wanted : count;
    for (uint32_t index = shown; index >= 1; --index) {
        const uint32_t address = d.AG_HistFunc(AG_HIST_ENTRY, static_cast<int32_t>(index), 0);
        std::string text;
        uint32_t length = 0;
        if (!disassembleAt(dbg, address, text, length)) text = "?";
        char number[16];
        std::snprintf(number, sizeof number, "%5d", -static_cast<int>(index));
        dbg.out() << number << "  " << describeCodeAddress(address) << "  " << text << "\n";
    }
    return true;
}

// TRACE [a | b ...]: the trace settings dialog, with the actions played in
// it; without actions the console plays it (at the prompt, or cancelled in
// batch mode).
bool traceSettings(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    AgdiMenuEntry* menu = nullptr;
    driverOf(dbg).driver().AG_Init(AG_INIT_MENU, &menu);
    AgdiMenuEntry* entry = nullptr;
    for (AgdiMenuEntry* e = menu; e != nullptr && e->kind == AG_MENU_ITEM; ++e)
        if (e->label != nullptr && std::strcmp(e->label, kTraceMenuLabel) == 0) entry = e;
    if (entry == nullptr || entry->handler == nullptr) {
        return dbg.fail("The debug IP has no hardware trace.");
    }
    const std::vector<std::string> lines = splitCommands(args, ACTION_SEPARATOR);
    ActionListFrontend scripted(std::deque<std::string>(lines.begin(), lines.end()), dbg.out());
    ui::Frontend* previous = &ui::frontend();
    if (!lines.empty()) ui::setFrontend(&scripted);
    entry->handler(entry);
    if (!lines.empty()) ui::setFrontend(previous);
    if (scripted.left() > 0) {
        return dbg.fail(scripted.left(), " action(s) left after the dialog closed.");
    }
    return scripted.failures() == 0;
}

const CommandRegistration kTraceCommands[] = {
    CommandRegistration({"HISTORY",
                         "HISTORY [<n>]        the last n executed instructions (hardware trace)",
                         history, kOnDriver, false,
                         "the probe's trace buffer; on the simulator T lists each instruction"}),
    CommandRegistration({"TRACE",
                         "TRACE [a | b ...]    the trace settings dialog; the actions are played "
                         "in it (e.g. TRACE 5082 click | ok)",
                         traceSettings, kOnDriver, false,
                         "the probe's trace unit; the simulator has none to set up"}),
};

}  // namespace
}  // namespace frontend
