#include "driver/session/history.h"

#include <algorithm>
#include <array>

#include "driver/session/state.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace telvora {

namespace {
// A ring, so a trace rebuild adding thousands of entries moves none of them.
std::array<uint32_t, kHistorySize> gEntries{};
uint32_t gNewest = 0;  // slot of entry 1
using hostaddr::kCodeTag;
constexpr uint32_t kAddressMask = 0xFFFFFF;
}  // namespace

void addHistoryEntry(uint32_t address) {
    uint32_t& count = session().historyCount;
    gNewest = (gNewest + 1) % kHistorySize;
    gEntries[gNewest] = address & kAddressMask;
    count = std::min(count + 1, kHistorySize);
}

void clearHistory() {
    session().historyCount = 0;
}

uint32_t historyEntry(uint32_t index) {
    if (index == 0 || index > kHistorySize) return 0;
    return kCodeTag | gEntries[(gNewest + kHistorySize - (index - 1)) % kHistorySize];
}

uint32_t histFunc(uint16_t code, int32_t index, int32_t direction) {
    const int64_t count = session().historyCount;
    switch (code) {
        case AG_HIST_NEXT_INDEX:
            if (count == 0) return 0;
            if (direction != 0) return index < count ? static_cast<uint32_t>(index + 1) : 0;
            return index > 0 ? static_cast<uint32_t>(index - 1) : 0;
        case AG_HIST_ENTRY:
            return index < 0 ? 0 : historyEntry(static_cast<uint32_t>(index));
        case AG_HIST_COUNT:
            return session().cpuRunning ? 0 : static_cast<uint32_t>(count);
        default:
            return 0;
    }
}

}  // namespace telvora
