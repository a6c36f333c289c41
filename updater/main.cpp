// vendrik: writes new firmware into a TARN probe.
#include <iostream>
#include <string>
#include <vector>

#include "emulator/probe.h"
#include "kit_version.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"
#include "updater/vendrik.h"

namespace {

// The updater against a probe embedded in this process, on one clock with it.
int runWithEmulatedProbe(vendrik::Options options) {
    platform::VirtualClock virtualClock;
    // With a virtual clock, the probe created below and the updater share one time source. The
    // flag is cleared before options reach runVendrik.
    if (options.virtualClock) platform::setDefaultClock(&virtualClock);
    options.virtualClock = false;
    emulator::ProbeConfig config;
    config.firmwareVersion = options.emulatedProbe;
    std::string error;
    auto probe = emulator::EmulatedProbe::create(config, platform::defaultClock(), &error);
    if (!probe) {
        std::cerr << "vendrik: emulated probe: " << error << "\n";
        // The default clock is reset on every exit, because virtualClock is a local that goes out
        // of scope here.
        platform::setDefaultClock(nullptr);
        return vendrik::kExitUsage;
    }
    // Only the embedded probe is listed, so the updater cannot pick a system device.
    platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    probe->plug();
    const int rc = vendrik::runVendrik(options, platform::console::programPath(), std::cin,
                                       std::cout, std::cerr);
    // Printed after the run, so it shows the firmware the update left in place.
    std::cout << "vendrik: the emulated probe runs firmware " << probe->firmwareVersion() << "\n";
    probe->unplug();
    platform::setDefaultClock(nullptr);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "vendrik")) return 0;
    const vendrik::Options options =
        vendrik::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::cout << vendrik::kHelp;
        return vendrik::kExitOk;
    }
    if (!options.error.empty()) return kit::usageError("vendrik", options.error);
    // Any emulated-probe value takes the embedded path; otherwise the updater runs against system
    // devices.
    if (!options.emulatedProbe.empty()) return runWithEmulatedProbe(options);
    return vendrik::runVendrik(options, platform::console::programPath(), std::cin, std::cout,
                               std::cerr);
}
