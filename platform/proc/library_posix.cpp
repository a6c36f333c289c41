/*
 * Wraps dlopen, dlsym and dlclose, turning a null result into a message in *error when one is
 * asked for.
 */
#include <dlfcn.h>

#include "platform/proc/library.h"

namespace platform::proc {

namespace {
std::string loaderError(const std::string& fallback) {
    const char* why = ::dlerror();
    return why ? why : fallback;
}
}  // namespace

void* loadLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first
    // call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) *error = loaderError(path + ": cannot be loaded");
    return library;
}

void* findSymbol(void* library, const char* name, std::string* error) {
    (void)::dlerror();  // a stale message must not answer for this look-up
    // A null library gives no address without reaching dlsym.
    void* address = library ? ::dlsym(library, name) : nullptr;
    if (!address && error) *error = loaderError(std::string(name) + ": no such export");
    return address;
}

void closeLibrary(void* library) {
    if (library) ::dlclose(library);
}

}  // namespace platform::proc
