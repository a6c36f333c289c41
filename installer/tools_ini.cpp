/*
 * Registers and unregisters entries in an INI file, copying every line it does not add or drop
 * unchanged, line ends included. A Run reads Tools.ini, prints the next free TDRV number in [C51]
 * and CDB number in [UV2], and writes the backup and the working copy. It then adds or deletes the
 * managed entries one at a time. Each edit reads the working copy, writes the edited text to
 * Tools.ini and copies Tools.ini back, so each entry starts from the last written state. Lines are
 * matched piece by piece through forEachPiece.
 */
#include "installer/tools_ini.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/file/file.h"

namespace pollax {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kToolsIni = "Tools.ini";
constexpr std::string_view kBackup = "tools.ini.bak";
constexpr std::string_view kWorkCopy = "tools.bak";
// Appended to the real target's path to name the temporary file that then replaces the target.
constexpr std::string_view kTempSuffix = ".pollax-tmp";
// Larger numbers are not treated as keys, so "highest plus one" cannot overflow.
constexpr long kMaxKeyNumber = 999'999'999;

// A line as the IDE's text-mode reading sees it: content, and a line end read as "\n"
// whether it was "\n" or "\r\n" in the file.
struct Line {
    // The line as it is in the file, line end included; content and ending are slices of it that
    // together make up raw.
    std::string_view raw;
    std::string_view content;
    std::string_view ending;

    // Counts a "\r\n" or "\n" ending as one character, as text-mode reading does; "ab\r\n" has
    // length 3.
    std::size_t textLength() const { return content.size() + (ending.empty() ? 0 : 1); }

    // A check one character longer than the rest of the content matches only if the line has an
    // ending and the check ends in '\n'. So "[X]\n" matches a terminated line whose content is
    // "[X]".
    bool pieceStartsWith(std::size_t offset, std::string_view check) const {
        std::string_view rest = content.substr(offset);
        if (check.size() <= rest.size()) return rest.substr(0, check.size()) == check;
        return !ending.empty() && check.size() == rest.size() + 1 &&
               check.substr(0, rest.size()) == rest && check.back() == '\n';
    }
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Text after the last '\n' becomes a line with no ending; a text that ends in '\n' gets no
        // empty last line.
        if (end == std::string_view::npos) {
            std::string_view rest = text.substr(start);
            lines.push_back({rest, rest, {}});
            break;
        }
        // A '\r' just before the '\n' goes into ending, not content.
        std::size_t contentEnd = (end > start && text[end - 1] == '\r') ? end - 1 : end;
        lines.push_back({text.substr(start, end + 1 - start),
                         text.substr(start, contentEnd - start),
                         text.substr(contentEnd, end + 1 - contentEnd)});
        start = end + 1;
    }
    return lines;
}

// Walks every piece of every line, keeping track of whether it lies in `section`.
// `visit(line, offset, inSection)` is called per piece, after a header piece has set the state.
template <typename Visit>
void forEachPiece(const std::vector<Line>& lines, std::string_view section, Visit&& visit) {
    // The state carries across lines: pieces are in the section from a piece starting with '['
    // that matches section up to the next piece starting with '[' that does not.
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // Each line's text is cut into pieces of kPieceLength characters, and each piece is
        // checked on its own, so a header or key is seen only at a piece start.
        for (std::size_t offset = 0; offset < line.textLength(); offset += kPieceLength) {
            if (line.pieceStartsWith(offset, "[")) {
                inSection = line.pieceStartsWith(offset, section);
            }
            visit(i, offset, inSection);
        }
    }
}

struct NumberedKey {
    long number;
    std::size_t equalsAt;
};

// prefix, a decimal number without leading zeros, '='.
std::optional<NumberedKey> parseNumberedKey(std::string_view piece, std::string_view prefix) {
    // With prefix "TDRV", "TDRV12=x" gives number 12 with equalsAt 6, while "TDRV012=", "TDRV="
    // and "TDRV1 =" give nothing.
    if (piece.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::size_t pos = prefix.size();
    std::size_t digitsAt = pos;
    long number = 0;
    while (pos < piece.size() && std::isdigit(static_cast<unsigned char>(piece[pos]))) {
        number = number * 10 + (piece[pos] - '0');
        // A run of digits above kMaxKeyNumber makes the piece not a key at all.
        if (number > kMaxKeyNumber) return std::nullopt;
        ++pos;
    }
    std::size_t digits = pos - digitsAt;
    if (digits == 0 || (digits > 1 && piece[digitsAt] == '0')) return std::nullopt;
    if (pos >= piece.size() || piece[pos] != '=') return std::nullopt;
    return NumberedKey{number, pos};
}

// The ending given to an inserted line that follows a last line without one: the file's first
// ending, or "\n" for a file that has none.
std::string_view firstLineEnding(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\n";
}

// --- files ---------------------------------------------------------------------------------

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths are required; bytes are compared after tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The IDE's file system ignores case; ours does not, so use whichever spelling is present.
fs::path resolveName(const fs::path& folder, std::string_view wanted) {
    std::error_code ec;
    std::vector<std::string> matches;
    // An error opening or stepping through the folder ends the scan quietly; an exact match wins
    // at once.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == wanted) return folder / name;
        if (sameNameIgnoringCase(name, wanted)) matches.push_back(name);
    }
    // With no match the name is used as written, so the file can still be created. With several
    // case variants the least in byte order wins: TOOLS.INI before Tools.ini.
    if (matches.empty()) return folder / std::string(wanted);
    return folder / *std::min_element(matches.begin(), matches.end());
}

std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ec;
    // A folder, a missing name or anything else that is not a regular file reads as absent.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    // Opened in binary, so "\r\n" stays two bytes for splitLines to handle.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

// Replaces `target` only by a complete, flushed file, so an interrupted run leaves either the
// old file or the new one. Answers an empty string on success, else the reason.
std::string writeFileWhole(const fs::path& target, std::string_view data) {
    std::error_code ec;
    fs::path real = target;
    // A link is followed so that the file it points to is replaced, not the link.
    if (fs::is_symlink(target, ec)) {
        real = fs::canonical(target, ec);
        if (ec) return ec.message();
    }
    bool exists = fs::exists(real, ec);
    // An existing file without the owner's write bit is refused before anything is written.
    if (exists &&
        (fs::status(real, ec).permissions() & fs::perms::owner_write) == fs::perms::none) {
        return "the file is read-only";
    }
    fs::path temp = real;
    temp += std::string(kTempSuffix);
    // A leftover from an interrupted run is ours; exclusive creation then makes sure the data
    // cannot be sent through a link planted under the temporary name.
    fs::remove(temp, ec);
    std::string reason;
    switch (platform::file::createNewFile(temp.string(), data, &reason)) {
        case platform::file::Created::Yes:
            break;
        case platform::file::Created::Exists:
            return "a file is in the way: " + temp.string();  // planted since the remove
        case platform::file::Created::Failed:
            return reason;
    }
    // The new file takes the old one's permissions before it replaces it.
    if (exists) fs::permissions(temp, fs::status(real, ec).permissions(), ec);
    if (!platform::file::replaceFile(temp.string(), real.string(), &reason)) {
        // After a failed replace the temporary file is removed and target is left as it was.
        fs::remove(temp, ec);
        return reason;
    }
    return {};
}

// One run of the tool in one folder: the files it uses and where its messages go.
class Run {
  public:
    Run(const fs::path& folder, std::ostream& out, std::ostream& err)
        : toolsIni_(resolveName(folder, kToolsIni)),
          backup_(resolveName(folder, kBackup)),
          workCopy_(resolveName(folder, kWorkCopy)),
          out_(out),
          err_(err) {}

    // Prints the next free numbers from the text as found, then writes the backup and the working
    // copy before acting. Only the first character of the argument picks add or delete; any other
    // argument stops after the copies.
    int execute(std::optional<std::string_view> argument) {
        std::optional<std::string> found = readFile(toolsIni_);
        if (!found) {
            out_ << "Tools.ini NOT Exist\n";
            return kExitNoToolsIni;
        }
        // Computed once from the original text and passed down; addEntries advances its own copies
        // as it adds.
        long drivers = nextFreeNumber(*found, kC51, "TDRV");
        long databases = nextFreeNumber(*found, kUv2, "CDB");
        out_ << "[C51] TDRV=" << drivers << "\n";
        out_ << "[UV2] CDB=" << databases << "\n";

        // If the backup cannot be written, the working copy is not written either.
        bool ok = write(backup_, *found) && write(workCopy_, *found);
        if (ok && argument && !argument->empty() && argument->front() == 'a') {
            out_ << "action: add\n";
            ok = addEntries(drivers, databases);
        } else if (ok && argument && !argument->empty() && argument->front() == 'd') {
            out_ << "action: delete\n";
            ok = deleteEntries(drivers, databases);
        } else if (!argument) {
            err_ << "pollax: no action given (a adds, d deletes, --help for more)\n";
        }

        // Only a working copy this run wrote is removed: a folder or a file we could not
        // replace under that name is not ours.
        std::error_code ec;
        if (workCopyWritten_) fs::remove(workCopy_, ec);
        if (ok) return kExitDone;
        err_ << "pollax: stopped; " << toolsIni_.filename().string()
             << (toolsIniChanged_ ? " holds the changes listed above\n" : " is unchanged\n");
        return kExitWriteFailed;
    }

  private:
    bool write(const fs::path& target, std::string_view data) {
        std::string reason = writeFileWhole(target, data);
        if (reason.empty()) {
            // Marks the working copy as written by this run, so execute removes it at the end.
            workCopyWritten_ = workCopyWritten_ || target == workCopy_;
            return true;
        }
        err_ << "pollax: cannot write " << target.filename().string() << ": " << reason << "\n";
        return false;
    }

    // Copy-and-edit of the working copy into TOOLS.INI, then TOOLS.INI back into the working
    // copy. A working copy that has gone missing makes the edit do nothing.
    bool editThroughWorkCopy(const Edit& edit, int& changes) {
        changes = 0;
        if (std::optional<std::string> work = readFile(workCopy_)) {
            // Report the changed lines only once they are in TOOLS.INI.
            std::ostringstream log;
            EditResult result = copyAndEdit(*work, edit, log);
            changes = result.changes;
            if (!write(toolsIni_, result.text)) return false;
            toolsIniChanged_ = toolsIniChanged_ || result.changes > 0;
            out_ << log.str();
        }
        std::optional<std::string> edited = readFile(toolsIni_);
        // If Tools.ini cannot be read back, the working copy is left as it is and the step still
        // counts as success.
        return !edited || write(workCopy_, *edited);
    }

    bool addEntries(long drivers, long databases) {
        for (const ManagedEntry& entry : kManagedEntries) {
            // A reference, so an add moves the number on for the next entry of the same section.
            long& next = entry.section == kC51 ? drivers : databases;
            std::optional<std::string> work = readFile(workCopy_);
            // An entry already present under a number up to next is not added again.
            if (work && lowestEntry(*work, entry.section, entry.prefix, entry.value, next)) {
                continue;
            }
            std::string prefix(entry.prefix);
            // The new line goes after each line that matches the anchor. With keys present the
            // anchor is the previous key: with next 3 and prefix "TDRV" it is "TDRV2=", and the
            // new key is TDRV3. With no keys the anchor is the section name plus a line end, which
            // matches only a header line ending there.
            Edit edit{entry.section,
                      next > 0 ? prefix + std::to_string(next - 1) + "="
                               : std::string(entry.section) + "\n",
                      prefix + std::to_string(next) + std::string(entry.value) + " (\"" +
                          std::string(entry.description) + "\")\n",
                      Action::add};
            ++next;
            int changes = 0;
            if (!editThroughWorkCopy(edit, changes)) return false;
            // No anchor line means no change; this is reported but does not stop the run.
            if (changes > 0) {
                out_ << entry.addMessage;
            } else {
                err_ << "pollax: " << entry.value.substr(1) << " not added: no " << entry.section
                     << " line to put it under\n";
            }
        }
        return true;
    }

    bool deleteEntries(long drivers, long databases) {
        for (const ManagedEntry& entry : kManagedEntries) {
            // One past the next free number, so every key present at the start is a candidate.
            long limit = (entry.section == kC51 ? drivers : databases) + 1;
            std::optional<std::string> work = readFile(workCopy_);
            std::optional<long> lowest =
                work ? lowestEntry(*work, entry.section, entry.prefix, entry.value, limit)
                     : std::nullopt;
            if (!lowest) continue;
            // Removes each line in the section that starts with PREFIX<lowest><value>; each run
            // takes only the lowest-numbered entry.
            Edit edit{
                entry.section,
                std::string(entry.prefix) + std::to_string(*lowest) + std::string(entry.value),
                {},
                Action::remove};
            int changes = 0;
            if (!editThroughWorkCopy(edit, changes)) return false;
        }
        return true;
    }

    fs::path toolsIni_;
    fs::path backup_;
    fs::path workCopy_;
    std::ostream& out_;
    std::ostream& err_;
    // Set once any edit has changed Tools.ini; it picks the wording of the stop message.
    bool toolsIniChanged_ = false;
    // Set by write whenever it writes the working copy, whether first written or rewritten.
    bool workCopyWritten_ = false;
};

}  // namespace

// The highest key number in the section plus one, or 0 when there is none; TDRV0 and TDRV4, for
// example, give 5, so gaps are not filled.
long nextFreeNumber(std::string_view text, std::string_view section, std::string_view prefix) {
    std::vector<Line> lines = splitLines(text);
    long next = 0;
    forEachPiece(lines, section, [&](std::size_t i, std::size_t offset, bool inSection) {
        if (!inSection) return;
        if (auto key = parseNumberedKey(lines[i].content.substr(offset), prefix)) {
            next = std::max(next, key->number + 1);
        }
    });
    return next;
}

std::optional<long> lowestEntry(std::string_view text, std::string_view section,
                                std::string_view prefix, std::string_view value, long limit) {
    std::vector<Line> lines = splitLines(text);
    std::optional<long> lowest;
    forEachPiece(lines, section, [&](std::size_t i, std::size_t offset, bool inSection) {
        if (!inSection) return;
        std::string_view piece = lines[i].content.substr(offset);
        auto key = parseNumberedKey(piece, prefix);
        // value is compared from the '=' on, so it must begin with the '=' itself.
        if (key && key->number <= limit && piece.substr(key->equalsAt, value.size()) == value &&
            (!lowest || key->number < *lowest)) {
            lowest = key->number;
        }
    });
    return lowest;
}

EditResult copyAndEdit(std::string_view text, const Edit& edit, std::ostream& log) {
    std::vector<Line> lines = splitLines(text);
    // Changes are only marked during the walk and applied in one pass afterwards, so they cannot
    // shift the pieces still being checked.
    std::vector<bool> dropped(lines.size(), false);
    std::vector<int> inserts(lines.size(), 0);
    EditResult result;
    if (!edit.check.empty()) {
        forEachPiece(lines, edit.section, [&](std::size_t i, std::size_t offset, bool inSection) {
            if (!inSection || !lines[i].pieceStartsWith(offset, edit.check)) return;
            if (edit.action == Action::remove) {
                // A line counts as one change however many of its pieces match.
                if (!dropped[i]) ++result.changes;
                dropped[i] = true;
                log << "delete " << edit.check << "\n";
            } else if (edit.action == Action::add) {
                // Each matching piece adds one insert after its line, so a line that matches twice
                // gets the new line twice.
                ++inserts[i];
                ++result.changes;
                log << "inster " << edit.insert;
            }
        });
    }

    // Inserted lines take the line end of the line they follow, so CRLF files stay CRLF.
    std::string_view insertBody = edit.insert;
    // The insert's own '\n' is dropped and replaced by the chosen ending; after a "\r\n" line,
    // "X\n" is written as "X\r\n".
    if (!insertBody.empty() && insertBody.back() == '\n') insertBody.remove_suffix(1);
    std::string_view fallbackEnding = firstLineEnding(lines);
    result.text.reserve(text.size() + edit.insert.size() * 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (!dropped[i]) result.text += line.raw;
        if (inserts[i] == 0) continue;
        std::string_view ending = line.ending.empty() ? fallbackEnding : line.ending;
        // A last line without a line end must not run into the inserted one.
        if (line.ending.empty()) result.text += ending;
        for (int n = 0; n < inserts[i]; ++n) {
            result.text += insertBody;
            result.text += ending;
        }
    }
    return result;
}

int runPollax(const fs::path& folder, std::optional<std::string_view> argument, std::ostream& out,
              std::ostream& err) {
    // A Run keeps nothing between calls; each call resolves the file names anew.
    return Run(folder, out, err).execute(argument);
}

}  // namespace pollax
