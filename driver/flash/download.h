#pragma once
// The flash download the host runs through AG_Init: 0x0313 prepares (the
// algorithm is installed and the selected erase runs), 0x0314 runs the blank
// check, programming and verification over the loaded program's segments.

#include <cstdint>

namespace telvora {

constexpr uint32_t kProgramPauseMs = 500;

// AG_Init 0x0313: 0, or 1 when an erase reported failure.
uint32_t prepareFlashDownload();
// AG_Init 0x0314: 0, or the blank check's, a write's or a verify's result.
uint32_t runFlashDownload();
uint32_t programAndVerify();

}  // namespace telvora
