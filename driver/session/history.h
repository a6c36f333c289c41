#pragma once
// The instruction history the host pages through: up to 1024 code
// addresses, newest first, filled by the trace decoder.

#include <cstdint>

namespace telvora {

constexpr uint32_t kHistorySize = 1024;

// Newest first; index 0 of the array is history index 1. The count is the
// session's historyCount.
void addHistoryEntry(uint32_t address);  // becomes the newest
void clearHistory();
uint32_t historyEntry(uint32_t index);  // 1-based, 0 when out of range

uint32_t histFunc(uint16_t code, int32_t index, int32_t direction);

}  // namespace telvora
