#pragma once
// I2C master: no watches, the program's accesses are plain SFR accesses.
// The dialog shows and edits the registers and works out the SCL period and
// frequency from I2CMTP, the oscillator and the core configuration.

#include <cstdint>
#include <string>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace i2cm {
// I2CMCR (control view of 0xF5)
inline constexpr uint8_t RUN = 0x01, START = 0x02, STOP = 0x04, ACK = 0x08, HS = 0x10;
// I2CMSA
inline constexpr uint8_t RS = 0x01;
// I2CMTP: timer period in bits 6..0, speed mode in bit 7
inline constexpr uint8_t kPeriodMask = 0x7F, kSpeedMode = 0x80;
// The dialog writes its opening value under this mask.
inline constexpr uint8_t kOpeningMask = 0xEF;
inline constexpr uint8_t kOpeningPeriod = 3;

// One core-configuration value: its list shows first..last, the value is
// the entry itself.
struct ConfigItem {
    int id;
    int first, last, initial;
};
inline constexpr ConfigItem kConfig[] = {
    {3248, 2, 15, 6},  // SCL_LOW_PERIOD
    {3249, 2, 15, 4},  // SCL_HIGH_PERIOD
    {3250, 1, 14, 3},  // DATA_SETUP_TIME
    {3251, 2, 15, 6},  // START_SETUP_TIME
    {3252, 2, 15, 6},  // START_HOLD_TIME
    {3253, 2, 15, 4},  // STOP_SETUP_TIME
};
inline constexpr int kConfigCount = 6;
inline constexpr int kSclLow = 0, kSclHigh = 1;  // indexes into kConfig

// SCL period in nanoseconds, unsigned 32-bit: (2 D + 2) (low + high) (1e9 / F)
// with D the period bits of I2CMTP. 0 when the oscillator is outside 1 Hz..1 GHz.
inline constexpr uint32_t sclPeriod(uint8_t i2cmtp, uint32_t fosc, uint32_t low, uint32_t high) {
    if (fosc == 0) return 0;
    const uint32_t d = i2cmtp & kPeriodMask;
    return (2 * d + 2) * (low + high) * (1000000000u / fosc);
}
// "4000 nS", and "250 kHz" or "2 MHz"; "-" where no period can be shown.
std::string periodText(uint32_t periodNs);
std::string frequencyText(uint32_t periodNs);
}  // namespace i2cm

// The core configuration chosen in the dialog (only SCL low and high enter
// any computation).
struct I2cmState {
    int config[i2cm::kConfigCount] = {6, 4, 3, 6, 6, 4};
};
extern I2cmState i2cmState;

extern DialogSlot i2cmDialog;

}  // namespace tlv51
