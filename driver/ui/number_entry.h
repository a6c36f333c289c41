#pragma once
// Number entry of the driver's dialogs: hexadecimal when the text ends in h
// or has an x as its second character (either case), else decimal.

#include <cstdint>
#include <string>

namespace telvora {

struct CheckedValue {
    bool valid = false;
    uint32_t value = 0;
};

// The checked reading: valid flag plus value (kept to 32 bits).
CheckedValue readCheckedValue(const std::string& text);
// A 32-bit value; invalid text reads as 0.
uint32_t readValue32(const std::string& text);
// A byte; invalid text or a value above 255 reads as 0.
uint8_t readByteValue(const std::string& text);

}  // namespace telvora
