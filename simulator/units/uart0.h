#pragma once
// UART 0: watch callbacks, mode-2 engine, chip reset step, baud display, dialog.

#include <cstdint>
#include <deque>

#include "simulator/core/dialog.h"

namespace tlv51 {

// SCON0 and PCON bits.
namespace scon {
inline constexpr uint8_t MODE = 0xC0, SM2 = 0x20, REN = 0x10, TB8 = 0x08, RB8 = 0x04;
inline constexpr uint8_t TI = 0x02, RI = 0x01;
inline constexpr uint8_t SMOD0 = 0x80;  // PCON
}  // namespace scon

// Bit-clock steps per frame: 10 bits of 16 steps in mode 1, 11 in modes 2 and 3.
inline constexpr uint8_t kMode1FrameSteps = 160;
inline constexpr uint8_t kMode23FrameSteps = 176;

struct Uart0State {
    uint8_t txByte = 0;  // SBUF0 as written
    bool txPending = false;
    uint8_t txSteps = 0;
    // Input from S0IN, oldest first. It grows as needed: values come from the
    // user or a script and none may be dropped.
    std::deque<uint32_t> rxQueue;
    uint8_t rxSteps = 0;
    uint8_t txToggle = 0;  // without SMOD0 only every second overflow counts
    uint8_t rxToggle = 0;
    uint64_t lastClock = 0;  // mode-2 clock
    uint32_t remainder = 0;
    bool sbufCapture = false;   // SBUF0 writes start a transmission
    bool inputCapture = false;  // S0IN writes are queued
    bool busy = false;          // mode-2 engine
};
extern Uart0State uart0State;

// Write of SBUF0 by the program.
void uart0TransmitStart();
// Write of S0IN.
void uart0QueueInput();
// Write of UART0_OV.
void uart0Tick();
// Reads and writes of SCON0, and the host timer.
void uart0Mode2();
// Chip reset step: S0IN := 0xFFFF and UART0_OV := 0 on the way; false when a
// register write failed.
bool uart0Reset();

// Clock periods per mode-2 bit-clock step: a frame of 176 steps lasts 11
// bits at fosc/64 (fosc/32 with SMOD0), the rate the dialog shows.
inline constexpr uint32_t mode2StepPeriods(bool smod0) {
    return smod0 ? 2 : 4;
}

struct BaudRates {
    uint32_t transmit;
    uint32_t receive;
};
// From the SFRs 0x80..0xFF (sfrs[0] is 0x80) and the oscillator in Hz.
BaudRates uart0BaudRates(const uint8_t* sfrs, uint32_t fosc);

extern DialogSlot uart0Dialog;

}  // namespace tlv51
