/*
 * Holds the part of Section that every system shares: building the encoded system name, checking
 * the size, and keeping the mapped view, while attachSystem and mapSystem do the system's own
 * work.
 */
#include "platform/proc/section.h"

#include <cstdint>
#include <cstdio>

#include "platform/proc/section_internal.h"

namespace platform::proc {

namespace {

// Below NAME_MAX and the length of a Windows object name, with room to spare.
constexpr size_t kMaxSystemName = 240;

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

std::string encodedSectionName(const char* prefix, const std::string& name) {
    std::string out = prefix;
    for (char c : name) {
        if (plain(c)) {
            out += c;
        } else {
            char hex[4];
            // Example: a blank, byte 0x20, becomes "%20", so "a b" encodes as "a%20b".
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
    // The hash is taken over the name as given, so one name always gives the same short name, "h"
    // and sixteen hex digits after the prefix.
    return std::string(prefix) + "h" + hex;
}

Section::~Section() {
    close();
}

bool Section::attach(const std::string& name, size_t size, bool create, bool* existed) {
    // Closing first releases any earlier handle and view, so one Section can be attached again.
    close();
    error_.clear();
    if (existed) *existed = false;
    if (size == 0) {
        error_ = "a section needs a size";
        return false;
    }
    return attachSystem(name, size, create, existed);
}

bool Section::create(const std::string& name, size_t size, bool* existed) {
    return attach(name, size, true, existed);
}

bool Section::open(const std::string& name, size_t size) {
    return attach(name, size, false, nullptr);
}

void* Section::map() {
    // A second call gives the same view rather than mapping again.
    if (view_) return view_;
    if (!isOpen()) {
        error_ = "the section is not open";
        return nullptr;
    }
    view_ = mapSystem();
    return view_;
}

}  // namespace platform::proc
