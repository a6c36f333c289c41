// Run control in the command window's style: G and G <address> run with the
// breakpoints armed (Ctrl-C sends the stop request from a second thread), T
// steps, P steps over calls with a temporary breakpoint after the call, OUT
// runs until the function returns, U disassembles, SYMBOLS reads the linker's
// symbols next to a HEX file. Every stop names its cause.

#include "hosts/debugger/run_commands.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "cpu51/disasm.h"
#include "hosts/debugger/bp_commands.h"
#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/serial_commands.h"
#include "hosts/debugger/source_commands.h"
#include "hosts/debugger/symbols.h"
#include "platform/console/console.h"

namespace tlvdbg {
namespace {

constexpr uint32_t kCodeTag = uint32_t{AG_TAG_CODE_FF} << 24;
constexpr uint32_t kOffsetMask = 0xFFFFFF;
constexpr unsigned kFirstBankSpace = 0x80;  // code banks 0 to 63 as the host addresses them
constexpr unsigned kLastBankSpace = 0xBF;
constexpr int kUnassembleLines = 8;
constexpr uint32_t kMaxSteps = 0xFFFF;
constexpr int kRepeatStopMs = 100;
constexpr uint32_t kSpAddress = uint32_t{AG_TAG_DATA} << 24 | 0x81;
constexpr uint32_t kIdataTag = uint32_t{AG_TAG_IDATA} << 24;

uint32_t gNextUnassemble = 0;
bool gHaveNextUnassemble = false;

// While a run goes on, Ctrl-C (or the end of the run's time limit) turns into
// the driver's stop request, sent from a second thread as the IDE does it.
class InterruptWatch {
  public:
    InterruptWatch(Debugger& dbg, unsigned timeoutSeconds) {
        AG_GoStep_t goStep = dbg.driver().AG_GoStep;
        const auto deadline = timeoutSeconds == 0 ? std::chrono::steady_clock::time_point::max()
                                                  : std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(timeoutSeconds);
        watcher_ = std::thread([this, goStep, deadline] { watch(goStep, deadline); });
    }
    ~InterruptWatch() { finish(); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    void finish() {
        if (watcher_.joinable()) {
            done_ = true;
            wait_.wake();
            watcher_.join();
        }
    }
    bool interrupted() const { return interrupted_; }
    bool timedOut() const { return timedOut_; }

  private:
    using Woken = platform::console::InterruptibleWait::Woken;

    // A stop request that comes before the driver has begun the run finds the
    // CPU stopped and is used up; so after one, it is repeated until the run
    // is over.
    void watch(AG_GoStep_t goStep, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            int wait = -1;
            if (interrupted_ || timedOut_) {
                wait = kRepeatStopMs;
            } else if (deadline != std::chrono::steady_clock::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = static_cast<int>(std::clamp<long long>(left.count(), 0, INT32_MAX));
            }
            const Woken woken = wait_.wait(wait);
            if (done_) return;
            if (woken == Woken::Timeout) {
                if (!interrupted_) timedOut_ = true;
            } else if (platform::console::takeInterrupt() && !timedOut_) {
                interrupted_ = true;
            } else {
                continue;
            }
            goStep(AG_GO_STOP, 0, nullptr);
        }
    }

    std::thread watcher_;
    platform::console::InterruptibleWait wait_;
    std::atomic<bool> done_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> timedOut_{false};
};

bool wideMode(Debugger& dbg) {
    uint32_t contiguous = 0;
    dbg.driver().AG_Init(AG_INIT_CONTIGUOUS_MODE, &contiguous);
    return contiguous != 0;
}

constexpr char kReturnCause[] = "return from the function (to ";

// What a run was asked to do, for naming why it stopped.
enum class RunKind { Step, Go, StepOver, Out };

// Where the CPU stopped, as the command window shows it.
void showStop(Debugger& dbg, const std::string& cause) {
    endSerialLine();
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string text;
    uint32_t length = 0;
    // Read first: a code read may show progress of its own.
    const bool readable = disassembleAt(dbg, pc, text, length);
    dbg.out() << "Stopped at " << describeCodeAddress(pc);
    if (readable) dbg.out() << ": " << text;
    dbg.out() << "\n";
    if (!cause.empty()) dbg.out() << "Cause: " << cause << "\n";
    gNextUnassemble = pc;
    gHaveNextUnassemble = true;
    showSourceStop(dbg);
}

struct RunOutcome {
    bool ok = false;  // the session is still there and the run ended in time
    std::string cause;
};

RunOutcome run(Debugger& dbg, RunKind kind, uint16_t code, uint32_t count, uint32_t* until) {
    RunOutcome outcome;
    const std::vector<AccessWatch> watches =
        kind == RunKind::Step ? std::vector<AccessWatch>{} : watchAccessBreakpoints(dbg);
    const uint32_t target = until != nullptr ? *until : 0;
    bool interrupted = false, timedOut = false;
    {
        InterruptWatch watch(dbg, dbg.runTimeout());
        dbg.setRunInProgress(true);
        dbg.driver().AG_GoStep(code, count, until);
        dbg.setRunInProgress(false);
        watch.finish();
        interrupted = watch.interrupted();
        timedOut = watch.timedOut();
    }
    if (!dbg.sessionRunning()) return outcome;
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string cause;
    if (timedOut) {
        cause = "no stop within " + std::to_string(dbg.runTimeout()) + " s (--timeout)";
    } else if (interrupted) {
        cause = "Ctrl-C";
    } else if (kind == RunKind::Step) {
        cause = count == 1 ? "step" : std::to_string(count) + " steps";
    } else if (!(cause = executionBreakpointStop(pc)).empty()) {
    } else if (until != nullptr && ((pc ^ target) & kOffsetMask) == 0) {
        const std::string where = describeCodeAddress(pc);
        cause = kind == RunKind::StepOver ? "step over the call (to " + where + ")"
                : kind == RunKind::Out    ? kReturnCause + where + ")"
                                          : "reached the go-until address " + where;
    } else if (!(cause = accessBreakpointStop(dbg, watches)).empty()) {
    } else {
        cause = "stopped by the target";
    }
    outcome.cause = cause;
    outcome.ok = !timedOut;
    if (timedOut)
        dbg.err() << "*** The run did not stop within " << dbg.runTimeout() << " s: stopped it.\n";
    return outcome;
}

bool runAndShow(Debugger& dbg, RunKind kind, uint16_t code, uint32_t count, uint32_t* until) {
    const RunOutcome outcome = run(dbg, kind, code, count, until);
    if (!dbg.sessionRunning()) return false;
    reportStop(dbg, outcome.cause);
    return outcome.ok && !dbg.stopRequestPending();
}

// G [address]
bool go(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (args.empty()) return runAndShow(dbg, RunKind::Go, AG_GO_RUN, 0, nullptr);
    uint32_t until = 0;
    if (!resolveAddress(dbg, args, until)) {
        dbg.err() << "*** Bad address: " << args << "\n";
        return false;
    }
    until = kCodeTag | (until & kOffsetMask);
    return runAndShow(dbg, RunKind::Go, AG_GO_UNTIL, 0, &until);
}

// T [n]
bool trace(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t count = 1;
    if (!args.empty() && (!parseNumber(args, count) || count == 0 || count > kMaxSteps)) {
        dbg.err() << "*** Bad step count: " << args << " (1 to " << kMaxSteps << ")\n";
        return false;
    }
    return runAndShow(dbg, RunKind::Step, AG_GO_STEP, count, nullptr);
}

bool isCall(const std::string& text) {
    return text.rfind("ACALL", 0) == 0 || text.rfind("LCALL", 0) == 0;
}

// P: a call runs to the instruction after it; anything else is one step.
bool stepOver(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        dbg.err() << "*** P takes no arguments\n";
        return false;
    }
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string text;
    uint32_t length = 0;
    if (!disassembleAt(dbg, pc, text, length)) {
        dbg.err() << "*** Cannot read code at " << describeCodeAddress(pc) << "\n";
        return false;
    }
    if (!isCall(text)) return runAndShow(dbg, RunKind::Step, AG_GO_STEP, 1, nullptr);
    uint32_t after = kCodeTag | ((pc + length) & kOffsetMask);
    return runAndShow(dbg, RunKind::StepOver, AG_GO_UNTIL, 0, &after);
}

bool readByte(Debugger& dbg, uint32_t address, uint8_t& value) {
    AgdiAddress record{};
    record.address = address;
    return dbg.driver().AG_MemAcc(AG_MEM_READ, &value, &record, 1) == AG_OK;
}

// OUT: runs to the return address on the stack until the stack is back
// above it, so a recursive call returning to the same place does not count.
bool stepOut(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        dbg.err() << "*** OUT takes no arguments\n";
        return false;
    }
    const bool wide = wideMode(dbg);
    const int width = wide ? 3 : 2;
    uint8_t sp = 0;
    if (!readByte(dbg, kSpAddress, sp)) {
        dbg.err() << "*** Cannot read the stack pointer\n";
        return false;
    }
    uint32_t back = 0;
    for (int i = 0; i < width; ++i) {
        uint8_t byte = 0;
        if (!readByte(dbg, kIdataTag | static_cast<uint8_t>(sp - i), byte)) {
            dbg.err() << "*** Cannot read the stack\n";
            return false;
        }
        back = back << 8 | byte;
    }
    uint32_t until = kCodeTag | (back & (wide ? kOffsetMask : 0xFFFF));
    const uint8_t returnedSp = static_cast<uint8_t>(sp - width);
    RunOutcome outcome;
    for (uint32_t round = 0; round < kMaxSteps; ++round) {
        uint32_t at = until;
        outcome = run(dbg, RunKind::Out, AG_GO_UNTIL, 0, &at);
        if (!dbg.sessionRunning()) return false;
        uint8_t now = 0;
        // The stack grows upwards: a deeper frame returning here has more on it.
        const bool returned = (((dbg.pc() ^ until) & kOffsetMask) == 0) &&
                              readByte(dbg, kSpAddress, now) && now <= returnedSp;
        if (returned || outcome.cause.rfind(kReturnCause, 0) != 0 || !outcome.ok) break;
    }
    reportStop(dbg, outcome.cause);
    return outcome.ok && !dbg.stopRequestPending();
}

// U [address]: "U $" is what the driver asks for after a start or reset.
bool unassemble(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t address = 0;
    if (args.empty()) {
        address = gHaveNextUnassemble ? gNextUnassemble : kCodeTag | (dbg.pc() & kOffsetMask);
    } else if (!resolveAddress(dbg, args, address)) {
        dbg.err() << "*** Bad address: " << args << "\n";
        return false;
    }
    address = kCodeTag | (address & kOffsetMask);
    for (int line = 0; line < kUnassembleLines; ++line) {
        const std::string name = symbols().codeNameAt(address);
        if (!name.empty()) dbg.out() << name << ":\n";
        std::string text;
        uint32_t length = 0;
        uint8_t bytes[kMaxInstructionBytes] = {};
        if (!disassembleAt(dbg, address, text, length, bytes)) {
            dbg.err() << "*** Cannot read code at " << describeCodeAddress(address) << "\n";
            return false;
        }
        char prefix[48];
        int at = std::snprintf(prefix, sizeof prefix, "  C:0x%04X ", address & kOffsetMask);
        for (uint32_t i = 0; i < kMaxInstructionBytes; ++i)
            at += std::snprintf(prefix + at, sizeof prefix - static_cast<size_t>(at),
                                i < length ? "%02X " : "   ", bytes[i]);
        dbg.out() << prefix << " " << text << "\n";
        address = kCodeTag | ((address + length) & kOffsetMask);
    }
    gNextUnassemble = address;
    gHaveNextUnassemble = true;
    return true;
}

// SYMBOLS <file>: the .map and .noi beside a HEX file, or a list of
// NAME = VALUE lines (the symbols the driver asks for, such as banking's).
bool readSymbols(Debugger& dbg, const std::string& args) {
    std::string error;
    const bool loaded =
        !args.empty() && (isSymbolValueList(args) ? loadSymbolValues(dbg, args, &error)
                                                  : loadSymbols(dbg, args, &error));
    if (!loaded) {
        dbg.err() << "*** Cannot read symbols: " << (args.empty() ? "usage: SYMBOLS <file>" : error)
                  << "\n";
        return false;
    }
    return true;
}

const CommandRegistration kRegistrations[] = {
    CommandRegistration({"G", "G [<address>]        run (to the address); Ctrl-C stops", go}),
    CommandRegistration({"T", "T [<n>]              step n instructions", trace}),
    CommandRegistration({"P", "P                    step, running over a call", stepOver}),
    CommandRegistration(
        {"OUT", "OUT                  run until the current function returns", stepOut}),
    CommandRegistration({"U", "U [<address>|$]      disassemble (at the PC for $)", unassemble}),
    CommandRegistration(
        {"SYMBOLS", "SYMBOLS <file>       read symbols from the .map/.noi/.cdb beside a HEX file",
         readSymbols}),
};

}  // namespace

bool runQuietly(Debugger& dbg, uint16_t code, uint32_t count, uint32_t* until, std::string& cause) {
    const RunOutcome outcome =
        run(dbg, code == AG_GO_STEP ? RunKind::Step : RunKind::StepOver, code, count, until);
    cause = outcome.cause;
    return outcome.ok && dbg.sessionRunning();
}

void reportStop(Debugger& dbg, const std::string& cause) {
    // A run that lost the probe stopped nowhere the console can show.
    if (dbg.stopRequestPending()) return;
    showStop(dbg, cause);
    showRegisters(dbg);
}

bool requireSession(Debugger& dbg) {
    if (dbg.sessionRunning()) return true;
    dbg.err() << "*** No debug session (use START).\n";
    return false;
}

std::string describeCodeAddress(uint32_t address) {
    char text[24];
    // A code bank (space 0x80 + n) shows as bank:offset.
    const unsigned space = (address >> 16) & 0xFF;
    if (space >= kFirstBankSpace && space <= kLastBankSpace)
        std::snprintf(text, sizeof text, "C:0x%02X:%04X", space, address & 0xFFFF);
    else
        std::snprintf(text, sizeof text, "C:0x%04X", address & kOffsetMask);
    const std::string name = symbols().codeNameAt(address);
    return name.empty() ? text : std::string(text) + " (" + name + ")";
}

bool disassembleAt(Debugger& dbg, uint32_t address, std::string& text, uint32_t& length,
                   uint8_t* bytes) {
    uint8_t code[kMaxInstructionBytes] = {};
    AgdiAddress record{};
    record.address = kCodeTag | (address & kOffsetMask);
    if (dbg.driver().AG_MemAcc(AG_MEM_READ, code, &record, kMaxInstructionBytes) != AG_OK)
        return false;
    const cpu51::Disassembly d =
        cpu51::disassemble(code, sizeof code, address & kOffsetMask, wideMode(dbg));
    if (bytes != nullptr) std::copy(code, code + kMaxInstructionBytes, bytes);
    text = d.text;
    length = d.length;
    return true;
}

}  // namespace tlvdbg
