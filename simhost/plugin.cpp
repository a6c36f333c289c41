/*
 * Opens a library at a path and resolves its entry function by name; unload closes the library and
 * clears both pointers, so entry() then returns null.
 */
#include "simhost/plugin.h"

#include "platform/proc/library.h"

namespace tlvsim {

bool Plugin::load(const std::string& path, std::string& error) {
    handle_ = platform::proc::loadLibrary(path, &error);
    if (handle_ == nullptr) return false;
    entry_ = reinterpret_cast<AgsiEntryFn*>(platform::proc::findSymbol(handle_, AGSI_ENTRY_NAME));
    if (entry_ == nullptr) {
        error = path + " has no " AGSI_ENTRY_NAME;
        return false;
    }
    return true;
}

void Plugin::unload() {
    platform::proc::closeLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace tlvsim
