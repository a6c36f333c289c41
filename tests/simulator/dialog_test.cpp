/*
 * Checks the tlv51 simulator's dialog helpers and its Main Clock dialog on an attached SimFixture
 * host. The helpers covered are parsing edit fields into SFRs, setting and clearing masked bits,
 * register notifications, the output-pin guard, and the Shown change mask. DialogTest creates a
 * two-field dialog after attaching. ClockDialogTest reaches the Main Clock dialog only through its
 * menu record's choose callback and reads the open object from clockDialog.object. Message boxes
 * are recorded in boxes_ so captions can be checked. takeWindowsDirty reads and clears the redraw
 * flag, so tests clear it before acting and check it afterwards.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include "simulator/core/clock_dialog.h"
#include "simulator/core/dialog.h"
#include "simulator/core/regmap.h"
#include "simulator/core/timing.h"
#include "tests/simulator/sim_fixture.h"

namespace tlv51 {
namespace {

using platform::ui::ControlKind;

// Shared by both watch functions and reset in SetUp, so each test counts only its own callbacks.
int watchCalls = 0;
void countWatch() {
    ++watchCalls;
}
void notifyAgain() {
    ++watchCalls;
    // Test notificationFiresEveryWatchOnceAndNeverNests expects two calls in all, so this nested
    // notification must not run the watches a second time.
    notifyRegister(sfr::SPCR);  // a notification fired from its own watch
}

// The tests refer to these two edit fields by ids 10 and 11.
constexpr platform::ui::ControlTemplate kTestControls[] = {
    {10, ControlKind::Edit, {0, 0, 40, 12}, "", 0},
    {11, ControlKind::Edit, {0, 14, 40, 12}, "", 0},
};
constexpr platform::ui::DialogTemplate kTestDialog{1, "Registers", 60, 40, kTestControls};

class DialogTest : public tlv51test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(attach());
        watchCalls = 0;
        dialog_.create();
    }
    void TearDown() override {
        dialog_.destroy();
        SimFixture::TearDown();
    }
    platform::ui::Dialog dialog_{kTestDialog};
};

TEST_F(DialogTest, byteFieldWritesTheCellWithoutFiringWatches) {
    host().watchSfr(sfr::SPDR, &countWatch, AGSI_WRITE);
    // The trailing h marks hex. The field is redrawn as 0xA5, and the SFR write fires no write
    // watch.
    dialog_.setText(10, "0A5h");
    EXPECT_TRUE(byteField(dialog_, 10, sfr::SPDR));
    EXPECT_EQ(sfr(sfr::SPDR), 0xA5);
    EXPECT_EQ(dialog_.text(10), "0xA5");
    EXPECT_EQ(watchCalls, 0);

    // A rejected entry leaves the SFR as it was, puts the last good value back in the field, and
    // shows one message box.
    dialog_.setText(10, "A5");  // no suffix: invalid
    EXPECT_FALSE(byteField(dialog_, 10, sfr::SPDR));
    EXPECT_EQ(sfr(sfr::SPDR), 0xA5);
    EXPECT_EQ(dialog_.text(10), "0xA5");
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].caption, "Invalid number");
}

TEST_F(DialogTest, wordFieldSplitsIntoLowAndHighOrWritesNothing) {
    host().cpu().setSfr(sfr::RLDL, 0x34);
    host().cpu().setSfr(sfr::RLDH, 0x12);
    dialog_.setText(11, "0xBEEF");
    // 0xBEEF goes in split into bytes, with 0xEF to the low register and 0xBE to the high one.
    EXPECT_TRUE(wordField(dialog_, 11, sfr::RLDL, sfr::RLDH));
    EXPECT_EQ(sfr(sfr::RLDL), 0xEF);
    EXPECT_EQ(sfr(sfr::RLDH), 0xBE);
    // 65536 does not fit in 16 bits, so neither register is written.
    dialog_.setText(11, "65536");
    EXPECT_FALSE(wordField(dialog_, 11, sfr::RLDL, sfr::RLDH));
    EXPECT_EQ(dialog_.text(11), "0xBEEF");
    EXPECT_EQ(sfr(sfr::RLDH), 0xBE);
}

TEST_F(DialogTest, bitBoxesSetAndClearOnlyTheirMask) {
    host().cpu().setSfr(sfr::SSCR, 0x81);
    // 0x81 | 0x06 = 0x87, and clearing 0x81 then leaves 0x06.
    bitBox(sfr::SSCR, 0x06, true);
    EXPECT_EQ(sfr(sfr::SSCR), 0x87);
    bitBox(sfr::SSCR, 0x81, false);
    EXPECT_EQ(sfr(sfr::SSCR), 0x06);

    host().watchVtr(vtrHandle(Vtr::PMU), &countWatch);
    // Setting 0x100 gives 0x103 and clearing bit 0 gives 0x102. Unlike byteField, each of these
    // two VTR writes fires the watch.
    vtrBitBox(Vtr::PMU, 0x100, true);
    EXPECT_EQ(vtr("PMU"), 0x103u);
    vtrBitBox(Vtr::PMU, 0x01, false);
    EXPECT_EQ(vtr("PMU"), 0x102u);
    EXPECT_EQ(watchCalls, 2);  // a VTR write fires its watches
}

TEST_F(DialogTest, notificationFiresEveryWatchOnceAndNeverNests) {
    host().watchSfr(sfr::SPCR, &notifyAgain, AGSI_WRITE);
    host().watchSfr(sfr::SPCR, &countWatch, AGSI_WRITE);
    host().cpu().setSfr(sfr::SPCR, 0x42);
    // The flag is cleared first, so the check below shows that notifyRegister set it without
    // changing SPCR.
    host().takeWindowsDirty();
    notifyRegister(sfr::SPCR);
    EXPECT_EQ(watchCalls, 2);
    EXPECT_EQ(sfr(sfr::SPCR), 0x42);
    EXPECT_TRUE(host().takeWindowsDirty());
}

TEST_F(DialogTest, outputPinGuardRefusesPinsTheLatchDrivesLow) {
    host().cpu().setSfr(sfr::P2, 0x01);
    EXPECT_TRUE(outputPinGuard(sfr::P2, 0x01));
    EXPECT_TRUE(boxes_.asked().empty());
    // The P2 latch holds 0x01, so pin 0 is allowed. Mask 0x81 also takes in pin 7, whose latch is
    // low, so it is refused with a box.
    EXPECT_FALSE(outputPinGuard(sfr::P2, 0x81));
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].caption, "Port error");
    EXPECT_EQ(boxes_.asked()[0].text,
              "You have tried to modify a port pin\nwhich is configured as output!\n");
}

TEST(Shown, firstRefreshDrawsEverythingThenOnlyChanges) {
    Shown shown;
    shown.prime(0x5A);
    // Right after prime every bit reads as changed. An unchanged value gives 0, and 0x5A ^ 0x4A =
    // 0x10.
    EXPECT_EQ(shown.update(0x5A), 0xFFFFFFFFu);
    EXPECT_EQ(shown.update(0x5A), 0u);
    EXPECT_EQ(shown.update(0x4A), 0x10u);
}

// The life cycle, on the Main Clock dialog reached through its menu record.
class ClockDialogTest : public tlv51test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(attach());
        item_ = host().menu()[0];
        ASSERT_STREQ(item_->text, "&Main clock");
    }
    CDClock* open() {
        // Choosing the item with its own dialog record opens the dialog, or closes it if it is
        // already open. The returned pointer is null when it is closed.
        item_->choose(item_->dialog);
        return static_cast<CDClock*>(clockDialog.object);
    }
    const AgsiMenu* item_ = nullptr;
};

TEST_F(ClockDialogTest, menuOpensAndClosesAndThePositionSurvives) {
    EXPECT_EQ(item_->resourceId, 120u);
    CDClock* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(item_->dialog->window, nullptr);
    EXPECT_EQ(dialog->dialogTemplate().caption, std::string("Main Clock"));
    EXPECT_EQ(dialog->text(clockid::kProcessorGroup), "Processor select");
    // Before the first close, left is -1. After the close it holds the moved position, and
    // reopening places the window there.
    EXPECT_EQ(item_->dialog->rect.left, -1);

    dialog->moveTo(40, 30);
    dialog->userActivate(true);
    EXPECT_EQ(host().focus(), item_->dialog->window);
    dialog->userActivate(false);
    EXPECT_EQ(host().focus(), nullptr);

    dialog->userClose();
    EXPECT_EQ(clockDialog.object, nullptr);
    EXPECT_EQ(item_->dialog->window, nullptr);
    EXPECT_EQ(item_->dialog->rect.left, 40);
    EXPECT_EQ(item_->dialog->rect.top, 30);

    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowRect().x, 40);
    EXPECT_EQ(dialog->windowRect().y, 30);
    open();  // the same menu item closes it
    EXPECT_EQ(clockDialog.object, nullptr);
    EXPECT_TRUE(platform::ui::openDialogs().empty());

    open();
    // The kill callback closes the dialog as userClose does and brings the record's open count to
    // zero.
    item_->dialog->kill(item_->dialog);
    EXPECT_EQ(clockDialog.object, nullptr);
    EXPECT_EQ(item_->dialog->window, nullptr);
    EXPECT_EQ(item_->dialog->open, 0u);
}

// The host is told of the window the front-end shows the dialog in; a
// dialog that got no window is given up, and the menu item tries again.
TEST_F(ClockDialogTest, recordCarriesTheFrontEndsWindowOrStaysEmptyWithoutOne) {
    // This front end cancels any modal dialog at once and reports the window value set by the
    // test. Restore puts back the default front end even when an ASSERT ends the test early.
    struct WindowedFrontend : platform::ui::Frontend {
        void runModal(platform::ui::Dialog& d) override { d.endDialog(platform::ui::kIdCancel); }
        intptr_t windowOf(const platform::ui::Dialog&) const override { return window; }
        intptr_t window = 0;
    } windowed;
    platform::ui::setFrontend(&windowed);
    struct Restore {
        ~Restore() { platform::ui::setFrontend(nullptr); }
    } restore;

    windowed.window = 0x5A5A0;
    CDClock* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(item_->dialog->window, reinterpret_cast<AGSIWINDOW>(windowed.window));
    dialog->userActivate(true);
    EXPECT_EQ(host().focus(), reinterpret_cast<AGSIWINDOW>(windowed.window));
    // Choosing the item again closes this dialog before the no-window case.
    open();

    windowed.window = 0;
    // A front end with no window means the dialog is given up: there is no object, no record
    // window and no open dialog.
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(item_->dialog->window, nullptr);
    EXPECT_TRUE(platform::ui::openDialogs().empty());
}

TEST_F(ClockDialogTest, showsTheCountsAfterARun) {
    CDClock* dialog = open();
    loadCode({0x00, 0x00, 0xE0});
    // Three steps show 3 instructions and 11 clock periods in the dialog without any explicit
    // refresh.
    host().step(3);  // the host refreshes open dialogs after each step
    EXPECT_EQ(dialog->text(clockid::kInstructions), "3");
    EXPECT_EQ(dialog->text(clockid::kPeriods), "11");
    EXPECT_TRUE(dialog->checked(clockid::kQz8051));
}

TEST_F(ClockDialogTest, boundsTakeEntriesDropBadOnesAndRedrawTheWindows) {
    CDClock* dialog = open();
    struct Case {
        int field;
        const char* text;
        uint32_t bound;
        const char* shown;
        const char* caption;
    } cases[] = {
        {clockid::kBegin, "0x100", 0x100, "0x000100", nullptr},
        {clockid::kEnd, "1FFh", 0x1FF, "0x0001FF", nullptr},
        {clockid::kBegin, "zz", 0, "0x000000", "Invalid number"},
        {clockid::kEnd, "0x1000000", 0, "0x000000", "Out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The count is taken before each case so that exactly one new box can be checked for.
        size_t boxes = boxes_.asked().size();
        host().takeWindowsDirty();
        ASSERT_TRUE(dialog->userEdit(c.field, c.text));
        EXPECT_TRUE(host().takeWindowsDirty());
        // A rejected entry sets the bound to zero instead of keeping the earlier value, and the
        // field shows six hex digits.
        uint32_t bound = c.field == clockid::kBegin ? mainClock.offChipBegin : mainClock.offChipEnd;
        EXPECT_EQ(bound, c.bound);
        EXPECT_EQ(dialog->text(c.field), c.shown);
        if (c.caption) {
            ASSERT_EQ(boxes_.asked().size(), boxes + 1);
            EXPECT_EQ(boxes_.asked().back().caption, c.caption);
        } else {
            EXPECT_EQ(boxes_.asked().size(), boxes);
        }
    }
}

TEST_F(ClockDialogTest, radioButtonsSelectTheProcessorAndRedrawTheWindows) {
    CDClock* dialog = open();
    host().takeWindowsDirty();
    ASSERT_TRUE(dialog->userClick(clockid::kQz80390));
    EXPECT_EQ(mainClock.processor, Processor::Qz80390);
    EXPECT_TRUE(host().takeWindowsDirty());
    ASSERT_TRUE(dialog->userClick(clockid::kQz8051));
    EXPECT_EQ(mainClock.processor, Processor::Qz8051);
    EXPECT_TRUE(host().takeWindowsDirty());
}

TEST_F(ClockDialogTest, displayOnlyLeavesTheMainClockOutOfTheMenu) {
    fresh();
    // With -h, no menu item carries the Main clock text. An item with a null text is compared as
    // empty.
    ASSERT_TRUE(attach("-h"));
    for (const AgsiMenu* m : host().menu()) EXPECT_STRNE(m->text ? m->text : "", "&Main clock");
}

}  // namespace
}  // namespace tlv51
