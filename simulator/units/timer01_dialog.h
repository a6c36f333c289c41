#pragma once
// The "Timer/Counter 0" and "Timer/Counter 1" dialogs: one layout, each
// with its own timer's bits.

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace timerid {
inline constexpr int kMode = 4001;  // drop-down, TMOD mode bits
inline constexpr int kKind = 4002;  // drop-down "Timer" / "Counter"
inline constexpr int kTcon = 4003;
inline constexpr int kTmod = 4004;
inline constexpr int kTh = 4005;
inline constexpr int kTl = 4006;
inline constexpr int kTr = 4007;
inline constexpr int kTf = 4008;
inline constexpr int kGate = 4009;
inline constexpr int kPrescale = 4010;  // T0M / T1M
inline constexpr int kPin = 4011;       // T0 / T1 pin
inline constexpr int kGatePin = 4012;   // GATE0 / GATE1 pin
inline constexpr int kStatus = 4013;
}  // namespace timerid

}  // namespace tlv51
