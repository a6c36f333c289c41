#include "frontend/engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "frontend/memory_commands.h"
#include "frontend/symbols.h"

namespace frontend {

namespace {
constexpr int kProgressWidth = 30;
constexpr char kSerialMark[] = "serial> ";

bool sameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Unique over every engine of the process: what one read is never taken
// for another's.
uint64_t nextStateGeneration() {
    static uint64_t last = 0;
    return ++last;
}

unsigned targetBit(TargetKind kind) {
    return kind == TargetKind::Driver ? kOnDriver : kOnSimulator;
}
}  // namespace

std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string unquote(const std::string& text) {
    const std::string t = trim(text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return t;
}

std::vector<std::string> splitCommands(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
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

Engine::Engine(Target& target, std::ostream& out, std::ostream& err)
    : target_(target), out_(out), err_(err), stateGeneration_(nextStateGeneration()) {
    target_.setEvents(this);
}

Engine::~Engine() {
    target_.setEvents(nullptr);
}

std::ostream& Engine::err() {
    endSerialLine();
    finishOutputLine();
    out_.flush();
    return err_;
}

bool Engine::fail(const std::string& message) {
    err() << kErrorPrefix << message << "\n";
    return false;
}

uint32_t Engine::pc() {
    return target_.isOpen() ? target_.pc() : 0;
}

void Engine::markStateStale() {
    stateGeneration_ = nextStateGeneration();
    target_.markStale();
}

const Command* Engine::find(const std::string& name, bool& otherTarget) const {
    otherTarget = false;
    for (const Command& c : commandTable()) {
        if (!sameName(name, c.name)) continue;
        if (c.targets & targetBit(target_.kind())) return &c;
        otherTarget = true;
    }
    return nullptr;
}

std::string Engine::repeatLine(const std::string& line) const {
    const std::string text = trim(line);
    const std::string name = text.substr(0, text.find_first_of(" \t"));
    bool other = false;
    const Command* c = find(name, other);
    if (c == nullptr || !c->repeats) return "";
    // A step does the same again; a display goes on from where it ended, in
    // the same form ("U /s" keeps its C lines).
    if (!sameName(name, "D") && !sameName(name, "U") && !sameName(name, "LIST")) return text;
    std::string repeated = name, rest = trim(text.substr(name.size()));
    while (!rest.empty() && rest[0] == '/') {
        const std::string option = rest.substr(0, rest.find_first_of(" \t"));
        repeated += " " + option;
        rest = trim(rest.substr(option.size()));
    }
    return repeated;
}

bool Engine::execute(const std::string& line) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') return true;
    size_t cut = 0;
    while (cut < text.size() && !std::isspace(static_cast<unsigned char>(text[cut])) &&
           text[cut] != '=')
        ++cut;
    const std::string name = text.substr(0, cut);
    const std::string args = trim(text.substr(cut));
    bool otherTarget = false;
    const Command* c = find(name, otherTarget);
    std::string arguments = args;
    if (c == nullptr && !otherTarget) {
        // A register or pin by name, where the target knows them.
        bool other = false;
        c = find("NAME", other);
        arguments = text;
    }
    if (c == nullptr) {
        if (otherTarget)
            return fail(upper(name) + " works on the " +
                        (onDriver() ? "simulator target (--simulator)"
                                    : "driver target (--emulated or --probe)"));
        return fail("Unknown command: " + name + " (try HELP)");
    }
    bool ok = c->handler(*this, arguments);
    // Whatever the command did, the target may hold a new state.
    markStateStale();
    // A breakpoint's command inside a run leaves the rest to the run.
    if (runInProgress_) return ok;
    runTargetRequests();
    endSerialLine();
    finishOutputLine();
    if (serviceSessionLost()) ok = false;
    if (refreshPending_ && target_.isOpen()) {
        refreshPending_ = false;
        showRegisters(*this);
    }
    return ok;
}

bool Engine::serviceSessionLost() {
    target_.servicePosted();
    if (!sessionLost_) return false;
    sessionLost_ = false;
    fail("The driver lost the probe: ending the debug session.");
    target_.close();
    out_ << "Session ended.\n" << std::flush;
    return true;
}

// Command lines the target asked for outside a run go after its call returned.
void Engine::runTargetRequests() {
    std::vector<std::string> asked;
    asked.swap(targetCommands_);
    for (const std::string& h : asked) runTargetRequest(h);
}

void Engine::runTargetRequest(const std::string& line) {
    const std::string hostLine = trim(line);
    const std::string hostName = hostLine.substr(0, hostLine.find(' '));
    // The disassembly a target asks for after a start, reset or load is the
    // IDE's window; the console shows code when the user asks for it.
    if (sameName(hostName, "U")) return;
    bool other = false;
    if (find(hostName, other) == nullptr) return;
    const bool outer = targetRequest_;
    targetRequest_ = true;
    execute(hostLine);
    targetRequest_ = outer;
}

size_t Engine::withdrawTargetRequests(size_t from, const std::string& name) {
    size_t taken = 0;
    for (size_t i = targetCommands_.size(); i-- > from;) {
        const std::string line = trim(targetCommands_[i]);
        if (!sameName(line.substr(0, line.find(' ')), name.c_str())) continue;
        targetCommands_.erase(targetCommands_.begin() + static_cast<long>(i));
        ++taken;
    }
    return taken;
}

void Engine::targetCommand(const std::string& line, bool duringRun) {
    // A breakpoint's command runs at its hit, as the IDE runs it.
    if (duringRun)
        runTargetRequest(line);
    else
        targetCommands_.push_back(line);
}

void Engine::refreshRequested() {
    refreshPending_ = true;
    markStateStale();
}

bool Engine::lookUpSymbol(const std::string& name, uint32_t& value) {
    const auto given = symbolValues().find(name);
    if (given != symbolValues().end()) {
        value = given->second;
        return true;
    }
    return symbols().find(name, value);
}

void Engine::targetText(const char* text, bool lineOfItsOwn) {
    if (barStarted_) finishOutputLine();
    endSerialLine();
    out_ << text << std::flush;
    if (*text != '\0') lineOpen_ = text[std::strlen(text) - 1] != '\n';
    if (lineOfItsOwn) finishOutputLine();
}

void Engine::finishOutputLine() {
    if (lineOpen_) out_ << "\n" << std::flush;
    lineOpen_ = false;
}

// The label on a line of its own; the bar under it redraws in place on a
// terminal, and in a log is one line when it ends.
void Engine::progressStart(const std::string& label) {
    progressLabel_ = label;
    progressPercent_ = -1;
    finishOutputLine();
    out_ << label << "\n" << std::flush;
    barStarted_ = true;
}

void Engine::progressSet(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (!barStarted_ || percent == progressPercent_) return;
    progressPercent_ = percent;
    if (!progressInPlace_) return;
    const int filled = percent * kProgressWidth / 100;
    out_ << "\r[" << std::string(filled, '#') << std::string(kProgressWidth - filled, ' ') << "] "
         << percent << "%" << std::flush;
    lineOpen_ = true;
}

void Engine::progressEnd() {
    // A stop with no bar up (the driver stops after each step) shows nothing.
    if (!barStarted_) return;
    if (progressInPlace_) out_ << "\r";
    out_ << "[" << std::string(kProgressWidth, '#') << "] done\n" << std::flush;
    barStarted_ = false;
    lineOpen_ = false;
}

void Engine::serialCharacter(uint8_t c) {
    std::lock_guard<std::mutex> lock(serialMutex_);
    if (serialFile_ != nullptr) {
        serialFile_->put(static_cast<char>(c));
        serialFile_->flush();
        return;
    }
    if (!serialMarked_) {
        out_.put(static_cast<char>(c));
        serialOpen_ = c != '\n';
        out_.flush();
        return;
    }
    if (c == '\r') return;  // line ends show as the console's own
    if (!serialOpen_) out_ << kSerialMark;
    out_.put(static_cast<char>(c));
    serialOpen_ = c != '\n';
    out_.flush();
}

void Engine::endSerialLine() {
    std::lock_guard<std::mutex> lock(serialMutex_);
    if (serialOpen_) out_ << "\n";
    serialOpen_ = false;
}

void Engine::chipReset(uint32_t address, bool watchdog) {
    char text[64];
    std::snprintf(text, sizeof text, "%s at 0x%04X\n",
                  watchdog ? "Watchdog reset" : "Reset by the peripherals", address);
    endSerialLine();
    out_ << text;
}

void Engine::traced(uint32_t address) {
    if (traceSink_ != nullptr) traceSink_->push_back(address);
}

}  // namespace frontend
