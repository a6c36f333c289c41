#pragma once
// The module (DLL or program) this code is linked into: the platform layer
// is a static library, so each module that links it gets its own answer.
#include <windows.h>

namespace platform::host {

HINSTANCE thisModule();

}  // namespace platform::host
