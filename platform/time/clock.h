#pragma once
// Time as the deliverables see it: a millisecond sleep and a 32-bit tick
// count that wraps after 2^32 ms, as the Windows one does. Everything that
// waits goes through a Clock so tests can run long time-outs in no time.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class Clock {
  public:
    // Something another party signals (a system event): whether it is
    // signalled, blocking on the system for at most blockMs (0: only look).
    using Signal = std::function<bool(uint32_t blockMs)>;

    virtual ~Clock() = default;
    virtual void sleep(uint32_t ms) = 0;
    virtual uint32_t tickCount() const = 0;
    // Waits up to ms of this clock's time for the signal; true when it came.
    // This form looks once a millisecond, so the span passes on a test's
    // clock; the real clock hands it to one system wait.
    virtual bool waitFor(const Signal& signalled, uint32_t ms);
};

class RealClock final : public Clock {
  public:
    void sleep(uint32_t ms) override;
    uint32_t tickCount() const override;
    bool waitFor(const Signal& signalled, uint32_t ms) override { return signalled(ms); }
    // A fine monotonic count for spans shorter than the tick count resolves
    // (on Windows the tick count moves in steps of 10 to 16 ms).
    static uint64_t microseconds();
};

// Sleeping advances time at once. Listeners hear of every advance so an
// emulated device can run for the time the caller slept.
class VirtualClock final : public Clock {
  public:
    using Listener = std::function<void(uint64_t nowMs, uint32_t advancedMs)>;

    explicit VirtualClock(uint64_t startMs = 0) : now_(startMs) {}

    void sleep(uint32_t ms) override { advance(ms); }
    uint32_t tickCount() const override;

    void advance(uint32_t ms);
    uint64_t nowMs() const;

    // Returns a handle for removeListener.
    int addListener(Listener listener);
    void removeListener(int handle);

  private:
    mutable std::mutex mutex_;
    uint64_t now_;
    int nextHandle_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
};

// The clock the process uses unless a test or host installs another.
Clock& defaultClock();
void setDefaultClock(Clock* clock);  // nullptr restores the real clock

}  // namespace platform
