#include "platform/proc/proc.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform::proc {

namespace {

std::mutex startedMutex;
std::vector<pid_t> started;  // ours and not yet reaped

void reapEnded() {
    for (auto it = started.begin(); it != started.end();) {
        int status = 0;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = started.erase(it);
        else
            ++it;
    }
}

}  // namespace

bool startProgram(const std::string& path, const std::vector<std::string>& args, int* pid,
                  std::string* error) {
    if (pid) *pid = -1;
    if (path.empty()) {
        if (error) *error = "no program given";
        return false;
    }
    std::vector<std::string> argvText;
    argvText.push_back(path);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::lock_guard<std::mutex> lock(startedMutex);
    reapEnded();
    pid_t child = -1;
    int rc = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = path + ": " + std::strerror(rc);
        return false;
    }
    started.push_back(child);
    if (pid) *pid = child;
    return true;
}

int waitProgram(int pid) {
    {
        std::lock_guard<std::mutex> lock(startedMutex);
        auto it = std::find(started.begin(), started.end(), pid);
        if (it == started.end()) return -1;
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
