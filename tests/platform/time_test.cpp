/*
 * Tests the virtual clock, whose sleep and advance move its time at once and notify listeners. Its
 * 32-bit tick count wraps while nowMs keeps 64 bits. Further tests cover waitFor on the virtual
 * and real clocks, and the default clock that setDefaultClock replaces and nullptr restores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/time/clock.h"

namespace {

using platform::VirtualClock;

TEST(VirtualClock, longSleepReturnsAtOnceWithTicksAdvanced) {
    // The clock starts at 1000 ms, so a 5000 ms sleep gives a tick difference of 5000 and a nowMs
    // of 6000, with no real waiting.
    VirtualClock clock(1000);
    uint32_t before = clock.tickCount();
    clock.sleep(5000);
    EXPECT_EQ(clock.tickCount() - before, 5000u);
    EXPECT_EQ(clock.nowMs(), 6000u);
}

TEST(VirtualClock, tickCountWrapsAt32Bits) {
    // The clock starts 2 ms below the 32-bit limit: 0xFFFFFFFD + 5 = 0x100000002, whose low 32
    // bits give a tick count of 2.
    VirtualClock clock(0xFFFFFFFFull - 2);
    uint32_t before = clock.tickCount();
    clock.sleep(5);
    EXPECT_EQ(clock.tickCount(), 2u);
    // Unsigned differences stay right across the wrap, as callers rely on.
    EXPECT_EQ(clock.tickCount() - before, 5u);
    EXPECT_EQ(clock.nowMs(), 0x100000002ull);
}

TEST(VirtualClock, listenersHearEveryAdvanceUntilRemoved) {
    VirtualClock clock;
    std::vector<std::pair<uint64_t, uint32_t>> heard;
    int handle = clock.addListener([&](uint64_t now, uint32_t ms) { heard.emplace_back(now, ms); });
    clock.sleep(1);
    clock.advance(10);
    clock.removeListener(handle);
    clock.sleep(7);
    ASSERT_EQ(heard.size(), 2u);
    // Each listener call gets the new time and the step: the sleep of 1 gives (1, 1), the advance
    // of 10 gives (11, 10), and the sleep of 7 after removal is not heard.
    EXPECT_EQ(heard[0], std::make_pair(uint64_t{1}, 1u));
    EXPECT_EQ(heard[1], std::make_pair(uint64_t{11}, 10u));
}

TEST(VirtualClock, listenerMayReadAndSleepOnTheClock) {
    VirtualClock clock;
    uint32_t seen = 0;
    bool nested = false;
    // The listener sleeps once from inside its own call; nested stops the recursion, since that
    // inner sleep calls the listener again.
    clock.addListener([&](uint64_t, uint32_t) {
        seen = clock.tickCount();
        if (!nested) {
            nested = true;
            clock.sleep(2);
        }
    });
    clock.sleep(3);
    EXPECT_EQ(clock.tickCount(), 5u);
    // The outer call reads 3 and then sleeps; the inner call, made at 3 + 2 = 5 ms, sets seen
    // last.
    EXPECT_EQ(seen, 5u);
}

// A wait for a signal: on the virtual clock it looks without blocking once a
// millisecond, so the time-out passes on that clock; the real clock gives
// the whole span to one system wait.
TEST(ClockWait, aSignalIsAwaitedOnTheClocksOwnTime) {
    struct Case {
        const char* what;
        int signalledAtLook;  // -1: never
        bool expected;
        uint64_t advancedMs;
        size_t looks;
    };
    // Never signalled: looks at 0 through 250 ms make 251 looks and spend 250 ms. Signalled at
    // index 3: the fourth look, after 3 ms. Index 0: the first look, with no time spent.
    for (const Case& c : {Case{"never signalled", -1, false, 250, 251},
                          Case{"signalled at the fourth look", 3, true, 3, 4},
                          Case{"signalled at once", 0, true, 0, 1}}) {
        SCOPED_TRACE(c.what);
        VirtualClock clock(7);
        std::vector<uint32_t> blocks;
        const bool came = clock.waitFor(
            [&](uint32_t blockMs) {
                blocks.push_back(blockMs);
                // A look reports the signal when its zero-based index equals signalledAtLook; -1
                // never matches.
                return static_cast<int>(blocks.size()) - 1 == c.signalledAtLook;
            },
            250);
        EXPECT_EQ(came, c.expected);
        EXPECT_EQ(clock.nowMs() - 7, c.advancedMs);
        EXPECT_EQ(blocks.size(), c.looks);
        // Every look on the virtual clock asks to block 0 ms, because the clock's own sleeping
        // moves the time.
        EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 0u), static_cast<long>(blocks.size()));
    }
    platform::RealClock real;
    std::vector<uint32_t> blocks;
    EXPECT_FALSE(real.waitFor(
        [&](uint32_t blockMs) {
            blocks.push_back(blockMs);
            return false;
        },
        250));
    // The real clock makes one look that may block the whole 250 ms.
    EXPECT_EQ(blocks, std::vector<uint32_t>{250});
}

TEST(DefaultClock, installedClockIsUsedAndNullRestoresRealOne) {
    VirtualClock clock(42);
    platform::setDefaultClock(&clock);
    EXPECT_EQ(&platform::defaultClock(), &clock);
    platform::defaultClock().sleep(8);
    // 42 + 8 = 50, so the sleep went to the installed clock.
    EXPECT_EQ(clock.tickCount(), 50u);
    // Restores the real clock, so later tests do not keep using this one, which dies with the
    // test.
    platform::setDefaultClock(nullptr);
    EXPECT_NE(&platform::defaultClock(), &clock);
}

}  // namespace
