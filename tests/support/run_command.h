#pragma once
// Runs a shell line and collects what it printed and how it exited: the
// program tests drive the real programs this way, as a user would.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace testsupport {

struct CommandRun {
    int exitCode = -1;  // -1 when the line could not run or was killed
    std::string output;
};

inline CommandRun runCommand(const std::string& line) {
    CommandRun r;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace testsupport
