#include "simulator/core/dialog.h"

#include <cstdio>

#include "platform/ui/message_box.h"
#include "simulator/core/host.h"

namespace tlv51 {

namespace {

constexpr size_t kMaxEntryChars = 99;

constexpr bool isDigitIn(char c, unsigned base) {
    if (c >= '0' && c <= '9') return unsigned(c - '0') < base;
    if (base == 16) return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}
constexpr unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    return unsigned(c - 'A' + 10);
}
bool allOf(std::string_view text, bool (*allowed)(char)) {
    for (char c : text)
        if (!allowed(c)) return false;
    return true;
}

// What a C unsigned conversion in this base reads from the start of text
// (a leading 0x is skipped for base 16). Saturates beyond 32 bits, as a
// too-large value is out of range anyway.
bool convert(std::string_view text, unsigned base, uint64_t& value) {
    size_t i = 0;
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        isDigitIn(text[2], 16))
        i = 2;
    size_t first = i;
    value = 0;
    for (; i < text.size() && isDigitIn(text[i], base); ++i) {
        value = value * base + digitValue(text[i]);
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;
    }
    return i > first;
}

}  // namespace

std::string formatValue(uint32_t value, EntryWidth width) {
    char text[16];
    const char* format = width == EntryWidth::Bits8    ? "0x%02X"
                         : width == EntryWidth::Bits16 ? "0x%04X"
                                                       : "0x%06X";
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

ParsedNumber parseNumber(std::string_view text, uint32_t limit) {
    if (text.size() > kMaxEntryChars) text = text.substr(0, kMaxEntryChars);
    ParsedNumber result;
    if (text.empty()) return result;
    const char last = text.back();
    uint64_t value = 0;
    bool read = false;
    if (last == 'o' || last == 'O') {
        if (!allOf(text, [](char c) { return isDigitIn(c, 8) || c == 'o' || c == 'O'; }))
            return result;
        read = convert(text, 8, value);
    } else if (last == 'h' || last == 'H' ||
               (text.size() > 1 && (text[1] == 'x' || text[1] == 'X'))) {
        std::string hex(text);
        if (hex.size() > 1 && (hex[1] == 'x' || hex[1] == 'X')) hex[0] = '0';
        if (!allOf(hex, [](char c) {
                return isDigitIn(c, 16) || c == 'h' || c == 'H' || c == 'x' || c == 'X';
            }))
            return result;
        read = convert(hex, 16, value);
    } else if (last == 'b' || last == 'B') {
        std::string_view digits = text.substr(0, text.size() - 1);
        if (!allOf(digits, [](char c) { return c == '0' || c == '1'; })) return result;
        read = convert(digits, 2, value);
    } else {
        if (!allOf(text, [](char c) { return isDigitIn(c, 10); })) return result;
        read = convert(text, 10, value);
    }
    if (!read) return result;
    result.value = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
    result.status = value < limit ? EntryStatus::Ok : EntryStatus::OutOfRange;
    return result;
}

void errorBox(const char* text, const char* caption, bool beep) {
    platform::ui::messageBox(text, caption, platform::ui::Buttons::Ok, platform::ui::Icon::Error,
                             beep);
}

bool takeEntry(platform::ui::Dialog& dialog, int field, EntryWidth width, uint32_t previous,
               uint32_t& value) {
    ParsedNumber parsed = parseNumber(dialog.text(field), entryLimit(width));
    switch (parsed.status) {
        case EntryStatus::Ok:
            dialog.setText(field, formatValue(parsed.value, width));
            value = parsed.value;
            return true;
        case EntryStatus::Invalid:
            errorBox(kInvalidNumberText, kInvalidNumberCaption);
            break;
        case EntryStatus::OutOfRange:
            errorBox(kOutOfRangeText, kOutOfRangeCaption);
            break;
    }
    dialog.setText(field, formatValue(previous, width));
    return false;
}

bool byteField(platform::ui::Dialog& dialog, int field, uint8_t sfr) {
    uint32_t value = 0;
    if (!takeEntry(dialog, field, EntryWidth::Bits8, readSfrMemory(sfr), value)) return false;
    writeSfrMemory(sfr, static_cast<uint8_t>(value));
    return true;
}

bool wordField(platform::ui::Dialog& dialog, int field, uint8_t lowSfr, uint8_t highSfr) {
    uint32_t previous = readSfrMemory(highSfr) * 256u + readSfrMemory(lowSfr);
    uint32_t value = 0;
    if (!takeEntry(dialog, field, EntryWidth::Bits16, previous, value)) return false;
    writeSfrMemory(lowSfr, static_cast<uint8_t>(value & 0xFF));
    writeSfrMemory(highSfr, static_cast<uint8_t>(value >> 8));
    return true;
}

void bitBox(uint8_t sfr, uint8_t mask, bool checked) {
    uint8_t value = readSfrMemory(sfr);
    writeSfrMemory(sfr, checked ? uint8_t(value | mask) : uint8_t(value & ~mask));
}

void vtrBitBox(Vtr vtr, uint32_t mask, bool checked) {
    uint32_t value = readVtr(vtr);
    writeVtr(vtr, checked ? value | mask : value & ~mask);
}

void notifyRegister(uint8_t sfr) {
    static bool running = false;
    if (running) return;
    running = true;
    uint8_t value = readSfr(sfr, 0xFF);
    writeSfrMemory(sfr, value);
    value = readSfrMemory(sfr);
    writeSfr(sfr, value, 0xFF);
    updateWindows();
    running = false;
}

bool outputPinGuard(uint8_t portSfr, uint8_t mask) {
    if ((readSfrMemory(portSfr) & mask) == mask) return true;
    updateWindows();
    errorBox(kOutputPinText, kOutputPinCaption);
    return false;
}

// ---- Life cycle ---------------------------------------------------------------

void UnitDialog::onInit() {
    if (slot_.record.rect.left != -1) moveTo(slot_.record.rect.left, slot_.record.rect.top);
    setUp();
    refresh();
}

void UnitDialog::onActivate(bool active) {
    host.AgsiHandleFocus(active ? reinterpret_cast<AGSIWINDOW>(platform::ui::windowOf(*this))
                                : nullptr);
}

void UnitDialog::onClose() {
    platform::ui::Rect r = windowRect();
    slot_.record.rect = {r.x, r.y, r.x + r.width, r.y + r.height};
    slot_.record.window = nullptr;
    destroy();
    slot_.object = nullptr;
    delete this;  // nothing of the dialog is touched after its close
}

namespace {
DialogSlot& slotOf(AgsiDialog* record) {
    // The record is the slot's first member.
    return *reinterpret_cast<DialogSlot*>(record);
}
}  // namespace

void chooseDialog(AgsiDialog* record) {
    if (record == nullptr) return;
    DialogSlot& slot = slotOf(record);
    if (slot.object != nullptr) {
        slot.object->userClose();
        return;
    }
    UnitDialog* dialog = slot.make(slot);
    slot.object = dialog;
    dialog->create();
    // The host is told of the window that shows the dialog; without one the
    // dialog is given up and the menu item tries again next time.
    const intptr_t window = platform::ui::windowOf(*dialog);
    slot.record.window = reinterpret_cast<AGSIWINDOW>(window);
    if (window == 0) {
        dialog->destroy();
        slot.object = nullptr;
        delete dialog;
    }
}

void refreshDialog(DialogSlot& slot) {
    if (slot.object != nullptr) slot.object->refresh();
}

void killDialog(AgsiDialog* record) {
    if (record == nullptr) return;
    DialogSlot& slot = slotOf(record);
    if (slot.object != nullptr) slot.object->userClose();
    slot.object = nullptr;
    slot.record.open = 0;
    slot.record.window = nullptr;
}

}  // namespace tlv51
