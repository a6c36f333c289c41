#pragma once
// The "I2C Bus Controller - Slave" dialog's controls.

namespace tlv51 {

namespace i2csid {
inline constexpr int kDa = 3158, kTreq = 3244, kRreq = 3245;
inline constexpr int kOwnAddress = 3246, kBuffer = 3247;
}  // namespace i2csid

}  // namespace tlv51
