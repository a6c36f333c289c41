// Register banks, direct/indirect/bit addressing, stack, MOVC, MOVX and the
// undefined opcode.
#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

using testing::Machine;

TEST(Addressing, registerBankFollowsPswRsBits) {
    Machine m;
    // MOV PSW,#0x18; MOV R3,#0x55; MOV PSW,#0x08; MOV R3,#0x66; MOV A,R3
    m.load({0x75, 0xD0, 0x18, 0x7B, 0x55, 0x75, 0xD0, 0x08, 0x7B, 0x66, 0xEB});
    m.cpu.run(5);
    EXPECT_EQ(m.cpu.iram(0x1B), 0x55);
    EXPECT_EQ(m.cpu.iram(0x0B), 0x66);
    EXPECT_EQ(m.cpu.a(), 0x66);
}

TEST(Addressing, indirectReachesUpperRamWhileDirectReachesSfrs) {
    Machine m;
    // MOV R0,#0x90; MOV @R0,#0xAA; MOV 0x90,#0x01; MOV A,@R0
    m.load({0x78, 0x90, 0x76, 0xAA, 0x75, 0x90, 0x01, 0xE6});
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.iram(0x90), 0xAA);
    EXPECT_EQ(m.cpu.sfr(sfr::P1), 0x01);
    EXPECT_EQ(m.cpu.a(), 0xAA);
}

TEST(Addressing, pswStoreCannotChangeParity) {
    Machine m;
    // MOV A,#0x01 (odd parity); MOV PSW,#0x00
    m.load({0x74, 0x01, 0x75, 0xD0, 0x00});
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.psw() & kPswP, kPswP);
}

struct BitCase {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t byteAddress;  // where the bit lands (iram below 0x80, else SFR)
    uint8_t expected;
};

class BitTest : public ::testing::TestWithParam<BitCase> {};

TEST_P(BitTest, bitInstructionsTouchTheRightByte) {
    const BitCase& c = GetParam();
    Machine m;
    m.load(c.code);
    m.cpu.run(c.code.size());  // at most one instruction per byte
    uint8_t got = c.byteAddress < 0x80 ? m.cpu.iram(c.byteAddress) : m.cpu.sfr(c.byteAddress);
    EXPECT_EQ(got, c.expected);
}

const BitCase kBitCases[] = {
    {"setbLowestBit", {0xD2, 0x00}, 0x20, 0x01},
    {"setbHighestRamBit", {0xD2, 0x7F}, 0x2F, 0x80},
    {"setbAccBitUpdatesParity", {0xD2, 0xE7}, sfr::PSW, kPswP},
    {"cplBitTwice", {0xB2, 0x09, 0xB2, 0x0A, 0xB2, 0x09}, 0x21, 0x04},
    {"movBitFromCarry", {0xD3, 0x92, 0x1F}, 0x23, 0x80},
    {"clrSfrBit", {0xC2, 0x90}, sfr::P1, 0xFE},
    {"jbcClearsAndBranches", {0xD2, 0x10, 0x10, 0x10, 0x01, 0x00, 0x05, 0x30}, 0x30, 0x01},
    {"anlCarryNotBit", {0xD3, 0xD2, 0x01, 0xB0, 0x01, 0x92, 0x02}, 0x20, 0x02},
    {"orlCarryBit", {0xD2, 0x01, 0x72, 0x01, 0x92, 0x03}, 0x20, 0x0A},
};

INSTANTIATE_TEST_SUITE_P(Instructions, BitTest, ::testing::ValuesIn(kBitCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Stack, callAndReturnUseTheStackLowByteFirst) {
    Machine m;
    // 0x0000: LCALL 0x0010; 0x0003: NOP ... 0x0010: PUSH ACC; POP B; RET
    m.load({0x12, 0x00, 0x10, 0x00});
    m.cpu.loadCode(0x10, std::vector<uint8_t>{0xC0, 0xE0, 0xD0, 0xF0, 0x22}.data(), 5);
    m.cpu.setSfr(sfr::ACC, 0x5A);
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.sp(), 0x09);
    EXPECT_EQ(m.cpu.iram(0x08), 0x03);
    EXPECT_EQ(m.cpu.iram(0x09), 0x00);
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.sfr(sfr::B), 0x5A);
    EXPECT_EQ(m.cpu.pc(), 0x0003u);
    EXPECT_EQ(m.cpu.sp(), 0x07);
}

TEST(Stack, acallTargetStaysInTheSame2kBlock) {
    Machine m;
    // ACALL 0x0234 from 0x07FE: the return address 0x0800 decides the block.
    m.load({0x51, 0x34}, 0x07FE);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), 0x0A34u);
    EXPECT_EQ(m.cpu.iram(0x08), 0x00);
    EXPECT_EQ(m.cpu.iram(0x09), 0x08);
}

TEST(CodeAndExternalData, movcReadsRelativeToPcAndDptr) {
    Machine m;
    // MOV A,#1; MOVC A,@A+PC; MOV DPTR,#0x0100; MOV R7,A; MOV A,#2; MOVC A,@A+DPTR
    m.load({0x74, 0x01, 0x83, 0x90, 0x01, 0x00, 0xFF, 0x74, 0x02, 0x93});
    m.cpu.loadCode(0x102, std::vector<uint8_t>{0xC3}.data(), 1);
    m.cpu.run(2);
    EXPECT_EQ(m.cpu.a(), 0x01) << "the byte after MOVC, at PC+1";
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.r(7), 0x01);
    EXPECT_EQ(m.cpu.a(), 0xC3);
}

TEST(CodeAndExternalData, movxUsesDptrOrP2WithRi) {
    Machine m;
    // MOV DPTR,#0x1234; MOV A,#0x77; MOVX @DPTR,A; MOV P2,#0x12; MOV R1,#0x34;
    // CLR A; MOVX A,@R1; MOV R0,#0x35; MOVX @R0,A
    m.load({0x90, 0x12, 0x34, 0x74, 0x77, 0xF0, 0x75, 0xA0, 0x12, 0x79, 0x34, 0xE4, 0xE3, 0x78,
            0x35, 0xF2});
    m.cpu.run(9);
    EXPECT_EQ(m.cpu.xdata(0x1234), 0x77);
    EXPECT_EQ(m.cpu.a(), 0x77);
    EXPECT_EQ(m.cpu.xdata(0x1235), 0x77);
}

TEST(CodeAndExternalData, memoryIsAllocatedPerTouched64kPage) {
    Machine m;
    size_t before = m.cpu.allocatedBytes();
    EXPECT_EQ(m.cpu.code(0x7F0000), 0xFF) << "unwritten code reads as erased flash";
    EXPECT_EQ(m.cpu.xdata(0x7F0000), 0x00);
    EXPECT_EQ(m.cpu.allocatedBytes(), before) << "reads allocate nothing";
    m.cpu.setXdata(0xFFFFFF, 1);
    m.cpu.setCode(0x123456, 2);
    EXPECT_EQ(m.cpu.allocatedBytes(), before + 2 * kPageSize);
    EXPECT_EQ(m.cpu.xdata(0xFFFFFF), 1);
    EXPECT_EQ(m.cpu.code(0x123456), 2);
}

TEST(UndefinedOpcode, a5RunsAsOneByteNoOperation) {
    Machine m;
    m.load({0xA5, 0x74, 0x42});
    RunResult r = m.cpu.run(2);
    EXPECT_EQ(r.executed, 2u);
    EXPECT_EQ(m.cpu.a(), 0x42);
    EXPECT_EQ(m.cpu.machineCycles(), 2u);
}

TEST(Loops, djnzCountsDownRegisterAndDirect) {
    Machine m;
    // MOV R2,#3; loop: INC A; DJNZ R2,loop; MOV 0x30,#2; loop2: INC A; DJNZ 0x30,loop2
    m.load({0x7A, 0x03, 0x04, 0xDA, 0xFD, 0x75, 0x30, 0x02, 0x04, 0xD5, 0x30, 0xFC});
    RunResult r = m.cpu.run(1 + 6 + 1 + 4);
    EXPECT_EQ(r.executed, 12u);
    EXPECT_EQ(m.cpu.a(), 5);
    EXPECT_EQ(m.cpu.pc(), 12u);
}

TEST(Exchanges, xchAndXchdSwapWholeAndLowNibble) {
    Machine m;
    // MOV A,#0x12; MOV R0,#0x40; MOV @R0,#0x34; XCHD A,@R0; XCH A,R0
    m.load({0x74, 0x12, 0x78, 0x40, 0x76, 0x34, 0xD6, 0xC8});
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.a(), 0x14);
    EXPECT_EQ(m.cpu.iram(0x40), 0x32);
    m.cpu.run(1);
    EXPECT_EQ(m.cpu.a(), 0x40);
    EXPECT_EQ(m.cpu.r(0), 0x14);
}

TEST(Counters, machineCyclesFollowTheClassicTable) {
    Machine m;
    // NOP (1), LJMP 0x0004 (2), MUL AB (4), MOVX A,@DPTR (2)
    m.load({0x00, 0x02, 0x00, 0x04, 0xA4, 0xE0});
    m.cpu.run(4);
    EXPECT_EQ(m.cpu.machineCycles(), 9u);
    EXPECT_EQ(m.cpu.instructions(), 4u);
}

}  // namespace
}  // namespace cpu51
