#pragma once
// tlvdbg plays the IDE for libtelvora.so: it loads the library, hands over
// the project record, window and callback, shows the output window and the
// progress bar, and runs console commands against the driver's exports.
//
// Commands live in a table that any source file of this program can add to
// with a static CommandRegistration, so new commands come in new files:
//   static const tlvdbg::CommandRegistration reg{
//       {"D", "D <space>:<address>[,<end>]  display memory", displayMemory}};

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "interfaces/agdi.h"
#include "platform/host/host_handles.h"

namespace tlvdbg {

// The driver's exports, looked up by name.
struct DriverExports {
    AG_Init_t AG_Init = nullptr;
    AG_GoStep_t AG_GoStep = nullptr;
    AG_MemAcc_t AG_MemAcc = nullptr;
    AG_MemAtt_t AG_MemAtt = nullptr;
    AG_RegAcc_t AG_RegAcc = nullptr;
    AG_AllReg_t AG_AllReg = nullptr;
    AG_BpInfo_t AG_BpInfo = nullptr;
    AG_BreakFunc_t AG_BreakFunc = nullptr;
    AG_Serial_t AG_Serial = nullptr;
    AG_HistFunc_t AG_HistFunc = nullptr;
    DllUv3Cap_t DllUv3Cap = nullptr;
    EnumUv351_t EnumUv351 = nullptr;
};

class Debugger;

// A command's handler gets the text after the name; false means it failed
// (a script then ends with a non-zero exit code).
using CommandHandler = bool (*)(Debugger& dbg, const std::string& args);

struct Command {
    const char* name;  // matched without regard to case
    const char* help;  // one line: usage and what it does
    CommandHandler handler;
};

std::vector<Command>& commandTable();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { commandTable().push_back(command); }
};

class Debugger {
  public:
    // Output text goes to out; error messages to err, after out is flushed so
    // the two keep their order on a shared terminal.
    explicit Debugger(std::ostream& out, std::ostream& err);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Loads the driver and looks up all twelve exports; false with a message in error.
    bool load(const std::string& libraryPath, std::string* error);
    const DriverExports& driver() const { return exports_; }

    // Project record fields the host fills before handing it over.
    void setOptions(const std::string& text);
    void setDeviceName(const std::string& name);
    void setTargetArgs(const std::string& text);
    void setProjectFolder(const std::string& folder);
    // Without --project the project folder follows the program: a program
    // read from a file moves it there (see programRead).
    void followProgramFolder(bool follow) { followProgramFolder_ = follow; }
    // A program was read from path: the project folder may move to its
    // folder; the driver's settings file goes along when the new folder has
    // none, and a running session's driver is handed the project again.
    void programRead(const std::string& path);
    AgdiProject& project() { return project_; }
    const std::string& projectFolder() const { return projectFolder_; }

    // The project file keeps the option string between runs (project_file.h):
    // read it into the project record (a damaged one gives the defaults and a
    // note), and write it back after a setup and at the end of a session.
    void keepProjectFile(bool keep) { keepProjectFile_ = keep; }
    void loadProjectFile();
    void saveProjectFile();

    // EnumUv351: the project record goes to the driver, which reads its
    // options and configuration file; the IDE does it before any other call.
    void handOverProject();
    // That and the AG_Init hand-over codes, as the IDE does it at a start.
    void handOver();
    // AG_Init start; true on success.
    bool startSession();
    // AG_Init end, when a session runs.
    void endSession();
    bool sessionRunning() const { return running_; }

    // Runs one command line ("name args"); unknown names fail.
    bool execute(const std::string& line);
    // After a command: a stop request posted by the driver ends the session.
    bool serviceStopRequest();

    std::ostream& out() { return out_; }
    std::ostream& err();
    bool quitRequested = false;
    // The host's PC cell, read again from the target first when something
    // may have moved it since (reset, memory or register edits, a load, the
    // driver's refresh request).
    uint32_t pc();
    // What the target holds may have changed: the PC cell and the register
    // view are read again before they are next used.
    void markStateStale() { stateStale_ = true; }
    // A program is in code memory (loaded, or preloaded into the probe): only
    // then is the disassembly the driver asks for at a start or reset shown.
    void setProgramLoaded(bool loaded) { programLoaded_ = loaded; }
    // Seconds a run may take before it is stopped as never ending; 0: no limit.
    void setRunTimeout(unsigned seconds) { runTimeout_ = seconds; }
    unsigned runTimeout() const { return runTimeout_; }
    // Inside AG_GoStep: a command the driver asks for (a breakpoint's
    // command) runs at once, while the CPU waits at the hit.
    void setRunInProgress(bool running) { runInProgress_ = running; }
    // True while a command line that the driver asked for runs.
    bool runningDriverRequest() const { return driverRequest_; }
    AgdiRegView* registerView() const { return registerView_; }
    AgdiBreakpoint** breakpointHead() { return &breakpoints_; }
    std::vector<AgdiSegment>& segments() { return segments_; }

    // Host side of the driver's calls.
    // A flash download's message is a line of its own, as in the IDE's build
    // output, whether or not the text ends it ("Check Blank Done: ..." does not).
    void output(const char* text, bool lineOfItsOwn = false);
    // Ends the output line when text or a progress bar left it open.
    void finishOutputLine();
    void serial(const uint32_t* fields);
    void postStopRequest() { stopRequestPosted_ = true; }
    // The driver asked to end the session (it lost the probe): what it shows
    // now is no longer the target's.
    bool stopRequestPending() const { return stopRequestPosted_; }
    void* callback(uint32_t code, void* arg);

  private:
    void progress(const AgdiProgress& record);
    void runDriverRequest(const std::string& line);
    void runDriverRequests();

    std::ostream& out_;
    std::ostream& err_;
    void* library_ = nullptr;
    DriverExports exports_;
    AgdiProject project_{};
    std::string projectFolder_ = "./";
    std::string unwritableNoted_;  // the project file whose failed write was last said
    AgdiWindow window_{};
    platform::host::HostWindow hostWindow_{window_};  // what the driver is given
    uint32_t pc_ = 0;
    AgdiBreakpoint* breakpoints_ = nullptr;
    AgdiRegView* registerView_ = nullptr;
    std::vector<AgdiSegment> segments_;
    std::vector<std::string> hostCommands_;
    std::string progressLabel_;
    bool barStarted_ = false;  // a progress bar is up
    bool lineOpen_ = false;    // the last text or bar did not end its line
    bool running_ = false;
    bool stopRequestPosted_ = false;
    bool keepProjectFile_ = false;
    bool followProgramFolder_ = false;
    bool stateStale_ = true;
    bool refreshRequested_ = false;
    bool programLoaded_ = false;
    bool runInProgress_ = false;
    bool driverRequest_ = false;
    unsigned runTimeout_ = 0;
};

// The text without white space at either end.
std::string trim(const std::string& s);
// Splits "a; b ;c" into trimmed commands (empty ones dropped).
std::vector<std::string> splitCommands(const std::string& text, char separator = ';');

}  // namespace tlvdbg
