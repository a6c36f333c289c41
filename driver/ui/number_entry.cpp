/*
 * Turns text typed into an edit into a number, read as hexadecimal when it has an h suffix or an x
 * in second place and as decimal otherwise. The two wrappers turn bad input into 0.
 */
#include "driver/ui/number_entry.h"

#include <cctype>

namespace telvora {

namespace {
bool isHexMarker(char c) {
    return c == 'h' || c == 'H' || c == 'x' || c == 'X';
}
}  // namespace

// For example "0x1F" and "1Fh" both give 31 and "12" gives 12. Signs, spaces and stray letters
// make the result invalid, and digits past 32 bits drop the high bits.
CheckedValue readCheckedValue(const std::string& text) {
    CheckedValue r;
    if (text.empty()) return r;
    const bool hex = text.back() == 'h' || text.back() == 'H' ||
                     (text.size() >= 2 && (text[1] == 'x' || text[1] == 'X'));
    bool anyDigit = false;
    uint32_t value = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (hex) {
            // Any marker is skipped wherever it stands, so "1h2h" reads as 0x12.
            if (isHexMarker(c)) continue;
            if (!std::isxdigit(u)) return r;
            const uint32_t digit =
                std::isdigit(u) ? u - '0' : static_cast<uint32_t>(std::tolower(u) - 'a' + 10);
            value = value << 4 | digit;
        } else {
            if (!std::isdigit(u)) return r;
            value = value * 10 + (u - '0');
        }
        anyDigit = true;
    }
    // Markers alone ("h", "xh") hold no number.
    if (!anyDigit) return r;
    r.valid = true;
    r.value = value;
    return r;
}

uint32_t readValue32(const std::string& text) {
    const CheckedValue v = readCheckedValue(text);
    return v.valid ? v.value : 0;
}

uint8_t readByteValue(const std::string& text) {
    const CheckedValue v = readCheckedValue(text);
    // A value above 0xFF, such as "100h" = 256, gives 0 just like invalid text.
    return v.valid && v.value <= 0xFF ? static_cast<uint8_t>(v.value) : 0;
}

}  // namespace telvora
