// Per-opcode tables: lengths, machine cycles and flow classes.
#include "cpu51/core.h"
#include "cpu51/tables.h"

namespace cpu51 {
uint8_t instructionLength(uint8_t opcode, bool wide) {
    if (wide) {
        if ((opcode & 0x0F) == 0x01) return 3;  // AJMP, ACALL
        if (opcode == 0x02 || opcode == 0x12 || opcode == 0x90) return 4;
    }
    return kLength[opcode];
}

uint8_t opcodeCycles(uint8_t opcode) {
    return kCycles[opcode];
}

Flow flowClass(uint8_t opcode) {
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

}  // namespace cpu51
