// The in-memory dialog template built from the template data, read back by
// walking the block as the dialog manager does.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/ui/dialog_templates.h"
#include "platform/ui/windows_ui.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
namespace win = platform::ui::windows;

// One control entry as read back from the block; offset is where the entry starts in the bytes and
// is used to check dword alignment, and extra is the word that follows the text, which the tests
// expect to be 0.
struct Item {
    size_t offset;
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::string windowClass, text;
    uint16_t extra;
};

// The header fields in reading order; points and font are read only when the style has DS_SETFONT.
// consumedExactly is true only when the walk ends on the last byte without reading past it.
struct Block {
    uint32_t style, exStyle;
    uint16_t count;
    int16_t x, y, cx, cy;
    uint16_t menu, dialogClass;
    std::string caption;
    uint16_t points;
    std::string font;
    std::vector<Item> items;
    bool consumedExactly;
};

// Holds a reference to the bytes, so the vector must outlive the walker. Reading past the end sets
// overrun_ and yields 0 instead of failing, so a short block still gives a Block, and the fault
// shows up through consumedExactly.
class Walker {
  public:
    explicit Walker(const std::vector<uint8_t>& b) : b_(b) {}
    uint16_t word() {
        if (at_ + 2 > b_.size()) {
            overrun_ = true;
            return 0;
        }
        // Little-endian: the bytes 0x34, 0x12 give 0x1234.
        uint16_t w = static_cast<uint16_t>(b_[at_] | (b_[at_ + 1] << 8));
        at_ += 2;
        return w;
    }
    uint32_t dword() {
        // The low word is read into its own variable first: inside one expression the order of the
        // two word() calls would not be fixed, and the halves could be swapped.
        uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    int16_t coord() { return static_cast<int16_t>(word()); }
    // A UTF-16 string; 0xFFFF would start an ordinal instead.
    std::string text() {
        std::wstring wide;
        // Stops at the terminating zero; on overrun word() returns 0, so the loop also ends at the
        // end of the bytes.
        for (uint16_t ch = word(); ch != 0 && !overrun_; ch = word()) wide.push_back(ch);
        // The first call, with length -1, counts the output bytes including the terminator, and
        // the second fills them; for "OK", n is 3 and the resize below leaves 2. An empty string
        // gives n = 1 and so "".
        int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, s.data(), n, nullptr, nullptr);
        s.resize(s.size() - 1);
        return s;
    }
    // Rounds the cursor up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    void alignDword() { at_ = (at_ + 3) & ~size_t{3}; }
    size_t at() const { return at_; }
    bool overrun() const { return overrun_; }

  private:
    const std::vector<uint8_t>& b_;
    size_t at_ = 0;
    bool overrun_ = false;
};

Block walk(const std::vector<uint8_t>& bytes) {
    Walker w(bytes);
    Block b;
    b.style = w.dword();
    b.exStyle = w.dword();
    b.count = w.word();
    b.x = w.coord();
    b.y = w.coord();
    b.cx = w.coord();
    b.cy = w.coord();
    b.menu = w.word();
    b.dialogClass = w.word();
    b.caption = w.text();
    // The point size comes before the font name, so the two reads must stay in this order.
    b.points = (b.style & DS_SETFONT) ? w.word() : 0;
    b.font = (b.style & DS_SETFONT) ? w.text() : "";
    // The header's count drives the loop; if the bytes end early, the remaining items read as
    // zeros and consumedExactly turns false.
    for (uint16_t i = 0; i < b.count; ++i) {
        w.alignDword();
        Item it;
        it.offset = w.at();
        it.style = w.dword();
        it.exStyle = w.dword();
        it.x = w.coord();
        it.y = w.coord();
        it.cx = w.coord();
        it.cy = w.coord();
        it.id = w.word();
        it.windowClass = w.text();
        it.text = w.text();
        it.extra = w.word();
        b.items.push_back(it);
    }
    b.consumedExactly = !w.overrun() && w.at() == bytes.size();
    return b;
}

// The three driver dialogs that the read-back test walks.
const DialogTemplate* const kDriverDialogs[] = {
    &telvora::TARGET_SETUP_DIALOG,
    &telvora::FLASH_SETUP_DIALOG,
    &telvora::VOLTAGE_DIALOG,
};

// For each control kind, checks the window class, the type bits under a mask and the bits that
// must also be set; a mask of 0 checks only the class and the extra bits.
TEST(DialogBlock, EachKindHasItsWindowClassAndStyle) {
    // Check boxes and radios must not be the automatic kinds: the model
    // decides their marks, a self-toggling button would invert them.
    struct Case {
        ControlKind kind;
        const char* windowClass;
        uint32_t typeMask;  // the bits that select the control's type
        uint32_t type;
        uint32_t alsoSet;
    };
    const Case cases[] = {
        {ControlKind::Static, "STATIC", SS_TYPEMASK, SS_LEFT, SS_NOPREFIX},
        {ControlKind::Edit, "EDIT", ES_MULTILINE, 0, ES_AUTOHSCROLL | WS_TABSTOP},
        {ControlKind::CheckBox, "BUTTON", BS_TYPEMASK, BS_CHECKBOX, BS_NOTIFY | WS_TABSTOP},
        {ControlKind::Radio, "BUTTON", BS_TYPEMASK, BS_RADIOBUTTON, BS_NOTIFY | WS_TABSTOP},
        {ControlKind::PushButton, "BUTTON", BS_TYPEMASK, BS_PUSHBUTTON, WS_TABSTOP},
        {ControlKind::GroupBox, "BUTTON", BS_TYPEMASK, BS_GROUPBOX, 0},
        {ControlKind::DropDownList, "COMBOBOX", 0x3, CBS_DROPDOWNLIST, WS_VSCROLL | WS_TABSTOP},
        {ControlKind::Picture, "STATIC", SS_TYPEMASK, SS_ETCHEDFRAME, 0},
        {ControlKind::ProgressBar, PROGRESS_CLASSA, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ui::kindName(c.kind));
        const win::ControlClass& got = win::controlClass(c.kind);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_STREQ(got.windowClass, c.windowClass);
        // Comparing only the masked type bits means, for example, that an automatic check box
        // style would differ here even though the other bits match.
        EXPECT_EQ(got.style & c.typeMask, c.type);
        EXPECT_EQ(got.style & c.alsoSet, c.alsoSet);
    }
}

TEST(DialogBlock, HeaderCarriesSizeCaptionAndFont) {
    // The block is built both centred and not; only DS_CENTER may change between the two.
    for (bool centred : {true, false}) {
        Block b = walk(win::buildDialogBlock(telvora::VOLTAGE_DIALOG, centred));
        EXPECT_EQ(b.count, telvora::VOLTAGE_DIALOG.controlCount);
        EXPECT_EQ(b.cx, 225);
        EXPECT_EQ(b.cy, 98);
        EXPECT_EQ(b.menu, 0);
        EXPECT_EQ(b.dialogClass, 0);
        EXPECT_EQ(b.caption, "Choose TARN2 IO voltage");
        EXPECT_TRUE(b.style & DS_SETFONT);
        EXPECT_EQ(b.points, 8);
        EXPECT_EQ(b.font, "MS Shell Dlg");
        EXPECT_EQ((b.style & DS_CENTER) != 0, centred);
        EXPECT_EQ(b.style & (WS_POPUP | WS_CAPTION), static_cast<uint32_t>(WS_POPUP | WS_CAPTION));
    }
}

TEST(DialogBlock, EveryControlOfTheDriverDialogsReadsBack) {
    for (const DialogTemplate* t : kDriverDialogs) {
        SCOPED_TRACE(t->resourceId);
        const std::vector<uint8_t> bytes = win::buildDialogBlock(*t, true);
        Block b = walk(bytes);
        // Checked first, because items read past the end would compare as zeros and give
        // misleading failures.
        ASSERT_TRUE(b.consumedExactly);
        ASSERT_EQ(b.items.size(), t->controlCount);
        for (size_t i = 0; i < t->controlCount; ++i) {
            const ControlTemplate& c = t->controls[i];
            const Item& it = b.items[i];
            SCOPED_TRACE(c.id);
            EXPECT_EQ(it.offset % 4, 0u);
            EXPECT_EQ(it.x, c.rect.x);
            EXPECT_EQ(it.y, c.rect.y);
            EXPECT_EQ(it.cx, c.rect.width);
            EXPECT_EQ(it.cy, c.rect.height);
            EXPECT_EQ(it.id, static_cast<uint16_t>(c.id));
            EXPECT_EQ(it.windowClass, win::controlClass(c.kind).windowClass);
            // A drop-down list's entry carries empty text whatever text its template has.
            EXPECT_EQ(it.text, c.kind == ControlKind::DropDownList ? "" : c.text);
            EXPECT_EQ(it.style, win::controlStyle(*t, i));
            EXPECT_EQ(it.exStyle, win::controlClass(c.kind).exStyle);
            EXPECT_TRUE(it.style & WS_CHILD);
            EXPECT_EQ(it.extra, 0);
        }
    }
}

// Each case names a control by id and the style bits that must be set and must be clear after the
// template's state bits are turned into window styles.
TEST(DialogBlock, TemplateStateBitsBecomeWindowStyles) {
    struct Case {
        const DialogTemplate* dialog;
        int id;
        uint32_t set;
        uint32_t clear;
    };
    using namespace telvora;
    const Case cases[] = {
        // hidden in the template
        {&TARGET_SETUP_DIALOG, IDC_TARGET_FIRMWARE, 0, WS_VISIBLE},
        // disabled in the template
        {&TARGET_SETUP_DIALOG, IDC_TARGET_MORE, WS_VISIBLE | WS_DISABLED, 0},
        {&TARGET_SETUP_DIALOG, IDC_TARGET_CACHE_XDATA, WS_VISIBLE, WS_DISABLED},
        // the default button, and an ordinary one
        {&TARGET_SETUP_DIALOG, IDC_SETUP_OK, BS_DEFPUSHBUTTON, 0},
        {&TARGET_SETUP_DIALOG, IDC_SETUP_CANCEL, 0, BS_DEFPUSHBUTTON},
        // centred and hidden static text
        {&VOLTAGE_DIALOG, IDC_VOLTAGE_NOTE, SS_CENTER, WS_VISIBLE},
        // a radio run is one group: its first radio starts it, the others
        // continue it, and the control after it starts a new one
        {&VOLTAGE_DIALOG, IDC_VOLTAGE_33, WS_GROUP, 0},
        {&VOLTAGE_DIALOG, IDC_VOLTAGE_25, 0, WS_GROUP},
        {&VOLTAGE_DIALOG, IDC_VOLTAGE_15, 0, WS_GROUP},
        {&VOLTAGE_DIALOG, IDC_VOLTAGE_DONT_ASK, WS_GROUP, 0},
        {&FLASH_SETUP_DIALOG, IDC_FLASH_SECTOR_ERASE, WS_GROUP | WS_DISABLED, 0},
        {&FLASH_SETUP_DIALOG, IDC_FLASH_CHIP_ERASE, WS_DISABLED, WS_GROUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // controlCount serves as "not found"; if an id appeared twice, the last match would win.
        size_t index = c.dialog->controlCount;
        for (size_t i = 0; i < c.dialog->controlCount; ++i)
            if (c.dialog->controls[i].id == c.id) index = i;
        ASSERT_LT(index, c.dialog->controlCount);
        const uint32_t style = win::controlStyle(*c.dialog, index);
        EXPECT_EQ(style & c.set, c.set);
        EXPECT_EQ(style & c.clear, 0u);
    }
}

}  // namespace
