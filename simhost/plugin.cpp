#include "simhost/plugin.h"

#include <dlfcn.h>

namespace tlvsim {

bool Plugin::load(const std::string& path, std::string& error) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
        return false;
    }
    entry_ = reinterpret_cast<AgsiEntryFn*>(dlsym(handle_, AGSI_ENTRY_NAME));
    if (entry_ == nullptr) {
        error = path + " has no " AGSI_ENTRY_NAME;
        return false;
    }
    return true;
}

void Plugin::unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace tlvsim
