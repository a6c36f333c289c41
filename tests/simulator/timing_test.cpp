#include "simulator/core/timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulator/core/regmap.h"
#include "tests/simulator/sim_fixture.h"

namespace tlv51 {
namespace {

struct PeriodCase {
    const char* what;
    uint8_t opcode;
    uint32_t address;
    bool wide;
    uint8_t waitStates;
    uint8_t movxStretch;
    uint32_t begin, end;
    uint32_t periods;
};

constexpr PeriodCase kPeriodCases[] = {
    {"NOP on-chip", 0x00, 0x0000, false, 7, 7, 0, 0, 1},
    {"LCALL in 24-bit mode", 0x12, 0x0000, true, 7, 7, 0, 0, 6},
    {"LJMP in 24-bit mode", 0x02, 0x0000, true, 0, 0, 0, 0, 5},
    {"MOVX A,@DPTR after reset", 0xE0, 0x0000, false, 7, 7, 0, 0, 9},
    {"MOVX @R0,A stretched", 0xF2, 0x0000, false, 0, 3, 0, 0, 4 + 3},
    {"LJMP off-chip", 0x02, 0x0180, false, 7, 7, 0x100, 0x1FF, 25},
    {"LJMP past the range", 0x02, 0x0200, false, 7, 7, 0x100, 0x1FF, 4},
    {"LJMP at the range's end", 0x02, 0x01FF, false, 7, 7, 0x100, 0x1FF, 25},
    {"Begin = End is no range", 0x02, 0x0100, false, 7, 7, 0x100, 0x100, 4},
    {"End below Begin is a range", 0x02, 0x0100, false, 7, 7, 0x200, 0x100, 4},
    {"wait states use bits 2..0 only", 0x00, 0x0150, false, 0xF9, 0, 0x100, 0x1FF, 2},
    {"LCALL off-chip, 24-bit, 7 waits", 0x12, 0x0150, true, 7, 7, 0x100, 0x1FF, 34},
    {"LCALL off-chip, 16-bit, 7 waits", 0x12, 0x0150, false, 7, 7, 0x100, 0x1FF, 25},
    {"undefined 0xA5 has no code bytes", 0xA5, 0x0150, false, 7, 7, 0x100, 0x1FF, 1},
};

TEST(InstructionTiming, periodsFromTablesWaitStatesAndStretch) {
    for (const PeriodCase& c : kPeriodCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(instructionPeriods(c.opcode, c.address, c.wide, c.waitStates, c.movxStretch,
                                     c.begin, c.end),
                  c.periods);
    }
}

TEST(InstructionTiming, everyInstructionCostsOneToThirtyFourPeriods) {
    for (unsigned op = 0; op < 256; ++op) {
        for (bool wide : {false, true}) {
            uint32_t least = instructionPeriods(uint8_t(op), 0, wide, 0, 0, 0, 0);
            uint32_t most = instructionPeriods(uint8_t(op), 5, wide, 7, 7, 0, 0xFFFFFF);
            EXPECT_GE(least, 1u);
            EXPECT_LE(most, wide ? 34u : 26u);
        }
    }
}

// The hook inside the simulator: the counts follow the program, the mode
// select and 0x9D.
class HookTest : public tlv51test::SimFixture {};

TEST_F(HookTest, countsInstructionsAndPeriodsAsTheProgramRuns) {
    ASSERT_TRUE(attach());
    // NOP; MOVX A,@DPTR; LJMP 0x0010 ... 0x0010: NOP
    loadCode({0x00, 0xE0, 0x02, 0x00, 0x10});
    loadCode({0x00}, 0x10);
    host().step(4);
    EXPECT_EQ(mainClock.instructions, 4u);
    EXPECT_EQ(mainClock.clockPeriods, 1u + 9u + 4u + 1u);
}

TEST_F(HookTest, wideTablesNeedQz80390AndBitOneOf9D) {
    struct Case {
        Processor processor;
        uint8_t acon;
        uint64_t periods;  // of one LCALL
    } cases[] = {
        {Processor::Qz8051, 0x02, 4}, {Processor::Qz80390, 0x00, 4}, {Processor::Qz80390, 0x02, 6}};
    for (const Case& c : cases) {
        fresh();
        ASSERT_TRUE(attach());
        mainClock.processor = c.processor;
        host().cpu().setSfr(sfr::ACON, c.acon);
        loadCode({0x12, 0x00, 0x00, 0x10});  // LCALL (its operand bytes do not matter here)
        uint64_t before = mainClock.clockPeriods;
        host().step(1);
        EXPECT_EQ(mainClock.clockPeriods - before, c.periods);
    }
}

// A host timer armed for n clock periods must call back before the library's
// clock has moved n on: off-chip code with many wait states costs the chip
// more periods than twelve per classic machine cycle.
TEST_F(HookTest, theHostClockNeverFallsBehindTheLibrarys) {
    // NOP; MOV A,#1; CJNE A,#1,+0; MOVX A,@DPTR; MOV DPTR,#0x0100; LCALL 0x000E;
    // ACALL 0x0010 (16-bit forms: the wide cases run only the first four)
    const std::initializer_list<uint8_t> program = {0x00, 0x74, 0x01, 0xB4, 0x01, 0x00, 0xE0, 0x90,
                                                    0x01, 0x00, 0x12, 0x00, 0x0E, 0x11, 0x10};
    struct Case {
        uint8_t waitStates;
        uint32_t offChipEnd;  // 0: no off-chip range
        bool wide;
        int instructions;
    } cases[] = {{0, 0xFFFF, false, 7}, {4, 0xFFFF, false, 7}, {5, 0xFFFF, false, 7},
                 {7, 0xFFFF, false, 7}, {7, 0, false, 7},      {7, 0xFFFF, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wait states " << int(c.waitStates) << ", off-chip to "
                                        << c.offChipEnd << (c.wide ? ", 24-bit" : ""));
        fresh();
        ASSERT_TRUE(attach());
        loadCode(program);
        mainClock.offChipEnd = c.offChipEnd;
        host().cpu().setSfr(sfr::CODE_WAIT, c.waitStates);
        host().cpu().setSfr(sfr::CKCON, 7);
        if (c.wide) {
            mainClock.processor = Processor::Qz80390;
            host().cpu().setSfr(sfr::ACON, 0x02);
        }
        for (int i = 0; i < c.instructions; ++i) {
            const uint64_t hostBefore = host().hostPeriods();
            const uint64_t libraryBefore = mainClock.clockPeriods;
            host().step(1);
            ASSERT_EQ(mainClock.instructions, uint64_t(i + 1));
            EXPECT_GE(host().hostPeriods() - hostBefore, mainClock.clockPeriods - libraryBefore)
                << "instruction " << i;
        }
    }
}

// The interrupt entry moves the PC after the instruction before it was
// timed: the routine's first instruction must still be timed by its own
// opcode, not by the one at the return address.
TEST_F(HookTest, firstInstructionOfAnInterruptRoutineIsTimedByItsOwnOpcode) {
    ASSERT_TRUE(attach());
    constexpr uint8_t kTimer0Vector = 0x0B;
    loadCode({0x00, 0x84});                // NOP; DIV AB (6 periods) at the return address
    loadCode({0x00}, kTimer0Vector);       // NOP (1 period)
    host().cpu().setSfr(sfr::IE, 0x82);    // EA, ET0
    host().cpu().setSfr(sfr::TCON, 0x20);  // TF0
    host().step(2);
    ASSERT_EQ(host().cpu().pc(), kTimer0Vector + 1u);
    EXPECT_EQ(mainClock.instructions, 2u);
    EXPECT_EQ(mainClock.clockPeriods, 1u + 1u);
}

TEST_F(HookTest, resetClearsTheCountsAndTheOffChipRange) {
    ASSERT_TRUE(attach());
    host().step(5);
    mainClock.offChipBegin = 0x100;
    mainClock.offChipEnd = 0x200;
    mainClock.processor = Processor::Qz80390;
    host().cpu().setSfr(sfr::CKCON, 0);
    host().reset();
    EXPECT_EQ(mainClock.instructions, 0u);
    EXPECT_EQ(mainClock.clockPeriods, 0u);
    EXPECT_EQ(mainClock.offChipBegin, 0u);
    EXPECT_EQ(mainClock.offChipEnd, 0u);
    EXPECT_EQ(mainClock.processor, Processor::Qz8051);
    EXPECT_EQ(sfr(sfr::CKCON), 7);
    EXPECT_EQ(sfr(sfr::CODE_WAIT), 7);
}

class CaptureTest : public tlv51test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("tlv51-capture-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(attach());
        setCaptureFolder(folder_.string());
    }
    void TearDown() override {
        SimFixture::TearDown();
        std::filesystem::remove_all(folder_);
    }
    std::string captured() {
        closeCapture();
        std::ifstream in(folder_ / "REF.TXT");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // MOV DPTR,#address then MOV A,#value; MOVX @DPTR,A for each value.
    void storeProgram(uint16_t address, std::initializer_list<uint8_t> values) {
        uint32_t at = 0;
        auto put = [&](uint8_t b) { host().cpu().setCode(at++, b); };
        put(0x90);
        put(uint8_t(address >> 8));
        put(uint8_t(address));
        for (uint8_t v : values) {
            put(0x74);
            put(v);
            put(0xF0);
        }
        host().step(1 + 2 * values.size());
    }
    std::filesystem::path folder_;
};

TEST_F(CaptureTest, fourStoresToABCDMakeOneWord) {
    storeProgram(0xABCD, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(captured(), "0x12345678,\n");
}

TEST_F(CaptureTest, everyCaptureAddressCountsAndABD1DoesNot) {
    storeProgram(0xABD0, {0xDE, 0xAD, 0xBE, 0xEF});
    storeProgram(0xABD1, {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(captured(), "0xDEADBEEF,\n");
}

TEST_F(CaptureTest, aStoreThatCannotOpenTheFileCountsNoPeriods) {
    setCaptureFolder((folder_ / "missing").string());
    storeProgram(0xABCD, {0x12});
    // MOV DPTR (3) + MOV A (2); the MOVX itself adds nothing.
    EXPECT_EQ(mainClock.clockPeriods, 3u + 2u);
    EXPECT_EQ(mainClock.instructions, 3u);
}

}  // namespace
}  // namespace tlv51
