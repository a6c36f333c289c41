#pragma once
// The one function a program exports to offer its platform state.

#include "platform/host/program_services.h"

extern "C" {
typedef const platform::ProgramServices* TlvProgramServicesFn();
}

namespace platform {
inline constexpr char kProgramServicesSymbol[] = "tlvProgramServices";
}
