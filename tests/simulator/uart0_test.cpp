#include "simulator/units/uart0.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/simulator/timer_uart_host.h"

namespace tlv51test {
namespace {

using tlv51::UnitTimer;
using tlv51::Vtr;
namespace sfr = tlv51::sfr;
namespace scon = tlv51::scon;

class Uart0Test : public TimerUartTest {
  protected:
    // Timer 1 as an 8-bit auto-reload timer that overflows on every increment.
    void runTimer1EveryIncrement() {
        poke(sfr::TMOD, 0x20);
        poke(sfr::TH1, 0xFF);
        poke(sfr::TL1, 0xFF);
        write(sfr::TCON, 0x40);
    }
    static void overflows(unsigned n) { advance(12ull * n); }
    static void tick(unsigned n, uint32_t value) {
        for (unsigned i = 0; i < n; ++i) setVtr(Vtr::UART0_OV, value);
    }
};

TEST_F(Uart0Test, receptionTakes160OverflowsWithSmod0And320Without) {
    struct Case {
        uint8_t pcon;
        unsigned overflows;
    } cases[] = {{0x80, 160}, {0x00, 320}};
    for (const Case& c : cases) {
        SetUp();
        poke(sfr::PCON, c.pcon);
        write(sfr::SCON0, 0x50);  // mode 1, REN0
        runTimer1EveryIncrement();
        setVtr(Vtr::S0IN, 0x41);
        EXPECT_EQ(vtr(Vtr::S0IN).value, 0xFFFFu);
        overflows(c.overflows - 1);
        EXPECT_EQ(sfr(sfr::SCON0) & scon::RI, 0) << c.overflows;
        overflows(1);
        EXPECT_EQ(sfr(sfr::SCON0) & scon::RI, scon::RI) << c.overflows;
        EXPECT_EQ(sfr(sfr::SBUF0), 0x41) << c.overflows;
    }
}

TEST_F(Uart0Test, queuedCharactersArriveInOrderAndNoneIsDropped) {
    write(sfr::SCON0, 0x50);
    // More than the 100 the queue starts out sized for: none may be lost.
    std::vector<uint8_t> sent;
    for (int i = 0; i < 150; ++i) sent.push_back(static_cast<uint8_t>('!' + i % 90));
    for (uint8_t ch : sent) setVtr(Vtr::S0IN, ch);
    std::vector<uint8_t> received;
    for (size_t i = 0; i < sent.size(); ++i) {
        tick(160, 2);
        ASSERT_EQ(sfr(sfr::SCON0) & scon::RI, scon::RI) << i;
        received.push_back(sfr(sfr::SBUF0));
        write(sfr::SCON0, 0x50);  // the program clears RI0
    }
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(tlv51::uart0State.rxQueue.empty());
}

TEST_F(Uart0Test, transmitEndsAfterFrameLengthOfTicks) {
    struct Case {
        const char* name;
        uint8_t scon0;
        unsigned ticks;
    } cases[] = {{"mode1", 0x40, 160}, {"mode3", 0xC0, 176}};
    for (const Case& c : cases) {
        SetUp();
        write(sfr::SCON0, c.scon0);
        write(sfr::SBUF0, 0x5A);
        tick(c.ticks - 1, 2);
        EXPECT_TRUE(vtr(Vtr::S0OUT).writes.empty()) << c.name;
        EXPECT_EQ(sfr(sfr::SCON0) & scon::TI, 0) << c.name;
        tick(1, 2);
        EXPECT_EQ(vtr(Vtr::S0OUT).writes, std::vector<uint32_t>{0x5A}) << c.name;
        EXPECT_EQ(sfr(sfr::SCON0) & scon::TI, scon::TI) << c.name;
    }
}

TEST_F(Uart0Test, timer1TicksAreHalvedWithoutSmod0) {
    write(sfr::SCON0, 0x40);
    write(sfr::SBUF0, 0x31);
    tick(2 * 160 - 1, 1);
    EXPECT_TRUE(vtr(Vtr::S0OUT).writes.empty());
    tick(1, 1);
    EXPECT_EQ(vtr(Vtr::S0OUT).writes, std::vector<uint32_t>{0x31});
}

TEST_F(Uart0Test, mode0NeverTransmits) {
    write(sfr::SCON0, 0x10);
    write(sfr::SBUF0, 0x41);
    setVtr(Vtr::S0IN, 0x42);
    tick(400, 2);
    advance(100000);
    EXPECT_EQ(sfr(sfr::SCON0) & (scon::TI | scon::RI), 0);
    EXPECT_TRUE(vtr(Vtr::S0OUT).writes.empty());
}

TEST_F(Uart0Test, mode2FrameLastsElevenBitsAtFoscOver64Or32) {
    struct Case {
        uint8_t pcon;
        uint64_t frame;  // clock periods
    } cases[] = {{0x00, 704}, {0x80, 352}};
    for (const Case& c : cases) {
        SetUp();
        poke(sfr::PCON, c.pcon);
        write(sfr::SCON0, 0x90);  // mode 2, REN0
        EXPECT_EQ(hostTimer(UnitTimer::Uart0).lastSet, static_cast<int64_t>(c.frame));
        write(sfr::SBUF0, 0x77);
        setVtr(Vtr::S0IN, 0x66);
        advance(c.frame - 1);
        read(sfr::SCON0);
        EXPECT_EQ(sfr(sfr::SCON0) & (scon::TI | scon::RI), 0) << c.frame;
        advance(1);
        EXPECT_EQ(read(sfr::SCON0) & (scon::TI | scon::RI), scon::TI | scon::RI) << c.frame;
        EXPECT_EQ(vtr(Vtr::S0OUT).writes, std::vector<uint32_t>{0x77});
        EXPECT_EQ(sfr(sfr::SBUF0), 0x66);
    }
}

TEST_F(Uart0Test, mode2RearmIsElevenBitsOverTheClockFactor) {
    struct Case {
        double factor;
        int64_t rearm;
    } cases[] = {{1.0, 704}, {2.0, 352}, {0.5, 1408}, {0.0, 1ll << 40}, {-1.0, 1}};
    for (const Case& c : cases) {
        fake().clockFactor = c.factor;
        write(sfr::SCON0, 0x80);
        EXPECT_EQ(hostTimer(UnitTimer::Uart0).lastSet, c.rearm) << c.factor;
    }
}

TEST_F(Uart0Test, hostTimerCarriesMode2WithoutProgramAccess) {
    write(sfr::SCON0, 0x80);
    write(sfr::SBUF0, 0x12);
    advance(704);
    EXPECT_EQ(vtr(Vtr::S0OUT).writes, std::vector<uint32_t>{0x12});
    write(sfr::SCON0, 0x40);  // leaving mode 2 cancels the timer
    EXPECT_FALSE(hostTimer(UnitTimer::Uart0).armed);
}

TEST_F(Uart0Test, resetEmptiesQueueAndCancelsTransmission) {
    write(sfr::SCON0, 0x50);
    write(sfr::SBUF0, 0x41);
    setVtr(Vtr::S0IN, 0x42);
    tick(100, 2);
    ASSERT_EQ(tlv51::chipReset(), 1u);
    EXPECT_FALSE(tlv51::uart0State.txPending);
    EXPECT_TRUE(tlv51::uart0State.rxQueue.empty());
    EXPECT_EQ(tlv51::uart0State.txSteps, 0);
    EXPECT_EQ(vtr(Vtr::S0IN).value, 0xFFFFu);
    EXPECT_EQ(vtr(Vtr::UART0_OV).value, 0u);
    EXPECT_EQ(sfr(sfr::SCON0), 0);
}

TEST(Uart0Baud, displayFollowsModeAndClockSource) {
    struct Case {
        const char* name;
        uint8_t scon0, pcon, tmod, tcon, th1, ckcon, t2con;
        uint16_t reload;
        uint32_t transmit, receive;
    } cases[] = {
        {"mode0", 0x00, 0, 0, 0, 0, 0, 0, 0, 921600, 921600},
        {"mode2", 0x80, 0, 0, 0, 0, 0, 0, 0, 172800, 172800},
        {"mode2Smod0", 0x80, 0x80, 0, 0, 0, 0, 0, 0, 345600, 345600},
        {"mode1Timer1", 0x40, 0, 0x20, 0x40, 0xFD, 0, 0, 0, 9600, 9600},
        {"mode1Timer1Smod0T1M", 0x40, 0x80, 0x20, 0x40, 0xFD, 0x10, 0, 0, 57600, 57600},
        {"mode1Timer1Stopped", 0x40, 0, 0x20, 0x00, 0xFD, 0, 0, 0, 0, 0},
        {"mode1Timer1StoppedButTimer0Split", 0x40, 0, 0x23, 0x00, 0xFD, 0, 0, 0, 9600, 9600},
        {"mode3Timer2Tclk", 0xC0, 0, 0, 0, 0, 0, 0x14, 0xFFDC, 9600, 0},
        {"mode1Timer2BothCounting", 0x40, 0, 0, 0, 0, 0, 0x36, 0xFFDC, 0, 0},
        {"mode1RclkTimer2TclkTimer1", 0x40, 0, 0x20, 0x40, 0xFD, 0, 0x24, 0xFFB8, 9600, 4800},
    };
    for (const Case& c : cases) {
        uint8_t sfrs[128] = {};
        auto at = [&sfrs](uint8_t a) -> uint8_t& { return sfrs[a - 0x80]; };
        at(sfr::SCON0) = c.scon0;
        at(sfr::PCON) = c.pcon;
        at(sfr::TMOD) = c.tmod;
        at(sfr::TCON) = c.tcon;
        at(sfr::TH1) = c.th1;
        at(sfr::CKCON) = c.ckcon;
        at(sfr::T2CON) = c.t2con;
        at(sfr::RLDL) = static_cast<uint8_t>(c.reload);
        at(sfr::RLDH) = static_cast<uint8_t>(c.reload >> 8);
        tlv51::BaudRates r = tlv51::uart0BaudRates(sfrs, 11059200);
        EXPECT_EQ(r.transmit, c.transmit) << c.name;
        EXPECT_EQ(r.receive, c.receive) << c.name;
    }
}

}  // namespace
}  // namespace tlv51test
