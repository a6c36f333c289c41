/*
 * Shows the main clock dialog from a fixed template and binds its controls to the shared mainClock
 * state. refresh writes the instruction and clock period counts, the off-chip code range as 24-bit
 * entries and the processor choice as a radio pair. Editing a bound is committed when its box
 * loses focus and clicking a radio switches the processor; both then ask the host to redraw its
 * windows. setUp supplies the processor captions at run time, as the template leaves them empty.
 */
#include "simulator/core/clock_dialog.h"

#include <string>

#include "simulator/core/host.h"
#include "simulator/core/timing.h"

namespace tlv51 {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

constexpr ControlTemplate kClockControls[] = {
    {clockid::kInstructionsLabel, ControlKind::Static, {7, 7, 70, 8}, "Instruction number:", 0},
    {clockid::kInstructions, ControlKind::Static, {80, 7, 90, 8}, "", 0},
    {clockid::kPeriodsLabel, ControlKind::Static, {7, 19, 70, 8}, "Clock periods:", 0},
    {clockid::kPeriods, ControlKind::Static, {80, 19, 90, 8}, "", 0},
    {kNoId, ControlKind::GroupBox, {7, 32, 80, 44}, "Off-chip code", 0},
    {kNoId, ControlKind::Static, {12, 44, 24, 8}, "Begin: ", 0},
    {clockid::kBegin, ControlKind::Edit, {38, 42, 44, 12}, "", 0},
    {kNoId, ControlKind::Static, {12, 60, 24, 8}, "End:", 0},
    {clockid::kEnd, ControlKind::Edit, {38, 58, 44, 12}, "", 0},
    {clockid::kProcessorGroup, ControlKind::GroupBox, {92, 32, 80, 44}, "", 0},
    {clockid::kQz8051, ControlKind::Radio, {98, 44, 60, 10}, "", 0},
    {clockid::kQz80390, ControlKind::Radio, {98, 58, 60, 10}, "", 0},
};
constexpr DialogTemplate kClockTemplate{120, "Main Clock", 180, 84, kClockControls};

}  // namespace

DialogSlot clockDialog = dialogSlot<clockDialog, CDClock>();

CDClock::CDClock(DialogSlot& slot) : UnitDialog(kClockTemplate, slot) {}

void CDClock::setUp() {
    setText(clockid::kProcessorGroup, "Processor select");
    setText(clockid::kQz8051, "Qz8051");
    setText(clockid::kQz80390, "Qz80390");
}

void CDClock::refresh() {
    setText(clockid::kInstructions, std::to_string(mainClock.instructions));
    setText(clockid::kPeriods, std::to_string(mainClock.clockPeriods));
    setText(clockid::kBegin, formatValue(mainClock.offChipBegin, EntryWidth::Bits24));
    setText(clockid::kEnd, formatValue(mainClock.offChipEnd, EntryWidth::Bits24));
    // Exactly one radio is checked: any processor other than Qz80390 shows as Qz8051.
    bool wide = mainClock.processor == Processor::Qz80390;
    setChecked(clockid::kQz80390, wide);
    setChecked(clockid::kQz8051, !wide);
}

void CDClock::onFocusLost(int id) {
    if (id != clockid::kBegin && id != clockid::kEnd) return;
    // A reference to the matching field lets one path serve both bounds.
    uint32_t& bound = id == clockid::kBegin ? mainClock.offChipBegin : mainClock.offChipEnd;
    uint32_t value = 0;
    // takeEntry parses the box as a 24-bit value; on success the new bound replaces the old one.
    if (takeEntry(*this, id, EntryWidth::Bits24, bound, value)) {
        bound = value;
    } else {
        // A bad bound is dropped, not restored.
        bound = 0;
        // The box is rewritten so it shows the 0 now stored instead of the rejected text.
        setText(id, formatValue(0, EntryWidth::Bits24));
    }
    // Requested after either outcome, since the stored bound changed in both.
    updateWindows();
}

void CDClock::onClick(int id) {
    if (id != clockid::kQz8051 && id != clockid::kQz80390) return;
    // Any radio id other than Qz80390's selects Qz8051.
    mainClock.processor = id == clockid::kQz80390 ? Processor::Qz80390 : Processor::Qz8051;
    updateWindows();
}

}  // namespace tlv51
