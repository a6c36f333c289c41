#pragma once
// A program run with pipes on its standard input and output, for tests that
// must act while it runs: wait for a text, send a signal, type a line.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class InteractiveChild {
  public:
    // arguments[0] is the program's path; stderr goes with stdout.
    explicit InteractiveChild(const std::vector<std::string>& arguments) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(in[1]);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~InteractiveChild() { finish(); }
    InteractiveChild(const InteractiveChild&) = delete;
    InteractiveChild& operator=(const InteractiveChild&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads until the output holds text; false at the end of the output.
    bool waitFor(const std::string& text) {
        char buffer[4096];
        ssize_t n = 1;
        while (output.find(text) == std::string::npos &&
               (n = read(output_, buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        return output.find(text) != std::string::npos;
    }
    void signal(int number) { kill(pid_, number); }
    bool type(const std::string& text) {
        return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Closes the input, reads the rest; the exit code, -1 when killed.
    int finish() {
        if (pid_ <= 0) return exitCode_;
        if (input_ >= 0) close(input_);
        input_ = -1;
        char buffer[4096];
        ssize_t n;
        while ((n = read(output_, buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        close(output_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

    std::string output;

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int exitCode_ = -1;
};

}  // namespace testsupport
