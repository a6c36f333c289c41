#pragma once
// The part of a section's system name that every system shares.

#include <string>

namespace platform::proc {

// prefix + name with every character but letters, digits, '.', '-' and '_'
// written as %XX; a hash of the name stands for one too long for the system.
std::string encodedSectionName(const char* prefix, const std::string& name);

}  // namespace platform::proc
