// Linked only into programs that load our libraries (tlvdbg, tlvsim):
// exporting from a program is what lets a library find the program's state.
#include "platform/host/program_services.h"
#include "platform/host/program_services_export.h"

extern "C" TLV_PROGRAM_EXPORT const platform::ProgramServices* tlvProgramServices() {
    static const platform::ProgramServices services{
        &platform::local::usbRegistry(), &platform::local::clockCell(),
        &platform::local::responderCell(), &platform::local::frontendCell(),
        &platform::local::openDialogs()};
    return &services;
}
