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
    return kFlowClass[opcode];
}

}  // namespace cpu51
