// A named file mapping on the paging file: the system drops it with its last
// handle, so a section no program holds always starts from zero.
#include <windows.h>

#include "platform/proc/proc_internal.h"
#include "platform/proc/section.h"
#include "platform/proc/section_internal.h"

namespace platform::proc {

namespace {

HANDLE handleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// True when some program still holds a mapping of this name.
bool held(const std::string& name) {
    HANDLE h = ::OpenFileMappingA(FILE_MAP_READ, FALSE, Section::systemName(name).c_str());
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace

std::string Section::systemName(const std::string& name) {
    // The session's own namespace: no privilege needed, as for any program.
    return encodedSectionName("Local\\tlv-section-", name);
}

bool Section::attachSystem(const std::string& name, size_t size, bool create, bool* existed) {
    const std::string sys = systemName(name);
    HANDLE h = nullptr;
    if (create) {
        const uint64_t wide = size;
        h = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                 static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide),
                                 sys.c_str());
        if (h != nullptr && existed) *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    } else {
        h = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, sys.c_str());
    }
    if (h == nullptr) {
        error_ = name + ": " + lastSystemError();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    size_ = size;
    return true;
}

void* Section::mapSystem() {
    // Fails when an existing section is smaller than size_.
    void* v = ::MapViewOfFile(handleOf(handle_), FILE_MAP_ALL_ACCESS, 0, 0, size_);
    if (v == nullptr) {
        error_ = lastSystemError();
        return nullptr;
    }
    return v;
}

void Section::unmap() {
    if (view_) ::UnmapViewOfFile(view_);
    view_ = nullptr;
}

void Section::close() {
    unmap();
    if (handle_ != kClosed) ::CloseHandle(handleOf(handle_));
    handle_ = kClosed;
}

bool Section::closeAndRemoveIfLast(const std::string& name) {
    if (handle_ == kClosed) return false;
    close();
    // Ours was the last handle when the name has gone with it.
    return !held(name);
}

bool Section::remove(const std::string& name) {
    return !held(name);
}

}  // namespace platform::proc
