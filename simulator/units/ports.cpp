#include "simulator/units/ports.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

template <int N>
void portRead() {}
template <int N>
void portWrite() {}
template <int N>
void portPinWritten() {}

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
