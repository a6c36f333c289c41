#pragma once
// The "External Interrupts" dialog's controls.

namespace tlv51 {

namespace extintid {
inline constexpr int kInt0Pin = 3158, kInt1Pin = 3162;
inline constexpr int kInt2Pin = 3163;  // to 3167 for INT6; disabled
inline constexpr int kIe0 = 3168, kIe1 = 3169;
inline constexpr int kInt2f = 3170;  // to 3174
inline constexpr int kEx0 = 3175, kEx1 = 3176;
inline constexpr int kEint2 = 3177;  // to 3181
inline constexpr int kPx0 = 3182, kPx1 = 3183;
inline constexpr int kPint2 = 3184;  // to 3188
inline constexpr int kIt0 = 3189, kIt1 = 3190;
inline constexpr int kPx0h = 3191, kPx1h = 3192;  // disabled
inline constexpr int kPint2h = 3193;              // to 3197; disabled
}  // namespace extintid

}  // namespace tlv51
