#pragma once
// The "Serial Channel 0" dialog's controls.

namespace tlv51 {

namespace uartid {
inline constexpr int kMode = 4201;  // drop-down, SCON0 bits 7..6
inline constexpr int kScon0 = 4202;
inline constexpr int kSbuf0 = 4203;
inline constexpr int kSm2 = 4204;
inline constexpr int kRen = 4205;
inline constexpr int kTb8 = 4206;
inline constexpr int kRb8 = 4207;
inline constexpr int kTi = 4208;
inline constexpr int kRi = 4209;
inline constexpr int kSmod0 = 4210;
inline constexpr int kRclk = 4211;
inline constexpr int kTclk = 4212;
inline constexpr int kTransmitBaud = 4213;
inline constexpr int kReceiveBaud = 4214;
}  // namespace uartid

}  // namespace tlv51
