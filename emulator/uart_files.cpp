#include "emulator/uart_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emulator {

namespace {

bool isFifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string failure(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

UartFiles::~UartFiles() {
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
}

bool UartFiles::openOutput(const std::string& path, std::string& error) {
    const int flags = isFifo(path) ? O_RDWR : O_WRONLY | O_CREAT | O_TRUNC;
    out_ = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (out_ < 0) error = failure(path);
    return out_ >= 0;
}

bool UartFiles::openInput(const std::string& path, std::string& error) {
    in_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in_ < 0) error = failure(path);
    return in_ >= 0;
}

void UartFiles::write(uint8_t c) {
    if (out_ < 0) return;
    while (::write(out_, &c, 1) < 0 && errno == EINTR) {
    }
}

std::string UartFiles::poll() {
    std::string bytes;
    if (in_ < 0) return bytes;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(in_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // 0: no writer or end of file for now; EAGAIN: nothing yet
    }
    return bytes;
}

}  // namespace emulator
