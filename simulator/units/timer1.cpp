#include "simulator/units/timer1.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void timer1Update() {}

bool timer1Reset() {
    return true;
}
}  // namespace tlv51
