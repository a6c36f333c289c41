#pragma once
// The "Timer/Counter 2" dialog's controls.

namespace tlv51 {

namespace timer2id {
inline constexpr int kMode = 4101;  // read-only text
inline constexpr int kT2con = 4102;
inline constexpr int kCount = 4103;   // TH2:TL2
inline constexpr int kReload = 4104;  // RLDH:RLDL
inline constexpr int kTf2 = 4105;
inline constexpr int kExf2 = 4106;
inline constexpr int kTr2 = 4107;
inline constexpr int kCt2 = 4108;
inline constexpr int kCprl = 4109;
inline constexpr int kExen2 = 4110;
inline constexpr int kTclk = 4111;
inline constexpr int kRclk = 4112;
inline constexpr int kT2m = 4113;
inline constexpr int kT2ex = 4114;   // PORT_T2 bit 1
inline constexpr int kT2Pin = 4115;  // PORT_T2 bit 0
}  // namespace timer2id

}  // namespace tlv51
