#pragma once
// What timers 0, 1 and 2 and the UART's mode-2 clock share: turning elapsed
// clock periods into increments, and advancing a counter by many increments
// in one go (no loop per count). Also the state of timers 0 and 1.

#include <cstdint>

#include "simulator/core/host.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

// Increments for the clock periods since the previous update; what is left
// over carries into the next one. 32-bit arithmetic, as the unit keeps only
// the low half of the count apart.
struct Prescaled {
    uint32_t increments;
    uint32_t remainder;
};
constexpr Prescaled prescale(uint64_t now, uint64_t last, uint32_t remainder, uint32_t divider) {
    uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(last) + remainder;
    // A timer that overflows every few increments updates after nearly every
    // instruction: most updates end here, the rest mostly divide by a constant.
    if (elapsed < divider) return {0, elapsed};
    if (divider == 12) return {elapsed / 12, elapsed % 12};
    if (divider == 4) return {elapsed / 4, elapsed % 4};
    return {elapsed / divider, elapsed % divider};
}

// A counter at count advanced by n increments. It overflows when it would
// reach top and then restarts at reload (reload < top, count < top).
struct Counted {
    uint32_t count;
    uint32_t overflows;
};
constexpr Counted countUp(uint32_t count, uint32_t n, uint32_t top, uint32_t reload) {
    uint32_t toFirst = top - count;
    if (n < toFirst) return {count + n, 0};
    uint32_t rest = n - toFirst;
    uint32_t period = top - reload;
    if (rest < period) return {reload + rest, 1};  // frequent updates see one overflow at most
    return {reload + rest % period, 1 + rest / period};
}

// Per timer state between updates.
struct Timer01State {
    uint64_t lastClock = 0;  // clock-period count at the end of the last update
    uint32_t remainder = 0;  // clock periods not yet turned into increments
    uint8_t pinLevel = 0;    // counter input seen by the last update (1 = high)
    bool busy = false;       // the update's own register writes do not re-enter it
    // What the last update of a running timer left, for a host-timer call
    // that comes before the next increment: the clock count at which that
    // increment falls due, the registers the outcome depends on, and the
    // re-arm value. quietUntil 0: no such shortcut.
    uint64_t quietUntil = 0;
    uint64_t quietRegisters = 0;
    int64_t quietRearm = 0;
};

extern Timer01State timer0State;
extern Timer01State timer1State;

// TCON and TMOD bits.
namespace t01 {
inline constexpr uint8_t TF1 = 0x80, TR1 = 0x40, TF0 = 0x20, TR0 = 0x10;
inline constexpr uint8_t GATE = 0x08, CT = 0x04, MODE = 0x03;  // in a timer's TMOD nibble
inline constexpr uint8_t T0M = 0x08, T1M = 0x10;               // CKCON
}  // namespace t01

}  // namespace tlv51
