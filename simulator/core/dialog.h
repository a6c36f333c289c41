#pragma once
// What every peripheral dialog shares: the life cycle behind the dialog and
// menu records, number entry with its two messages, the register operations
// (byte field, word field, bit box, VTR bit box, register notification,
// output-pin guard) and the refresh-only-on-change bookkeeping.
//
// How a unit writes its dialog:
//   class CTimer0 : public UnitDialog {
//   public:
//       explicit CTimer0(DialogSlot& slot) : UnitDialog(kTimer0Template, slot) {}
//       void refresh() override { ... if (tcon_.changed(now)) setText(...); ... }
//   protected:
//       void setUp() override { ... }             // labels, disabled controls
//       void onFocusLost(int id) override { if (id == 3001) byteField(*this, id, sfr::TH0); }
//   };
//   DialogSlot timer0Dialog = dialogSlot<timer0Dialog, CTimer0>();
// The menu record then takes &timer0Dialog.record and chooseDialog.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/agsi.h"
#include "platform/ui/dialog.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

// ---- Number entry -----------------------------------------------------------------

enum class EntryWidth : uint8_t { Bits8, Bits16, Bits24 };

inline constexpr uint32_t entryLimit(EntryWidth width) {
    return width == EntryWidth::Bits8    ? 0x100u
           : width == EntryWidth::Bits16 ? 0x10000u
                                         : 0x1000000u;
}
// "0x%02X", "0x%04X" or "0x%06X".
std::string formatValue(uint32_t value, EntryWidth width);

enum class EntryStatus : uint8_t { Ok, Invalid, OutOfRange };
struct ParsedNumber {
    EntryStatus status = EntryStatus::Invalid;
    uint32_t value = 0;
};
// Binary (…b), octal (…o), hexadecimal (…h or ?x…) or decimal text; the
// value must be below limit.
ParsedNumber parseNumber(std::string_view text, uint32_t limit);

inline constexpr const char* kInvalidNumberText =
    "You have entered an invalid number!\nThe previous value will be restored.\nExamples:\n"
    "Binary number: 00010010b\nBinary number: 00010010B\nOctal number: 22o\nOctal number: 22O\n"
    "Decimal number: 18\nHex number: 0x12\nHex number: 0X12\nHex number: 12h\nHex number: 12H\n";
inline constexpr const char* kInvalidNumberCaption = "Invalid number";
inline constexpr const char* kOutOfRangeText = "You have entered a number that is out of range!\n";
inline constexpr const char* kOutOfRangeCaption = "Out of range";
inline constexpr const char* kOutputPinText =
    "You have tried to modify a port pin\nwhich is configured as output!\n";
inline constexpr const char* kOutputPinCaption = "Port error";

// Beep (unless told not to), then a task-modal error box with only OK.
void errorBox(const char* text, const char* caption, bool beep = true);

// Takes the field's entry. On success the field shows the value in the
// display format and value is set; on failure the message is shown, the
// field shows previous and false comes back.
bool takeEntry(platform::ui::Dialog& dialog, int field, EntryWidth width, uint32_t previous,
               uint32_t& value);

// ---- Register operations ---------------------------------------------------------------

// SFR := the field's 8-bit entry (memory write, no watch fires); false and
// nothing written on a bad entry.
bool byteField(platform::ui::Dialog& dialog, int field, uint8_t sfr);
// low/high SFRs := the field's 16-bit entry.
bool wordField(platform::ui::Dialog& dialog, int field, uint8_t lowSfr, uint8_t highSfr);
void bitBox(uint8_t sfr, uint8_t mask, bool checked);
void vtrBitBox(Vtr vtr, uint32_t mask, bool checked);
// Re-writes the SFR's value with AgsiWriteSFR so every watch on it fires,
// then redraws the host's windows. Does nothing when called from inside a
// notification.
void notifyRegister(uint8_t sfr);
// False (after the "Port error" box) when a mask bit is driven low by the
// port's latch; the caller then changes nothing.
bool outputPinGuard(uint8_t portSfr, uint8_t mask);

// A check box that shows and edits bits of one SFR.
struct SfrBox {
    int id;
    uint8_t sfr;
    uint8_t mask;
};
// The box with this id, or nullptr.
template <size_t N>
const SfrBox* findBox(const SfrBox (&boxes)[N], int id) {
    for (const SfrBox& box : boxes)
        if (box.id == id) return &box;
    return nullptr;
}
// Checks each box of boxes on sfr by value (all of them when sfr is 0).
template <size_t N>
void showBoxes(platform::ui::Dialog& dialog, const SfrBox (&boxes)[N], uint8_t sfr,
               uint32_t value) {
    for (const SfrBox& box : boxes)
        if (sfr == 0 || box.sfr == sfr) dialog.setChecked(box.id, (value & box.mask) != 0);
}

// ---- Refresh on change --------------------------------------------------------------------

// The value a dialog showed last. prime() makes every bit look changed, for
// the first refresh after opening.
struct Shown {
    uint32_t last = 0;
    void prime(uint32_t current) { last = ~current; }
    // Bits of now that differ from what was shown; remembers now.
    uint32_t update(uint32_t now) {
        uint32_t changed = now ^ last;
        last = now;
        return changed;
    }
};

// ---- Life cycle ------------------------------------------------------------------------

class UnitDialog;

// A unit's dialog record and the dialog object while it exists. The record
// comes first so that the host's record pointer leads back to the slot.
struct DialogSlot {
    AgsiDialog record;
    UnitDialog* object;
    UnitDialog* (*make)(DialogSlot& slot);
};

class UnitDialog : public platform::ui::Dialog {
  public:
    UnitDialog(const platform::ui::DialogTemplate& tmpl, DialogSlot& slot)
        : Dialog(tmpl), slot_(slot) {}
    // Reloads the controls from the simulator's registers and VTRs.
    virtual void refresh() = 0;

  protected:
    // The unit's own set-up at opening (labels, disabled controls).
    virtual void setUp() {}
    void onInit() override;
    void onActivate(bool active) override;
    void onClose() override;
    DialogSlot& slot() { return slot_; }

  private:
    DialogSlot& slot_;
};

// Menu item chosen: closes the dialog if it exists, else opens it.
void chooseDialog(AgsiDialog* record);
// The record's refresh and close functions.
void refreshDialog(DialogSlot& slot);
void killDialog(AgsiDialog* record);

template <DialogSlot& S>
void refreshSlot() {
    refreshDialog(S);
}
template <class D>
UnitDialog* makeDialog(DialogSlot& slot) {
    return new D(slot);
}
template <DialogSlot& S, class D>
DialogSlot dialogSlot() {
    return DialogSlot{
        {0, nullptr, 0, {-1, -1, -1, -1}, &refreshSlot<S>, &killDialog}, nullptr, &makeDialog<D>};
}

}  // namespace tlv51
