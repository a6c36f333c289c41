#pragma once
// The command line a Windows program's C runtime splits back into exactly
// the given arguments. It is plain text work, so it is built (and tested) on
// every system; only the Windows proc service hands it to the system.

#include <optional>
#include <string>
#include <vector>

namespace platform::proc {

// One argument as the runtime reads it: quoted when it is empty or holds a
// blank or a quote; a quote becomes \" and backslashes before a quote or the
// closing quote are doubled. Others stay as they are.
std::string quotedArgument(const std::string& argument);

// The program's path (always quoted; the runtime reads it up to the next
// quote, without escapes) and then each argument. Nothing when the path
// holds a quote, which no Windows file name does.
std::optional<std::string> commandLine(const std::string& program,
                                       const std::vector<std::string>& args);

}  // namespace platform::proc
