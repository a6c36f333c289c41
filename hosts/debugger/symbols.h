#pragma once
// The program's symbols as tlvdbg holds them: one table read from the .map,
// .noi and .cdb beside the loaded HEX (see symbols/symbol_table.h).

#include <cstdint>
#include <map>
#include <string>

#include "interfaces/agdi.h"
#include "symbols/symbol_table.h"

namespace tlvdbg {

class Debugger;

::symbols::SymbolTable& symbols();

// Reads the symbols beside a HEX and says what was read: the count, the
// debug records when there are some, and each line that could not be read.
bool loadSymbols(Debugger& dbg, const std::string& path, std::string* error);

// NAME = VALUE lines (blank lines and ';' or '#' comments allowed): false
// when the file is not such a list, which then reads as SDCC output. The
// values are kept apart from the program's symbols, so a LOAD keeps them.
bool isSymbolValueList(const std::string& path);
std::map<std::string, uint32_t>& symbolValues();
bool loadSymbolValues(Debugger& dbg, const std::string& path, std::string* error);

// Host callback 11: the driver asks for a symbol's value by name.
void answerSymbolLookup(AgdiSymbolLookup& record);

// An address as the command window takes it: "$" (the PC), a symbol, or what
// parseAddress accepts ("C:0x100", "X:0x10", a bare number for code).
bool resolveAddress(Debugger& dbg, const std::string& text, uint32_t& address);

}  // namespace tlvdbg
