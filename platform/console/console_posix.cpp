#include <fcntl.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "platform/console/console.h"

namespace platform::console {
namespace {

// The handler only writes a byte into this pipe: waits see it with poll.
int gInterruptPipe[2] = {-1, -1};
void (*gOnPress)() = nullptr;

void onSignal(int) {
    const char byte = 'i';
    if (gInterruptPipe[1] >= 0) (void)!write(gInterruptPipe[1], &byte, 1);
    if (gOnPress) gOnPress();
}

void makeNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

std::string programPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    return std::string(path, static_cast<size_t>(n));
}

bool inputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

void installInterruptHandler(void (*onPress)()) {
    if (gInterruptPipe[0] >= 0 || pipe(gInterruptPipe) != 0) return;
    for (int fd : gInterruptPipe) makeNonBlocking(fd);
    gOnPress = onPress;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void interrupt() {
    const char byte = 'i';
    if (gInterruptPipe[1] >= 0) (void)!write(gInterruptPipe[1], &byte, 1);
}

bool takeInterrupt() {
    char bytes[16];
    bool any = false;
    while (gInterruptPipe[0] >= 0 && read(gInterruptPipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

struct InterruptibleWait::Impl {
    int wake[2] = {-1, -1};
};

InterruptibleWait::InterruptibleWait() : impl_(std::make_unique<Impl>()) {
    if (pipe(impl_->wake) == 0)
        for (int fd : impl_->wake) makeNonBlocking(fd);
}

InterruptibleWait::~InterruptibleWait() {
    for (int fd : impl_->wake)
        if (fd >= 0) close(fd);
}

InterruptibleWait::Woken InterruptibleWait::wait(int timeoutMs) {
    for (;;) {
        pollfd p[2] = {{impl_->wake[0], POLLIN, 0}, {gInterruptPipe[0], POLLIN, 0}};
        const int ready = poll(p, gInterruptPipe[0] >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (p[0].revents & POLLIN)) {
            char bytes[16];
            while (read(impl_->wake[0], bytes, sizeof bytes) > 0) {
            }
            return Woken::Wake;
        }
        return ready == 0 ? Woken::Timeout : Woken::Interrupt;
    }
}

void InterruptibleWait::wake() {
    const char byte = 'w';
    (void)!write(impl_->wake[1], &byte, 1);
}

// readline's callback interface, so that a Ctrl-C seen on the interrupt pipe
// can cancel the line being typed.
struct LinePrompt::Impl {
    std::string prompt;
    std::string line;
    bool done = false;
    bool eof = false;
    bool installed = false;
    static inline Impl* current = nullptr;

    static void onLine(char* text) {
        Impl* self = current;
        rl_callback_handler_remove();
        self->installed = false;
        self->done = true;
        self->eof = text == nullptr;
        if (text == nullptr) return;
        self->line = text;
        std::free(text);
        if (!self->line.empty()) add_history(self->line.c_str());
    }
};

LinePrompt::LinePrompt(std::string prompt) : impl_(std::make_unique<Impl>()) {
    impl_->prompt = std::move(prompt);
    Impl::current = impl_.get();
    rl_catch_signals = 0;
}

LinePrompt::~LinePrompt() {
    if (impl_->installed) rl_callback_handler_remove();
    Impl::current = nullptr;
}

bool LinePrompt::next(std::string& line) {
    Impl& s = *impl_;
    s.done = false;
    // Installed per line: once a line is taken the prompt waits until the
    // command's output is out.
    rl_callback_handler_install(s.prompt.c_str(), Impl::onLine);
    s.installed = true;
    while (!s.done) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {gInterruptPipe[0], POLLIN, 0}};
        const int ready = poll(p, gInterruptPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if ((p[1].revents & POLLIN) && takeInterrupt()) {
            rl_free_line_state();
            rl_callback_sigcleanup();
            std::cout << "^C\n" << std::flush;
            rl_replace_line("", 0);
            rl_on_new_line();
            rl_redisplay();
            continue;
        }
        if (p[0].revents & (POLLIN | POLLHUP)) rl_callback_read_char();
    }
    if (s.eof) return false;
    line = s.line;
    return true;
}

}  // namespace platform::console
