#include "simulator/units/timer2.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void timer2Update() {}

bool timer2Reset() {
    return true;
}
}  // namespace tlv51
