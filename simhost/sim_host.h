#pragma once
// The simulator host: runs the cpu51 core and offers a peripheral
// library the host functions of interfaces/agsi.h. One host per process, as
// the host functions carry no context.
//
// The library reaches the functions by name through the module handle in
// the init record: off Windows the AgsiHostModule stand-in, whose lookup
// walks a table of the host's functions; on Windows the program's own
// module, which exports each function by name (host_exports_windows.cpp)
// and forwards it to the same table.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpu51/core.h"
#include "interfaces/agsi.h"

namespace tlvsim {

struct Watch {
    AGSICALLBACK callback = nullptr;
    bool running = false;  // a watch never re-enters itself
};

struct SfrName {
    std::string name;
    uint8_t address = 0;
    int kind = AGSI_SFR_BYTE;
    int bit = 0;
};

struct VtrCell {
    std::string name;
    int kind = AGSI_VTR_CHAR;
    uint32_t value = 0;  // stored in full; the kind sets the display width
    std::vector<Watch> watches;
};

// Armed or not is the host's set of armed timers.
struct HostTimer {
    AGSICALLBACK callback = nullptr;
    uint64_t due = 0;  // in host clock periods
};

enum class StopCause { Limit, Breakpoint, ProgramEnd, Interrupted, Reset };

struct RunOutcome {
    uint64_t executed = 0;
    StopCause cause = StopCause::Limit;
};

// What the host counts: 12 clock periods per classic machine cycle. Timer
// periods given by the library are clock periods of this count, and the
// clock factor is 1 (timer periods are oscillator periods).
inline constexpr uint64_t kPeriodsPerCycle = 12;
inline constexpr double kClockFactor = 1.0;
// The chip's code wait states (bits 2..0 of this SFR) lengthen an off-chip
// fetch, and only the library knows the off-chip range: the host adds them
// for every code byte, so its clock never falls behind the library's and a
// timer never calls back late.
inline constexpr uint8_t kCodeWaitSfr = 0x92;
inline constexpr uint8_t kCodeWaitMask = 0x07;
inline constexpr uint32_t kDefaultOscillator = 12000000;
inline constexpr size_t kMaxTimers = 32;  // one bit each in the armed set

class SimHost {
  public:
    SimHost();

    // ---- the library
    // Check (code 0), initialise (code 1) with the option string, then the
    // first reset. Returns false and says why in error.
    bool attach(AgsiEntryFn* entry, const std::string& options, std::string& error);
    AgsiEntryFn* entry() const { return entry_; }
    // Forgets the library and everything it defined (tests).
    void detach();
    // Hides one host function from the library's lookup (tests).
    void hideFunction(const std::string& name) { hidden_ = name; }
    const AgsiHostModule* module() const { return &module_; }
    AgsiProc lookup(const char* name) const;

    // ---- machine
    cpu51::Cpu& cpu() { return cpu_; }
    uint32_t oscillator = kDefaultOscillator;
    uint64_t hostPeriods() const { return periods_; }
    // Core reset, then the library's chip reset (code 3). Returns its result.
    uint32_t reset();
    // Runs until a breakpoint, `until`, the program's end (an endless loop
    // with interrupts off), an interrupt request or maxInstructions (0: none).
    RunOutcome run(uint64_t maxInstructions, std::optional<uint32_t> until);
    // Executes n instructions; each one goes to trace if set.
    RunOutcome step(uint64_t n, const std::function<void(uint32_t address)>& trace = {});
    // Carries out a reset the library asked for (AgsiExecuteCommand "RESET")
    // outside a run.
    void serviceRequests();
    // Ends a run from another context (SIGINT).
    void interrupt() { interruptRequested_ = true; }
    // A reset the library asked for and nobody has carried out yet.
    bool resetPending() const { return resetRequested_; }
    // The per-instruction work (instruction hook, timers); a host that runs the
    // core itself calls it from its own observer.
    cpu51::ExecutionObserver& observer() { return *observer_; }
    std::vector<uint32_t> breakpoints;

    // ---- what the library defined
    const std::vector<SfrName>& sfrNames() const { return sfrNames_; }
    const SfrName* findSfr(const std::string& name) const;  // bytes before bits
    std::vector<VtrCell>& vtrs() { return vtrs_; }
    VtrCell* findVtr(const std::string& name);
    const std::vector<const AgsiInterrupt*>& interrupts() const { return interrupts_; }
    const std::vector<const AgsiMenu*>& menu() const { return menu_; }
    const std::vector<std::string>& definitionLog() const { return definitionLog_; }
    size_t sfrWatchCount(uint8_t address, int access) const;
    size_t vtrWatchCount(AGSIVTR vtr) const;
    size_t timerCount() const { return timerCount_; }
    AGSIEXECCALLBACK execHook() const { return execHook_; }
    AGSIWINDOW focus() const { return focus_; }

    // ---- host functions (the AGSI table points here)
    int defineSfr(const char* name, AGSIADDR sfr, int kind, int bit);
    AGSIVTR defineVtr(const char* name, int kind, uint32_t initial);
    int declareInterrupt(const AgsiInterrupt* irq);
    int watchSfr(AGSIADDR sfr, AGSICALLBACK callback, int access);
    int watchVtr(AGSIVTR vtr, AGSICALLBACK callback);
    AGSITIMER createTimer(AGSICALLBACK callback);
    int setTimer(AGSITIMER timer, int64_t periods);
    int defineMenuItem(const AgsiMenu* menu);
    // previous: the value before the last write the host saw, that is every
    // write from the library or the console and the CPU's writes of watched SFRs.
    int readSfr(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask);
    int writeSfr(AGSIADDR sfr, uint32_t value, uint32_t mask);
    int readVtr(AGSIVTR vtr, uint32_t* value);
    int writeVtr(AGSIVTR vtr, uint32_t value);
    void setSfrReadValue(uint32_t value);
    int readMemory(AGSIADDR address, uint32_t count, uint8_t* buffer);
    int writeMemory(AGSIADDR address, uint32_t count, const uint8_t* buffer);
    int isInInterrupt() { return cpu_.interruptLevel(); }
    // The PC as the library sees it: inside the instruction hook, where the
    // step it reports ended.
    uint32_t programCounter() const { return hookPcSet_ ? hookPc_ : cpu_.pc(); }
    void updateWindows() { windowsDirty_ = true; }
    void handleFocus(AGSIWINDOW window) { focus_ = window; }
    int executeCommand(const char* command);
    int registerExecCallBack(AGSIEXECCALLBACK hook);

    // ---- windows
    // Calls the refresh function of every open dialog.
    void refreshDialogs();
    // True once since the library last asked for a redraw.
    bool takeWindowsDirty();
    // Each value written to the VTR named S0OUT.
    std::function<void(uint32_t)> serialOut;
    // After each reset the library asked for (AgsiExecuteCommand "RESET"),
    // with the address of the instruction during which it asked.
    std::function<void(uint32_t address)> libraryReset;

  private:
    void fireSfrWatches(std::vector<Watch>& watches);
    void fireVtrWatches(VtrCell& cell);
    void storeSfr(uint8_t address, uint8_t value);
    void afterInstruction(const cpu51::InstructionEvent& event);
    void stepEnded();
    void serveLibraryReset();
    void callHook(uint32_t pcAfter);
    void fireTimers();
    RunOutcome runChunks(uint64_t maxInstructions, bool untilEnd);
    void installCoreHooks(uint8_t address);

    class Observer;
    cpu51::Cpu cpu_;
    cpu51::ExecutionObserver* observer_ = nullptr;
    AgsiHostModule module_;
    AgsiEntryFn* entry_ = nullptr;
    std::string hidden_;
    std::vector<SfrName> sfrNames_;
    std::vector<std::string> definitionLog_;
    std::vector<VtrCell> vtrs_;
    size_t serialVtr_ = SIZE_MAX;
    std::vector<Watch> readWatches_[128];
    std::vector<Watch> writeWatches_[128];
    uint8_t previous_[128] = {};
    uint8_t shadow_[128] = {};
    std::optional<uint8_t> readValue_;
    std::array<HostTimer, kMaxTimers> timers_{};
    uint32_t timerCount_ = 0;
    uint32_t armed_ = 0;  // bit n: timers_[n] is armed
    uint64_t nextDue_ = UINT64_MAX;
    uint64_t periods_ = 0;
    std::vector<const AgsiInterrupt*> interrupts_;
    std::vector<const AgsiMenu*> menu_;
    AGSIEXECCALLBACK execHook_ = nullptr;
    uint32_t hookAddress_ = 0;  // the instruction whose hook call is due
    bool hookPending_ = false;
    uint32_t hookPc_ = 0;
    bool hookPcSet_ = false;
    AGSIWINDOW focus_ = nullptr;
    bool windowsDirty_ = false;
    bool resetRequested_ = false;
    uint32_t resetAddress_ = 0;
    volatile bool interruptRequested_ = false;
};

// The timed units read a VTR and re-arm their timer on every update: both
// stay inline in the host functions.
inline int SimHost::readVtr(AGSIVTR vtr, uint32_t* value) {
    if (vtr - 1u >= vtrs_.size() || value == nullptr) return 0;  // 0 wraps round
    *value = vtrs_[vtr - 1].value;
    return 1;
}

inline int SimHost::setTimer(AGSITIMER timer, int64_t periods) {
    if (timer - 1u >= timerCount_) return 0;  // 0 wraps round
    HostTimer& t = timers_[timer - 1];
    uint32_t bit = 1u << (timer - 1);
    if (periods < 0) {
        armed_ &= ~bit;  // nextDue_ may stay early: that costs one empty scan
    } else {
        armed_ |= bit;
        t.due = periods_ + static_cast<uint64_t>(periods);
        if (t.due < nextDue_) nextDue_ = t.due;
    }
    return 1;
}

// The process's host; the AGSI functions act on it.
SimHost& simHost();

}  // namespace tlvsim
