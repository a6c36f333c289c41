// The command-line runner's board: classic timers and the serial queue.
#include "cpu51/bare_board.h"

#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

constexpr uint8_t kTmod = 0x89, kTl0 = 0x8A, kTl1 = 0x8B, kTh0 = 0x8C, kTh1 = 0x8D;

struct TimerCase {
    const char* what;
    uint8_t tmod, tcon, tl0, th0, tl1, th1;
    unsigned nops;  // one machine cycle each
    uint8_t tl0Out, th0Out, tl1Out, th1Out, tconOut;
};

class TimerTest : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerTest, countsMachineCyclesAndFlagsOverflow) {
    const TimerCase& c = GetParam();
    testing::Machine m;
    for (uint32_t a = 0; a < 64; ++a) m.cpu.setCode(a, 0x00);
    BareBoard board(m.cpu, [](uint8_t) {});
    board.enableTimers();
    m.cpu.setSfr(kTmod, c.tmod);
    m.cpu.setSfr(kTl0, c.tl0);
    m.cpu.setSfr(kTh0, c.th0);
    m.cpu.setSfr(kTl1, c.tl1);
    m.cpu.setSfr(kTh1, c.th1);
    m.cpu.setSfr(sfr::TCON, c.tcon);
    m.cpu.run(c.nops);
    EXPECT_EQ(m.cpu.sfr(kTl0), c.tl0Out);
    EXPECT_EQ(m.cpu.sfr(kTh0), c.th0Out);
    EXPECT_EQ(m.cpu.sfr(kTl1), c.tl1Out);
    EXPECT_EQ(m.cpu.sfr(kTh1), c.th1Out);
    EXPECT_EQ(m.cpu.sfr(sfr::TCON), c.tconOut);
}

const TimerCase kTimerCases[] = {
    {"mode1Overflows16Bit", 0x01, 0x10, 0xFE, 0xFF, 0, 0, 3, 0x01, 0x00, 0, 0, 0x30},
    {"mode0Is13Bit", 0x00, 0x10, 0x1F, 0xFF, 0, 0, 1, 0x00, 0x00, 0, 0, 0x30},
    {"mode2ReloadsFromTh1", 0x20, 0x40, 0, 0, 0xFE, 0xF0, 3, 0, 0, 0xF1, 0xF0, 0xC0},
    {"stoppedTimerHolds", 0x01, 0x00, 0xFE, 0xFF, 0, 0, 3, 0xFE, 0xFF, 0, 0, 0x00},
    {"counterModeIsNotClocked", 0x05, 0x10, 0xFE, 0xFF, 0, 0, 3, 0xFE, 0xFF, 0, 0, 0x10},
    {"mode3SplitsTimer0AndTimer1RunsOn", 0x03, 0x50, 0xFF, 0xFE, 0x10, 0, 2, 0x01, 0x00, 0x12, 0,
     0xF0},
};

INSTANTIATE_TEST_SUITE_P(Modes, TimerTest, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(BareSerial, transmitSetsTiAtOnceAndReceiveWaitsForReadAndRiClear) {
    testing::Machine m;
    // MOV SCON,#0x50; loop: JNB RI,loop; MOV A,SBUF; CLR RI; MOV SBUF,A; SJMP loop
    m.load({0x75, 0x98, 0x50, 0x30, 0x98, 0xFD, 0xE5, 0x99, 0xC2, 0x98, 0xF5, 0x99, 0x80, 0xF5});
    std::string out;
    BareBoard board(m.cpu, [&out](uint8_t b) { out += static_cast<char>(b); });
    board.setInput("abc");
    EXPECT_EQ(m.cpu.sfr(sfr::SCON) & 0x01, 0) << "nothing arrives before REN";
    m.cpu.run(100);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(m.cpu.sfr(sfr::SCON) & 0x02, 0x02);
}

}  // namespace
}  // namespace cpu51
