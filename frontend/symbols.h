#pragma once
// The program's symbols as tlvdbg holds them: one table read from the .map,
// .noi and .cdb beside the loaded HEX (see symbols/symbol_table.h).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "symbols/symbol_table.h"

namespace frontend {

class Engine;

::symbols::SymbolTable& symbols();

// Reads the symbols beside a HEX: what was read, for LOAD's summary line
// (", 120 symbols, debug information of ..."), "" when none; each line that
// could not be read is an error line.
std::string loadSymbols(Engine& dbg, const std::string& path, std::string* error);

// NAME = VALUE lines (blank lines and ';' or '#' comments allowed): false
// when the file is not such a list, which then reads as SDCC output. The
// values are kept apart from the program's symbols, so a LOAD keeps them.
bool isSymbolValueList(const std::string& path);
std::map<std::string, uint32_t>& symbolValues();
bool loadSymbolValues(Engine& dbg, const std::string& path, std::string* error);

// An address as the command window takes it: "$" (the PC), a symbol, or what
// parseAddress accepts ("C:0x100", "X:0x10", a bare number for code).
// Symbols and numbers may be joined by + and - ("sieve+4"), and a space
// prefix may come before a symbol ("X:prime_count").
bool resolveAddress(Engine& dbg, const std::string& text, uint32_t& address);
// The same, but a source line gives every place of it (the first first).
bool resolveCodePlaces(Engine& dbg, const std::string& text, std::vector<uint32_t>& places);
// A value: a number, a symbol's address or such a sum, without its space.
bool resolveValue(Engine& dbg, const std::string& text, uint32_t& value);

}  // namespace frontend
