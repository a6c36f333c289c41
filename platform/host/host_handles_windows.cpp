// The handles are real: functions found with GetProcAddress, messages sent
// and posted to a window.
#include <windows.h>

#include "platform/host/host_handles.h"
#include "platform/host/this_module_windows.h"

namespace platform::host {

AgsiProc findHostFunction(AgsiModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<AgsiProc>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
}

AgsiModuleHandle programModule(const AgsiHostModule&) {
    return GetModuleHandleA(nullptr);
}

intptr_t sendToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr) return 0;
    return SendMessageA(window, message, wParam, lParam);
}

bool postToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return window != nullptr && PostMessageA(window, message, wParam, lParam) != FALSE;
}

namespace {

constexpr char kWindowClass[] = "TlvHostWindow";

// Sent and posted messages alike reach the procedure (posted ones through a
// message loop, ours or a dialog's) and go to the stand-in's receiver.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* standIn = reinterpret_cast<AgdiWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (standIn == nullptr || standIn->sendMessage == nullptr || message < WM_USER)
        return DefWindowProcA(window, message, wParam, lParam);
    return standIn->sendMessage(standIn, message, wParam, lParam);
}

}  // namespace

HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&hostWindowProc), &module);
    return module;
}

HostWindow::HostWindow(AgdiWindow& standIn) : handle_(nullptr) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    handle_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              thisModule(), nullptr);
    if (handle_ != nullptr)
        SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&standIn));
}

HostWindow::~HostWindow() {
    if (handle_ != nullptr) DestroyWindow(handle_);
}

void HostWindow::deliverPosted() {
    if (handle_ == nullptr) return;
    MSG message;
    while (PeekMessageA(&message, handle_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace platform::host
