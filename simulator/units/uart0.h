#pragma once
// UART 0: watch callbacks, mode-2 engine, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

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
extern DialogSlot uart0Dialog;

}  // namespace tlv51
