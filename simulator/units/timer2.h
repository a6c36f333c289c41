#pragma once
// Timer 2: watch and host-timer callback, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// Runs on reads and writes of TL2, TH2, writes of T2CON, CKCON, on PORT_T2 and on its host timer.
void timer2Update();
// Chip reset step; false when a register write failed.
bool timer2Reset();
extern DialogSlot timer2Dialog;

}  // namespace tlv51
