#include "simulator/units/pmu.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

// The status follows the routine level only at the watched writes: no timer
// re-runs it (one would wake every clock period while EA is set).
void pmuUpdate() {
    if (displayOnly()) return;
    const uint8_t level = readSfr(sfr::STATUS) & pmu::kLevelMask;
    switch (isInInterrupt()) {
        case 2:
            if (!(level & pmu::HIP)) writeSfrMemory(sfr::STATUS, pmu::HIP);
            break;
        case 1:
            if (!(level & pmu::LIP)) writeSfrMemory(sfr::STATUS, pmu::LIP);
            break;
        default:
            if (level != 0) writeSfrMemory(sfr::STATUS, 0);
            break;
    }
}

}  // namespace tlv51
