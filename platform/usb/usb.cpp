#include "platform/usb/usb.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::usb {

const char* errorText(uint32_t code) {
    for (const auto& e : kErrors)
        if (e.code == code) return e.text;
    return "unknown error";
}

std::unique_ptr<DeviceList> createDeviceList(const Guid&) {
    return nullptr;
}

uint32_t openPath(const std::string&, std::unique_ptr<Handle>&, Clock*) {
    return kErrBadPath;
}

std::string socketDirectory() {
    if (const char* dir = std::getenv("TLV_USB_DIR"); dir && *dir) return dir;
    return "/tmp/tlv-usb-" + std::to_string(getuid());
}

}  // namespace platform::usb
