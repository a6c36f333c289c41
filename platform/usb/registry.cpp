#include "platform/usb/device.h"

namespace platform::usb {

struct DeviceRegistry::Impl {};

DeviceRegistry::DeviceRegistry() : impl_(std::make_unique<Impl>()) {}
DeviceRegistry& DeviceRegistry::instance() {
    static DeviceRegistry registry;
    return registry;
}
int DeviceRegistry::plug(std::shared_ptr<UsbDevice>, PlugFaults) {
    return 0;
}
void DeviceRegistry::unplug(int) {}
uint32_t DeviceRegistry::openHandles(int) const {
    return 0;
}
void DeviceRegistry::setServiceAvailable(bool) {}
void DeviceRegistry::setSocketDevicesListed(bool) {}
void DeviceRegistry::reset() {}

}  // namespace platform::usb
