#include <windows.h>

#include <system_error>

#include "platform/file/file.h"

namespace platform::file {

namespace {

std::string lastError() {
    return std::system_category().message(static_cast<int>(::GetLastError()));
}

void setError(std::string* error) {
    if (error) *error = lastError();
}

// "\\?\C:\x" as "C:\x", "\\?\UNC\host\x" as "\\host\x".
std::string withoutLongPrefix(const std::string& path) {
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

}  // namespace

Created createNewFile(const std::string& path, std::string_view data, std::string* error) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Created::Exists;
        setError(error);
        return Created::Failed;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const DWORD chunk =
            static_cast<DWORD>(data.size() - done < 0x40000000u ? data.size() - done : 0x40000000u);
        DWORD n = 0;
        ok = ::WriteFile(h, data.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    if (!ok) setError(error);
    if (!::CloseHandle(h) && ok) {
        setError(error);
        ok = false;
    }
    if (ok) return Created::Yes;
    ::DeleteFileA(path.c_str());
    return Created::Failed;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
    // Written through, so the new content is on disk once the name points at it.
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    setError(error);
    return false;
}

std::string resolvedPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    HANDLE h =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::string resolved(MAX_PATH, '\0');
    DWORD n = ::GetFinalPathNameByHandleA(h, resolved.data(), static_cast<DWORD>(resolved.size()),
                                          FILE_NAME_NORMALIZED);
    if (n >= resolved.size()) {
        resolved.assign(n + 1, '\0');
        n = ::GetFinalPathNameByHandleA(h, resolved.data(), static_cast<DWORD>(resolved.size()),
                                        FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= resolved.size()) return path;
    resolved.resize(n);
    return withoutLongPrefix(resolved);
}

std::string unreadableReason(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    ::CloseHandle(h);
    return "";
}

}  // namespace platform::file
