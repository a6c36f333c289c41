// SETUP TARGET and SETUP FLASH: the driver's setup dialogs, opened as the
// IDE opens them from its project options (DllUv3Cap codes 1 and 110).

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/targets/driver/dialog_actions.h"
#include "frontend/targets/driver/driver_target.h"
#include "frontend/targets/driver/project_file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"

namespace frontend {
namespace {

namespace ui = platform::ui;

bool setup(Engine& dbg, const std::string& args) {
    const size_t cut = args.find_first_of(" \t");
    std::string which = args.substr(0, cut);
    for (char& c : which) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string actions = cut == std::string::npos ? "" : args.substr(cut + 1);
    uint16_t code;
    if (which == "TARGET") {
        code = AG_CAP_SETUP;
    } else if (which == "FLASH") {
        code = AG_CAP_FLASH_SETUP;
    } else {
        return dbg.fail("SETUP takes TARGET or FLASH.");
    }
    // As in the IDE, project options are not changed under a running
    // session; "Target Settings" of the driver's MENU is for that.
    if (dbg.sessionRunning()) {
        return dbg.fail(
            "End the debug session first (END); MENU 1 changes the settings of a "
            "running session.");
    }

    // The driver knows the project (and has read its configuration file)
    // before a setup dialog, as in the IDE.
    driverOf(dbg).handOverProject();
    AgdiProject& project = driverOf(dbg).project();
    char options[AG_OPTIONS_SIZE];
    std::snprintf(options, sizeof options, "%.*s",
                  static_cast<int>(strnlen(project.options, sizeof project.options)),
                  project.options);
    const std::string projectFile = projectFilePath(driverOf(dbg).projectFolder());
    AgdiSetupRecord record{};
    record.updaterPath = project.updaterPath;
    record.options = options;
    record.projectFile = projectFile.c_str();

    const std::vector<std::string> lines = splitCommands(actions, ACTION_SEPARATOR);
    ActionListFrontend scripted(std::deque<std::string>(lines.begin(), lines.end()), dbg.out());
    ui::Frontend* previous = &ui::frontend();
    if (!actions.empty()) ui::setFrontend(&scripted);
    const uint32_t accepted = driverOf(dbg).driver().DllUv3Cap(code, &record);
    if (!actions.empty()) ui::setFrontend(previous);

    if (accepted != 1) {
        dbg.out() << "Setup cancelled: the project's options are unchanged.\n";
    } else {
        driverOf(dbg).setOptions(options);
        dbg.out() << "Options: " << options << "\n";
        driverOf(dbg).saveProjectFile();
    }
    if (scripted.left() > 0) {
        return dbg.fail(scripted.left(), " action(s) left after the dialog closed.");
    }
    return scripted.failures() == 0;
}

const CommandRegistration REGISTRATION({
    "SETUP",
    "SETUP TARGET|FLASH [a | b ...]  the driver's target or flash setup dialog; the actions "
    "(see --help) are played in it",
    setup,
    kOnDriver,
    false,
    "the driver's own dialogs; the simulator's peripheral dialogs are MENU and DLG",
});

}  // namespace
}  // namespace frontend
