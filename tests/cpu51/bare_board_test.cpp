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

// MUL and DIV take four machine cycles. A timer overflow in one of the
// first three is polled within the instruction, which the entry follows;
// one in the fourth is polled during the next instruction.
TEST(TimerInterrupt, overflowInTheLastCycleIsTakenAfterTheNextInstruction) {
    struct Case {
        uint8_t opcode;     // at 0x100, NOPs after it
        unsigned counts;    // timer counts left to the overflow
        uint8_t returnLow;  // where the entry interrupted
    };
    const Case cases[] = {
        {0xA4, 1, 0x01}, {0xA4, 3, 0x01}, {0xA4, 4, 0x02}, {0xA4, 5, 0x03},  // MUL AB
        {0x84, 2, 0x01}, {0x84, 4, 0x02},                                    // DIV AB
        {0x00, 1, 0x02},  // a NOP's one cycle is its last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "opcode " << int{c.opcode} << ", " << c.counts);
        testing::Machine m;
        for (uint32_t a = 0x100; a < 0x110; ++a) m.cpu.setCode(a, 0x00);
        m.cpu.setCode(0x100, c.opcode);
        m.cpu.setPc(0x100);
        BareBoard board(m.cpu, [](uint8_t) {});
        board.enableTimers();
        m.cpu.setSfr(sfr::B, 1);
        m.cpu.setSfr(kTmod, 0x01);
        m.cpu.setSfr(kTh0, 0xFF);
        m.cpu.setSfr(kTl0, static_cast<uint8_t>(0x100 - c.counts));
        m.cpu.setSfr(sfr::TCON, 0x10);  // TR0
        m.cpu.setSfr(sfr::IE, 0x82);
        m.cpu.setStopAddresses({0x0B});
        m.cpu.run(10);
        EXPECT_EQ(m.cpu.pc(), 0x0Bu);
        EXPECT_EQ(m.cpu.iram(0x08), c.returnLow);
    }
}

// The board declares the 8052 sources: a flag the program sets itself
// interrupts (timer 2 included, which the classic timers leave alone).
struct SourceCase {
    const char* what;
    uint8_t enable;  // IE bit besides EA
    uint8_t sfr, mask;
    uint32_t vector;
};

class SourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceTest, flagSetByTheProgramEntersItsVector) {
    const SourceCase& c = GetParam();
    testing::Machine m;
    // MOV IE,#(EA|enable); ORL sfr,#mask; SJMP $
    m.load({0x75, 0xA8, static_cast<uint8_t>(0x80 | c.enable), 0x43, c.sfr, c.mask, 0x80, 0xFE},
           0x100);
    BareBoard board(m.cpu, [](uint8_t) {});
    m.cpu.setStopAddresses({c.vector});
    const RunResult r = m.cpu.run(50);
    EXPECT_EQ(r.reason, StopReason::stopAddress);
    EXPECT_EQ(m.cpu.pc(), c.vector);
    EXPECT_EQ(m.cpu.interruptLevel(), 1);
}

const SourceCase kSourceCases[] = {
    {"externalInterrupt0", 0x01, sfr::TCON, 0x02, 0x03}, {"timer0", 0x02, sfr::TCON, 0x20, 0x0B},
    {"externalInterrupt1", 0x04, sfr::TCON, 0x08, 0x13}, {"timer1", 0x08, sfr::TCON, 0x80, 0x1B},
    {"serialTransmit", 0x10, sfr::SCON, 0x02, 0x23},     {"timer2Overflow", 0x20, 0xC8, 0x80, 0x2B},
    {"timer2External", 0x20, 0xC8, 0x40, 0x2B},
};

INSTANTIATE_TEST_SUITE_P(Board8052, SourceTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Board8052, timer2FlagStaysForTheRoutineToClear) {
    testing::Machine m;
    // MOV IE,#0xA0; SETB TF2; SJMP $ at 0x100; the routine: INC R0; CLR TF2; RETI
    m.load({0x75, 0xA8, 0xA0, 0xD2, 0xCF, 0x80, 0xFE}, 0x100);
    m.cpu.loadCode(0x2B, std::vector<uint8_t>{0x08, 0xC2, 0xCF, 0x32}.data(), 4);
    BareBoard board(m.cpu, [](uint8_t) {});
    m.cpu.setStopAddresses({0x2B});
    m.cpu.run(10);
    EXPECT_EQ(m.cpu.sfr(0xC8) & 0x80, 0x80) << "TF2 is not cleared by the entry";
    m.cpu.setStopAddresses({});
    m.cpu.run(20);
    EXPECT_EQ(m.cpu.r(0), 1) << "one entry, the routine cleared the flag";
    EXPECT_EQ(m.cpu.interruptLevel(), 0);
}

}  // namespace
}  // namespace cpu51
