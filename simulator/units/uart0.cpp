#include "simulator/units/uart0.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

void uart0TransmitStart() {}

void uart0QueueInput() {}

void uart0Tick() {}

void uart0Mode2() {}

bool uart0Reset() {
    bool ok = writeVtr(Vtr::S0IN, 0xFFFF);
    ok = writeVtr(Vtr::UART0_OV, 0) && ok;
    return ok;
}
}  // namespace tlv51
