// Run control in the command window's style: G and G <address> run with the
// breakpoints armed (Ctrl-C sends the stop request from a second thread), T
// steps, P steps over calls with a temporary breakpoint after the call, U
// disassembles, SYMBOLS reads the linker's symbols next to a HEX file.

#include "hosts/debugger/run_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "cpu51/disasm.h"
#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/serial_commands.h"
#include "hosts/debugger/symbols.h"

namespace tlvdbg {
namespace {

constexpr uint32_t kCodeTag = uint32_t{AG_TAG_CODE_FF} << 24;
constexpr uint32_t kOffsetMask = 0xFFFFFF;
constexpr int kUnassembleLines = 8;
constexpr uint32_t kMaxSteps = 0xFFFF;
constexpr char kInterruptByte = 'i';
constexpr char kDoneByte = 'q';
constexpr int kRepeatStopMs = 100;

uint32_t gNextUnassemble = 0;
bool gHaveNextUnassemble = false;

// The SIGINT handler only writes into this pipe; the watcher thread reads it.
int gInterruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    const char byte = kInterruptByte;
    if (gInterruptPipe[1] >= 0) (void)!write(gInterruptPipe[1], &byte, 1);
}

// While a run goes on, Ctrl-C turns into the driver's stop request, sent
// from a second thread as the IDE does it.
class InterruptWatch {
  public:
    explicit InterruptWatch(Debugger& dbg) {
        if (pipe(gInterruptPipe) != 0) return;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
        AG_GoStep_t goStep = dbg.driver().AG_GoStep;
        const int readEnd = gInterruptPipe[0];
        watcher_ = std::thread([goStep, readEnd] { watch(goStep, readEnd); });
    }
    ~InterruptWatch() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
        if (watcher_.joinable()) {
            const char byte = kDoneByte;
            (void)!write(gInterruptPipe[1], &byte, 1);
            watcher_.join();
        }
        for (int& fd : gInterruptPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    // A Ctrl-C that comes before the driver has begun the run finds the CPU
    // stopped and is used up; so after one, the request is repeated until the
    // run is over.
    static void watch(AG_GoStep_t goStep, int readEnd) {
        bool interrupted = false;
        for (;;) {
            pollfd p{readEnd, POLLIN, 0};
            const int ready = poll(&p, 1, interrupted ? kRepeatStopMs : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return;
            if (ready == 0) {
                goStep(AG_GO_STOP, 0, nullptr);
                continue;
            }
            char byte = 0;
            const ssize_t n = read(readEnd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1 || byte != kInterruptByte) return;
            interrupted = true;
            goStep(AG_GO_STOP, 0, nullptr);
        }
    }

    std::thread watcher_;
    struct sigaction previous_ {};
    bool installed_ = false;
};

bool wideMode(Debugger& dbg) {
    uint32_t contiguous = 0;
    dbg.driver().AG_Init(AG_INIT_CONTIGUOUS_MODE, &contiguous);
    return contiguous != 0;
}

// Where the CPU stopped, as the command window shows it.
void showStop(Debugger& dbg) {
    endSerialLine();
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string text;
    uint32_t length = 0;
    dbg.out() << "Stopped at " << describeCodeAddress(pc);
    if (disassembleAt(dbg, pc, text, length)) dbg.out() << ": " << text;
    dbg.out() << "\n";
    gNextUnassemble = pc;
    gHaveNextUnassemble = true;
    showRegisters(dbg);
}

bool run(Debugger& dbg, uint16_t code, uint32_t count, uint32_t* until) {
    {
        InterruptWatch watch(dbg);
        dbg.driver().AG_GoStep(code, count, until);
    }
    if (!dbg.sessionRunning()) return false;
    showStop(dbg);
    return true;
}

// G [address]
bool go(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (args.empty()) return run(dbg, AG_GO_RUN, 0, nullptr);
    uint32_t until = 0;
    if (!resolveAddress(dbg, args, until)) {
        dbg.out() << "*** Bad address: " << args << "\n";
        return false;
    }
    until = kCodeTag | (until & kOffsetMask);
    return run(dbg, AG_GO_UNTIL, 0, &until);
}

// T [n]
bool trace(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t count = 1;
    if (!args.empty() && (!parseNumber(args, count) || count == 0 || count > kMaxSteps)) {
        dbg.out() << "*** Bad step count: " << args << " (1 to " << kMaxSteps << ")\n";
        return false;
    }
    return run(dbg, AG_GO_STEP, count, nullptr);
}

bool isCall(const std::string& text) {
    return text.rfind("ACALL", 0) == 0 || text.rfind("LCALL", 0) == 0;
}

// P: a call runs to the instruction after it; anything else is one step.
bool stepOver(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        dbg.out() << "*** P takes no arguments\n";
        return false;
    }
    const uint32_t pc = kCodeTag | (dbg.pc() & kOffsetMask);
    std::string text;
    uint32_t length = 0;
    if (!disassembleAt(dbg, pc, text, length)) {
        dbg.out() << "*** Cannot read code at " << describeCodeAddress(pc) << "\n";
        return false;
    }
    if (!isCall(text)) return run(dbg, AG_GO_STEP, 1, nullptr);
    uint32_t after = kCodeTag | ((pc + length) & kOffsetMask);
    return run(dbg, AG_GO_UNTIL, 0, &after);
}

// U [address]: "U $" is what the driver asks for after a start or reset.
bool unassemble(Debugger& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t address = 0;
    if (args.empty()) {
        address = gHaveNextUnassemble ? gNextUnassemble : kCodeTag | (dbg.pc() & kOffsetMask);
    } else if (!resolveAddress(dbg, args, address)) {
        dbg.out() << "*** Bad address: " << args << "\n";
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
            dbg.out() << "*** Cannot read code at " << describeCodeAddress(address) << "\n";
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

// SYMBOLS <file>: the .map and .noi beside a HEX file.
bool readSymbols(Debugger& dbg, const std::string& args) {
    std::string error;
    if (args.empty() || !loadSymbols(dbg, args, &error)) {
        dbg.out() << "*** Cannot read symbols: " << (args.empty() ? "usage: SYMBOLS <file>" : error)
                  << "\n";
        return false;
    }
    return true;
}

const CommandRegistration kRegistrations[] = {
    CommandRegistration({"G", "G [<address>]        run (to the address); Ctrl-C stops", go}),
    CommandRegistration({"T", "T [<n>]              step n instructions", trace}),
    CommandRegistration({"P", "P                    step, running over a call", stepOver}),
    CommandRegistration({"U", "U [<address>|$]      disassemble (at the PC for $)", unassemble}),
    CommandRegistration(
        {"SYMBOLS", "SYMBOLS <file>       read symbols from the .map/.noi/.cdb beside a HEX file",
         readSymbols}),
};

}  // namespace

bool requireSession(Debugger& dbg) {
    if (dbg.sessionRunning()) return true;
    dbg.out() << "*** No debug session (use START).\n";
    return false;
}

std::string describeCodeAddress(uint32_t address) {
    char text[24];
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
