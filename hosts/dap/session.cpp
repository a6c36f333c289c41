#include "hosts/dap/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cpu51/disasm.h"
#include "frontend/bp_commands.h"
#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/source_commands.h"
#include "frontend/symbols.h"
#include "frontend/targets/target_setup.h"
#include "frontend/values.h"
#include "hosts/dap/framing.h"
#include "hosts/dap/memory_text.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_ui.h"

namespace tlvdap {

using nlohmann::json;

namespace {

constexpr int kThreadId = 1;
using hostaddr::kCodeTag;
using hostaddr::kOffsetMask;
constexpr uint32_t kMaxReadBytes = 0x10000;
constexpr int64_t kMaxInstructions = 4096;
constexpr size_t kSerialChunk = 256;  // a long line without its end goes out in pieces
constexpr int kRegistersReference = 1;
constexpr int kFirstContainer = 2;

// A request that cannot be carried out: its message is the error response's.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Arguments, each checked for its type; a wrong one is refused by name.
class Arguments {
  public:
    Arguments(const json& request) : command_(request.value("command", "")) {
        if (request.contains("arguments")) args_ = request["arguments"];
        if (args_.is_null()) args_ = json::object();
    }
    bool has(const char* name) const { return args_.contains(name) && !args_[name].is_null(); }
    std::string text(const char* name, const std::string& fallback = "",
                     bool required = false) const {
        if (!has(name)) return need(name, required), fallback;
        if (!args_[name].is_string()) wrong(name, "a string");
        return args_[name].get<std::string>();
    }
    int64_t number(const char* name, int64_t fallback = 0, bool required = false) const {
        if (!has(name)) return need(name, required), fallback;
        if (!args_[name].is_number_integer()) wrong(name, "a whole number");
        return args_[name].get<int64_t>();
    }
    bool flag(const char* name, bool fallback = false) const {
        if (!has(name)) return fallback;
        if (!args_[name].is_boolean()) wrong(name, "true or false");
        return args_[name].get<bool>();
    }
    const json& array(const char* name, bool required = false) const {
        static const json empty = json::array();
        if (!has(name)) return need(name, required), empty;
        if (!args_[name].is_array()) wrong(name, "an array");
        return args_[name];
    }
    const json& object(const char* name, bool required = false) const {
        static const json empty = json::object();
        if (!has(name)) return need(name, required), empty;
        if (!args_[name].is_object()) wrong(name, "an object");
        return args_[name];
    }
    // Names outside the list are refused (user-written launch settings,
    // where a misspelt one would be silently ignored otherwise).
    void only(std::initializer_list<const char*> known) const {
        for (auto it = args_.begin(); it != args_.end(); ++it) {
            const std::string& key = it.key();
            if (key.rfind("__", 0) == 0) continue;  // the editor's own bookkeeping
            bool found = false;
            for (const char* k : known) found = found || key == k;
            if (!found) throw Refusal("unknown argument '" + key + "' for " + command_);
        }
    }
    const json& raw() const { return args_; }

  private:
    void need(const char* name, bool required) const {
        if (required) throw Refusal(command_ + " needs the argument '" + std::string(name) + "'");
    }
    [[noreturn]] void wrong(const char* name, const char* what) const {
        throw Refusal("argument '" + std::string(name) + "' of " + command_ + " must be " + what);
    }
    std::string command_;
    json args_;
};

// Text written to it goes to a function a line at a time.
class LineSink : public std::streambuf {
  public:
    explicit LineSink(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
    ~LineSink() override { flushAll(); }
    void flushAll() {
        if (!pending_.empty()) sink_(pending_);
        pending_.clear();
    }

  protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        pending_ += static_cast<char>(c);
        if (c == '\n') flushAll();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
        return n;
    }

  private:
    std::function<void(const std::string&)> sink_;
    std::string pending_;
};

std::string taken(std::ostringstream& s) {
    std::string text = s.str();
    s.str("");
    s.clear();
    return text;
}

std::string chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An expression's error on one line: "message (at column n of text)".
std::string problemIn(const std::string& text, const frontend::ExprError& error) {
    return error.message + " (at column " + std::to_string(error.position + 1) + " of " + text +
           ")";
}

std::string codeText(uint32_t address) {
    return "C:" + hex(address & kOffsetMask, 4);
}

// The registers as R names them, in the order the Registers scope lists them.
struct RegisterField {
    const char* name;
    int digits;
    uint32_t (*get)(const frontend::Registers&);
};
const RegisterField kRegisterFields[] = {
    {"r0", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[0]; }},
    {"r1", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[1]; }},
    {"r2", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[2]; }},
    {"r3", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[3]; }},
    {"r4", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[4]; }},
    {"r5", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[5]; }},
    {"r6", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[6]; }},
    {"r7", 2, [](const frontend::Registers& r) -> uint32_t { return r.r[7]; }},
    {"a", 2, [](const frontend::Registers& r) -> uint32_t { return r.a; }},
    {"b", 2, [](const frontend::Registers& r) -> uint32_t { return r.b; }},
    {"sp", 2, [](const frontend::Registers& r) -> uint32_t { return r.sp; }},
    {"psw", 2, [](const frontend::Registers& r) -> uint32_t { return r.psw; }},
    {"dptr0", 4, [](const frontend::Registers& r) -> uint32_t { return r.dptr0; }},
    {"dptr1", 4, [](const frontend::Registers& r) -> uint32_t { return r.dptr1; }},
    {"PC", 4, [](const frontend::Registers& r) -> uint32_t { return r.pc; }},
};

// The launch settings a user may write, beside the editor's own.
constexpr std::initializer_list<const char*> kLaunchArguments = {"program",
                                                                 "target",
                                                                 "options",
                                                                 "oscillator",
                                                                 "sourceDirs",
                                                                 "stopOnEntry",
                                                                 "uart",
                                                                 "virtualClock",
                                                                 "type",
                                                                 "request",
                                                                 "name",
                                                                 "noDebug",
                                                                 "cwd",
                                                                 "preLaunchTask",
                                                                 "postDebugTask",
                                                                 "presentation",
                                                                 "internalConsoleOptions",
                                                                 "debugServer",
                                                                 "library"};

struct TargetName {
    const char* name;
    frontend::TargetChoice choice;
};
constexpr TargetName kTargetNames[] = {{"simulator", frontend::TargetChoice::Simulator},
                                       {"emulated", frontend::TargetChoice::Emulated},
                                       {"probe", frontend::TargetChoice::Probe}};

// What the editor is told for each reason the engine gives.
const char* stopReasonName(frontend::StopReason reason) {
    switch (reason) {
        case frontend::StopReason::Breakpoint:
            return "breakpoint";
        case frontend::StopReason::AccessBreakpoint:
            return "data breakpoint";
        case frontend::StopReason::Interrupt:
            return "pause";
        case frontend::StopReason::Reset:
            return "reset";
        case frontend::StopReason::ProgramEnd:
            return "program end";
        case frontend::StopReason::Step:
        case frontend::StopReason::GoUntil:
            return "step";
        case frontend::StopReason::None:
            return "goto";  // no run: a console command moved the PC (RESET, R PC = ...)
        default:
            return "pause";
    }
}

}  // namespace

class Adapter;

// The engine with its events turned into protocol events.
class DapEngine : public frontend::Engine {
  public:
    DapEngine(frontend::Target& target, std::ostream& out, std::ostream& err, Adapter& adapter)
        : Engine(target, out, err), adapter_(adapter) {}
    void targetText(const char* text, bool lineOfItsOwn) override;
    void progressStart(const std::string& label) override;
    void progressSet(int percent) override;
    void progressEnd() override;
    void serialCharacter(uint8_t c) override;
    void targetCommand(const std::string& line, bool duringRun) override;

  private:
    Adapter& adapter_;
};

// A breakpoint the editor set, and the engine's breakpoint behind it.
struct Placed {
    int id = 0;             // the editor's number
    uint64_t engineId = 0;  // 0: not armed
    uint32_t address = 0;   // tagged code address (a line's first place)
    std::string line;       // "sieve.c:35" for a line breakpoint, armed at every place
    std::string reason;     // stop reason when it is hit
    bool plain = true;      // no count, condition or log message
    json shown;             // as last told to the editor
};

class Adapter {
  public:
    Adapter(Channel& channel, std::function<bool(json&)> queued)
        : channel_(channel),
          queued_(std::move(queued)),
          console_([this](const std::string& line) { output("console", line); }) {}
    ~Adapter() { close(); }

    void handle(const json& request);
    bool early(const json& request);
    void close();
    bool finished = false;

    // From the engine.
    void output(const std::string& category, const std::string& text) {
        if (!text.empty()) channel_.event("output", {{"category", category}, {"output", text}});
    }
    void progressStart(const std::string& label);
    void progressSet(int percent);
    void progressEnd();
    void serial(uint8_t c);
    void flushSerial();
    std::ostringstream& commandOut() { return out_; }
    std::ostream& consoleStream() { return consoleOut_; }

  private:
    using Handler = void (Adapter::*)(const json&, const Arguments&);
    struct Route {
        const char* command;
        Handler handler;
        bool needsTarget;
    };
    static const Route kRoutes[];

    void initialize(const json& r, const Arguments& a);
    void launch(const json& r, const Arguments& a);
    void attach(const json& r, const Arguments& a);
    void configurationDone(const json& r, const Arguments& a);
    void disconnect(const json& r, const Arguments& a);
    void terminate(const json& r, const Arguments& a);
    void restart(const json& r, const Arguments& a);
    void setBreakpoints(const json& r, const Arguments& a);
    void setFunctionBreakpoints(const json& r, const Arguments& a);
    void setInstructionBreakpoints(const json& r, const Arguments& a);
    void dataBreakpointInfo(const json& r, const Arguments& a);
    void setDataBreakpoints(const json& r, const Arguments& a);
    void setExceptionBreakpoints(const json& r, const Arguments& a);
    void continueRun(const json& r, const Arguments& a);
    void next(const json& r, const Arguments& a);
    void stepIn(const json& r, const Arguments& a);
    void stepOut(const json& r, const Arguments& a);
    void pause(const json& r, const Arguments& a);
    void threads(const json& r, const Arguments& a);
    void stackTrace(const json& r, const Arguments& a);
    void scopes(const json& r, const Arguments& a);
    void variables(const json& r, const Arguments& a);
    void setVariable(const json& r, const Arguments& a);
    void evaluate(const json& r, const Arguments& a);
    void readMemory(const json& r, const Arguments& a);
    void writeMemory(const json& r, const Arguments& a);
    void disassemble(const json& r, const Arguments& a);
    void source(const json& r, const Arguments& a);
    void loadedSources(const json& r, const Arguments& a);

    // An engine command; its output is kept for the caller, its errors too.
    bool command(const std::string& line, std::string* error = nullptr);
    // A run command: the response goes first, the stop event after it.
    void run(const json& request, const std::string& line, json body = json::object());
    void reportStop();
    void startProgram(const json& request);
    void endTarget(bool tell);
    json sourceOf(uint32_t file);
    // Values: scopes and expandable values live until the program runs again.
    struct Container {
        enum Kind { Arguments, Locals, Globals, Sfrs, Node } kind;
        unsigned level;  // the frame whose names and places they are
        frontend::ValueNode node;
    };
    json frameOf(const frontend::Frame& frame);
    void selectFrame(int64_t frameId);
    int keep(const Container& c);
    Container& container(int64_t reference);
    std::vector<std::string> scopeNames(const Container& c);
    json variableOf(const frontend::ValueNode& node, unsigned level);
    // Breakpoints.
    void unplace(std::vector<Placed>& list);
    bool place(Placed& p, const json& options, std::string& error);
    json describe(const Placed& p, bool verified, const std::string& message, int line = 0,
                  const json& source = json());
    uint32_t hitCount(const json& breakpoint);
    std::string optionText(const json& options, const char* name);
    void checkEvicted();
    uint32_t codeAddress(const std::string& reference, int64_t offset);
    uint32_t lengthAt(uint32_t address);

    Channel& channel_;
    std::function<bool(json&)> queued_;
    std::ostringstream out_, err_;
    LineSink console_;
    std::ostream consoleOut_{&console_};
    std::unique_ptr<platform::VirtualClock> clock_;
    std::unique_ptr<frontend::BuiltTarget> built_;
    std::unique_ptr<DapEngine> engine_;
    std::unique_ptr<platform::ui::ConsoleResponder> responder_;
    std::istringstream noAnswers_;
    std::ofstream uartFile_;
    json client_ = json::object();
    bool stopOnEntry_ = false;
    int nextBreakpointId_ = 1;
    std::map<std::string, std::vector<Placed>> lineBreakpoints_;
    std::vector<Placed> functionBreakpoints_, instructionBreakpoints_, dataBreakpoints_;
    std::vector<Container> containers_;
    std::mutex serialMutex_;
    std::string serialLine_;
    int progressId_ = 0;
    bool progressOpen_ = false;
    int progressPercent_ = 0;
    // Run state, shared with the reading thread.
    std::mutex runMutex_;
    bool running_ = false;
    bool pauseAsked_ = false;
    bool resumeAfter_ = false;
    bool ending_ = false;
};

void DapEngine::targetText(const char* text, bool) {
    adapter_.output(
        "console", std::string(text) +
                       (std::string(text).empty() || std::string(text).back() == '\n' ? "" : "\n"));
}
void DapEngine::progressStart(const std::string& label) {
    adapter_.progressStart(label);
}
void DapEngine::progressSet(int percent) {
    adapter_.progressSet(percent);
}
void DapEngine::progressEnd() {
    adapter_.progressEnd();
}
void DapEngine::serialCharacter(uint8_t c) {
    adapter_.serial(c);
}
void DapEngine::targetCommand(const std::string& line, bool duringRun) {
    Engine::targetCommand(line, duringRun);
    // A breakpoint's command at its hit: what it printed is the console's.
    if (duringRun) adapter_.output("console", taken(adapter_.commandOut()));
}

const Adapter::Route Adapter::kRoutes[] = {
    {"initialize", &Adapter::initialize, false},
    {"launch", &Adapter::launch, false},
    {"attach", &Adapter::attach, false},
    {"configurationDone", &Adapter::configurationDone, true},
    {"disconnect", &Adapter::disconnect, false},
    {"terminate", &Adapter::terminate, false},
    {"restart", &Adapter::restart, true},
    {"setBreakpoints", &Adapter::setBreakpoints, true},
    {"setFunctionBreakpoints", &Adapter::setFunctionBreakpoints, true},
    {"setInstructionBreakpoints", &Adapter::setInstructionBreakpoints, true},
    {"dataBreakpointInfo", &Adapter::dataBreakpointInfo, true},
    {"setDataBreakpoints", &Adapter::setDataBreakpoints, true},
    {"setExceptionBreakpoints", &Adapter::setExceptionBreakpoints, false},
    {"continue", &Adapter::continueRun, true},
    {"next", &Adapter::next, true},
    {"stepIn", &Adapter::stepIn, true},
    {"stepOut", &Adapter::stepOut, true},
    {"pause", &Adapter::pause, true},
    {"threads", &Adapter::threads, false},
    {"stackTrace", &Adapter::stackTrace, true},
    {"scopes", &Adapter::scopes, true},
    {"variables", &Adapter::variables, true},
    {"setVariable", &Adapter::setVariable, true},
    {"evaluate", &Adapter::evaluate, true},
    {"readMemory", &Adapter::readMemory, true},
    {"writeMemory", &Adapter::writeMemory, true},
    {"disassemble", &Adapter::disassemble, true},
    {"source", &Adapter::source, true},
    {"loadedSources", &Adapter::loadedSources, true},
};

void Adapter::handle(const json& request) {
    if (!request.is_object() || request.value("type", json()) != "request") {
        channel_.refuse(request, "not a request: the message's type must be \"request\"");
        return;
    }
    if (!request.contains("seq") || !request["seq"].is_number_integer()) {
        channel_.refuse(json(), "a request needs a whole number as its seq");
        return;
    }
    if (!request.contains("command") || !request["command"].is_string()) {
        channel_.refuse(request, "a request needs its command as a string");
        return;
    }
    if (request.contains("arguments") && !request["arguments"].is_object()) {
        channel_.refuse(request, "the arguments of a request must be an object");
        return;
    }
    const std::string name = request["command"].get<std::string>();
    const Route* route = nullptr;
    for (const Route& r : kRoutes)
        if (name == r.command) route = &r;
    if (route == nullptr) {
        channel_.refuse(request, "unknown command '" + name + "'");
        return;
    }
    if (route->needsTarget && (!engine_ || !engine_->sessionRunning())) {
        channel_.refuse(request, name + ": no program is being debugged (launch first)");
        return;
    }
    try {
        (this->*route->handler)(request, Arguments(request));
    } catch (const Refusal& e) {
        channel_.refuse(request, e.what());
    } catch (const json::exception& e) {
        channel_.refuse(request, std::string("bad arguments for ") + name + ": " + e.what());
    }
    // The console's own reports (breakpoint set, stopped at) are the
    // editor's to show; errors nobody asked for go to the debug console.
    taken(out_);
    output("stderr", taken(err_));
}

bool Adapter::early(const json& request) {
    if (!request.is_object() || !request.contains("command") || !request["command"].is_string())
        return false;
    const std::string name = request["command"].get<std::string>();
    std::lock_guard<std::mutex> lock(runMutex_);
    if (!running_) return false;
    if (name == "pause") {
        pauseAsked_ = true;
        platform::console::interrupt();
        channel_.respond(request);
        return true;
    }
    if (name == "disconnect" || name == "terminate") {
        ending_ = true;
        platform::console::interrupt();
    } else if (name.rfind("set", 0) == 0 && name.find("Breakpoints") != std::string::npos) {
        // Breakpoints change while the program runs: it stops for them and goes on.
        resumeAfter_ = true;
        platform::console::interrupt();
    }
    return false;
}

bool Adapter::command(const std::string& line, std::string* error) {
    const bool ok = engine_->execute(line);
    const std::string problems = taken(err_);
    if (error != nullptr) {
        // "*** " is the console's mark for an error line.
        std::string text = chomp(problems);
        size_t at = 0;
        while ((at = text.find(frontend::kErrorPrefix, at)) != std::string::npos)
            text.erase(at, sizeof frontend::kErrorPrefix - 1);
        *error = text;
    } else {
        output("stderr", problems);
    }
    return ok;
}

void Adapter::initialize(const json& r, const Arguments& a) {
    client_ = a.raw();
    channel_.respond(r, {{"supportsConfigurationDoneRequest", true},
                         {"supportsFunctionBreakpoints", true},
                         {"supportsConditionalBreakpoints", true},
                         {"supportsHitConditionalBreakpoints", true},
                         {"supportsEvaluateForHovers", true},
                         {"supportsSetVariable", true},
                         {"supportsRestartRequest", true},
                         {"supportsTerminateRequest", true},
                         {"supportsLoadedSourcesRequest", true},
                         {"supportsLogPoints", true},
                         {"supportsReadMemoryRequest", true},
                         {"supportsWriteMemoryRequest", true},
                         {"supportsDisassembleRequest", true},
                         {"supportsSteppingGranularity", true},
                         {"supportsInstructionBreakpoints", true},
                         {"supportsDataBreakpoints", true},
                         {"supportsExceptionInfoRequest", false},
                         {"supportTerminateDebuggee", true},
                         {"exceptionBreakpointFilters", json::array()}});
}

void Adapter::launch(const json& r, const Arguments& a) {
    a.only(kLaunchArguments);
    if (engine_) throw Refusal("a program is already being debugged in this session");
    const std::string program = a.text("program", "", true);
    if (!std::filesystem::is_regular_file(program))
        throw Refusal("program " + program + " not found");
    frontend::TargetSetup setup;
    setup.choice = frontend::TargetChoice::Simulator;
    const std::string target = a.text("target", "simulator");
    bool known = false;
    for (const TargetName& t : kTargetNames) {
        if (target != t.name) continue;
        setup.choice = t.choice;
        known = true;
    }
    if (!known) throw Refusal("target must be simulator, emulated or probe, not " + target);
    const std::string options = a.text("options");
    if (!options.empty() && std::filesystem::is_directory(options)) {
        setup.project = options;
        setup.projectGiven = true;
    } else if (setup.choice == frontend::TargetChoice::Simulator) {
        setup.peripheralOptions = options;
    } else {
        setup.options = options;
        setup.optionsGiven = !options.empty();
    }
    const int64_t oscillator = a.number("oscillator", tlvsim::kDefaultOscillator);
    if (oscillator <= 0 || oscillator > 0xFFFFFFFF)
        throw Refusal("oscillator must be in Hz, above 0");
    setup.oscillator = static_cast<uint32_t>(oscillator);
    setup.library = a.text("library");
    std::vector<std::string> folders;
    for (const json& d : a.array("sourceDirs")) {
        if (!d.is_string()) throw Refusal("sourceDirs must be a list of folder names");
        folders.push_back(d.get<std::string>());
    }
    stopOnEntry_ = a.flag("stopOnEntry");
    const std::string uart = a.text("uart", "console");
    if (uart != "console") {
        uartFile_.open(uart, std::ios::binary | std::ios::trunc);
        if (!uartFile_) throw Refusal("cannot write the UART output to " + uart);
    }
    if (a.flag("virtualClock")) {
        clock_ = std::make_unique<platform::VirtualClock>();
        platform::setDefaultClock(clock_.get());
    }
    frontend::completeTargetSetup(setup);

    // Message boxes take their first button and say so on the console; the
    // driver's dialogs are cancelled: nobody sits at a terminal here.
    responder_ = std::make_unique<platform::ui::ConsoleResponder>(noAnswers_, consoleOut_, true);
    platform::ui::setResponder(responder_.get());
    platform::ui::setFrontend(&platform::ui::headlessFrontend());

    built_ = std::make_unique<frontend::BuiltTarget>();
    const frontend::SetupResult built = built_->build(setup, "tlvdap", consoleOut_);
    if (built != frontend::SetupResult::Ok) {
        built_.reset();
        throw Refusal("the target could not be set up (see the debug console)");
    }
    engine_ = std::make_unique<DapEngine>(*built_->target(), out_, err_, *this);
    built_->connect();
    engine_->setQuiet(true);
    engine_->setSerialFile(uartFile_.is_open() ? &uartFile_ : nullptr);
    frontend::setSourceFolders(folders);
    // Breakpoints of an earlier session on this connection's program are gone.
    if (!frontend::breakpointEntries().empty()) command("BK *");
    std::string error;
    if (!command("START", &error)) {
        engine_.reset();
        built_.reset();
        throw Refusal("the debug session could not start: " + error);
    }
    const std::string path = std::filesystem::absolute(program).string();
    // From the reset address, whatever an earlier session left in the CPU.
    if (!command("LOAD \"" + path + "\"", &error) || !command("RESET", &error)) {
        endTarget(false);
        throw Refusal("cannot load " + program + ": " + error);
    }
    output("console", taken(out_));
    channel_.respond(r);
    channel_.event("initialized");
}

void Adapter::attach(const json&, const Arguments&) {
    throw Refusal(
        "attach is not offered: the driver has no way to join a running chip without a reset; "
        "use launch");
}

void Adapter::configurationDone(const json& r, const Arguments&) {
    startProgram(r);
}

void Adapter::startProgram(const json& request) {
    if (stopOnEntry_) {
        channel_.respond(request);
        channel_.event("stopped",
                       {{"reason", "entry"}, {"threadId", kThreadId}, {"allThreadsStopped", true}});
        return;
    }
    run(request, "G");
}

void Adapter::endTarget(bool tell) {
    flushSerial();
    if (engine_ && engine_->sessionRunning()) {
        if (!frontend::breakpointEntries().empty()) command("BK *");
        engine_->target().close();
    }
    engine_.reset();
    built_.reset();
    platform::ui::setFrontend(nullptr);
    platform::ui::setResponder(nullptr);
    responder_.reset();
    if (clock_) platform::setDefaultClock(nullptr);
    clock_.reset();
    if (uartFile_.is_open()) uartFile_.close();
    lineBreakpoints_.clear();
    functionBreakpoints_.clear();
    instructionBreakpoints_.clear();
    dataBreakpoints_.clear();
    if (tell) {
        channel_.event("exited", {{"exitCode", 0}});
        channel_.event("terminated");
    }
}

void Adapter::close() {
    endTarget(false);
}

void Adapter::disconnect(const json& r, const Arguments& a) {
    (void)a.flag("terminateDebuggee", true);
    endTarget(false);
    channel_.respond(r);
    finished = true;
}

void Adapter::terminate(const json& r, const Arguments&) {
    channel_.respond(r);
    endTarget(true);
}

void Adapter::restart(const json& r, const Arguments&) {
    std::string error;
    if (!command("RESET", &error)) throw Refusal("the chip could not be reset: " + error);
    startProgram(r);
}

// ---- Run control

void Adapter::run(const json& request, const std::string& line, json body) {
    containers_.clear();
    for (bool first = true;; first = false) {
        {
            std::lock_guard<std::mutex> lock(runMutex_);
            running_ = true;
        }
        // Running before the answer goes out: a pause right behind it stops the run.
        if (first && !request.is_null()) channel_.respond(request, body);
        std::string error;
        command(line, &error);
        {
            std::lock_guard<std::mutex> lock(runMutex_);
            running_ = false;
            // A pause that came as the run ended must not stop the next one.
            (void)platform::console::takeInterrupt();
        }
        if (!error.empty()) output("stderr", error + "\n");
        // Breakpoints changed during a continue: set them, then go on.
        bool resume = false;
        {
            std::lock_guard<std::mutex> lock(runMutex_);
            resume = resumeAfter_ && !pauseAsked_ && !ending_ && line == "G" &&
                     engine_->sessionRunning() &&
                     engine_->lastStop().reason == frontend::StopReason::Interrupt;
            resumeAfter_ = false;
        }
        if (!resume) break;
        json waiting;
        while (queued_(waiting)) handle(waiting);
        if (!engine_ || !engine_->sessionRunning()) break;
    }
    reportStop();
}

void Adapter::reportStop() {
    flushSerial();
    containers_.clear();
    bool paused = false, ending = false;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        paused = pauseAsked_;
        ending = ending_;
        pauseAsked_ = false;
    }
    taken(out_);  // the console's stop report: the editor shows its own
    if (ending) return;
    if (!engine_ || !engine_->sessionRunning()) {
        endTarget(true);
        return;
    }
    checkEvicted();
    const frontend::StopInfo& stop = engine_->lastStop();
    json body = {{"threadId", kThreadId},
                 {"allThreadsStopped", true},
                 {"reason", stopReasonName(stop.reason)},
                 {"description", stop.cause}};
    if (stop.reason == frontend::StopReason::Breakpoint) {
        // The engine's breakpoint that stopped: a line's is at any of its places.
        const std::vector<frontend::BreakpointEntry> now = frontend::breakpointEntries();
        const uint64_t stoppedBy =
            stop.breakpoint >= 0 && static_cast<size_t>(stop.breakpoint) < now.size()
                ? now[static_cast<size_t>(stop.breakpoint)].id
                : 0;
        json hit = json::array();
        auto look = [&](const std::vector<Placed>& list) {
            for (const Placed& p : list) {
                if (p.engineId == 0 || p.engineId != stoppedBy) continue;
                hit.push_back(p.id);
                body["reason"] = p.reason;
            }
        };
        for (const auto& file : lineBreakpoints_) look(file.second);
        look(functionBreakpoints_);
        look(instructionBreakpoints_);
        body["hitBreakpointIds"] = hit;
    } else if (stop.reason == frontend::StopReason::AccessBreakpoint) {
        const std::vector<frontend::BreakpointEntry> now = frontend::breakpointEntries();
        json hit = json::array();
        for (const Placed& p : dataBreakpoints_)
            if (stop.breakpoint >= 0 && static_cast<size_t>(stop.breakpoint) < now.size() &&
                now[static_cast<size_t>(stop.breakpoint)].id == p.engineId)
                hit.push_back(p.id);
        body["hitBreakpointIds"] = hit;
    } else if (paused) {
        body["reason"] = "pause";
    }
    channel_.event("stopped", body);
}

void Adapter::continueRun(const json& r, const Arguments& a) {
    (void)a.number("threadId");
    run(r, "G", {{"allThreadsContinued", true}});
}

void Adapter::next(const json& r, const Arguments& a) {
    run(r, a.text("granularity", "statement") == "instruction" ? "P" : "PS");
}

void Adapter::stepIn(const json& r, const Arguments& a) {
    run(r, a.text("granularity", "statement") == "instruction" ? "T" : "TS");
}

void Adapter::stepOut(const json& r, const Arguments&) {
    run(r, "OUT");
}

void Adapter::pause(const json& r, const Arguments&) {
    // Not running (a run's pause is answered as it comes): already stopped.
    channel_.respond(r);
}

// ---- Output from the chip and the driver

void Adapter::serial(uint8_t c) {
    std::lock_guard<std::mutex> lock(serialMutex_);
    if (c == '\r') return;
    serialLine_ += static_cast<char>(c);
    if (c == '\n' || serialLine_.size() >= kSerialChunk) {
        output("stdout", serialLine_);
        serialLine_.clear();
    }
}

void Adapter::flushSerial() {
    std::lock_guard<std::mutex> lock(serialMutex_);
    output("stdout", serialLine_);
    serialLine_.clear();
}

void Adapter::progressStart(const std::string& label) {
    if (!client_.value("supportsProgressReporting", false)) {
        output("console", label + "\n");
        return;
    }
    if (progressOpen_) progressEnd();
    ++progressId_;
    progressOpen_ = true;
    progressPercent_ = 0;
    channel_.event(
        "progressStart",
        {{"progressId", std::to_string(progressId_)}, {"title", label}, {"percentage", 0}});
}

void Adapter::progressSet(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (!progressOpen_ || percent == progressPercent_) return;
    progressPercent_ = percent;
    channel_.event("progressUpdate",
                   {{"progressId", std::to_string(progressId_)}, {"percentage", percent}});
}

void Adapter::progressEnd() {
    if (!progressOpen_) return;
    progressOpen_ = false;
    channel_.event("progressEnd", {{"progressId", std::to_string(progressId_)}});
}

// ---- Breakpoints

json Adapter::describe(const Placed& p, bool verified, const std::string& message, int line,
                       const json& source) {
    json b = {{"id", p.id}, {"verified", verified}};
    if (!message.empty()) b["message"] = message;
    if (line > 0) b["line"] = line;
    if (!source.is_null()) b["source"] = source;
    if (p.engineId != 0 && p.address != 0)
        b["instructionReference"] = hex(p.address & kOffsetMask, 4);
    return b;
}

void Adapter::unplace(std::vector<Placed>& list) {
    for (const Placed& p : list) {
        if (p.engineId == 0) continue;
        const std::vector<frontend::BreakpointEntry> now = frontend::breakpointEntries();
        for (size_t n = 0; n < now.size(); ++n)
            if (now[n].id == p.engineId) command("BK " + std::to_string(n));
    }
    list.clear();
}

// Arms one breakpoint with the editor's options (hitCondition, condition,
// logMessage); a plain one shares the engine's breakpoint at its address.
bool Adapter::place(Placed& p, const json& options, std::string& error) {
    const uint32_t count = hitCount(options);
    const std::string condition = optionText(options, "condition");
    const std::string message = optionText(options, "logMessage");
    const bool plain = count == 1 && condition.empty() && message.empty();
    bool taken = false;
    auto shared = [&](const std::vector<Placed>& list) {
        for (const Placed& q : list) {
            if (q.engineId == 0 || ((q.address ^ p.address) & kOffsetMask) != 0) continue;
            taken = true;
            if (plain && q.plain) p.engineId = q.engineId;
        }
    };
    for (const auto& file : lineBreakpoints_) shared(file.second);
    shared(functionBreakpoints_);
    shared(instructionBreakpoints_);
    p.plain = plain;
    if (p.engineId != 0) return true;
    if (taken) {
        error = "another breakpoint with other options is at " + codeText(p.address);
        return false;
    }
    if (!message.empty() && !condition.empty()) {
        error =
            "a log message with a condition is not offered: the target writes a logpoint's "
            "line at every hit";
        return false;
    }
    if (message.find('"') != std::string::npos) {
        error = "a log message cannot hold a double quote";
        return false;
    }
    std::string line = "BS " + (p.line.empty() ? codeText(p.address) : p.line);
    if (count > 1) line += "," + std::to_string(count);
    if (!message.empty()) line += ",\"LOG " + message + "\"";
    if (!condition.empty()) line += " IF " + condition;
    if (!command(line, &error)) return false;
    const std::vector<frontend::BreakpointEntry> now = frontend::breakpointEntries();
    if (now.empty()) return false;
    p.engineId = now.back().id;
    return true;
}

std::string Adapter::optionText(const json& options, const char* name) {
    if (!options.contains(name) || options[name].is_null()) return "";
    if (!options[name].is_string()) throw Refusal(std::string(name) + " must be a string");
    return frontend::trim(options[name].get<std::string>());
}

// "3" or "%3": every third hit stops, as the engine's counts do.
uint32_t Adapter::hitCount(const json& breakpoint) {
    if (!breakpoint.contains("hitCondition") || breakpoint["hitCondition"].is_null()) return 1;
    const json& h = breakpoint["hitCondition"];
    if (!h.is_string()) throw Refusal("hitCondition must be a string");
    std::string text = frontend::trim(h.get<std::string>());
    if (!text.empty() && text[0] == '%') text = frontend::trim(text.substr(1));
    uint32_t count = 0;
    if (text.empty()) return 1;
    if (!frontend::parseNumber(text, count) || count == 0)
        throw Refusal("hitCondition '" + h.get<std::string>() +
                      "': give a hit count N (every Nth hit stops)");
    return count;
}

// The driver may take a breakpoint back when it has no comparator left.
void Adapter::checkEvicted() {
    const std::vector<frontend::BreakpointEntry> now = frontend::breakpointEntries();
    auto check = [&](std::vector<Placed>& list) {
        for (Placed& p : list) {
            if (p.engineId == 0) continue;
            bool there = false;
            for (const frontend::BreakpointEntry& e : now) there = there || e.id == p.engineId;
            if (there) continue;
            p.engineId = 0;
            p.shown["verified"] = false;
            p.shown["message"] = "the target took it back: no comparator left for it";
            channel_.event("breakpoint", {{"reason", "changed"}, {"breakpoint", p.shown}});
        }
    };
    for (auto& file : lineBreakpoints_) check(file.second);
    check(functionBreakpoints_);
    check(instructionBreakpoints_);
    check(dataBreakpoints_);
}

void Adapter::setBreakpoints(const json& r, const Arguments& a) {
    const json& src = a.object("source", true);
    if (!src.contains("path") || !src["path"].is_string())
        throw Refusal("setBreakpoints needs source.path");
    const std::string path = src["path"].get<std::string>();
    const std::string file = std::filesystem::path(path).filename().string();
    std::vector<Placed>& list = lineBreakpoints_[path];
    unplace(list);
    json result = json::array();
    for (const json& b : a.array("breakpoints")) {
        if (!b.is_object() || !b.contains("line") || !b["line"].is_number_integer())
            throw Refusal("each breakpoint needs a line number");
        Placed p;
        p.id = nextBreakpointId_++;
        p.reason = "breakpoint";
        const int64_t line = b["line"].get<int64_t>();
        uint32_t address = 0, actual = 0;
        std::string error;
        if (line <= 0 ||
            !frontend::symbols().lineAddress(file, static_cast<uint32_t>(line), address, actual)) {
            p.shown =
                describe(p, false, file + " has no code at or after line " + std::to_string(line));
        } else {
            p.address = kCodeTag | address;
            p.line = file + ":" + std::to_string(actual);
            if (place(p, b, error))
                p.shown = describe(p, true, "", static_cast<int>(actual), src);
            else
                p.shown = describe(p, false, error);
        }
        result.push_back(p.shown);
        list.push_back(p);
    }
    channel_.respond(r, {{"breakpoints", result}});
}

void Adapter::setFunctionBreakpoints(const json& r, const Arguments& a) {
    unplace(functionBreakpoints_);
    json result = json::array();
    for (const json& b : a.array("breakpoints")) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw Refusal("each function breakpoint needs a name");
        const std::string name = b["name"].get<std::string>();
        Placed p;
        p.id = nextBreakpointId_++;
        p.reason = "function breakpoint";
        const ::symbols::Function* f = frontend::symbols().findFunction(name);
        std::string error;
        if (f == nullptr || !f->located) {
            p.shown = describe(p, false, "no function " + name + " in the program");
        } else {
            p.address = kCodeTag | f->start;
            if (place(p, b, error)) {
                const ::symbols::LineRecord* at = frontend::symbols().lineAt(f->start);
                p.shown = at != nullptr ? describe(p, true, "", static_cast<int>(at->line),
                                                   sourceOf(at->file))
                                        : describe(p, true, "");
            } else {
                p.shown = describe(p, false, error);
            }
        }
        result.push_back(p.shown);
        functionBreakpoints_.push_back(p);
    }
    channel_.respond(r, {{"breakpoints", result}});
}

uint32_t Adapter::codeAddress(const std::string& reference, int64_t offset) {
    uint32_t address = 0;
    if (!frontend::parseAddress(reference, address))
        throw Refusal("not a code address: " + reference);
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag != AG_TAG_CODE_FF && tag != AG_TAG_CODE)
        throw Refusal("not a code address: " + reference);
    const int64_t at = static_cast<int64_t>(address & kOffsetMask) + offset;
    if (at < 0 || at > static_cast<int64_t>(kOffsetMask))
        throw Refusal("code address out of range: " + reference);
    return kCodeTag | static_cast<uint32_t>(at);
}

void Adapter::setInstructionBreakpoints(const json& r, const Arguments& a) {
    unplace(instructionBreakpoints_);
    json result = json::array();
    for (const json& b : a.array("breakpoints")) {
        if (!b.is_object() || !b.contains("instructionReference") ||
            !b["instructionReference"].is_string())
            throw Refusal("each instruction breakpoint needs an instructionReference");
        Placed p;
        p.id = nextBreakpointId_++;
        p.reason = "instruction breakpoint";
        p.address = codeAddress(b["instructionReference"].get<std::string>(),
                                b.value("offset", int64_t{0}));
        std::string error;
        p.shown = place(p, b, error) ? describe(p, true, "") : describe(p, false, error);
        result.push_back(p.shown);
        instructionBreakpoints_.push_back(p);
    }
    channel_.respond(r, {{"breakpoints", result}});
}

// A value's place, when the chip's access comparators can watch it.
void Adapter::dataBreakpointInfo(const json& r, const Arguments& a) {
    const std::string name = a.text("name", "", true);
    frontend::ValueNode node;
    frontend::ExprError error;
    bool found = false;
    if (a.has("variablesReference") && a.number("variablesReference") != kRegistersReference) {
        const Container c = container(a.number("variablesReference"));
        selectFrame(c.level + 1);
        if (c.kind == Container::Node) {
            std::vector<frontend::ValueNode> children;
            std::string problem;
            if (frontend::nodeChildren(*engine_, c.node, 0, c.node.children,
                                       frontend::ValueFormat::Natural, children, problem))
                for (const frontend::ValueNode& n : children)
                    if (n.name == name) node = n, found = true;
        } else {
            found =
                frontend::evaluateNode(*engine_, name, frontend::ValueFormat::Natural, node, error);
        }
    } else if (!a.has("variablesReference")) {
        if (a.has("frameId")) selectFrame(a.number("frameId"));
        found = frontend::evaluateNode(*engine_, name, frontend::ValueFormat::Natural, node, error);
    }
    uint32_t address = 0;
    const uint8_t tag = found && frontend::parseAddress(node.where, address)
                            ? static_cast<uint8_t>(address >> 24)
                            : 0;
    if (tag != AG_TAG_XDATA && tag != AG_TAG_DATA && tag != AG_TAG_IDATA) {
        channel_.respond(r, {{"dataId", nullptr},
                             {"description", name + " has no place in X:, D: or I: memory"}});
        return;
    }
    channel_.respond(r, {{"dataId", node.where},
                         {"description", name + " (" + node.where + ")"},
                         {"accessTypes", json::array({"read", "write", "readWrite"})},
                         {"canPersist", false}});
}

// Access breakpoints: the driver's comparators (one that finds none free is
// refused with the driver's word for it), or the simulator's watch of every
// instruction.
void Adapter::setDataBreakpoints(const json& r, const Arguments& a) {
    unplace(dataBreakpoints_);
    json result = json::array();
    for (const json& b : a.array("breakpoints", true)) {
        if (!b.is_object() || !b.contains("dataId") || !b["dataId"].is_string())
            throw Refusal("each data breakpoint needs a dataId");
        const std::string access = b.value("accessType", "write");
        const char* word = access == "read"        ? "READ"
                           : access == "readWrite" ? "READWRITE"
                           : access == "write"     ? "WRITE"
                                                   : nullptr;
        if (word == nullptr) throw Refusal("accessType must be read, write or readWrite");
        Placed p;
        p.id = nextBreakpointId_++;
        p.reason = "data breakpoint";
        std::string error;
        if (command(std::string("BS ") + word + " " + b["dataId"].get<std::string>(), &error)) {
            p.engineId = frontend::breakpointEntries().back().id;
            p.shown = describe(p, true, "");
        } else {
            p.shown = describe(p, false, error);
        }
        result.push_back(p.shown);
        dataBreakpoints_.push_back(p);
    }
    channel_.respond(r, {{"breakpoints", result}});
}

void Adapter::setExceptionBreakpoints(const json& r, const Arguments&) {
    channel_.respond(r, {{"breakpoints", json::array()}});
}

// ---- State

json Adapter::sourceOf(uint32_t file) {
    const std::string& name = frontend::symbols().fileName(file);
    json s = {{"name", std::filesystem::path(name).filename().string()}};
    const std::string path = frontend::sourcePath(name);
    if (!path.empty())
        s["path"] = std::filesystem::absolute(path).lexically_normal().string();
    else
        s["presentationHint"] = "deemphasize";
    return s;
}

json Adapter::frameOf(const frontend::Frame& f) {
    json frame = {{"id", f.level + 1},
                  {"name", f.function != nullptr ? f.function->name : codeText(f.pc)},
                  {"line", 0},
                  {"column", 0},
                  {"instructionPointerReference", hex(f.pc & kOffsetMask, 4)}};
    if (f.line != nullptr) {
        frame["source"] = sourceOf(f.line->file);
        frame["line"] = f.line->line;
        frame["column"] = 1;
    }
    return frame;
}

void Adapter::threads(const json& r, const Arguments&) {
    channel_.respond(r, {{"threads", json::array({{{"id", kThreadId}, {"name", "TLV51"}}})}});
}

void Adapter::stackTrace(const json& r, const Arguments& a) {
    const int64_t start = std::max<int64_t>(0, a.number("startFrame", 0));
    const int64_t levels = a.number("levels", 0);
    frontend::CallStack stack;
    if (!frontend::callStack(*engine_, stack)) throw Refusal("the stack cannot be read");
    json frames = json::array();
    for (size_t i = static_cast<size_t>(start); i < stack.frames.size(); ++i) {
        if (levels > 0 && static_cast<int64_t>(frames.size()) >= levels) break;
        frames.push_back(frameOf(stack.frames[i]));
    }
    channel_.respond(r, {{"stackFrames", frames}, {"totalFrames", stack.frames.size()}});
}

// The frame the editor names by its id, chosen for what is evaluated next.
void Adapter::selectFrame(int64_t frameId) {
    std::string error;
    if (frameId < 1 || !frontend::selectFrame(*engine_, static_cast<size_t>(frameId - 1), error))
        throw Refusal("no frame " + std::to_string(frameId) + (error.empty() ? "" : ": " + error));
}

int Adapter::keep(const Container& c) {
    containers_.push_back(c);
    return static_cast<int>(containers_.size()) - 1 + kFirstContainer;
}

Adapter::Container& Adapter::container(int64_t reference) {
    const int64_t at = reference - kFirstContainer;
    if (at < 0 || at >= static_cast<int64_t>(containers_.size()))
        throw Refusal("no variables under reference " + std::to_string(reference) +
                      " (references last until the program runs again)");
    return containers_[static_cast<size_t>(at)];
}

void Adapter::scopes(const json& r, const Arguments& a) {
    const int64_t frameId = a.number("frameId", 0, true);
    selectFrame(frameId);
    frontend::Frame frame;
    if (!frontend::selectedFrame(*engine_, frame)) throw Refusal("the stack cannot be read");
    json scopes = json::array();
    if (frame.function != nullptr)
        scopes.push_back({{"name", "Arguments"},
                          {"presentationHint", "arguments"},
                          {"variablesReference", keep({Container::Arguments, frame.level, {}})},
                          {"expensive", false}});
    if (frame.function != nullptr)
        scopes.push_back({{"name", "Locals"},
                          {"presentationHint", "locals"},
                          {"variablesReference", keep({Container::Locals, frame.level, {}})},
                          {"expensive", false}});
    scopes.push_back({{"name", "Globals"},
                      {"variablesReference", keep({Container::Globals, frame.level, {}})},
                      {"expensive", false}});
    scopes.push_back({{"name", "Registers"},
                      {"presentationHint", "registers"},
                      {"variablesReference", kRegistersReference},
                      {"expensive", false}});
    scopes.push_back({{"name", "SFRs"},
                      {"variablesReference", keep({Container::Sfrs, frame.level, {}})},
                      {"expensive", true}});
    channel_.respond(r, {{"scopes", scopes}});
}

// The names a scope holds, as C names them from the frame's function.
std::vector<std::string> Adapter::scopeNames(const Container& c) {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (c.kind == Container::Sfrs) {
        for (uint32_t a = 0x80; a <= 0xFF; ++a) {
            const std::string name = cpu51::directName(static_cast<uint8_t>(a));
            if (name.rfind("0x", 0) != 0) add(name);
        }
        return names;
    }
    frontend::Frame frame;
    frontend::selectedFrame(*engine_, frame);
    const ::symbols::Function* f = frame.function;
    if (c.kind == Container::Arguments || c.kind == Container::Locals) {
        std::vector<const ::symbols::Variable*> args, locals;
        std::vector<std::string> unrecorded;
        if (f != nullptr) frontend::functionVariables(*f, args, locals, unrecorded);
        for (const ::symbols::Variable* v : c.kind == Container::Arguments ? args : locals)
            add(v->name);
        return names;
    }
    for (const ::symbols::Variable& v : frontend::symbols().variables()) {
        if (c.kind == Container::Globals &&
            (v.scope == ::symbols::Scope::Global ||
             (v.scope == ::symbols::Scope::File && f != nullptr && v.module == f->module)))
            add(v.name);
    }
    return names;
}

json Adapter::variableOf(const frontend::ValueNode& n, unsigned level) {
    json v = {{"name", n.name},
              {"value", n.value},
              {"type", n.type},
              {"evaluateName", n.expression},
              {"variablesReference", 0}};
    if (n.children > 0) {
        v["variablesReference"] = keep({Container::Node, level, n});
        if (!n.type.empty() && n.type.back() == ']') v["indexedVariables"] = n.children;
    }
    uint32_t address = 0;
    if (!n.where.empty() && frontend::parseAddress(n.where, address))
        v["memoryReference"] = n.where;
    if (!n.assignable) v["presentationHint"] = {{"attributes", json::array({"readOnly"})}};
    return v;
}

void Adapter::variables(const json& r, const Arguments& a) {
    const int64_t reference = a.number("variablesReference", 0, true);
    json list = json::array();
    if (reference == kRegistersReference) {
        frontend::Registers regs;
        if (!engine_->target().registers(regs)) throw Refusal("the registers cannot be read");
        for (const RegisterField& f : kRegisterFields)
            list.push_back({{"name", f.name},
                            {"value", hex(f.get(regs), f.digits)},
                            {"variablesReference", 0}});
        channel_.respond(r, {{"variables", list}});
        return;
    }
    const Container c = container(reference);
    selectFrame(c.level + 1);
    if (c.kind == Container::Node) {
        const int64_t start = std::max<int64_t>(0, a.number("start", 0));
        int64_t count = a.number("count", 0);
        if (count <= 0) count = c.node.children;
        std::vector<frontend::ValueNode> children;
        std::string error;
        if (!frontend::nodeChildren(*engine_, c.node, static_cast<uint32_t>(start),
                                    static_cast<uint32_t>(count), frontend::ValueFormat::Natural,
                                    children, error))
            throw Refusal(error);
        for (const frontend::ValueNode& n : children) list.push_back(variableOf(n, c.level));
    } else {
        for (const std::string& name : scopeNames(c)) {
            frontend::ValueNode n;
            frontend::ExprError error;
            if (frontend::evaluateNode(*engine_, name, frontend::ValueFormat::Natural, n, error))
                list.push_back(variableOf(n, c.level));
            else
                list.push_back({{"name", name},
                                {"value", "<" + error.message + ">"},
                                {"variablesReference", 0}});
        }
    }
    channel_.respond(r, {{"variables", list}});
}

void Adapter::setVariable(const json& r, const Arguments& a) {
    const int64_t reference = a.number("variablesReference", 0, true);
    const std::string name = a.text("name", "", true);
    const std::string text = a.text("value", "", true);
    if (reference == kRegistersReference) {
        const RegisterField* field = nullptr;
        for (const RegisterField& f : kRegisterFields)
            if (name == f.name) field = &f;
        if (field == nullptr) throw Refusal("no register " + name);
        uint32_t value = 0;
        if (!frontend::parseNumber(frontend::trim(text), value))
            throw Refusal("not a number: " + text);
        std::string error;
        if (!engine_->target().setRegister(name, value, error)) throw Refusal(error);
        engine_->markStateStale();
        frontend::Registers regs;
        engine_->target().registers(regs);
        channel_.respond(r, {{"value", hex(field->get(regs), field->digits)}});
        return;
    }
    const Container c = container(reference);
    selectFrame(c.level + 1);
    frontend::ValueNode node;
    bool found = false;
    if (c.kind == Container::Node) {
        std::vector<frontend::ValueNode> children;
        std::string error;
        if (!frontend::nodeChildren(*engine_, c.node, 0, c.node.children,
                                    frontend::ValueFormat::Natural, children, error))
            throw Refusal(error);
        for (const frontend::ValueNode& n : children) {
            if (n.name != name) continue;
            node = n;
            found = true;
        }
    } else {
        frontend::ExprError error;
        const std::vector<std::string> names = scopeNames(c);
        found = std::find(names.begin(), names.end(), name) != names.end() &&
                frontend::evaluateNode(*engine_, name, frontend::ValueFormat::Natural, node, error);
    }
    if (!found) throw Refusal("no variable " + name + " here");
    frontend::ValueNode after;
    frontend::ExprError error;
    if (!frontend::assignNode(*engine_, node, text, frontend::ValueFormat::Natural, after, error))
        throw Refusal(problemIn(text, error));
    engine_->markStateStale();
    json v = variableOf(after, c.level);
    channel_.respond(r, {{"value", v["value"]},
                         {"type", after.type},
                         {"variablesReference", v["variablesReference"]}});
}

void Adapter::evaluate(const json& r, const Arguments& a) {
    const std::string expression = a.text("expression", "", true);
    const std::string context = a.text("context", "repl");
    if (context == "repl") {
        const uint32_t before = engine_->pc();
        engine_->setLastStop(frontend::StopInfo());
        std::string error;
        const bool ok = command(expression, &error);
        const std::string text = chomp(taken(out_));
        if (!ok) throw Refusal(error.empty() ? text : error);
        channel_.respond(r, {{"result", text}, {"variablesReference", 0}});
        // A run or a reset typed at the console moves the editor's view too.
        if (!engine_->sessionRunning()) {
            endTarget(true);
        } else if (engine_->pc() != before) {
            reportStop();
        }
        return;
    }
    if (a.has("frameId")) selectFrame(a.number("frameId"));
    frontend::ValueNode n;
    frontend::ExprError error;
    if (!frontend::evaluateNode(*engine_, expression, frontend::ValueFormat::Natural, n, error))
        throw Refusal(problemIn(expression, error));
    json v = variableOf(n, static_cast<unsigned>(frontend::selectedLevel()));
    json body = {
        {"result", n.value}, {"type", n.type}, {"variablesReference", v["variablesReference"]}};
    if (v.contains("memoryReference")) body["memoryReference"] = v["memoryReference"];
    if (v.contains("indexedVariables")) body["indexedVariables"] = v["indexedVariables"];
    channel_.respond(r, body);
}

void Adapter::readMemory(const json& r, const Arguments& a) {
    const std::string reference = a.text("memoryReference", "", true);
    const int64_t offset = a.number("offset", 0);
    const int64_t count = a.number("count", 0, true);
    uint32_t address = 0;
    if (!frontend::parseAddress(reference, address))
        throw Refusal("not a memory reference: " + reference +
                      " (a space and an address, as C:0x0100, X:0x10, D:0x30 or I:0x80)");
    if (count < 0 || count > kMaxReadBytes)
        throw Refusal("count must be 0 to " + std::to_string(kMaxReadBytes));
    const int64_t start = static_cast<int64_t>(address & kOffsetMask) + offset;
    if (start < 0 || start > static_cast<int64_t>(kOffsetMask))
        throw Refusal("the address is out of range");
    const uint32_t first = (address & ~kOffsetMask) | static_cast<uint32_t>(start);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    std::string error;
    json body = {{"address", hex(static_cast<uint32_t>(start), 4)}};
    if (count > 0 &&
        !engine_->target().read(first, bytes.data(), static_cast<uint32_t>(count), &error)) {
        body["unreadableBytes"] = count;
        body["data"] = "";
    } else {
        body["data"] = toBase64(bytes);
    }
    channel_.respond(r, body);
}

void Adapter::writeMemory(const json& r, const Arguments& a) {
    const std::string reference = a.text("memoryReference", "", true);
    const int64_t offset = a.number("offset", 0);
    std::vector<uint8_t> bytes;
    if (!fromBase64(a.text("data", "", true), bytes)) throw Refusal("data is not base64");
    uint32_t address = 0;
    if (!frontend::parseAddress(reference, address))
        throw Refusal("not a memory reference: " + reference);
    const int64_t start = static_cast<int64_t>(address & kOffsetMask) + offset;
    if (start < 0 || start > static_cast<int64_t>(kOffsetMask))
        throw Refusal("the address is out of range");
    const uint32_t first = (address & ~kOffsetMask) | static_cast<uint32_t>(start);
    std::string error;
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if ((tag == AG_TAG_CODE_FF || tag == AG_TAG_CODE) && !engine_->target().codeEditable(error))
        throw Refusal(error);
    if (!bytes.empty() &&
        !engine_->target().write(first, bytes.data(), static_cast<uint32_t>(bytes.size()), &error))
        throw Refusal("cannot write " + frontend::formatAddress(first) + ": " + error);
    engine_->markStateStale();
    channel_.respond(r, {{"bytesWritten", bytes.size()}});
}

// Where to decode from to list n instructions before an address: the first
// C line's code far enough back (a line starts an instruction), else the
// function's start, else a guess.
uint32_t decodeStart(uint32_t at, uint32_t n) {
    const uint32_t reach = n * frontend::kMaxInstructionBytes;
    const uint32_t earliest = at > reach ? at - reach : 0;
    for (const ::symbols::LineRecord& line : frontend::symbols().lines())
        if (line.address >= earliest && line.address < at) return line.address;
    const ::symbols::Function* f = frontend::symbols().functionAt(at);
    if (f != nullptr && f->start < at) return f->start;
    return earliest;
}

// The length of the instruction at a code address, 0 when unreadable.
uint32_t Adapter::lengthAt(uint32_t address) {
    std::string text;
    uint32_t length = 0;
    return frontend::disassembleAt(*engine_, kCodeTag | address, text, length) ? length : 0;
}

void Adapter::disassemble(const json& r, const Arguments& a) {
    const uint32_t at =
        codeAddress(a.text("memoryReference", "", true), a.number("offset", 0)) & kOffsetMask;
    const int64_t skip = a.number("instructionOffset", 0);
    const int64_t count = a.number("instructionCount", 0, true);
    if (count < 0 || count > kMaxInstructions)
        throw Refusal("instructionCount must be 0 to " + std::to_string(kMaxInstructions));
    if (skip < -kMaxInstructions || skip > kMaxInstructions)
        throw Refusal("instructionOffset must be within " + std::to_string(kMaxInstructions));
    const int64_t limit = engine_->target().wideMode() ? kOffsetMask : 0xFFFF;
    // The window's addresses, -1 where there is no instruction. Those before
    // the origin are decoded from the start of its function (or a little
    // before it), so that they line up with it.
    std::vector<int64_t> window;
    if (skip < 0) {
        const uint32_t from = decodeStart(at, static_cast<uint32_t>(-skip));
        std::vector<int64_t> before;
        for (uint32_t pc = from, n = 0; pc < at; pc += n) {
            if ((n = lengthAt(pc)) == 0) break;
            before.push_back(pc);
        }
        const size_t want = static_cast<size_t>(-skip);
        for (size_t i = before.size(); i < want; ++i) window.push_back(-1);
        for (size_t i = before.size() > want ? before.size() - want : 0; i < before.size(); ++i)
            window.push_back(before[i]);
    }
    int64_t pc = at;
    for (int64_t i = 0; i < skip && pc <= limit; ++i) pc += std::max<uint32_t>(1, lengthAt(pc));
    while (static_cast<int64_t>(window.size()) < count) {
        window.push_back(pc <= limit ? pc : -1);
        if (pc <= limit) pc += std::max<uint32_t>(1, lengthAt(static_cast<uint32_t>(pc)));
    }
    window.resize(static_cast<size_t>(count));
    json list = json::array();
    uint32_t lastFile = UINT32_MAX, lastLine = 0;
    for (int64_t where : window) {
        std::string text;
        uint32_t length = 0;
        uint8_t bytes[frontend::kMaxInstructionBytes] = {};
        const uint32_t address = where < 0 ? 0 : static_cast<uint32_t>(where);
        if (where < 0 ||
            !frontend::disassembleAt(*engine_, kCodeTag | address, text, length, bytes)) {
            list.push_back({{"address", hex(address, 4)},
                            {"instruction", "??"},
                            {"presentationHint", "invalid"}});
            continue;
        }
        std::string encoded;
        for (uint32_t i = 0; i < length; ++i) {
            char two[4];
            std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", bytes[i]);
            encoded += two;
        }
        json item = {
            {"address", hex(address, 4)}, {"instructionBytes", encoded}, {"instruction", text}};
        const std::string symbol = frontend::symbols().codeNameAt(kCodeTag | address);
        if (!symbol.empty()) item["symbol"] = symbol;
        const ::symbols::LineRecord* line = frontend::symbols().lineAt(address);
        if (line != nullptr && (line->file != lastFile || line->line != lastLine)) {
            item["location"] = sourceOf(line->file);
            item["line"] = line->line;
            lastFile = line->file;
            lastLine = line->line;
        }
        list.push_back(item);
    }
    channel_.respond(r, {{"instructions", list}});
}

void Adapter::source(const json&, const Arguments& a) {
    (void)a.number("sourceReference");
    throw Refusal("no source by reference: every source the adapter names has a path");
}

void Adapter::loadedSources(const json& r, const Arguments&) {
    json list = json::array();
    for (uint32_t i = 0; i < frontend::symbols().files().size(); ++i) list.push_back(sourceOf(i));
    channel_.respond(r, {{"sources", list}});
}

// ---- Session and the conversation

Session::Session(Channel& channel, std::function<bool(json&)> queued)
    : adapter_(std::make_unique<Adapter>(channel, std::move(queued))) {}

Session::~Session() = default;

void Session::handle(const json& request) {
    adapter_->handle(request);
    if (adapter_->finished) finished_ = true;
}

bool Session::early(const json& request) {
    return adapter_->early(request);
}

void Session::inputEnded() {
    adapter_->close();
    finished_ = true;
}

void serve(int in, int out) {
    Channel channel(out);
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<json> queue;
    bool inputOver = false;
    auto take = [&](json& request) {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) return false;
        request = std::move(queue.front());
        queue.pop_front();
        return true;
    };
    Session session(channel, take);
    // The reader waits on the input and on this pipe, which ends it.
    int stop[2] = {-1, -1};
    if (pipe(stop) != 0) return;
    std::thread reader([&] {
        FrameDecoder decoder;
        Frame frame;
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{in, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) break;
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            decoder.feed(buffer, static_cast<size_t>(n));
            while (decoder.next(frame)) {
                if (!frame.ok) {
                    channel.refuse(frame.request, frame.error);
                    continue;
                }
                if (session.early(frame.message)) continue;
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(frame.message));
                ready.notify_one();
            }
        }
        if (decoder.finish(frame)) channel.refuse(frame.request, frame.error);
        std::lock_guard<std::mutex> lock(mutex);
        inputOver = true;
        ready.notify_one();
    });
    while (!session.finished()) {
        json request;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return !queue.empty() || inputOver; });
            if (queue.empty()) break;
            request = std::move(queue.front());
            queue.pop_front();
        }
        session.handle(request);
        if (channel.broken()) break;
    }
    session.inputEnded();
    const char byte = 'x';
    (void)!::write(stop[1], &byte, 1);
    reader.join();
    ::close(stop[0]);
    ::close(stop[1]);
}

}  // namespace tlvdap
