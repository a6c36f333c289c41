#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/console/console.h"

namespace platform::console {
namespace {

// Manual reset: waits see a press without taking it; takeInterrupt does.
HANDLE gInterruptEvent = nullptr;
void (*gOnPress)() = nullptr;

BOOL WINAPI onControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(gInterruptEvent);
    if (gOnPress) gOnPress();
    return TRUE;
}

}  // namespace

std::string programPath() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".";
    return std::string(path, n);
}

bool inputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

bool outputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

void installInterruptHandler(void (*onPress)()) {
    if (gInterruptEvent != nullptr) return;
    gInterruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (gInterruptEvent == nullptr) return;
    gOnPress = onPress;
    SetConsoleCtrlHandler(onControl, TRUE);
}

void interrupt() {
    if (gInterruptEvent != nullptr) SetEvent(gInterruptEvent);
}

bool takeInterrupt() {
    if (gInterruptEvent == nullptr) return false;
    if (WaitForSingleObject(gInterruptEvent, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(gInterruptEvent);
    return true;
}

struct InterruptibleWait::Impl {
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
};

InterruptibleWait::InterruptibleWait() : impl_(std::make_unique<Impl>()) {}

InterruptibleWait::~InterruptibleWait() {
    if (impl_->wake) CloseHandle(impl_->wake);
}

InterruptibleWait::Woken InterruptibleWait::wait(int timeoutMs) {
    HANDLE handles[2] = {impl_->wake, gInterruptEvent};
    const DWORD count = gInterruptEvent ? 2 : 1;
    const DWORD r = WaitForMultipleObjects(
        count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (r == WAIT_TIMEOUT) return Woken::Timeout;
    if (r == WAIT_OBJECT_0 + 1) return Woken::Interrupt;
    return Woken::Wake;
}

void InterruptibleWait::wake() {
    SetEvent(impl_->wake);
}

// The Windows console edits the line and keeps its history itself.
struct LinePrompt::Impl {
    std::string prompt;
};

LinePrompt::LinePrompt(std::string prompt) : impl_(std::make_unique<Impl>()) {
    impl_->prompt = std::move(prompt);
}

LinePrompt::~LinePrompt() = default;

bool LinePrompt::next(std::string& line) {
    for (;;) {
        std::cout << impl_->prompt << std::flush;
        if (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // A Ctrl-C breaks the console read: drop the line and ask again.
        if (!takeInterrupt()) return false;
        std::cin.clear();
        std::cout << "^C\n";
    }
}

}  // namespace platform::console
