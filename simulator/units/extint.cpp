#include "simulator/units/extint.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void extintEvaluate() {}
}  // namespace tlv51
