#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file/file.h"

namespace platform::file {

namespace {
void setError(std::string* error) {
    if (error) *error = std::strerror(errno);
}
}  // namespace

Created createNewFile(const std::string& path, std::string_view data, std::string* error) {
    // O_EXCL also refuses a link planted under the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return Created::Exists;
        setError(error);
        return Created::Failed;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (!ok) setError(error);
    if (::close(fd) != 0 && ok) {
        setError(error);
        ok = false;
    }
    if (ok) return Created::Yes;
    ::unlink(path.c_str());
    return Created::Failed;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    setError(error);
    return false;
}

std::string resolvedPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

std::string unreadableReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "";
}

}  // namespace platform::file
