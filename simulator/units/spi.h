#pragma once
// SPI: registers only, no transfers are simulated (no watch, timer or pin
// logic); chip reset step and dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace spi {
// SPCR
inline constexpr uint8_t SPIE = 0x80, SPE = 0x40, SPR2 = 0x20, MSTR = 0x10;
inline constexpr uint8_t CPOL = 0x08, CPHA = 0x04, SPR1 = 0x02, SPR0 = 0x01;
inline constexpr uint8_t kRateMask = SPR2 | SPR1 | SPR0;
// SPSR
inline constexpr uint8_t SPIF = 0x80, WCOL = 0x40, MODF = 0x10;
inline constexpr uint32_t kSsPin = 0x100;  // PORT_SPI
inline constexpr int kRateCount = 8;
inline constexpr const char* kRateTexts[kRateCount] = {"Fosc / 4",   "Fosc / 8",  "Fosc / 16",
                                                       "Fosc / 32",  "Fosc / 64", "Fosc / 128",
                                                       "Fosc / 256", "Fosc / 512"};
// Clock-rate index i = SPR2 SPR1 SPR0; the master clock is fosc / 2^(i+2).
inline constexpr int rateIndex(uint8_t spcr) {
    return ((spcr & SPR2) ? 4 : 0) | (spcr & (SPR1 | SPR0));
}
inline constexpr uint8_t rateBits(int index) {
    return static_cast<uint8_t>((index & 4) * 8 + (index & 3));
}
inline constexpr uint32_t masterClock(uint32_t fosc, int index) {
    return fosc >> (index + 2);
}
}  // namespace spi

// Chip reset step; false when a register write failed.
bool spiReset();
extern DialogSlot spiDialog;

}  // namespace tlv51
