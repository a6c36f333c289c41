/*
 * Implements the polling wait that clocks inherit, the virtual clock and the process-wide choice
 * of clock. The installed clock lives in the host's program services when there are any, else in a
 * static here; a null cell means the real clock. The virtual clock guards its time and its
 * listeners with one mutex.
 */
#include "platform/time/clock.h"

#include "platform/host/program_services.h"

namespace platform {

bool Clock::waitFor(const Signal& signalled, uint32_t ms) {
    const uint32_t start = tickCount();
    for (;;) {
        if (signalled(0)) return true;
        // Unsigned subtraction measures correctly across the wrap: a start of 0xFFFFFFF0 and a
        // tick of 0x10 give 0x20 ms elapsed.
        if (tickCount() - start >= ms) return false;
        sleep(1);
    }
}

uint32_t VirtualClock::tickCount() const {
    return static_cast<uint32_t>(nowMs());
}

uint64_t VirtualClock::nowMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// Listeners get a copy, so one added or removed during the callbacks counts only from the next
// advance.
void VirtualClock::advance(uint32_t ms) {
    std::vector<std::pair<int, Listener>> listeners;
    uint64_t now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
        now = now_;
        listeners = listeners_;
    }
    // Called without the lock so a listener may read the clock or sleep.
    for (auto& entry : listeners) entry.second(now, ms);
}

int VirtualClock::addListener(Listener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    int handle = nextHandle_++;
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

void VirtualClock::removeListener(int handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->first == handle) {
            listeners_.erase(it);
            return;
        }
    }
}

namespace {
RealClock realClock;

Clock*& currentCell() {
    const ProgramServices* services = programServices();
    return services ? *services->clock : local::clockCell();
}
}  // namespace

Clock*& local::clockCell() {
    static Clock* installed = nullptr;
    return installed;
}

Clock& defaultClock() {
    Clock* installed = currentCell();
    return installed ? *installed : realClock;
}
void setDefaultClock(Clock* clock) {
    currentCell() = clock;
}

}  // namespace platform
