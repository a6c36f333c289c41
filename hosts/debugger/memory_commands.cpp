// Memory display and entry in the command window's style, the register view
// and its edits, and loading a HEX program the way the IDE loads one: the
// bytes go to the driver as code writes, and the reset that follows moves
// them to the target.

#include "hosts/debugger/memory_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cpu51/ihex.h"
#include "hosts/debugger/debugger.h"
#include "hosts/debugger/flash_commands.h"
#include "hosts/debugger/symbols.h"

namespace tlvdbg {
namespace {

// The prefix is the letter parseAddress reads and formatAddress writes, and the tag is an
// address's top byte. The mask bounds offsets, so D:0x100 is rejected.
struct Space {
    const char* prefix;
    uint8_t tag;
    uint32_t mask;  // address bits the space has
};
constexpr Space kSpaces[] = {
    {"C", AG_TAG_CODE_FF, 0xFFFFFF}, {"X", AG_TAG_XDATA, 0xFFFFFF}, {"D", AG_TAG_DATA, 0xFF},
    {"I", AG_TAG_IDATA, 0xFF},       {"P", AG_TAG_PDATA, 0xFF},
};
// Code bank n (0 to 63) is the code tag with 0x80+n in bits 16 to 23: B2:0x1234 becomes (code tag
// << 24) | 0x82 << 16 | 0x1234.
constexpr uint8_t kFirstBankSpace = 0x80;
constexpr int kMaxBank = 63;
constexpr uint32_t kDefaultDisplayLength = 128;
constexpr uint32_t kMaxDisplayLength = 0x10000;
// Each D line shows 16 bytes, and LOAD writes code in 1024-byte pieces.
constexpr int kBytesPerLine = 16;
constexpr uint32_t kRefreshCode = 0x80000000u;
constexpr uint32_t kLoadPiece = 0x400;

// Splits at commas outside quotes, keeping the quotes in the items. "1, \"a,b\"" gives 1 and "a,b"
// with its quotes. The result always holds at least one item: an empty text gives one empty item.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            out.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(trim(current));
    return out;
}

const Space* spaceOfTag(uint8_t tag) {
    for (const Space& s : kSpaces)
        if (s.tag == tag) return &s;
    return nullptr;
}

bool needSession(Debugger& dbg) {
    if (dbg.sessionRunning()) return true;
    dbg.err() << "*** No debug session (use START).\n";
    return false;
}

// On failure the driver's result address is reported when it is non-zero, else the start address.
bool writeMemory(Debugger& dbg, uint32_t address, std::vector<uint8_t>& bytes) {
    AgdiAddress record{};
    record.address = address;
    const uint32_t status = dbg.driver().AG_MemAcc(AG_MEM_WRITE, bytes.data(), &record,
                                                   static_cast<uint32_t>(bytes.size()));
    if (status == AG_OK) return true;
    dbg.err() << "*** Cannot write " << formatAddress(record.result ? record.result : address)
              << " (status " << status << ").\n";
    return false;
}

// Address, two spaces, 16 hex columns with "- " after the eighth, then the printable bytes. A
// short last line is padded so its text column lines up with the rest, and unprintable bytes show
// as '.'.
void printLine(Debugger& dbg, uint32_t address, const uint8_t* bytes, int n) {
    std::string line = formatAddress(address) + "  ";
    char hex[4];
    for (int i = 0; i < kBytesPerLine; ++i) {
        if (i == kBytesPerLine / 2) line += "- ";
        if (i < n) {
            std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
            line += hex;
        } else {
            line += "   ";
        }
    }
    line += " ";
    for (int i = 0; i < n; ++i) line += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    dbg.out() << line << "\n";
}

// Where the last display ended and how much it showed: D alone goes on.
struct DisplayPosition {
    // Kept program-wide across D commands.
    bool valid = false;
    uint32_t next = 0;
    uint32_t length = kDefaultDisplayLength;
};
DisplayPosition gDisplay;

// D <space>:<start>[,<end>]  (end inclusive; 128 bytes without one)
// D                          (on from where the last one ended)
bool displayMemory(Debugger& dbg, const std::string& args) {
    if (!needSession(dbg)) return false;
    if (args.empty()) {
        if (!gDisplay.valid) {
            dbg.err() << "*** Usage: D <space>:<address>[,<end>] (D alone goes on after that)\n";
            return false;
        }
        // D alone rebuilds an argument text and recurses. After D C:0 showed 128 bytes, next is
        // 0x80, so it runs "C:0x0080,0xFF".
        char text[40];
        const uint32_t end = gDisplay.next + gDisplay.length - 1;
        std::snprintf(text, sizeof text, "%s,0x%X", formatAddress(gDisplay.next).c_str(),
                      end & 0xFFFFFF);
        return displayMemory(dbg, text);
    }
    const std::vector<std::string> parts = splitList(args);
    uint32_t start = 0;
    if (parts.empty() || parts.size() > 2 || !parseAddress(parts[0], start)) {
        dbg.err() << "*** Usage: D <space>:<address>[,<end>], spaces C X D I P or B<n>\n";
        return false;
    }
    uint32_t length = kDefaultDisplayLength;
    // A bank byte of 0x80 or more means a banked code address with a 16-bit offset; other
    // addresses keep 24 offset bits.
    const bool banked = (start >> 16 & 0xFF) >= kFirstBankSpace;
    const uint32_t first = start & (banked ? 0xFFFF : 0xFFFFFF);
    if (parts.size() == 2) {
        uint32_t end = 0;
        // A space prefix on the end is ignored: "C:0x10,C:0x1F" gives end 0x1F and 16 bytes.
        if (!parseNumber(parts[1].substr(parts[1].find(':') + 1), end) || end < first) {
            dbg.err() << "*** Bad end address: " << parts[1] << "\n";
            return false;
        }
        length = end - first + 1;
    }
    const Space* space = spaceOfTag(static_cast<uint8_t>(start >> 24));
    const uint32_t spaceEnd = banked ? 0xFFFF : space ? space->mask : 0xFFFFFF;
    const uint32_t limit = spaceEnd - first + 1;
    // The length is cut to the space's end and to 64 KiB: D:0xF0,0x1FF asks for 0x110 bytes but
    // shows 16.
    length = std::min({length, limit, kMaxDisplayLength});
    std::vector<uint8_t> bytes(length);
    if (!readMemory(dbg, start, bytes.data(), length)) return false;
    for (uint32_t at = 0; at < length; at += kBytesPerLine)
        printLine(dbg, start + at, bytes.data() + at,
                  static_cast<int>(std::min<uint32_t>(kBytesPerLine, length - at)));
    // At the space's end the next display starts again at its beginning.
    const uint32_t after = first + length > spaceEnd ? 0 : first + length;
    // The tag and bank bits of start are kept, with the wrapped offset in the low bits: after
    // D:0xF0 showed 16 bytes, the next D starts at D:0x00.
    gDisplay = {true, (start & ~(banked ? 0xFFFFu : 0xFFFFFFu)) | after, length};
    return true;
}

bool isCodeAddress(uint32_t address) {
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    return tag == AG_TAG_CODE_FF || (tag >= kFirstBankSpace && tag <= kFirstBankSpace + kMaxBank);
}

// E <space>:<address> = value, value, "text", ...
bool enterMemory(Debugger& dbg, const std::string& args) {
    if (!needSession(dbg)) return false;
    const size_t equals = args.find('=');
    uint32_t address = 0;
    if (equals == std::string::npos || !parseAddress(trim(args.substr(0, equals)), address)) {
        dbg.err() << "*** Usage: E <space>:<address> = <value>[, <value> | \"text\"]...\n";
        return false;
    }
    // Quoted items add their characters without the quotes, and "" adds nothing. Any other item
    // must be a number up to 0xFF, and one bad item stops everything before a write. "= 1, 0x41,
    // \"hi\"" gives 01 41 68 69; an empty list after '=' fails.
    std::vector<uint8_t> bytes;
    for (const std::string& item : splitList(args.substr(equals + 1))) {
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
            bytes.insert(bytes.end(), item.begin() + 1, item.end() - 1);
            continue;
        }
        uint32_t value = 0;
        if (!parseNumber(item, value) || value > 0xFF) {
            dbg.err() << "*** Not a byte value: " << item << "\n";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    // A flash project's code memory takes no byte writes: the driver would
    // show them while the chip runs what its flash holds.
    if (isCodeAddress(address) && !loadsIntoCodeRam(dbg)) {
        dbg.err() << "*** Code memory is flash in this project: it changes only through a "
                     "download (LOAD or FLASH DOWNLOAD). Projects that upload into code RAM "
                     "(-U3) can edit it.\n";
        return false;
    }
    return writeMemory(dbg, address, bytes);
}

// How many bits each register of the view holds; the PC holds as many as
// its cell shows (four or six hex digits, by the address mode).
struct RegisterWidth {
    uint16_t firstId, lastId;
    int bits;
};
constexpr int kAsShown = 0;
// Inclusive ranges of item ids. kAsShown takes the width from the item's text; ids in no range get
// 32 bits, which skips the range check.
constexpr RegisterWidth kRegisterWidths[] = {
    {0, 7, 8},    {16, 18, 8}, {20, 20, kAsShown}, {21, 22, 8},   {23, 23, 16},  {24, 24, 8},
    {25, 25, 16}, {26, 26, 8}, {256, 256, 8},      {257, 259, 1}, {260, 260, 2}, {261, 263, 1},
};

int registerBits(const AgdiRegItem& item) {
    for (const RegisterWidth& w : kRegisterWidths) {
        if (item.id < w.firstId || item.id > w.lastId) continue;
        if (w.bits != kAsShown) return w.bits;
        // The digits after an optional "0x" are counted: "0x1234" gives 16 bits, and "0x012345"
        // gives 24.
        const char* digits = std::strncmp(item.value, "0x", 2) == 0 ? item.value + 2 : item.value;
        const size_t shown = strnlen(digits, sizeof item.value - 2);
        return shown > 4 ? 24 : 16;
    }
    return 32;
}

AgdiRegItem* findRegister(AgdiRegView* view, const std::string& name) {
    for (uint32_t i = 0; i < view->itemCount; ++i) {
        // Only the item's name up to its first space is compared, without regard to case.
        std::string itemName = view->items[i].name;
        itemName = itemName.substr(0, itemName.find(' '));
        if (itemName.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(name[k])) ==
                   std::tolower(static_cast<unsigned char>(itemName[k]));
        if (same) return &view->items[i];
    }
    return nullptr;
}

// R                 show the registers
// R <name> = <value> edit one through the register view
bool registers(Debugger& dbg, const std::string& args) {
    if (!needSession(dbg)) return false;
    AgdiRegView* view = dbg.registerView();
    if (view == nullptr) {
        dbg.err() << "*** The driver announced no register view.\n";
        return false;
    }
    if (args.empty()) {
        showRegisters(dbg);
        return true;
    }
    const size_t equals = args.find('=');
    uint32_t value = 0;
    AgdiRegItem* item =
        equals == std::string::npos ? nullptr : findRegister(view, trim(args.substr(0, equals)));
    if (item == nullptr || !parseNumber(trim(args.substr(equals + 1)), value)) {
        dbg.err() << "*** Usage: R [<register> = <value>], registers as R shows them\n";
        return false;
    }
    // The item's text tells the PC's width in the present address mode.
    view->get(&view->items[0], kRefreshCode);
    if (dbg.stopRequestPending()) return false;
    view->get(item, 0);
    const int bits = registerBits(*item);
    // bits < 32 keeps the shift defined. For an 8-bit register 0x100 >> 8 is 1, so 0x100 is
    // refused with the range 0 to 0xFF.
    if (bits < 32 && value >> bits != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "*** Value out of range: %s holds %d bit(s), 0 to 0x%X.\n",
                      trim(args.substr(0, equals)).c_str(), bits, (1u << bits) - 1);
        dbg.err() << text;
        return false;
    }
    AgdiRegValue cell{};
    cell.u32 = value;
    // A set result of 0 means the driver refused; on success the view is shown again.
    if (view->set(item, &cell) == 0) {
        dbg.err() << "*** The driver refused the register change.\n";
        return false;
    }
    showRegisters(dbg);
    return true;
}

// LOAD <file.hex>
bool load(Debugger& dbg, const std::string& args) {
    if (!needSession(dbg)) return false;
    const std::string path = trim(args);
    cpu51::HexImage image;
    // Order: read the file, download to flash unless the project loads into code RAM, hand the
    // segments over, report, load symbols, then reset. A failed symbol load is ignored.
    if (!readProgram(dbg, path, image)) return false;
    // As the IDE loads: into flash by the flash download, unless the project
    // uploads into code RAM; either way the driver then gets the program.
    if (!loadsIntoCodeRam(dbg) && !downloadIntoFlash(dbg)) return false;
    if (!handProgramOver(dbg)) return false;
    char line[160];
    std::snprintf(line, sizeof line, "Loaded %zu bytes from %s (0x%04X..0x%04X).\n",
                  image.byteCount(), path.c_str(), image.lowest(), image.highestEnd() - 1);
    dbg.out() << line;
    // The program's symbols come with it, as in the IDE; SDCC leaves them beside the HEX.
    std::string symbolError;
    (void)loadSymbols(dbg, path, &symbolError);
    resetWithProgram(dbg);
    return true;
}

}  // namespace

// Each segment goes as code-tag writes of up to 1024 bytes: 0x0A00 bytes at 0 are written at 0,
// 0x400 and 0x800 as 1024, 1024 and 512 bytes. The first failure stops the rest; no segments
// writes nothing and succeeds.
bool handProgramOver(Debugger& dbg) {
    for (const AgdiSegment& segment : dbg.segments()) {
        for (uint32_t done = 0; done < segment.length; done += kLoadPiece) {
            const uint32_t n = std::min<uint32_t>(kLoadPiece, segment.length - done);
            std::vector<uint8_t> piece(segment.data + done, segment.data + done + n);
            const uint32_t address =
                (uint32_t{AG_TAG_CODE_FF} << 24) | ((segment.start + done) & 0xFFFFFF);
            if (!writeMemory(dbg, address, piece)) return false;
        }
    }
    return true;
}

void resetWithProgram(Debugger& dbg) {
    // Set before the reset, so the "U" lines the driver queues during it are no longer dropped by
    // runDriverRequest.
    dbg.setProgramLoaded(true);
    // As the IDE does after handing the program over: the reset moves it
    // to the target, or reads what the target holds into the code view.
    dbg.driver().AG_Init(AG_INIT_RESET, nullptr);
}

namespace {

// These registrations run during static initialisation and add the four commands to the shared
// table.
const CommandRegistration kDisplay{
    {"D", "D <space>:<address>[,<end>]  display memory (spaces C X D I P, B<n> code bank)",
     displayMemory}};
const CommandRegistration kEnter{
    {"E", "E <space>:<address> = <byte>[,<byte>|\"text\"]...  enter memory", enterMemory}};
const CommandRegistration kRegisters{
    {"R", "R [<register> = <value>]  show the registers, or change one", registers}};
const CommandRegistration kLoad{
    {"LOAD", "LOAD <file.hex>  load a program: into flash, or code RAM with -U3 (then reset)",
     load}};

}  // namespace

// B2:0x1234 for a code bank, two digits for the one-byte spaces (D:0x30), and four or more digits
// for C and X. An unknown tag gets the "?" prefix.
std::string formatAddress(uint32_t address) {
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    const uint8_t bank = static_cast<uint8_t>(address >> 16);
    char text[32];
    if (tag == AG_TAG_CODE_FF && bank >= kFirstBankSpace)
        std::snprintf(text, sizeof text, "B%d:0x%04X", bank - kFirstBankSpace, address & 0xFFFF);
    else if (const Space* s = spaceOfTag(tag); s && s->mask == 0xFF)
        std::snprintf(text, sizeof text, "%s:0x%02X", s->prefix, address & 0xFF);
    else
        std::snprintf(text, sizeof text, "%s:0x%04X", s ? s->prefix : "?", address & 0xFFFFFF);
    return text;
}

bool readMemory(Debugger& dbg, uint32_t address, uint8_t* out, uint32_t n) {
    AgdiAddress record{};
    record.address = address;
    const uint32_t status = dbg.driver().AG_MemAcc(AG_MEM_READ, out, &record, n);
    if (status == AG_OK) return true;
    dbg.err() << "*** Cannot read " << formatAddress(record.result ? record.result : address)
              << " (status " << status << ").\n";
    return false;
}

// Decimal unless "0x" leads or "h" ends the text: "0x1F" and "1Fh" give 31, and "FF" fails as
// decimal. At most 8 digits keep hex inside 32 bits. The first digit must be a hex digit, so
// strtoul's sign and space handling can't let "-1" or "+5" through.
bool parseNumber(const std::string& raw, uint32_t& value) {
    const std::string text = trim(raw);
    if (text.empty()) return false;
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        base = 16;
        digits.pop_back();
    }
    if (digits.empty() || digits.size() > 8) return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(digits.c_str(), &end, base);
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool parseAddress(const std::string& raw, uint32_t& address) {
    const std::string text = trim(raw);
    const size_t colon = text.find(':');
    uint32_t offset = 0;
    if (colon == std::string::npos) {
        if (!parseNumber(text, offset) || offset > 0xFFFFFF) return false;
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | offset;
        return true;
    }
    const std::string prefix = trim(text.substr(0, colon));
    if (!parseNumber(text.substr(colon + 1), offset)) return false;
    if (prefix.size() > 1 && (prefix[0] == 'B' || prefix[0] == 'b')) {
        uint32_t bank = 0;
        if (!parseNumber(prefix.substr(1), bank) || bank > kMaxBank || offset > 0xFFFF)
            return false;
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | ((kFirstBankSpace + bank) << 16) | offset;
        return true;
    }
    for (const Space& s : kSpaces) {
        if (prefix.size() == 1 &&
            std::toupper(static_cast<unsigned char>(prefix[0])) == s.prefix[0]) {
            if (offset > s.mask) return false;
            address = (uint32_t{s.tag} << 24) | offset;
            return true;
        }
    }
    return false;
}

void showRegisters(Debugger& dbg) {
    AgdiRegView* view = dbg.registerView();
    if (view == nullptr || view->itemCount == 0) return;
    // The view is refreshed once; a stop request raised by that prints nothing. Then each group
    // gives one line of "name=value" pairs for its items, with '*' after the changed ones.
    view->get(&view->items[0], kRefreshCode);
    if (dbg.stopRequestPending()) return;
    for (uint32_t group = 0; group < view->groupCount; ++group) {
        std::string line = std::string(view->groups[group].name) + ":";
        for (uint32_t i = 0; i < view->itemCount; ++i) {
            AgdiRegItem& item = view->items[i];
            if (item.group != group) continue;
            view->get(&item, 0);
            std::string name = item.name;
            name = name.substr(0, name.find(' '));
            line += " " + name + "=" + item.value + (item.changed ? "*" : "");
        }
        dbg.out() << line << "\n";
    }
}

}  // namespace tlvdbg
