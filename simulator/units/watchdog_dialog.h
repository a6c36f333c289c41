#pragma once
// The "Watchdog Timer" dialog's controls.

namespace tlv51 {

namespace watchdogid {
inline constexpr int kTimeout = 4201;  // drop-down list
inline constexpr int kOverflowIn = 4202;
inline constexpr int kResetIn = 4203;
inline constexpr int kWdcon = 4204;
inline constexpr int kEwt = 4205;
inline constexpr int kRwt = 4206;
inline constexpr int kWdif = 4207;
inline constexpr int kWtrf = 4208;
}  // namespace watchdogid

inline constexpr const char* kResetDisabledText = "<Disabled>";

}  // namespace tlv51
