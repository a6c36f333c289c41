#pragma once
// The call stack at a stop, as data: one Frame per function from the one at
// the PC (frame 0) out to main, and the frame that UP, DOWN and FRAME n
// select. Each stop selects frame 0 again.
//
// How a frame's locals and parameters are found (SDCC's debug records):
//  - fixed places (data, idata, xdata, pdata, code, bits): the same address
//    in every frame; non-reentrant functions keep their locals there, and so
//    does the large model, in xdata;
//  - Space::Stack: idata at frame.bp + the record's stackOffset (negative
//    offsets are the parameters the caller pushed, positive ones the locals);
//    valid when frame.hasBp, i.e. once the function's prologue has run;
//  - Space::Register: the registers hold this frame's value only when
//    frame.registersLive (frame 0); in a caller the callee may have reused
//    them and SDCC records no place where they were saved;
//  - Space::ExternalStack (--xstack): not supported (Debian's SDCC ships no
//    xstack library to build such programs with).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols/symbol_table.h"

namespace frontend {

class Engine;

struct Frame {
    unsigned level = 0;                             // 0 at the PC
    const ::symbols::Function* function = nullptr;  // null: no debug record holds pc
    uint32_t pc = 0;  // code offset: the PC in frame 0, the call instruction in callers
    const ::symbols::LineRecord* line = nullptr;  // the C line holding pc, or null
    uint8_t sp = 0;              // stack pointer as the frame sees it (below its callee's return)
    uint32_t returnSlot = 0;     // idata address of the high byte of the return address into
                                 // this frame (the callee's), 0 in frame 0
    bool hasBp = false;          // the function's own frame pointer is set up
    uint8_t bp = 0;              // its value, for Space::Stack variables
    bool registersLive = false;  // R0..R7 and A/B/DPTR hold this frame's values
    uint8_t bank = 0;            // the register bank (PSW) at the stop
};

// Why the walk ended before main, "" when it reached main.
struct CallStack {
    std::vector<Frame> frames;
    std::string endNote;
};

// The call stack at the stop, up to frames frames from frame 0; false when
// the target cannot be read. Callers are found from return addresses on the
// stack after a call to the function below them. The frames are read from
// the target once for each state the engine marks (engine.h).
bool callStack(Engine& dbg, CallStack& out, size_t frames = SIZE_MAX);

// The selected frame (frame 0 unless UP, DOWN or FRAME chose another at this
// stop); false when the target cannot be read.
bool selectedFrame(Engine& dbg, Frame& out);
size_t selectedLevel();
// Chooses frame n; false with a message when there is none.
bool selectFrame(Engine& dbg, size_t level, std::string& error);
// Frame 0 again: every stop calls it.
void resetSelectedFrame();

// "C:0x015D" for a code offset.
std::string codeText(uint32_t address);

// A function's locals in record order, split into its parameters and the
// rest; unrecorded: parameters the debug records give no place for.
void functionVariables(const ::symbols::Function& f, std::vector<const ::symbols::Variable*>& args,
                       std::vector<const ::symbols::Variable*>& locals,
                       std::vector<std::string>& unrecorded);

// "sum_to() at recurse.c:18" or "no source".
std::string frameWhere(const Frame& frame);

}  // namespace frontend
