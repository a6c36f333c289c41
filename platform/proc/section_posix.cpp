#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/proc/section.h"
#include "platform/proc/section_internal.h"

namespace platform::proc {

namespace {
int descriptor(intptr_t handle) {
    return static_cast<int>(handle);
}
}  // namespace

std::string Section::systemName(const std::string& name) {
    return encodedSectionName("/tlv-section-", name);
}

bool Section::attachSystem(const std::string& name, size_t size, bool create, bool* existed) {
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
    handle_ = fd;
    size_ = size;
    return true;
}

void* Section::mapSystem() {
    void* v = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor(handle_), 0);
    if (v == MAP_FAILED) {
        error_ = std::strerror(errno);
        return nullptr;
    }
    return v;
}

void Section::unmap() {
    if (view_) ::munmap(view_, size_);
    view_ = nullptr;
}

void Section::close() {
    unmap();
    if (handle_ != kClosed) ::close(descriptor(handle_));
    handle_ = kClosed;
}

bool Section::closeAndRemoveIfLast(const std::string& name) {
    const bool last = handle_ != kClosed && ::flock(descriptor(handle_), LOCK_EX | LOCK_NB) == 0;
    if (last) (void)::shm_unlink(systemName(name).c_str());
    close();
    return last;
}

bool Section::remove(const std::string& name) {
    return ::shm_unlink(systemName(name).c_str()) == 0;
}

}  // namespace platform::proc
