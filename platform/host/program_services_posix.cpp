#include <dlfcn.h>

#include "platform/host/program_services.h"
#include "platform/host/program_services_export.h"

namespace platform {

// Looked up once in the program's exports: a library keeps its platform
// symbols to itself, so only this one function joins it to the program.
// In the program itself the lookup finds its own function, whose answer is
// its own state, so both ways agree.
const ProgramServices* programServices() {
    static const ProgramServices* const services = [] {
        auto offer =
            reinterpret_cast<TlvProgramServicesFn*>(::dlsym(RTLD_DEFAULT, kProgramServicesSymbol));
        return offer ? offer() : nullptr;
    }();
    return services;
}

}  // namespace platform
