// Without a window system of our own the headless stand-ins are the defaults.
#include "platform/ui/system_ui.h"

namespace platform::ui {

Frontend& systemFrontend() {
    return headlessFrontend();
}
Responder& systemResponder() {
    return headlessResponder();
}

}  // namespace platform::ui
