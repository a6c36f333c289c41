/*
 * Turns a dialog model into console text and drives a modal dialog from typed lines. renderDialog
 * prints the caption and one line per visible control, drawing progress bars with progressBarText.
 * TerminalFrontend prints through it when a dialog opens, at the start of runModal and on "show",
 * and passes every other non-blank line to applyAction until the dialog ends or input runs out.
 */
#include "platform/ui/terminal.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace platform::ui {

const char* const kDialogActionHelp =
    "  <id> click          click a button, check box or radio button\n"
    "  <id> = <text>       type text into an edit field (taken when it loses the focus)\n"
    "  <id> select <text>  choose the list entry with that text\n"
    "  <id> select #<n>    choose list entry n (from 0)\n"
    "  <id> focus          move the focus to a control\n"
    "  ok | cancel | close press Enter, press Escape, or close the window\n"
    "  show | help         print the dialog again, or this text\n";

std::string progressBarText(int percent) {
    constexpr int kCells = 20;
    // Integer division rounds down, so 37% fills 37*20/100 = 7 cells and leaves 13 dots.
    const int filled = percent * kCells / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(kCells - filled, '.') + "] ";
    const std::string number = std::to_string(percent);
    // The number is right-aligned in three columns: 5 gives "  5%" and 100 gives "100%".
    return bar + std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "%";
}

void renderDialog(const Dialog& dialog, std::ostream& out) {
    const DialogTemplate& t = dialog.dialogTemplate();
    out << "== " << dialog.caption() << " (" << t.resourceId << ") ==\n";
    for (const auto& c : dialog.controls()) {
        if (!c.visible) continue;
        // A control with no id and no text can't be acted on and has nothing to show, so it gets
        // no line.
        if (c.tmpl.id == kNoId && c.text.empty()) continue;
        out << "  ";
        // The id takes five columns so the kinds line up: 7 is followed by four spaces, 42 by
        // three, and 100 or more by one.
        if (c.tmpl.id == kNoId)
            out << "     ";
        else
            out << c.tmpl.id << (c.tmpl.id < 10 ? "    " : c.tmpl.id < 100 ? "   " : " ");
        switch (c.tmpl.kind) {
            case ControlKind::CheckBox:
                out << (c.checked ? "[x] " : "[ ] ");
                break;
            case ControlKind::Radio:
                out << (c.checked ? "(*) " : "( ) ");
                break;
            case ControlKind::PushButton:
                out << "<" << c.text << ">";
                break;
            case ControlKind::Edit:
                out << "edit: \"" << c.text << "\"";
                break;
            case ControlKind::GroupBox:
                out << "-- " << c.text << " --";
                break;
            default:
                break;
        }
        // Check boxes and radios print their label after the mark written above, and statics print
        // only their text.
        if (c.tmpl.kind == ControlKind::CheckBox || c.tmpl.kind == ControlKind::Radio ||
            c.tmpl.kind == ControlKind::Static)
            out << c.text;
        if (c.tmpl.kind == ControlKind::DropDownList) {
            out << "list:";
            for (size_t i = 0; i < c.entries.size(); ++i) {
                // The selected entry is bracketed: entries a and b with selection 1 print "list:
                // 0:a [1:b]".
                bool sel = static_cast<int>(i) == c.selection;
                out << ' ' << (sel ? "[" : "") << i << ":" << c.entries[i] << (sel ? "]" : "");
            }
        }
        if (c.tmpl.kind == ControlKind::Picture) out << "[picture]";
        if (c.tmpl.kind == ControlKind::ProgressBar) out << progressBarText(c.position);
        if (!c.enabled) out << "  (disabled)";
        if (c.tmpl.style & kStyleDefault) out << "  (default)";
        out << "\n";
    }
}

void TerminalFrontend::runModal(Dialog& dialog) {
    render(dialog);
    std::string line;
    while (!dialog.ended()) {
        out_ << "dialog> " << std::flush;
        // End of input cancels the dialog and echoes "cancel" as if it had been typed, so the loop
        // can't wait forever on a closed stream.
        if (!std::getline(in_, line)) {
            out_ << "cancel\n";
            dialog.userCancel();
            break;
        }
        // Blank or whitespace-only lines just prompt again.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line == "show") {
            render(dialog);
            continue;
        }
        if (line == "help") {
            out_ << "Dialog actions (one per line):\n" << kDialogActionHelp;
            continue;
        }
        // An empty result means the action was applied, and it may have ended the dialog and so
        // this loop.
        std::string error = applyAction(dialog, line);
        if (!error.empty()) out_ << "error: " << error << "\n";
    }
}

void TerminalFrontend::opened(Dialog& dialog) {
    render(dialog);
}

void TerminalFrontend::closed(Dialog& dialog) {
    out_ << "== " << dialog.caption() << " closed ==\n";
}

}  // namespace platform::ui
