#pragma once
// The "I2C Bus Controler - Master" dialog's controls (the core-configuration
// lists are in i2cm::kConfig).

namespace tlv51 {

namespace i2cmid {
inline constexpr int kControl = 3223;  // I2CMCR
inline constexpr int kRun = 3158, kStart = 3224, kStop = 3225, kAck = 3226, kHs = 3227;
inline constexpr int kStatus = 3230;  // I2CMSR
inline constexpr int kBusy = 3231;    // to 3237 for BUS_BUSY
inline constexpr int kTimerPeriod = 3254;
inline constexpr int kSpeedMode = 3240;
inline constexpr int kPeriod = 3242;
inline constexpr int kFrequency = 3255;
inline constexpr int kSlaveAddress = 3238;
inline constexpr int kReceiveSend = 3243;
inline constexpr int kBuffer = 3239;
}  // namespace i2cmid

}  // namespace tlv51
