#pragma once
// External interrupts: evaluation on writes of EXTINT, EIE, EIF, IE, TCON; dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

void extintEvaluate();
extern DialogSlot extintDialog;

}  // namespace tlv51
