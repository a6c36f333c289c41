#pragma once
// I2C slave: dialog only, no watches.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace i2cs {
// 0xF2: DA (control view) and RREQ (status view) share bit 0
inline constexpr uint8_t DA = 0x01, RREQ = 0x01, TREQ = 0x02;
}  // namespace i2cs

extern DialogSlot i2csDialog;

}  // namespace tlv51
