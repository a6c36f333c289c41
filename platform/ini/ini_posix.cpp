/*
 * Reads and edits INI text files without a system profile API. Each public call loads the whole
 * file as a list of lines, finds the section and key by case-insensitive name through findSection
 * and findKey, then edits that list. Writes hand the list to save, which replaces the file as a
 * whole. Every call holds one process-wide mutex, so two threads' read-modify-writes never
 * interleave.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/file/file.h"
#include "platform/ini/ini.h"
#include "platform/ini/ini_internal.h"

namespace platform::ini {

namespace {

namespace file = platform::file;

// It orders calls only inside this process; another program editing the same file is not held off.
std::mutex fileMutex;  // one read-modify-write at a time within the process

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Section and key names match without regard to letter case: "Main" and "MAIN" name the same
// section.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The file as lines (line ends removed) and the line end it uses.
struct Text {
    std::vector<std::string> lines;
    std::string eol = "\r\n";
    bool exists = false;
};

Text load(const std::string& path) {
    Text t;
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives no lines and exists false, so a write starts a new file.
    if (!in) return t;
    t.exists = true;
    std::ostringstream s;
    s << in.rdbuf();
    std::string all = s.str();
    size_t first = all.find('\n');
    // The first line end decides for the whole file: "a\r\nb\n" is written back with "\r\n" after
    // every line.
    if (first != std::string::npos) t.eol = (first > 0 && all[first - 1] == '\r') ? "\r\n" : "\n";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        t.lines.push_back(line);
        // A final '\n' ends the loop without adding an empty line, so "a\nb\n" gives two lines,
        // and save puts the end back after each.
        start = end + 1;
    }
    return t;
}

// "[name]" gives name; other lines give nothing.
std::optional<std::string> sectionOf(const std::string& line) {
    std::string t = trim(line);
    // "[x" has no closing bracket and is no header; text after "]" is ignored, so "[a] ; note"
    // names a.
    if (t.size() < 2 || t[0] != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool isComment(const std::string& line) {
    std::string t = trim(line);
    return t.empty() || t[0] == ';';
}

// "key=value" split; false for lines that are not key lines.
bool keyOf(const std::string& line, std::string& key, std::string& value) {
    // Blank lines, ';' comments and headers are never keys; a bare word with no '=' counts as a
    // key with an empty value.
    if (isComment(line) || sectionOf(line)) return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        key = trim(line);
        value.clear();
        return !key.empty();
    }
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

// Line range [begin, end) of a section's body; begin = header index.
struct Range {
    size_t header;
    size_t end;
};

// The first header with the name wins; its body runs to the next header or the file's end, blank
// and comment lines included.
std::optional<Range> findSection(const Text& t, const std::string& section) {
    for (size_t i = 0; i < t.lines.size(); ++i) {
        auto name = sectionOf(t.lines[i]);
        if (!name || !sameName(*name, section)) continue;
        size_t end = i + 1;
        while (end < t.lines.size() && !sectionOf(t.lines[end])) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

// Only the first matching key in the section is found, so a repeat of it further down is never
// read, changed or removed.
std::optional<size_t> findKey(const Text& t, const Range& r, const std::string& key) {
    std::string k, v;
    for (size_t i = r.header + 1; i < r.end; ++i)
        if (keyOf(t.lines[i], k, v) && sameName(k, key)) return i;
    return std::nullopt;
}

// Writes the whole text or nothing: a new file beside the old one, renamed
// over it, so a failed write leaves the old content.
bool save(const Text& t, const std::string& givenPath) {
    // A link stays a link: the file it names is the one rewritten.
    const std::string path = file::resolvedPath(givenPath);
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    // A file that is present but not writable refuses the save before anything is written.
    if (exists && ::access(path.c_str(), W_OK) != 0) return false;
    std::string content;
    // Each line, the last included, gets the file's line end.
    for (const auto& line : t.lines) content += line + t.eol;

    const std::string fresh = file::newFileBeside(path, content);
    if (fresh.empty()) {
        // A folder we may not add files to: write the file in place.
        int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (direct < 0) return false;
        bool ok =
            ::write(direct, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        return ::close(direct) == 0 && ok;
    }
    // Only the old file's permission bits carry over; if setting them or the rename fails, the new
    // file is removed and the old one stays.
    const bool ok = ::chmod(fresh.c_str(), exists ? (st.st_mode & 07777) : 0644) == 0 &&
                    file::replaceFile(fresh, path);
    if (!ok) ::unlink(fresh.c_str());
    return ok;
}

}  // namespace

std::optional<std::string> lookupValue(const std::string& section, const std::string& key,
                                       const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    Text t = load(path);
    auto r = findSection(t, section);
    if (!r) return std::nullopt;
    auto at = findKey(t, *r, key);
    if (!at) return std::nullopt;
    std::string k, v;
    keyOf(t.lines[*at], k, v);
    // Only a matching pair is stripped: "a" in double quotes gives a, while 'a" stays as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    Text t = load(path);
    auto r = findSection(t, section);
    if (!r) {
        // A new section goes at the file's end, after one blank line when the last line is not
        // already blank.
        if (!t.lines.empty() && !trim(t.lines.back()).empty()) t.lines.push_back("");
        t.lines.push_back("[" + section + "]");
        t.lines.push_back(key + "=" + value);
        return save(t, path);
    }
    if (auto at = findKey(t, *r, key)) {
        std::string k, v;
        keyOf(t.lines[*at], k, v);
        t.lines[*at] = k + "=" + value;  // the key keeps its spelling
        return save(t, path);
    }
    // After the section's last non-blank line, so blank separators stay.
    size_t insert = r->end;
    while (insert > r->header + 1 && trim(t.lines[insert - 1]).empty()) --insert;
    t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(insert), key + "=" + value);
    return save(t, path);
}

bool deleteKey(const std::string& section, const std::string& key, const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    Text t = load(path);
    auto r = findSection(t, section);
    // A missing section or key leaves the file untouched and counts as success.
    if (!r) return true;
    auto at = findKey(t, *r, key);
    if (!at) return true;
    t.lines.erase(t.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return save(t, path);
}

bool deleteSection(const std::string& section, const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    Text t = load(path);
    auto r = findSection(t, section);
    if (!r) return true;
    // The header and its whole body go, including blank lines that stood before the next header.
    t.lines.erase(t.lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                  t.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
    return save(t, path);
}

std::vector<std::string> sectionNames(const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    std::vector<std::string> names;
    for (const auto& line : load(path).lines)
        if (auto name = sectionOf(line)) names.push_back(*name);
    return names;
}

std::vector<std::string> keyNames(const std::string& section, const std::string& path) {
    std::lock_guard<std::mutex> lock(fileMutex);
    Text t = load(path);
    std::vector<std::string> names;
    auto r = findSection(t, section);
    if (!r) return names;
    std::string k, v;
    for (size_t i = r->header + 1; i < r->end; ++i)
        if (keyOf(t.lines[i], k, v)) names.push_back(k);
    return names;
}

}  // namespace platform::ini
