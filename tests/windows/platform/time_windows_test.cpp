/*
 * Checks the Windows clocks against the system. The real clock's tick count is the system's
 * GetTickCount, and its sleep waits at least the time asked. A virtual clock installed as the
 * default makes a sleep return at once and only advance its own count, and installing null brings
 * the real clock back.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/time/clock.h"

namespace {

TEST(RealClock, isTheSystemTickCountAndSleepWaits) {
    platform::RealClock clock;
    const uint32_t system = ::GetTickCount();
    const uint32_t ticks = clock.tickCount();
    // Unsigned subtraction: a count read just after the system's is a few ms larger, so the
    // difference stays under 1000 even when the 32-bit count wraps between the two reads.
    EXPECT_LT(ticks - system, 1000u) << "the same count, not one of its own";
    const uint64_t fineBefore = platform::RealClock::microseconds();
    clock.sleep(40);
    const uint64_t fineAfter = platform::RealClock::microseconds();
    // Lower bounds only: a loaded machine may sleep longer, never shorter.
    EXPECT_GE(fineAfter - fineBefore, 39000u);
    EXPECT_GE(clock.tickCount() - ticks, 20u) << "ticks advance (10 to 16 ms steps)";
    EXPECT_GE(platform::RealClock::microseconds(), fineAfter) << "monotonic";
}

TEST(DefaultClock, isTheRealOneUnlessReplaced) {
    platform::VirtualClock virtualClock(5);
    platform::setDefaultClock(&virtualClock);
    platform::defaultClock().sleep(60000);  // returns at once
    // The virtual clock was built with 5, so one sleep of 60000 ms leaves it at 60005, with no
    // real waiting.
    EXPECT_EQ(virtualClock.tickCount(), 60005u);
    platform::setDefaultClock(nullptr);
    EXPECT_NE(dynamic_cast<platform::RealClock*>(&platform::defaultClock()), nullptr);
}

}  // namespace
