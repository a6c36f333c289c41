// Without a window system the handles are the stand-in records themselves.
#include "platform/host/host_handles.h"

namespace platform::host {

AgsiProc findHostFunction(AgsiModuleHandle module, const char* name) {
    if (module == nullptr || module->getProcAddress == nullptr || name == nullptr) return nullptr;
    return module->getProcAddress(module, name);
}

AgsiModuleHandle programModule(const AgsiHostModule& standIn) {
    return &standIn;
}

intptr_t sendToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr || window->sendMessage == nullptr) return 0;
    return window->sendMessage(window, message, wParam, lParam);
}

bool postToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr || window->postMessage == nullptr) return false;
    return window->postMessage(window, message, wParam, lParam) != 0;
}

// The stand-in delivers posted messages at once: nothing waits.
HostWindow::HostWindow(AgdiWindow& standIn) : handle_(&standIn) {}
HostWindow::~HostWindow() = default;
void HostWindow::deliverPosted() {}

}  // namespace platform::host
