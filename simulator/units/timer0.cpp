#include "simulator/units/timer0.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void timer0Update() {}

bool timer0Reset() {
    return true;
}
}  // namespace tlv51
