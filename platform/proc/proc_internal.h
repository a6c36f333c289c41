#pragma once
// What each system's process code gives the shared startProgram.

#include <string>
#include <vector>

namespace platform::proc {

// Starts the program at the exact path (not empty) and records it for
// waitProgram; its id, or -1 with the system's reason in why.
int spawnProgram(const std::string& path, const std::vector<std::string>& args, std::string& why);

// The system's text for the calling thread's last error (Windows).
std::string lastSystemError();

}  // namespace platform::proc
