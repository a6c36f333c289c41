/*
 * Rejects an empty path and puts the path in front of the system's reason, leaving the start
 * itself to spawnProgram.
 */
#include "platform/proc/proc.h"

#include "platform/proc/proc_internal.h"

namespace platform::proc {

bool startProgram(const std::string& path, const std::vector<std::string>& args, int* pid,
                  std::string* error) {
    // Every failure leaves -1 in *pid.
    if (pid) *pid = -1;
    if (path.empty()) {
        if (error) *error = "no program given";
        return false;
    }
    std::string why;
    const int id = spawnProgram(path, args, why);
    if (id < 0) {
        if (error) *error = path + ": " + why;
        return false;
    }
    if (pid) *pid = id;
    return true;
}

}  // namespace platform::proc
