// Modal dialogs run end to end as real windows: the window shows the
// model's state, and the window's own notifications drive the model.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "driver/ui/dialog_templates.h"
#include "platform/ui/dialog.h"
#include "platform/ui/windows_ui.h"
#include "tests/windows/ui/display.h"
#include "tests/windows/ui/window_check.h"

namespace {

namespace ui = platform::ui;
namespace win = platform::ui::windows;
using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// The test controls' ids run consecutively from 100.
enum : int { kEnable = 100, kEdit, kLeft, kRight, kList, kLabel, kBar, kHide };

// The edit starts disabled, and Left starts the radio group that Right continues.
constexpr ControlTemplate kControls[] = {
    {kEnable, ControlKind::CheckBox, {10, 10, 80, 10}, "Enable edit", 0},
    {kEdit, ControlKind::Edit, {10, 24, 60, 12}, "", ui::kStyleDisabled},
    {kLeft, ControlKind::Radio, {10, 40, 60, 10}, "Left", ui::kStyleGroup},
    {kRight, ControlKind::Radio, {10, 52, 60, 10}, "Right", 0},
    {kList, ControlKind::DropDownList, {100, 10, 60, 60}, "", 0},
    {kLabel, ControlKind::Static, {100, 30, 100, 8}, "", 0},
    {kBar, ControlKind::ProgressBar, {100, 44, 80, 10}, "", 0},
    {kHide, ControlKind::PushButton, {100, 60, 50, 14}, "Hide", 0},
    {ui::kIdOk, ControlKind::PushButton, {40, 90, 50, 14}, "OK", ui::kStyleDefault},
    {ui::kIdCancel, ControlKind::PushButton, {100, 90, 50, 14}, "Cancel", 0},
};
constexpr DialogTemplate kDialog{900, "Model test", 210, 110, kControls};

// Records clicks, focus losses and OK with the edit's text, in order, so tests can read them after
// the dialog has ended.
class TestDialog : public ui::Dialog {
  public:
    TestDialog() : Dialog(kDialog) {}
    std::vector<std::string> events;

  protected:
    // Runs before the window is shown; the first test checks that each of these values appears in
    // the window.
    void onInit() override {
        setCaption("Model test (open)");
        for (const char* e : {"one", "two", "three"}) addEntry(kList, e);
        setSelection(kList, 1);
        setText(kLabel, "start");
        setPosition(kBar, 40);
        setChecked(kLeft, true);
    }
    void onClick(int id) override {
        events.push_back("click " + std::to_string(id));
        // The edit's enabled state follows the check box as the model sees it after the click.
        if (id == kEnable) setEnabled(kEdit, checked(kEnable));
        if (id == kHide) setVisible(kLabel, false);
    }
    void onFocusLost(int id) override {
        if (id != kEdit) return;
        events.push_back("lost " + text(kEdit));
        std::string upper = text(kEdit);
        // Passing each char through unsigned char keeps bytes above 127 in the range std::toupper
        // accepts.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        setText(kEdit, upper);
    }
    void onSelectionChange(int id) override {
        // Shows the selected entry in the label; the index comes from the model.
        setText(kLabel, entries(id)[static_cast<size_t>(selection(id))]);
    }
    void onOk() override {
        events.push_back("ok " + text(kEdit));
        endDialog(ui::kIdOk);
    }
};

HWND item(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}
std::string textOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}
bool checkedIn(HWND dialog, int id) {
    return SendMessageA(item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void click(HWND dialog, int id) {
    SendMessageA(item(dialog, id), BM_CLICK, 0, 0);
}

// Runs a dialog modally through the Windows front-end; `play` gets the
// shown window and acts as the user.
int runShown(ui::Dialog& dialog, const std::function<void(HWND)>& play) {
    win::WindowsFrontend& frontend = win::windowsFrontend();
    frontend.setShownHook(
        [&](ui::Dialog&, intptr_t window) { play(reinterpret_cast<HWND>(window)); });
    ui::Frontend* previous = &ui::frontend();
    ui::setFrontend(&frontend);
    const int result = dialog.doModal();
    ui::setFrontend(previous);
    frontend.setShownHook(nullptr);
    EXPECT_EQ(frontend.lastError(), "");
    return result;
}

class WindowsDialog : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp skips the test body when no display is present.
    void SetUp() override { TLV_NEEDS_DISPLAY(); }
};

TEST_F(WindowsDialog, WindowShowsTheModelStateAtOpening) {
    TestDialog d;
    int result = runShown(d, [](HWND w) {
        EXPECT_EQ(textOf(w), "Model test (open)");
        EXPECT_TRUE(checkedIn(w, kLeft));
        EXPECT_FALSE(checkedIn(w, kRight));
        EXPECT_FALSE(IsWindowEnabled(item(w, kEdit)));
        EXPECT_EQ(SendMessageA(item(w, kList), CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageA(item(w, kList), CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(textOf(item(w, kLabel)), "start");
        EXPECT_EQ(SendMessageA(item(w, kBar), PBM_GETPOS, 0, 0), 40);
        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);  // Escape
    });
    EXPECT_EQ(result, ui::kIdCancel);
}

TEST_F(WindowsDialog, ClicksAndSelectionsReachTheModelAndTheOutcomeIsShown) {
    TestDialog d;
    int result = runShown(d, [&](HWND w) {
        click(w, kEnable);
        EXPECT_TRUE(d.checked(kEnable));
        EXPECT_TRUE(checkedIn(w, kEnable));  // set by the model, not by the button
        EXPECT_TRUE(IsWindowEnabled(item(w, kEdit)));
        click(w, kEnable);
        EXPECT_FALSE(checkedIn(w, kEnable));
        EXPECT_FALSE(IsWindowEnabled(item(w, kEdit)));

        click(w, kRight);
        EXPECT_TRUE(checkedIn(w, kRight));
        EXPECT_FALSE(checkedIn(w, kLeft));

        HWND list = item(w, kList);
        // CB_SETCURSEL does not send CBN_SELCHANGE, so the notification a user's pick would cause
        // is sent by hand.
        SendMessageA(list, CB_SETCURSEL, 2, 0);  // as the user picks, then the list tells
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(kList, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        EXPECT_EQ(d.selection(kList), 2);
        EXPECT_EQ(textOf(item(w, kLabel)), "three");

        click(w, kHide);
        EXPECT_FALSE(IsWindowVisible(item(w, kLabel)));
        click(w, ui::kIdOk);
    });
    EXPECT_EQ(result, ui::kIdOk);
    // The model keeps its state after the window is gone, so the checks below read it.
    EXPECT_FALSE(d.checked(kEnable));
    EXPECT_TRUE(d.checked(kRight));
    EXPECT_FALSE(d.checked(kLeft));
}

TEST_F(WindowsDialog, TypedTextReachesTheModelWhenTheFocusLeavesOrEnterIsPressed) {
    TestDialog d;
    int result = runShown(d, [&](HWND w) {
        click(w, kEnable);
        HWND edit = item(w, kEdit);
        SetFocus(edit);
        SetWindowTextA(edit, "abc");
        // Moving the focus away triggers onFocusLost, which rewrites the text in upper case.
        SetFocus(item(w, kEnable));
        EXPECT_EQ(d.text(kEdit), "ABC");  // the model's focus handler rewrote it
        EXPECT_EQ(textOf(edit), "ABC");

        // Enter while still typing: the model sees the text before OK.
        SetFocus(edit);
        SetWindowTextA(edit, "xyz");
        // Posted, so it is handled by the modal loop after play returns. The test expects the
        // focus-loss handler to run before onOk, so "ok" sees the upper-cased text.
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(result, ui::kIdOk);
    // Only the last two events are compared; the earlier ones come from the click and the first
    // focus change.
    const std::vector<std::string> tail(d.events.end() - 2, d.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"lost xyz", "ok XYZ"}));
}

TEST_F(WindowsDialog, CloseBoxCancelsAModalDialog) {
    TestDialog d;
    EXPECT_EQ(runShown(d, [](HWND w) { PostMessageA(w, WM_CLOSE, 0, 0); }), ui::kIdCancel);
}

// A dialog a handler opens runs nested, owned by the first, which carries on
// when it ends (the target setup dialog opens the IO voltage dialog so).
constexpr int kOpenInner = 200;
constexpr ControlTemplate kOuterControls[] = {
    {kOpenInner, ControlKind::PushButton, {10, 10, 60, 14}, "Advance", 0},
    {ui::kIdOk, ControlKind::PushButton, {10, 30, 60, 14}, "OK", ui::kStyleDefault},
};
constexpr DialogTemplate kOuterDialog{901, "Outer", 100, 60, kOuterControls};

// Opens a TestDialog modally inside its click handler, then changes its own button text, which
// shows that the outer dialog carries on after the inner one ends.
class OuterDialog : public ui::Dialog {
  public:
    OuterDialog() : Dialog(kOuterDialog) {}
    int innerResult = 0;
    std::vector<std::string> innerEvents;

  protected:
    void onClick(int id) override {
        if (id != kOpenInner) return;
        TestDialog inner;
        innerResult = inner.doModal();
        innerEvents = inner.events;
        setText(kOpenInner, "Again");
    }
};

TEST_F(WindowsDialog, DialogOpenedFromAHandlerRunsNestedAndTheFirstCarriesOn) {
    OuterDialog outer;
    HWND outerWindow = nullptr;
    // The hook fires twice, first for the outer window and then for the inner one; outerWindow
    // tells the two calls apart. The inner call happens while the first call's click is still
    // blocked in the nested dialog.
    int result = runShown(outer, [&](HWND w) {
        if (outerWindow == nullptr) {
            outerWindow = w;
            click(w, kOpenInner);  // returns once the inner dialog has ended
            EXPECT_EQ(outer.innerResult, ui::kIdOk);
            EXPECT_TRUE(IsWindowEnabled(w));
            EXPECT_EQ(textOf(item(w, kOpenInner)), "Again");
            click(w, ui::kIdOk);
            return;
        }
        EXPECT_EQ(GetWindow(w, GW_OWNER), outerWindow);
        EXPECT_FALSE(IsWindowEnabled(outerWindow));
        click(w, kEnable);
        click(w, ui::kIdOk);
    });
    EXPECT_EQ(result, ui::kIdOk);
    // The inner dialog saw one click on the check box (id 100) and then OK with an empty edit.
    EXPECT_EQ(outer.innerEvents, (std::vector<std::string>{"click 100", "ok "}));
}

// A modeless dialog: create() returns at once, and refresh pushes changes made to the model from
// outside into its window.
TEST_F(WindowsDialog, ModelessWindowFollowsItsModelUntilTheModelGoes) {
    win::WindowsFrontend& frontend = win::windowsFrontend();
    ui::Frontend* previous = &ui::frontend();
    ui::setFrontend(&frontend);
    TestDialog d;
    d.create();
    HWND w = reinterpret_cast<HWND>(frontend.windowOf(d));
    ASSERT_NE(w, nullptr) << frontend.lastError();
    EXPECT_TRUE(IsWindowVisible(w));

    d.setText(kLabel, "set by the host");  // from outside, as a host refreshes it
    frontend.refresh(d);
    EXPECT_EQ(textOf(item(w, kLabel)), "set by the host");
    click(w, kHide);
    EXPECT_FALSE(IsWindowVisible(item(w, kLabel)));

    SendMessageA(w, WM_CLOSE, 0, 0);  // onClose destroys it inside its own event
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(frontend.windowOf(d), 0);

    HWND orphan = nullptr;
    {
        TestDialog gone;
        gone.create();
        orphan = reinterpret_cast<HWND>(frontend.windowOf(gone));
    }  // deleted without destroy()
    ASSERT_NE(orphan, nullptr);
    // The test expects the window of a model deleted without destroy() to be gone once a message
    // has been delivered to it.
    SendMessageA(orphan, WM_NULL, 0, 0);
    EXPECT_FALSE(IsWindow(orphan));
    ui::setFrontend(previous);
}

// Each driver dialog is shown through a plain Dialog with no handlers, and every control is
// compared with its template position; the drop-down list's height is not compared.
TEST_F(WindowsDialog, DriverDialogControlsSitAtTheirTemplatePositions) {
    const DialogTemplate* dialogs[] = {&telvora::TARGET_SETUP_DIALOG, &telvora::FLASH_SETUP_DIALOG,
                                       &telvora::VOLTAGE_DIALOG};
    for (const DialogTemplate* t : dialogs) {
        ui::Dialog d(*t);
        std::vector<tlvtest::Placement> rows;
        runShown(d, [&](HWND w) {
            rows = tlvtest::placements(reinterpret_cast<intptr_t>(w), *t);
            PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_TRUE(tlvtest::allInPlace(rows)) << t->resourceId << "\n"
                                               << tlvtest::placementReport(rows);
    }
}

}  // namespace
