// Run control in the command window's style: G and G <address> run with the
// breakpoints armed (Ctrl-C sends the stop request from a second thread), T
// steps, P steps over calls with a temporary breakpoint after the call, OUT
// runs until the function returns, U disassembles, SYMBOLS reads the linker's
// symbols next to a HEX file. Every stop names its cause.

#include "frontend/run_commands.h"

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
#include "frontend/bp_commands.h"
#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/source_commands.h"
#include "frontend/symbols.h"
#include "interfaces/host_address.h"
#include "platform/console/console.h"

namespace frontend {
namespace {

using hostaddr::kCodeTag;
using hostaddr::kFirstBankSpace;
using hostaddr::kOffsetMask;
using hostaddr::sameCode;
constexpr unsigned kLastBankSpace = 0xBF;
constexpr int kUnassembleLines = 8;
constexpr uint32_t kMaxSteps = 0xFFFF;
constexpr int kRepeatStopMs = 100;
constexpr uint32_t kSpAddress = uint32_t{AG_TAG_DATA} << 24 | 0x81;
using hostaddr::kIdataTag;

uint32_t gNextUnassemble = 0;
bool gHaveNextUnassemble = false;

// While a run goes on, Ctrl-C (or the end of the run's time limit) turns into
// the driver's stop request, sent from a second thread as the IDE does it.
class InterruptWatch {
  public:
    InterruptWatch(Target& target, unsigned timeoutSeconds) {
        const auto deadline = timeoutSeconds == 0 ? std::chrono::steady_clock::time_point::max()
                                                  : std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(timeoutSeconds);
        watcher_ = std::thread([this, &target, deadline] { watch(target, deadline); });
    }
    ~InterruptWatch() { finish(); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    void finish() {
        if (watcher_.joinable()) {
            done_ = true;
            wait_.wake();
            watcher_.join();
            // A press that came as the run ended belongs to the run, not to
            // the next prompt.
            (void)platform::console::takeInterrupt();
        }
    }
    bool interrupted() const { return interrupted_; }
    bool timedOut() const { return timedOut_; }

  private:
    using Woken = platform::console::InterruptibleWait::Woken;

    // A stop request that comes before the target has begun the run finds the
    // CPU stopped and is used up; so after one, it is repeated until the run
    // is over.
    void watch(Target& target, std::chrono::steady_clock::time_point deadline) {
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
            target.requestStop();
        }
    }

    std::thread watcher_;
    platform::console::InterruptibleWait wait_;
    std::atomic<bool> done_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> timedOut_{false};
};

// "LCALL 0x0123" names its target: "LCALL 0x0123 (sieve)".
std::string withTargetName(const cpu51::Disassembly& d) {
    const std::string name = d.branches ? symbols().codeNameAt(kCodeTag | d.target) : "";
    return name.empty() ? d.text : d.text + " (" + name + ")";
}

constexpr char kReturnCause[] = "return from the function (to ";

// What a run was asked to do, for naming why it stopped.
enum class Purpose { Step, Go, StepOver, Out };

// Where the CPU stopped, as the command window shows it.
void showStop(Engine& dbg, const std::string& cause, const RunResult& result) {
    dbg.endSerialLine();
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    cpu51::Disassembly d;
    // Read first: a code read may show progress of its own.
    const bool readable = disassembleAt(dbg, pc, d);
    dbg.out() << "Stopped at " << describeCodeAddress(pc);
    if (readable) dbg.out() << ": " << withTargetName(d);
    dbg.out() << "\n";
    if (!cause.empty()) dbg.out() << "Cause: " << cause << "\n";
    if (result.instructionsKnown)
        dbg.out() << "Executed " << result.instructions << " instructions.\n";
    gNextUnassemble = pc;
    gHaveNextUnassemble = true;
    showSourceStop(dbg);
}

struct RunOutcome {
    bool ok = false;  // the session is still there and the run ended in time
    std::string cause;
    RunResult result;
};

// Breakpoints a run arms for itself after the user's, taken away when it
// ends.
class HiddenBreakpoints {
  public:
    explicit HiddenBreakpoints(Engine& dbg) : dbg_(dbg) {}
    ~HiddenBreakpoints() {
        // The last ones of the target, wherever a temporary breakpoint
        // deleted during the run has moved them.
        const size_t first = targetBreakpointCount() + armedOwn().size() - count_;
        if (dbg_.sessionRunning())
            for (size_t i = count_; i-- > 0;) dbg_.target().removeBreakpoint(first + i);
        armedOwn().resize(armedOwn().size() - count_);
    }
    HiddenBreakpoints(const HiddenBreakpoints&) = delete;
    HiddenBreakpoints& operator=(const HiddenBreakpoints&) = delete;

    // Only where the target has room: one that would displace a user's
    // breakpoint is taken back, and the user's armed again.
    bool add(uint32_t address, std::string& error) {
        TargetBreakpoint b;
        b.address = address;
        const size_t asked = dbg_.targetRequestCount();
        const bool added = dbg_.target().addBreakpoint(b, error);
        // The target made room by asking to delete one of the user's.
        if (dbg_.withdrawTargetRequests(asked, "BK") > 0) {
            dbg_.target().removeBreakpoint(targetBreakpointCount() + armedOwn().size());
            std::vector<TargetBreakpoint> list = userTargetBreakpoints();
            for (uint32_t own : armedOwn()) {
                list.emplace_back();
                list.back().address = own;
            }
            dbg_.target().rearm(list);
            error = "no comparator left";
            return false;
        }
        if (!added) return false;
        armedOwn().push_back(address);
        ++count_;
        return true;
    }

  private:
    // Every run's, the outer ones' first: they all go after the user's.
    static std::vector<uint32_t>& armedOwn() {
        static std::vector<uint32_t> addresses;
        return addresses;
    }

    Engine& dbg_;
    size_t count_ = 0;
};

bool atAnyPlace(const std::vector<uint32_t>& places, uint32_t pc) {
    return std::any_of(places.begin(), places.end(),
                       [pc](uint32_t place) { return sameCode(pc, place); });
}

// Whether pc ends the run: request.until, or one of the places of a run to
// a source line (goal).
bool atGoal(const RunRequest& request, const std::vector<uint32_t>& goal, uint32_t pc) {
    return (request.kind == RunKind::Until && sameCode(pc, request.until)) || atAnyPlace(goal, pc);
}

RunOutcome run(Engine& dbg, Purpose purpose, const RunRequest& asked,
               const std::vector<uint32_t>& askedGoal = {}) {
    // A run until an address lends that address a comparator of the user's on
    // the probe: with the user's breakpoints armed it goes as a plain run to a
    // hidden breakpoint instead, where there is room for one.
    HiddenBreakpoints own(dbg);
    RunRequest request = asked;
    std::vector<uint32_t> goal = askedGoal;
    std::string noRoom;
    if (asked.kind == RunKind::Until && anyEnabledBreakpoint() &&
        !executionBreakpointAt(asked.until) && own.add(asked.until, noRoom)) {
        request = RunRequest{};
        goal.push_back(asked.until);
    }
    RunOutcome outcome;
    const std::vector<AccessWatch> watches =
        purpose == Purpose::Step ? std::vector<AccessWatch>{} : watchAccessBreakpoints(dbg);
    bool interrupted = false, timedOut = false;
    RunResult result;
    std::string hit;  // the breakpoint that stopped the run
    int hitNumber = -1;
    {
        InterruptWatch watch(dbg.target(), dbg.runTimeout());
        dbg.setRunInProgress(true);
        // A breakpoint whose condition is false lets the run go on.
        uint64_t instructions = 0;
        for (bool runOn = true; runOn;) {
            result = dbg.target().run(request);
            instructions += result.instructions;
            result.instructions = instructions;
            runOn = false;
            if (purpose == Purpose::Step || !dbg.sessionRunning() || result.sessionLost ||
                result.reset || watch.interrupted() || watch.timedOut())
                break;
            dbg.markStateStale();
            const uint32_t at = kCodeTag | (dbg.pc() & kOffsetMask);
            hit = executionBreakpointStop(dbg, at, runOn, &hitNumber);
            // The run's own end comes first.
            if (atGoal(request, goal, at)) runOn = false;
        }
        dbg.setRunInProgress(false);
        watch.finish();
        interrupted = watch.interrupted();
        timedOut = watch.timedOut();
    }
    outcome.result = result;
    if (!dbg.sessionRunning() || result.sessionLost) return outcome;
    dbg.markStateStale();
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string cause;
    StopInfo stop;
    if (timedOut) {
        cause = "no stop within " + std::to_string(dbg.runTimeout()) + " s (--timeout)";
        stop.reason = StopReason::TimedOut;
    } else if (interrupted) {
        cause = "Ctrl-C";
        stop.reason = StopReason::Interrupt;
    } else if (result.reset) {
        cause = "the chip reset itself";
        stop.reason = StopReason::Reset;
    } else if (purpose == Purpose::Step) {
        cause = request.count == 1 ? "step" : std::to_string(request.count) + " steps";
        stop.reason = StopReason::Step;
    } else if (!(cause = hit).empty()) {
        stop.reason = StopReason::Breakpoint;
        stop.breakpoint = hitNumber;
    } else if (atGoal(request, goal, pc)) {
        const std::string where = describeCodeAddress(pc);
        cause = purpose == Purpose::StepOver ? "step over the call (to " + where + ")"
                : purpose == Purpose::Out    ? kReturnCause + where + ")"
                                             : "reached the go-until address " + where;
        stop.reason = purpose == Purpose::Go ? StopReason::GoUntil : StopReason::Step;
    } else if (!(cause = accessBreakpointStop(dbg, watches, &stop.breakpoint)).empty()) {
        stop.reason = StopReason::AccessBreakpoint;
    } else if (result.programEnd) {
        cause = "program end";
        stop.reason = StopReason::ProgramEnd;
    } else {
        cause = "stopped by the target";
        stop.reason = StopReason::Other;
    }
    stop.cause = cause;
    dbg.setLastStop(stop);
    outcome.cause = cause;
    outcome.ok = !timedOut;
    if (timedOut) dbg.fail("The run did not stop within ", dbg.runTimeout(), " s: stopped it.");
    return outcome;
}

RunRequest until(uint32_t address) {
    RunRequest r;
    r.kind = RunKind::Until;
    r.until = kCodeTag | (address & kOffsetMask);
    return r;
}

// A run to a code location: to one address, a run until it; to a source
// line of several places, a plain run that hidden breakpoints at each of them
// end, whichever comes first (goal receives them). Not a run until the first
// place: the driver lends that address a comparator of the user's. A place
// the target has no room for is left out; then the run goes until the first.
RunRequest runToPlaces(Engine& dbg, const std::vector<uint32_t>& places, HiddenBreakpoints& hidden,
                       std::vector<uint32_t>& goal) {
    goal.clear();
    if (places.size() == 1) return until(places.front());
    bool all = true;
    for (uint32_t place : places) {
        std::string error;
        if (executionBreakpointAt(place) || hidden.add(place, error)) {
            goal.push_back(place);
            continue;
        }
        all = false;
        if (place != places.front())
            dbg.out() << "(" << describeCodeAddress(place)
                      << " of the line is not watched: " << error << ")\n";
    }
    return all ? RunRequest{} : until(places.front());
}

// Runs to a return address until the stack is back at or below the
// level it had (the stack grows upwards), so a recursive call that returns
// to the same place in a deeper frame does not count.
RunOutcome runToReturn(Engine& dbg, Purpose purpose, uint32_t back, uint8_t spLimit) {
    RunOutcome outcome;
    for (uint32_t round = 0; round < kMaxSteps; ++round) {
        outcome = run(dbg, purpose, until(back));
        if (!dbg.sessionRunning()) return outcome;
        uint8_t now = 0;
        const bool returned = sameCode(dbg.pc(), back) &&
                              dbg.target().read(kSpAddress, &now, 1, nullptr) && now <= spLimit;
        if (returned || !outcome.ok || ((dbg.pc() ^ back) & kOffsetMask) != 0) break;
    }
    return outcome;
}

bool runAndShow(Engine& dbg, Purpose purpose, const RunRequest& request,
                const std::vector<uint32_t>& goal = {}) {
    const RunOutcome outcome = run(dbg, purpose, request, goal);
    if (!dbg.sessionRunning()) return false;
    reportStop(dbg, outcome.cause, outcome.result);
    return outcome.ok && !dbg.sessionLostPending();
}

// G [address]: to an address the PC is at, the run goes round to it again;
// to a source line, it ends at whichever of the line's places comes first.
bool go(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    RunRequest request;
    std::vector<uint32_t> places;
    if (!args.empty()) {
        if (!resolveCodePlaces(dbg, args, places)) {
            return dbg.fail("Bad address: ", args);
        }
        request = until(places.front());
    }
    if (request.kind == RunKind::Until && atAnyPlace(places, dbg.pc())) {
        RunRequest one;
        one.kind = RunKind::Step;
        const RunOutcome first = run(dbg, Purpose::Step, one);
        if (!dbg.sessionRunning()) return false;
        if (!first.ok || first.cause != "step") {
            reportStop(dbg, first.cause, first.result);
            return first.ok;
        }
    }
    HiddenBreakpoints hidden(dbg);
    std::vector<uint32_t> goal;
    if (!places.empty()) request = runToPlaces(dbg, places, hidden, goal);
    return runAndShow(dbg, Purpose::Go, request, goal);
}

constexpr uint64_t kTraceShown = 200;  // a long T lists only its last lines

// T [n]: on a target that traces, each instruction is listed as it ran.
bool trace(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t count = 1;
    const uint32_t most = dbg.target().maxStepCount();
    if (!args.empty() && (!parseNumber(args, count) || count == 0 || count > most)) {
        return dbg.fail("Bad step count: ", args, " (1 to ", most, ")");
    }
    RunRequest request;
    request.kind = RunKind::Step;
    request.count = count;
    std::vector<uint32_t> ran;
    if (dbg.target().traces() && count > 1) dbg.setTraceSink(&ran);
    const RunOutcome outcome = run(dbg, Purpose::Step, request);
    dbg.setTraceSink(nullptr);
    if (!dbg.sessionRunning()) return false;
    // What ran, however the run ended; the hidden count is of what ran.
    const size_t first = ran.size() > kTraceShown ? ran.size() - kTraceShown : 0;
    if (first > 0) dbg.out() << "(" << first << " earlier lines not shown)\n";
    for (size_t i = first; i < ran.size(); ++i) {
        std::string text;
        uint32_t length = 0;
        if (disassembleAt(dbg, kCodeTag | ran[i], text, length))
            dbg.out() << "  " << formatAddress(kCodeTag | ran[i]) << "  " << text << "\n";
    }
    reportStop(dbg, outcome.cause, outcome.result);
    return outcome.ok && !dbg.sessionLostPending();
}

// P: a call runs to the instruction after it; anything else is one step.
bool stepOver(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        return dbg.fail("P takes no arguments");
    }
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    cpu51::Disassembly d;
    if (!disassembleAt(dbg, pc, d)) {
        return dbg.fail("Cannot read code at ", describeCodeAddress(pc));
    }
    if (!d.call) {
        RunRequest one;
        one.kind = RunKind::Step;
        return runAndShow(dbg, Purpose::Step, one);
    }
    uint8_t sp = 0;
    if (!dbg.target().read(kSpAddress, &sp, 1, nullptr)) {
        return dbg.fail("Cannot read the stack pointer");
    }
    const RunOutcome outcome = runToReturn(dbg, Purpose::StepOver, pc + d.length, sp);
    if (!dbg.sessionRunning()) return false;
    reportStop(dbg, outcome.cause, outcome.result);
    return outcome.ok && !dbg.sessionLostPending();
}

bool readByte(Engine& dbg, uint32_t address, uint8_t& value) {
    return dbg.target().read(address, &value, 1, nullptr);
}

// OUT: runs to the function's return address until the stack is back below
// it, so a recursive call returning to the same place does not count. The
// return address is found after the call to the function on the stack, so
// a frame (_bp and locals pushed over it) is stepped over.
bool stepOut(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        return dbg.fail("OUT takes no arguments");
    }
    const bool wide = dbg.target().wideMode();
    const int width = wide ? 3 : 2;
    uint8_t sp = 0;
    if (!readByte(dbg, kSpAddress, sp)) {
        return dbg.fail("Cannot read the stack pointer");
    }
    uint32_t slot = sp, back = 0;
    const uint32_t pc = dbg.pc() & kOffsetMask;
    uint32_t callAt = 0, length = 0;
    if (!wide && findCaller(dbg, pc, sp, slot, callAt, length)) {
        back = callAt + length;
    } else {
        for (int i = 0; i < width; ++i) {
            uint8_t byte = 0;
            if (!readByte(dbg, kIdataTag | static_cast<uint8_t>(sp - i), byte)) {
                return dbg.fail("Cannot read the stack");
            }
            back = back << 8 | byte;
        }
    }
    const uint32_t target = back & (wide ? kOffsetMask : 0xFFFF);
    const RunOutcome outcome =
        runToReturn(dbg, Purpose::Out, target, static_cast<uint8_t>(slot - width));
    if (!dbg.sessionRunning()) return false;
    reportStop(dbg, outcome.cause, outcome.result);
    return outcome.ok && !dbg.sessionLostPending();
}

// "frames.c:44      partial = depth_sum(depth - 1);" before the first
// instruction of a C line in U /s.
void showMixedLine(Engine& dbg, uint32_t address, bool first) {
    const ::symbols::LineRecord* r = symbols().lineAt(address);
    if (r == nullptr || (!first && !symbols().isLineStart(address))) return;
    std::string text;
    if (!sourceText(*r, text)) text = "(source not found)";
    dbg.out() << symbols().fileName(r->file) << ":" << r->line
              << (symbols().isLineStart(address) ? "" : " (within the line)") << "  " << text
              << "\n";
}

// U [/s] [address]: "U $" is what the driver asks for after a start or
// reset; /s puts each C line before its code.
bool unassemble(Engine& dbg, const std::string& rawArgs) {
    if (!requireSession(dbg)) return false;
    std::string args = trim(rawArgs);
    const bool mixed = args.size() >= 2 && args[0] == '/' && (args[1] == 's' || args[1] == 'S') &&
                       (args.size() == 2 || std::isspace(static_cast<unsigned char>(args[2])));
    if (mixed) args = trim(args.substr(2));
    uint32_t address = 0;
    if (args.empty()) {
        address = gHaveNextUnassemble ? gNextUnassemble : kCodeTag | (dbg.pc() & kOffsetMask);
    } else if (!resolveAddress(dbg, args, address)) {
        return dbg.fail("Bad address: ", args);
    }
    address = kCodeTag | (address & kOffsetMask);
    const uint32_t pc = dbg.pc() & kOffsetMask;
    for (int line = 0; line < kUnassembleLines; ++line) {
        const std::string name = symbols().codeNameAt(address);
        if (!name.empty()) dbg.out() << name << ":\n";
        if (mixed) showMixedLine(dbg, address, line == 0);
        cpu51::Disassembly d;
        uint8_t bytes[kMaxInstructionBytes] = {};
        if (!disassembleAt(dbg, address, d, bytes)) {
            return dbg.fail("Cannot read code at ", describeCodeAddress(address));
        }
        char prefix[48];
        int at = std::snprintf(prefix, sizeof prefix, "  C:0x%04X ", address & kOffsetMask);
        for (uint32_t i = 0; i < kMaxInstructionBytes; ++i)
            at += std::snprintf(prefix + at, sizeof prefix - static_cast<size_t>(at),
                                i < d.length ? "%02X " : "   ", bytes[i]);
        dbg.out() << prefix << " " << withTargetName(d)
                  << ((address & kOffsetMask) == pc ? "   <= PC" : "") << "\n";
        address = kCodeTag | ((address + d.length) & kOffsetMask);
    }
    gNextUnassemble = address;
    gHaveNextUnassemble = true;
    return true;
}

// SYMBOLS <file>: the .map and .noi beside a HEX file, or a list of
// NAME = VALUE lines (the symbols the driver asks for, such as banking's).
bool readSymbols(Engine& dbg, const std::string& rawArgs) {
    const std::string args = unquote(rawArgs);
    std::string error;
    bool loaded = false;
    if (!args.empty() && isSymbolValueList(args)) {
        loaded = loadSymbolValues(dbg, args, &error);
    } else if (!args.empty()) {
        const std::string note = loadSymbols(dbg, args, &error);
        loaded = !note.empty();
        if (loaded) dbg.out() << "Read" << note.substr(1) << ".\n";
    }
    if (!loaded)
        return dbg.fail(args.empty() ? "Usage: SYMBOLS <file>" : "Cannot read symbols: " + error);
    return true;
}

bool advanceCommand(Engine& dbg, const std::string& args) {
    return advance(dbg, args, "ADVANCE");
}

const CommandRegistration kRunCommands[] = {
    CommandRegistration({"G", "G [<address>]        run (to the address); Ctrl-C stops", go}),
    CommandRegistration({"T", "T [<n>]              step n instructions", trace, kOnBoth, true}),
    CommandRegistration(
        {"P", "P                    step, running over a call", stepOver, kOnBoth, true}),
    CommandRegistration(
        {"OUT", "OUT                  run until the current function returns", stepOut}),
    CommandRegistration({"ADVANCE",
                         "ADVANCE <location>   run to a line, function or address, or until the "
                         "current function returns",
                         advanceCommand}),
    CommandRegistration(
        {"U", "U [/s] [<address>|$]  disassemble (at the PC for $); /s: with the C lines",
         unassemble, kOnBoth, true}),
    CommandRegistration(
        {"SYMBOLS", "SYMBOLS <file>       read symbols from the .map/.noi/.cdb beside a HEX file",
         readSymbols}),
};

}  // namespace

// ADVANCE <location> and UNTIL <location>: a run to the place (any place of
// a source line) that also ends when the current function returns to its
// caller (a hidden breakpoint at the return address; a recursive call's
// return to the same place in a deeper frame runs on).
bool advance(Engine& dbg, const std::string& rawArgs, const char* name) {
    if (!requireSession(dbg)) return false;
    const std::string args = trim(rawArgs);
    std::vector<uint32_t> places;
    if (args.empty() || !resolveCodePlaces(dbg, args, places))
        return dbg.fail(args.empty()
                            ? std::string("Usage: ") + name + " <file>:<line>|<function>|<address>"
                            : "Bad location: " + args);
    const uint32_t address = places.front();
    if ((address >> 24) != AG_TAG_CODE_FF && (address >> 24) != AG_TAG_CODE)
        return dbg.fail(std::string(name) + " needs a code location");
    uint8_t sp = 0;
    uint32_t slot = 0, callAt = 0, length = 0, back = 0;
    const uint32_t pc = dbg.pc() & kOffsetMask;
    if (!dbg.target().wideMode() && readByte(dbg, kSpAddress, sp) &&
        findCaller(dbg, pc, sp, slot, callAt, length))
        back = callAt + length;
    const bool backIsPlace = atAnyPlace(places, back);
    HiddenBreakpoints hidden(dbg);
    if (back != 0 && !backIsPlace && !executionBreakpointAt(kCodeTag | back)) {
        std::string error;
        if (!hidden.add(kCodeTag | back, error)) {
            dbg.out() << "(the return to the caller is not watched: " << error << ")\n";
            back = 0;
        }
    }
    if (backIsPlace) back = 0;
    std::vector<uint32_t> goal;
    const RunRequest request = runToPlaces(dbg, places, hidden, goal);
    RunOutcome outcome;
    for (uint32_t round = 0; round < kMaxSteps; ++round) {
        if (atAnyPlace(places, dbg.pc())) {
            // Already there: the run goes round to it again.
            RunRequest one;
            one.kind = RunKind::Step;
            outcome = run(dbg, Purpose::Step, one);
            if (!dbg.sessionRunning() || !outcome.ok || outcome.cause != "step") break;
        }
        outcome = run(dbg, Purpose::Go, request, goal);
        uint8_t now = 0;
        if (!dbg.sessionRunning() || !outcome.ok || back == 0 ||
            ((dbg.pc() ^ back) & kOffsetMask) != 0)
            break;
        // At the return address: the caller's frame, or a deeper call's return.
        if (readByte(dbg, kSpAddress, now) && now <= static_cast<uint8_t>(slot - 2)) {
            const ::symbols::Function* f = symbols().functionAt(pc);
            outcome.cause = "return from " +
                            (f != nullptr ? f->name + "()" : std::string("the function")) +
                            " before reaching " + args;
            break;
        }
    }
    if (!dbg.sessionRunning()) return false;
    reportStop(dbg, outcome.cause, outcome.result);
    return outcome.ok && !dbg.sessionLostPending();
}

bool runQuietly(Engine& dbg, bool step, uint32_t untilAddress, std::string& cause,
                RunResult* result) {
    RunOutcome outcome;
    uint8_t sp = 0;
    if (step) {
        RunRequest request;
        request.kind = RunKind::Step;
        outcome = run(dbg, Purpose::Step, request);
    } else if (dbg.target().read(kSpAddress, &sp, 1, nullptr)) {
        outcome = runToReturn(dbg, Purpose::StepOver, untilAddress, sp);
    } else {
        outcome.cause = "the stack pointer cannot be read";
    }
    cause = outcome.cause;
    if (result != nullptr) *result = outcome.result;
    return outcome.ok && dbg.sessionRunning();
}

void reportStop(Engine& dbg, const std::string& cause, const RunResult& result) {
    // A run that lost the probe stopped nowhere the console can show.
    if (dbg.sessionLostPending()) return;
    showStop(dbg, cause, result);
    if (!dbg.quiet()) showRegisters(dbg);
}

bool requireSession(Engine& dbg) {
    if (dbg.sessionRunning()) return true;
    return dbg.fail("No debug session (use START).");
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

bool disassembleAt(Engine& dbg, uint32_t address, cpu51::Disassembly& out, uint8_t* bytes) {
    uint8_t code[kMaxInstructionBytes] = {};
    if (!dbg.target().read(kCodeTag | (address & kOffsetMask), code, kMaxInstructionBytes, nullptr))
        return false;
    out = cpu51::disassemble(code, sizeof code, address & kOffsetMask, dbg.target().wideMode());
    if (bytes != nullptr) std::copy(code, code + kMaxInstructionBytes, bytes);
    return true;
}

bool disassembleAt(Engine& dbg, uint32_t address, std::string& text, uint32_t& length,
                   uint8_t* bytes) {
    cpu51::Disassembly d;
    if (!disassembleAt(dbg, address, d, bytes)) return false;
    text = d.text;
    length = d.length;
    return true;
}

}  // namespace frontend
