#pragma once
// The "Serial Peripheral Interface" dialog's controls.

namespace tlv51 {

namespace spiid {
inline constexpr int kSpcr = 4301;
inline constexpr int kSpie = 4302, kSpe = 4303, kMstr = 4304, kCpol = 4305, kCpha = 4306;
inline constexpr int kClockRate = 4307;  // drop-down list
inline constexpr int kSpsr = 4308;       // read-only
inline constexpr int kSpif = 4309, kWcol = 4310, kModf = 4311;
inline constexpr int kSpdr = 4312;
inline constexpr int kSscr = 4313;
inline constexpr int kSs0 = 4314;  // SS0O .. SS7O at kSs0 + bit; show only
inline constexpr int kSsPin = 4322;
inline constexpr int kMasterClock = 4323;  // read-only
}  // namespace spiid

}  // namespace tlv51
