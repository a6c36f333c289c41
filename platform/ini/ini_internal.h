#pragma once
// What each system's profile-string code gives the shared readers.

#include <optional>
#include <string>

namespace platform::ini {

// The key's value with blanks and one pair of quotes removed; nothing when
// the file, the section or the key is absent.
std::optional<std::string> lookupValue(const std::string& section, const std::string& key,
                                       const std::string& path);

}  // namespace platform::ini
