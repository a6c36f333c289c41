#pragma once
// The engine of the debugger: commands and their help, symbols and source
// lines, values and formats, stop reasons, breakpoints as the user sees
// them, Enter-repeat and the batch rules. It drives one Target (target.h);
// a face (the tlvdbg console) only passes it lines.
//
// Commands live in a table that any source file can add to with a static
// CommandRegistration, so new commands come in new files:
//   static const frontend::CommandRegistration reg{
//       {"D", "D <space>:<address>[,<end>]  display memory", displayMemory}};

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/target.h"

namespace frontend {

class Engine;

// A command's handler gets the text after the name; false means it failed
// (a script then ends with exit code 1).
using CommandHandler = bool (*)(Engine& engine, const std::string& args);

// The targets a command works on.
enum TargetSet : unsigned { kOnDriver = 1, kOnSimulator = 2, kOnBoth = 3 };

struct Command {
    const char* name;  // matched without regard to case; "NAME" takes unknown names
    const char* help;  // one line: usage and what it does
    CommandHandler handler;
    unsigned targets = kOnBoth;
    bool repeats = false;               // Enter on an empty line runs it again
    const char* onlyBecause = nullptr;  // on one target only: why not on the other
};

std::vector<Command>& commandTable();
// The command table in Markdown: each command, what it does, the targets it
// works on and, where it works on one only, why (tlvdbg --commands).
void printCommandTable(std::ostream& out);

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { commandTable().push_back(command); }
};

// Every error line starts with this.
constexpr char kErrorPrefix[] = "*** ";

// Why the last run stopped, as data for a face that shows it its own way.
enum class StopReason {
    None,
    Step,              // a step, or a run to where a step or OUT was going
    Breakpoint,        // an execution breakpoint (number: its place in the list)
    AccessBreakpoint,  // an access breakpoint
    Interrupt,         // Ctrl-C, or interrupt() from an editor's pause
    GoUntil,           // G <address> reached its address
    Reset,             // the chip reset itself
    ProgramEnd,        // an endless loop with interrupts off (simulator)
    TimedOut,          // --timeout
    Other,
};

struct StopInfo {
    StopReason reason = StopReason::None;
    int breakpoint = -1;  // Breakpoint and AccessBreakpoint: the number
    std::string cause;    // as the console says it
};

class Engine : public TargetEvents {
  public:
    // Output text goes to out; error messages to err, after out is flushed so
    // the two keep their order on a shared terminal.
    Engine(Target& target, std::ostream& out, std::ostream& err);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Target& target() { return target_; }
    bool onDriver() const { return target_.kind() == TargetKind::Driver; }
    bool sessionRunning() const { return target_.isOpen(); }

    // Runs one command line ("name args"); unknown names fail.
    bool execute(const std::string& line);
    // The line Enter on an empty line repeats after this one ("" for none).
    std::string repeatLine(const std::string& line) const;

    std::ostream& out() { return out_; }
    std::ostream& err();
    // One error line, with the prefix. Every error line goes through here.
    bool fail(const std::string& message);
    // The same, the message streamed from its parts ("Bad count: ", n).
    template <typename... Parts>
    bool fail(const Parts&... parts) {
        std::ostringstream message;
        (message << ... << parts);
        return fail(message.str());
    }
    bool quitRequested = false;

    // The PC, read again from the target when something may have moved it.
    uint32_t pc();
    // What may have changed the target's state (a run, a write, any command)
    // marks it stale; the generation changes with each mark (and differs
    // between engines), so what was read from the target can be kept while
    // it stays the same.
    void markStateStale();
    uint64_t stateGeneration() const { return stateGeneration_; }
    // A program is in code memory: only then is the start's disassembly shown.
    void setProgramLoaded(bool loaded) { programLoaded_ = loaded; }
    bool programLoaded() const { return programLoaded_; }
    // Seconds a run may take before it is stopped as never ending; 0: no limit.
    void setRunTimeout(unsigned seconds) { runTimeout_ = seconds; }
    unsigned runTimeout() const { return runTimeout_; }
    // Inside a run: a command the target asks for runs at once.
    void setRunInProgress(bool running) { runInProgress_ = running; }
    // True while a command line that the target asked for runs.
    bool runningTargetRequest() const { return targetRequest_; }
    // The commands a target asked for, waiting for the end of the current
    // one: how many, and taking back those named name from position from on
    // (answers how many).
    size_t targetRequestCount() const { return targetCommands_.size(); }
    size_t withdrawTargetRequests(size_t from, const std::string& name);
    // No register lines at each stop.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // Serial output: each line marked "serial> " (else as the chip sent it).
    void setSerialMarked(bool marked) { serialMarked_ = marked; }
    // Serial output to a file instead of the console (null: the console).
    void setSerialFile(std::ostream* file) { serialFile_ = file; }
    // Ends a serial line still open, so other text starts on a line of its own.
    void endSerialLine();
    // The progress bar redraws in place (a terminal), else one line at its end.
    void setProgressInPlace(bool inPlace) { progressInPlace_ = inPlace; }
    // Ends the output line when text or a progress bar left it open.
    void finishOutputLine();
    // Set by each run; a face reads it after a run command.
    void setLastStop(const StopInfo& stop) { lastStop_ = stop; }
    const StopInfo& lastStop() const { return lastStop_; }
    // T's trace lines go here while a traced step runs.
    void setTraceSink(std::vector<uint32_t>* sink) { traceSink_ = sink; }

    // TargetEvents
    void targetText(const char* text, bool lineOfItsOwn) override;
    void progressStart(const std::string& label) override;
    void progressSet(int percent) override;
    void progressEnd() override;
    void targetCommand(const std::string& line, bool duringRun) override;
    void refreshRequested() override;
    void sessionLost() override { sessionLost_ = true; }
    bool lookUpSymbol(const std::string& name, uint32_t& value) override;
    void serialCharacter(uint8_t c) override;
    void chipReset(uint32_t address, bool watchdog) override;
    void traced(uint32_t address) override;

    // After a command: a lost session ends; true when it did.
    bool serviceSessionLost();
    // The target lost its probe: what it shows now is no longer the target's.
    bool sessionLostPending() const { return sessionLost_; }

  private:
    const Command* find(const std::string& name, bool& otherTarget) const;
    void runTargetRequest(const std::string& line);
    void runTargetRequests();

    Target& target_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<std::string> targetCommands_;
    std::string progressLabel_;
    int progressPercent_ = -1;
    bool barStarted_ = false;  // a progress bar is up
    bool lineOpen_ = false;    // the last text or bar did not end its line
    bool sessionLost_ = false;
    bool refreshPending_ = false;
    bool programLoaded_ = false;
    bool runInProgress_ = false;
    bool targetRequest_ = false;
    bool quiet_ = false;
    bool serialMarked_ = true;
    bool serialOpen_ = false;
    bool progressInPlace_ = false;
    std::ostream* serialFile_ = nullptr;
    std::vector<uint32_t>* traceSink_ = nullptr;
    std::mutex serialMutex_;  // the chip may send from the stop thread
    unsigned runTimeout_ = 0;
    uint64_t stateGeneration_ = 0;
    StopInfo lastStop_;
};

// The text without white space at either end.
std::string trim(const std::string& s);
// Splits "a; b ;c" into trimmed commands (empty ones dropped).
std::vector<std::string> splitCommands(const std::string& text, char separator = ';');
// "C" for a name typed in any case.
std::string upper(std::string s);
// A quoted argument without its quotes ("a b" -> a b), else the trimmed text.
std::string unquote(const std::string& text);

}  // namespace frontend
