/*
 * Shows and edits the watchdog unit: the time-out picked by CKCON WD1:WD0, the clock periods left
 * until WDIF and until the reset, and WDCON as a byte and as four bits. refresh first brings the
 * unit's counters up to date through watchdogUpdate and only then reads the SFRs, so the shown
 * counts match the present clock. Every WDCON edit, from the text field or a check box, goes
 * through watchdogDialogWrite, so it stands without the TA unlock. A time-out choice rewrites only
 * CKCON's top two bits.
 */
#include "simulator/units/watchdog_dialog.h"

#include <string>

#include "platform/ui/dialog.h"
#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/units/watchdog.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
using namespace watchdogid;

constexpr ControlTemplate kWatchdogControls[] = {
    {kNoId, ControlKind::Static, {7, 9, 40, 8}, "Time-Out:", 0},
    {kTimeout, ControlKind::DropDownList, {50, 7, 100, 60}, "", 0},
    {kNoId, ControlKind::Static, {7, 25, 40, 8}, "Overflow in:", 0},
    {kOverflowIn, ControlKind::Edit, {50, 23, 100, 12}, "", platform::ui::kStyleDisabled},
    {kNoId, ControlKind::Static, {7, 41, 40, 8}, "Reset in:", 0},
    {kResetIn, ControlKind::Edit, {50, 39, 100, 12}, "", platform::ui::kStyleDisabled},
    {kNoId, ControlKind::Static, {7, 59, 40, 8}, "WDCON:", 0},
    {kWdcon, ControlKind::Edit, {50, 57, 34, 12}, "", 0},
    {kEwt, ControlKind::CheckBox, {7, 75, 34, 10}, "EWT", 0},
    {kRwt, ControlKind::CheckBox, {44, 75, 34, 10}, "RWT", 0},
    {kWdif, ControlKind::CheckBox, {81, 75, 34, 10}, "WDIF", 0},
    {kWtrf, ControlKind::CheckBox, {118, 75, 34, 10}, "WTRF", 0},
};
constexpr DialogTemplate kWatchdogTemplate{109, "Watchdog Timer", 160, 92, kWatchdogControls};

constexpr SfrBox kWdconBoxes[] = {{kEwt, sfr::WDCON, wd::EWT},
                                  {kRwt, sfr::WDCON, wd::RWT},
                                  {kWdif, sfr::WDCON, wd::WDIF},
                                  {kWtrf, sfr::WDCON, wd::WTRF}};

std::string clocks(uint64_t n) {
    return std::to_string(n) + " clocks";
}

}  // namespace

class CWatchdog : public UnitDialog {
  public:
    explicit CWatchdog(DialogSlot& slot) : UnitDialog(kWatchdogTemplate, slot) {}

    void refresh() override {
        watchdogUpdate();
        uint8_t sfrs[128] = {};
        // Reads the whole SFR area 0x80 to 0xFF in one call; each register is then found at its
        // address minus 0x80.
        readSfrs(0x80, sfrs, sizeof sfrs);
        const uint8_t wdcon = sfrs[sfr::WDCON - 0x80];
        // WD1:WD0 are CKCON bits 7:6, giving 0 to 3 to index kTimeouts; CKCON 0x80 gives 2 and a
        // time-out of 8388608 periods.
        const uint8_t select = (sfrs[sfr::CKCON - 0x80] & wd::kSelectMask) >> wd::kSelectShift;
        const uint32_t t = wd::kTimeouts[select];
        const WatchdogState& st = watchdogState;
        if (select_.update(select)) setSelection(kTimeout, select);
        // Periods left until WDIF, computed in 64 bits: with select 0 (131072) and a
        // timeoutCounter of 1000 it shows 130072 clocks.
        setText(kOverflowIn, clocks(uint64_t(t) - st.timeoutCounter));
        // The reset comes 512 periods after the time-out and only when EWT is set: with the same
        // numbers and a resetCounter of 1000 it shows 131584 - 1000 = 130584 clocks.
        setText(kResetIn, (wdcon & wd::EWT)
                              ? clocks(uint64_t(t) + wd::kResetDelay - st.resetCounter)
                              : std::string(kResetDisabledText));
        setText(kWdcon, formatValue(wdcon, EntryWidth::Bits8));
        setChecked(kEwt, wdcon & wd::EWT);
        setChecked(kRwt, wdcon & wd::RWT);
        setChecked(kWdif, wdcon & wd::WDIF);
        if (wtrf_.update(wdcon & wd::WTRF)) setChecked(kWtrf, wdcon & wd::WTRF);
    }

  protected:
    void setUp() override {
        for (const char* text : wd::kTimeoutTexts) addEntry(kTimeout, text);
        const uint8_t wdcon = readSfrMemory(sfr::WDCON);
        select_.prime((readSfrMemory(sfr::CKCON) & wd::kSelectMask) >> wd::kSelectShift);
        wtrf_.prime(wdcon & wd::WTRF);
    }

    void onFocusLost(int id) override {
        // The WDCON text reaches the unit only when byteField took it into the register.
        if (id == kWdcon && byteField(*this, id, sfr::WDCON)) watchdogDialogWrite();
    }

    void onClick(int id) override {
        // Each check box maps to one WDCON bit through kWdconBoxes; the bit is set or cleared to
        // match the box, then the write is made to stand.
        if (const SfrBox* box = findBox(kWdconBoxes, id)) {
            bitBox(box->sfr, box->mask, checked(id));
            watchdogDialogWrite();
        }
    }

    void onSelectionChange(int id) override {
        if (id != kTimeout) return;
        const int select = selection(kTimeout);
        // A negative selection leaves CKCON alone.
        if (select < 0) return;
        // The mask keeps CKCON's other bits; selection 3 writes 0xC0 into bits 7:6.
        writeSfr(sfr::CKCON, uint32_t(select) << wd::kSelectShift, wd::kSelectMask);
        notifyRegister(sfr::CKCON);
        updateWindows();
    }

  private:
    Shown select_, wtrf_;
};

DialogSlot watchdogDialog = dialogSlot<watchdogDialog, CWatchdog>();

}  // namespace tlv51
