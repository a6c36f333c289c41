#include "platform/ini/ini.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ini/ini_internal.h"

namespace platform::ini {

size_t getProfileString(const std::string& section, const std::string& key,
                        const std::string& defaultValue, char* buffer, size_t capacity,
                        const std::string& path) {
    if (!buffer || capacity == 0) return 0;
    std::string value = getProfileString(section, key, defaultValue, path);
    size_t n = std::min(value.size(), capacity - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path) {
    return lookupValue(section, key, path).value_or(defaultValue);
}

int getProfileInt(const std::string& section, const std::string& key, int defaultValue,
                  const std::string& path) {
    const std::optional<std::string> value = lookupValue(section, key, path);
    if (!value) return defaultValue;
    const char* s = value->c_str();
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int base = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
    if (base == 16) s += 2;
    unsigned long long v = std::strtoull(s, nullptr, base);
    // Wraps like the 32-bit original instead of overflowing.
    uint32_t bits = static_cast<uint32_t>(v);
    if (negative) bits = 0u - bits;
    int result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

}  // namespace platform::ini
