/*
 * Hosts a driver library loaded at run time. It resolves the library's exports, fills a project
 * record, and hands the driver that record, a window, a callback and the addresses of its
 * breakpoint list head and PC cell through AG_Init codes. The driver answers through the window's
 * sendMessage and postMessage (output text, serial data, stop requests) and through hostCallback,
 * which forwards to the Debugger in gCurrent. Console lines go through execute, which finds the
 * name in the shared command table, runs the handler, then runs the command lines the driver
 * queued meanwhile, closes an open output line and ends the session on a posted stop request. The
 * expected order is load, handOver, startSession, commands, endSession.
 */
#include "hosts/debugger/debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "hosts/debugger/memory_commands.h"
#include "hosts/debugger/symbols.h"
#include "platform/proc/library.h"

namespace tlvdbg {

namespace {
// The message number the driver gets at AG_INIT_USER_MESSAGE; sendMessage and postMessage act only
// on messages carrying it.
constexpr uint32_t USER_MESSAGE = 0x0400 + 100;
// Characters in the progress bar: at 50% it holds 15 '#' and 15 spaces.
constexpr int PROGRESS_WIDTH = 30;
// The refresh request placed in the top four bits of the flag word that pc() passes to the
// register view's get.
constexpr uint32_t kViewRefresh = uint32_t{AG_REGVIEW_GET_REFRESH} << 28;

// The Debugger that hostCallback forwards to. The constructor sets it and the destructor clears
// it, so with two Debuggers the last one built gets the calls, and after any destructor none does.
Debugger* gCurrent = nullptr;

// Where the window procedure gets every message, sent or posted, the stop
// request comes here too.
intptr_t sendMessage(AgdiWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The context is the Debugger stored by its constructor. A stop request is recorded even with
    // a zero lParam; output and serial data need a non-zero lParam, read as NUL-terminated text or
    // as an array of 32-bit fields.
    auto* dbg = static_cast<Debugger*>(window->context);
    if (message == USER_MESSAGE && wParam == AG_MSG_STOP_REQUEST) dbg->postStopRequest();
    if (message != USER_MESSAGE || lParam == 0) return 0;
    if (wParam == AG_MSG_OUTPUT || wParam == AG_MSG_FLASH_OUTPUT)
        dbg->output(reinterpret_cast<const char*>(lParam), wParam == AG_MSG_FLASH_OUTPUT);
    if (wParam == AG_MSG_SERIAL) dbg->serial(reinterpret_cast<const uint32_t*>(lParam));
    return 0;
}

// Only a stop request is acted on; every other posted message is dropped, and the result is always
// 1.
int32_t postMessage(AgdiWindow* window, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == USER_MESSAGE && wParam == AG_MSG_STOP_REQUEST)
        static_cast<Debugger*>(window->context)->postStopRequest();
    return 1;
}

// A plain function, so it can be given to the driver as AG_INIT_CALLBACK; it returns null while no
// Debugger exists.
void* hostCallback(uint32_t code, void* arg) {
    return gCurrent != nullptr ? gCurrent->callback(code, arg) : nullptr;
}

// Whole-name match without regard to case: the lengths are compared first, so "D" never matches
// "DIR".
bool sameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Resolves one export into slot. The message is written only on failure and only when error is
// given. In load's && chain the first missing export stops the lookups, so error names that one
// and later slots stay null.
template <typename F>
bool lookUp(void* library, const char* name, F& slot, std::string* error) {
    slot = reinterpret_cast<F>(platform::proc::findSymbol(library, name));
    if (slot == nullptr && error != nullptr) *error = std::string("missing export ") + name;
    return slot != nullptr;
}
}  // namespace

// A function-local static, so the CommandRegistration objects of other files can add to it from
// their static initialisers whatever order those run in.
std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

// "  R x  " gives "R x"; a text of only white space gives an empty string.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitCommands(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    // The test start <= size lets a text that ends without a separator yield its last part.
    // "a;;b;" gives "a", "" (dropped), "b" and a final "" (dropped). An empty text yields nothing,
    // and an unclosed quote takes the rest of the text.
    while (start <= text.size()) {
        // A separator inside a quoted text (SIN "a;b") belongs to the text.
        size_t end = start;
        bool quoted = false;
        for (; end < text.size() && (quoted || text[end] != separator); ++end)
            if (text[end] == '"') quoted = !quoted;
        std::string part = trim(text.substr(start, end - start));
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

// Wires the window functions to this object and sets the default device name. It also makes this
// the Debugger the driver's callback reaches.
Debugger::Debugger(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
    window_.sendMessage = sendMessage;
    window_.postMessage = postMessage;
    window_.context = this;
    setDeviceName("TLV8051");
    gCurrent = this;
}

// Ending a running session also writes the project file back.
Debugger::~Debugger() {
    if (running_) endSession();
    gCurrent = nullptr;
    // The library stays loaded: its static objects may still be torn down at
    // exit, after this host is gone.
}

// The path is copied into updaterPath only after the library loaded, and snprintf cuts it to the
// field's size. Then all twelve exports are looked up in order.
bool Debugger::load(const std::string& libraryPath, std::string* error) {
    library_ = platform::proc::loadLibrary(libraryPath, error);
    if (library_ == nullptr) return false;
    // The driver finds the firmware updater beside its own file.
    std::snprintf(project_.updaterPath, sizeof project_.updaterPath, "%s", libraryPath.c_str());
    DriverExports& e = exports_;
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

// snprintf cuts each text to its fixed project field and always ends it with NUL, here and in the
// two setters below.
void Debugger::setOptions(const std::string& text) {
    std::snprintf(project_.options, sizeof project_.options, "%s", text.c_str());
}
void Debugger::setDeviceName(const std::string& name) {
    std::snprintf(project_.deviceName, sizeof project_.deviceName, "%s", name.c_str());
}
void Debugger::setTargetArgs(const std::string& text) {
    std::snprintf(project_.targetArgs, sizeof project_.targetArgs, "%s", text.c_str());
}
void Debugger::setProjectFolder(const std::string& folder) {
    projectFolder_ = folder;
    // The trailing '/' lets file names be appended directly; an empty folder stays empty.
    if (!projectFolder_.empty() && projectFolder_.back() != '/') projectFolder_ += '/';
}

void Debugger::handOverProject() {
    // The record holds a pointer into projectFolder_'s own characters, so it is set again on every
    // hand-over.
    project_.projectFolder = projectFolder_.c_str();
    exports_.EnumUv351(&project_, AG_ENUM_READ_PROJECT);
}

// The project record goes first, then the window handle, the message number and the callback. The
// breakpoint list head and the PC cell are passed by address, so they are this object's own
// fields.
void Debugger::handOver() {
    handOverProject();
    exports_.AG_Init(AG_INIT_MAIN_WINDOW, hostWindow_.handle());
    exports_.AG_Init(AG_INIT_USER_MESSAGE, reinterpret_cast<void*>(uintptr_t{USER_MESSAGE}));
    exports_.AG_Init(AG_INIT_CALLBACK, reinterpret_cast<void*>(&hostCallback));
    exports_.AG_Init(AG_INIT_BREAKPOINTS, &breakpoints_);
    exports_.AG_Init(AG_INIT_PC_CELL, &pc_);
}

// AG_INIT_START returning 0 means success. An old stop request is cleared, and the state is marked
// stale so the first pc() reads the target.
bool Debugger::startSession() {
    stopRequestPosted_ = false;
    running_ = exports_.AG_Init(AG_INIT_START, nullptr) == 0;
    stateStale_ = true;
    programLoaded_ = false;  // a new session's code image is empty until a load
    return running_;
}

// Flushing out first keeps the two streams in order on a shared terminal.
std::ostream& Debugger::err() {
    out_.flush();
    return err_;
}

uint32_t Debugger::pc() {
    // The target is read only when the cell may be stale, a session runs and a register view with
    // items exists. The flag is cleared before the get, and the get on item 0 with the refresh
    // flag is what renews the cell. Otherwise pc_ is returned as last written.
    if (stateStale_ && running_ && registerView_ != nullptr && registerView_->itemCount != 0) {
        stateStale_ = false;
        registerView_->get(&registerView_->items[0], kViewRefresh);
    }
    return pc_;
}

// Does nothing without a session; the project file is saved after AG_INIT_END.
void Debugger::endSession() {
    if (!running_) return;
    exports_.AG_Init(AG_INIT_END, nullptr);
    running_ = false;
    saveProjectFile();
    out_ << "Session ended.\n" << std::flush;
}

bool Debugger::serviceStopRequest() {
    // Posted messages are delivered before the flag is tested, since postMessage is what sets it.
    // The result is true only when a request was pending, and then the session has been ended.
    hostWindow_.deliverPosted();
    if (!stopRequestPosted_) return false;
    stopRequestPosted_ = false;
    err() << "*** The driver lost the probe: ending the debug session.\n";
    endSession();
    return true;
}

bool Debugger::execute(const std::string& line) {
    const std::string text = trim(line);
    if (text.empty()) return true;
    // The name runs up to the first white space: "d  C:0x10" gives name "d" and args "C:0x10". The
    // first matching table entry wins, so a later entry with the same name is never reached.
    size_t cut = 0;
    while (cut < text.size() && !std::isspace(static_cast<unsigned char>(text[cut]))) ++cut;
    const std::string name = text.substr(0, cut);
    const std::string args = trim(text.substr(cut));
    for (const Command& c : commandTable()) {
        if (!sameName(name, c.name)) continue;
        bool ok = c.handler(*this, args);
        // Whatever the command did, the target may hold a new state.
        markStateStale();
        // A breakpoint's command inside a run leaves the rest to the run.
        if (runInProgress_) return ok;
        // Driver requests queued during the handler run only now, each through execute, so their
        // output follows the command's own.
        runDriverRequests();
        finishOutputLine();
        // A stop request turns even a successful command into a failure, which ends a script.
        if (serviceStopRequest()) ok = false;
        // The driver's refresh request shows the registers once, and only while a session still
        // runs.
        if (refreshRequested_ && running_) {
            refreshRequested_ = false;
            showRegisters(*this);
        }
        return ok;
    }
    err() << "*** Unknown command: " << name << " (try HELP)\n";
    return false;
}

// Command lines the driver asked for outside a run go after its call returned.
void Debugger::runDriverRequests() {
    std::vector<std::string> asked;
    // Swapping empties the queue first, so requests queued while these run wait for the next round
    // instead of changing the vector being iterated.
    asked.swap(hostCommands_);
    for (const std::string& h : asked) runDriverRequest(h);
}

// Only names in the command table are run; an unknown request is dropped silently, where execute
// would report it.
void Debugger::runDriverRequest(const std::string& line) {
    const std::string hostLine = trim(line);
    const std::string hostName = hostLine.substr(0, hostLine.find(' '));
    // Before anything is loaded, code memory holds nothing worth showing.
    if (!programLoaded_ && sameName(hostName, "U")) return;
    for (const Command& k : commandTable()) {
        if (!sameName(hostName, k.name)) continue;
        // The outer value is saved and restored, so a request run inside another request leaves
        // driverRequest_ as it found it.
        const bool outer = driverRequest_;
        driverRequest_ = true;
        execute(hostLine);
        driverRequest_ = outer;
        return;
    }
}

// A bar that is up gets its line ended before the text. Empty text leaves lineOpen_ unchanged.
// Flash output such as "Check Blank Done: ok", which has no '\n', gets one added.
void Debugger::output(const char* text, bool lineOfItsOwn) {
    if (barStarted_) finishOutputLine();
    out_ << text << std::flush;
    if (*text != '\0') lineOpen_ = text[std::strlen(text) - 1] != '\n';
    if (lineOfItsOwn) finishOutputLine();
}

void Debugger::finishOutputLine() {
    if (lineOpen_) out_ << "\n" << std::flush;
    lineOpen_ = false;
}

void Debugger::serial(const uint32_t* fields) {
    // Prints fields 0, 1 and 4, so the driver's array must hold at least five.
    out_ << "[serial " << fields[0] << " " << fields[1] << " " << fields[4] << "]\n";
}

// START prints the label on a line of its own. SET redraws the bar in place with '\r': 37% gives
// 37*30/100 = 11 '#' and 19 spaces, and -5 is clamped to 0. END draws a full bar and "done" only
// while a bar is up.
void Debugger::progress(const AgdiProgress& record) {
    switch (record.action) {
        case AG_PROGRESS_START:
            progressLabel_ = record.label != nullptr ? record.label : "";
            finishOutputLine();
            out_ << progressLabel_ << "\n";
            barStarted_ = true;
            break;
        case AG_PROGRESS_SET: {
            const int percent = std::clamp(record.percent, 0, 100);
            const int filled = percent * PROGRESS_WIDTH / 100;
            out_ << "\r[" << std::string(filled, '#') << std::string(PROGRESS_WIDTH - filled, ' ')
                 << "] " << percent << "%" << std::flush;
            lineOpen_ = true;
            break;
        }
        case AG_PROGRESS_END:
            // A stop with no bar up (the driver stops after each step) shows nothing.
            if (!barStarted_) break;
            out_ << "\r[" << std::string(PROGRESS_WIDTH, '#') << "] done\n";
            barStarted_ = false;
            lineOpen_ = false;
            break;
        default:
            break;
    }
}

// Every code returns null except AG_CB_SEGMENTS. A breakpoint's command runs at once inside a run;
// outside one it is queued for execute.
void* Debugger::callback(uint32_t code, void* arg) {
    switch (code) {
        case AG_CB_PROGRESS:
            if (arg != nullptr) progress(*static_cast<const AgdiProgress*>(arg));
            return nullptr;
        case AG_CB_REGISTER_VIEW:
            // The pointer is kept as given; pc(), R and showRegisters read through it.
            registerView_ = static_cast<AgdiRegView*>(arg);
            return nullptr;
        case AG_CB_COMMAND:
            if (arg == nullptr) return nullptr;
            // A breakpoint's command runs at its hit, as the IDE runs it.
            if (runInProgress_)
                runDriverRequest(static_cast<const char*>(arg));
            else
                hostCommands_.emplace_back(static_cast<const char*>(arg));
            return nullptr;
        case AG_CB_REFRESH:
            refreshRequested_ = true;
            markStateStale();
            return nullptr;
        case AG_CB_SYMBOL:
            if (arg != nullptr) answerSymbolLookup(*static_cast<AgdiSymbolLookup*>(arg));
            return nullptr;
        case AG_CB_SEGMENTS: {
            // Called with no record for the first segment, then with the last.
            static const AgdiSegment END{0, 0, nullptr, 0};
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

}  // namespace tlvdbg
