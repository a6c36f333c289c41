// Commands of the driver target alone: its feature bits, its option string
// and its extension menu.

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "frontend/engine.h"
#include "frontend/targets/driver/driver_target.h"

namespace frontend {
namespace {

// Prints one line per feature code from AG_INIT_FEATURE_FIRST to AG_INIT_FEATURE_LAST: the code in
// hex, a name, and the driver's answer to AG_Init for that code.
bool features(Engine& dbg, const std::string&) {
    static const char* const NAMES[] = {"memory while running", "registers while running",
                                        "hardware trace"};
    // bit is the code's offset from the first feature code. Only offsets 0 to 2 have a name in
    // NAMES; any later code prints "-".
    for (uint16_t code = AG_INIT_FEATURE_FIRST; code <= AG_INIT_FEATURE_LAST; ++code) {
        const int bit = code - AG_INIT_FEATURE_FIRST;
        char line[80];
        std::snprintf(line, sizeof line, "  0x%04X %-24s %u\n", code, bit < 3 ? NAMES[bit] : "-",
                      driverOf(dbg).driver().AG_Init(code, nullptr));
        dbg.out() << line;
    }
    return true;
}

// MENU lists the driver's extension menu; MENU <n> picks entry n.
bool driverMenu(Engine& dbg, const std::string& args) {
    // AG_Init fills table through the pointer. If it is left null, the driver has no menu.
    AgdiMenuEntry* table = nullptr;
    driverOf(dbg).driver().AG_Init(AG_INIT_MENU, &table);
    if (table == nullptr) {
        return dbg.fail("The driver offers no menu.");
    }
    // The entries run until the first one whose kind is not AG_MENU_ITEM, so that entry ends the
    // table.
    int count = 0;
    while (table[count].kind == AG_MENU_ITEM) ++count;
    if (args.empty()) {
        for (int i = 0; i < count; ++i) dbg.out() << "  " << i + 1 << " " << table[i].label << "\n";
        return true;
    }
    char* endText = nullptr;
    // The whole argument must be a decimal number from 1 to count. "2" picks table[1], while "2x",
    // "0" or a number past the last entry is refused.
    const long pick = std::strtol(args.c_str(), &endText, 10);
    if (*endText != '\0' || pick < 1 || pick > count) {
        return dbg.fail("No menu entry ", args, ".");
    }
    table[pick - 1].handler(&table[pick - 1]);
    return true;
}

bool options(Engine& dbg, const std::string&) {
    // Prints the option string held in the driver's project record, the one setOptions fills.
    dbg.out() << driverOf(dbg).project().options << "\n";
    return true;
}

// The last text of each registration says what the command is or does on the simulator instead.
const CommandRegistration kDriverCommands[] = {
    CommandRegistration({"FEATURES", "FEATURES             ask the driver's feature bits", features,
                         kOnDriver, false, "the driver answers it; the simulator loads no driver"}),
    CommandRegistration({"MENU", "MENU [n]             list the driver's menu, or pick entry n",
                         driverMenu, kOnDriver, false,
                         "the driver's menu; on the simulator MENU is the peripheral menu"}),
    CommandRegistration({"OPTIONS", "OPTIONS              show the project's option string",
                         options, kOnDriver, false,
                         "the driver's option string; the simulator's is --option"}),
};

}  // namespace
}  // namespace frontend
