/*
 * Implements the real clock on the standard steady clock, whose epoch is unspecified, so only
 * differences between readings mean anything; tickCount keeps the low 32 bits of its millisecond
 * count.
 */
#include <chrono>
#include <thread>

#include "platform/time/clock.h"

namespace platform {

namespace {
template <typename Unit>
uint64_t steadyCount() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

void RealClock::sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t RealClock::tickCount() const {
    return static_cast<uint32_t>(steadyCount<std::chrono::milliseconds>());
}

uint64_t RealClock::microseconds() {
    return steadyCount<std::chrono::microseconds>();
}

}  // namespace platform
