// Arithmetic, logic and rotate instructions: results and the CY, AC, OV, P flags.
#include <gtest/gtest.h>

#include "tests/cpu51/machine.h"

namespace cpu51 {
namespace {

using testing::Machine;

constexpr uint8_t CY = kPswCy;
constexpr uint8_t AC = kPswAc;
constexpr uint8_t OV = kPswOv;

struct AluCase {
    const char* what;
    std::vector<uint8_t> code;  // one instruction
    uint8_t a, b, pswIn;
    uint8_t aOut, bOut, flagsOut;  // flags: CY, AC, OV only
};

class AluTest : public ::testing::TestWithParam<AluCase> {};

TEST_P(AluTest, resultAndFlags) {
    const AluCase& c = GetParam();
    Machine m;
    m.load(c.code);
    m.cpu.setSfr(sfr::PSW, c.pswIn);
    m.cpu.setSfr(sfr::ACC, c.a);
    m.cpu.setSfr(sfr::B, c.b);
    m.cpu.step();
    EXPECT_EQ(m.cpu.a(), c.aOut);
    EXPECT_EQ(m.cpu.sfr(sfr::B), c.bOut);
    EXPECT_EQ(m.flags(), c.flagsOut);
    EXPECT_EQ(m.cpu.psw() & kPswP, __builtin_parity(c.aOut)) << "P follows the accumulator";
}

const AluCase kAluCases[] = {
    {"add_7F_01_setsOvAndAcNotCy", {0x24, 0x01}, 0x7F, 0, 0, 0x80, 0, OV | AC},
    {"add_FF_01_setsCyAc", {0x24, 0x01}, 0xFF, 0, 0, 0x00, 0, CY | AC},
    {"add_80_80_setsCyOv", {0x24, 0x80}, 0x80, 0, 0, 0x00, 0, CY | OV},
    {"add_ignoresCarryIn", {0x24, 0x01}, 0x10, 0, CY, 0x11, 0, 0},
    {"add_clearsStaleFlags", {0x24, 0x01}, 0x01, 0, CY | AC | OV, 0x02, 0, 0},
    {"addc_addsCarry", {0x34, 0xFF}, 0x00, 0, CY, 0x00, 0, CY | AC},
    {"addc_7E_01_carry_setsOv", {0x34, 0x01}, 0x7E, 0, CY, 0x80, 0, OV | AC},
    {"subb_00_01_borrows", {0x94, 0x01}, 0x00, 0, 0, 0xFF, 0, CY | AC},
    {"subb_80_01_setsOv", {0x94, 0x01}, 0x80, 0, 0, 0x7F, 0, OV | AC},
    {"subb_withBorrowIn", {0x94, 0x03}, 0x05, 0, CY, 0x01, 0, 0},
    {"subb_borrowInCausesHalfBorrow", {0x94, 0x00}, 0x10, 0, CY, 0x0F, 0, AC},
    {"subb_7F_FF_setsCyOv", {0x94, 0xFF}, 0x7F, 0, 0, 0x80, 0, CY | OV},
    {"da_lowNibbleOver9", {0xD4}, 0x3C, 0, 0, 0x42, 0, 0},
    {"da_bothNibblesCarryOut", {0xD4}, 0x9A, 0, 0, 0x00, 0, CY},
    {"da_afterHalfCarry", {0xD4}, 0x41, 0, AC, 0x47, 0, AC},
    {"da_keepsCarry", {0xD4}, 0x56, 0, CY, 0xB6, 0, CY},
    {"mul_overflowSetsOv", {0xA4}, 0x50, 0xA0, CY, 0x00, 0x32, OV},
    {"mul_small", {0xA4}, 0x02, 0x03, CY | OV, 0x06, 0x00, 0},
    {"div_quotientRemainder", {0x84}, 0xFB, 0x12, CY | OV, 0x0D, 0x11, 0},
    {"div_byZeroSetsOvKeepsOperands", {0x84}, 0x42, 0x00, CY, 0x42, 0x00, OV},
    {"rl", {0x23}, 0x81, 0, CY, 0x03, 0, CY},
    {"rr", {0x03}, 0x01, 0, 0, 0x80, 0, 0},
    {"rlc_shiftsOutToCy", {0x33}, 0x80, 0, 0, 0x00, 0, CY},
    {"rlc_shiftsInCy", {0x33}, 0x01, 0, CY, 0x03, 0, 0},
    {"rrc_rotatesThroughCy", {0x13}, 0x01, 0, CY, 0x80, 0, CY},
    {"swap", {0xC4}, 0x12, 0, 0, 0x21, 0, 0},
    {"cplA", {0xF4}, 0x0F, 0, 0, 0xF0, 0, 0},
    {"clrA", {0xE4}, 0x77, 0, CY, 0x00, 0, CY},
    {"incA_wrapsWithoutFlags", {0x04}, 0xFF, 0, 0, 0x00, 0, 0},
    {"decA_wraps", {0x14}, 0x00, 0, 0, 0xFF, 0, 0},
    {"orlImmediate", {0x44, 0xF0}, 0x0F, 0, 0, 0xFF, 0, 0},
    {"anlImmediate", {0x54, 0x3C}, 0xF0, 0, 0, 0x30, 0, 0},
    {"xrlImmediate", {0x64, 0xFF}, 0x0F, 0, 0, 0xF0, 0, 0},
    {"cjneLess_setsCy", {0xB4, 0x10, 0x00}, 0x05, 0, 0, 0x05, 0, CY},
    {"cjneGreater_clearsCy", {0xB4, 0x10, 0x00}, 0x20, 0, CY, 0x20, 0, 0},
    {"cjneEqual_clearsCy", {0xB4, 0x10, 0x00}, 0x10, 0, CY, 0x10, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Instructions, AluTest, ::testing::ValuesIn(kAluCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(AluSequence, bcdAdditionCarriesIntoNextDigit) {
    Machine m;
    // MOV A,#0x99; ADD A,#0x01; DA A
    m.load({0x74, 0x99, 0x24, 0x01, 0xD4});
    m.cpu.run(3);
    EXPECT_EQ(m.cpu.a(), 0x00);
    EXPECT_EQ(m.flags() & CY, CY);
}

struct CjneCase {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t r0, iramAt30, a;
    uint32_t pcOut;
    bool cy;
};

class CjneTest : public ::testing::TestWithParam<CjneCase> {};

TEST_P(CjneTest, branchesWhenUnequalAndSetsCyOnLess) {
    const CjneCase& c = GetParam();
    Machine m;
    m.load(c.code, 0x100);
    m.cpu.setIram(0, c.r0);
    m.cpu.setIram(0x30, c.iramAt30);
    m.cpu.setSfr(sfr::ACC, c.a);
    m.cpu.step();
    EXPECT_EQ(m.cpu.pc(), c.pcOut);
    EXPECT_EQ((m.cpu.psw() & CY) != 0, c.cy);
}

const CjneCase kCjneCases[] = {
    {"direct_less", {0xB5, 0x30, 0x10}, 0, 0x40, 0x3F, 0x113, true},
    {"direct_equal", {0xB5, 0x30, 0x10}, 0, 0x40, 0x40, 0x103, false},
    {"register_backwards", {0xB8, 0x05, 0xFB}, 0x07, 0, 0, 0xFE, false},
    {"indirect_less", {0xB6, 0x50, 0x02}, 0x30, 0x10, 0, 0x105, true},
};

INSTANTIATE_TEST_SUITE_P(Instructions, CjneTest, ::testing::ValuesIn(kCjneCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace cpu51
