#pragma once
// Timer 2: watch and host-timer callback, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// T2CON bits.
namespace t2 {
inline constexpr uint8_t TF2 = 0x80, EXF2 = 0x40, RCLK = 0x20, TCLK = 0x10;
inline constexpr uint8_t EXEN2 = 0x08, TR2 = 0x04, CT2 = 0x02, CPRL = 0x01;
inline constexpr uint8_t T2M = 0x20;                      // CKCON
inline constexpr uint8_t ET2 = 0x20;                      // IE (and PT2 in IP)
inline constexpr uint8_t T2_PIN = 0x01, T2EX_PIN = 0x02;  // PORT_T2
}  // namespace t2

struct Timer2State {
    uint64_t lastClock = 0;
    uint32_t remainder = 0;
    uint8_t t2Level = 0;    // T2 counter input seen by the last update
    uint8_t t2exLevel = 0;  // T2EX input seen by the last update
    bool busy = false;
};
extern Timer2State timer2State;

// Runs on reads and writes of TL2, TH2, writes of T2CON, CKCON, on PORT_T2 and on its host timer.
void timer2Update();
// Chip reset step; false when a register write failed.
bool timer2Reset();
extern DialogSlot timer2Dialog;

}  // namespace tlv51
