#pragma once
// Memory, register and program-load commands of the console (D, E, R, LOAD)
// and the register view the run commands print after each stop.

#include <cstdint>
#include <string>

#include "cpu51/ihex.h"

namespace frontend {

class Engine;

// Prints the register view the driver announced, refreshed first.
void showRegisters(Engine& dbg);

// "C:0x1234", "X:0x100", "D:0x30", "I:0x80", "P:0x10", "B2:0x8000" (code bank
// 2) or a bare number (code) into a tagged host address; false on bad text.
bool parseAddress(const std::string& text, uint32_t& address);
// A tagged host address as the commands write it ("D:0x30", "C:0x0100").
std::string formatAddress(uint32_t address);
// Whether a tagged host address is in code memory (any bank); writes there
// go only where the target's codeEditable allows them.
bool isCodeAddress(uint32_t address);
// Reads n bytes at a tagged host address; false, with a message, on failure.
bool readMemory(Engine& dbg, uint32_t address, uint8_t* out, uint32_t n);
// Reads the HEX file that LOAD or FLASH names; false, with a message, when
// there is none or it cannot be read.
bool readHexProgram(Engine& dbg, const std::string& path, cpu51::HexImage& image);
// Decimal, 0x hexadecimal or hexadecimal with an H suffix.
bool parseNumber(const std::string& text, uint32_t& value);

}  // namespace frontend
