/*
 * Starts programs with posix_spawn and keeps their ids in started, so later starts reap those that
 * ended and waitProgram accepts only its own children.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/proc/proc.h"
#include "platform/proc/proc_internal.h"

extern char** environ;

namespace platform::proc {

namespace {

std::mutex startedMutex;
std::vector<pid_t> started;  // ours and not yet reaped

void reapEnded() {
    for (auto it = started.begin(); it != started.end();) {
        int status = 0;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        // WNOHANG gives 0 while the child runs, so it stays; ECHILD means it was already reaped,
        // so the entry goes.
        if (r == *it || (r < 0 && errno == ECHILD))
            it = started.erase(it);
        else
            ++it;
    }
}

}  // namespace

int spawnProgram(const std::string& path, const std::vector<std::string>& args, std::string& why) {
    std::vector<std::string> argvText;
    argvText.push_back(path);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argvText, which must outlive the spawn; the path also serves as argv[0].
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::lock_guard<std::mutex> lock(startedMutex);
    reapEnded();
    pid_t child = -1;
    int rc = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawn returns the error number itself rather than setting errno.
        why = std::strerror(rc);
        return -1;
    }
    started.push_back(child);
    return child;
}

int waitProgram(int pid) {
    {
        std::lock_guard<std::mutex> lock(startedMutex);
        auto it = std::find(started.begin(), started.end(), pid);
        if (it == started.end()) return -1;
        // It leaves the list before the wait, so the lock is not held while blocking and reapEnded
        // cannot reap this child meanwhile.
        started.erase(it);
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace platform::proc
