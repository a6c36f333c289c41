// The probe of the stand-in's debug session: the emulated one, plugged into
// this program's device registry and running on the virtual clock. The
// driver DLL reaches both through the program's services, as in tlvdbg.exe.
#include <memory>
#include <string>

#include "emulator/probe.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace {
std::shared_ptr<emulator::EmulatedProbe> gProbe;
}

extern "C" int standinPlugEmulatedProbe(void) {
    static platform::VirtualClock clock;
    if (gProbe) return 1;
    platform::setDefaultClock(&clock);
    platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    gProbe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    if (!gProbe) return 0;
    gProbe->plug();
    return 1;
}

// Before the program's state is torn down at exit.
extern "C" void standinUnplugEmulatedProbe(void) {
    if (gProbe) gProbe->unplug();
    gProbe.reset();
}
