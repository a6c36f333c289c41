// The two-level interrupt sequencer driven by declared sources.
#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

constexpr uint8_t kTcon = sfr::TCON;
constexpr uint8_t kIe0 = 0x02, kTf0 = 0x20, kIe1 = 0x08, kIt0 = 0x01;

// Main program: a run of NOPs at 0x100; every vector holds NOP; NOP; RETI.
class InterruptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (uint32_t a = 0x100; a < 0x200; ++a) m.cpu.setCode(a, 0x00);
        for (uint32_t v : {0x03u, 0x0Bu, 0x13u}) {
            m.cpu.setCode(v, 0x00);
            m.cpu.setCode(v + 1, 0x00);
            m.cpu.setCode(v + 2, 0x32);
        }
        m.cpu.setPc(0x100);
        // The classic 8051 external interrupt 0, timer 0 and external interrupt 1.
        m.cpu.addInterruptSource(
            {0x03, {kTcon, kIe0}, {sfr::IE, 0x01}, {sfr::IP, 0x01}, {kTcon, kIt0}, 15, true});
        m.cpu.addInterruptSource(
            {0x0B, {kTcon, kTf0}, {sfr::IE, 0x02}, {sfr::IP, 0x02}, {}, 14, true});
        m.cpu.addInterruptSource(
            {0x13, {kTcon, kIe1}, {sfr::IE, 0x04}, {sfr::IP, 0x04}, {}, 13, false});
    }
    void request(uint8_t mask) { m.cpu.setSfr(kTcon, m.cpu.sfr(kTcon) | mask); }

    testing::Machine m;
};

TEST_F(InterruptTest, nothingIsTakenWithoutEaOrTheSourceEnable) {
    request(kTf0);
    m.cpu.setSfr(sfr::IE, 0x02);  // ET0 without EA
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.pc(), 0x103u);
    m.cpu.setSfr(sfr::IE, 0x80);  // EA without ET0
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.pc(), 0x106u);
    EXPECT_EQ(m.cpu.interruptLevel(), 0);
}

TEST_F(InterruptTest, entryPushesReturnAddressAndAutoClearsTheFlag) {
    m.cpu.setSfr(sfr::IE, 0x82);
    request(kTf0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x0Bu);
    EXPECT_EQ(m.cpu.iram(0x08), 0x01);
    EXPECT_EQ(m.cpu.iram(0x09), 0x01);
    EXPECT_EQ(m.cpu.sfr(kTcon) & kTf0, 0);
    EXPECT_EQ(m.cpu.interruptLevel(), 1);
    m.cpu.run(3);  // NOP, NOP, RETI
    EXPECT_EQ(m.cpu.pc(), 0x101u);
    EXPECT_EQ(m.cpu.interruptLevel(), 0);
}

TEST_F(InterruptTest, sourceWithoutAutoClearKeepsItsFlag) {
    m.cpu.setSfr(sfr::IE, 0x84);
    request(kIe1);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x13u);
    EXPECT_EQ(m.cpu.sfr(kTcon) & kIe1, kIe1);
}

TEST_F(InterruptTest, levelTriggeredInputKeepsItsFlagEdgeTriggeredLosesIt) {
    m.cpu.setSfr(sfr::IE, 0x81);
    request(kIe0);  // IT0 clear: level
    m.cpu.step();
    EXPECT_EQ(m.cpu.sfr(kTcon) & kIe0, kIe0);

    m.cpu.reset();
    m.cpu.setPc(0x100);
    m.cpu.setSfr(sfr::IE, 0x81);
    request(kIe0 | kIt0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x03u);
    EXPECT_EQ(m.cpu.sfr(kTcon) & kIe0, 0);
}

TEST_F(InterruptTest, samePriorityPendingSourcesArePolledInLevelOrder) {
    m.cpu.setSfr(sfr::IE, 0x87);
    request(kIe1 | kTf0 | kIe0 | kIt0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x03u) << "INT0 polls first";
}

TEST_F(InterruptTest, highPriorityWinsOverPollingOrderAndPreemptsLow) {
    m.cpu.setSfr(sfr::IE, 0x87);
    m.cpu.setSfr(sfr::IP, 0x04);  // INT1 high
    request(kTf0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x0Bu);
    EXPECT_EQ(m.cpu.interruptLevel(), 1);
    request(kIe1);
    m.cpu.step();  // one NOP of the timer routine, then INT1 preempts
    EXPECT_EQ(m.cpu.pc(), 0x13u);
    EXPECT_EQ(m.cpu.interruptLevel(), 2);
}

TEST_F(InterruptTest, lowDoesNotPreemptLowAndNothingPreemptsHigh) {
    m.cpu.setSfr(sfr::IE, 0x87);
    request(kTf0);
    m.cpu.step();
    ASSERT_EQ(m.cpu.pc(), 0x0Bu);
    request(kIe0 | kIt0);
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.pc(), 0x0Du) << "still in the timer routine";

    m.cpu.reset();
    m.cpu.setPc(0x100);
    m.cpu.setSfr(sfr::IE, 0x87);
    m.cpu.setSfr(sfr::IP, 0x02);
    request(kTf0);
    m.cpu.step();
    ASSERT_EQ(m.cpu.interruptLevel(), 2);
    m.cpu.setSfr(sfr::IP, 0x07);
    request(kIe0 | kIt0);
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.pc(), 0x0Du);
}

TEST_F(InterruptTest, oneInstructionRunsAfterRetiBeforeTheNextEntry) {
    m.cpu.setSfr(sfr::IE, 0x82);
    request(kTf0);
    m.cpu.step();   // NOP at 0x100, enter at 0x0B
    request(kTf0);  // pending again while the routine runs
    m.cpu.run(3);   // NOP, NOP, RETI: back at 0x101, no entry yet
    EXPECT_EQ(m.cpu.pc(), 0x101u);
    EXPECT_EQ(m.cpu.interruptLevel(), 0);
    m.cpu.step();  // NOP at 0x101 runs, then the entry
    EXPECT_EQ(m.cpu.pc(), 0x0Bu);
    EXPECT_EQ(m.cpu.iram(0x08), 0x02);
}

TEST_F(InterruptTest, oneInstructionRunsAfterAnIeOrIpWrite) {
    struct Case {
        const char* what;
        std::vector<uint8_t> write;
    };
    const Case cases[] = {
        {"mov IE", {0x75, 0xA8, 0x82}},
        {"setb EA", {0xD2, 0xAF}},
        {"mov IP", {0x75, 0xB8, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.cpu.reset();
        m.load(c.write, 0x100);
        m.cpu.setCode(0x100 + static_cast<uint32_t>(c.write.size()), 0x00);
        m.cpu.setSfr(sfr::IE, c.write[0] == 0x75 && c.write[1] == 0xB8 ? 0x82 : 0x02);
        request(kTf0);
        m.cpu.step();
        EXPECT_EQ(m.cpu.pc(), 0x100 + c.write.size()) << "no entry right after the write";
        m.cpu.step();
        EXPECT_EQ(m.cpu.pc(), 0x0Bu);
    }
}

// Flags are sampled in each machine cycle and polled in the next: one the
// program stores (in its instruction's last cycle) is taken after the next
// instruction; one a peripheral raises while the store runs, at once.
TEST_F(InterruptTest, aFlagIsPolledInTheCycleAfterItRose) {
    struct Case {
        const char* what;
        std::vector<uint8_t> program;  // at 0x100, NOPs after it
        bool byHook;                   // a write hook on P1 raises TF0
        uint8_t returnLow;             // where the entry interrupted
    };
    const Case cases[] = {
        {"SETB TF0: one more instruction", {0xD2, 0x8D}, false, 0x03},
        {"ORL TCON,#TF0: one more instruction", {0x43, 0x88, 0x20}, false, 0x04},
        {"SETB TF0 before a two-cycle LJMP: after the LJMP",
         {0xD2, 0x8D, 0x02, 0x01, 0x10},
         false,
         0x10},
        {"a peripheral raises it during MOV P1: at once", {0x75, 0x90, 0x01}, true, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.cpu.reset();
        for (uint32_t a = 0x100; a < 0x200; ++a) m.cpu.setCode(a, 0x00);
        m.load(c.program, 0x100);
        m.cpu.setPc(0x100);
        m.cpu.setSfr(sfr::IE, 0x82);
        if (c.byHook)
            m.cpu.setSfrWriteHook(sfr::P1, [](Cpu& cpu, uint8_t, uint8_t) {
                cpu.setSfr(kTcon, cpu.sfr(kTcon) | kTf0);
            });
        m.cpu.setStopAddresses({0x0B});
        m.cpu.run(10);
        m.cpu.setSfrWriteHook(sfr::P1, nullptr);
        m.cpu.setStopAddresses({});
        EXPECT_EQ(m.cpu.pc(), 0x0Bu);
        EXPECT_EQ(m.cpu.iram(0x08), c.returnLow);
        EXPECT_EQ(m.cpu.iram(0x09), 0x01);
    }
}

// The run loop looks for interrupts only after something could have raised
// one: each way a request flag can be set must still lead to the entry.
TEST(InterruptRequest, everyWayOfSettingTheFlagLeadsToTheEntry) {
    constexpr uint8_t kP1 = sfr::P1;
    struct Case {
        const char* what;
        InterruptSource source;
        std::vector<uint8_t> program;  // at 0x100, followed by NOPs
        bool byHook;                   // a write hook on P1 sets the flag
    };
    const Case cases[] = {
        {"program stores the flag",
         {0x0B, {sfr::TCON, 0x20}, {sfr::IE, 0x02}, {}, {}, 1, true},
         {0xD2, 0x8D},
         false},  // SETB TF0
        {"write hook sets the flag",
         {0x0B, {sfr::TCON, 0x20}, {sfr::IE, 0x02}, {}, {}, 1, true},
         {0x75, 0x90, 0x01},
         true},  // MOV P1,#1
        {"instruction writes the flag's register implicitly",
         {0x0B, {sfr::B, 0x01}, {sfr::IE, 0x02}, {}, {}, 1, false},
         {0x74, 0x10, 0x75, 0xF0, 0x10, 0xA4},
         false},  // MOV A,#16; MOV B,#16; MUL AB: B=1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::Machine m;
        for (uint32_t a = 0x100; a < 0x140; ++a) m.cpu.setCode(a, 0x00);
        m.load(c.program, 0x100);
        m.cpu.addInterruptSource(c.source);
        m.cpu.setSfr(sfr::IE, 0x82);
        if (c.byHook)
            m.cpu.setSfrWriteHook(kP1, [](Cpu& cpu, uint8_t, uint8_t) {
                cpu.setSfr(sfr::TCON, cpu.sfr(sfr::TCON) | 0x20);
            });
        m.cpu.run(static_cast<uint64_t>(c.program.size()) + 2);
        EXPECT_EQ(m.cpu.interruptLevel(), 1);
    }
}

TEST_F(InterruptTest, wideModeEntryPushesThreeBytes) {
    m.enterWideMode();
    m.cpu.setPc(0x000100);
    m.cpu.setSfr(sfr::IE, 0x82);
    request(kTf0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x0Bu);
    EXPECT_EQ(m.cpu.sp(), 0x0A);
    EXPECT_EQ(m.cpu.iram(0x0A), 0x00);
}

}  // namespace
}  // namespace cpu51
