#pragma once
// Source-level debugging on SDCC's debug records: where a stop is in the C
// source, line breakpoints ("BS sieve.c:35"), source steps (TS into calls,
// PS over them), LIST, "?" and WATCH on variables, and BT.

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/symbol_table.h"

namespace frontend {

class Engine;

// After a stop: file:line with the source text, then the watched values.
void showSourceStop(Engine& dbg);

// The lines of a source file (looked for as below), or null when not found.
const std::vector<std::string>* sourceLines(const std::string& name);
// The text of a C line; false when its file is not found.
bool sourceText(const ::symbols::LineRecord& r, std::string& text);
// "=>   35      count++;" for a line, or a note that its file is not found.
void showSourceLine(Engine& dbg, const ::symbols::LineRecord& r);

// ", sieve.c:35" for the C line that holds a code address, else "".
std::string sourceNote(uint32_t address);

// Source files are looked for beside the program, then in these folders.
void setProgramFolder(const std::string& folder);
void addSourceFolder(const std::string& folder);
// The folders of a new session: those of an earlier one are gone.
void setSourceFolders(const std::vector<std::string>& folders);
// Where a source file of the debug records is found that way, "" when not.
std::string sourcePath(const std::string& name);

// "sieve.c:35" as the first code address of that line (the next line with
// code when it has none, which is said); false when the text names no
// source line of the program. A text that is no file:line leaves error empty.
bool resolveSourceLine(Engine& dbg, const std::string& text, uint32_t& address, std::string& error);
// The same with every place of the line, lowest first (a for line's step,
// a header helper compiled into several modules).
bool resolveSourceLinePlaces(Engine& dbg, const std::string& text, std::vector<uint32_t>& places,
                             std::string& error);

}  // namespace frontend
