#pragma once
// Process-wide platform state a program shares with the libraries it loads:
// the USB device registry (so a library sees the program's embedded probe),
// the current clock, and the message-box and dialog front-ends (so a
// library's boxes are answered where the program shows them).
//
// Every library has its own copy of the platform layer (it links against
// nothing of ours), so a program offers its state through one exported
// function, and the platform accessors of a library use it when it is there.
// A host that offers nothing (the IDE) leaves each library with its own state.
//
// How a program offers it (CMake): tlv_offer_program_services(<target>).
// How an accessor uses it:
//   if (const auto* s = platform::programServices()) return *s->usbRegistry;

#include <vector>

namespace platform {
class Clock;
namespace usb {
class DeviceRegistry;
}
namespace ui {
class Responder;
class Frontend;
class Dialog;
}  // namespace ui

struct ProgramServices {
    usb::DeviceRegistry* usbRegistry;
    // Cells holding what is installed; nullptr in a cell means "the module's
    // own default", so no module keeps a pointer into a library that may be
    // unloaded.
    Clock** clock;
    ui::Responder** responder;
    ui::Frontend** frontend;
    std::vector<ui::Dialog*>* openDialogs;
};

// The loading program's services, or nullptr when this module uses its own.
const ProgramServices* programServices();

// This module's own state, which a program offers to its libraries.
namespace local {
usb::DeviceRegistry& usbRegistry();
Clock*& clockCell();
ui::Responder*& responderCell();
ui::Frontend*& frontendCell();
std::vector<ui::Dialog*>& openDialogs();
}  // namespace local

}  // namespace platform
