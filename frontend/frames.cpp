// The call stack from SDCC's code and records. SDCC keeps no chain of frames
// for non-reentrant functions, so a caller is the nearest return address on
// the stack right after a call to the function below it. A reentrant
// function's prologue is "push _bp; mov _bp,sp": its saved _bp is the
// caller's frame pointer.

#include "frontend/frames.h"

#include <cstdio>

#include "cpu51/core.h"
#include "frontend/engine.h"
#include "frontend/run_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

using ::symbols::Function;

using hostaddr::kCodeTag;
using hostaddr::kIdataTag;
constexpr uint32_t kDataTag = uint32_t{AG_TAG_DATA} << 24;
using hostaddr::kOffsetMask;
constexpr uint32_t kMaxFrames = 32;
constexpr uint32_t kLcallLength = 3;
constexpr uint32_t kAcallLength = 2;
constexpr uint8_t kOpPushDirect = 0xC0;
constexpr uint8_t kOpPopDirect = 0xD0;
constexpr uint8_t kOpMovDirectDirect = 0x85;
constexpr uint8_t kOpMovADirect = 0xE5;
constexpr uint8_t kOpMovDirectA = 0xF5;
constexpr uint32_t kPrologueBytes = 6;
constexpr char kFramePointer[] = "_bp";

struct Selection {
    size_t level = 0;
    // The stop the selection was made at: another one selects frame 0.
    uint32_t pc = 0;
    uint8_t sp = 0;
};

Selection& selection() {
    static Selection s;
    return s;
}

// Where a return address to the function at callee sits on the stack, from
// top down to the stack's bottom; the call before it must call callee.
bool findReturn(Engine& dbg, const std::vector<uint8_t>& stack, uint32_t top, uint32_t callee,
                uint32_t& slot, uint32_t& callAt) {
    for (uint32_t a = top; a >= 1; --a) {
        const uint32_t back = stack[a - 1] | (uint32_t{stack[a]} << 8);
        for (uint32_t length : {kLcallLength, kAcallLength}) {
            // Only a place inside a known function can be a caller.
            if (back < length || symbols().functionAt(back - length) == nullptr) continue;
            uint8_t bytes[kLcallLength] = {};
            if (!dbg.target().read(kCodeTag | (back - length), bytes, length, nullptr)) continue;
            const cpu51::Disassembly d = cpu51::disassemble(bytes, length, back - length, false);
            if (d.call && d.length == length && d.target == callee) {
                slot = a;
                callAt = back - length;
                return true;
            }
        }
    }
    return false;
}

// Whether the function sets up _bp ("push _bp" then "mov _bp,sp" or "mov
// a,sp; mov _bp,a"), and whether it has at pc: after the prologue and
// before the epilogue's "pop _bp".
bool frameSetUp(Engine& dbg, const Function& f, uint32_t pc, uint8_t bpAddress) {
    uint8_t head[kPrologueBytes] = {};
    if (!dbg.target().read(kCodeTag | f.start, head, sizeof head, nullptr) ||
        head[0] != kOpPushDirect || head[1] != bpAddress)
        return false;
    uint32_t setUp = 0;
    if (head[2] == kOpMovDirectDirect && head[3] == cpu51::sfr::SP && head[4] == bpAddress)
        setUp = f.start + 5;
    else if (head[2] == kOpMovADirect && head[3] == cpu51::sfr::SP && head[4] == kOpMovDirectA &&
             head[5] == bpAddress)
        setUp = f.start + 6;
    if (setUp == 0 || pc < setUp) return false;
    uint8_t before[2] = {};
    return !(pc >= 2 && dbg.target().read(kCodeTag | (pc - 2), before, 2, nullptr) &&
             before[0] == kOpPopDirect && before[1] == bpAddress);
}

void placeLine(Frame& f) {
    f.function = symbols().functionAt(f.pc);
    f.line = symbols().lineAt(f.pc);
}

// The frames built at this state of the target, so that every value of one
// stop (each "?", each watch) does not walk the stack again. complete: the
// walk went as far as it goes.
struct BuiltStack {
    uint64_t state = 0;
    bool valid = false;
    bool complete = false;
    CallStack stack;
};

BuiltStack& builtStack() {
    static BuiltStack built;
    return built;
}

// The walk itself, up to wanted frames.
bool walkStack(Engine& dbg, CallStack& out, size_t wanted, bool& complete) {
    out = CallStack{};
    complete = false;
    uint8_t sp = 0, psw = 0;
    if (!dbg.target().read(kDataTag | cpu51::sfr::SP, &sp, 1, nullptr) ||
        !dbg.target().read(kDataTag | cpu51::sfr::PSW, &psw, 1, nullptr))
        return false;
    // The stack's bytes are read only when a caller is looked for.
    std::vector<uint8_t> stack;
    auto readStack = [&] {
        if (!stack.empty()) return true;
        stack.resize(uint32_t{sp} + 1);
        return dbg.target().read(kIdataTag, stack.data(), static_cast<uint32_t>(stack.size()),
                                 nullptr);
    };
    uint32_t bpTagged = 0;
    const bool haveBp = symbols().find(kFramePointer, bpTagged);
    const uint8_t bpAddress = static_cast<uint8_t>(bpTagged);
    uint8_t bp = 0;  // _bp as the frame being looked at found it
    if (haveBp && !dbg.target().read(kDataTag | bpAddress, &bp, 1, nullptr)) return false;

    Frame frame;
    frame.pc = dbg.pc() & kOffsetMask;
    frame.sp = sp;
    frame.registersLive = true;
    frame.bank = static_cast<uint8_t>((psw >> 3) & 3);
    placeLine(frame);
    for (uint32_t level = 0;; ++level) {
        frame.level = level;
        if (haveBp && frame.function != nullptr &&
            frameSetUp(dbg, *frame.function, frame.pc, bpAddress)) {
            frame.hasBp = true;
            frame.bp = bp;
        }
        out.frames.push_back(frame);
        if (out.frames.size() >= wanted) return true;
        complete = true;
        const Function* f = frame.function;
        if (f == nullptr) {
            out.endNote = "no function of the debug records holds this place";
            return true;
        }
        if (f->name == "main" && !f->isStatic) return true;
        if (f->isInterrupt) {
            out.endNote = f->name +
                          " is an interrupt handler: what it interrupted is not a "
                          "call and is not followed";
            return true;
        }
        if (level + 1 >= kMaxFrames) {
            out.endNote = "more than " + std::to_string(kMaxFrames) + " frames";
            return true;
        }
        if (!readStack()) return false;
        complete = false;
        uint32_t slot = 0, callAt = 0;
        if (frame.sp < 1 || !findReturn(dbg, stack, frame.sp, f->start, slot, callAt)) {
            complete = true;
            out.endNote = "the caller of " + f->name +
                          " cannot be known: no return address after a call to it is on the "
                          "stack; it may have been called through a pointer";
            return true;
        }
        // The caller's _bp: saved at this frame's own _bp once set up.
        if (frame.hasBp && frame.bp < stack.size()) bp = stack[frame.bp];
        Frame caller;
        caller.pc = callAt;
        caller.returnSlot = slot;
        caller.sp = static_cast<uint8_t>(slot >= 2 ? slot - 2 : 0);
        caller.bank = frame.bank;
        placeLine(caller);
        frame = caller;
    }
}

}  // namespace

bool callStack(Engine& dbg, CallStack& out, size_t frames) {
    BuiltStack& built = builtStack();
    if (!built.valid || built.state != dbg.stateGeneration() ||
        (!built.complete && built.stack.frames.size() < frames)) {
        built.valid = false;
        if (!walkStack(dbg, built.stack, frames, built.complete)) return false;
        built.valid = true;
        built.state = dbg.stateGeneration();
    }
    out = built.stack;
    if (out.frames.size() > frames) out.frames.resize(frames);
    return true;
}

bool findCaller(Engine& dbg, uint32_t pc, uint8_t sp, uint32_t& slot, uint32_t& callAt,
                uint32_t& length) {
    const Function* f = symbols().functionAt(pc);
    if (f == nullptr || sp < 1) return false;
    std::vector<uint8_t> stack(uint32_t{sp} + 1);
    if (!dbg.target().read(kIdataTag, stack.data(), static_cast<uint32_t>(stack.size()), nullptr))
        return false;
    if (!findReturn(dbg, stack, sp, f->start, slot, callAt)) return false;
    uint8_t bytes[kLcallLength] = {};
    if (!dbg.target().read(kCodeTag | callAt, bytes, sizeof bytes, nullptr)) return false;
    length = cpu51::disassemble(bytes, sizeof bytes, callAt, false).length;
    return true;
}

size_t selectedLevel() {
    return selection().level;
}

void resetSelectedFrame() {
    selection().level = 0;
}

bool selectedFrame(Engine& dbg, Frame& out) {
    Selection& s = selection();
    CallStack stack;
    // Frame 0 needs no walk past it.
    if (!callStack(dbg, stack, s.level + 1) || stack.frames.empty()) return false;
    const Frame& top = stack.frames.front();
    if (s.level != 0 && (s.pc != top.pc || s.sp != top.sp)) s.level = 0;
    if (s.level >= stack.frames.size()) s.level = 0;
    out = stack.frames[s.level];
    return true;
}

bool selectFrame(Engine& dbg, size_t level, std::string& error) {
    CallStack stack;
    if (!callStack(dbg, stack) || stack.frames.empty()) {
        error = "the stack cannot be read";
        return false;
    }
    if (level >= stack.frames.size()) {
        error = "no frame " + std::to_string(level) + " (frames 0 to " +
                std::to_string(stack.frames.size() - 1) + ")";
        return false;
    }
    Selection& s = selection();
    s.level = level;
    s.pc = stack.frames.front().pc;
    s.sp = stack.frames.front().sp;
    return true;
}

std::string codeText(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "C:0x%04X", address & kOffsetMask);
    return text;
}

std::string frameWhere(const Frame& frame) {
    std::string text;
    if (frame.function != nullptr) text = frame.function->name + "()";
    if (frame.line != nullptr)
        text += (text.empty() ? "" : " at ") + symbols().fileName(frame.line->file) + ":" +
                std::to_string(frame.line->line);
    return text.empty() ? "no source" : text;
}

}  // namespace frontend
