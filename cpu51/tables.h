// Per-opcode tables shared by the core and the disassembler.
#pragma once

#include <array>
#include <cstdint>

#include "cpu51/core.h"

namespace cpu51 {

// Standard 8051 instruction lengths, 16 per row. 0xA5 is undefined; the core
// runs it as a one-byte no-operation.
inline constexpr uint8_t kLength[256] = {
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 7x
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Ax
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // Bx
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Dx
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

// Machine cycles of the 12-clock 8051.
inline constexpr uint8_t kCycles[256] = {
    1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
    2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 2, 1, 2, 4, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Ax
    2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Bx
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    2, 2, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Dx
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

// How each opcode changes the flow; a table, as the core looks it up for
// every instruction a host observes.
constexpr Flow classifyFlow(unsigned opcode) {
    if ((opcode & 0x0F) == 0x01) return (opcode & 0x10) ? Flow::call : Flow::jump;
    switch (opcode) {
        case 0x02:
        case 0x80:
            return Flow::jump;
        case 0x12:
            return Flow::call;
        case 0x22:
            return Flow::ret;
        case 0x32:
            return Flow::returnFromInterrupt;
        case 0x10:
        case 0x20:
        case 0x30:
        case 0x40:
        case 0x50:
        case 0x60:
        case 0x70:
        case 0x73:
        case 0xD5:
            return Flow::branch;
        default:
            break;
    }
    if (opcode >= 0xB4 && opcode <= 0xBF) return Flow::branch;                      // CJNE
    if (opcode >= 0xD8) return (opcode <= 0xDF) ? Flow::branch : Flow::sequential;  // DJNZ Rn
    return Flow::sequential;
}
constexpr std::array<Flow, 256> flowTable() {
    std::array<Flow, 256> t{};
    for (unsigned op = 0; op < 256; ++op) t[op] = classifyFlow(op);
    return t;
}
inline constexpr std::array<Flow, 256> kFlowClass = flowTable();

// Data pointer registers by DPS.SEL, as indexes into the SFR array.
inline constexpr uint8_t kDplIndex[2] = {sfr::DPL - 0x80, sfr::DPL1 - 0x80};
inline constexpr uint8_t kDphIndex[2] = {sfr::DPH - 0x80, sfr::DPH1 - 0x80};
inline constexpr uint8_t kDpxIndex[2] = {sfr::DPX - 0x80, sfr::DPX1 - 0x80};

inline uint8_t parity(uint8_t v) {
    return static_cast<uint8_t>(__builtin_parity(v));
}

}  // namespace cpu51
