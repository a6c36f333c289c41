#include <gtest/gtest.h>

#include <vector>

#include "platform/time/clock.h"

namespace {

using platform::VirtualClock;

TEST(VirtualClock, longSleepReturnsAtOnceWithTicksAdvanced) {
    VirtualClock clock(1000);
    uint32_t before = clock.tickCount();
    clock.sleep(5000);
    EXPECT_EQ(clock.tickCount() - before, 5000u);
    EXPECT_EQ(clock.nowMs(), 6000u);
}

TEST(VirtualClock, tickCountWrapsAt32Bits) {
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
    EXPECT_EQ(heard[0], std::make_pair(uint64_t{1}, 1u));
    EXPECT_EQ(heard[1], std::make_pair(uint64_t{11}, 10u));
}

TEST(VirtualClock, listenerMayReadAndSleepOnTheClock) {
    VirtualClock clock;
    uint32_t seen = 0;
    bool nested = false;
    clock.addListener([&](uint64_t, uint32_t) {
        seen = clock.tickCount();
        if (!nested) {
            nested = true;
            clock.sleep(2);
        }
    });
    clock.sleep(3);
    EXPECT_EQ(clock.tickCount(), 5u);
    EXPECT_EQ(seen, 5u);
}

TEST(DefaultClock, installedClockIsUsedAndNullRestoresRealOne) {
    VirtualClock clock(42);
    platform::setDefaultClock(&clock);
    EXPECT_EQ(&platform::defaultClock(), &clock);
    platform::defaultClock().sleep(8);
    EXPECT_EQ(clock.tickCount(), 50u);
    platform::setDefaultClock(nullptr);
    EXPECT_NE(&platform::defaultClock(), &clock);
}

}  // namespace
