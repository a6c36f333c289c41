// SETUP TARGET and SETUP FLASH: the driver's setup dialogs, opened as the
// IDE opens them from its project options (DllUv3Cap codes 1 and 110).

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/project_file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"

namespace tlvdbg {
namespace {

namespace ui = platform::ui;

constexpr char ACTION_SEPARATOR = '|';

// Plays the dialogs from the action lines given with the command, one
// queue for the dialog and any it opens ("Advance"), each shown first. A
// refused line cancels the dialogs.
class ActionListFrontend : public ui::Frontend {
  public:
    ActionListFrontend(std::deque<std::string> actions, std::ostream& out)
        : actions_(std::move(actions)), out_(out) {}
    void runModal(ui::Dialog& dialog) override {
        ui::renderDialog(dialog, out_);
        while (!dialog.ended() && !actions_.empty()) {
            const std::string line = actions_.front();
            actions_.pop_front();
            out_ << "dialog> " << line << "\n";
            const std::string error = ui::applyAction(dialog, line);
            if (!error.empty()) {
                // What follows was meant for a dialog in another state: drop it.
                out_ << "error: " << error << "\n";
                ++failures_;
                actions_.clear();
            }
        }
        if (!dialog.ended()) {
            out_ << "dialog> cancel (" << (failures_ > 0 ? "after the error" : "no more actions")
                 << ")\n";
            dialog.userCancel();
        }
    }
    int failures() const { return failures_; }
    size_t left() const { return actions_.size(); }

  private:
    std::deque<std::string> actions_;
    std::ostream& out_;
    int failures_ = 0;
};

bool setup(Debugger& dbg, const std::string& args) {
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
        dbg.err() << "*** SETUP takes TARGET or FLASH.\n";
        return false;
    }
    // As in the IDE, project options are not changed under a running
    // session; "Target Settings" of the driver's MENU is for that.
    if (dbg.sessionRunning()) {
        dbg.err() << "*** End the debug session first (END); MENU 1 changes the settings of a "
                     "running session.\n";
        return false;
    }

    AgdiProject& project = dbg.project();
    char options[AG_OPTIONS_SIZE];
    std::snprintf(options, sizeof options, "%.*s",
                  static_cast<int>(strnlen(project.options, sizeof project.options)),
                  project.options);
    const std::string projectFile = projectFilePath(dbg.projectFolder());
    AgdiSetupRecord record{};
    record.updaterPath = project.updaterPath;
    record.optionsSize = sizeof options;
    record.options = options;
    record.projectFile = projectFile.c_str();

    const std::vector<std::string> lines = splitCommands(actions, ACTION_SEPARATOR);
    ActionListFrontend scripted(std::deque<std::string>(lines.begin(), lines.end()), dbg.out());
    ui::Frontend* previous = &ui::frontend();
    if (!actions.empty()) ui::setFrontend(&scripted);
    const uint32_t accepted = dbg.driver().DllUv3Cap(code, &record);
    if (!actions.empty()) ui::setFrontend(previous);

    if (accepted != 1) {
        dbg.out() << "Setup cancelled: the project's options are unchanged.\n";
    } else {
        dbg.setOptions(options);
        dbg.out() << "Options: " << options << "\n";
        dbg.saveProjectFile();
    }
    if (scripted.left() > 0) {
        dbg.err() << "*** " << scripted.left() << " action(s) left after the dialog closed.\n";
        return false;
    }
    return scripted.failures() == 0;
}

const CommandRegistration REGISTRATION({
    "SETUP",
    "SETUP TARGET|FLASH [a | b ...]  the driver's target or flash setup dialog; the actions "
    "(see --help) are played in it",
    setup,
});

}  // namespace
}  // namespace tlvdbg
