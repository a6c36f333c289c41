#include "simulator/units/ports.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

PortsState portsState;

void writePortPins(int port, uint8_t value) {
    portsState.writingPins = true;
    writeVtr(kPortPins[port], value);
    portsState.writingPins = false;
}

template <int N>
void portRead() {
    uint8_t& pins = portsState.pins[N];
    pins = static_cast<uint8_t>(readVtr(kPortPins[N]));
    setSfrReadValue(readSfr(kPortLatches[N]) & pins);
}

template <int N>
void portWrite() {
    uint8_t& pins = portsState.pins[N];
    pins &= readSfr(kPortLatches[N]);
    if (!displayOnly()) writePortPins(N, pins);
}

template <int N>
void portPinWritten() {
    if (portsState.writingPins) return;
    uint8_t& pins = portsState.pins[N];
    pins = static_cast<uint8_t>(readVtr(kPortPins[N]));
    const uint8_t latch = readSfr(kPortLatches[N]);
    if ((latch & pins) != pins) errorBox(kOutputPinText, kOutputPinCaption, false);
    if (!displayOnly()) writePortPins(N, latch & pins);
}

template void portRead<0>();
template void portRead<1>();
template void portRead<2>();
template void portRead<3>();
template void portWrite<0>();
template void portWrite<1>();
template void portWrite<2>();
template void portWrite<3>();
template void portPinWritten<0>();
template void portPinWritten<1>();
template void portPinWritten<2>();
template void portPinWritten<3>();

}  // namespace tlv51
