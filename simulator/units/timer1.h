#pragma once
// Timer 1: watch and host-timer callback, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// Runs on writes of TH1, TL1, TCON, TMOD, CKCON, on PORT_T1 and from its host timer.
void timer1Update();
// Its host timer's callback: the update, skipped while it could change nothing.
void timer1Expired();
// Chip reset step; false when a register write failed.
bool timer1Reset();
extern DialogSlot timer1Dialog;

}  // namespace tlv51
