// Memory display and entry in the command window's style, the register view
// and its edits, and loading a HEX program the way the IDE loads one: the
// bytes go to the driver as code writes, and the reset that follows moves
// them to the target.

#include "frontend/memory_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cpu51/ihex.h"
#include "frontend/engine.h"
#include "frontend/run_commands.h"
#include "frontend/symbols.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

// One memory space for D, E and typed addresses: its letter, the tag kept in an address's top
// byte, and the mask of offsets it allows.
struct DisplaySpace {
    const char* prefix;
    uint8_t tag;
    uint32_t mask;  // address bits the space has
};
// parseAddress takes the first entry whose letter matches, and spaceOfTag the first whose tag
// matches. Code and xdata take 24-bit offsets; the others take 8-bit offsets.
constexpr DisplaySpace kDisplaySpaces[] = {
    {"C", AG_TAG_CODE_FF, 0xFFFFFF}, {"X", AG_TAG_XDATA, 0xFFFFFF}, {"D", AG_TAG_DATA, 0xFF},
    {"I", AG_TAG_IDATA, 0xFF},       {"P", AG_TAG_PDATA, 0xFF},
};
using hostaddr::kFirstBankSpace;
// Banks B0 to B63 are accepted; each is the code tag with kFirstBankSpace plus the bank number in
// the address's third byte.
constexpr int kMaxBank = 63;
constexpr uint32_t kDefaultDisplayLength = 128;
// No single display reads more than 64 KiB, whatever end is given.
constexpr uint32_t kMaxDisplayLength = 0x10000;
constexpr int kBytesPerLine = 16;

// Splits at commas outside double quotes and trims each item. The quotes stay in the item, so 1,
// "a,b", 2 gives three items, and empty text gives one empty item.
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

// Returns the first space with the tag, or null for a tag that no entry has.
const DisplaySpace* spaceOfTag(uint8_t tag) {
    for (const DisplaySpace& s : kDisplaySpaces)
        if (s.tag == tag) return &s;
    return nullptr;
}

bool writeMemory(Engine& dbg, uint32_t address, std::vector<uint8_t>& bytes) {
    std::string error;
    if (dbg.target().write(address, bytes.data(), static_cast<uint32_t>(bytes.size()), &error))
        return true;
    return dbg.fail("Cannot write ", formatAddress(address), error, ".");
}

// Prints the address and n hex bytes, with "- " after the eighth byte. Missing bytes become blanks
// so that the character column lines up on a short last line, and unprintable bytes show as '.' in
// that column.
void printLine(Engine& dbg, uint32_t address, const uint8_t* bytes, int n) {
    std::string line = formatAddress(address) + "  ";
    // Room for "XX " and the terminator.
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
    // Set by the first display; until then D alone fails with its usage.
    bool valid = false;
    // The next address to show, keeping its tag and bank bits.
    uint32_t next = 0;
    uint32_t length = kDefaultDisplayLength;
};
// Shared by every D command; each display overwrites it.
DisplayPosition gDisplay;

// D <space>:<start>[,<end>]  (end inclusive; 128 bytes without one)
// D                          (on from where the last one ended)
bool displayMemory(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (args.empty()) {
        if (!gDisplay.valid) {
            return dbg.fail("Usage: D <space>:<address>[,<end>] (D alone goes on after that)");
        }
        char text[40];
        // D alone builds "<next>,0x<end>" and calls itself, so the last length is kept: after
        // X:0x0000 to X:0x007F it asks for X:0x0080,0xFF.
        const uint32_t end = gDisplay.next + gDisplay.length - 1;
        std::snprintf(text, sizeof text, "%s,0x%X", formatAddress(gDisplay.next).c_str(),
                      end & 0xFFFFFF);
        return displayMemory(dbg, text);
    }
    const std::vector<std::string> parts = splitList(args);
    uint32_t start = 0;
    if (parts.empty() || parts.size() > 2 || !resolveAddress(dbg, parts[0], start)) {
        return dbg.fail("Usage: D <space>:<address>[,<end>], spaces C X D I P or B<n>");
    }
    uint32_t length = kDefaultDisplayLength;
    // A code bank's number sits in bits 16 to 23, and its offsets are 16 bits; the other spaces
    // keep 24-bit offsets.
    const bool banked = (start >> 16 & 0xFF) >= kFirstBankSpace;
    const uint32_t first = start & (banked ? 0xFFFF : 0xFFFFFF);
    if (parts.size() == 2) {
        uint32_t end = 0;
        // The end may carry a space prefix, which is dropped. With no colon, find gives npos and
        // npos + 1 wraps to 0, so the whole item is parsed. An end below the start is refused.
        if (!resolveValue(dbg, parts[1].substr(parts[1].find(':') + 1), end) || end < first) {
            return dbg.fail("Bad end address: ", parts[1]);
        }
        length = end - first + 1;
    }
    // The length is cut at the space's last offset and at the 64 KiB limit: D:0xF0 with the
    // default 128 bytes shows only 16 bytes, 0xF0 to 0xFF.
    const DisplaySpace* space = spaceOfTag(static_cast<uint8_t>(start >> 24));
    const uint32_t spaceEnd = banked ? 0xFFFF : space ? space->mask : 0xFFFFFF;
    const uint32_t limit = spaceEnd - first + 1;
    length = std::min({length, limit, kMaxDisplayLength});
    std::vector<uint8_t> bytes(length);
    // All bytes are read in one call; on failure readMemory has already reported the error.
    if (!readMemory(dbg, start, bytes.data(), length)) return false;
    for (uint32_t at = 0; at < length; at += kBytesPerLine)
        printLine(dbg, start + at, bytes.data() + at,
                  static_cast<int>(std::min<uint32_t>(kBytesPerLine, length - at)));
    // At the space's end the next display starts again at its beginning.
    const uint32_t after = first + length > spaceEnd ? 0 : first + length;
    // The tag and bank bits of start are kept and only the offset is replaced. After D:0xF0 to
    // D:0xFF the offset wraps to 0, so D alone shows D:0x00 next.
    gDisplay = {true, (start & ~(banked ? 0xFFFFu : 0xFFFFFFu)) | after, length};
    return true;
}

// E <space>:<address> = value, value, "text", ...
bool enterMemory(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    const size_t equals = args.find('=');
    uint32_t address = 0;
    if (equals == std::string::npos ||
        !resolveAddress(dbg, trim(args.substr(0, equals)), address)) {
        return dbg.fail("Usage: E <space>:<address> = <value>[, <value> | \"text\"]...");
    }
    std::vector<uint8_t> bytes;
    for (const std::string& item : splitList(args.substr(equals + 1))) {
        // A quoted item adds its characters as bytes, without the quotes and without a terminating
        // zero.
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
            bytes.insert(bytes.end(), item.begin() + 1, item.end() - 1);
            continue;
        }
        uint32_t value = 0;
        // Every other item must parse as a number from 0 to 0xFF. The first bad item fails the
        // whole command before anything is written.
        if (!parseNumber(item, value) || value > 0xFF) {
            return dbg.fail("Not a byte value: ", item);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    std::string why;
    // Code addresses are written only when the target allows code edits; this check comes after
    // parsing, so syntax errors are reported first.
    if (isCodeAddress(address) && !dbg.target().codeEditable(why)) {
        return dbg.fail(why);
    }
    // All the bytes go in one write, starting at the address.
    return writeMemory(dbg, address, bytes);
}

// How many bits each register of R's layout holds; the PC as many as the
// address mode gives it.
struct RegisterWidth {
    const char* names;  // separated by blanks
    int bits;
};
// A name found in none of these lists gets 32 bits from registerBits, which turns off the range
// check.
constexpr RegisterWidth kRegisterWidths[] = {
    {"r0 r1 r2 r3 r4 r5 r6 r7 a b sp acon dpx0 dpx1 mxax psw", 8},
    {"dptr0 dptr1", 16},
    {"p f1 ov f0 ac cy", 1},
    {"rs", 2},
};

// PC is matched in any case and is 24 bits in wide mode, otherwise 16. Other names are lower-cased
// and looked up as whole blank-separated words, so "R0" matches "r0".
int registerBits(Engine& dbg, const std::string& name) {
    if (upper(name) == "PC") return dbg.target().wideMode() ? 24 : 16;
    for (const RegisterWidth& w : kRegisterWidths) {
        const std::string names = std::string(" ") + w.names + " ";
        std::string key = name;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (names.find(" " + key + " ") != std::string::npos) return w.bits;
    }
    return 32;
}

// R                 show the registers
// R <name> = <value> change one (a symbol or expression as the value)
bool registers(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    if (args.empty()) {
        showRegisters(dbg);
        return true;
    }
    const size_t equals = args.find('=');
    uint32_t value = 0;
    const std::string name = equals == std::string::npos ? "" : trim(args.substr(0, equals));
    if (name.empty() || !resolveValue(dbg, trim(args.substr(equals + 1)), value)) {
        return dbg.fail("Usage: R [<register> = <value>], registers as R shows them");
    }
    const int bits = registerBits(dbg, name);
    // The bits < 32 guard keeps the shift below the type's width. rs holds 2 bits, so the value 4
    // gives 4 >> 2 = 1 and is refused with the range 0 to 0x3.
    if (bits < 32 && value >> bits != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Value out of range: %s holds %d bit(s), 0 to 0x%X.",
                      name.c_str(), bits, (1u << bits) - 1);
        return dbg.fail(text);
    }
    std::string error;
    // The target performs the change; when it fails with an empty error, the usage text is shown
    // instead.
    if (!dbg.target().setRegister(name, value, error)) {
        return dbg.fail(error.empty() ? "Usage: R [<register> = <value>]" : error);
    }
    // After a change the whole view is printed again; the changed value is starred when an earlier
    // view exists to compare with.
    showRegisters(dbg);
    return true;
}

// LOAD <file.hex> or LOAD "path with spaces"
bool load(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    const std::string path = unquote(args);
    cpu51::HexImage image;
    // The HEX file is parsed before anything reaches the target, so a file that cannot be read
    // stops the command early.
    if (!readHexProgram(dbg, path, image)) return false;
    std::string error;
    const bool loaded = dbg.target().loadProgram(path, image, error);
    // A refused load clears the symbol table. When the refusal carries no error text, no message
    // is added here.
    if (!loaded) {
        symbols().clear();
        if (!error.empty()) return dbg.fail(error);
        return false;
    }
    dbg.setProgramLoaded(true);
    // The program's symbols come with it, as in the IDE; SDCC leaves them beside the HEX.
    std::string symbolError;
    // The note from loadSymbols ends the summary line.
    const std::string symbolNote = loadSymbols(dbg, path, &symbolError);
    char line[200];
    // The range runs from the lowest address to the last byte, highestEnd - 1.
    std::snprintf(line, sizeof line, "Loaded %zu bytes from %s (0x%04X..0x%04X)%s.\n",
                  image.byteCount(), path.c_str(), image.lowest(), image.highestEnd() - 1,
                  symbolNote.c_str());
    dbg.out() << line;
    return true;
}

const CommandRegistration kDisplay{
    {"D", "D <space>:<address>[,<end>]  display memory (spaces C X D I P, B<n> code bank)",
     displayMemory, kOnBoth, true}};
const CommandRegistration kEnter{
    {"E", "E <space>:<address> = <byte>[,<byte>|\"text\"]...  enter memory", enterMemory}};
const CommandRegistration kRegisters{
    {"R", "R [<register> = <value>]  show the registers, or change one", registers}};
const CommandRegistration kLoad{
    {"LOAD",
     "LOAD <file.hex>|\"path\"  load a program and its symbols (driver: into flash, or code "
     "RAM with -U3, then reset)",
     load}};

}  // namespace

bool readHexProgram(Engine& dbg, const std::string& path, cpu51::HexImage& image) {
    // An empty path fails with the usage before any file is opened; otherwise readHexFile's
    // message is passed on.
    if (path.empty()) return dbg.fail("Usage: LOAD <file.hex>");
    cpu51::HexError error;
    if (!cpu51::readHexFile(path, image, error))
        return dbg.fail("Cannot load ", path, ": ", error.message);
    return true;
}

// Banked code addresses print as B<n>:0xNNNN, 8-bit spaces with two digits, and the rest with at
// least four. An unknown tag prints as "?". An idata offset 0x80 prints as I:0x80.
std::string formatAddress(uint32_t address) {
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    const uint8_t bank = static_cast<uint8_t>(address >> 16);
    char text[32];
    if (tag == AG_TAG_CODE_FF && bank >= kFirstBankSpace)
        std::snprintf(text, sizeof text, "B%d:0x%04X", bank - kFirstBankSpace, address & 0xFFFF);
    else if (const DisplaySpace* s = spaceOfTag(tag); s && s->mask == 0xFF)
        std::snprintf(text, sizeof text, "%s:0x%02X", s->prefix, address & 0xFF);
    else
        std::snprintf(text, sizeof text, "%s:0x%04X", s ? s->prefix : "?", address & 0xFFFFFF);
    return text;
}

bool isCodeAddress(uint32_t address) {
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    // True for the code tag, and for a top byte from kFirstBankSpace to kFirstBankSpace + 63.
    return tag == AG_TAG_CODE_FF || (tag >= kFirstBankSpace && tag <= kFirstBankSpace + kMaxBank);
}

bool readMemory(Engine& dbg, uint32_t address, uint8_t* out, uint32_t n) {
    std::string error;
    if (dbg.target().read(address, out, n, &error)) return true;
    return dbg.fail("Cannot read ", formatAddress(address), error, ".");
}

// Accepts decimal, a 0x prefix or an h suffix: "1Fh", "0x1F" and "31" all give 31. At most eight
// digits keeps any value within 32 bits. Requiring the first digit to be a hex digit refuses a
// sign or blank that strtoul would skip, and end must reach the terminator, so "12a" fails as
// decimal.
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

// Without a colon the text is a 24-bit code offset. With a colon, B<n> gives bank n's code address
// and a single letter in either case picks a space. Offsets beyond a space's mask, or beyond
// 0xFFFF in a bank, are refused: D:0x80 is accepted and D:0x100 is not.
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
    // "B" alone has size 1 and falls through to the letters; no space has that letter, so parsing
    // fails.
    if (prefix.size() > 1 && (prefix[0] == 'B' || prefix[0] == 'b')) {
        uint32_t bank = 0;
        if (!parseNumber(prefix.substr(1), bank) || bank > kMaxBank || offset > 0xFFFF)
            return false;
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | ((kFirstBankSpace + bank) << 16) | offset;
        return true;
    }
    for (const DisplaySpace& s : kDisplaySpaces) {
        if (prefix.size() == 1 &&
            std::toupper(static_cast<unsigned char>(prefix[0])) == s.prefix[0]) {
            if (offset > s.mask) return false;
            address = (uint32_t{s.tag} << 24) | offset;
            return true;
        }
    }
    return false;
}

void showRegisters(Engine& dbg) {
    Registers now;
    // Nothing prints when the target is closed or the registers cannot be read.
    if (!dbg.target().isOpen() || !dbg.target().registers(now)) return;
    // A refresh that lost the probe shows nothing stale.
    if (dbg.sessionLostPending()) return;
    // last and haveLast persist across calls. Each value that differs from the previous view is
    // marked "*", starting with the second view.
    static Registers last;
    static bool haveLast = false;
    const bool wide = dbg.target().wideMode();
    std::string line;
    auto item = [&](const char* name, const char* format, uint32_t value, uint32_t before) {
        char text[40];
        std::snprintf(text, sizeof text, format, value);
        line += std::string(" ") + name + "=" + text + (haveLast && value != before ? "*" : "");
    };
    line = "Regs:";
    for (int i = 0; i < 8; ++i) {
        const char names[8][3] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
        item(names[i], "0x%02x", now.r[i], last.r[i]);
    }
    dbg.out() << line << "\n";
    line = "Sys:";
    item("a", "0x%02x", now.a, last.a);
    item("b", "0x%02x", now.b, last.b);
    item("sp", "0x%02x", now.sp, last.sp);
    // PC is passed as its own previous value, so it is never starred.
    item("PC", wide ? "0x%06x" : "0x%04x", now.pc, now.pc);
    item("acon", "0x%02x", now.acon, last.acon);
    item("dpx0", "0x%02x", now.dpx0, last.dpx0);
    item("dptr0", "0x%04x", now.dptr0, last.dptr0);
    item("dpx1", "0x%02x", now.dpx1, last.dpx1);
    item("dptr1", "0x%04x", now.dptr1, last.dptr1);
    item("mxax", "0x%02x", now.mxax, last.mxax);
    item("psw", "0x%02x", now.psw, last.psw);
    // PSW bit fields by mask and shift; rs takes two bits, so psw 0x18 shows rs=3.
    const struct {
        const char* name;
        uint8_t mask;
        int shift;
    } bits[] = {{"p", 0x01, 0},  {"f1", 0x02, 1}, {"ov", 0x04, 2}, {"rs", 0x18, 3},
                {"f0", 0x20, 5}, {"ac", 0x40, 6}, {"cy", 0x80, 7}};
    for (const auto& b : bits)
        item(b.name, "%d", (now.psw & b.mask) >> b.shift, (last.psw & b.mask) >> b.shift);
    dbg.out() << line << "\n";
    // The one count of the simulator's clock that its Main Clock dialog shows.
    if (now.instructionsKnown)
        dbg.out() << "Instructions: " << now.instructions << " (the Main Clock dialog's count)\n";
    // The comparison base moves only after a full view, so a call that returns early keeps the
    // older values.
    last = now;
    haveLast = true;
}

}  // namespace frontend
