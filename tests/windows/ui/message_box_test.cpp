// Message boxes through MessageBoxA.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ui/system_ui.h"
#include "platform/ui/windows_ui.h"
#include "tests/windows/ui/display.h"

namespace {

using platform::ui::Buttons;
using platform::ui::Icon;
using platform::ui::MessageBoxRequest;
namespace ui = platform::ui;
namespace win = platform::ui::windows;

// With nothing installed, the responder and the front-end are the Windows ones, and installing
// null puts the Windows front-end back.
TEST(WindowsDefaults, BoxesAndDialogsAreRealWhenTheProgramInstalledNone) {
    EXPECT_EQ(&ui::responder(), &win::windowsResponder());
    EXPECT_EQ(&ui::frontend(), &win::windowsFrontend());
    ui::setFrontend(&ui::headlessFrontend());
    EXPECT_EQ(&ui::frontend(), &ui::headlessFrontend());
    ui::setFrontend(nullptr);
    EXPECT_EQ(&ui::frontend(), &win::windowsFrontend());
}

// Each button set and icon map to their MB_ flags, taskModal adds MB_TASKMODAL, and Icon::None
// adds no icon bit.
TEST(WindowsMessageBox, RequestBecomesMessageBoxFlags) {
    struct Case {
        Buttons buttons;
        Icon icon;
        bool taskModal;
        UINT flags;
    };
    const Case cases[] = {
        {Buttons::Ok, Icon::Error, true, MB_OK | MB_ICONERROR | MB_TASKMODAL},
        {Buttons::OkCancel, Icon::Question, false, MB_OKCANCEL | MB_ICONQUESTION},
        {Buttons::YesNo, Icon::Warning, true, MB_YESNO | MB_ICONWARNING | MB_TASKMODAL},
        {Buttons::YesNoCancel, Icon::Information, true,
         MB_YESNOCANCEL | MB_ICONINFORMATION | MB_TASKMODAL},
        {Buttons::RetryCancel, Icon::None, false, MB_RETRYCANCEL},
        {Buttons::AbortRetryIgnore, Icon::Error, false, MB_ABORTRETRYIGNORE | MB_ICONERROR},
    };
    for (const Case& c : cases) {
        MessageBoxRequest r;
        r.buttons = c.buttons;
        r.icon = c.icon;
        r.taskModal = c.taskModal;
        EXPECT_EQ(win::messageBoxFlags(r), c.flags) << static_cast<int>(c.buttons);
    }
}

TEST(WindowsMessageBox, EveryResultMapsToTheModelsAnswer) {
    struct Case {
        int result;
        int answer;
    };
    const Case cases[] = {
        {IDOK, ui::kIdOk},         {IDCANCEL, ui::kIdCancel},
        {IDABORT, ui::kIdAbort},   {IDRETRY, ui::kIdRetry},
        {IDIGNORE, ui::kIdIgnore}, {IDYES, ui::kIdYes},
        {IDNO, ui::kIdNo},         {0, 0},  // MessageBoxA failed
    };
    // The 0 case checks that a failed MessageBoxA gives 0, not one of the model's answers.
    for (const Case& c : cases)
        EXPECT_EQ(win::answerFromMessageBox(c.result), c.answer) << c.result;
}

// Answers the next box of this thread with a button, as a user would.
struct BoxSeen {
    // The caption and the text of every child window of the box, as read while it was open.
    std::string caption;
    std::vector<std::string> texts;
};
// Non-null only while a box is awaited; readAndAnswer clears it, so later activations on this
// thread are ignored.
BoxSeen* gSeen = nullptr;
// The button id posted to the box as WM_COMMAND, which ends it as a click would.
int gPress = 0;
HHOOK gHook = nullptr;

// Called once for each child window (the buttons and the message text); returning TRUE keeps the
// enumeration going.
BOOL CALLBACK collectText(HWND child, LPARAM) {
    char text[512] = {};
    GetWindowTextA(child, text, sizeof text);
    gSeen->texts.push_back(text);
    return TRUE;
}

HWND gBox = nullptr;

// Runs in the box's own message loop, once its texts are in place.
void CALLBACK readAndAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
    // A thread timer started with id 0 gets a fresh id, passed in here; killing it first makes it
    // fire only once.
    KillTimer(nullptr, timer);
    char caption[256] = {};
    GetWindowTextA(gBox, caption, sizeof caption);
    gSeen->caption = caption;
    EnumChildWindows(gBox, collectText, 0);
    PostMessageA(gBox, WM_COMMAND, static_cast<WPARAM>(gPress), 0);
    gSeen = nullptr;
}

// For HCBT_ACTIVATE, wParam is the window being activated. The hook only records the box and
// starts a zero-delay timer; the reading and answering happen later, from the box's loop.
LRESULT CALLBACK answerBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && gSeen != nullptr && gBox == nullptr) {
        gBox = reinterpret_cast<HWND>(wParam);
        SetTimer(nullptr, 0, 0, readAndAnswer);
    }
    return CallNextHookEx(gHook, code, wParam, lParam);
}

TEST(WindowsMessageBox, ShowsTheBoxAndGivesTheClickedButton) {
    TLV_NEEDS_DISPLAY();
    struct Case {
        Buttons buttons;
        int press;
        int answer;
    };
    const Case cases[] = {
        {Buttons::YesNo, IDNO, ui::kIdNo},
        {Buttons::OkCancel, IDCANCEL, ui::kIdCancel},
        {Buttons::AbortRetryIgnore, IDIGNORE, ui::kIdIgnore},
    };
    ui::ResponderScope scope(win::windowsResponder());
    // Hooks this thread only, which is the thread that messageBox runs its box on.
    gHook = SetWindowsHookExA(WH_CBT, answerBox, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHook, nullptr);
    for (const Case& c : cases) {
        BoxSeen seen;
        gSeen = &seen;
        gBox = nullptr;
        gPress = c.press;
        // Blocks until the posted button press ends the box.
        const int answer =
            ui::messageBox("Flash Check Blank failed at 001234 \nDo you want continue ?",
                           "FLASH programming error", c.buttons, Icon::Error, true);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(seen.caption, "FLASH programming error");
        bool textShown = false;
        // The message text is one child's text; searching every child for part of it does not
        // depend on which child holds it.
        for (const std::string& t : seen.texts)
            textShown |= t.find("Do you want continue ?") != std::string::npos;
        EXPECT_TRUE(textShown) << ::testing::PrintToString(seen.texts);
    }
    UnhookWindowsHookEx(gHook);
}

}  // namespace
