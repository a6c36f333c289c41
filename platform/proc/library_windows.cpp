/*
 * Wraps LoadLibrary, GetProcAddress and FreeLibrary, reporting each failure through
 * lastSystemError with the file or export name in front.
 */
#include <windows.h>

#include "platform/proc/library.h"
#include "platform/proc/proc_internal.h"

namespace platform::proc {

void* loadLibrary(const std::string& path, std::string* error) {
    // No error box from the system: the caller reports the failure.
    const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = ::LoadLibraryA(path.c_str());
    // The reason is read straight after the load, before the old error mode is put back.
    const std::string why = library ? std::string() : lastSystemError();
    ::SetErrorMode(before);
    if (!library && error) *error = path + ": " + why;
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name, std::string* error) {
    FARPROC address = library ? ::GetProcAddress(static_cast<HMODULE>(library), name) : nullptr;
    if (!address && error) *error = std::string(name) + ": " + lastSystemError();
    return reinterpret_cast<void*>(address);
}

void closeLibrary(void* library) {
    if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform::proc
