#pragma once
// The "Power Management Unit" dialog's controls.

namespace tlv51 {

namespace pmuid {
inline constexpr int kStop = 3158, kPmm = 3191, kSwb = 3192;
inline constexpr int kHip = 3193, kLip = 3194, kSpta0 = 3195, kSpra0 = 3196, kSpta1 = 3197,
                     kSpra1 = 3198;
}  // namespace pmuid

}  // namespace tlv51
