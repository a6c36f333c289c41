/*
 * Builds a Target from TargetSetup options. completeTargetSetup fills in the library paths.
 * BuiltTarget::build then makes either a SimulatorTarget on the shared sim host or a DriverTarget,
 * and for the emulated choice it creates and plugs in an embedded probe first. connect later hands
 * that probe to the driver target. release destroys the target before it unplugs the probe.
 */
#include "frontend/targets/target_setup.h"

#include <filesystem>
#include <ostream>

#include "emulator/probe.h"
#include "frontend/targets/driver/driver_target.h"
#include "frontend/targets/driver/flash_commands.h"
#include "frontend/targets/driver/project_file.h"
#include "frontend/targets/simulator/simulator_target.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace frontend {
namespace {

// Never the folder the program happens to run in: the given one, the
// preloaded program's, or the per-user state folder.
std::string projectFolder(const TargetSetup& s, const char* self, std::ostream& log) {
    // The folder is chosen in order: the folder given, then the preloaded hex file's folder, then
    // the per-user state folder.
    if (s.projectGiven) return s.project;
    if (!s.emu.hexFile.empty()) return folderOf(s.emu.hexFile);
    std::string error;
    const std::string folder = stateFolder(&error);
    // When no state folder is found, this logs the reason and returns empty, and the settings are
    // not kept.
    if (folder.empty())
        log << self << ": no folder for the project's settings (" << error
            << "): they are not kept; give --project DIR\n";
    return folder;
}

}  // namespace

const char* driverLibraryFile() {
    return TLV_DRIVER_FILE;
}

const char* peripheralLibraryFile() {
    return TLV_PERIPHERAL_FILE;
}

void completeTargetSetup(TargetSetup& s) {
    const bool simulator = s.choice == TargetChoice::Simulator;
    // Beside the program in a build, in ../lib/tlv51 when installed.
    const std::string peripherals = platform::console::kitLibrary(TLV_PERIPHERAL_FILE);
    if (s.library.empty())
        s.library = simulator ? peripherals : platform::console::kitLibrary(TLV_DRIVER_FILE);
    // The build-tree fallback applies only to the simulator, and only when the default peripheral
    // library is missing; a path the user gave is kept even if it does not exist.
    if (simulator && !std::filesystem::exists(s.library) && s.library == peripherals)
        s.library = TLV_BUILD_PERIPHERAL;
    // noPeripherals wins even over a peripheral library that was given.
    if (s.noPeripherals)
        s.emu.peripheralLibrary.clear();
    else if (s.emu.peripheralLibrary.empty())
        s.emu.peripheralLibrary = peripherals;
}

BuiltTarget::~BuiltTarget() {
    release();
}

void BuiltTarget::release() {
    // The target goes first, since a driver target may hold the embedded probe through connect.
    target_.reset();
    if (embedded_) embedded_->unplug();
    embedded_.reset();
}

SetupResult BuiltTarget::build(const TargetSetup& s, const char* self, std::ostream& log) {
    if (s.choice == TargetChoice::Simulator) {
        // The simulator host is shared, and its oscillator is set before the target is made on it.
        tlvsim::simHost().oscillator = s.oscillator;
        auto sim = std::make_unique<SimulatorTarget>(tlvsim::simHost());
        sim->setLibrary(s.library, s.peripheralOptions);
        log << self << ": simulator, peripheral library " << s.library << ", oscillator "
            << s.oscillator << " Hz\n";
        target_ = std::move(sim);
        return SetupResult::Ok;
    }
    if (s.choice == TargetChoice::Emulated) {
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
        std::string error;
        embedded_ = emulator::EmulatedProbe::create(s.emu, platform::defaultClock(), &error);
        if (!embedded_) {
            log << self << ": embedded probe: " << error << "\n";
            return SetupResult::BadSetup;
        }
        embedded_->plug();
        log << self << ": embedded probe: " << embedded_->peripheralNote() << "\n";
    }
    auto drv = std::make_unique<DriverTarget>(log);
    std::string error;
    if (!drv->load(s.library, &error)) {
        log << self << ": cannot load " << s.library << ": " << error << "\n";
        // Unplugs and drops the embedded probe plugged above, so a failed build leaves nothing
        // plugged.
        release();
        return SetupResult::NoLibrary;
    }
    drv->setDeviceName(s.device);
    if (s.codeBanking) drv->project().projectFlags |= AG_PROJECT_BANKING;
    drv->setTargetArgs(s.targetArgs);
    drv->setProjectFolder(projectFolder(s, self, log));
    drv->keepProjectFile(s.projectGiven);
    drv->followProgramFolder(!s.projectGiven);
    // The project file is loaded only when a project was given without options. Otherwise the
    // given options, with the device's flash options added, are used.
    if (s.projectGiven && !s.optionsGiven)
        drv->loadProjectFile();
    else
        drv->setOptions(withDeviceFlashOptions(s.options));
    target_ = std::move(drv);
    return SetupResult::Ok;
}

void BuiltTarget::connect() {
    // The cast holds because embedded_ is set only for the emulated choice, which always builds a
    // DriverTarget.
    if (embedded_ && target_) static_cast<DriverTarget&>(*target_).connectProbe(embedded_);
}

}  // namespace frontend
