#pragma once
// Plays a driver dialog from the action lines given with a command
// ("5082 click | 5132 select Max | ok"): one queue for the dialog and any it
// opens, each shown first. A refused line cancels the dialogs.

#include <deque>
#include <ostream>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"

namespace frontend {

constexpr char ACTION_SEPARATOR = '|';

class ActionListFrontend : public platform::ui::Frontend {
  public:
    ActionListFrontend(std::deque<std::string> actions, std::ostream& out)
        : actions_(std::move(actions)), out_(out) {}
    void runModal(platform::ui::Dialog& dialog) override {
        platform::ui::renderDialog(dialog, out_);
        while (!dialog.ended() && !actions_.empty()) {
            const std::string line = actions_.front();
            actions_.pop_front();
            out_ << "dialog> " << line << "\n";
            const std::string error = platform::ui::applyAction(dialog, line);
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

}  // namespace frontend
