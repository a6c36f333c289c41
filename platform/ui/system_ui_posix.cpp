// Without a window system of our own the headless stand-ins are the defaults.
#include "platform/ui/dialog.h"
#include "platform/ui/system_ui.h"

namespace platform::ui {

Frontend& systemFrontend() {
    return headlessFrontend();
}
Responder& systemResponder() {
    return headlessResponder();
}

void setOwnerWindow(intptr_t) {}

intptr_t mainWindowOf(const Dialog& form) {
    return static_cast<intptr_t>(form.handle());
}

void bringToFront(intptr_t) {}

}  // namespace platform::ui
