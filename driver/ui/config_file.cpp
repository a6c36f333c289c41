#include "driver/ui/config_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "driver/session/state.h"
#include "platform/file/file.h"
#include "platform/ini/ini.h"

namespace telvora {

namespace {

constexpr char kTraceSection[] = "TRACE";
constexpr char kEnableKey[] = "ENABLE";
constexpr char kSizeKey[] = "SIZE";
constexpr char kMiarSection[] = "MIAR";
constexpr char kTrue[] = "TRUE";
constexpr char kFalse[] = "FALSE";
constexpr size_t kValueBuffer = 20;  // the reader's result buffer

constexpr const char* kHeader[] = {
    ";",
    "; quilloconf.ini: TELVORA trace settings and MIAR values, rewritten by the driver",
    ";",
    "",
};

constexpr char kNoteCaption[] = "Configuration File";
constexpr MessageBoxText kNoteBox{nullptr, kNoteCaption, platform::ui::Buttons::Ok,
                                  platform::ui::Icon::Warning};

MiarValues miarDefaults() {
    MiarValues values{};
    for (size_t i = 0; i < kMiarCount; ++i)
        values[i] = kMiarKeys[i].kind == MiarKind::Byte ? kMiarByteDefault : 0;
    return values;
}

// A write before any read carries the file's defaults, never zeros.
MiarValues gMiar = miarDefaults();

void setMiarDefaults() {
    gMiar = miarDefaults();
}

std::string gUnwritableNoted;  // the file whose failed write was last noted

void note(const std::string& text) {
    MessageBoxText box = kNoteBox;
    box.text = text.c_str();
    messageBox(box);
}

// "0x" and one or two hexadecimal digits; what follows them is not read.
bool parseHexByte(const char* text, uint8_t& value) {
    if (text[0] != '0' || text[1] != 'x' || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return false;
    unsigned v = 0;
    for (int i = 2; i < 4 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[i]))
                                               ? text[i] - '0'
                                               : std::toupper(static_cast<unsigned char>(text[i])) -
                                                     'A' + 10);
    value = static_cast<uint8_t>(v);
    return true;
}

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Present when the reader gives a non-empty text.
bool readKey(const char* section, const char* key, const std::string& path, char* value) {
    return platform::ini::getProfileString(section, key, "", value, kValueBuffer, path) > 0;
}

// The first line that no profile-string writer makes, as a note ("" when
// every line is a section, a key, a comment or blank): a file of anything
// else gives the defaults, and the user must hear which file it was.
std::string firstForeignLine(const std::string& path) {
    constexpr size_t kLookedAt = 1 << 16;
    std::ifstream in(path, std::ios::binary);
    std::string text(kLookedAt, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // A Unicode file is the system reader's to judge.
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return "";
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number);
        for (char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return where + " holds binary data: this is no settings file";
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#' ||
            line[first] == '[' || line.find('=') != std::string::npos)
            continue;
        return where + " is not a [SECTION], a KEY=value or a ; comment line";
    }
    return "";
}

class ReadNotes {
  public:
    void foreign(const std::string& problem) { lines_ += problem + "\n"; }
    void bad(const char* section, const char* key, const char* value, const char* expected) {
        lines_ += std::string("[") + section + "] " + key + " = \"" + value + "\" is not " +
                  expected + "\n";
    }
    void show(const std::string& path) const {
        if (!lines_.empty()) note(path + ":\n" + lines_ + "The default is used for these values.");
    }

  private:
    std::string lines_;
};

// Strictly "TRUE" is on; "FALSE" is the other spelling the driver writes.
bool readFlag(const char* section, const char* key, const std::string& path, ReadNotes& notes) {
    char value[kValueBuffer];
    if (!readKey(section, key, path, value)) return false;
    if (std::strcmp(value, kTrue) == 0) return true;
    if (std::strcmp(value, kFalse) != 0) notes.bad(section, key, value, "TRUE or FALSE");
    return false;
}

void readByte(const char* section, const char* key, const std::string& path, uint8_t& out,
              ReadNotes& notes) {
    char value[kValueBuffer];
    if (!readKey(section, key, path, value)) return;
    if (!parseHexByte(value, out)) notes.bad(section, key, value, "a byte written as 0xNN");
}

bool folderKnown(const char* folder) {
    return folder != nullptr && folder[0] != '\0';
}

bool writeKeys(const std::string& path) {
    namespace ini = platform::ini;
    const Settings& s = settings();
    bool ok =
        ini::writeProfileString(kTraceSection, kEnableKey, s.traceEnable ? kTrue : kFalse, path) &&
        ini::writeProfileString(kTraceSection, kSizeKey, hexByte(s.traceSize), path);
    for (size_t i = 0; i < kMiarCount && ok; ++i) {
        const std::string value = kMiarKeys[i].kind == MiarKind::Byte ? hexByte(gMiar[i])
                                  : gMiar[i]                          ? kTrue
                                                                      : kFalse;
        ok = ini::writeProfileString(kMiarSection, kMiarKeys[i].name, value, path);
    }
    return ok;
}

// A new file beside the target holding the header as text; its name, or ""
// when the folder takes no new file.
std::string newFileWithHeader(const std::string& path) {
    std::string header;
    for (const char* line : kHeader) header += std::string(line) + platform::file::kTextLineEnd;
    return platform::file::newFileBeside(path, header);
}

}  // namespace

MiarValues& miarValues() {
    return gMiar;
}

std::string configFilePath(const char* folder) {
    return std::string(folder != nullptr ? folder : "") + kConfigFileName;
}

void readConfigFile(const char* folder) {
    Settings& s = settings();
    s.traceEnable = 0;
    setMiarDefaults();
    if (!folderKnown(folder)) return;
    const std::string path = configFilePath(folder);
    const std::string reason = platform::file::unreadableReason(path);
    if (!reason.empty()) {
        note(path + " cannot be read (" + reason + ").\nThe default settings are used.");
        return;
    }
    ReadNotes notes;
    if (const std::string problem = firstForeignLine(path); !problem.empty())
        notes.foreign(problem);
    s.traceEnable = readFlag(kTraceSection, kEnableKey, path, notes) ? 1 : 0;
    readByte(kTraceSection, kSizeKey, path, s.traceSize, notes);
    for (size_t i = 0; i < kMiarCount; ++i) {
        if (kMiarKeys[i].kind == MiarKind::Byte)
            readByte(kMiarSection, kMiarKeys[i].name, path, gMiar[i], notes);
        else
            gMiar[i] = readFlag(kMiarSection, kMiarKeys[i].name, path, notes) ? 1 : 0;
    }
    notes.show(path);
}

bool writeConfigFile(const char* folder) {
    if (!folderKnown(folder)) return true;
    const std::string path = platform::file::resolvedPath(configFilePath(folder));
    const std::string fresh = newFileWithHeader(path);
    bool ok = false;
    if (fresh.empty()) {
        // No new file in this folder: the header is skipped and the keys go
        // into the file itself.
        ok = writeKeys(path);
    } else {
        ok = writeKeys(fresh) && platform::file::replaceFile(fresh, path);
        if (!ok) std::remove(fresh.c_str());
    }
    // A folder that takes no file is said once, not at every write of a
    // session's end, until a write there succeeds again.
    if (!ok && gUnwritableNoted != path)
        note(path + " could not be written; the trace settings and MIAR values are not saved.");
    gUnwritableNoted = ok ? "" : path;
    return ok;
}

void resetConfigState() {
    setMiarDefaults();
    gUnwritableNoted.clear();
}

}  // namespace telvora
