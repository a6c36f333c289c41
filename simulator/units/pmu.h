#pragma once
// Power management unit: status update on the watched writes; dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

void pmuUpdate();
extern DialogSlot pmuDialog;

}  // namespace tlv51
