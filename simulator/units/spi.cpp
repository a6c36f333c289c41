#include "simulator/units/spi.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

bool spiReset() {
    return true;
}
}  // namespace tlv51
