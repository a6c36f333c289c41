#pragma once
// The one function a program exports to offer its platform state.

#include "platform/host/program_services.h"

#ifdef _WIN32
#define TLV_PROGRAM_EXPORT __declspec(dllexport)
#else
#define TLV_PROGRAM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
typedef const platform::ProgramServices* TlvProgramServicesFn();
}

namespace platform {
inline constexpr char kProgramServicesSymbol[] = "tlvProgramServices";
}
