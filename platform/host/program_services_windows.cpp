#include <windows.h>

#include "platform/host/program_services.h"
#include "platform/host/program_services_export.h"

namespace platform {

// Looked up once: the program module does not change while the process runs.
// In the program itself the lookup finds its own function, whose answer is
// its own state, so both ways agree.
const ProgramServices* programServices() {
    static const ProgramServices* const services = [] {
        auto offer = reinterpret_cast<TlvProgramServicesFn*>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA(nullptr), kProgramServicesSymbol)));
        return offer ? offer() : nullptr;
    }();
    return services;
}

}  // namespace platform
