// CreateProcess with the program's exact path as the application name: no
// search, no shell, so nothing in the path or the arguments is a command.
#include <windows.h>

#include <map>
#include <mutex>
#include <system_error>

#include "platform/proc/command_line.h"
#include "platform/proc/proc.h"
#include "platform/proc/proc_internal.h"

namespace platform::proc {

namespace {

std::mutex startedMutex;
std::map<int, HANDLE> started;  // ours and not yet reaped, by process id

void reapEnded() {
    for (auto it = started.begin(); it != started.end();) {
        if (::WaitForSingleObject(it->second, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(it->second);
            it = started.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

int spawnProgram(const std::string& path, const std::vector<std::string>& args, std::string& why) {
    const std::optional<std::string> line = commandLine(path, args);
    if (!line) {
        why = "a program path holds no quote";
        return -1;
    }
    std::string writable = *line;  // CreateProcess may write into it
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};

    std::lock_guard<std::mutex> lock(startedMutex);
    reapEnded();
    if (!::CreateProcessA(path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        why = lastSystemError();
        return -1;
    }
    ::CloseHandle(info.hThread);
    const int id = static_cast<int>(info.dwProcessId);
    started[id] = info.hProcess;
    return id;
}

int waitProgram(int pid) {
    HANDLE process = nullptr;
    {
        std::lock_guard<std::mutex> lock(startedMutex);
        auto it = started.find(pid);
        if (it == started.end()) return -1;
        process = it->second;
        started.erase(it);
    }
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                       ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return ended ? static_cast<int>(code) : -1;
}

std::string lastSystemError() {
    return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace platform::proc
