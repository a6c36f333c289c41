// The profile-string functions of Windows themselves, so a file edited here
// reads the same in every other program on the machine.
#include <windows.h>

#include <vector>

#include "platform/ini/ini.h"
#include "platform/ini/ini_internal.h"

namespace platform::ini {

namespace {

// A value no file holds: what the reader gives when the key is absent, so an
// absent key and an empty value stay apart.
constexpr char kAbsent[] = "\x01\x02tlv-absent\x02\x01";
constexpr DWORD kFirstBuffer = 256;
// Far beyond any profile value; a bound keeps a damaged file from
// exhausting memory.
constexpr DWORD kMaxBuffer = 1u << 24;

// Windows looks up a relative name in the Windows folder; callers mean the
// current folder, as everywhere else. "" when there is no such path: the
// system would take an empty name for WIN.INI.
std::string fullPath(const std::string& path) {
    if (path.empty()) return "";
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return "";
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return "";
    full.resize(length);
    return full;
}

bool fileExists(const std::string& fullName) {
    return ::GetFileAttributesA(fullName.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Calls read(buffer, size) with a growing buffer until the answer fits:
// the reader signals a cut by returning size - cutMark.
template <typename Read>
std::vector<char> readGrowing(DWORD cutMark, Read read) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = read(buffer.data(), size);
        if (n + cutMark != size || size >= kMaxBuffer) {
            buffer.resize(n);
            return buffer;
        }
        buffer.assign(size * 2, '\0');
    }
}

// "a\0b\0\0" as {"a", "b"}.
std::vector<std::string> nameList(const std::vector<char>& list) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != '\0') continue;
        if (i > start) names.emplace_back(list.data() + start, i - start);
        start = i + 1;
    }
    if (start < list.size()) names.emplace_back(list.data() + start, list.size() - start);
    return names;
}

// A key, or with a null key the whole section; what is not there is removed
// already (Windows would create an empty file to remove nothing from).
bool removeEntry(const std::string& section, const char* key, const std::string& path) {
    const std::string full = fullPath(path);
    if (full.empty() || !fileExists(full)) return true;
    return ::WritePrivateProfileStringA(section.c_str(), key, nullptr, full.c_str()) != FALSE;
}

}  // namespace

std::optional<std::string> lookupValue(const std::string& section, const std::string& key,
                                       const std::string& path) {
    const std::string full = fullPath(path);
    if (full.empty()) return std::nullopt;
    const std::vector<char> value = readGrowing(1, [&](char* buffer, DWORD size) {
        return ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, buffer, size,
                                          full.c_str());
    });
    std::string text(value.begin(), value.end());
    if (text == kAbsent) return std::nullopt;
    return text;
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
    const std::string full = fullPath(path);
    return !full.empty() && ::WritePrivateProfileStringA(section.c_str(), key.c_str(),
                                                         value.c_str(), full.c_str()) != FALSE;
}

bool deleteKey(const std::string& section, const std::string& key, const std::string& path) {
    return removeEntry(section, key.c_str(), path);
}

bool deleteSection(const std::string& section, const std::string& path) {
    return removeEntry(section, nullptr, path);
}

std::vector<std::string> sectionNames(const std::string& path) {
    const std::string full = fullPath(path);
    if (full.empty()) return {};
    return nameList(readGrowing(2, [&](char* buffer, DWORD size) {
        return ::GetPrivateProfileSectionNamesA(buffer, size, full.c_str());
    }));
}

std::vector<std::string> keyNames(const std::string& section, const std::string& path) {
    const std::string full = fullPath(path);
    if (full.empty()) return {};
    return nameList(readGrowing(2, [&](char* buffer, DWORD size) {
        return ::GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, size, full.c_str());
    }));
}

}  // namespace platform::ini
