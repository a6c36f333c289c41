#pragma once
// The consoles' dialog front-end: prints a dialog as a list of its controls
// and reads user-action lines (see applyAction in dialog.h) at a prompt.
//
// How a console uses it:
//   platform::ui::TerminalFrontend term(std::cin, std::cout);
//   platform::ui::setFrontend(&term);
//   ... a modal dialog now prints itself and reads lines until OK/Cancel;
//   modeless ones are printed with term.render(dialog) and changed with
//   applyAction(dialog, line) from the console's own command loop.

#include <iosfwd>
#include <string>

#include "platform/ui/dialog.h"

namespace platform::ui {

// The actions of the action language, one a line, under a heading of the caller's.
extern const char* const kDialogActionHelp;

// A progress bar as text: "[##########..........]  50%" (percent 0..100).
std::string progressBarText(int percent);

// Writes the caption and one line per visible control: id, kind, text and
// state ("[x]", "(disabled)", list entries with the selection marked).
void renderDialog(const Dialog& dialog, std::ostream& out);

class TerminalFrontend : public Frontend {
  public:
    TerminalFrontend(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
    // Prints the dialog, then reads lines until it ends; "show" prints it
    // again, "help" lists the actions. End of input cancels it.
    void runModal(Dialog& dialog) override;
    void opened(Dialog& dialog) override;
    void closed(Dialog& dialog) override;
    void render(const Dialog& dialog) { renderDialog(dialog, out_); }

  private:
    std::istream& in_;
    std::ostream& out_;
};

}  // namespace platform::ui
