#pragma once
// Run control and disassembly commands of the console (G, T, P, U, SYMBOLS)
// and what the breakpoint commands share with them.

#include <cstdint>
#include <string>

namespace tlvdbg {

class Debugger;

// Steps (AG_GO_STEP) or runs to an address (AG_GO_UNTIL) with Ctrl-C and the
// time-out armed, showing nothing; cause says why it stopped. False when the
// session ended or the run did not stop in time.
bool runQuietly(Debugger& dbg, uint16_t code, uint32_t count, uint32_t* until, std::string& cause);
// Where the CPU stopped and why, then the registers.
void reportStop(Debugger& dbg, const std::string& cause);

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
