// Disassembly in both modes.
#include "cpu51/disasm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cpu51/core.h"

namespace cpu51 {
namespace {

struct DisasmCase {
    std::vector<uint8_t> bytes;
    uint32_t address;
    bool wide;
    const char* text;
    uint8_t length;
};

class DisasmTest : public ::testing::TestWithParam<DisasmCase> {};

TEST_P(DisasmTest, textAndLength) {
    const DisasmCase& c = GetParam();
    Disassembly d = disassemble(c.bytes.data(), c.bytes.size(), c.address, c.wide);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.length, c.length);
}

const DisasmCase kDisasmCases[] = {
    {{0x00}, 0, false, "NOP", 1},
    {{0x74, 0x12}, 0, false, "MOV A,#0x12", 2},
    {{0x75, 0x99, 0x41}, 0, false, "MOV SBUF,#0x41", 3},
    {{0x85, 0x30, 0x40}, 0, false, "MOV 0x40,0x30", 3},
    {{0xE5, 0xE0}, 0, false, "MOV A,ACC", 2},
    {{0x02, 0x12, 0x34}, 0, false, "LJMP 0x1234", 3},
    {{0x51, 0x34}, 0x07FE, false, "ACALL 0x0A34", 2},
    {{0x80, 0xFE}, 0x0100, false, "SJMP 0x0100", 2},
    {{0x20, 0x97, 0x05}, 0x0010, false, "JB P1.7,0x0018", 3},
    {{0xD2, 0xAF}, 0, false, "SETB EA", 2},
    {{0xC2, 0xD7}, 0, false, "CLR CY", 2},
    {{0x10, 0x00, 0xFD}, 0x0100, false, "JBC 0x20.0,0x0100", 3},
    {{0xB0, 0x99}, 0, false, "ANL C,/TI", 2},
    {{0xB8, 0x05, 0x02}, 0, false, "CJNE R0,#0x05,0x0005", 3},
    {{0xD5, 0x30, 0xFD}, 0x0200, false, "DJNZ 0x30,0x0200", 3},
    {{0x90, 0x12, 0x34}, 0, false, "MOV DPTR,#0x1234", 3},
    {{0x93}, 0, false, "MOVC A,@A+DPTR", 1},
    {{0xF2}, 0, false, "MOVX @R0,A", 1},
    {{0xA5}, 0, false, "DB 0xA5", 1},
    {{0x02, 0x12, 0x34, 0x56}, 0, true, "LJMP 0x123456", 4},
    {{0xE1, 0x23, 0x45}, 0x012340, true, "AJMP 0x072345", 3},
    {{0x12, 0x01, 0x00, 0x00}, 0, true, "LCALL 0x010000", 4},
    {{0x90, 0x12, 0x34, 0x56}, 0, true, "MOV DPTR,#0x123456", 4},
    {{0x80, 0x10}, 0x01FFFE, true, "SJMP 0x020010", 2},
};

// Named by the expected text ("MOV A,#0x12" -> MOV_A__0x12), not by index.
INSTANTIATE_TEST_SUITE_P(Both, DisasmTest, ::testing::ValuesIn(kDisasmCases), [](const auto& info) {
    std::string name = std::string(info.param.text) + (info.param.wide ? "_wide" : "");
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Disasm, everyOpcodeDecodesToItsCoreLength) {
    for (bool wide : {false, true})
        for (unsigned op = 0; op < 256; ++op) {
            uint8_t bytes[4] = {static_cast<uint8_t>(op), 0, 0, 0};
            Disassembly d = disassemble(bytes, 4, 0, wide);
            EXPECT_EQ(d.length, instructionLength(static_cast<uint8_t>(op), wide)) << op;
            EXPECT_EQ(d.text.find('%'), std::string::npos) << op;
        }
}

// A jump or call says where it goes; only ACALL and LCALL are calls.
TEST(Disasm, jumpsAndCallsGiveTheirTarget) {
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t address;
        bool wide;
        bool call, branches;
        uint32_t target;
    } cases[] = {
        {{0x12, 0x12, 0x34}, 0, false, true, true, 0x1234},
        {{0x51, 0x34}, 0x07FE, false, true, true, 0x0A34},  // the page after the instruction's
        {{0xF1, 0x00}, 0x0100, false, true, true, 0x0700},
        {{0x12, 0x01, 0x00, 0x00}, 0, true, true, true, 0x010000},
        {{0x31, 0x23, 0x45}, 0x012340, true, true, true, 0x012345},
        {{0x02, 0x12, 0x34}, 0, false, false, true, 0x1234},
        {{0x80, 0xFE}, 0x0100, false, false, true, 0x0100},
        {{0xB8, 0x05, 0x02}, 0, false, false, true, 0x0005},
        {{0x73}, 0, false, false, false, 0},              // JMP @A+DPTR
        {{0x90, 0x12, 0x34}, 0, false, false, false, 0},  // MOV DPTR: a number, not a place
    };
    for (const auto& c : cases) {
        const Disassembly d = disassemble(c.bytes.data(), c.bytes.size(), c.address, c.wide);
        EXPECT_EQ(d.call, c.call) << d.text;
        EXPECT_EQ(d.branches, c.branches) << d.text;
        if (c.branches) {
            EXPECT_EQ(d.target, c.target) << d.text;
        }
    }
}

TEST(Disasm, readsFromTheCoreInItsMode) {
    Cpu cpu;
    const uint8_t code[] = {0x02, 0x01, 0x02, 0x03};
    cpu.loadCode(0, code, sizeof code);
    EXPECT_EQ(disassemble(cpu, 0).text, "LJMP 0x0102");
    cpu.setSfr(sfr::ACON, kAconContiguous);
    EXPECT_EQ(disassemble(cpu, 0).text, "LJMP 0x010203");
}

TEST(Disasm, shortBufferReadsMissingBytesAsFF) {
    const uint8_t code[] = {0x74};
    EXPECT_EQ(disassemble(code, 1, 0, false).text, "MOV A,#0xFF");
}

}  // namespace
}  // namespace cpu51
