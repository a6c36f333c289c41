#pragma once
// Host addresses as the IDE passes them: the memory space in the top byte.

#include <cstdint>

#include "interfaces/agdi.h"

namespace telvora::testing {

constexpr uint32_t kCode = uint32_t{AG_TAG_CODE_FF} << 24;
constexpr uint32_t kXdata = uint32_t{AG_TAG_XDATA} << 24;
constexpr uint32_t kPdata = uint32_t{AG_TAG_PDATA} << 24;
constexpr uint32_t kData = uint32_t{AG_TAG_DATA} << 24;
constexpr uint32_t kIdata = uint32_t{AG_TAG_IDATA} << 24;

}  // namespace telvora::testing
