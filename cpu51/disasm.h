// Disassembler for both address modes, with the standard 8051 mnemonics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cpu51 {

class Cpu;

struct Disassembly {
    std::string text;       // e.g. "MOV A,#0x12", "LJMP 0x0123", "SETB EA"
    uint8_t length = 1;     // bytes the instruction takes
    bool branches = false;  // a jump or call with its code address in the instruction
    uint32_t target = 0;    // that address (when branches)
    bool call = false;      // ACALL or LCALL
};

// Decodes the instruction at address from bytes (at least length bytes are
// read; missing bytes beyond available count as 0xFF). wide selects the
// 24-bit contiguous mode encodings.
Disassembly disassemble(const uint8_t* bytes, size_t available, uint32_t address, bool wide);
// Decodes from the core's code memory in the core's current mode.
Disassembly disassemble(const Cpu& cpu, uint32_t address);
Disassembly disassemble(const Cpu& cpu, uint32_t address, bool wide);

// Name of a direct address as the disassembler shows it ("ACC", "0x30").
std::string directName(uint8_t address);
// Name of a bit address ("CY", "ACC.7", "0x20.0").
std::string bitName(uint8_t bit);

}  // namespace cpu51
