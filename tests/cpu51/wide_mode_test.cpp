// The 24-bit contiguous mode: instruction lengths, targets, 24-bit return
// addresses, the extended and second data pointer, MXAX.
#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

using testing::Machine;

TEST(WideMode, aconBit1SwitchesTheModeFromAProgram) {
    Machine m;
    // MOV ACON,#0x02; LJMP 0x012345 (4 bytes in the new mode)
    m.load({0x75, 0x9D, 0x02, 0x02, 0x01, 0x23, 0x45});
    m.cpu.run(2);
    EXPECT_TRUE(m.cpu.wide());
    EXPECT_EQ(m.cpu.pc(), 0x012345u);
}

struct LengthCase {
    uint8_t opcode;
    uint8_t narrow, wide;
};

TEST(WideMode, lengthsDifferOnlyForAbsoluteLongAndDptrImmediate) {
    const LengthCase cases[] = {
        {0x01, 2, 3}, {0xF1, 2, 3}, {0x02, 3, 4}, {0x12, 3, 4}, {0x90, 3, 4},
        {0x80, 2, 2}, {0x75, 3, 3}, {0xB4, 3, 3}, {0x22, 1, 1}, {0x00, 1, 1},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(instructionLength(c.opcode, false), c.narrow) << int(c.opcode);
        EXPECT_EQ(instructionLength(c.opcode, true), c.wide) << int(c.opcode);
    }
}

struct FlowCase {
    const char* what;
    uint32_t at;
    std::vector<uint8_t> code;
    uint32_t pcOut;
    std::vector<uint8_t> stacked;  // bytes pushed, from SP 0x08 upwards
};

class WideFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(WideFlowTest, targetsAndReturnAddressesAre24Bit) {
    const FlowCase& c = GetParam();
    Machine m;
    m.enterWideMode();
    m.load(c.code, c.at);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), c.pcOut);
    EXPECT_EQ(m.cpu.sp(), 0x07 + c.stacked.size());
    for (size_t i = 0; i < c.stacked.size(); ++i)
        EXPECT_EQ(m.cpu.iram(static_cast<uint8_t>(0x08 + i)), c.stacked[i]) << i;
}

const FlowCase kWideFlowCases[] = {
    // AJMP/ACALL: opcode bits 7-5 give address bits 18-16 within the 512 KB
    // block of the next instruction.
    {"ajmpWithinBlock", 0x012340, {0xE1, 0x23, 0x45}, 0x072345, {}},
    {"ajmpBlockOfNextInstruction", 0x17FFFD, {0x01, 0x00, 0x10}, 0x180010, {}},
    {"acallPushesThreeBytes", 0x012340, {0x31, 0x00, 0x80}, 0x010080, {0x43, 0x23, 0x01}},
    {"ljmp", 0x000000, {0x02, 0xAB, 0xCD, 0xEF}, 0xABCDEF, {}},
    {"lcallPushesThreeBytes", 0x010000, {0x12, 0x02, 0x00, 0x00}, 0x020000, {0x04, 0x00, 0x01}},
    {"sjmpCrossesA64kBoundary", 0x01FFFE, {0x80, 0x10}, 0x020010, {}},
};

INSTANTIATE_TEST_SUITE_P(Instructions, WideFlowTest, ::testing::ValuesIn(kWideFlowCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(WideMode, retPopsThreeBytes) {
    Machine m;
    m.enterWideMode();
    m.load({0x12, 0x05, 0x00, 0x00}, 0x040000);
    m.cpu.setCode(0x050000, 0x22);  // RET
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.pc(), 0x040004u);
    EXPECT_EQ(m.cpu.sp(), 0x07);
}

TEST(WideMode, narrowModeWrapsThePcAt64k) {
    Machine m;
    m.load({0x00}, 0xFFFF);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x0000u);
}

TEST(WideMode, dptrImmediateLoadsDpxAndIncCarriesIntoIt) {
    Machine m;
    m.enterWideMode();
    // MOV DPTR,#0x12FFFF; INC DPTR; MOV A,#0x5A; MOVX @DPTR,A
    m.load({0x90, 0x12, 0xFF, 0xFF, 0xA3, 0x74, 0x5A, 0xF0});
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.dptr(), 0x130000u);
    EXPECT_EQ(m.cpu.sfr(sfr::DPX), 0x13);
    EXPECT_EQ(m.cpu.xdata(0x130000), 0x5A);
}

TEST(WideMode, narrowModeIgnoresDpxForMovx) {
    Machine m;
    m.cpu.setSfr(sfr::DPX, 0x05);
    // MOV DPTR,#0xFFFF; INC DPTR; MOV A,#1; MOVX @DPTR,A
    m.load({0x90, 0xFF, 0xFF, 0xA3, 0x74, 0x01, 0xF0});
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.sfr(sfr::DPX), 0x05);
    EXPECT_EQ(m.cpu.xdata(0x0000), 0x01);
}

TEST(WideMode, dpsSelectsSecondPointerAndToggles) {
    Machine m;
    m.enterWideMode();
    // MOV DPS,#0x01; MOV DPTR,#0x020304; MOV DPS,#0x20 (TSL, pointer 0);
    // MOV DPTR,#0x000010 (toggles to pointer 1); INC DPTR (pointer 1, toggles back)
    m.load(
        {0x75, 0x86, 0x01, 0x90, 0x02, 0x03, 0x04, 0x75, 0x86, 0x20, 0x90, 0x00, 0x00, 0x10, 0xA3});
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.sfr(sfr::DPX1), 0x02);
    EXPECT_EQ(m.cpu.sfr(sfr::DPH1), 0x03);
    EXPECT_EQ(m.cpu.sfr(sfr::DPL1), 0x04);
    EXPECT_EQ(m.cpu.sfr(sfr::DPL), 0x00);
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.sfr(sfr::DPL), 0x10);
    EXPECT_EQ(m.cpu.sfr(sfr::DPS) & kDpsSel, kDpsSel);
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.sfr(sfr::DPL1), 0x05);
    EXPECT_EQ(m.cpu.sfr(sfr::DPS) & kDpsSel, 0);
}

TEST(WideMode, incrementDirectionBitCountsDown) {
    Machine m;
    m.cpu.setSfr(sfr::DPS, kDpsId0);
    m.load({0x90, 0x01, 0x00, 0xA3});
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.dptr() & 0xFFFF, 0x00FFu);
}

TEST(WideMode, movxAtRiTakesMxaxAndP2) {
    Machine m;
    m.enterWideMode();
    // MOV MXAX,#0x07; MOV P2,#0x12; MOV R0,#0x34; MOV A,#0x99; MOVX @R0,A
    m.load({0x75, 0xEA, 0x07, 0x75, 0xA0, 0x12, 0x78, 0x34, 0x74, 0x99, 0xF2});
    m.cpu.run(5);
    EXPECT_EQ(m.cpu.xdata(0x071234), 0x99);
}

TEST(WideMode, movcReachesAbove64k) {
    Machine m;
    m.enterWideMode();
    m.cpu.setCode(0x030005, 0xEE);
    // MOV DPTR,#0x030000; MOV A,#5; MOVC A,@A+DPTR
    m.load({0x90, 0x03, 0x00, 0x00, 0x74, 0x05, 0x93});
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.a(), 0xEE);
}

}  // namespace
}  // namespace cpu51
