#include "simulator/units/pmu.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void pmuUpdate() {}
}  // namespace tlv51
