#pragma once
// The option string the host stores per project, read into and written from
// the settings block.

#include <cstddef>

namespace telvora {

// Sets the defaults, parses the text, applies the after-read rules. Either
// argument may be null.
void readOptions(const char* updaterPath, const char* optionText);
// Writes the option text, cut to capacity (always zero-ended). Returns the
// length the whole text needs, without the terminator.
size_t writeOptions(char* buffer, size_t capacity);

// Voltage level s (1 to 4) as the option text carries it, and back.
int voltageLevelFromOption(int value);
int voltageOptionFromLevel(int level);

}  // namespace telvora
