#pragma once
// C expressions on the program's variables, read through the driver:
// "count", "origin.x", "shapes[2].corner", "s->kind", "*tally", "flags[i]".
// Names are looked up as C sees them from the function at the PC: its
// locals (in registers, data or on the stack), its module's statics, then
// the globals.

#include <string>

namespace frontend {

class Engine;

// On success text is "expr = value  (type, where)"; on failure a message
// that says what could not be read.
bool evaluate(Engine& dbg, const std::string& expression, std::string& text);

}  // namespace frontend
