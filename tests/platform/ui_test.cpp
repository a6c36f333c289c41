/*
 * Tests dialogs built from constant templates and run by a front-end installed with setFrontend.
 * ScriptFrontend feeds each modal run one queued list of text actions; TerminalFrontend reads
 * lines and prints the controls. CTestDialog's handlers record events and change controls, so the
 * tests can check initial state, radio groups, focus order, refused actions and how each action
 * ends a dialog. Other tests cover nested and modeless dialogs, message boxes answered by scripted
 * or console responders, a message queue fed from another thread, and progress bar text. The
 * fixture clears the front-end and responder, which stay set after a test.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/terminal.h"

namespace {

using namespace platform::ui;

// Each entry gives id, kind, rectangle, text and style. The kNoId group box gets no addressable
// control. 5094 to 5096 form one radio group, and kStyleGroup on 5097 starts a second with 5098.
// Ids 1 and 2 are the OK and Cancel buttons.
constexpr ControlTemplate kControls[] = {
    {kNoId, ControlKind::GroupBox, {7, 3, 210, 53}, "Voltage", 0},
    {5094, ControlKind::Radio, {84, 10, 80, 10}, "3.3 V IO Voltage", 0},
    {5095, ControlKind::Radio, {84, 21, 80, 10}, "2.5 V IO Voltage", 0},
    {5096, ControlKind::Radio, {84, 32, 80, 10}, "1.8 V IO Voltage", kStyleDisabled},
    {5097, ControlKind::Radio, {84, 43, 80, 10}, "Second group A", kStyleGroup},
    {5098, ControlKind::Radio, {84, 54, 80, 10}, "Second group B", 0},
    {5082, ControlKind::CheckBox, {7, 58, 200, 10}, "Don't ask again", 0},
    {5102, ControlKind::Static, {15, 59, 196, 18}, "Set it in Debug settings.", kStyleHidden},
    {5146, ControlKind::Edit, {240, 12, 36, 12}, "", 0},
    {5132, ControlKind::DropDownList, {74, 166, 40, 60}, "", 0},
    {5147, ControlKind::PushButton, {221, 28, 60, 14}, "Firmware update", kStyleHidden},
    {5134, ControlKind::Static, {17, 120, 271, 16}, "", 0},
    {1, ControlKind::PushButton, {90, 79, 50, 14}, "OK", kStyleDefault},
    {2, ControlKind::PushButton, {150, 79, 50, 14}, "Cancel", 0},
};
// Dialog id, caption, width 225, height 98 and controls; the width later shows in windowRect.
constexpr DialogTemplate kTemplate{5009, "Choose TARN2 IO voltage", 225, 98, kControls};

// Logic in the shape the driver's and simulator's dialogs take.
class CTestDialog : public Dialog {
  public:
    CTestDialog() : Dialog(kTemplate) {}

    double clock = 1.0;
    bool remembered = false;
    int unit = 0;
    int answer = 0;
    std::vector<std::string> events;

  protected:
    // Runs when the dialog opens, before the first scripted action, so the tests see 5095 checked
    // and the list filled with "1", "2", "4", the first selected.
    void onInit() override {
        events.push_back("init");
        setChecked(5095, true);
        setText(5146, "1.000");
        for (const char* e : {"1", "2", "4"}) addEntry(5132, e);
        setSelection(5132, 0);
    }
    void onClick(int id) override {
        events.push_back("click " + std::to_string(id));
        // The check box copies its state into remembered, and that state shows or hides the note
        // 5102.
        if (id == 5082) {
            remembered = checked(5082);
            setVisible(5102, remembered);
        }
    }
    void onFocusGained(int id) override {
        if (id == 5082) setText(5134, "help for 5082");
    }
    void onFocusLost(int id) override {
        events.push_back("lost " + std::to_string(id));
        if (id == 5146) {
            double v = std::atof(text(5146).c_str());
            // atof then a cap at 635: typing 700 gives a clock of 635 while the edit still reads
            // "700".
            clock = v > 635 ? 635 : v;  // the text stays as typed
        }
    }
    void onSelectionChange(int id) override {
        // The unit comes from the selected entry's text, not its index: "select #2" picks index 2,
        // whose text is "4".
        if (id == 5132) unit = std::atoi(text(5132).c_str());
    }
    void onActivate(bool active) override { events.push_back(active ? "active" : "inactive"); }
    void onOk() override {
        // 5094 gives 2, otherwise 5095 gives 3, otherwise 5.
        answer = checked(5094) ? 2 : checked(5095) ? 3 : 5;
        endDialog(kIdOk);
    }
};

class Ui : public ::testing::Test {
  protected:
    // Both are global settings that point at objects local to a test; clearing them keeps the next
    // test from reaching destroyed ones.
    void TearDown() override {
        setFrontend(nullptr);
        setResponder(nullptr);
    }
};

TEST_F(Ui, templateGivesTheInitialState) {
    CTestDialog dlg;
    ScriptFrontend script;
    setFrontend(&script);
    // With an empty script doModal runs onInit and then cancels, leaving onInit's state to
    // inspect.
    script.expect({});
    dlg.doModal();
    EXPECT_FALSE(dlg.enabled(5096));
    EXPECT_TRUE(dlg.visible(5096));
    EXPECT_FALSE(dlg.visible(5102));
    EXPECT_FALSE(dlg.visible(5147));
    EXPECT_TRUE(dlg.enabled(5094));
    EXPECT_EQ(dlg.text(5094), "3.3 V IO Voltage");
    EXPECT_TRUE(dlg.checked(5095));  // set by onInit
    EXPECT_EQ(dlg.entries(5132), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_FALSE(dlg.hasControl(kNoId));
    EXPECT_EQ(dlg.dialogTemplate().controlCount, std::size(kControls));
}

TEST_F(Ui, scriptedActionsDriveTheLogic) {
    CTestDialog dlg;
    ScriptFrontend script;
    setFrontend(&script);
    // Clicks radio 5097 of the second group, then 5094, toggles the check box, types 700, selects
    // list index 2, then presses OK.
    script.expect({"5097 click", "5094 click", "5082 click", "5146 = 700", "5132 select #2", "ok"});
    EXPECT_EQ(dlg.doModal(), kIdOk);
    EXPECT_TRUE(script.errors().empty()) << script.errors()[0];
    // Radios of one group exclude each other; another group is left alone.
    EXPECT_TRUE(dlg.checked(5094));
    EXPECT_FALSE(dlg.checked(5095));
    EXPECT_TRUE(dlg.checked(5097));
    EXPECT_FALSE(dlg.checked(5098));
    EXPECT_EQ(dlg.answer, 2);
    EXPECT_TRUE(dlg.remembered);
    EXPECT_TRUE(dlg.visible(5102));
    EXPECT_EQ(dlg.text(5134), "help for 5082");
    EXPECT_EQ(dlg.clock, 635.0);
    EXPECT_EQ(dlg.text(5146), "700");
    EXPECT_EQ(dlg.unit, 4);
    // Focus moves with every action, as with a mouse; OK takes it last.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init", "click 5097", "lost 5097", "click 5094",
                                                    "lost 5094", "click 5082", "lost 5082",
                                                    "lost 5146", "lost 5132"}));
    EXPECT_FALSE(dlg.isOpen());
}

TEST_F(Ui, refusedActionsChangeNothingAndAreReported) {
    CTestDialog dlg;
    ScriptFrontend script;
    setFrontend(&script);
    // Only "5132 select 2" succeeds, picking the entry whose text is "2". The other nine are
    // refused: a disabled radio, a hidden button, text into a radio, an unknown id, index 7 out of
    // range, text 8 not in the list, a bad index, an unknown line and an unknown verb.
    script.expect({"5096 click", "5147 click", "5094 = x", "9999 click", "5132 select #7",
                   "5132 select 8", "5132 select #x", "5132 select 2", "bogus", "5082 wiggle"});
    EXPECT_EQ(dlg.doModal(), kIdCancel);  // the script ran out
    EXPECT_EQ(script.errors().size(), 9u);
    EXPECT_FALSE(dlg.checked(5096));
    EXPECT_EQ(dlg.selection(5132), 1);  // "select 2" picked the entry with text "2"
    // No refused action reaches a handler; the accepted selection records no event because
    // onSelectionChange logs none.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init"}));
}

TEST_F(Ui, okAndCancelEndTheDialog) {
    struct Case {
        std::vector<std::string> lines;
        int result;
    };
    const Case cases[] = {
        {{"ok"}, kIdOk},          {{"1 click"}, kIdOk},   {{"cancel"}, kIdCancel},
        {{"2 click"}, kIdCancel}, {{"close"}, kIdCancel}, {{}, kIdCancel},
    };
    for (const auto& c : cases) {
        CTestDialog dlg;
        ScriptFrontend script;
        setFrontend(&script);
        script.expect(c.lines);
        EXPECT_EQ(dlg.doModal(), c.result) << (c.lines.empty() ? "" : c.lines[0]);
        EXPECT_TRUE(script.errors().empty());
    }
    // Without a front-end every modal dialog is cancelled.
    setFrontend(nullptr);
    CTestDialog dlg;
    EXPECT_EQ(dlg.doModal(), kIdCancel);
}

constexpr ControlTemplate kOuterControls[] = {
    {5156, ControlKind::PushButton, {191, 146, 50, 14}, "Advance", 0},
    {5, ControlKind::PushButton, {67, 146, 50, 14}, "OK", kStyleDefault},
};
constexpr DialogTemplate kOuterTemplate{5018, "Dialog", 315, 167, kOuterControls};

// A dialog that opens another modally from a button, and ends on its own
// OK button id, as the driver's setup dialog does.
class COuterDialog : public Dialog {
  public:
    COuterDialog() : Dialog(kOuterTemplate) {}
    int innerResult = 0;
    int innerAnswer = 0;

  protected:
    void onClick(int id) override {
        if (id == 5156) {
            // The inner doModal runs inside this click handler, so the front-end must give it the
            // next queued script while the outer run is still going.
            CTestDialog inner;
            innerResult = inner.doModal();
            innerAnswer = inner.answer;
        }
        if (id == 5) endDialog(kIdOk);
    }
};

TEST_F(Ui, modalDialogOpenedFromADialogTakesTheNextScript) {
    COuterDialog outer;
    ScriptFrontend script;
    setFrontend(&script);
    script.expect({"5156 click", "ok"});
    // Scripts go to modal runs in the order the runs start: the first to the outer dialog, the
    // second to the inner, which clicks 5094 and so answers 2.
    script.expect({"5094 click", "ok"});
    EXPECT_EQ(outer.doModal(), kIdOk);
    EXPECT_TRUE(script.errors().empty());
    EXPECT_EQ(script.modalRuns(), 2u);
    EXPECT_EQ(outer.innerResult, kIdOk);
    EXPECT_EQ(outer.innerAnswer, 2);
}

TEST_F(Ui, modelessDialogLivesUntilClosed) {
    CTestDialog dlg;
    EXPECT_EQ(dlg.handle(), 0u);
    // create opens the dialog without a front-end run: it gets a nonzero handle and stays in
    // openDialogs until closed.
    dlg.create();
    EXPECT_NE(dlg.handle(), 0u);
    EXPECT_FALSE(dlg.isModal());
    ASSERT_EQ(openDialogs().size(), 1u);
    EXPECT_EQ(openDialogs()[0], &dlg);
    // The host refreshes it while it is open; the user works in it.
    dlg.setText(5134, "refreshed");
    // applyAction gives an empty string on success and an error text otherwise; once the dialog is
    // closed the same action fails.
    EXPECT_EQ(applyAction(dlg, "5082 click"), "");
    dlg.userActivate(true);
    dlg.userActivate(false);
    dlg.moveTo(40, 50);
    EXPECT_EQ(dlg.windowRect().x, 40);
    EXPECT_EQ(dlg.windowRect().width, 225);
    EXPECT_EQ(applyAction(dlg, "close"), "");
    EXPECT_EQ(dlg.handle(), 0u);
    EXPECT_TRUE(openDialogs().empty());
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init", "click 5082", "active", "inactive"}));
    EXPECT_NE(applyAction(dlg, "5082 click"), "");
}

TEST_F(Ui, terminalFrontendPrintsControlsAndTakesLines) {
    // help prints usage, two actions follow, "nonsense" prints an error, show prints the controls
    // again, and ok ends the run.
    std::istringstream in("help\n5094 click\n5146 = 12.5\nnonsense\nshow\nok\n");
    std::ostringstream out;
    TerminalFrontend term(in, out);
    setFrontend(&term);
    CTestDialog dlg;
    EXPECT_EQ(dlg.doModal(), kIdOk);
    EXPECT_EQ(dlg.clock, 12.5);
    const std::string text = out.str();
    // Radios print as ( ) or (*), check boxes as [ ], edits quoted, and list entries as index:text
    // with the selection in brackets. The second 5094 and 5146 lines come from show, after the
    // actions.
    for (const char* expected :
         {"== Choose TARN2 IO voltage (5009) ==", "5094 ( ) 3.3 V IO Voltage",
          "5095 (*) 2.5 V IO Voltage", "5096 ( ) 1.8 V IO Voltage  (disabled)",
          "5082 [ ] Don't ask again", "5146 edit: \"1.000\"", "5132 list: [0:1] 1:2 2:4",
          "1    <OK>  (default)", "5094 (*) 3.3 V IO Voltage", "5146 edit: \"12.5\"",
          "error: expected", "<id> = <text>"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Hidden controls are not printed.
    EXPECT_EQ(text.find("Firmware update"), std::string::npos);

    std::istringstream empty("");
    // With no input at all the dialog is cancelled.
    TerminalFrontend eof(empty, out);
    setFrontend(&eof);
    CTestDialog dlg2;
    EXPECT_EQ(dlg2.doModal(), kIdCancel);
}

TEST_F(Ui, scriptedResponderAnswersAndRecordsBoxes) {
    // The answers come in order: No, then Retry. YesNo cannot give Retry, so the second box gets
    // Yes, its first button; the third box finds the script used up and gets Ok.
    ScriptedResponder r({kIdNo, kIdRetry});
    ResponderScope scope(r);
    EXPECT_EQ(messageBox("Flash Check Blank failed at 001234 \nDo you want continue ?",
                         "FLASH programming error", Buttons::YesNo, Icon::Error),
              kIdNo);
    // An answer the buttons cannot give becomes the first button.
    EXPECT_EQ(messageBox("x", "y", Buttons::YesNo), kIdYes);
    // Past the script the first button answers.
    EXPECT_EQ(messageBox("Port error", "c", Buttons::OkCancel, Icon::Error, true), kIdOk);
    ASSERT_EQ(r.asked().size(), 3u);
    EXPECT_EQ(r.asked()[0].caption, "FLASH programming error");
    EXPECT_EQ(r.asked()[0].icon, Icon::Error);
    EXPECT_TRUE(r.asked()[2].beepFirst);
    EXPECT_FALSE(r.asked()[0].beepFirst);
}

TEST_F(Ui, consoleResponderAsksOrTakesTheBatchAnswer) {
    struct Case {
        const char* input;
        bool batch;
        int batchAnswer;
        int expected;
    };
    const Case cases[] = {
        {"n\n", false, 0, kIdNo},     {"YES\n", false, 0, kIdYes}, {"maybe\n2\n", false, 0, kIdNo},
        {"", false, kIdNo, kIdNo},    {"", true, 0, kIdYes},       {"n\n", true, kIdYes, kIdYes},
        {"", true, kIdRetry, kIdYes},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        ConsoleResponder console(in, out, c.batch, c.batchAnswer);
        ResponderScope scope(console);
        EXPECT_EQ(messageBox("Line one\nLine two", "Connection error", Buttons::YesNo,
                             Icon::Warning, true),
                  c.expected)
            << c.input;
        const std::string text = out.str();
        EXPECT_NE(text.find("Connection error [warning]"), std::string::npos) << text;
        EXPECT_NE(text.find("| Line one\n| Line two\n"), std::string::npos) << text;
        EXPECT_NE(text.find("1) Yes  2) No"), std::string::npos) << text;
        // The last argument, true, asks for a beep, which is printed first as the bell character.
        EXPECT_EQ(text[0], '\a');
        // "answer: " is printed only when the responder answers without a line read: in batch mode
        // or on empty input.
        EXPECT_EQ(text.find("answer: ") != std::string::npos, c.batch || c.input[0] == 0);
    }
}

TEST(MessageQueue, sentMessageWaitsForItsTurnAndGetsTheWindowsAnswer) {
    MessageQueue queue;
    intptr_t answer = 0;
    // The worker posts, then sends and blocks until the main thread handles that message, then
    // posts again, so the three handleNext calls see them in that order.
    std::thread worker([&] {
        queue.post({0x0401, 1, 0});
        answer = queue.send({0x040B, 2, 40});
        queue.post({0x0402, 3, 0});
    });
    std::vector<uint32_t> order;
    while (order.size() < 3) {
        // The handler returns wParam + lParam, so the sent message {0x040B, 2, 40} gives send the
        // answer 42.
        order.push_back(queue.handleNext([](const WindowMessage& m) -> intptr_t {
            return static_cast<intptr_t>(m.wParam) + m.lParam;
        }));
    }
    worker.join();
    EXPECT_EQ(order, (std::vector<uint32_t>{0x0401, 0x040B, 0x0402}));
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(queue.handlePending([](const WindowMessage&) -> intptr_t { return 0; }));
}

TEST(ProgressBar, positionIsClampedAndDrawnAsText) {
    static constexpr ControlTemplate kControls[] = {
        {7, ControlKind::ProgressBar, {0, 0, 100, 10}, "", 0}};
    static constexpr DialogTemplate kTemplate{9, "Bar", 100, 20, kControls};
    Dialog dialog(kTemplate);
    dialog.setPosition(7, 150);
    // A position past the bar's top is held at 100.
    EXPECT_EQ(dialog.position(7), 100);
    dialog.setPosition(7, 25);
    dialog.setCaption("Bar v2");
    std::ostringstream out;
    renderDialog(dialog, out);
    // At 25% the twenty-cell bar fills 25 * 20 / 100 = 5 cells, and the caption printed is the one
    // setCaption set.
    EXPECT_EQ(out.str(), "== Bar v2 (9) ==\n  7    [#####...............]  25%\n");
}

}  // namespace
