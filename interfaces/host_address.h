#pragma once
// The host's 32-bit address: the space tag in bits 24 to 31 and the offset
// in the 24 bits below.

#include <cstdint>

#include "interfaces/agdi.h"

namespace hostaddr {

inline constexpr uint32_t kOffsetMask = 0xFFFFFF;
inline constexpr uint32_t kCodeTag = uint32_t{AG_TAG_CODE_FF} << 24;
inline constexpr uint32_t kIdataTag = uint32_t{AG_TAG_IDATA} << 24;
// Code banks 0 to 63 as the host tags them.
inline constexpr uint8_t kFirstBankSpace = 0x80;

// Two code addresses at the same offset, whatever bank or tag they carry.
inline constexpr bool sameCode(uint32_t a, uint32_t b) {
    return ((a ^ b) & kOffsetMask) == 0;
}

}  // namespace hostaddr
