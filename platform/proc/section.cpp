#include "platform/proc/section.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::proc {

namespace {

constexpr const char kPrefix[] = "/tlv-section-";
constexpr size_t kMaxSystemName = 240;  // below NAME_MAX with room to spare

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

std::string Section::systemName(const std::string& name) {
    std::string out = kPrefix;
    for (char c : name) {
        if (plain(c)) {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    if (out.size() <= kMaxSystemName) return out;
    // Too long for the system: a hash of the name stands for it.
    uint64_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(kPrefix) + "h" + hex;
}

Section::~Section() {
    close();
}

bool Section::attach(const std::string& name, size_t size, bool create, bool* existed) {
    close();
    error_.clear();
    if (existed) *existed = false;
    if (size == 0) {
        error_ = "a section needs a size";
        return false;
    }
    std::string sys = systemName(name);
    int fd = -1;
    bool fresh = false;
    if (create) {
        fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fresh = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0600);
        // Every user holds a shared lock. A section nobody holds was left by
        // programs that ended (or died): as with a Windows mapping, whose
        // bytes go with its last handle, it starts again from zero.
        if (fd >= 0 && !fresh && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fresh = ::ftruncate(fd, 0) == 0;
            if (!fresh) {
                error_ = name + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
        }
        if (existed) *existed = fd >= 0 && !fresh;
    } else {
        fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        error_ = name + ": " + std::strerror(errno);
        return false;
    }
    // A creator may not have sized it yet; growing to the same size is
    // harmless and keeps a mapping from running past the end.
    struct stat st;
    if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size &&
                                  ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        error_ = name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    (void)::flock(fd, LOCK_SH);
    fd_ = fd;
    size_ = size;
    return true;
}

bool Section::create(const std::string& name, size_t size, bool* existed) {
    return attach(name, size, true, existed);
}

bool Section::open(const std::string& name, size_t size) {
    return attach(name, size, false, nullptr);
}

void* Section::map() {
    if (view_) return view_;
    if (fd_ < 0) {
        error_ = "the section is not open";
        return nullptr;
    }
    void* v = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (v == MAP_FAILED) {
        error_ = std::strerror(errno);
        return nullptr;
    }
    view_ = v;
    return view_;
}

void Section::unmap() {
    if (view_) ::munmap(view_, size_);
    view_ = nullptr;
}

void Section::close() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Section::closeAndRemoveIfLast(const std::string& name) {
    const bool last = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (last) (void)::shm_unlink(systemName(name).c_str());
    close();
    return last;
}

bool Section::remove(const std::string& name) {
    return ::shm_unlink(systemName(name).c_str()) == 0;
}

}  // namespace platform::proc
