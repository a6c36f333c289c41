#pragma once
// What the trace reconstruction needs to know of an 8051 instruction: its
// class (how it leaves the straight line), its length in both address modes
// and the target of the jumps and calls whose target the code itself gives.

#include <array>
#include <cstdint>

namespace telvora {

enum class InstructionClass : uint8_t {
    sequential = 0,
    jump = 1,
    branch = 2,
    call = 3,
    ret = 4,
    returnFromInterrupt = 5,
};

// Standard 8051 lengths, 16 opcodes a row (0xA5, undefined, runs as a 1-byte NOP).
inline constexpr std::array<uint8_t, 256> kInstructionLengths = {
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x30
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x70
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x80
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xA0
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0xB0
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xF0
};

constexpr uint8_t kLjmp = 0x02;
constexpr uint8_t kLcall = 0x12;
constexpr uint8_t kSjmp = 0x80;
constexpr uint8_t kMovDptrImmediate = 0x90;

constexpr bool isAbsoluteJump(uint8_t op) {
    return (op & 0x1F) == 0x01;
}
constexpr bool isAbsoluteCall(uint8_t op) {
    return (op & 0x1F) == 0x11;
}

constexpr InstructionClass instructionClass(uint8_t op) {
    if (isAbsoluteJump(op) || op == kLjmp || op == kSjmp) return InstructionClass::jump;
    if (isAbsoluteCall(op) || op == kLcall) return InstructionClass::call;
    if (op == 0x22) return InstructionClass::ret;
    if (op == 0x32) return InstructionClass::returnFromInterrupt;
    const bool branch = op == 0x10 || op == 0x20 || op == 0x30 || op == 0x40 || op == 0x50 ||
                        op == 0x60 || op == 0x70 || op == 0x73 || (op >= 0xB4 && op <= 0xBF) ||
                        op == 0xD5 || (op >= 0xD8 && op <= 0xDF);
    return branch ? InstructionClass::branch : InstructionClass::sequential;
}

// Branch, return or return from interrupt: where the flow goes on is not in
// the code.
constexpr bool continuationUnknown(InstructionClass c) {
    return c == InstructionClass::branch || c == InstructionClass::ret ||
           c == InstructionClass::returnFromInterrupt;
}

// In 24-bit mode AJMP/ACALL carry two address bytes, LJMP, LCALL and
// MOV DPTR,#data three.
constexpr uint8_t instructionLength(uint8_t op, bool mode24) {
    if (mode24) {
        if (isAbsoluteJump(op) || isAbsoluteCall(op)) return 3;
        if (op == kLjmp || op == kLcall || op == kMovDptrImmediate) return 4;
    }
    return kInstructionLengths[op];
}

// Target of a jump or call at address a; b = the bytes after the opcode.
// AJMP/ACALL in 24-bit mode: opcode bits 7-5 are address bits 18-16, the two
// bytes bits 15-0, and bits 23-19 come from the address after the instruction.
constexpr uint32_t jumpTarget(uint32_t a, uint8_t op, const uint8_t* b, bool mode24) {
    const uint32_t mask = mode24 ? 0xFFFFFF : 0xFFFF;
    if (op == kSjmp) return (a + 2 + static_cast<uint32_t>(static_cast<int8_t>(b[0]))) & mask;
    if (op == kLjmp || op == kLcall)
        return mode24 ? uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2]
                      : uint32_t{b[0]} << 8 | b[1];
    const uint32_t next = (a + instructionLength(op, mode24)) & mask;
    if (mode24)
        return (next & 0xF80000) | (uint32_t{op & 0xE0u} << 11) | uint32_t{b[0]} << 8 | b[1];
    return (next & 0xF800) | (uint32_t{op & 0xE0u} << 3) | b[0];
}

// The SFR or internal-data byte an instruction writes through a direct
// address (bit instructions: the byte holding the bit), or -1 for none.
// b = the bytes after the opcode.
constexpr int directDestination(uint8_t op, const uint8_t* b) {
    switch (op) {
        case 0x05:
        case 0x15:
        case 0x42:
        case 0x43:
        case 0x52:
        case 0x53:
        case 0x62:
        case 0x63:
        case 0x75:
        case 0x86:
        case 0x87:
        case 0xC5:
        case 0xD0:
        case 0xD5:
        case 0xF5:
            return b[0];
        case 0x85:  // MOV dest,src is encoded source first
            return b[1];
        case 0x10:
        case 0x92:
        case 0xB2:
        case 0xC2:
        case 0xD2:
            return b[0] < 0x80 ? 0x20 + (b[0] >> 3) : b[0] & 0xF8;
        default:
            return op >= 0x88 && op <= 0x8F ? b[0] : -1;
    }
}
constexpr uint8_t kMovDirectImmediate = 0x75;

}  // namespace telvora
