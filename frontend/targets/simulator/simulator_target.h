#pragma once
// The simulator target: cpu51 run by the simulator host, with the
// peripheral library attached through AgsiEntry as the IDE's simulator
// attaches it. Breakpoint counts and commands are kept here, as a probe's
// comparators keep them for the driver.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/target.h"
#include "simhost/plugin.h"
#include "simhost/sim_host.h"

namespace frontend {

class Engine;

// The VTR whose string value feeds the serial input.
inline constexpr char kSerialInputVtr[] = "S0IN";

class SimulatorTarget : public Target {
  public:
    explicit SimulatorTarget(tlvsim::SimHost& host);
    ~SimulatorTarget() override;
    SimulatorTarget(const SimulatorTarget&) = delete;
    SimulatorTarget& operator=(const SimulatorTarget&) = delete;

    // The peripheral library and its option string, attached at the first
    // start; a host attached already (in-process tests) is taken as it is.
    void setLibrary(const std::string& path, const std::string& options);
    tlvsim::SimHost& host() { return host_; }
    // After the user changed something: a reset the library asked for is
    // carried out and every open dialog shows the new state.
    void afterUserAction();

    // Target
    TargetKind kind() const override { return TargetKind::Simulator; }
    bool open(std::string& error) override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    void reset() override;
    bool read(uint32_t address, uint8_t* out, uint32_t n, std::string* error) override;
    bool write(uint32_t address, const uint8_t* bytes, uint32_t n, std::string* error) override;
    bool registers(Registers& out) override;
    bool setRegister(const std::string& name, uint32_t value, std::string& error) override;
    uint32_t pc() override { return host_.cpu().pc(); }
    bool wideMode() override { return host_.cpu().wide(); }
    bool loadProgram(const std::string& path, const cpu51::HexImage& image,
                     std::string& error) override;
    RunResult run(const RunRequest& request) override;
    void requestStop() override { host_.interrupt(); }
    bool traces() const override { return true; }
    // The host counts steps itself, so long runs need no cap of the driver's.
    uint32_t maxStepCount() const override { return 0xFFFFFFFF; }
    bool addBreakpoint(const TargetBreakpoint& b, std::string& error) override;
    void removeBreakpoint(size_t n) override;
    void enableBreakpoint(size_t n, bool on) override;
    int breakpointStop(uint32_t pc) override;
    int accessBreakpointStop() const override { return accessStop_; }
    void rearm(const std::vector<TargetBreakpoint>& list) override;
    bool serialInput(const std::string& bytes) override;

  private:
    struct Armed {
        TargetBreakpoint b;
        uint32_t hitsLeft = 1;
    };
    class AccessObserver;
    bool runToStop(RunResult& result, std::optional<uint32_t> until);
    // Whether the instruction's data accesses hit an access breakpoint.
    bool accessHit(const cpu51::InstructionEvent& event);
    void stepOne(RunResult& result);

    tlvsim::SimHost& host_;
    tlvsim::Plugin plugin_;
    std::string library_;
    std::string options_;
    std::vector<Armed> breakpoints_;
    int stoppedOn_ = -1;
    uint32_t stoppedAt_ = 0;
    int accessStop_ = -1;
    bool open_ = false;
};

// The simulator target of an engine that runs on one (simulator-only commands).
SimulatorTarget& simulatorOf(Engine& engine);

}  // namespace frontend
