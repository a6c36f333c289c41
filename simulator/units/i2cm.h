#pragma once
// I2C master: dialog only, no watches.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

extern DialogSlot i2cmDialog;

}  // namespace tlv51
