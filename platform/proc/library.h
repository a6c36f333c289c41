#pragma once
// Loading a shared library (a .so or a DLL) and finding its exports. The
// handle stays valid until closeLibrary; a host that lets a library's static
// objects outlive it never closes it.
//
// How a caller uses it:
//   std::string error;
//   void* library = platform::proc::loadLibrary(path, &error);
//   if (!library) ... report error ...
//   auto* entry = reinterpret_cast<EntryFn*>(platform::proc::findSymbol(library, "Entry"));

#include <string>

namespace platform::proc {

// nullptr with the loader's reason (naming the file) in *error.
void* loadLibrary(const std::string& path, std::string* error = nullptr);
// The export's address; nullptr with the reason in *error.
void* findSymbol(void* library, const char* name, std::string* error = nullptr);
void closeLibrary(void* library);  // nullptr is ignored

}  // namespace platform::proc
