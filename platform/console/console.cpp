#include "platform/console/console.h"

namespace platform::console {

std::string programFolder() {
    const std::string path = programPath();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace platform::console
