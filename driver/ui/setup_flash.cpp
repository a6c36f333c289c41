/*
 * Shows the flash download options held in settings() and writes them back only when OK is
 * clicked. onInit fills the check boxes, the byte edits (as 0x%.2X), the count and the four lists,
 * then applies the enable rules. Clicks on the program and erase boxes, or on a load box, re-run
 * those rules without touching the settings. When an edit loses the focus its text is checked and
 * rewritten; accept then reads every control into the settings and closes the dialog with OK.
 */
#include "driver/ui/setup_flash.h"

#include <cstdio>
#include <string>

#include "driver/flash/algorithm.h"
#include "driver/session/state.h"
#include "driver/ui/dialog_templates.h"
#include "driver/ui/number_entry.h"

namespace telvora {

namespace ui = platform::ui;

namespace {
// These bits of downloadFlags are the only ones the dialog reads or changes; setBit leaves the
// rest of the word as it is.
constexpr int32_t CHIP_ERASE_BIT = download_bit::kChipErase;
constexpr int32_t SECTOR_ERASE_BIT = download_bit::kSectorErase;
constexpr int32_t PROGRAM_BIT = download_bit::kProgram;
constexpr int32_t VERIFY_BIT = download_bit::kVerify;
constexpr int32_t BLANK_CHECK_BIT = download_bit::kBlankCheck;
// Only this much of an edit's text is read.
constexpr size_t EDIT_TEXT_READ = 4;

// Rebuilds the list and selects the entry whose value equals value. With no match the first entry
// stays selected, and with two matches the later one wins.
template <size_t N>
void fillCombo(ui::Dialog& dialog, int id, const ComboEntry (&entries)[N], int32_t value) {
    dialog.clearEntries(id);
    int selected = 0;
    for (size_t i = 0; i < N; ++i) {
        dialog.addEntry(id, entries[i].text);
        if (entries[i].value == value) selected = static_cast<int>(i);
    }
    dialog.setSelection(id, selected);
}

// Any selection outside the table, such as -1 when nothing is selected, gives the first entry's
// value.
template <size_t N>
int32_t comboValue(const ui::Dialog& dialog, int id, const ComboEntry (&entries)[N]) {
    const int selected = dialog.selection(id);
    return selected >= 0 && static_cast<size_t>(selected) < N ? entries[selected].value
                                                              : entries[0].value;
}

// Text "0x1FF" reads as "0x1F" and "12345" as "1234", so a longer entry is judged by its first
// four characters only.
std::string editText(const ui::Dialog& dialog, int id) {
    return dialog.text(id).substr(0, EDIT_TEXT_READ);
}

// Two upper-case hex digits, e.g. 10 gives "0x0A"; the longest text, "0xFF", fits the eight-byte
// buffer.
std::string byteText(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%.2X", value);
    return text;
}

// Only the bits of bit change: word 0x05 with bit 0x04 turned off becomes 0x01.
void setBit(int32_t& word, int32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// The option byte an edit shows, or null for other controls.
uint8_t* fieldByteOf(int id) {
    Settings& s = settings();
    for (const CommandEdit& e : FLASH_COMMAND_EDITS)
        if (e.edit == id) return &s.flashCmd[e.byteIndex];
    for (const LoadEdit& e : FLASH_LOAD_EDITS)
        if (e.edit == id) return &s.loadSfr[e.byteIndex];
    return nullptr;
}
}  // namespace

CSetupFlashTelvora::CSetupFlashTelvora() : Dialog(FLASH_SETUP_DIALOG) {}

void CSetupFlashTelvora::onInit() {
    const Settings& s = settings();
    const int32_t o = s.downloadFlags;
    setChecked(IDC_FLASH_PROGRAM, (o & PROGRAM_BIT) != 0);
    setChecked(IDC_FLASH_CACHE_ON, s.flashCh != 0);
    setChecked(IDC_FLASH_VERIFY, (o & VERIFY_BIT) != 0);
    // The erase box stands for either erase kind being set.
    setChecked(IDC_FLASH_ERASE, (o & (CHIP_ERASE_BIT | SECTOR_ERASE_BIT)) != 0);
    setChecked(IDC_FLASH_SECTOR_ERASE, (o & SECTOR_ERASE_BIT) != 0);
    setChecked(IDC_FLASH_CHIP_ERASE, (o & CHIP_ERASE_BIT) != 0);
    setChecked(IDC_FLASH_BLANK_CHECK, (o & BLANK_CHECK_BIT) != 0);
    // With neither kind set, chip erase is pre-checked, so the dialog does not open with both
    // kinds cleared.
    if (!checked(IDC_FLASH_SECTOR_ERASE) && !checked(IDC_FLASH_CHIP_ERASE))
        setChecked(IDC_FLASH_CHIP_ERASE, true);

    for (const CommandEdit& e : FLASH_COMMAND_EDITS)
        setText(e.edit, byteText(s.flashCmd[e.byteIndex]));
    for (const LoadEdit& e : FLASH_LOAD_EDITS) {
        setText(e.edit, byteText(s.loadSfr[e.byteIndex]));
        // Bit byteIndex of loadEnable holds each load box, e.g. byteIndex 2 is bit 0x04.
        setChecked(e.check, (s.loadEnable >> e.byteIndex & 1) != 0);
    }
    setText(IDC_FLASH_COUNT, std::to_string(s.flashCount));

    fillCombo(*this, IDC_FLASH_WRITE_UNIT, WRITE_UNIT_ENTRIES, s.writeUnit);
    // Any blank value but 0x00 is an erased 0xFF.
    fillCombo(*this, IDC_FLASH_BLANK_VALUE, BLANK_VALUE_ENTRIES, s.blankValue != 0 ? 0xFF : 0x00);
    fillCombo(*this, IDC_FLASH_SECTOR_SIZE, SECTOR_ERASE_SIZE_ENTRIES, s.flashSes);
    fillCombo(*this, IDC_FLASH_CHIP_SIZE, CHIP_ERASE_SIZE_ENTRIES, s.flashCes);

    for (int id : {IDC_FLASH_PROGRAM, IDC_FLASH_BLANK_CHECK, IDC_FLASH_VERIFY, IDC_FLASH_ERASE})
        setEnabled(id, true);
    // The rules read the check states, so they run after every box has been set.
    applyEnableRules();
    applyLoadRules();
}

// The write command controls follow Program. Each erase command and its label need Erase and their
// own kind checked, e.g. Erase with only Chip checked enables the chip command and disables the
// sector one.
void CSetupFlashTelvora::applyEnableRules() {
    const bool program = checked(IDC_FLASH_PROGRAM);
    const bool erase = checked(IDC_FLASH_ERASE);
    for (int id : {IDC_FLASH_WRITE_LABEL, IDC_FLASH_WRITE_CMD, IDC_FLASH_CACHE_ON})
        setEnabled(id, program);
    setEnabled(IDC_FLASH_SECTOR_ERASE, erase);
    setEnabled(IDC_FLASH_CHIP_ERASE, erase);
    const bool chip = erase && checked(IDC_FLASH_CHIP_ERASE);
    const bool sector = erase && checked(IDC_FLASH_SECTOR_ERASE);
    setEnabled(IDC_FLASH_CHIP_LABEL, chip);
    setEnabled(IDC_FLASH_CHIP_CMD, chip);
    setEnabled(IDC_FLASH_SECTOR_LABEL, sector);
    setEnabled(IDC_FLASH_SECTOR_CMD, sector);
}

void CSetupFlashTelvora::applyLoadRules() {
    for (const LoadEdit& e : FLASH_LOAD_EDITS) setEnabled(e.edit, checked(e.check));
}

void CSetupFlashTelvora::onClick(int id) {
    switch (id) {
        case IDC_FLASH_PROGRAM:
        case IDC_FLASH_ERASE:
        case IDC_FLASH_SECTOR_ERASE:
        case IDC_FLASH_CHIP_ERASE:
            applyEnableRules();
            return;
        case IDC_SETUP_OK:
            accept();
            return;
        case IDC_SETUP_CANCEL:
            endDialog(ui::kIdCancel);
            return;
        default:
            break;
    }
    // An id not handled above is matched against the load boxes; a match refreshes every load
    // edit.
    for (const LoadEdit& e : FLASH_LOAD_EDITS)
        if (e.check == id) applyLoadRules();
}

// The edit is rewritten from its own text; the option field waits for OK.
void CSetupFlashTelvora::onFocusLost(int id) {
    // A valid entry is rewritten as its low byte, e.g. "255" shows "0xFF" and "300" shows "0x2C";
    // invalid text shows the stored byte again.
    if (const uint8_t* stored = fieldByteOf(id)) {
        const CheckedValue v = readCheckedValue(editText(*this, id));
        setText(id, byteText(v.valid ? static_cast<uint8_t>(v.value) : *stored));
    } else if (id == IDC_FLASH_COUNT) {
        const CheckedValue v = readCheckedValue(editText(*this, id));
        const uint8_t count =
            v.valid && v.value > 0 ? static_cast<uint8_t>(v.value) : settings().flashCount;
        setText(id, std::to_string(count));
    }
}

void CSetupFlashTelvora::accept() {
    Settings& s = settings();
    int32_t& o = s.downloadFlags;
    setBit(o, PROGRAM_BIT, checked(IDC_FLASH_PROGRAM));
    s.flashCh = checked(IDC_FLASH_CACHE_ON) ? 1 : 0;
    setBit(o, VERIFY_BIT, checked(IDC_FLASH_VERIFY));
    setBit(o, BLANK_CHECK_BIT, checked(IDC_FLASH_BLANK_CHECK));
    if (checked(IDC_FLASH_ERASE)) {
        // When chip erase was set and is now unchecked, sector erase is forced on, so erase keeps
        // a kind even with both boxes cleared. Clearing both while only sector was set leaves
        // neither bit.
        const bool chipBefore = (o & CHIP_ERASE_BIT) != 0;
        setBit(o, SECTOR_ERASE_BIT, checked(IDC_FLASH_SECTOR_ERASE));
        setBit(o, CHIP_ERASE_BIT, checked(IDC_FLASH_CHIP_ERASE));
        if (chipBefore && (o & CHIP_ERASE_BIT) == 0) o |= SECTOR_ERASE_BIT;
    } else {
        // Erase off clears both kinds; the next onInit then pre-checks chip erase.
        o &= ~(CHIP_ERASE_BIT | SECTOR_ERASE_BIT);
    }
    // Rebuilt from zero, so bits with no load box end up cleared.
    s.loadEnable = 0;
    for (const LoadEdit& e : FLASH_LOAD_EDITS) {
        if (checked(e.check)) s.loadEnable |= static_cast<uint8_t>(1u << e.byteIndex);
        // Each load byte is stored whether or not its box is checked.
        s.loadSfr[e.byteIndex] = readByteValue(editText(*this, e.edit));
    }
    for (const CommandEdit& e : FLASH_COMMAND_EDITS)
        s.flashCmd[e.byteIndex] = readByteValue(editText(*this, e.edit));
    s.flashCount = readByteValue(editText(*this, IDC_FLASH_COUNT));
    s.writeUnit = static_cast<uint8_t>(comboValue(*this, IDC_FLASH_WRITE_UNIT, WRITE_UNIT_ENTRIES));
    s.blankValue =
        static_cast<uint8_t>(comboValue(*this, IDC_FLASH_BLANK_VALUE, BLANK_VALUE_ENTRIES));
    s.flashSes = comboValue(*this, IDC_FLASH_SECTOR_SIZE, SECTOR_ERASE_SIZE_ENTRIES);
    s.flashCes = comboValue(*this, IDC_FLASH_CHIP_SIZE, CHIP_ERASE_SIZE_ENTRIES);
    endDialog(ui::kIdOk);
}

bool runFlashSetup() {
    CSetupFlashTelvora dialog;
    return dialog.doModal() == ui::kIdOk;
}

}  // namespace telvora
