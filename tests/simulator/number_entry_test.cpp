#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "simulator/core/dialog.h"

namespace tlv51 {
namespace {

struct EntryCase {
    const char* text;
    EntryWidth width;
    EntryStatus status;
    uint32_t value;  // when Ok
};

constexpr EntryCase kEntryCases[] = {
    {"22o", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"22O", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"0x12", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"0X12", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"12h", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"12H", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"00010010b", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"00010010B", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"18", EntryWidth::Bits8, EntryStatus::Ok, 0x12},
    {"1x12", EntryWidth::Bits8, EntryStatus::Ok, 0x12},  // the first character reads as 0
    {"2o2o", EntryWidth::Bits8, EntryStatus::Ok, 2},     // octal conversion stops at the first o
    {"0FFh", EntryWidth::Bits8, EntryStatus::Ok, 0xFF},
    {"255", EntryWidth::Bits8, EntryStatus::Ok, 0xFF},
    {"256", EntryWidth::Bits8, EntryStatus::OutOfRange, 0},
    {"FF", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"12 ", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"102b", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"b", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"o", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"h", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"89o", EntryWidth::Bits8, EntryStatus::Invalid, 0},
    {"0xFFFF", EntryWidth::Bits16, EntryStatus::Ok, 0xFFFF},
    {"10000h", EntryWidth::Bits16, EntryStatus::OutOfRange, 0},
    {"0xFFFFFF", EntryWidth::Bits24, EntryStatus::Ok, 0xFFFFFF},
    {"16777216", EntryWidth::Bits24, EntryStatus::OutOfRange, 0},
    {"99999999999999999999", EntryWidth::Bits24, EntryStatus::OutOfRange, 0},
};

TEST(NumberEntry, acceptsEveryFormAndRejectsBadOrLargeEntries) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.text);
        ParsedNumber parsed = parseNumber(c.text, entryLimit(c.width));
        EXPECT_EQ(parsed.status, c.status);
        if (c.status == EntryStatus::Ok) {
            EXPECT_EQ(parsed.value, c.value);
        }
    }
}

TEST(NumberEntry, readsAtMost99Characters) {
    std::string text(99, '0');
    text += "12";  // beyond the field's reach
    ParsedNumber parsed = parseNumber(text, 0x100);
    EXPECT_EQ(parsed.status, EntryStatus::Ok);
    EXPECT_EQ(parsed.value, 0u);
}

constexpr platform::ui::ControlTemplate kFieldControls[] = {
    {1000, platform::ui::ControlKind::Edit, {0, 0, 40, 12}, "", 0},
};
constexpr platform::ui::DialogTemplate kFieldDialog{1, "Field", 50, 20, kFieldControls};

struct TakeCase {
    const char* text;
    EntryWidth width;
    bool ok;
    const char* shown;    // the field afterwards
    const char* caption;  // the message box, if any
};

TEST(NumberEntry, takeEntryRewritesTheFieldAndExplainsFailures) {
    constexpr TakeCase cases[] = {
        {"18", EntryWidth::Bits8, true, "0x12", nullptr},
        {"0x1234", EntryWidth::Bits16, true, "0x1234", nullptr},
        {"100h", EntryWidth::Bits24, true, "0x000100", nullptr},
        {"FF", EntryWidth::Bits8, false, "0x5A", "Invalid number"},
        {"", EntryWidth::Bits16, false, "0x005A", "Invalid number"},
        {"256", EntryWidth::Bits8, false, "0x5A", "Out of range"},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.text);
        platform::ui::ScriptedResponder boxes;
        platform::ui::ResponderScope scope(boxes);
        platform::ui::Dialog dialog(kFieldDialog);
        dialog.create();
        dialog.setText(1000, c.text);
        uint32_t value = 0xAAAA;
        EXPECT_EQ(takeEntry(dialog, 1000, c.width, 0x5A, value), c.ok);
        EXPECT_EQ(dialog.text(1000), c.shown);
        if (c.caption == nullptr) {
            EXPECT_TRUE(boxes.asked().empty());
            continue;
        }
        ASSERT_EQ(boxes.asked().size(), 1u);
        const platform::ui::MessageBoxRequest& box = boxes.asked()[0];
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.icon, platform::ui::Icon::Error);
        EXPECT_EQ(box.buttons, platform::ui::Buttons::Ok);
        EXPECT_TRUE(box.beepFirst);
        EXPECT_TRUE(box.taskModal);
        EXPECT_EQ(box.text,
                  std::string(c.caption) == "Out of range" ? kOutOfRangeText : kInvalidNumberText);
        EXPECT_EQ(value, 0xAAAAu);
        dialog.destroy();
    }
}

}  // namespace
}  // namespace tlv51
