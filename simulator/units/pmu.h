#pragma once
// Power management unit: keeps HIP and LIP in STATUS equal to the priority
// level of the running interrupt routine, updated on the watched writes;
// dialog for the PCON power bits and the status register.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace pmu {
// PCON
inline constexpr uint8_t PMM = 0x01, STOP = 0x02, SWB = 0x04;
// STATUS
inline constexpr uint8_t SPRA0 = 0x01, SPTA0 = 0x02, SPRA1 = 0x04, SPTA1 = 0x08;
inline constexpr uint8_t LIP = 0x20, HIP = 0x40;
inline constexpr uint8_t kLevelMask = HIP | LIP;
inline constexpr uint8_t kShownMask = 0x6F;
}  // namespace pmu

void pmuUpdate();
extern DialogSlot pmuDialog;

}  // namespace tlv51
