#include "platform/host/program_services.h"

namespace platform {

// The program exports its platform symbols, and a loaded library's calls bind
// to them: every module already shares one state.
const ProgramServices* programServices() {
    return nullptr;
}

}  // namespace platform
