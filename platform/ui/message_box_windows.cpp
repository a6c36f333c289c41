// Message boxes through MessageBoxA.
#include <windows.h>

#include "platform/ui/system_ui.h"
#include "platform/ui/windows_ui.h"

namespace platform::ui::windows {

namespace {

struct ButtonsFlag {
    Buttons buttons;
    UINT flag;
};
constexpr ButtonsFlag kButtonsFlags[] = {
    {Buttons::Ok, MB_OK},
    {Buttons::OkCancel, MB_OKCANCEL},
    {Buttons::YesNo, MB_YESNO},
    {Buttons::YesNoCancel, MB_YESNOCANCEL},
    {Buttons::RetryCancel, MB_RETRYCANCEL},
    {Buttons::AbortRetryIgnore, MB_ABORTRETRYIGNORE},
};

struct IconFlag {
    Icon icon;
    UINT flag;
};
constexpr IconFlag kIconFlags[] = {
    {Icon::None, 0},
    {Icon::Error, MB_ICONERROR},
    {Icon::Warning, MB_ICONWARNING},
    {Icon::Information, MB_ICONINFORMATION},
    {Icon::Question, MB_ICONQUESTION},
};

struct Answer {
    int result;
    int answer;
};
constexpr Answer kAnswers[] = {
    {IDOK, kIdOk},         {IDCANCEL, kIdCancel}, {IDABORT, kIdAbort}, {IDRETRY, kIdRetry},
    {IDIGNORE, kIdIgnore}, {IDYES, kIdYes},       {IDNO, kIdNo},
};

}  // namespace

uint32_t messageBoxFlags(const MessageBoxRequest& request) {
    uint32_t flags = 0;
    for (const ButtonsFlag& b : kButtonsFlags)
        if (b.buttons == request.buttons) flags |= b.flag;
    for (const IconFlag& i : kIconFlags)
        if (i.icon == request.icon) flags |= i.flag;
    if (request.taskModal) flags |= MB_TASKMODAL;
    return flags;
}

int answerFromMessageBox(int result) {
    for (const Answer& a : kAnswers)
        if (a.result == result) return a.answer;
    return 0;
}

int WindowsResponder::answer(const MessageBoxRequest& request) {
    if (request.beepFirst) MessageBeep(MB_ICONEXCLAMATION);
    // Without a given owner a task-modal box has none: it disables every
    // window of the task.
    HWND owner = owner_ != 0         ? reinterpret_cast<HWND>(owner_)
                 : request.taskModal ? nullptr
                                     : GetActiveWindow();
    return answerFromMessageBox(MessageBoxA(owner, request.text.c_str(), request.caption.c_str(),
                                            messageBoxFlags(request)));
}

WindowsResponder& windowsResponder() {
    static WindowsResponder responder;
    return responder;
}

}  // namespace platform::ui::windows

namespace platform::ui {
Responder& systemResponder() {
    return windows::windowsResponder();
}
}  // namespace platform::ui
