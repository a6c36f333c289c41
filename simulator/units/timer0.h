#pragma once
// Timer 0: watch and host-timer callback, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// Runs on writes of TH0, TL0, TCON, TMOD, CKCON, on PORT_T0 and from its host timer.
void timer0Update();
// Its host timer's callback: the update, skipped while it could change nothing.
void timer0Expired();
// Chip reset step; false when a register write failed.
bool timer0Reset();
extern DialogSlot timer0Dialog;

}  // namespace tlv51
