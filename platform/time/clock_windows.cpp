#include <windows.h>

#include "platform/time/clock.h"

namespace platform {

void RealClock::sleep(uint32_t ms) {
    ::Sleep(ms);
}

// The system's own count, with its wrap after 2^32 ms and its resolution, so
// time-outs behave as they do for every other program on the machine.
uint32_t RealClock::tickCount() const {
    return ::GetTickCount();
}

uint64_t RealClock::microseconds() {
    // The counter's frequency is fixed at boot.
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    // Whole seconds and the rest apart, so the product cannot overflow.
    return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

}  // namespace platform
