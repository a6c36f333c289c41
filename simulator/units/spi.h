#pragma once
// SPI: chip reset step and dialog; no watches.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

// Chip reset step; false when a register write failed.
bool spiReset();
extern DialogSlot spiDialog;

}  // namespace tlv51
