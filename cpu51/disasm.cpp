/*
 * Turns the instruction at an address into 8051 assembly text and facts about its branch.
 * disassemble reads the opcode, takes its length from instructionLength, then walks the opcode's
 * template from a 256-entry table, copying literal characters and replacing each % operand with
 * text built from the next instruction bytes in order. Direct addresses and bit addresses are
 * named from small SFR tables and fall back to hex. Operands that name a target record it and set
 * branches, while the call flag is derived from the opcode alone. The Cpu overloads read four code
 * bytes and use the CPU's current mode unless a mode is given.
 */
#include "cpu51/disasm.h"

#include <cstdio>

#include "cpu51/core.h"

namespace cpu51 {
namespace {

// Mnemonic templates; operands are taken from the instruction bytes in order:
// %a absolute (AJMP/ACALL) target, %l long target, %d direct, %# immediate,
// %w DPTR immediate, %b bit, %r relative target, %m "direct,direct" of MOV
// (encoded source first, shown destination first).
constexpr const char* kTemplates[256] = {
    "NOP",
    "AJMP %a",
    "LJMP %l",
    "RR A",  // 00
    "INC A",
    "INC %d",
    "INC @R0",
    "INC @R1",  // 04
    "INC R0",
    "INC R1",
    "INC R2",
    "INC R3",  // 08
    "INC R4",
    "INC R5",
    "INC R6",
    "INC R7",  // 0C
    "JBC %b,%r",
    "ACALL %a",
    "LCALL %l",
    "RRC A",  // 10
    "DEC A",
    "DEC %d",
    "DEC @R0",
    "DEC @R1",  // 14
    "DEC R0",
    "DEC R1",
    "DEC R2",
    "DEC R3",  // 18
    "DEC R4",
    "DEC R5",
    "DEC R6",
    "DEC R7",  // 1C
    "JB %b,%r",
    "AJMP %a",
    "RET",
    "RL A",  // 20
    "ADD A,%#",
    "ADD A,%d",
    "ADD A,@R0",
    "ADD A,@R1",  // 24
    "ADD A,R0",
    "ADD A,R1",
    "ADD A,R2",
    "ADD A,R3",  // 28
    "ADD A,R4",
    "ADD A,R5",
    "ADD A,R6",
    "ADD A,R7",  // 2C
    "JNB %b,%r",
    "ACALL %a",
    "RETI",
    "RLC A",  // 30
    "ADDC A,%#",
    "ADDC A,%d",
    "ADDC A,@R0",
    "ADDC A,@R1",  // 34
    "ADDC A,R0",
    "ADDC A,R1",
    "ADDC A,R2",
    "ADDC A,R3",  // 38
    "ADDC A,R4",
    "ADDC A,R5",
    "ADDC A,R6",
    "ADDC A,R7",  // 3C
    "JC %r",
    "AJMP %a",
    "ORL %d,A",
    "ORL %d,%#",  // 40
    "ORL A,%#",
    "ORL A,%d",
    "ORL A,@R0",
    "ORL A,@R1",  // 44
    "ORL A,R0",
    "ORL A,R1",
    "ORL A,R2",
    "ORL A,R3",  // 48
    "ORL A,R4",
    "ORL A,R5",
    "ORL A,R6",
    "ORL A,R7",  // 4C
    "JNC %r",
    "ACALL %a",
    "ANL %d,A",
    "ANL %d,%#",  // 50
    "ANL A,%#",
    "ANL A,%d",
    "ANL A,@R0",
    "ANL A,@R1",  // 54
    "ANL A,R0",
    "ANL A,R1",
    "ANL A,R2",
    "ANL A,R3",  // 58
    "ANL A,R4",
    "ANL A,R5",
    "ANL A,R6",
    "ANL A,R7",  // 5C
    "JZ %r",
    "AJMP %a",
    "XRL %d,A",
    "XRL %d,%#",  // 60
    "XRL A,%#",
    "XRL A,%d",
    "XRL A,@R0",
    "XRL A,@R1",  // 64
    "XRL A,R0",
    "XRL A,R1",
    "XRL A,R2",
    "XRL A,R3",  // 68
    "XRL A,R4",
    "XRL A,R5",
    "XRL A,R6",
    "XRL A,R7",  // 6C
    "JNZ %r",
    "ACALL %a",
    "ORL C,%b",
    "JMP @A+DPTR",  // 70
    "MOV A,%#",
    "MOV %d,%#",
    "MOV @R0,%#",
    "MOV @R1,%#",  // 74
    "MOV R0,%#",
    "MOV R1,%#",
    "MOV R2,%#",
    "MOV R3,%#",  // 78
    "MOV R4,%#",
    "MOV R5,%#",
    "MOV R6,%#",
    "MOV R7,%#",  // 7C
    "SJMP %r",
    "AJMP %a",
    "ANL C,%b",
    "MOVC A,@A+PC",  // 80
    "DIV AB",
    "MOV %m",
    "MOV %d,@R0",
    "MOV %d,@R1",  // 84
    "MOV %d,R0",
    "MOV %d,R1",
    "MOV %d,R2",
    "MOV %d,R3",  // 88
    "MOV %d,R4",
    "MOV %d,R5",
    "MOV %d,R6",
    "MOV %d,R7",  // 8C
    "MOV DPTR,%w",
    "ACALL %a",
    "MOV %b,C",
    "MOVC A,@A+DPTR",  // 90
    "SUBB A,%#",
    "SUBB A,%d",
    "SUBB A,@R0",
    "SUBB A,@R1",  // 94
    "SUBB A,R0",
    "SUBB A,R1",
    "SUBB A,R2",
    "SUBB A,R3",  // 98
    "SUBB A,R4",
    "SUBB A,R5",
    "SUBB A,R6",
    "SUBB A,R7",  // 9C
    "ORL C,/%b",
    "AJMP %a",
    "MOV C,%b",
    "INC DPTR",  // A0
    "MUL AB",
    "DB 0xA5",
    "MOV @R0,%d",
    "MOV @R1,%d",  // A4
    "MOV R0,%d",
    "MOV R1,%d",
    "MOV R2,%d",
    "MOV R3,%d",  // A8
    "MOV R4,%d",
    "MOV R5,%d",
    "MOV R6,%d",
    "MOV R7,%d",  // AC
    "ANL C,/%b",
    "ACALL %a",
    "CPL %b",
    "CPL C",  // B0
    "CJNE A,%#,%r",
    "CJNE A,%d,%r",
    "CJNE @R0,%#,%r",
    "CJNE @R1,%#,%r",  // B4
    "CJNE R0,%#,%r",
    "CJNE R1,%#,%r",
    "CJNE R2,%#,%r",
    "CJNE R3,%#,%r",  // B8
    "CJNE R4,%#,%r",
    "CJNE R5,%#,%r",
    "CJNE R6,%#,%r",
    "CJNE R7,%#,%r",  // BC
    "PUSH %d",
    "AJMP %a",
    "CLR %b",
    "CLR C",  // C0
    "SWAP A",
    "XCH A,%d",
    "XCH A,@R0",
    "XCH A,@R1",  // C4
    "XCH A,R0",
    "XCH A,R1",
    "XCH A,R2",
    "XCH A,R3",  // C8
    "XCH A,R4",
    "XCH A,R5",
    "XCH A,R6",
    "XCH A,R7",  // CC
    "POP %d",
    "ACALL %a",
    "SETB %b",
    "SETB C",  // D0
    "DA A",
    "DJNZ %d,%r",
    "XCHD A,@R0",
    "XCHD A,@R1",  // D4
    "DJNZ R0,%r",
    "DJNZ R1,%r",
    "DJNZ R2,%r",
    "DJNZ R3,%r",  // D8
    "DJNZ R4,%r",
    "DJNZ R5,%r",
    "DJNZ R6,%r",
    "DJNZ R7,%r",  // DC
    "MOVX A,@DPTR",
    "AJMP %a",
    "MOVX A,@R0",
    "MOVX A,@R1",  // E0
    "CLR A",
    "MOV A,%d",
    "MOV A,@R0",
    "MOV A,@R1",  // E4
    "MOV A,R0",
    "MOV A,R1",
    "MOV A,R2",
    "MOV A,R3",  // E8
    "MOV A,R4",
    "MOV A,R5",
    "MOV A,R6",
    "MOV A,R7",  // EC
    "MOVX @DPTR,A",
    "ACALL %a",
    "MOVX @R0,A",
    "MOVX @R1,A",  // F0
    "CPL A",
    "MOV %d,A",
    "MOV @R0,A",
    "MOV @R1,A",  // F4
    "MOV R0,A",
    "MOV R1,A",
    "MOV R2,A",
    "MOV R3,A",  // F8
    "MOV R4,A",
    "MOV R5,A",
    "MOV R6,A",
    "MOV R7,A",  // FC
};

// Pairs an SFR address with the name shown for it.
struct Named {
    uint8_t address;
    const char* name;
};

// Searched linearly by directName; any SFR address missing here is shown in hex.
constexpr Named kSfrNames[] = {
    {0x80, "P0"},     {0x81, "SP"},     {0x82, "DPL"},  {0x83, "DPH"},  {0x84, "DPL1"},
    {0x85, "DPH1"},   {0x86, "DPS"},    {0x87, "PCON"}, {0x88, "TCON"}, {0x89, "TMOD"},
    {0x8A, "TL0"},    {0x8B, "TL1"},    {0x8C, "TH0"},  {0x8D, "TH1"},  {0x90, "P1"},
    {0x93, "DPX"},    {0x95, "DPX1"},   {0x98, "SCON"}, {0x99, "SBUF"}, {0x9D, "ACON"},
    {0xA0, "P2"},     {0xA8, "IE"},     {0xB0, "P3"},   {0xB8, "IP"},   {0xC8, "T2CON"},
    {0xCA, "RCAP2L"}, {0xCB, "RCAP2H"}, {0xCC, "TL2"},  {0xCD, "TH2"},  {0xD0, "PSW"},
    {0xE0, "ACC"},    {0xEA, "MXAX"},   {0xF0, "B"},
};

// Bit names of the bit-addressable SFRs, bit 7 first; null: shown as REG.n.
struct NamedBits {
    uint8_t address;
    const char* bits[8];
};

// bits[0] is bit 7, so bit n is at bits[7 - n]: PSW bit 0 is bits[7], "P".
constexpr NamedBits kBitNames[] = {
    {0x88, {"TF1", "TR1", "TF0", "TR0", "IE1", "IT1", "IE0", "IT0"}},
    {0x98, {"SM0", "SM1", "SM2", "REN", "TB8", "RB8", "TI", "RI"}},
    {0xA8, {"EA", nullptr, "ET2", "ES", "ET1", "EX1", "ET0", "EX0"}},
    {0xB8, {nullptr, nullptr, "PT2", "PS", "PT1", "PX1", "PT0", "PX0"}},
    {0xC8, {"TF2", "EXF2", "RCLK", "TCLK", "EXEN2", "TR2", "C_T2", "CP_RL2"}},
    {0xD0, {"CY", "AC", "F0", "RS1", "RS0", "OV", "F1", "P"}},
};

constexpr uint8_t kOpLcall = 0x12;
constexpr uint8_t kOpAcall = 0x11;  // with the target's page in bits 5 to 7
// Keeps the low five bits: every ACALL opcode (0x11, 0x31 ... 0xF1) gives 0x11, while AJMP (0x01,
// 0x21 ...) gives 0x01 and is not a call.
constexpr uint8_t kAcallMask = 0x1F;

// Pads to the given digit count: hex(0x5, 2) gives "0x05"; 16 bytes hold a 24-bit value with room
// to spare.
std::string hex(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

}  // namespace

std::string directName(uint8_t address) {
    // Below 0x80 a direct address is internal RAM and always shows as hex.
    if (address >= 0x80)
        for (const Named& n : kSfrNames)
            if (n.address == address) return n.name;
    return hex(address, 2);
}

std::string bitName(uint8_t bit) {
    // Bit addresses below 0x80 are the eight bits of each RAM byte 0x20 to 0x2F: bit 0x1A is byte
    // 0x23, bit 2, shown "0x23.2".
    if (bit < 0x80) return hex(0x20u + (bit >> 3), 2) + "." + std::to_string(bit & 7);
    // The SFR holding the bit is the bit address with its low three bits cleared: 0xD7 is PSW bit
    // 7, "CY".
    uint8_t address = bit & 0xF8;
    for (const NamedBits& n : kBitNames)
        if (n.address == address && n.bits[7 - (bit & 7)]) return n.bits[7 - (bit & 7)];
    return directName(address) + "." + std::to_string(bit & 7);
}

Disassembly disassemble(const uint8_t* bytes, size_t available, uint32_t address, bool wide) {
    // Bytes past the buffer read as 0xFF, like erased code, so a short buffer still yields
    // complete text.
    auto byteAt = [&](size_t i) -> uint8_t { return i < available ? bytes[i] : 0xFF; };
    const uint32_t mask = wide ? 0xFFFFFF : 0xFFFF;
    const int addressDigits = wide ? 6 : 4;
    const uint8_t op = byteAt(0);
    Disassembly out;
    out.length = instructionLength(op, wide);
    // The address after the instruction, wrapped to the mode's space; relative and absolute
    // targets are both computed from it.
    const uint32_t next = (address + out.length) & mask;

    // Derived from the opcode, not the template, so it is set even when no operand is decoded.
    out.call = op == kOpLcall || (op & kAcallMask) == kOpAcall;
    size_t pos = 1;
    // pos is shared by all operands, so they consume bytes in the order the template names them.
    auto take = [&]() { return byteAt(pos++); };
    auto branchTo = [&](uint32_t target) {
        out.branches = true;
        out.target = target;
        out.text += hex(target, addressDigits);
    };
    for (const char* p = kTemplates[op]; *p; ++p) {
        if (*p != '%') {
            out.text += *p;
            continue;
        }
        switch (*++p) {
            case 'a': {
                uint32_t target;
                if (wide) {
                    uint32_t hi = take();
                    // Bits 23-19 come from next, opcode bits 7-5 become bits 18-16, and two bytes
                    // give bits 15-0: opcode 0x31 at next 0x123456 gives 0x11hhll.
                    target = (next & 0xF80000) | (uint32_t{op & 0xE0u} << 11) | (hi << 8) | take();
                } else {
                    // Opcode 0xE1 with next 0x1234 and byte 0x56 gives 0x1000 | 0x700 | 0x56 =
                    // 0x1756.
                    target = (next & 0xF800) | (uint32_t{op & 0xE0u} << 3) | take();
                }
                branchTo(target);
                break;
            }
            case 'l': {
                uint32_t target = 0;
                // In 24-bit mode the long target has three bytes, high first.
                if (wide) target = uint32_t{take()} << 16;
                target |= uint32_t{take()} << 8;
                target |= take();
                branchTo(target);
                break;
            }
            case 'w': {
                uint32_t value = 0;
                if (wide) value = uint32_t{take()} << 16;
                value |= uint32_t{take()} << 8;
                value |= take();
                // The immediate is printed with as many digits as the mode's addresses.
                out.text += "#" + hex(value, wide ? 6 : 4);
                break;
            }
            case 'd':
                out.text += directName(take());
                break;
            case '#':
                out.text += "#" + hex(take(), 2);
                break;
            case 'b':
                out.text += bitName(take());
                break;
            case 'r': {
                int8_t rel = static_cast<int8_t>(take());
                // The offset is sign-extended: 0xFE is -2, so next 0x0102 gives 0x0100; the mask
                // wraps a target below 0 to the top of the space.
                branchTo((next + static_cast<uint32_t>(static_cast<int32_t>(rel))) & mask);
                break;
            }
            case 'm': {
                // MOV direct,direct encodes the source first, yet the text shows the destination
                // first.
                uint8_t src = take();
                uint8_t dst = take();
                out.text += directName(dst) + "," + directName(src);
                break;
            }
            default:
                break;
        }
    }
    return out;
}

Disassembly disassemble(const Cpu& cpu, uint32_t address, bool wide) {
    // Four bytes are enough for the longest form decoded here, an opcode plus three bytes (24-bit
    // LJMP, LCALL or MOV DPTR); readCode allocates no pages.
    uint8_t bytes[4];
    cpu.readCode(address, bytes, sizeof bytes);
    return disassemble(bytes, sizeof bytes, address, wide);
}

Disassembly disassemble(const Cpu& cpu, uint32_t address) {
    // Decodes in whichever mode the CPU is in now, which may differ from the mode the code at that
    // address runs in.
    return disassemble(cpu, address, cpu.wide());
}

}  // namespace cpu51
