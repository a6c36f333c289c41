#pragma once
// The "Parallel Ports" dialog's controls: per port a latch field, a pins
// field and one box per bit of each (bit 7 at the left, ids counting down).

namespace tlv51 {

namespace portsid {
struct PortIds {
    int latch, pins;
    int latchBit0, pinBit0;  // bit b is at bit0 - b
};
inline constexpr PortIds kPorts[4] = {
    {3256, 3257, 3265, 3273},
    {3274, 3275, 3287, 3311},
    {3276, 3277, 3295, 3319},
    {3278, 3279, 3303, 3327},
};
inline constexpr int latchBox(int port, int bit) {
    return kPorts[port].latchBit0 - bit;
}
inline constexpr int pinBox(int port, int bit) {
    return kPorts[port].pinBit0 - bit;
}
}  // namespace portsid

}  // namespace tlv51
