#pragma once
// The target a face debugs on, built from its options: the simulator, or the
// driver on the embedded emulated probe or on the system's probes. The
// console (tlvdbg, tlvsim) and the editor adapter (tlvdap) both build theirs
// here, so the two never differ in what an option means.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "emulator/probe_config.h"
#include "frontend/target.h"
#include "simhost/sim_host.h"

namespace emulator {
class EmulatedProbe;
}

namespace frontend {

class Engine;

enum class TargetChoice { Emulated, Probe, Simulator };

struct TargetSetup {
    TargetChoice choice = TargetChoice::Emulated;
    std::string library;  // empty: the kit's own, beside the program
    std::string options;  // the driver's option string
    bool optionsGiven = false;
    std::string device = "TLV8051";
    std::string targetArgs;
    std::string project;  // the project folder (keeps the option string)
    bool projectGiven = false;
    emulator::ProbeConfig emu;
    bool noPeripherals = false;
    bool codeBanking = false;
    uint32_t oscillator = tlvsim::kDefaultOscillator;
    std::string peripheralOptions;
};

// The driver's and the peripheral library's file names in this build.
const char* driverLibraryFile();
const char* peripheralLibraryFile();

// Fills in the defaults: the target's library and the embedded probe's
// peripheral library.
void completeTargetSetup(TargetSetup& setup);

enum class SetupResult { Ok, BadSetup, NoLibrary };

// A built target and the embedded probe it may sit on; the probe is
// unplugged when this goes.
class BuiltTarget {
  public:
    BuiltTarget() = default;
    ~BuiltTarget();
    BuiltTarget(const BuiltTarget&) = delete;
    BuiltTarget& operator=(const BuiltTarget&) = delete;

    // Notes (which library, which probe) and failures go to log, after self.
    SetupResult build(const TargetSetup& setup, const char* self, std::ostream& log);
    // Once the engine is there: the embedded probe's serial port reaches it.
    void connect();
    Target* target() { return target_.get(); }
    void release();

  private:
    std::shared_ptr<emulator::EmulatedProbe> embedded_;
    std::unique_ptr<Target> target_;
};

}  // namespace frontend
