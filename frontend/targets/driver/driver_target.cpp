/*
 * Implements the Target interface over a driver library loaded at run time. load resolves its
 * exports, handOver gives it the project record, the window callbacks, the breakpoint head cell
 * and the PC cell, and open starts the session. Memory goes through AG_MemAcc, registers through
 * the register view the driver announces by callback, and run control blocks inside AG_GoStep.
 * Breakpoints live in records_, and relink chains their records in list order so the driver can
 * walk them from breakpoints_; a breakpoint's position in that list is the number passed to the
 * driver. Driver messages and callbacks come back through sendMessage, postMessage and
 * hostCallback, which reach this object through the window context or gCurrent.
 */
#include "frontend/targets/driver/driver_target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "emulator/probe.h"
#include "frontend/engine.h"
#include "frontend/memory_commands.h"
#include "frontend/targets/driver/flash_commands.h"
#include "interfaces/host_address.h"
#include "platform/proc/library.h"
#include "platform/usb/usb.h"

namespace frontend {

namespace {
// The message number the driver is given at AG_INIT_USER_MESSAGE. sendMessage and postMessage act
// only on messages with this number.
constexpr uint32_t USER_MESSAGE = 0x0400 + 100;
// The refresh flag sits in the top four bits of the flags word that registerView_->get takes. With
// it, one get on the first item refreshes the view.
constexpr uint32_t kViewRefresh = uint32_t{AG_REGVIEW_GET_REFRESH} << 28;
using hostaddr::kCodeTag;
// The largest number of bytes one write takes while handProgramOver hands a segment over.
constexpr size_t kLoadPiece = 0x400;
constexpr char kProbeDescription[] = "Tarnprobe";

// Function codes passed to AG_BreakFunc and AG_BpInfo.
enum : uint16_t {
    BREAK_ENABLE = 1,
    BREAK_DELETE = 2,
    BREAK_ANNOUNCE_ACCESS = 5,
    BREAK_COMMIT_ACCESS = 7
};
enum : uint16_t { BPINFO_ADD_EXECUTION = 11 };

// The host callback carries no context: the one target of the process.
DriverTarget* gCurrent = nullptr;

// Where the window procedure gets every message, sent or posted, the stop
// request comes here too.
intptr_t sendMessage(AgdiWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The stop request is forwarded whatever lParam holds. Output and serial messages also need a
    // non-null lParam. Flash output is marked as a line of its own.
    auto* target = static_cast<DriverTarget*>(window->context);
    if (message == USER_MESSAGE && wParam == AG_MSG_STOP_REQUEST) target->postStopRequest();
    if (message != USER_MESSAGE || lParam == 0) return 0;
    if (wParam == AG_MSG_OUTPUT || wParam == AG_MSG_FLASH_OUTPUT)
        target->output(reinterpret_cast<const char*>(lParam), wParam == AG_MSG_FLASH_OUTPUT);
    if (wParam == AG_MSG_SERIAL) target->serial(reinterpret_cast<const uint32_t*>(lParam));
    return 0;
}

int32_t postMessage(AgdiWindow* window, uint32_t message, uintptr_t wParam, intptr_t) {
    // Only the stop request is acted on; every posted message is answered with 1.
    if (message == USER_MESSAGE && wParam == AG_MSG_STOP_REQUEST)
        static_cast<DriverTarget*>(window->context)->postStopRequest();
    return 1;
}

void* hostCallback(uint32_t code, void* arg) {
    // Returns null while no DriverTarget exists. Each new target replaces gCurrent, and its
    // destructor clears it.
    return gCurrent != nullptr ? gCurrent->callback(code, arg) : nullptr;
}

template <typename F>
bool lookUp(void* library, const char* name, F& slot, std::string* error) {
    // error is set only when the caller passed one. The message names the export that was not
    // found.
    slot = reinterpret_cast<F>(platform::proc::findSymbol(library, name));
    if (slot == nullptr && error != nullptr) *error = std::string("missing export ") + name;
    return slot != nullptr;
}

using hostaddr::sameCode;

bool isAccess(const AgdiBreakpoint& r) {
    // The breakpoint's kind is read from its flags through AG_BP_KIND_MASK.
    return (r.flags & AG_BP_KIND_MASK) == AG_BP_ACCESS;
}
}  // namespace

// Returns "" when some USB interface's device description contains kProbeDescription. Otherwise it
// returns the USB layer's search report, which open appends to its error.
std::string whereNoProbeWasFound() {
    auto list = platform::usb::createDeviceList(platform::usb::kUsbioInterfaceClass);
    if (!list) return "The USB device list is not available.";
    for (uint32_t i = 0; i < list->size(); ++i) {
        char text[256];
        if (list->enumerateInterface(i) == platform::usb::kOk &&
            list->deviceProperty(i, platform::usb::kPropertyDeviceDescription, text, sizeof text) &&
            std::string(text).find(kProbeDescription) != std::string::npos)
            return "";
    }
    return platform::usb::searchReport(*list);
}

DriverTarget& driverOf(Engine& engine) {
    // Precondition: the engine's target is a DriverTarget. This is a static_cast with no check.
    return static_cast<DriverTarget&>(engine.target());
}

// context lets sendMessage and postMessage find this object; gCurrent lets hostCallback find it.
DriverTarget::DriverTarget(std::ostream& err) : err_(err) {
    window_.sendMessage = sendMessage;
    window_.postMessage = postMessage;
    window_.context = this;
    setDeviceName("TLV8051");
    gCurrent = this;
}

DriverTarget::~DriverTarget() {
    // Clears the probe's serial callback first, because the lambda that connectProbe installed
    // captures this.
    if (auto probe = probe_.lock()) probe->setSerialOutput(nullptr);
    if (running_) close();
    gCurrent = nullptr;
    // The library stays loaded: its static objects may still be torn down at
    // exit, after this host is gone.
}

// Precondition: setEvents was given an Engine. This is a static_cast with no check.
Engine& DriverTarget::engine() {
    // The engine is the one receiver of a target's events.
    return *static_cast<Engine*>(events_);
}

bool DriverTarget::load(const std::string& libraryPath, std::string* error) {
    library_ = platform::proc::loadLibrary(libraryPath, error);
    if (library_ == nullptr) return false;
    // The driver finds the firmware updater beside its own file.
    std::snprintf(project_.updaterPath, sizeof project_.updaterPath, "%s", libraryPath.c_str());
    DriverExports& e = exports_;
    // The && chain stops at the first export that is missing, so error names only that one. All
    // twelve exports must be present for load to succeed.
    return lookUp(library_, "AG_Init", e.AG_Init, error) &&
           lookUp(library_, "AG_GoStep", e.AG_GoStep, error) &&
           lookUp(library_, "AG_MemAcc", e.AG_MemAcc, error) &&
           lookUp(library_, "AG_MemAtt", e.AG_MemAtt, error) &&
           lookUp(library_, "AG_RegAcc", e.AG_RegAcc, error) &&
           lookUp(library_, "AG_AllReg", e.AG_AllReg, error) &&
           lookUp(library_, "AG_BpInfo", e.AG_BpInfo, error) &&
           lookUp(library_, "AG_BreakFunc", e.AG_BreakFunc, error) &&
           lookUp(library_, "AG_Serial", e.AG_Serial, error) &&
           lookUp(library_, "AG_HistFunc", e.AG_HistFunc, error) &&
           lookUp(library_, "DllUv3Cap", e.DllUv3Cap, error) &&
           lookUp(library_, "EnumUv351", e.EnumUv351, error);
}

void DriverTarget::setOptions(const std::string& text) {
    std::snprintf(project_.options, sizeof project_.options, "%s", text.c_str());
}
void DriverTarget::setDeviceName(const std::string& name) {
    std::snprintf(project_.deviceName, sizeof project_.deviceName, "%s", name.c_str());
}
void DriverTarget::setTargetArgs(const std::string& text) {
    std::snprintf(project_.targetArgs, sizeof project_.targetArgs, "%s", text.c_str());
}
void DriverTarget::setProjectFolder(const std::string& folder) {
    projectFolder_ = folder;
    // Ensures one trailing slash: "proj" becomes "proj/", and an empty folder stays empty.
    if (!projectFolder_.empty() && projectFolder_.back() != '/') projectFolder_ += '/';
}

void DriverTarget::connectProbe(const std::shared_ptr<emulator::EmulatedProbe>& probe) {
    // Only a weak reference is kept. serialInput fails once the probe is gone.
    probe_ = probe;
    probe->setSerialOutput([this](uint8_t c) {
        if (events_ != nullptr) events_->serialCharacter(c);
    });
}

void DriverTarget::handOverProject() {
    // The record points into projectFolder_'s own buffer. It stays valid only until projectFolder_
    // changes.
    project_.projectFolder = projectFolder_.c_str();
    exports_.EnumUv351(&project_, AG_ENUM_READ_PROJECT);
}

void DriverTarget::handOver() {
    handOverProject();
    // The driver is given the addresses of breakpoints_ and pc_. Both cells must outlive the
    // session: relink rewrites breakpoints_ in place, and pc() returns pc_ as the driver leaves
    // it.
    exports_.AG_Init(AG_INIT_MAIN_WINDOW, hostWindow_.handle());
    exports_.AG_Init(AG_INIT_USER_MESSAGE, reinterpret_cast<void*>(uintptr_t{USER_MESSAGE}));
    exports_.AG_Init(AG_INIT_CALLBACK, reinterpret_cast<void*>(&hostCallback));
    exports_.AG_Init(AG_INIT_BREAKPOINTS, &breakpoints_);
    exports_.AG_Init(AG_INIT_PC_CELL, &pc_);
}

bool DriverTarget::open(std::string& error) {
    handOver();
    // An answer of 0 from AG_INIT_START means the session started.
    running_ = exports_.AG_Init(AG_INIT_START, nullptr) == 0;
    stateStale_ = true;
    if (!running_) {
        const std::string search = whereNoProbeWasFound();
        // When a probe is listed, error is left as the caller passed it.
        if (!search.empty()) {
            error =
                "No TARN probe is attached (without --probe tlvdbg runs on its embedded "
                "emulated probe).";
            // Each line of the search report under it, indented as the note.
            for (size_t from = 0; from <= search.size();) {
                const size_t end = std::min(search.find('\n', from), search.size());
                error += "\n    " + search.substr(from, end - from);
                from = end + 1;
            }
        }
        return false;
    }
    // The driver starts with an empty code image: the IDE hands its program
    // over again, and the reset moves it to the target.
    if (!segments_.empty()) {
        if (!handProgramOver(error)) return false;
        reset();
    }
    return true;
}

bool DriverTarget::handProgramOver(std::string& error) {
    for (const AgdiSegment& segment : segments_) {
        for (uint32_t done = 0; done < segment.length; done += kLoadPiece) {
            // A 0x900-byte segment is written in pieces of 0x400, 0x400 and 0x100.
            const uint32_t n = std::min<uint32_t>(kLoadPiece, segment.length - done);
            // Keeps the low 24 bits, bank and address, under the code tag. For example, start
            // 0x10000 with done 0x400 gives kCodeTag | 0x10400.
            const uint32_t address = kCodeTag | ((segment.start + done) & 0xFFFFFF);
            std::string why;
            if (!write(address, segment.data + done, n, &why)) {
                // why begins with a space, so the message reads "Cannot write <address> (status
                // n).".
                error = "Cannot write " + formatAddress(address) + why + ".";
                return false;
            }
        }
    }
    return true;
}

bool DriverTarget::codeEditable(std::string& why) {
    if (loadsIntoCodeRam(engine())) return true;
    why =
        "Code memory is flash in this project: it changes only through a download (LOAD or "
        "FLASH DOWNLOAD). Projects that upload into code RAM (-U3) can edit it.";
    return false;
}

void DriverTarget::close() {
    if (!running_) return;
    exports_.AG_Init(AG_INIT_END, nullptr);
    running_ = false;
    // Runs only after a started session has ended.
    saveProjectFile();
}

void DriverTarget::reset() {
    exports_.AG_Init(AG_INIT_RESET, nullptr);
    stateStale_ = true;
}

bool DriverTarget::read(uint32_t address, uint8_t* out, uint32_t n, std::string* error) {
    AgdiAddress record{};
    record.address = address;
    const uint32_t status = exports_.AG_MemAcc(AG_MEM_READ, out, &record, n);
    // The text starts with a space so callers can append it directly after an address.
    if (status != AG_OK && error != nullptr) *error = " (status " + std::to_string(status) + ")";
    return status == AG_OK;
}

bool DriverTarget::write(uint32_t address, const uint8_t* bytes, uint32_t n, std::string* error) {
    AgdiAddress record{};
    record.address = address;
    // AG_MemAcc takes a non-const buffer, so the caller's bytes are copied before they are passed.
    std::vector<uint8_t> copy(bytes, bytes + n);
    const uint32_t status = exports_.AG_MemAcc(AG_MEM_WRITE, copy.data(), &record, n);
    stateStale_ = true;
    if (status != AG_OK && error != nullptr) *error = " (status " + std::to_string(status) + ")";
    return status == AG_OK;
}

AgdiRegItem* DriverTarget::findItem(const std::string& name) {
    if (registerView_ == nullptr) return nullptr;
    for (uint32_t i = 0; i < registerView_->itemCount; ++i) {
        std::string itemName = registerView_->items[i].name;
        // Only the text before the first space is compared, and the comparison ignores case, so
        // "PC" matches a "pc ..." item.
        itemName = itemName.substr(0, itemName.find(' '));
        if (upper(itemName) == upper(name)) return &registerView_->items[i];
    }
    return nullptr;
}

bool DriverTarget::registers(Registers& out) {
    if (!running_ || registerView_ == nullptr || registerView_->itemCount == 0) return false;
    // One refresh on the first item updates the view; each later get(item, 0) reads that item's
    // lastValue. A name with no item reads as 0.
    registerView_->get(&registerView_->items[0], kViewRefresh);
    stateStale_ = false;
    auto value = [&](const char* name) -> uint32_t {
        AgdiRegItem* item = findItem(name);
        if (item == nullptr) return 0;
        registerView_->get(item, 0);
        return item->lastValue;
    };
    const char* names[8] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
    for (int i = 0; i < 8; ++i) out.r[i] = static_cast<uint8_t>(value(names[i]));
    out.a = static_cast<uint8_t>(value("a"));
    out.b = static_cast<uint8_t>(value("b"));
    out.sp = static_cast<uint8_t>(value("sp"));
    out.psw = static_cast<uint8_t>(value("psw"));
    out.pc = value("PC");
    out.acon = static_cast<uint8_t>(value("acon"));
    out.dpx0 = static_cast<uint8_t>(value("dpx0"));
    out.dpx1 = static_cast<uint8_t>(value("dpx1"));
    out.mxax = static_cast<uint8_t>(value("mxax"));
    out.dptr0 = static_cast<uint16_t>(value("dptr0"));
    out.dptr1 = static_cast<uint16_t>(value("dptr1"));
    return true;
}

bool DriverTarget::setRegister(const std::string& name, uint32_t value, std::string& error) {
    if (registerView_ == nullptr) {
        error = "The driver announced no register view.";
        return false;
    }
    AgdiRegItem* item = findItem(name);
    // An unknown name returns false without setting error.
    if (item == nullptr) return false;
    AgdiRegValue cell{};
    cell.u32 = value;
    // Marked stale before the call, so the state is read again even when the driver refuses the
    // change.
    stateStale_ = true;
    if (registerView_->set(item, &cell) == 0) {
        error = "The driver refused the register change.";
        return false;
    }
    return true;
}

uint32_t DriverTarget::pc() {
    // The view is refreshed only when something marked the state stale. Otherwise pc_ is returned
    // as the driver last wrote it.
    if (stateStale_ && running_ && registerView_ != nullptr && registerView_->itemCount != 0) {
        stateStale_ = false;
        registerView_->get(&registerView_->items[0], kViewRefresh);
    }
    return pc_;
}

bool DriverTarget::wideMode() {
    uint32_t contiguous = 0;
    exports_.AG_Init(AG_INIT_CONTIGUOUS_MODE, &contiguous);
    return contiguous != 0;
}

bool DriverTarget::loadProgram(const std::string& path, const cpu51::HexImage& image,
                               std::string& error) {
    Engine& dbg = engine();
    // The order follows an IDE load: record the program, keep its image, download it into flash
    // unless the project loads into code RAM, hand it to the driver, then reset.
    programRead(path);
    keepProgram(*this, image);
    // As the IDE loads: into flash by the flash download, unless the project
    // uploads into code RAM; either way the driver then gets the program.
    if (!loadsIntoCodeRam(dbg) && !downloadIntoFlash(dbg)) return false;
    if (!handProgramOver(error)) return false;
    // As the IDE does after a load: the reset moves the program to the target.
    reset();
    return true;
}

RunResult DriverTarget::run(const RunRequest& request) {
    RunResult result;
    // until is copied because AG_GoStep takes it by non-const pointer.
    uint32_t until = request.until;
    // While the run blocks in AG_GoStep, callback reports driver command lines as coming during a
    // run.
    runInProgress_ = true;
    switch (request.kind) {
        case RunKind::Step:
            exports_.AG_GoStep(AG_GO_STEP, request.count, nullptr);
            break;
        case RunKind::Go:
            exports_.AG_GoStep(AG_GO_RUN, 0, nullptr);
            break;
        case RunKind::Until:
            exports_.AG_GoStep(AG_GO_UNTIL, 0, &until);
            break;
    }
    runInProgress_ = false;
    stateStale_ = true;
    // The result is returned with its defaults; none of its fields are set here.
    return result;
}

void DriverTarget::requestStop() {
    // Per Target::requestStop, this may be called from another thread while run blocks.
    exports_.AG_GoStep(AG_GO_STOP, 0, nullptr);
}

// The record chain follows the list's order; the head cell points at it.
void DriverTarget::relink() {
    AgdiBreakpoint* previous = nullptr;
    // Walking backwards, each record points at the one after it. The last record points at null
    // and the first becomes the head. Called after every change to records_.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        it->record.next = previous;
        previous = &it->record;
    }
    breakpoints_ = previous;
}

DriverTarget::Record* DriverTarget::byNumber(size_t n) {
    // Linear walk to position n. Returns null when n is past the end.
    if (n >= records_.size()) return nullptr;
    auto it = records_.begin();
    std::advance(it, static_cast<long>(n));
    return &*it;
}

void DriverTarget::announce(Record& r, uint16_t number) {
    uint32_t address = r.record.address;
    // The record's count is reset to the kept count before the driver sees the record.
    r.record.count = r.count;
    if (isAccess(r.record)) {
        // An access breakpoint is announced and then committed under its number; an execution
        // breakpoint is only added by address.
        exports_.AG_BreakFunc(BREAK_ANNOUNCE_ACCESS, number, &address, &r.record);
        exports_.AG_BreakFunc(BREAK_COMMIT_ACCESS, number, &address, &r.record);
    } else {
        exports_.AG_BpInfo(BPINFO_ADD_EXECUTION, &address);
    }
    if (!(r.record.flags & AG_BP_ENABLED)) {
        // address is taken again from the record because the earlier calls receive it by pointer.
        // A disabled breakpoint is announced and then sent its disabled flags.
        address = r.record.address;
        exports_.AG_BreakFunc(BREAK_ENABLE, number, &address, &r.record);
    }
}

bool DriverTarget::addBreakpoint(const TargetBreakpoint& b, std::string&) {
    Record& r = records_.emplace_back();
    // count keeps the configured hit count. record.count is the driver's copy, which
    // breakpointStop and announce set back from it.
    r.count = b.count;
    r.command = b.command;
    r.expression = b.expression;
    r.record.flags = (b.enabled ? AG_BP_ENABLED : 0) | (b.access ? AG_BP_ACCESS : AG_BP_EXEC);
    r.record.address = b.address;
    r.record.accessKind = b.accessKind;
    r.record.count = b.count;
    // The record's strings point into this Record's own copies, so they live as long as the list
    // entry does.
    r.record.command = r.command.empty() ? nullptr : r.command.c_str();
    r.record.expression = b.access ? r.expression.c_str() : nullptr;
    relink();
    // The new breakpoint's number is its position, the last one. Before a session it is only
    // chained, and rearm or announce tells the driver later.
    if (running_) announce(r, static_cast<uint16_t>(records_.size() - 1));
    return true;
}

void DriverTarget::removeBreakpoint(size_t n) {
    Record* r = byNumber(n);
    if (r == nullptr) return;
    uint32_t address = r->record.address;
    // Out of the list first, so the driver never finds a deleted record.
    AgdiBreakpoint record = r->record;
    record.next = nullptr;
    auto it = records_.begin();
    std::advance(it, static_cast<long>(n));
    records_.erase(it);
    relink();
    if (running_) exports_.AG_BreakFunc(BREAK_DELETE, static_cast<uint16_t>(n), &address, &record);
}

void DriverTarget::enableBreakpoint(size_t n, bool on) {
    Record* r = byNumber(n);
    if (r == nullptr) return;
    // The flag changes on the chained record in any case; the driver is told only during a
    // session.
    if (on)
        r->record.flags |= AG_BP_ENABLED;
    else
        r->record.flags &= ~static_cast<uint32_t>(AG_BP_ENABLED);
    uint32_t address = r->record.address;
    if (running_)
        exports_.AG_BreakFunc(BREAK_ENABLE, static_cast<uint16_t>(n), &address, &r->record);
}

int DriverTarget::breakpointStop(uint32_t pc) {
    int number = 0;
    for (Record& r : records_) {
        const int n = number++;
        // Only enabled execution breakpoints at the same code address as pc count. Access
        // breakpoints are skipped, and the number still advances past them.
        if (isAccess(r.record) || !(r.record.flags & AG_BP_ENABLED) ||
            !sameCode(r.record.address, pc))
            continue;
        // A command breakpoint never stops; a counted one stops on its last hit.
        if (!r.command.empty() || r.record.count != 1) return -1;
        // A breakpoint stops only when its record's count reads 1. Its count is then set back to
        // the configured value for the next time.
        r.record.count = r.count;
        return n;
    }
    return -1;
}

void DriverTarget::rearm(const std::vector<TargetBreakpoint>& list) {
    // Emptying the list and relinking leaves breakpoints_ null before the breakpoints are added
    // back one by one. Each is announced only if a session is running.
    records_.clear();
    relink();
    std::string unused;
    for (const TargetBreakpoint& b : list) addBreakpoint(b, unused);
}

bool DriverTarget::serialInput(const std::string& bytes) {
    std::shared_ptr<emulator::EmulatedProbe> probe = probe_.lock();
    // Returns false when the probe is gone or refuses the bytes.
    return probe && probe->serialInput(bytes);
}

void DriverTarget::output(const char* text, bool lineOfItsOwn) {
    if (events_ != nullptr) events_->targetText(text, lineOfItsOwn);
}

void DriverTarget::serial(const uint32_t* fields) {
    char text[64];
    // Formats fields 0, 1 and 4 of the driver's serial record into one bracketed line of output.
    std::snprintf(text, sizeof text, "[serial %u %u %u]\n", fields[0], fields[1], fields[4]);
    output(text);
}

void DriverTarget::postStopRequest() {
    // A stop request from the driver's window messages reaches the engine as a lost session.
    if (events_ != nullptr) events_->sessionLost();
}

void* DriverTarget::callback(uint32_t code, void* arg) {
    switch (code) {
        case AG_CB_PROGRESS: {
            // Only the three progress actions are passed on; any other action is ignored.
            if (arg == nullptr || events_ == nullptr) return nullptr;
            const auto& record = *static_cast<const AgdiProgress*>(arg);
            if (record.action == AG_PROGRESS_START)
                events_->progressStart(record.label != nullptr ? record.label : "");
            else if (record.action == AG_PROGRESS_SET)
                events_->progressSet(record.percent);
            else if (record.action == AG_PROGRESS_END)
                events_->progressEnd();
            return nullptr;
        }
        case AG_CB_REGISTER_VIEW:
            // The driver announces its register view here. registers, setRegister and pc() stay
            // inactive until it does.
            registerView_ = static_cast<AgdiRegView*>(arg);
            return nullptr;
        case AG_CB_COMMAND:
            if (arg != nullptr && events_ != nullptr)
                events_->targetCommand(static_cast<const char*>(arg), runInProgress_);
            return nullptr;
        case AG_CB_REFRESH:
            stateStale_ = true;
            if (events_ != nullptr) events_->refreshRequested();
            return nullptr;
        case AG_CB_SYMBOL: {
            if (arg == nullptr) return nullptr;
            auto& record = *static_cast<AgdiSymbolLookup*>(arg);
            // The name is read up to the field's size, so a name filling the field without a
            // terminator is still read.
            const std::string name(record.name, strnlen(record.name, sizeof record.name));
            uint32_t value = 0;
            record.found = events_ != nullptr && events_->lookUpSymbol(name, value) ? 1 : 0;
            // value is 0 whenever the symbol is not found.
            record.value = record.found ? value : 0;
            return nullptr;
        }
        case AG_CB_SEGMENTS: {
            // Called with no record for the first segment, then with the last.
            static const AgdiSegment END{0, 0, nullptr, 0};
            // With two segments: null gives the first, the first gives the second, and the second,
            // being the last, gives END. No segments gives END at once.
            if (segments_.empty()) return const_cast<AgdiSegment*>(&END);
            if (arg == nullptr) return &segments_.front();
            auto* current = static_cast<AgdiSegment*>(arg);
            if (current >= &segments_.front() && current < &segments_.back()) return current + 1;
            return const_cast<AgdiSegment*>(&END);
        }
        default:
            return nullptr;
    }
}

}  // namespace frontend
