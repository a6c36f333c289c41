// tlv-usb-list: shows the USB devices the kit's programs would see, and the
// device folders passed over with the reason, to set up tarn-emu (on Windows:
// the USBIO driver's devices).

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/usb/usb.h"

namespace {

// Printed for --help and after an unknown argument.
constexpr const char kHelp[] =
    "Usage: tlv-usb-list [--help]\n"
    "Lists the devices of the USB driver's interface class as the debug driver and the\n"
    "firmware updater see them: index, description, friendly name, device path and the\n"
    "handles open on it (this query holds one). On Windows the devices are the USBIO\n"
    "driver's. Elsewhere socket devices are folders under $TLV_USB_DIR (default\n"
    "/tmp/tlv-usb-<uid>) served by tarn-emu; folders that cannot be used are listed with\n"
    "the reason.\n"
    "Exit status: 0 devices found, 1 none found, 2 bad arguments.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace platform::usb;
    // The first argument decides the outcome: --help or -h prints help and exits 0, and anything
    // else exits 2, so later arguments are never looked at.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::fprintf(stderr, "tlv-usb-list: unknown argument '%s'\n%s", argv[i], kHelp);
        return 2;
    }
    // Printed before the list is made, so even when the service is missing the output shows where
    // it would have looked.
    std::printf("%s\n", systemDeviceSource().c_str());
    auto list = createDeviceList(kUsbioInterfaceClass);
    if (!list) {
        std::printf("no device list: %s\n", errorText(kErrServiceUnavailable));
        return 1;
    }
    // Passed-over folders are printed before the devices.
    for (const auto& line : list->skipped()) std::printf("skipped: %s\n", line.c_str());
    int found = 0;
    // Indices that fail to enumerate are printed with their error and not counted.
    for (uint32_t i = 0; i < list->size(); ++i) {
        if (uint32_t rc = list->enumerateInterface(i); rc != kOk) {
            std::printf("%u: %s\n", i, errorText(rc));
            continue;
        }
        std::string path;
        char description[256] = "";
        char friendly[256] = "";
        (void)list->deviceProperty(i, kPropertyDeviceDescription, description, sizeof description);
        bool named = list->deviceProperty(i, kPropertyFriendlyName, friendly, sizeof friendly);
        // Without a path the device is printed but not counted, and no handle is tried.
        if (uint32_t rc = list->interfaceDetail(i, path); rc != kOk) {
            std::printf("%u: \"%s\": %s\n", i, description, errorText(rc));
            continue;
        }
        ++found;
        std::printf("%u: \"%s\"%s%s%s\n   path: %s\n", i, description,
                    named ? " friendly name \"" : "", named ? friendly : "", named ? "\"" : "",
                    path.c_str());
        std::unique_ptr<Handle> device;
        uint32_t count = 0;
        size_t returned = 0;
        // The count includes this handle itself. It closes when device is destroyed at the end of
        // the iteration.
        uint32_t rc = openPath(path, device);
        if (rc == kOk)
            rc = device->ioControl(kIoctlOpenCount, nullptr, 0, &count, sizeof count, &returned);
        if (rc == kOk)
            std::printf("   open handles: %u\n", count);
        else
            std::printf("   open handles: unknown (%s)\n", errorText(rc));
    }
    if (found == 0) std::printf("no devices\n");
    // Exit 1 also when every index failed.
    return found ? 0 : 1;
}
