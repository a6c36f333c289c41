/*
 * Hosts an 8051 peripheral library on the cpu51 core through one SimHost, built on first use by
 * simHost(), which answers the library's interface calls from a name table reached through its
 * module or the program's exports. attach checks the CPU type, initialises the library and resets;
 * the SFR and VTR names, interrupts, menus, watches, timers and instruction hook the library
 * defines are kept until detach clears them. While run or step drive the core, an observer times
 * each instruction in periods, fires due timers and calls the hook, and core SFR hooks dispatch
 * the library's watches. Reset and stop requests made inside callbacks are only flagged; they are
 * served between core runs or steps.
 */
#include "simhost/sim_host.h"

#include <algorithm>
#include <cstring>

#include "cpu51/tables.h"
#include "platform/host/host_handles.h"

namespace tlvsim {

namespace {

constexpr uint64_t kChunk = 1u << 20;  // instructions between checks for SIGINT
constexpr uint8_t kSjmp = 0x80;
constexpr uint8_t kIeEa = 0x80;

// Compares ASCII letters without case, and lengths must match first, so "p1" equals "P1" but "P1 "
// does not.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The host the functions act on, set once it exists: the functions are
// reached only through its module.
SimHost* gHost = nullptr;

// ---- the host functions, one per name -------------------------------------------

int hostAgsiDefineSFR(const char* name, AGSIADDR sfr, int kind, int bit) {
    // These run only after the SimHost constructor has set gHost, which happens before lookup can
    // hand any of them out.
    return gHost->defineSfr(name, sfr, kind, bit);
}
AGSIVTR hostAgsiDefineVTR(const char* name, int kind, uint32_t initial) {
    return gHost->defineVtr(name, kind, initial);
}
int hostAgsiDeclareInterrupt(const AgsiInterrupt* irq) {
    return gHost->declareInterrupt(irq);
}
int hostAgsiSetWatchOnSFR(AGSIADDR sfr, AGSICALLBACK callback, int access) {
    return gHost->watchSfr(sfr, callback, access);
}
// The access mode is dropped: a VTR watch fires on every writeVtr, which is the only place VTR
// watches run.
int hostAgsiSetWatchOnVTR(AGSIVTR vtr, AGSICALLBACK callback, int) {
    return gHost->watchVtr(vtr, callback);
}
int hostAgsiSetWatchOnMemory(AGSIADDR, AGSIADDR, AGSICALLBACK, int) {
    return 0;
}  // not offered
AGSITIMER hostAgsiCreateTimer(AGSICALLBACK callback) {
    return gHost->createTimer(callback);
}
int hostAgsiSetTimer(AGSITIMER timer, int64_t periods) {
    return gHost->setTimer(timer, periods);
}
int hostAgsiDefineMenuItem(const AgsiMenu* menu) {
    return gHost->defineMenuItem(menu);
}
int hostAgsiReadSFR(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask) {
    return gHost->readSfr(sfr, value, previous, mask);
}
int hostAgsiWriteSFR(AGSIADDR sfr, uint32_t value, uint32_t mask) {
    return gHost->writeSfr(sfr, value, mask);
}
int hostAgsiReadVTR(AGSIVTR vtr, uint32_t* value) {
    return gHost->readVtr(vtr, value);
}
int hostAgsiWriteVTR(AGSIVTR vtr, uint32_t value) {
    return gHost->writeVtr(vtr, value);
}
void hostAgsiSetSFRReadValue(uint32_t value) {
    gHost->setSfrReadValue(value);
}
int hostAgsiReadMemory(AGSIADDR address, uint32_t count, uint8_t* buffer) {
    // The instruction hook reads one code byte per instruction and the timed
    // units read their SFR block on every update: both take a short path.
    uint32_t space = address >> 24, offset = address & 0xFFFFFF;
    if (buffer != nullptr) {
        const cpu51::Cpu& cpu = gHost->cpu();
        // Example: space AGSI_SPACE_CODE, offset 0x1234, count 1 returns the code byte at 0x1234
        // without a call into readMemory.
        if (count == 1 && space == AGSI_SPACE_CODE) {
            *buffer = cpu.code(offset);
            return 1;
        }
        // count <= 0x100 - offset keeps the block inside 0x80..0xFF: offset 0xF0 allows at most 16
        // bytes, and larger requests fall through to readMemory, which also rejects them.
        if (space == AGSI_SPACE_DATA && offset >= 0x80 && count <= 0x100 - offset) {
            cpu.readSfrBlock(static_cast<uint8_t>(offset), buffer, count);
            return 1;
        }
    }
    // Everything else goes here, including a null buffer, for which readMemory returns 0.
    return gHost->readMemory(address, count, buffer);
}
int hostAgsiWriteMemory(AGSIADDR address, uint32_t count, const uint8_t* buffer) {
    return gHost->writeMemory(address, count, buffer);
}
AGSIADDR hostAgsiGetLastMemoryAddress() {
    return 0;
}
int hostAgsiIsSimulatorAccess() {
    return 0;
}
uint32_t hostAgsiGetProgramCounter() {
    return gHost->programCounter();
}
int hostAgsiIsInInterrupt() {
    return gHost->isInInterrupt();
}
int hostAgsiIsSleeping() {
    return 0;
}
uint64_t hostAgsiGetStates() {
    // States are the core's machine cycles, not the periods the timers count.
    return gHost->cpu().machineCycles();
}
void hostAgsiStopSimulator() {
    gHost->interrupt();
}
void hostAgsiTriggerReset() {
    gHost->executeCommand("RESET");
}
void hostAgsiUpdateWindows() {
    gHost->updateWindows();
}
void hostAgsiHandleFocus(AGSIWINDOW window) {
    gHost->handleFocus(window);
}
uint32_t hostAgsiGetExternalClockRate() {
    return gHost->oscillator;
}
// Internal and external rates report the same oscillator value.
uint32_t hostAgsiGetInternalClockRate() {
    return gHost->oscillator;
}
double hostAgsiGetClockFactor() {
    return kClockFactor;
}
void hostAgsiMessage(const char*) {}
// No keys are stored: every lookup yields an empty string, and the terminator is written only when
// the buffer has room for it.
int hostAgsiGetTargetKey(const char*, char* buffer, uint32_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
int hostAgsiSetTargetKey(const char*, const char*) {
    return 0;
}
int hostAgsiGetSymbolByName(const char*, uint32_t*) {
    return 0;
}
int hostAgsiGetSymbolByValue(uint32_t, char* buffer, uint32_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
int hostAgsiExecuteCommand(const char* command) {
    return gHost->executeCommand(command);
}
int hostAgsiRegisterExecCallBack(AGSIEXECCALLBACK hook) {
    return gHost->registerExecCallBack(hook);
}

struct NamedFunction {
    const char* name;
    AgsiProc function;
};

// Each entry is checked against the interface's function type.
#define TLVSIM_ENTRY(name)                                      \
    NamedFunction{#name, [] {                                   \
                      name##Fn* typed = &host##name;            \
                      return reinterpret_cast<AgsiProc>(typed); \
                  }()},
// The table is built in the order of AGSI_FUNCTIONS, and lookup scans it linearly with exact,
// case-sensitive names.
const NamedFunction kFunctions[] = {AGSI_FUNCTIONS(TLVSIM_ENTRY)};
#undef TLVSIM_ENTRY

// The library reaches the table through the module record it gets at init, whose context holds the
// host pointer set in the constructor.
AgsiProc moduleLookup(const AgsiHostModule* module, const char* name) {
    auto* host = static_cast<const SimHost*>(module->context);
    return host->lookup(name);
}

}  // namespace

// The instruction hook is called once per instruction, when the PC is where
// the next one will be fetched (after an interrupt entry that follows it):
// the library times the instruction at the PC of its previous call.
inline void SimHost::callHook(uint32_t pcAfter) {
    // Clearing the pending flag first keeps stepEnded from calling the hook a second time for the
    // same instruction; hookPc_ is marked as set only while the callback runs.
    hookPending_ = false;
    hookPc_ = pcAfter;
    hookPcSet_ = true;
    execHook_(hookAddress_);
    hookPcSet_ = false;
}

inline void SimHost::afterInstruction(const cpu51::InstructionEvent& event) {
    // Still due here: an interrupt entry follows (the PC is at its vector),
    // or the core's driver passes no step ends (the PC the step ended at is
    // where this instruction started).
    if (hookPending_)
        callHook(event.flow == cpu51::Flow::interruptEntry ? event.nextPc : event.address);
    // Interrupt entries are not program instructions, so they never queue a hook call.
    const bool hooked = event.flow != cpu51::Flow::interruptEntry && execHook_ != nullptr;
    if (hooked) {
        hookAddress_ = event.address;
        hookPending_ = true;
    }
    // Periods grow by the cycles times kPeriodsPerCycle plus the wait field of kCodeWaitSfr once
    // per code byte: a 2-byte instruction with a wait field of 3 adds 6 periods on top of its
    // cycles.
    periods_ += event.cycles * kPeriodsPerCycle +
                (cpu_.sfr(kCodeWaitSfr) & kCodeWaitMask) * cpu51::kLength[event.opcode];
    // nextDue_ holds the earliest due time of any armed timer, so timers are visited only when one
    // can be due.
    if (periods_ >= nextDue_) fireTimers();
    // With no interrupt to look for, the step ends where the instruction
    // did: the hook need not wait for the step's end.
    if (hooked && !cpu_.interruptCheckDue()) callHook(event.nextPc);
}

// Runs the hook that afterInstruction left waiting for the step's end; unlike callHook, it leaves
// hookPcSet_ false.
inline void SimHost::stepEnded() {
    if (hookPending_) {
        hookPending_ = false;
        execHook_(hookAddress_);
    }
}

class SimHost::Observer : public cpu51::ExecutionObserver {
  public:
    explicit Observer(SimHost& host) : host_(host) {}
    bool onInstruction(cpu51::Cpu&, const cpu51::InstructionEvent& event) override {
        host_.afterInstruction(event);
        // Becomes false once a reset or stop has been requested during the instruction; runChunks
        // and step check the same flags after the core returns.
        return !host_.resetRequested_ && !host_.interruptRequested_;
    }
    void onStepEnd(cpu51::Cpu&) override { host_.stepEnded(); }

  private:
    SimHost& host_;
};

// One host per process, built on the first call; its constructor points gHost at it.
SimHost& simHost() {
    static SimHost host;
    return host;
}

SimHost::SimHost() {
    gHost = this;
    module_.getProcAddress = &moduleLookup;
    module_.context = this;
    // The observer is static too, built once and bound to the first host constructed.
    static Observer observer(*this);
    observer_ = &observer;
    cpu_.setObserver(&observer);
}

AgsiProc SimHost::lookup(const char* name) const {
    // A name equal to hidden_ is reported as absent even though the table has it; a null name also
    // finds nothing.
    if (name == nullptr || hidden_ == name) return nullptr;
    for (const NamedFunction& f : kFunctions)
        if (std::strcmp(f.name, name) == 0) return f.function;
    return nullptr;
}

// Order matters: AGSI_CHECK must answer 1 for the 8051 type before AGSI_INIT is sent, and reset()
// then sends AGSI_RESET through entry_, which is why entry_ is stored first. On any failure entry_
// stays set and error holds the message.
bool SimHost::attach(AgsiEntryFn* entry, const std::string& options, std::string& error) {
    entry_ = entry;
    uint32_t cpuType = AGSI_CPU_8051;
    if (entry(AGSI_CHECK, &cpuType) != 1) {
        error = "the library does not simulate an 8051";
        return false;
    }
    AgsiInitRecord record{};
    record.hostModule = platform::host::programModule(module_);
    record.folderPath = "";
    record.options = options.c_str();
    if (entry(AGSI_INIT, &record) != 1) {
        error = "the library failed to initialise";
        return false;
    }
    if (reset() != 1) {
        error = "the library's chip reset failed";
        return false;
    }
    return true;
}

void SimHost::detach() {
    // Open dialogs are killed first, while the menu records that point to them are still held.
    for (const AgsiMenu* m : menu_)
        if (m->dialog != nullptr && m->dialog->window != nullptr && m->dialog->kill != nullptr)
            m->dialog->kill(m->dialog);
    entry_ = nullptr;
    hidden_.clear();
    sfrNames_.clear();
    definitionLog_.clear();
    vtrs_.clear();
    // SIZE_MAX means no S0OUT VTR, so the index test in writeVtr can never match.
    serialVtr_ = SIZE_MAX;
    for (unsigned i = 0; i < 128; ++i) {
        readWatches_[i].clear();
        writeWatches_[i].clear();
    }
    cpu_.clearSfrHooks();
    cpu_.clearInterruptSources();
    // Timers, their armed bits, nextDue_ and the period count are cleared together: nothing armed,
    // nothing due.
    timers_ = {};
    timerCount_ = 0;
    armed_ = 0;
    nextDue_ = UINT64_MAX;
    periods_ = 0;
    interrupts_.clear();
    menu_.clear();
    execHook_ = nullptr;
    hookPending_ = hookPcSet_ = false;
    breakpoints.clear();
    windowsDirty_ = resetRequested_ = interruptRequested_ = false;
    serialOut = nullptr;
    libraryReset = nullptr;
    oscillator = kDefaultOscillator;
    // The core is reset and its counters zeroed, but no AGSI_RESET is sent, since no library is
    // attached any more.
    cpu_.reset();
    cpu_.setCounters(0, 0);
}

// ---- definitions ---------------------------------------------------------------------

int SimHost::defineSfr(const char* name, AGSIADDR sfr, int kind, int bit) {
    // Only the low byte of the address counts, and it must be in 0x80..0xFF; bit must be 0..7 even
    // for a byte SFR.
    uint32_t address = sfr & 0xFF;
    if (name == nullptr || address < 0x80 || (kind != AGSI_SFR_BYTE && kind != AGSI_SFR_BIT) ||
        bit < 0 || bit > 7)
        return 0;
    // Duplicate names are kept; findSfr decides between them.
    sfrNames_.push_back({name, static_cast<uint8_t>(address), kind, bit});
    definitionLog_.push_back(std::string(kind == AGSI_SFR_BYTE ? "sfr " : "bit ") + name);
    return 1;
}

AGSIVTR SimHost::defineVtr(const char* name, int kind, uint32_t initial) {
    if (name == nullptr || (kind != AGSI_VTR_CHAR && kind != AGSI_VTR_WORD)) return 0;
    vtrs_.push_back({name, kind, initial, {}});
    definitionLog_.push_back(std::string("vtr ") + name);
    // The name is compared with case here, and a later S0OUT definition takes the serial output
    // over.
    if (std::strcmp(name, "S0OUT") == 0) serialVtr_ = vtrs_.size() - 1;
    // Handles are 1-based positions in vtrs_: the first VTR gets 1, handle h is vtrs_[h - 1], and
    // 0 means failure.
    return static_cast<AGSIVTR>(vtrs_.size());
}

int SimHost::declareInterrupt(const AgsiInterrupt* irq) {
    if (irq == nullptr) return 0;
    auto bit = [](uint32_t address, uint32_t mask) {
        return cpu51::SfrBit{static_cast<uint8_t>(address), static_cast<uint8_t>(mask)};
    };
    cpu51::InterruptSource source;
    source.vector = irq->vector;
    source.request = bit(irq->requestSfr, irq->requestMask);
    source.enable = bit(irq->enableSfr, irq->enableMask);
    source.priority = bit(irq->prioritySfr, irq->priorityMask);
    source.mode = bit(irq->modeSfr, irq->modeMask);
    source.withinLevel = static_cast<uint8_t>(irq->withinLevel);
    source.autoClear = irq->autoClear != 0;
    cpu_.addInterruptSource(source);
    // The library's record is kept by pointer until detach.
    interrupts_.push_back(irq);
    definitionLog_.push_back(std::string("interrupt ") + (irq->name ? irq->name : ""));
    // The result is the 1-based count of declared interrupts.
    return static_cast<int>(interrupts_.size());
}

int SimHost::defineMenuItem(const AgsiMenu* menu) {
    if (menu == nullptr) return 0;
    menu_.push_back(menu);
    definitionLog_.push_back(std::string("menu ") + (menu->text ? menu->text : "-"));
    return 1;
}

int SimHost::registerExecCallBack(AGSIEXECCALLBACK hook) {
    // A second registration replaces the hook but still adds a log entry.
    execHook_ = hook;
    definitionLog_.push_back("exec hook");
    return 1;
}

// A byte entry wins over any bit entry of the same name; with only bit entries, the first one
// defined is returned.
const SfrName* SimHost::findSfr(const std::string& name) const {
    const SfrName* bitMatch = nullptr;
    for (const SfrName& s : sfrNames_) {
        if (!sameName(s.name, name)) continue;
        if (s.kind == AGSI_SFR_BYTE) return &s;
        if (bitMatch == nullptr) bitMatch = &s;
    }
    return bitMatch;
}

VtrCell* SimHost::findVtr(const std::string& name) {
    for (VtrCell& v : vtrs_)
        if (sameName(v.name, name)) return &v;
    return nullptr;
}

// ---- watches -------------------------------------------------------------------------

void SimHost::installCoreHooks(uint8_t address) {
    // Watch lists are indexed by address minus 0x80, so SFR 0x98 uses index 0x18.
    unsigned i = address & 0x7F;
    if (!readWatches_[i].empty())
        cpu_.setSfrReadHook(address, [this, i](cpu51::Cpu&, uint8_t, uint8_t value) {
            // Clearing before the callbacks lets only a value set by AgsiSetSFRReadValue during
            // this read replace the core's value, and clearing after keeps it from reaching the
            // next read.
            readValue_.reset();
            fireSfrWatches(readWatches_[i]);
            uint8_t seen = readValue_ ? *readValue_ : value;
            readValue_.reset();
            return seen;
        });
    if (!writeWatches_[i].empty())
        cpu_.setSfrWriteHook(address, [this, i](cpu51::Cpu&, uint8_t, uint8_t value) {
            // The shadow holds the last value written, so previous_ gets the value from before
            // this write.
            previous_[i] = shadow_[i];
            shadow_[i] = value;
            fireSfrWatches(writeWatches_[i]);
        });
}

int SimHost::watchSfr(AGSIADDR sfr, AGSICALLBACK callback, int access) {
    uint32_t address = sfr & 0xFF;
    if (address < 0x80 || callback == nullptr || access < AGSI_READ || access > AGSI_READWRITE)
        return 0;
    unsigned i = address & 0x7F;
    // Any access other than AGSI_WRITE joins the read list, and any other than AGSI_READ joins the
    // write list, so AGSI_READWRITE joins both.
    if (access != AGSI_WRITE) readWatches_[i].push_back({callback, false});
    if (access != AGSI_READ) writeWatches_[i].push_back({callback, false});
    // Both start at the current value, so a first look at previous shows no change; reinstalling
    // the hooks is harmless because they read the lists by index on every access.
    shadow_[i] = previous_[i] = cpu_.sfr(static_cast<uint8_t>(address));
    installCoreHooks(static_cast<uint8_t>(address));
    return 1;
}

int SimHost::watchVtr(AGSIVTR vtr, AGSICALLBACK callback) {
    if (vtr == 0 || vtr > vtrs_.size() || callback == nullptr) return 0;
    vtrs_[vtr - 1].watches.push_back({callback, false});
    return 1;
}

// Any access other than AGSI_READ counts write watches.
size_t SimHost::sfrWatchCount(uint8_t address, int access) const {
    unsigned i = address & 0x7F;
    return access == AGSI_READ ? readWatches_[i].size() : writeWatches_[i].size();
}

size_t SimHost::vtrWatchCount(AGSIVTR vtr) const {
    return vtr == 0 || vtr > vtrs_.size() ? 0 : vtrs_[vtr - 1].watches.size();
}

void SimHost::fireSfrWatches(std::vector<Watch>& watches) {
    // Index loop: a callback may add watches, which may move the vector.
    for (size_t n = 0; n < watches.size(); ++n) {
        // The running flag keeps a callback that touches its own SFR from re-entering itself,
        // while the other callbacks on the list still run.
        if (watches[n].running) continue;
        watches[n].running = true;
        AGSICALLBACK callback = watches[n].callback;
        callback();
        watches[n].running = false;
    }
}

void SimHost::fireVtrWatches(VtrCell& cell) {
    // The index is used instead of cell because a callback may define a VTR and move vtrs_, which
    // would leave the reference dangling.
    size_t index = static_cast<size_t>(&cell - vtrs_.data());
    for (size_t n = 0; n < vtrs_[index].watches.size(); ++n) {
        Watch& w = vtrs_[index].watches[n];
        if (w.running) continue;
        w.running = true;
        AGSICALLBACK callback = w.callback;
        callback();
        vtrs_[index].watches[n].running = false;
    }
}

// ---- SFRs, VTRs and memory -------------------------------------------------------------

inline void SimHost::storeSfr(uint8_t address, uint8_t value) {
    unsigned i = address & 0x7F;
    // previous_ takes the core's value from before the store, not the shadow.
    previous_[i] = cpu_.sfr(address);
    shadow_[i] = value;
    cpu_.setSfr(address, value);
}

int SimHost::readSfr(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask) {
    uint32_t address = sfr & 0xFF;
    if (address < 0x80) return 0;
    // A null pointer skips that result, and the mask applies to both.
    if (value) *value = cpu_.sfr(static_cast<uint8_t>(address)) & mask;
    if (previous) *previous = previous_[address & 0x7F] & mask;
    return 1;
}

int SimHost::writeSfr(AGSIADDR sfr, uint32_t value, uint32_t mask) {
    uint32_t address = sfr & 0xFF;
    if (address < 0x80) return 0;
    uint8_t old = cpu_.sfr(static_cast<uint8_t>(address));
    // Only bits set in mask change: old 0x5A, value 0x0F, mask 0x0F gives 0x5F.
    storeSfr(static_cast<uint8_t>(address), static_cast<uint8_t>((old & ~mask) | (value & mask)));
    std::vector<Watch>& watches = writeWatches_[address & 0x7F];
    // This path bypasses the core's write hook, so the write watches are fired here directly.
    if (!watches.empty()) fireSfrWatches(watches);
    return 1;
}

void SimHost::setSfrReadValue(uint32_t value) {
    readValue_ = static_cast<uint8_t>(value);
}

int SimHost::writeVtr(AGSIVTR vtr, uint32_t value) {
    if (vtr == 0 || vtr > vtrs_.size()) return 0;
    VtrCell& cell = vtrs_[vtr - 1];
    cell.value = value;
    // serialOut gets the full 32-bit value before any watch runs.
    if (vtr - 1 == serialVtr_ && serialOut) serialOut(value);
    fireVtrWatches(cell);
    return 1;
}

int SimHost::readMemory(AGSIADDR address, uint32_t count, uint8_t* buffer) {
    if (buffer == nullptr) return 0;
    uint32_t space = address >> 24, offset = address & 0xFFFFFF;
    switch (space) {
        case AGSI_SPACE_DATA: {
            // Offset 0x7E with count 4 reads two internal RAM bytes and then SFRs 0x80 and 0x81.
            if (offset + count > 0x100) return 0;
            uint32_t n = 0;
            for (; n < count && offset + n < 0x80; ++n)
                buffer[n] = cpu_.iram(static_cast<uint8_t>(offset + n));
            // The SFR block reads of the timed units take this path on every update.
            for (; n < count; ++n) buffer[n] = cpu_.sfr(static_cast<uint8_t>(offset + n));
            return 1;
        }
        case AGSI_SPACE_CODE:
        // Space 0 is treated as code.
        case 0x00:
            if (offset + count > cpu51::kSpaceSize) return 0;
            if (count == 1) {
                buffer[0] = cpu_.code(offset);
                return 1;
            }
            cpu_.readCode(offset, buffer, count);
            return 1;
        case AGSI_SPACE_XDATA:
            if (offset + count > cpu51::kSpaceSize) return 0;
            cpu_.readXdata(offset, buffer, count);
            return 1;
        default:
            return 0;
    }
}

int SimHost::writeMemory(AGSIADDR address, uint32_t count, const uint8_t* buffer) {
    if (buffer == nullptr) return 0;
    uint32_t space = address >> 24, offset = address & 0xFFFFFF;
    switch (space) {
        case AGSI_SPACE_DATA:
            if (offset + count > 0x100) return 0;
            for (uint32_t n = 0; n < count; ++n) {
                uint32_t a = offset + n;
                // SFR bytes go through storeSfr, so previous_ and shadow_ follow, but unlike
                // writeSfr no watch fires.
                if (a < 0x80)
                    cpu_.setIram(static_cast<uint8_t>(a), buffer[n]);
                else
                    storeSfr(static_cast<uint8_t>(a), buffer[n]);
            }
            return 1;
        case AGSI_SPACE_CODE:
        case 0x00:
            if (offset + count > cpu51::kSpaceSize) return 0;
            cpu_.loadCode(offset, buffer, count);
            return 1;
        case AGSI_SPACE_XDATA:
            if (offset + count > cpu51::kSpaceSize) return 0;
            cpu_.loadXdata(offset, buffer, count);
            return 1;
        default:
            return 0;
    }
}

// ---- timers ----------------------------------------------------------------------------

AGSITIMER SimHost::createTimer(AGSICALLBACK callback) {
    // Handles are 1-based like VTRs; once kMaxTimers exist, every further request gets 0.
    if (callback == nullptr || timerCount_ >= kMaxTimers) return 0;
    timers_[timerCount_++] = {callback, 0};
    return static_cast<AGSITIMER>(timerCount_);
}

void SimHost::fireTimers() {
    // Only armed timers are visited; callbacks that re-arm lower nextDue_
    // through setTimer.
    nextDue_ = UINT64_MAX;
    // The walk uses a snapshot of armed_, so a timer armed or re-armed by a callback during the
    // walk waits for a later call, even if it is already due.
    uint32_t pending = armed_;
    while (pending != 0) {
        // Lowest armed bit first: pending 0b0110 gives timer 1, then pending &= pending - 1 leaves
        // 0b0100.
        unsigned n = static_cast<unsigned>(__builtin_ctz(pending));
        pending &= pending - 1;
        HostTimer& t = timers_[n];
        // A timer that is not yet due stays armed and helps set the new nextDue_.
        if (t.due > periods_) {
            nextDue_ = std::min(nextDue_, t.due);
            continue;
        }
        armed_ &= ~(1u << n);  // one callback per setting; it may re-arm
        t.callback();
    }
}

// ---- execution -------------------------------------------------------------------------

int SimHost::executeCommand(const char* command) {
    if (command == nullptr) return 0;
    std::string text(command);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Only RESET is understood, in any case and with trailing blanks; leading blanks or any other
    // command return 0.
    if (!sameName(text, "RESET")) return 0;
    // The reset waits for the instruction (or console command) in progress.
    if (!resetRequested_) resetAddress_ = hookPending_ ? hookAddress_ : cpu_.pc();
    resetRequested_ = true;
    return 1;
}

uint32_t SimHost::reset() {
    resetRequested_ = false;
    cpu_.reset();
    // After the core reset both arrays hold the fresh SFR values, so watches see no stale previous
    // value.
    for (unsigned i = 0; i < 128; ++i) previous_[i] = shadow_[i] = cpu_.sfr(0x80 | i);
    // Without a library the reset counts as success.
    uint32_t result = entry_ != nullptr ? entry_(AGSI_RESET, nullptr) : 1;
    refreshDialogs();
    return result;
}

void SimHost::serveLibraryReset() {
    // The saved address is taken before reset(), and libraryReset gets the PC from the time of the
    // request.
    const uint32_t at = resetAddress_;
    reset();
    if (libraryReset) libraryReset(at);
}

void SimHost::serviceRequests() {
    if (resetRequested_) serveLibraryReset();
}

RunOutcome SimHost::runChunks(uint64_t maxInstructions, bool untilEnd) {
    RunOutcome outcome;
    // A leftover stop request is dropped, and a pending reset is served before the first
    // instruction runs.
    interruptRequested_ = false;
    serviceRequests();
    for (;;) {
        uint64_t budget = kChunk;
        // 0 means no limit; otherwise the last chunk is cut, so a limit of 1,500,000 runs
        // 1,048,576 and then 451,424.
        if (maxInstructions != 0) {
            if (outcome.executed >= maxInstructions) break;
            budget = std::min(budget, maxInstructions - outcome.executed);
        }
        // An SJMP to itself ends the program only while interrupts are off.
        cpu_.setStopOnEndlessLoop(untilEnd && (cpu_.sfr(0xA8) & kIeEa) == 0);
        cpu51::RunResult r = cpu_.run(budget);
        outcome.executed += r.executed;
        if (resetRequested_) {
            serveLibraryReset();
            // With untilEnd the run carries on after the reset; otherwise it stops and reports the
            // reset.
            if (!untilEnd) {
                outcome.cause = StopCause::Reset;
                break;
            }
            continue;
        }
        if (interruptRequested_) {
            outcome.cause = StopCause::Interrupted;
            break;
        }
        if (r.reason == cpu51::StopReason::stopAddress) {
            outcome.cause = StopCause::Breakpoint;
            break;
        }
        if (r.reason == cpu51::StopReason::endlessLoop) {
            // An endless-loop stop counts as program end only if EA is still clear and the PC is
            // on an SJMP; otherwise the run goes on.
            if ((cpu_.sfr(0xA8) & kIeEa) == 0 && cpu_.code(cpu_.pc()) == kSjmp) {
                outcome.cause = StopCause::ProgramEnd;
                break;
            }
            continue;
        }
    }
    // No endless-loop stop or stop request is left behind for later steps.
    cpu_.setStopOnEndlessLoop(false);
    interruptRequested_ = false;
    refreshDialogs();
    return outcome;
}

RunOutcome SimHost::run(uint64_t maxInstructions, std::optional<uint32_t> until) {
    // Breakpoints and the optional until address apply only to this run and are cleared
    // afterwards.
    std::vector<uint32_t> stops = breakpoints;
    if (until) stops.push_back(*until);
    cpu_.setStopAddresses(stops);
    RunOutcome outcome = runChunks(maxInstructions, true);
    cpu_.setStopAddresses({});
    return outcome;
}

RunOutcome SimHost::step(uint64_t n, const std::function<void(uint32_t)>& trace) {
    RunOutcome outcome;
    interruptRequested_ = false;
    serviceRequests();
    for (uint64_t i = 0; i < n; ++i) {
        // The trace gets the address the step started at.
        uint32_t address = cpu_.pc();
        cpu51::RunResult r = cpu_.step();
        outcome.executed += r.executed;
        if (trace) trace(address);
        // Unlike run, step always stops after serving a reset.
        if (resetRequested_) {
            serveLibraryReset();
            outcome.cause = StopCause::Reset;
            break;
        }
        if (interruptRequested_) {
            outcome.cause = StopCause::Interrupted;
            break;
        }
    }
    interruptRequested_ = false;
    refreshDialogs();
    return outcome;
}

// Only dialogs with an open window and an update function are called.
void SimHost::refreshDialogs() {
    for (const AgsiMenu* m : menu_)
        if (m->dialog != nullptr && m->dialog->window != nullptr && m->dialog->update != nullptr)
            m->dialog->update();
}

// The flag is read and cleared in one call, so each change is reported once.
bool SimHost::takeWindowsDirty() {
    bool dirty = windowsDirty_;
    windowsDirty_ = false;
    return dirty;
}

}  // namespace tlvsim
