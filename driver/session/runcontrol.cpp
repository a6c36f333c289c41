#include "driver/session/runcontrol.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/breakpoints.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {
constexpr uint8_t kStateRunning = 1;
constexpr uint8_t kStateBreakpoint = 2;
using hostaddr::kCodeTag;

RunTraceHooks gTraceHooks;

// Held by the thread that runs codes 2 to 4, released only while it waits
// between status polls, and by the stop request: the two host threads never
// touch the driver's state at the same time.
std::mutex gRunMutex;
std::atomic<bool> gRunActive{false};
// A stop request waits for the lock; the polling run lets it in first (the
// lock alone is not fair, and on a virtual clock the wait takes no time).
std::atomic<bool> gStopWaiting{false};

bool tracing() {
    return settings().traceEnable != 0 && ipCaps().traceAvailable;
}
bool traceReadable() {
    return tracing() && settings().bankEnable == 0;
}
void callHook(void (*hook)()) {
    if (hook != nullptr) hook();
}

void readPcIntoCopies() {
    setPcCopies(translateBankedPc(kCodeTag | readPc()));
}

void runOnce(std::unique_lock<std::mutex>& lock) {
    SessionFlags& s = session();
    if (tracing()) callHook(gTraceHooks.prepareRun);
    if (s.linkLost) return;
    CpuState step = stepCpu(true);
    if (!step.ok) {
        s.linkLost = true;
        return;
    }
    setPcCopies(step.pc);
    // A run that ends with its first step still read the trace: that step ran.
    if (step.state != kStateBreakpoint && queryBreakpoint(step.pc) != 0) {
        const CpuState run = runCpu(true);
        if (!run.ok) {
            s.linkLost = true;
            return;
        }
        uint8_t state = run.state;
        platform::Clock& clock = platform::defaultClock();
        while (!s.linkLost && state == kStateRunning) {
            if (!linkState().linkBusy) state = readStatus();
            if (state != kStateRunning) break;
            lock.unlock();
            clock.sleep(kRunPollMs);
            while (gStopWaiting) std::this_thread::yield();
            lock.lock();
        }
        readPcIntoCopies();
    }
    // Every run, the internal ones of a breakpoint's pass count or command
    // too, leaves the register block stale.
    markRegistersStale();
    if (traceReadable()) callHook(gTraceHooks.readRun);
}

void goUntil(uint32_t until, std::unique_lock<std::mutex>& lock) {
    SessionFlags& s = session();
    BreakpointState& bp = breakpointState();
    bp.temporary = nullptr;
    if (s.stopRequested) {
        s.stopRequested = false;
        return;
    }
    readPcIntoCopies();
    if (!ipCaps().opcodeBreakpoints && enabledExecutionBreakpointAt(pcCopy()) != nullptr) {
        if (stepOnce() != 0) return;
        readPcIntoCopies();
        if (enabledExecutionBreakpointAt(pcCopy()) != nullptr) return;
    }
    if (!armBreakpoints(until)) {
        s.stopRequested = false;
        return;
    }
    const bool hasUntil = until != kNoUntil;
    while (!s.stopRequested) {
        bool stepped = false;
        if ((hasUntil && enabledExecutionBreakpointAt(until) != nullptr) ||
            bp.enabledByKind[AG_BP_CONDITIONAL] != 0) {
            if (stepOnce() != 0) break;
            invalidateCachesAfterRun();
            if (checkHit(pcCopy()) == Hit::Stop) break;
            stepped = enabledExecutionBreakpointAt(pcCopy()) != nullptr ||
                      bp.enabledByKind[AG_BP_CONDITIONAL] != 0;
        }
        if (!stepped) {
            const bool madeTemporary = bp.temporary == nullptr && hasUntil;
            if (madeTemporary) {
                saveAndAddBreakpoint(until);
                (void)loadBreakpoints();
            }
            dropDataImages();
            runOnce(lock);
            if (madeTemporary) {
                restoreBreakpoints();
                if (!s.linkLost) (void)loadBreakpoints();
            }
            if (s.linkLost) {
                bp.armDepth = 0;
                return;
            }
        }
        readPcIntoCopies();
        const Hit hit = checkHit(pcCopy());
        if (hit == Hit::Stop) break;
        // After a run the CPU stopped for a reason no breakpoint passes on:
        // the go-until address, an access breakpoint, or a stop request.
        if (hit == Hit::None && !stepped) break;
    }
    (void)disarmBreakpoints();
}

// The end of codes 2 to 4.
void finishRun() {
    SessionFlags& s = session();
    s.stopRequested = false;
    invalidateCachesAfterRun();
    s.cpuRunning = false;
}

uint32_t stopRun() {
    SessionFlags& s = session();
    s.stopRequested = true;
    gStopWaiting = true;
    std::lock_guard<std::mutex> lock(gRunMutex);
    gStopWaiting = false;
    const CpuState stop = stopCpu();
    const bool stopped = stop.ok && stop.state != kStateRunning;
    // A run in progress ends itself on the request and cleans up after it;
    // clearing the request here would let it run on.
    if (gRunActive) return stopped ? 1 : 0;
    if (stopped) {
        s.cpuRunning = false;
        s.stopRequested = false;
        invalidateCachesAfterRun();
    } else if (!s.cpuRunning) {
        invalidateCachesAfterRun();
    }
    return stopped ? 1 : 0;
}
}  // namespace

bool runInProgress() {
    return gRunActive;
}

RunTraceHooks& runTraceHooks() {
    return gTraceHooks;
}

Hit checkHit(uint32_t address) {
    AgdiBreakpoint* b = enabledExecutionBreakpointAt(address);
    if (b == nullptr) return Hit::None;
    if (b->count > 1) {
        --b->count;
        return Hit::PassOn;
    }
    if (b->command != nullptr && b->command[0] != '\0') {
        // The command sees the registers of this hit, and the run that
        // follows leaves nothing of them behind.
        markRegistersStale();
        setWaitingAtHit(true);
        runHostCommand(b->command);
        setWaitingAtHit(false);
        markRegistersStale();
        return Hit::PassOn;
    }
    return Hit::Stop;
}

int stepOnce() {
    SessionFlags& s = session();
    platform::Clock& clock = platform::defaultClock();
    while (readStatus() == kStateRunning && !s.linkLost && !s.stopRequested)
        clock.sleep(kStepWaitMs);
    if (s.linkLost) return 1;
    if (tracing()) callHook(gTraceHooks.prepareStep);
    const CpuState step = stepCpu(true);
    if (!step.ok) {
        s.linkLost = true;
        return 1;
    }
    setPcCopies(step.pc);
    markRegistersStale();
    if (traceReadable()) callHook(gTraceHooks.readStep);
    return s.linkLost ? 1 : 0;
}

uint32_t goStep(uint16_t code, uint32_t count, uint32_t* address) {
    if (code == AG_GO_STOP) return stopRun();
    if (code != AG_GO_STEP && code != AG_GO_UNTIL && code != AG_GO_RUN) return 0;
    SessionFlags& s = session();
    std::unique_lock<std::mutex> lock(gRunMutex);
    gRunActive = true;
    s.cpuRunning = true;
    if (code == AG_GO_STEP) {
        for (uint32_t i = 0; i < count && !s.stopRequested; ++i)
            if (stepOnce() != 0) break;
    } else {
        goUntil(code == AG_GO_UNTIL && address != nullptr ? *address : kNoUntil, lock);
    }
    finishRun();
    gRunActive = false;
    return 0;
}

}  // namespace telvora
