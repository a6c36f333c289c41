#pragma once
// Run control and disassembly commands of the console (G, T, P, U, SYMBOLS)
// and what the breakpoint commands share with them.

#include <cstdint>
#include <string>

#include "cpu51/disasm.h"
#include "frontend/target.h"

namespace frontend {

class Engine;

// One step, or a run to a code address, with Ctrl-C and the time-out armed,
// showing nothing; cause says why it stopped. False when the session ended
// or the run did not stop in time.
bool runQuietly(Engine& dbg, bool step, uint32_t until, std::string& cause,
                RunResult* result = nullptr);
// Where the CPU stopped and why, then the registers (unless quiet).
void reportStop(Engine& dbg, const std::string& cause, const RunResult& result = {});

// The caller of the function at pc: the return address after a call to it
// on the stack (searched from sp down, over a frame), its slot, the call's
// address and length. False when the function or its caller is unknown.
bool findCaller(Engine& dbg, uint32_t pc, uint8_t sp, uint32_t& slot, uint32_t& callAt,
                uint32_t& length);

// ADVANCE's run (UNTIL <location> shares it): to a code location, or until
// the current function returns; shows the stop. name is for messages.
bool advance(Engine& dbg, const std::string& args, const char* name);

// False, with a message, when no debug session runs.
bool requireSession(Engine& dbg);
// "C:0x020F" with ", main" when a code symbol sits there.
std::string describeCodeAddress(uint32_t address);
constexpr uint32_t kMaxInstructionBytes = 5;  // the longest 24-bit mode encoding

// One disassembled instruction at a code address (its text, length, and
// where a jump or call goes); false when code memory cannot be read. bytes
// (when given, kMaxInstructionBytes long) receives its encoding.
bool disassembleAt(Engine& dbg, uint32_t address, cpu51::Disassembly& out,
                   uint8_t* bytes = nullptr);
// The same as text and length only.
bool disassembleAt(Engine& dbg, uint32_t address, std::string& text, uint32_t& length,
                   uint8_t* bytes = nullptr);

}  // namespace frontend
