#include <gtest/gtest.h>

#include "simulator/units/timer0.h"
#include "simulator/units/timer1.h"
#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::UnitTimer;
using tlv51::Vtr;
namespace sfr = tlv51::sfr;

TEST(CountUp, wrapsToReloadAndCountsOverflows) {
    struct Case {
        uint32_t count, n, top, reload, count2, overflows;
    } cases[] = {
        {0x10, 5, 256, 0, 0x15, 0},           // no overflow
        {0xFF, 1, 256, 0x80, 0x80, 1},        // reload on the wrap
        {0xF0, 35, 256, 0xF0, 0xF3, 2},       // 16 to the first wrap, then 16 per period
        {0x1FFF, 1, 0x2000, 0, 0, 1},         // 13-bit
        {0xFFFF, 0x20001, 0x10000, 0, 0, 3},  // many wraps in one go
    };
    for (const Case& c : cases) {
        tlv51::Counted r = tlv51::countUp(c.count, c.n, c.top, c.reload);
        EXPECT_EQ(r.count, c.count2) << c.count << "+" << c.n;
        EXPECT_EQ(r.overflows, c.overflows) << c.count << "+" << c.n;
    }
}

// One timer-mode run: registers before, clock periods, registers after.
struct TimerCase {
    const char* name;
    uint8_t tmod, tcon, th, tl, ckcon;
    uint64_t periods;
    uint8_t th2, tl2, tcon2;  // TCON flags after (TF0/TF1 only)
    size_t uartTicks;         // writes of UART0_OV
    int64_t rearm;            // the host timer of the timer that ran
};

void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class Timer01Modes : public TimerUartTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(Timer01Modes, countsOverflowsAndRearms) {
    const TimerCase& c = GetParam();
    const bool timer1 = c.tcon & tlv51::t01::TR1;
    poke(sfr::CKCON, c.ckcon);
    poke(sfr::TMOD, c.tmod);
    poke(timer1 ? sfr::TH1 : sfr::TH0, c.th);
    poke(timer1 ? sfr::TL1 : sfr::TL0, c.tl);
    write(sfr::TCON, c.tcon);
    advance(c.periods);
    timer1 ? tlv51::timer1Update() : tlv51::timer0Update();
    EXPECT_EQ(sfr(timer1 ? sfr::TH1 : sfr::TH0), c.th2);
    EXPECT_EQ(sfr(timer1 ? sfr::TL1 : sfr::TL0), c.tl2);
    EXPECT_EQ(sfr(sfr::TCON) & 0xA0, c.tcon2);
    EXPECT_EQ(vtr(Vtr::UART0_OV).writes.size(), c.uartTicks);
    const UnitTimer unit = timer1 ? UnitTimer::Timer1 : UnitTimer::Timer0;
    EXPECT_EQ(hostTimer(unit).lastSet, c.rearm);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Timer01Modes,
    ::testing::Values(
        // name, TMOD, TCON, TH, TL, CKCON, periods, TH', TL', flags, UART ticks, re-arm
        TimerCase{"mode0OverflowClearsBothRegisters", 0x00, 0x10, 0xFF, 0xFF, 0, 12, 0, 0, 0x20, 0,
                  8192},
        TimerCase{"mode0CarryKeepsTopBitsOfTl", 0x00, 0x10, 0x10, 0xFF, 0, 12, 0x11, 0xE0, 0, 0,
                  8192 - 0x11 * 32},
        TimerCase{"mode1Overflow", 0x01, 0x10, 0xFF, 0xFE, 0, 24, 0, 0, 0x20, 0, 0x10000},
        TimerCase{"mode2ReloadsFromTh0", 0x02, 0x10, 0x80, 0xFF, 0, 12, 0x80, 0x80, 0x20, 0, 128},
        TimerCase{"mode2SeveralReloadsInOneUpdate", 0x02, 0x10, 0xF0, 0xF0, 0, 35 * 12, 0xF0, 0xF3,
                  0x20, 0, 13},
        TimerCase{"prescaleBy4WithT0M", 0x01, 0x10, 0x00, 0x00, 0x08, 25, 0, 6, 0, 0, 0x10000 - 6},
        TimerCase{"mode2TwelveLeftRearmsTwelve", 0x02, 0x10, 0xF4, 0xF4, 0, 12 * 12, 0xF4, 0xF4,
                  0x20, 0, 12},
        TimerCase{"timer1Mode2WritesUartOvPerOverflow", 0x20, 0x40, 0xFD, 0xFD, 0, 9 * 12, 0xFD,
                  0xFD, 0x80, 3, 3},
        TimerCase{"timer1Mode3Stopped", 0x30, 0x40, 0x12, 0x34, 0, 1200, 0x12, 0x34, 0, 0,
                  256 - 0x34},
        TimerCase{"timer0StoppedCancels", 0x01, 0x00, 0x12, 0x34, 0, 1200, 0x12, 0x34, 0, 0,
                  AGSI_TIMER_CANCEL}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST_F(TimerUartTest, twentyFivePeriodsGiveTwoIncrementsAndRemainderOne) {
    poke(sfr::TMOD, 0x01);
    write(sfr::TCON, 0x10);
    advance(25);
    tlv51::timer0Update();
    EXPECT_EQ(sfr(sfr::TL0), 2);
    EXPECT_EQ(tlv51::timer0State.remainder, 1u);
    advance(11);  // the carried period completes the third increment
    tlv51::timer0Update();
    EXPECT_EQ(sfr(sfr::TL0), 3);
    EXPECT_EQ(tlv51::timer0State.remainder, 0u);
}

TEST_F(TimerUartTest, timer0Mode3SplitsAndTimer1StillClocksTheUart) {
    poke(sfr::TMOD, 0x23);  // timer 1 auto-reload, timer 0 split
    poke(sfr::TL0, 0xFF);
    poke(sfr::TH0, 0xFF);
    poke(sfr::TH1, 0xFF);
    poke(sfr::TL1, 0xFF);
    write(sfr::TCON, 0x50);  // TR0 and TR1
    advance(12);
    tlv51::timer0Update();
    tlv51::timer1Update();
    EXPECT_EQ(sfr(sfr::TL0), 0);
    EXPECT_EQ(sfr(sfr::TH0), 0);
    EXPECT_EQ(sfr(sfr::TCON) & 0xA0, 0xA0);  // TF0 from TL0, TF1 from TH0
    ASSERT_FALSE(vtr(Vtr::UART0_OV).writes.empty());
    EXPECT_EQ(vtr(Vtr::UART0_OV).writes.back(), 1u);

    // Timer 1's own overflows no longer set TF1.
    write(sfr::TCON, 0x40);  // TF1 and TF0 cleared, TR0 off so TH0 is still
    clearLogs();
    advance(12);
    tlv51::timer1Update();
    EXPECT_EQ(sfr(sfr::TCON) & 0x80, 0);
    EXPECT_EQ(vtr(Vtr::UART0_OV).writes.size(), 1u);
}

// Counter input: pin sequence applied one VTR write at a time.
struct CounterCase {
    const char* name;
    uint8_t tmod;
    uint8_t gatePin;                 // PORT_T0 bit 1
    std::vector<uint8_t> pinLevels;  // PORT_T0 bit 0 after the first high
    uint8_t tl;
};

TEST_F(TimerUartTest, counterCountsOneFallingEdgeAndNothingWhileGated) {
    const CounterCase cases[] = {
        {"oneFallingEdge", 0x05, 0, {0}, 1},
        {"risingEdgeDoesNotCount", 0x05, 0, {0, 1}, 1},
        {"threeFallingEdges", 0x05, 0, {0, 1, 0, 1, 0}, 3},
        {"gateClosed", 0x0D, 0, {0, 1, 0}, 0},
        {"gateOpenedByInt0", 0x0D, 1, {0, 1, 0}, 2},
    };
    for (const CounterCase& c : cases) {
        SetUp();
        poke(sfr::TMOD, c.tmod);
        setVtr(Vtr::PORT_T0, 0x01 | c.gatePin << 1);
        write(sfr::TCON, 0x10);
        advance(120);  // time alone never counts in counter mode
        for (uint8_t level : c.pinLevels) setVtr(Vtr::PORT_T0, level | c.gatePin << 1);
        EXPECT_EQ(sfr(sfr::TL0), c.tl) << c.name;
    }
}

TEST_F(TimerUartTest, stoppedTimerStillSamplesItsPin) {
    poke(sfr::TMOD, 0x05);
    setVtr(Vtr::PORT_T0, 0x01);  // seen while TR0 is clear
    write(sfr::TCON, 0x10);
    setVtr(Vtr::PORT_T0, 0x00);
    EXPECT_EQ(sfr(sfr::TL0), 1);
}

TEST_F(TimerUartTest, hostTimerDeliversOverflowFlag) {
    poke(sfr::TMOD, 0x01);
    poke(sfr::TH0, 0xFF);
    poke(sfr::TL0, 0x00);
    write(sfr::TCON, 0x10);
    advance(256 * 12);  // nothing but the host timer runs the update
    EXPECT_EQ(sfr(sfr::TCON) & 0x20, 0x20);
    EXPECT_EQ(sfr(sfr::TH0), 0);
}

// The host timer's calls between two increments change nothing and keep
// the re-arm; the carried periods still complete the next increment, and a
// register changed behind the unit's watches is still seen.
TEST_F(TimerUartTest, hostTimerCallsBetweenIncrementsKeepTheTimerExact) {
    poke(sfr::TMOD, 0x20);  // timer 1 auto-reload
    poke(sfr::TL1, 0x10);
    write(sfr::TCON, 0x40);
    FakeTimer& host = hostTimer(UnitTimer::Timer1);
    ASSERT_EQ(host.lastSet, 0xF0);
    for (int i = 0; i < 11; ++i) {
        tlv51::mainClock.clockPeriods += 1;
        host.callback();
        EXPECT_EQ(sfr(sfr::TL1), 0x10);
        EXPECT_EQ(host.lastSet, 0xF0);
    }
    tlv51::mainClock.clockPeriods += 1;
    host.callback();
    EXPECT_EQ(sfr(sfr::TL1), 0x11);
    EXPECT_EQ(host.lastSet, 0xEF);

    poke(sfr::TL1, 0xFF);  // no watch fires
    tlv51::mainClock.clockPeriods += 1;
    host.callback();
    EXPECT_EQ(host.lastSet, 1);
    tlv51::mainClock.clockPeriods += 11;
    host.callback();
    EXPECT_EQ(sfr(sfr::TL1), 0x00);
    EXPECT_EQ(sfr(sfr::TCON) & 0x80, 0x80);
    EXPECT_EQ(vtr(Vtr::UART0_OV).writes.size(), 1u);
}

TEST_F(TimerUartTest, resetClearsTimerRegistersAndPins) {
    poke(sfr::TMOD, 0x11);
    poke(sfr::TH0, 0x12);
    poke(sfr::TL1, 0x34);
    poke(sfr::IE, 0xFF);
    write(sfr::TCON, 0xFF);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_EQ(sfr(sfr::TMOD), 0);
    EXPECT_EQ(sfr(sfr::TH0), 0);
    EXPECT_EQ(sfr(sfr::TL1), 0);
    EXPECT_EQ(sfr(sfr::TCON), 0);  // timer bits here, 0x0F by the chip reset
    EXPECT_EQ(sfr(sfr::IE) & 0x0A, 0);
    EXPECT_EQ(vtr(Vtr::PORT_T0).value, 0u);
    EXPECT_EQ(vtr(Vtr::PORT_T1).value, 0u);
    EXPECT_FALSE(hostTimer(UnitTimer::Timer0).armed);
    EXPECT_FALSE(hostTimer(UnitTimer::Timer1).armed);
    EXPECT_EQ(tlv51::timer0State.remainder, 0u);
}

TEST_F(TimerUartTest, displayOnlyTimerDoesNothing) {
    poke(sfr::TMOD, 0x01);
    write(sfr::TCON, 0x10);
    tlv51::chip.displayOnly = true;
    advance(1200);
    tlv51::timer0Update();
    EXPECT_EQ(sfr(sfr::TL0), 0);
}

}  // namespace
}  // namespace tlv51test
