#include "simulator/units/watchdog.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void watchdogWdconWritten() {}

void watchdogTaWritten() {}

void watchdogUpdate() {}

bool watchdogReset() {
    return true;
}
}  // namespace tlv51
