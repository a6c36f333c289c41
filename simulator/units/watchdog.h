#pragma once
// Watchdog: WDCON and TA write handlers, host-timer update, chip reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

void watchdogWdconWritten();
void watchdogTaWritten();
// Host-timer callback.
void watchdogUpdate();
// Chip reset step; false when a register write failed.
bool watchdogReset();
extern DialogSlot watchdogDialog;

}  // namespace tlv51
