#include "simulator/units/i2cm.h"

namespace tlv51 {

I2cmState i2cmState;

namespace i2cm {

std::string periodText(uint32_t periodNs) {
    return periodNs == 0 ? std::string("-") : std::to_string(periodNs) + " nS";
}

std::string frequencyText(uint32_t periodNs) {
    if (periodNs == 0) return "-";
    if (periodNs < 1000) return std::to_string(1000 / periodNs) + " MHz";
    return std::to_string(1000000 / periodNs) + " kHz";
}

}  // namespace i2cm

}  // namespace tlv51
