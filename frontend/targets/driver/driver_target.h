#pragma once
// The driver target: libtelvora loaded the way the IDE loads it. This is
// the IDE's side of the debug host interface: the project record, the main
// window and callback handed over, the breakpoint records and PC cell the
// driver reads, the register view it announces. The probe behind it is the
// embedded emulated one or one of the system's.

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "frontend/target.h"
#include "interfaces/agdi.h"
#include "platform/host/host_handles.h"

namespace emulator {
class EmulatedProbe;
}

namespace frontend {

class Engine;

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

class DriverTarget : public Target {
  public:
    // Notes on the project file go to err.
    explicit DriverTarget(std::ostream& err);
    ~DriverTarget() override;
    DriverTarget(const DriverTarget&) = delete;
    DriverTarget& operator=(const DriverTarget&) = delete;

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
    // EnumUv351: the project record goes to the driver, which reads its
    // options and configuration file; the IDE does it before any other call.
    void handOverProject();
    AgdiProject& project() { return project_; }
    const std::string& projectFolder() const { return projectFolder_; }
    // The project file keeps the option string between runs (project_file.h).
    void keepProjectFile(bool keep) { keepProjectFile_ = keep; }
    void loadProjectFile();
    void saveProjectFile();
    std::vector<AgdiSegment>& segments() { return segments_; }
    // The embedded probe, for its serial port.
    void connectProbe(const std::shared_ptr<emulator::EmulatedProbe>& probe);
    // The engine this target runs under (its commands reach the driver here).
    Engine& engine();
    // Code memory takes byte writes only when the project uploads into code
    // RAM; a flash project's changes only through a download.
    bool codeEditable(std::string& why) override;

    // Target
    TargetKind kind() const override { return TargetKind::Driver; }
    bool open(std::string& error) override;
    void close() override;
    bool isOpen() const override { return running_; }
    void reset() override;
    bool read(uint32_t address, uint8_t* out, uint32_t n, std::string* error) override;
    bool write(uint32_t address, const uint8_t* bytes, uint32_t n, std::string* error) override;
    bool registers(Registers& out) override;
    bool setRegister(const std::string& name, uint32_t value, std::string& error) override;
    uint32_t pc() override;
    bool wideMode() override;
    void markStale() override { stateStale_ = true; }
    void servicePosted() override { hostWindow_.deliverPosted(); }
    bool loadProgram(const std::string& path, const cpu51::HexImage& image,
                     std::string& error) override;
    RunResult run(const RunRequest& request) override;
    void requestStop() override;
    bool addBreakpoint(const TargetBreakpoint& b, std::string& error) override;
    void removeBreakpoint(size_t n) override;
    void enableBreakpoint(size_t n, bool on) override;
    int breakpointStop(uint32_t pc) override;
    void rearm(const std::vector<TargetBreakpoint>& list) override;
    bool serialInput(const std::string& bytes) override;

    // Host side of the driver's calls. A flash download's message is a line
    // of its own, as in the IDE's build output, whether or not the text ends it.
    void output(const char* text, bool lineOfItsOwn = false);
    void serial(const uint32_t* fields);
    void postStopRequest();
    void* callback(uint32_t code, void* arg);

  private:
    struct Record {
        AgdiBreakpoint record{};
        uint32_t count = 1;  // as set; the driver counts the record's copy down
        std::string command;
        std::string expression;
    };
    void handOver();
    // The program's bytes as code writes, as the IDE hands its program over.
    bool handProgramOver(std::string& error);
    void relink();
    void announce(Record& r, uint16_t number);
    Record* byNumber(size_t n);
    AgdiRegItem* findItem(const std::string& name);

    std::ostream& err_;
    void* library_ = nullptr;
    DriverExports exports_;
    AgdiProject project_{};
    std::string projectFolder_ = "./";
    AgdiWindow window_{};
    platform::host::HostWindow hostWindow_{window_};  // what the driver is given
    uint32_t pc_ = 0;
    AgdiBreakpoint* breakpoints_ = nullptr;
    AgdiRegView* registerView_ = nullptr;
    std::list<Record> records_;
    std::vector<AgdiSegment> segments_;
    std::weak_ptr<emulator::EmulatedProbe> probe_;
    bool running_ = false;
    bool keepProjectFile_ = false;
    bool followProgramFolder_ = false;
    std::string unwritableNoted_;  // the project file whose failed write was last said
    bool stateStale_ = true;
    bool runInProgress_ = false;
};

// The driver target of an engine that runs on one (driver-only commands).
DriverTarget& driverOf(Engine& engine);

// What the IDE's user would look for first when a start fails (the driver
// itself reports nothing when no probe answers): "" when a TARN probe is
// listed, else where the list looked and what it passed over.
std::string whereNoProbeWasFound();

}  // namespace frontend
