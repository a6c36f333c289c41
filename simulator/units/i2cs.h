#pragma once
// I2C slave: dialog only, no watches.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

extern DialogSlot i2csDialog;

}  // namespace tlv51
