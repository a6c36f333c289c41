#pragma once
// The Windows build's dialogs and message boxes: real windows and boxes
// played through the headless model of dialog.h and message_box.h. Defined
// only in the Windows build, where they are the defaults that frontend()
// and responder() hand out; logic never names them.
//
// The window is built from the dialog's own template data (the same data
// the terminal front-end prints), and the model stays the truth: the
// window's notifications become the model's user actions, and after each
// one the model's control state is pushed back into the window.
//
// How the template conversion is used:
//   std::vector<uint8_t> block = buildDialogBlock(kMyDialog, true);
//   DialogBoxIndirectParamA(module, reinterpret_cast<const DLGTEMPLATE*>(block.data()), ...);
// How a test or a screenshot program watches a real dialog:
//   WindowsFrontend& windows = windowsFrontend();
//   windows.setShownHook([](Dialog& d, intptr_t window) { ... send it messages ... });
//   d.doModal();

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace platform::ui::windows {

inline constexpr char kDialogFont[] = "MS Shell Dlg";
inline constexpr int kDialogFontPoints = 8;

// The window class of a control kind and its style bits besides WS_CHILD
// and the template's state bits.
struct ControlClass {
    ControlKind kind;
    const char* windowClass;
    uint32_t style;
    uint32_t exStyle;
};
const ControlClass& controlClass(ControlKind kind);

// The full window style of control `index` of a template: its kind's, the
// template's state bits (hidden, disabled, default, centred) and the group
// marks that keep each radio run one arrow-key group.
uint32_t controlStyle(const DialogTemplate& tmpl, size_t index);

// The dialog window's style; centred for modal dialogs.
uint32_t dialogStyle(bool centred);

// An in-memory DLGTEMPLATE followed by one DLGITEMTEMPLATE per control, in
// template order, positions in dialog units, strings in UTF-16.
std::vector<uint8_t> buildDialogBlock(const DialogTemplate& tmpl, bool centred);

// MessageBoxA's flags for a request, and the model's answer for its result
// (0 when MessageBoxA failed).
uint32_t messageBoxFlags(const MessageBoxRequest& request);
int answerFromMessageBox(int result);

// Shows each box with MessageBoxA (beeping first when asked).
class WindowsResponder : public Responder {
  public:
    int answer(const MessageBoxRequest& request) override;
    // The owner of the boxes shown from now on; 0: none for task-modal boxes.
    void setOwner(intptr_t window) { owner_ = window; }

  private:
    intptr_t owner_ = 0;
};

class WindowsFrontend : public Frontend {
  public:
    // Called once per opened window, when it is shown and painted.
    using ShownHook = std::function<void(Dialog& dialog, intptr_t window)>;

    WindowsFrontend();
    ~WindowsFrontend() override;

    void runModal(Dialog& dialog) override;
    void opened(Dialog& dialog) override;
    void closed(Dialog& dialog) override;

    // Pushes a modeless dialog's model state into its window now (a timer
    // does it too, since a host changes modeless dialogs from outside).
    void refresh(Dialog& dialog);
    // The window of an open modeless dialog; 0 when it has none.
    intptr_t windowOf(const Dialog& dialog) const override;
    // The owner window of the dialogs opened from now on; 0: the active window.
    void setOwner(intptr_t window);
    void setShownHook(ShownHook hook);
    // Why the last window could not be created; empty when it could.
    const std::string& lastError() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

WindowsFrontend& windowsFrontend();
WindowsResponder& windowsResponder();

}  // namespace platform::ui::windows
