// The windows a program or library is seen in.
#include <windows.h>

#include "platform/ui/system_ui.h"
#include "platform/ui/windows_ui.h"

namespace platform::ui {

// Dialogs and message boxes take the same owner, so both attach to one window.
void setOwnerWindow(intptr_t window) {
    windows::windowsFrontend().setOwner(window);
    windows::windowsResponder().setOwner(window);
}

intptr_t mainWindowOf(const Dialog& form) {
    const intptr_t own = windows::windowsFrontend().windowOf(form);
    // Zero means the front-end shows no window for this form, so the console's window is used
    // instead.
    return own != 0 ? own : reinterpret_cast<intptr_t>(GetConsoleWindow());
}

void bringToFront(intptr_t window) {
    HWND w = reinterpret_cast<HWND>(window);
    // A stale or null handle is ignored rather than raised.
    if (w == nullptr || !IsWindow(w)) return;
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    SetForegroundWindow(w);
}

}  // namespace platform::ui
