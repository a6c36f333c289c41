#pragma once
// Profile strings (INI files) with the Windows semantics the deliverables
// rely on: section and key names compare case-insensitively, an absent key
// gives the caller's default, a result is cut to the caller's buffer and
// always terminated, the first write creates the file and the section, a
// key is replaced in place and every other line is kept.
//
// On Windows these are the system's own profile-string functions, with the
// path made absolute first (the system reads a relative name in the Windows
// folder; callers mean the current one). What is promised here holds on
// both; beyond it the system decides: it writes CRLF line ends and its own
// blank lines between sections, reads a file with a UTF-16 mark as Unicode,
// and shares the file with other programs through its own cache.
//
// How a caller uses it:
//   char buf[20];
//   platform::ini::getProfileString("TRACE", "ENABLE", "", buf, sizeof buf, path);
//   int n = platform::ini::getProfileInt("TRACE", "SIZE", 0, path);
//   if (!platform::ini::writeProfileString("TRACE", "ENABLE", "TRUE", path)) ... not written

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ini {

// Copies the value (or the default) into buffer, cut to capacity - 1
// characters and terminated; returns the characters copied. Surrounding
// blanks, and one pair of matching quotes around the value, are removed.
size_t getProfileString(const std::string& section, const std::string& key,
                        const std::string& defaultValue, char* buffer, size_t capacity,
                        const std::string& path);

// The same without a length limit.
std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path);

// The value read as a number (decimal, or hexadecimal after 0x); the default
// when the key is absent; 0 when it does not start with a number.
int getProfileInt(const std::string& section, const std::string& key, int defaultValue,
                  const std::string& path);

// Sets key = value, creating the file and the section when needed. False
// (and the file unchanged) when the file cannot be written.
[[nodiscard]] bool writeProfileString(const std::string& section, const std::string& key,
                                      const std::string& value, const std::string& path);

// Removes one key, or a whole section with its keys. False when the file
// cannot be written; removing what is not there succeeds.
[[nodiscard]] bool deleteKey(const std::string& section, const std::string& key,
                             const std::string& path);
[[nodiscard]] bool deleteSection(const std::string& section, const std::string& path);

// Names in file order.
std::vector<std::string> sectionNames(const std::string& path);
std::vector<std::string> keyNames(const std::string& section, const std::string& path);

}  // namespace platform::ini
