// vendrik: writes new firmware into a TARN probe.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/probe.h"
#include "platform/console/console.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"
#include "updater/vendrik.h"

namespace {

constexpr char kEmulatedProbeOption[] = "--emulated-probe";
constexpr char kEmulatedProbeHelp[] =
    "  --emulated-probe V  update an emulated probe with firmware V (e.g. 3.11) that\n"
    "                   runs inside vendrik instead of a USB probe: to try the updater\n"
    "                   without a probe, and for tests\n";

// Takes "--emulated-probe V" out of the arguments; false on a missing value.
bool takeEmulatedProbe(std::vector<std::string>& args, std::string& version) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != kEmulatedProbeOption) continue;
        if (i + 1 >= args.size()) return false;
        version = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string emulatedVersion;
    if (!takeEmulatedProbe(args, emulatedVersion)) {
        std::cerr << "vendrik: " << kEmulatedProbeOption << " needs a firmware version\n";
        return vendrik::kExitUsage;
    }
    vendrik::Options options = vendrik::parseOptions(args);
    if (options.help) {
        std::cout << vendrik::kHelp << kEmulatedProbeHelp;
        return vendrik::kExitOk;
    }
    if (!options.error.empty()) {
        std::cerr << "vendrik: " << options.error << "\n";
        return vendrik::kExitUsage;
    }
    if (emulatedVersion.empty())
        return vendrik::runVendrik(options, platform::console::programPath(), std::cin, std::cout,
                                   std::cerr);

    // The probe and the updater must wait on one clock.
    platform::VirtualClock virtualClock;
    if (options.virtualClock) platform::setDefaultClock(&virtualClock);
    options.virtualClock = false;
    emulator::ProbeConfig config;
    config.firmwareVersion = emulatedVersion;
    std::string error;
    auto probe = emulator::EmulatedProbe::create(config, platform::defaultClock(), &error);
    if (!probe) {
        std::cerr << "vendrik: emulated probe: " << error << "\n";
        return vendrik::kExitUsage;
    }
    platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    probe->plug();
    const int rc = vendrik::runVendrik(options, platform::console::programPath(), std::cin,
                                       std::cout, std::cerr);
    std::cout << "vendrik: the emulated probe runs firmware " << probe->firmwareVersion() << "\n";
    probe->unplug();
    platform::setDefaultClock(nullptr);
    return rc;
}
