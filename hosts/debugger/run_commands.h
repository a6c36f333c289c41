#pragma once
// Run control and disassembly commands of the console (G, T, P, U, SYMBOLS)
// and what the breakpoint commands share with them.

#include <cstdint>
#include <string>

namespace tlvdbg {

class Debugger;

// False, with a message, when no debug session runs.
bool requireSession(Debugger& dbg);
// "C:0x020F" with ", main" when a code symbol sits there.
std::string describeCodeAddress(uint32_t address);
constexpr uint32_t kMaxInstructionBytes = 5;  // the longest 24-bit mode encoding

// One disassembled instruction at a code address; false when code memory
// cannot be read. length receives the instruction's size, bytes (when given,
// kMaxInstructionBytes long) its encoding.
bool disassembleAt(Debugger& dbg, uint32_t address, std::string& text, uint32_t& length,
                   uint8_t* bytes = nullptr);

}  // namespace tlvdbg
