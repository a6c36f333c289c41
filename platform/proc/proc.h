#pragma once
// Starting another program, as a shell "open" of an executable does: the
// caller does not wait for it. The path is handed to the system as one
// argument and never read by a shell, so blanks, quotes or ';' in it stay
// part of the name.
//
// How a caller uses it:
//   std::string error;
//   if (!platform::proc::startProgram(folder + "vendrik", {}, nullptr, &error))
//       ... report error ...

#include <string>
#include <vector>

namespace platform::proc {

// What a program file's name ends with on this system.
#ifdef _WIN32
inline constexpr char kProgramSuffix[] = ".exe";
#else
inline constexpr char kProgramSuffix[] = "";
#endif

// True when a program could be started; *pid receives its id, *error the
// reason of a failure. Programs that have ended since earlier starts are
// reaped here, so they do not linger.
[[nodiscard]] bool startProgram(const std::string& path, const std::vector<std::string>& args = {},
                                int* pid = nullptr, std::string* error = nullptr);

// Waits for a program started by startProgram to end; its exit code, or -1
// when it did not end normally or is not ours.
int waitProgram(int pid);

}  // namespace platform::proc
