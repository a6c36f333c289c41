// The probe of the stand-in's debug session: the emulated one, plugged into
// this program's device registry and running on the virtual clock. The
// driver DLL reaches both through the program's services, as in tlvdbg.exe.
#include <memory>
#include <string>

#include "emulator/probe.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

extern "C" int standinPlugEmulatedProbe(void) {
    static platform::VirtualClock clock;
    static std::shared_ptr<emulator::EmulatedProbe> probe;
    if (probe) return 1;
    platform::setDefaultClock(&clock);
    platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    if (!probe) return 0;
    probe->plug();
    return 1;
}
