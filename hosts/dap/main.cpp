// tlvdap: the debugger for editors, over the Debug Adapter Protocol (see
// session.h): on standard input and output, or on a TCP port of 127.0.0.1,
// one session per connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "hosts/dap/session.h"
#include "kit_version.h"
#include "platform/console/console.h"

namespace {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

constexpr char kUsage[] =
    "Usage: tlvdap [--stdio | --port N]\n"
    "The TLV51 debugger for editors: a Debug Adapter Protocol server on the\n"
    "debugger's engine, for VS Code (editors/vscode), Neovim (nvim-dap), Emacs\n"
    "(dape) and any other editor that speaks the protocol. It debugs a program\n"
    "on the simulator or on a TARN2 probe through the TELVORA driver (embedded\n"
    "emulated probe or the system's), as the launch request says.\n"
    "\n"
    "  --stdio      the protocol on standard input and output (the default)\n"
    "  --port N     serve on 127.0.0.1:N, one session per connection, one after\n"
    "               the other (0: a free port, printed on standard error);\n"
    "               without it the protocol runs on standard input and output\n"
    "  --help       this text\n"
    "  --version    the kit's version (as the only argument)\n"
    "\n"
    "Launch arguments: program (.ihx; the .cdb beside it is read), target\n"
    "(simulator, emulated or probe; default simulator), options (the driver's\n"
    "option string or a project folder; on the simulator the peripheral library's\n"
    "options), oscillator (Hz), sourceDirs (folders with the C sources),\n"
    "stopOnEntry, uart (\"console\" or a file for what the chip's UART sends),\n"
    "virtualClock (waits take no time: for tests).\n"
    "\n"
    "Exit codes: 0 the session ended, 1 the port could not be served, 2 bad usage.\n";

int serveStdio() {
    // The protocol owns standard output: whatever else prints there (a
    // library's stray message) goes to standard error instead.
    const int protocol = dup(STDOUT_FILENO);
    if (protocol < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "tlvdap: cannot set up standard output: " << std::strerror(errno) << "\n";
        return kExitFailed;
    }
    tlvdap::serve(STDIN_FILENO, protocol);
    close(protocol);
    return kExitOk;
}

int servePort(unsigned long port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        std::cerr << "tlvdap: no socket: " << std::strerror(errno) << "\n";
        return kExitFailed;
    }
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only this machine: the adapter runs programs and reads files for its peer.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::cerr << "tlvdap: cannot serve 127.0.0.1:" << port << ": " << std::strerror(errno)
                  << "\n";
        close(listener);
        return kExitFailed;
    }
    std::cerr << "tlvdap: listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    for (;;) {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0) {
            if (errno == EINTR) continue;
            std::cerr << "tlvdap: accept failed: " << std::strerror(errno) << "\n";
            close(listener);
            return kExitFailed;
        }
        tlvdap::serve(peer, peer);
        close(peer);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (kit::answerVersion(argc, argv, "tlvdap")) return kExitOk;
    bool portGiven = false;
    unsigned long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (arg == "--stdio") continue;
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const char* value = argv[++i];
            port = std::strtoul(value, &end, 10);
            if (*value < '0' || *value > '9' || *end != '\0' || port > 65535) {
                std::cerr << "tlvdap: --port takes a port number, 0 to 65535 (see --help)\n";
                return kExitUsage;
            }
            portGiven = true;
            continue;
        }
        std::cerr << "tlvdap: "
                  << (arg == "--port" ? "--port needs a value" : "unknown argument " + arg)
                  << " (see --help)\n";
        return kExitUsage;
    }
    // A peer that goes away must not end the program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The pause request stops a run the way Ctrl-C does.
    platform::console::installInterruptHandler();
    return portGiven ? servePort(port) : serveStdio();
}
