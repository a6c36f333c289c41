#pragma once
// Files written whole: a new file beside the old one, moved over it in one
// step, so readers see the old content or the new, never a mix. Only what
// the systems do differently lives here; the rest is std::filesystem and
// fstream.
//
// How a caller uses it:
//   std::string fresh = platform::file::newFileBeside(path, text);
//   if (fresh.empty() || !platform::file::replaceFile(fresh, path, &error)) ...

#include <string>
#include <string_view>

namespace platform::file {

// How a line of text ends on this system, as a text-mode write makes it.
#ifdef _WIN32
inline constexpr char kTextLineEnd[] = "\r\n";
#else
inline constexpr char kTextLineEnd[] = "\n";
#endif

enum class Created { Yes, Exists, Failed };

// Creates path holding data; Exists when anything is there already, a link
// planted under the name included; Failed (with *error) otherwise.
Created createNewFile(const std::string& path, std::string_view data, std::string* error = nullptr);

// A new file named path + "." + six characters of its own, holding data; its
// name, or "" (with *error) when the folder takes no new file.
std::string newFileBeside(const std::string& path, std::string_view data,
                          std::string* error = nullptr);

// Moves from over to, replacing it in one step; false with the reason.
[[nodiscard]] bool replaceFile(const std::string& from, const std::string& to,
                               std::string* error = nullptr);

// The file a link names, so a rewrite replaces that file and keeps the link;
// the path itself when it is no link or names nothing yet.
std::string resolvedPath(const std::string& path);

// Why something at path cannot be read as a file: "it is a folder" or the
// system's reason. "" when it can be read, and when nothing is there.
std::string unreadableReason(const std::string& path);

}  // namespace platform::file
