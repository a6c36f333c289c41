#include "simulator/units/timer2.h"

#include <gtest/gtest.h>

#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::UnitTimer;
using tlv51::Vtr;
namespace sfr = tlv51::sfr;
namespace t2 = tlv51::t2;

void setCount(uint8_t low, uint8_t high, uint32_t value) {
    fake().memory[low] = static_cast<uint8_t>(value);
    fake().memory[high] = static_cast<uint8_t>(value >> 8);
}
uint32_t count(uint8_t low, uint8_t high) {
    return fake().memory[high] * 256u + fake().memory[low];
}

struct Timer2Case {
    const char* name;
    uint8_t t2con, ckcon;
    uint32_t count, reload;
    uint64_t periods;
    uint32_t count2, reload2;
    uint8_t flags;  // TF2 / EXF2 after
    size_t uartTicks;
};

void PrintTo(const Timer2Case& c, std::ostream* os) {
    *os << c.name;
}

class Timer2Modes : public TimerUartTest, public ::testing::WithParamInterface<Timer2Case> {};

TEST_P(Timer2Modes, countsReloadsAndClocksTheUart) {
    const Timer2Case& c = GetParam();
    poke(sfr::CKCON, c.ckcon);
    setCount(sfr::TL2, sfr::TH2, c.count);
    setCount(sfr::RLDL, sfr::RLDH, c.reload);
    write(sfr::T2CON, c.t2con);
    advance(c.periods);
    tlv51::timer2Update();
    EXPECT_EQ(count(sfr::TL2, sfr::TH2), c.count2);
    EXPECT_EQ(count(sfr::RLDL, sfr::RLDH), c.reload2);
    EXPECT_EQ(sfr(sfr::T2CON) & (t2::TF2 | t2::EXF2), c.flags);
    EXPECT_EQ(vtr(Vtr::UART0_OV).writes.size(), c.uartTicks);
    for (uint32_t v : vtr(Vtr::UART0_OV).writes) EXPECT_EQ(v, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Timer2Modes,
    ::testing::Values(
        // name, T2CON, CKCON, count, reload, periods, count', reload', flags, UART ticks
        Timer2Case{"autoReloadFromFfffToReload", t2::TR2, 0, 0xFFFF, 0xFF00, 12, 0xFF00, 0xFF00,
                   t2::TF2, 1},
        Timer2Case{"captureOverflowsToZero", t2::TR2 | t2::CPRL, 0, 0xFFFF, 0xFF00, 12, 0, 0xFF00,
                   t2::TF2, 1},
        Timer2Case{"t2mDividesByFour", t2::TR2, t2::T2M, 0x1000, 0, 40, 0x100A, 0, 0, 0},
        Timer2Case{"tclkCountsEverySecondPeriod", t2::TR2 | t2::TCLK, t2::T2M, 0x1000, 0, 40,
                   0x1014, 0, 0, 0},
        Timer2Case{"baudGeneratorReloadsRepeatedly", t2::TR2 | t2::RCLK, 0, 0xFFF0, 0xFFF0, 2 * 48,
                   0xFFF0, 0xFFF0, t2::TF2, 3},
        Timer2Case{"stoppedCountsNothing", 0, 0, 0x1234, 0, 1200, 0x1234, 0, 0, 0}),
    [](const ::testing::TestParamInfo<Timer2Case>& info) { return std::string(info.param.name); });

TEST_F(TimerUartTest, t2exEdgeSetsExf2AlwaysAndReloadsOrCapturesOnlyWhileRunning) {
    struct Case {
        const char* name;
        uint8_t t2con;
        uint32_t count2, reload2;
    } cases[] = {
        {"stoppedSetsExf2Only", t2::EXEN2, 0x1234, 0x5678},
        {"runningReloads", t2::EXEN2 | t2::TR2, 0x5678, 0x5678},
        {"runningCaptures", t2::EXEN2 | t2::TR2 | t2::CPRL, 0x1234, 0x1234},
        {"withoutExen2Nothing", t2::TR2, 0x1234, 0x5678},
    };
    for (const Case& c : cases) {
        SetUp();
        setVtr(Vtr::PORT_T2, 0x03);
        setCount(sfr::TL2, sfr::TH2, 0x1234);
        setCount(sfr::RLDL, sfr::RLDH, 0x5678);
        write(sfr::T2CON, c.t2con);
        setVtr(Vtr::PORT_T2, 0x01);  // T2EX falls
        EXPECT_EQ(count(sfr::TL2, sfr::TH2), c.count2) << c.name;
        EXPECT_EQ(count(sfr::RLDL, sfr::RLDH), c.reload2) << c.name;
        EXPECT_EQ((sfr(sfr::T2CON) & t2::EXF2) != 0, (c.t2con & t2::EXEN2) != 0) << c.name;
    }
}

TEST_F(TimerUartTest, timer2CounterCountsFallingEdgesOfT2) {
    setVtr(Vtr::PORT_T2, 0x01);
    setCount(sfr::TL2, sfr::TH2, 0xFFFF);
    setCount(sfr::RLDL, sfr::RLDH, 0x8000);
    write(sfr::T2CON, t2::TR2 | t2::CT2);
    advance(1200);
    tlv51::timer2Update();
    EXPECT_EQ(count(sfr::TL2, sfr::TH2), 0xFFFFu);
    setVtr(Vtr::PORT_T2, 0x00);
    EXPECT_EQ(count(sfr::TL2, sfr::TH2), 0x8000u);
    EXPECT_EQ(sfr(sfr::T2CON) & t2::TF2, t2::TF2);
}

TEST_F(TimerUartTest, timer2RearmDependsOnEt2AndBaudGenerator) {
    struct Case {
        const char* name;
        uint8_t ie, t2con;
        int64_t rearm;
    } cases[] = {
        {"et2SetWakesAtOverflow", t2::ET2, t2::TR2, 0x100},
        {"et2ClearWakesRarely", 0, t2::TR2, 0x100 + 0x1000000},
        {"baudGeneratorWakesAtOverflow", 0, t2::TR2 | t2::TCLK, 0x100},
        {"stoppedCancels", t2::ET2, 0, AGSI_TIMER_CANCEL},
    };
    for (const Case& c : cases) {
        SetUp();
        poke(sfr::IE, c.ie);
        setCount(sfr::TL2, sfr::TH2, 0xFF00);
        write(sfr::T2CON, c.t2con);
        EXPECT_EQ(hostTimer(UnitTimer::Timer2).lastSet, c.rearm) << c.name;
    }
}

TEST_F(TimerUartTest, readingTl2BringsTimer2UpToDate) {
    setCount(sfr::TL2, sfr::TH2, 0xFFF0);
    write(sfr::T2CON, t2::TR2);  // ET2 clear: the host timer is far out
    tlv51::mainClock.clockPeriods += 12 * 0x20;
    EXPECT_EQ(read(sfr::TL2), 0x10);
    EXPECT_EQ(sfr(sfr::T2CON) & t2::TF2, t2::TF2);
}

TEST_F(TimerUartTest, timer2ResetClearsRegistersButKeepsPins) {
    setVtr(Vtr::PORT_T2, 0x02);
    setCount(sfr::TL2, sfr::TH2, 0x1234);
    poke(sfr::CKCON, 0xFF);
    write(sfr::T2CON, 0xFF);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::T2CON), 0);
    EXPECT_EQ(count(sfr::TL2, sfr::TH2), 0u);
    EXPECT_EQ(sfr(sfr::CKCON) & t2::T2M, 0);
    EXPECT_EQ(vtr(Vtr::PORT_T2).value, 0x02u);
    EXPECT_FALSE(hostTimer(UnitTimer::Timer2).armed);

    tlv51::chip.displayOnly = true;
    write(sfr::T2CON, 0x04);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::T2CON), 0x04);  // display-only: no register writes
}

}  // namespace
}  // namespace tlv51test
