#pragma once
// Loading into flash the way the IDE does it: the project's flash download
// (AG_Init 0x0313, then 0x0314 over the loaded program's segments), and the
// FLASH commands that run its steps alone.

#include <cstdint>
#include <string>

#include "cpu51/ihex.h"

namespace frontend {

class Engine;
class DriverTarget;

// The TLV8051's flash as the device database describes it for a new project:
// sector erase, blank check, program and verify (-O); write 0xA5, chip erase
// 0x5A, sector erase 0x3C (-ACMD, low byte first); 1-byte write unit; 512-byte
// sectors; erased flash reads 0xFF; one 64 KB block; write cache on.
constexpr char DEVICE_FLASH_OPTIONS[] =
    "-O17954 -ACMD3955365 -AWU1 -ASES512 -ABV255 -ACES64 -AFN1 -ACH1";

// The project's option text behind the device's flash settings (later
// options win, so the project's own settings hold).
std::string withDeviceFlashOptions(const std::string& options);

// Reads a HEX file into the program the driver walks (callback 15); false
// with a message printed.
bool readProgram(Engine& dbg, const std::string& path, cpu51::HexImage& image);

// The program the driver's segment walk gives, from an image read already.
void keepProgram(DriverTarget& driver, const cpu51::HexImage& image);

// LOAD's choice: the project uploads code into code RAM (-U bits 0 and 1),
// so the program goes through memory access; otherwise into flash.
bool loadsIntoCodeRam(Engine& dbg);

// LOAD into flash: the project's whole download. False (with the reason
// printed, and the program's symbols dropped) when the program did not reach
// the flash.
bool downloadIntoFlash(Engine& dbg);

}  // namespace frontend
