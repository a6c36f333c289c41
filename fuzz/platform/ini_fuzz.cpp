// Arbitrary file content, then a read and a write with names taken from the
// input: nothing may crash, a result must stay inside its buffer, and a value
// written must read back.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ini/ini.h"

namespace {

// One file in a folder of this process's own, removed when the process ends.
std::string path() {
    static const std::string p = [] {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/tlv-ini-fuzz-XXXXXX";
        if (!::mkdtemp(folder.data())) std::abort();
        static std::string remove;
        remove = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(remove, ignored);
        });
        return folder + "/profile.ini";
    }();
    return p;
}

// A name the file format can hold: no brackets, '=', ';', line ends or
// surrounding blanks; no quotes either, which reading strips as Windows does.
std::string cleanName(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c > ' ' && c < 0x7F && c != '[' && c != ']' && c != '=' && c != ';' && c != '"' &&
            c != '\'')
            out += c;
    return out.empty() ? "K" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string content = input.substr(0, split);
    std::string names = split == std::string::npos ? "" : input.substr(split + 1);
    FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);

    std::string section = cleanName(names.substr(0, names.size() / 3));
    std::string key = cleanName(names.substr(names.size() / 3, names.size() / 3));
    std::string value = cleanName(names.substr(2 * (names.size() / 3)));

    char buf[8];
    std::memset(buf, 0x55, sizeof buf);
    size_t n = platform::ini::getProfileString(section, key, "default", buf, 5, path());
    if (n > 4 || buf[n] != '\0' || buf[5] != 0x55) std::abort();
    (void)platform::ini::getProfileInt(section, key, 7, path());
    (void)platform::ini::sectionNames(path());

    if (platform::ini::writeProfileString(section, key, value, path()) &&
        platform::ini::getProfileString(section, key, "", path()) != value)
        std::abort();
    return 0;
}
