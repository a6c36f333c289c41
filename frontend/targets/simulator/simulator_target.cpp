/*
 * Adapts the simulator host and its CPU to the debugger's Target interface. Memory reads and
 * writes go by the tag in an address's top byte to a pair of byte accessors for each space.
 * Register names map onto SFRs, PSW fields and the current bank's internal RAM. Runs are driven
 * through the host's step and run calls. Code breakpoints are given to the host as a fresh list of
 * stop addresses for each run, while their hit counts and commands are handled here. Access
 * breakpoints are checked after each instruction by an observer placed in front of the host's own,
 * and user changes end with afterUserAction.
 */
#include "frontend/targets/simulator/simulator_target.h"

#include <algorithm>

#include "cpu51/ihex.h"
#include "emulator/data_access.h"
#include "frontend/engine.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"
#include "simhost/escapes.h"

namespace frontend {

namespace {
using hostaddr::kOffsetMask;
// The SFR looked up by name at each library reset; its bit, read after the reset, tells whether
// the watchdog caused it.
constexpr char kWatchdogFlag[] = "WTRF";

// A register of R's layout and the SFR or internal RAM cell behind it.
struct SfrRegister {
    const char* name;
    uint8_t sfr;
};
// Registers set by name as one byte through the host's SFR write. Names are compared after
// upper(), so "Acc" style spellings match "ACC".
constexpr SfrRegister kSfrRegisters[] = {
    {"a", cpu51::sfr::ACC},     {"b", cpu51::sfr::B},       {"sp", cpu51::sfr::SP},
    {"psw", cpu51::sfr::PSW},   {"acon", cpu51::sfr::ACON}, {"dpx0", cpu51::sfr::DPX},
    {"dpx1", cpu51::sfr::DPX1}, {"mxax", cpu51::sfr::MXAX},
};
struct WordRegister {
    const char* name;
    uint8_t low, high;
};
// Each word register is written as two SFR writes, low byte first, so units watching either half
// see their own write.
constexpr WordRegister kWordRegisters[] = {{"dptr0", cpu51::sfr::DPL, cpu51::sfr::DPH},
                                           {"dptr1", cpu51::sfr::DPL1, cpu51::sfr::DPH1}};
// The RS1:RS0 bits of the PSW, masked in place, are already the bank's internal RAM base, because
// each bank is 8 bytes. Example: PSW 0x10 gives base 0x10, so R3 is cell 0x13.
constexpr uint8_t kRegisterBankBits = 0x18;
// The PSW's fields as R names them.
struct PswField {
    const char* name;
    uint8_t mask;
    int shift;
};
// A field's limit is mask >> shift. Example: rs is 0x18 >> 3 = 3, so it takes 0 to 3, and each
// one-bit field takes 0 or 1.
constexpr PswField kPswFields[] = {{"p", 0x01, 0},  {"f1", 0x02, 1}, {"ov", 0x04, 2},
                                   {"rs", 0x18, 3}, {"f0", 0x20, 5}, {"ac", 0x40, 6},
                                   {"cy", 0x80, 7}};

// The memory spaces the console reaches: the offsets a tag carries and how
// one byte is read and written. An SFR write goes through the host, so the
// units that watch it see it.
struct SimulatorSpace {
    uint8_t tag;
    uint32_t mask;
    uint8_t (*read)(tlvsim::SimHost& host, uint32_t offset);
    void (*write)(tlvsim::SimHost& host, uint32_t offset, uint8_t value);
};
uint8_t readCode(tlvsim::SimHost& h, uint32_t a) {
    return h.cpu().code(a);
}
void writeCode(tlvsim::SimHost& h, uint32_t a, uint8_t v) {
    h.cpu().setCode(a, v);
}
uint8_t readXdata(tlvsim::SimHost& h, uint32_t a) {
    return h.cpu().xdata(a);
}
void writeXdata(tlvsim::SimHost& h, uint32_t a, uint8_t v) {
    h.cpu().setXdata(a, v);
}
uint8_t readData(tlvsim::SimHost& h, uint32_t a) {
    // In direct space, offsets below 0x80 are internal RAM and 0x80 and above are SFRs. Upper
    // internal RAM is reached only through the IDATA tag.
    return a < 0x80 ? h.cpu().iram(static_cast<uint8_t>(a)) : h.cpu().sfr(static_cast<uint8_t>(a));
}
void writeData(tlvsim::SimHost& h, uint32_t a, uint8_t v) {
    // Only SFR writes go through the host, so watching units see them; internal RAM is written
    // straight into the CPU.
    if (a < 0x80)
        h.cpu().setIram(static_cast<uint8_t>(a), v);
    else
        h.writeSfr(a, v, 0xFF);
}
uint8_t readIdata(tlvsim::SimHost& h, uint32_t a) {
    // Indirect space reaches all 256 internal RAM cells, including the upper 128 that direct
    // offsets map to SFRs.
    return h.cpu().iram(static_cast<uint8_t>(a));
}
void writeIdata(tlvsim::SimHost& h, uint32_t a, uint8_t v) {
    h.cpu().setIram(static_cast<uint8_t>(a), v);
}
// The mask strips the tag and wraps the offset within its space. Example: reading 4 bytes of DATA
// at 0xFE gives offsets 0xFE, 0xFF, 0x00, 0x01, that is two SFRs and then two RAM cells. PDATA
// reaches only the first 256 bytes of xdata.
constexpr SimulatorSpace kSimulatorSpaces[] = {
    {AG_TAG_CODE, kOffsetMask, readCode, writeCode},
    {AG_TAG_CODE_FF, kOffsetMask, readCode, writeCode},
    {AG_TAG_XDATA, kOffsetMask, readXdata, writeXdata},
    {AG_TAG_PDATA, 0xFF, readXdata, writeXdata},
    {AG_TAG_DATA, 0xFF, readData, writeData},
    {AG_TAG_IDATA, 0xFF, readIdata, writeIdata},
};

// Matches the address's top byte against each tag in turn. If none matches, it returns null and
// sets the error only when the caller passed one.
const SimulatorSpace* spaceOf(uint32_t address, std::string* error) {
    for (const SimulatorSpace& s : kSimulatorSpaces)
        if (s.tag == address >> 24) return &s;
    if (error != nullptr) *error = " (no such memory space)";
    return nullptr;
}

// The data space an access breakpoint's tag names, as a probe's data
// comparators take them.
struct AccessSpace {
    uint8_t tag;
    emulator::DataSpace space;
    uint32_t mask;
};
// Only these three tags can carry access breakpoints; a breakpoint on any other tag never matches.
constexpr AccessSpace kAccessSpaces[] = {
    {AG_TAG_XDATA, emulator::DataSpace::External, kOffsetMask},
    {AG_TAG_DATA, emulator::DataSpace::Direct, 0xFF},
    {AG_TAG_IDATA, emulator::DataSpace::Internal, 0xFF},
};

// accessKind bit 1 stands for reads and bit 2 for writes, and the optional value must equal the
// byte accessed. Addresses are compared under the space's mask, so the tag bits never count.
// Example: a DATA-tagged breakpoint at 0x30 matches a Direct access to 0x30.
bool accessMatches(const TargetBreakpoint& b, const emulator::DataAccess& a, uint8_t value) {
    if (!b.access || !b.enabled || !(b.accessKind & (a.write ? 2 : 1))) return false;
    if (b.value && *b.value != value) return false;
    for (const AccessSpace& s : kAccessSpaces)
        if (s.tag == b.address >> 24)
            return s.space == a.space && ((b.address ^ a.address) & s.mask) == 0;
    return false;
}
}  // namespace

// In front of the host's observer while access breakpoints are armed: after
// each instruction, its data accesses against them. A hit ends the run after
// that instruction, as a probe's data comparator does.
class SimulatorTarget::AccessObserver : public cpu51::ExecutionObserver {
  public:
    explicit AccessObserver(SimulatorTarget& target) : target_(target) {}
    // The host's observer sees every instruction first, including the one that hits, so its
    // bookkeeping stays whole. A hit interrupts the host and returns false.
    bool onInstruction(cpu51::Cpu& cpu, const cpu51::InstructionEvent& event) override {
        const bool goesOn = target_.host_.observer().onInstruction(cpu, event);
        if (!target_.accessHit(event)) return goesOn;
        target_.host_.interrupt();  // ends the host's run loop too
        return false;
    }
    void onStepEnd(cpu51::Cpu& cpu) override { target_.host_.observer().onStepEnd(cpu); }

  private:
    SimulatorTarget& target_;
};

// Walks the instruction's accesses in order and, for each one, the breakpoints by index. Only the
// first match is kept, as its index in accessStop_.
bool SimulatorTarget::accessHit(const cpu51::InstructionEvent& event) {
    const cpu51::Cpu& cpu = host_.cpu();
    const emulator::DataAccessList accesses = emulator::instructionAccesses(cpu, event);
    for (size_t i = 0; i < accesses.count; ++i) {
        const emulator::DataAccess& a = accesses.items[i];
        const uint8_t value = emulator::accessedValue(cpu, a);
        for (size_t n = 0; n < breakpoints_.size(); ++n) {
            if (!accessMatches(breakpoints_[n].b, a, value)) continue;
            accessStop_ = static_cast<int>(n);
            return true;
        }
    }
    return false;
}

// The cast is unchecked: the engine's target must be a SimulatorTarget.
SimulatorTarget& simulatorOf(Engine& engine) {
    return static_cast<SimulatorTarget&>(engine.target());
}

SimulatorTarget::SimulatorTarget(tlvsim::SimHost& host) : host_(host) {
    // Only the low byte is passed on; while no events sink is set, characters are dropped.
    host_.serialOut = [this](uint32_t value) {
        if (events_ != nullptr) events_->serialCharacter(static_cast<uint8_t>(value & 0xFF));
    };
    // The watchdog says so in its flag, which the reset leaves set.
    host_.libraryReset = [this](uint32_t address) {
        // The watchdog counts only when that SFR exists and is bit-kind; otherwise the reset is
        // reported as not the watchdog's.
        const tlvsim::SfrName* flag = host_.findSfr(kWatchdogFlag);
        const bool watchdog = flag != nullptr && flag->kind == AGSI_SFR_BIT &&
                              (host_.cpu().sfr(flag->address) >> flag->bit) & 1;
        if (events_ != nullptr) events_->chipReset(address, watchdog);
    };
}

// The callbacks capture this, so they are cleared before the target goes.
SimulatorTarget::~SimulatorTarget() {
    host_.serialOut = nullptr;
    host_.libraryReset = nullptr;
}

void SimulatorTarget::setLibrary(const std::string& path, const std::string& options) {
    library_ = path;
    options_ = options;
}

// A session starts from the chip's reset, as the IDE's simulator starts one:
// a START after END does not go on from where the last session stopped.
bool SimulatorTarget::open(std::string& error) {
    // The library is loaded and attached only when the host has no entry yet and a path was set.
    // Otherwise the chip is just reset. If the load or attach fails, open_ stays false and the
    // error holds the reason.
    if (host_.entry() == nullptr && !library_.empty()) {
        // The attach resets the chip itself.
        if (!plugin_.load(library_, error) || !host_.attach(plugin_.entry(), options_, error))
            return false;
    } else {
        reset();
    }
    open_ = true;
    return true;
}

void SimulatorTarget::afterUserAction() {
    // A reset the library asked for is carried out first, so the dialogs refreshed after it show
    // the state that follows it.
    host_.serviceRequests();
    // Every open dialog shows what changed, watched by a unit or not.
    host_.takeWindowsDirty();
    host_.refreshDialogs();
}

void SimulatorTarget::reset() {
    host_.reset();
}

bool SimulatorTarget::read(uint32_t address, uint8_t* out, uint32_t n, std::string* error) {
    const SimulatorSpace* space = spaceOf(address, error);
    if (space == nullptr) return false;
    // A read does not call afterUserAction; only a write does.
    for (uint32_t i = 0; i < n; ++i) out[i] = space->read(host_, (address + i) & space->mask);
    return true;
}

bool SimulatorTarget::write(uint32_t address, const uint8_t* bytes, uint32_t n,
                            std::string* error) {
    const SimulatorSpace* space = spaceOf(address, error);
    if (space == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) space->write(host_, (address + i) & space->mask, bytes[i]);
    afterUserAction();
    return true;
}

bool SimulatorTarget::registers(Registers& out) {
    const cpu51::Cpu& cpu = host_.cpu();
    for (unsigned i = 0; i < 8; ++i) out.r[i] = cpu.r(i);
    out.a = cpu.a();
    out.b = cpu.sfr(cpu51::sfr::B);
    out.sp = cpu.sp();
    out.psw = cpu.psw();
    out.pc = cpu.pc();
    out.acon = cpu.sfr(cpu51::sfr::ACON);
    out.dpx0 = cpu.sfr(cpu51::sfr::DPX);
    out.dpx1 = cpu.sfr(cpu51::sfr::DPX1);
    out.mxax = cpu.sfr(cpu51::sfr::MXAX);
    out.dptr0 = static_cast<uint16_t>(cpu.sfr(cpu51::sfr::DPH) << 8 | cpu.sfr(cpu51::sfr::DPL));
    out.dptr1 = static_cast<uint16_t>(cpu.sfr(cpu51::sfr::DPH1) << 8 | cpu.sfr(cpu51::sfr::DPL1));
    out.instructionsKnown = true;
    out.instructions = cpu.instructions();
    return true;
}

bool SimulatorTarget::setRegister(const std::string& name, uint32_t value, std::string& error) {
    cpu51::Cpu& cpu = host_.cpu();
    // Matching uses the upper-cased key, but the error message repeats the name as given.
    const std::string key = upper(name);
    auto tooLarge = [&](uint32_t limit) {
        if (value <= limit) return false;
        error = name + " takes 0 to " + std::to_string(limit);
        return true;
    };
    if (key == "PC") {
        // In wide mode PC takes the full offset range; otherwise it takes 16 bits.
        if (tooLarge(cpu.wide() ? kOffsetMask : 0xFFFF)) return false;
        cpu.setPc(value);
        afterUserAction();
        return true;
    }
    if (key.size() == 2 && key[0] == 'R' && key[1] >= '0' && key[1] <= '7') {
        if (tooLarge(0xFF)) return false;
        // Rn is written straight into internal RAM at bank base + n, not through the host's SFR
        // write.
        const uint8_t bank = cpu.psw() & kRegisterBankBits;
        cpu.setIram(static_cast<uint8_t>(bank + (key[1] - '0')), static_cast<uint8_t>(value));
        afterUserAction();
        return true;
    }
    for (const SfrRegister& r : kSfrRegisters) {
        if (key != upper(r.name)) continue;
        if (tooLarge(0xFF)) return false;
        host_.writeSfr(r.sfr, value, 0xFF);
        afterUserAction();
        return true;
    }
    for (const PswField& f : kPswFields) {
        if (key != upper(f.name)) continue;
        // The value is shifted into place and written under the field's mask. Example: rs = 2
        // writes 0x10 under mask 0x18 and leaves the other PSW bits alone.
        if (tooLarge(f.mask >> f.shift)) return false;
        host_.writeSfr(cpu51::sfr::PSW, value << f.shift, f.mask);
        afterUserAction();
        return true;
    }
    for (const WordRegister& r : kWordRegisters) {
        if (key != upper(r.name)) continue;
        if (tooLarge(0xFFFF)) return false;
        host_.writeSfr(r.low, value & 0xFF, 0xFF);
        host_.writeSfr(r.high, value >> 8, 0xFF);
        afterUserAction();
        return true;
    }
    // An unknown name returns false and leaves the error empty.
    return false;
}

// As after a load in the IDE (and on the driver target): the program starts
// from the reset, not from where the last one stopped.
bool SimulatorTarget::loadProgram(const std::string&, const cpu51::HexImage& image, std::string&) {
    cpu51::loadHexIntoCode(image, host_.cpu());
    reset();
    return true;
}

void SimulatorTarget::stepOne(RunResult& result) {
    // The observer interrupts the host on an access hit too, so accessStop_ tells such a hit apart
    // from a stop request.
    const tlvsim::RunOutcome one = host_.step(1);
    result.instructions += one.executed;
    if (one.cause == tlvsim::StopCause::Reset) result.reset = true;
    if (one.cause == tlvsim::StopCause::Interrupted && accessStop_ < 0)
        result.stoppedByRequest = true;
}

// Runs until a breakpoint's last hit, the address, the program's end, a
// reset or a stop request; a breakpoint's command runs at each of its hits.
bool SimulatorTarget::runToStop(RunResult& result, std::optional<uint32_t> until) {
    // The host's stop list is rebuilt from the enabled code breakpoints at each run, as offsets
    // with the tag masked off.
    std::vector<uint32_t>& stops = host_.breakpoints;
    stops.clear();
    for (const Armed& a : breakpoints_)
        if (a.b.enabled && !a.b.access) stops.push_back(a.b.address & kOffsetMask);
    // Access breakpoints watch every instruction; runs without them pay nothing.
    AccessObserver watch(*this);
    const bool watched = std::any_of(breakpoints_.begin(), breakpoints_.end(),
                                     [](const Armed& a) { return a.b.access && a.b.enabled; });
    struct Restore {
        tlvsim::SimHost& host;
        ~Restore() { host.cpu().setObserver(&host.observer()); }
    } restore{host_};
    if (watched) host_.cpu().setObserver(&watch);
    for (;;) {
        // A run starts by leaving the stop it is at.
        const uint32_t pc = host_.cpu().pc();
        // At a stop address, or at the until address, the host would stop again at once, so one
        // step leaves it first. A reset, a stop request or an access hit in that step ends the
        // run.
        if (std::find(stops.begin(), stops.end(), pc) != stops.end() || (until && *until == pc)) {
            stepOne(result);
            if (result.reset || result.stoppedByRequest || accessStop_ >= 0) return true;
        }
        const tlvsim::RunOutcome outcome = host_.run(0, until);
        result.instructions += outcome.executed;
        switch (outcome.cause) {
            case tlvsim::StopCause::Interrupted:
                // Interrupted means either a stop request or an access hit; only the first counts
                // as a request.
                result.stoppedByRequest = accessStop_ < 0;
                return true;
            case tlvsim::StopCause::ProgramEnd:
                result.programEnd = true;
                return true;
            case tlvsim::StopCause::Reset:
                result.reset = true;
                return true;
            case tlvsim::StopCause::Limit:
                return true;
            case tlvsim::StopCause::Breakpoint:
                break;
        }
        const uint32_t at = host_.cpu().pc();
        if (until && *until == at) return true;
        // Only the first enabled code breakpoint at this address is acted on. If it has a command,
        // the command runs and the loop goes on without stopping. Otherwise its countdown drops
        // and it stops at zero, then reloads. Example: count 3 stops on the 3rd hit and again on
        // the 6th.
        for (size_t n = 0; n < breakpoints_.size(); ++n) {
            Armed& a = breakpoints_[n];
            if (!a.b.enabled || a.b.access || (a.b.address & kOffsetMask) != at) continue;
            if (!a.b.command.empty()) {
                if (events_ != nullptr) events_->targetCommand(a.b.command, true);
            } else if (--a.hitsLeft == 0) {
                a.hitsLeft = a.b.count;
                stoppedOn_ = static_cast<int>(n);
                stoppedAt_ = at;
                return true;
            }
            break;
        }
    }
}

// The stop markers are cleared at the start of each run. A step reports each traced address but
// does not consult breakpoints.
RunResult SimulatorTarget::run(const RunRequest& request) {
    RunResult result;
    result.instructionsKnown = true;
    stoppedOn_ = -1;
    accessStop_ = -1;
    switch (request.kind) {
        case RunKind::Step: {
            const tlvsim::RunOutcome outcome = host_.step(request.count, [this](uint32_t address) {
                if (events_ != nullptr) events_->traced(address);
            });
            result.instructions = outcome.executed;
            result.reset = outcome.cause == tlvsim::StopCause::Reset;
            result.stoppedByRequest = outcome.cause == tlvsim::StopCause::Interrupted;
            break;
        }
        case RunKind::Go:
            runToStop(result, std::nullopt);
            break;
        case RunKind::Until:
            // The until address loses its tag before it is compared with the PC.
            runToStop(result, request.until & kOffsetMask);
            break;
    }
    // The stops set for this run are dropped so they do not linger into the host's later runs.
    host_.breakpoints.clear();
    return result;
}

bool SimulatorTarget::addBreakpoint(const TargetBreakpoint& b, std::string&) {
    // Each breakpoint's countdown starts at its count.
    breakpoints_.push_back(Armed{b, b.count});
    return true;
}

void SimulatorTarget::removeBreakpoint(size_t n) {
    // An index out of range is ignored; after an erase, later breakpoints shift down by one.
    if (n < breakpoints_.size()) breakpoints_.erase(breakpoints_.begin() + static_cast<long>(n));
}

void SimulatorTarget::enableBreakpoint(size_t n, bool on) {
    if (n < breakpoints_.size()) breakpoints_[n].b.enabled = on;
}

// Gives the stopping breakpoint's index only while the PC is still at the address it stopped on;
// otherwise it returns -1.
int SimulatorTarget::breakpointStop(uint32_t pc) {
    return stoppedOn_ >= 0 && hostaddr::sameCode(pc, stoppedAt_) ? stoppedOn_ : -1;
}

// Rearming restarts every breakpoint's countdown.
void SimulatorTarget::rearm(const std::vector<TargetBreakpoint>& list) {
    breakpoints_.clear();
    for (const TargetBreakpoint& b : list) breakpoints_.push_back(Armed{b, b.count});
}

bool SimulatorTarget::serialInput(const std::string& bytes) {
    tlvsim::VtrCell* cell = host_.findVtr(kSerialInputVtr);
    if (cell == nullptr) return false;
    // A VTR handle is the cell's index in the host's list plus one. Each byte is written to the
    // VTR in turn.
    const AGSIVTR handle = static_cast<AGSIVTR>(cell - host_.vtrs().data() + 1);
    for (char c : bytes) host_.writeVtr(handle, static_cast<uint8_t>(c));
    afterUserAction();
    return true;
}

}  // namespace frontend
