#include "platform/console/console.h"

#include <filesystem>

namespace platform::console {

std::string programFolder() {
    const std::string path = programPath();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string kitLibrary(const std::string& file) {
    const std::string beside = programFolder() + "/" + file;
    const std::string installed = programFolder() + "/" TLV_LIBRARY_FROM_PROGRAM "/" + file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(beside, error) &&
        std::filesystem::is_regular_file(installed, error))
        return installed;
    return beside;
}

}  // namespace platform::console
