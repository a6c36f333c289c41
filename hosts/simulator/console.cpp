#include "hosts/simulator/console.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "cpu51/disasm.h"
#include "cpu51/ihex.h"
#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"
#include "simhost/escapes.h"

namespace tlvsim {

namespace {

constexpr uint32_t kDefaultDumpBytes = 64;
constexpr uint32_t kUnassembleLines = 10;
constexpr uint64_t kTraceShown = 200;  // a long T prints only its last lines

// S0IN = "text": the UART queues each character in turn.
bool writeSerialInput(SimHost& host, VtrCell& vtr, const std::string& text) {
    const AGSIVTR handle = static_cast<AGSIVTR>(&vtr - host.vtrs().data() + 1);
    for (size_t i = 0; i < text.size();) host.writeVtr(handle, nextCharacter(text, i));
    return true;
}

// Strings written to VTRs. An entry per VTR that takes text.
constexpr std::array<StringVtr, 1> kStringVtrs{{{"S0IN", &writeSerialInput}}};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// 0x1F, 1Fh, 31, 0b101 style numbers.
bool parseValue(const std::string& text, uint32_t& value) {
    std::string t = trim(text);
    if (t.empty()) return false;
    int base = 10;
    size_t start = 0, end = t.size();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (t.back() == 'h' || t.back() == 'H') {
        base = 16;
        end = t.size() - 1;
    }
    if (start >= end) return false;
    uint64_t v = 0;
    for (size_t i = start; i < end; ++i) {
        char c = t[i];
        int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c)) ? std::toupper(c) - 'A' + 10
                                                               : 99;
        if (d >= base) return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

enum class Space { Code, Xdata, Data, Idata };

struct SpaceAddress {
    Space space = Space::Code;
    uint32_t address = 0;
};

bool parseSpaceAddress(const std::string& text, SpaceAddress& out, bool spaceRequired) {
    std::string t = trim(text);
    if (t.size() > 2 && t[1] == ':') {
        switch (std::toupper(static_cast<unsigned char>(t[0]))) {
            case 'C':
                out.space = Space::Code;
                break;
            case 'X':
                out.space = Space::Xdata;
                break;
            case 'D':
                out.space = Space::Data;
                break;
            case 'I':
                out.space = Space::Idata;
                break;
            default:
                return false;
        }
        t = t.substr(2);
    } else if (spaceRequired) {
        return false;
    }
    if (!parseValue(t, out.address)) return false;
    uint32_t limit =
        out.space == Space::Data || out.space == Space::Idata ? 0x100 : cpu51::kSpaceSize;
    return out.address < limit;
}

const char* spaceLetter(Space s) {
    switch (s) {
        case Space::Code:
            return "C";
        case Space::Xdata:
            return "X";
        case Space::Data:
            return "D";
        case Space::Idata:
            return "I";
    }
    return "?";
}

uint8_t readSpace(SimHost& host, Space space, uint32_t address) {
    cpu51::Cpu& cpu = host.cpu();
    switch (space) {
        case Space::Code:
            return cpu.code(address);
        case Space::Xdata:
            return cpu.xdata(address);
        case Space::Data:
            return address < 0x80 ? cpu.iram(static_cast<uint8_t>(address))
                                  : cpu.sfr(static_cast<uint8_t>(address));
        case Space::Idata:
            return cpu.iram(static_cast<uint8_t>(address));
    }
    return 0;
}

void writeSpace(SimHost& host, Space space, uint32_t address, uint8_t value) {
    cpu51::Cpu& cpu = host.cpu();
    switch (space) {
        case Space::Code:
            cpu.setCode(address, value);
            break;
        case Space::Xdata:
            cpu.setXdata(address, value);
            break;
        case Space::Data:
            if (address < 0x80)
                cpu.setIram(static_cast<uint8_t>(address), value);
            else
                host.writeSfr(address, value, 0xFF);
            break;
        case Space::Idata:
            cpu.setIram(static_cast<uint8_t>(address), value);
            break;
    }
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// "Timer &0" and "timer 0" name the same item.
std::string menuKey(const std::string& text) {
    std::string key;
    for (char c : text)
        if (c != '&' && c != '"')
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return trim(key);
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(trim(part));
    return parts;
}

platform::ui::Dialog* findOpenDialog(const std::string& key) {
    uint32_t id = 0;
    bool numeric = parseValue(key, id);
    for (platform::ui::Dialog* d : platform::ui::openDialogs()) {
        if (numeric && d->dialogTemplate().resourceId == static_cast<int>(id)) return d;
        if (menuKey(d->dialogTemplate().caption) == menuKey(key)) return d;
    }
    return nullptr;
}

}  // namespace

// clang-format off
constexpr Console::Command kCommands[] = {
    {"LOAD", "LOAD file.hex", "load an Intel HEX file into code memory", &Console::load},
    {"G", "G [addr]", "run (until addr, a breakpoint or the program's end)", &Console::go},
    {"T", "T [n]", "execute n instructions (1), showing each", &Console::trace},
    {"BS", "BS addr", "set a breakpoint", &Console::breakSet},
    {"BK", "BK n|*", "kill breakpoint n (from BL) or all", &Console::breakKill},
    {"BL", "BL", "list the breakpoints", &Console::breakList},
    {"U", "U [addr]", "unassemble code", &Console::unassemble},
    {"D", "D C:addr [, end]", "display memory (C: X: D: I:)", &Console::display},
    {"E", "E X:addr = v, ...", "enter bytes into memory", &Console::enter},
    {"R", "R", "show the CPU registers", &Console::registers},
    {"RESET", "RESET", "reset the CPU and the peripherals", &Console::reset},
    {"VTR", "VTR", "list the virtual registers (pins and signals) with their values", &Console::listVtrs},
    {"MENU", "MENU [item]", "list the peripheral menu, or open/close an item's dialog", &Console::menu},
    {"DLG", "DLG [dialog [action]]", "show open dialogs, or act on one (see the actions below)", &Console::dialog},
    {"HELP", "HELP", "this list", &Console::showHelp},
    {"EXIT", "EXIT", "leave tlvsim", &Console::quit},
};
// clang-format on

Console::Console(SimHost& host, std::ostream& out) : host_(host), out_(out) {
    host_.libraryReset = [this](uint32_t address) { reportLibraryReset(address); };
}

// The watchdog says so in WTRF, which the reset leaves set.
void Console::reportLibraryReset(uint32_t address) {
    endSerialLine();
    const SfrName* wtrf = host_.findSfr("WTRF");
    const bool watchdog = wtrf != nullptr && wtrf->kind == AGSI_SFR_BIT &&
                          (host_.cpu().sfr(wtrf->address) >> wtrf->bit) & 1;
    out_ << (watchdog ? "Watchdog reset" : "Reset by the peripherals") << " at " << hex(address, 4)
         << "\n";
}

std::string Console::help() {
    std::ostringstream text;
    for (const Command& c : kCommands) {
        text << "  " << c.usage;
        for (size_t n = std::string(c.usage).size(); n < 26; ++n) text << ' ';
        text << c.summary << "\n";
    }
    text << "  NAME                      show an SFR, bit or VTR (TMOD, TR0, PORT1)\n"
            "  NAME = value              assign it (PORT1 = 0x0F, S0IN = 0x41, TR0 = 1)\n"
            "  S0IN = \"text\"             queue each character for the UART (C escapes)\n"
            "Dialog actions (DLG <caption or resource id> <action>):\n"
         << platform::ui::kDialogActionHelp;
    return text.str();
}

bool Console::fail(const std::string& message) {
    endSerialLine();
    out_ << "*** Error: " << message << "\n";
    return false;
}

void Console::serialCharacter(uint32_t value) {
    char c = static_cast<char>(value & 0xFF);
    out_ << c;
    serialOpenLine_ = c != '\n';
}

void Console::endSerialLine() {
    if (serialOpenLine_) out_ << "\n";
    serialOpenLine_ = false;
}

bool Console::executeAll(const std::string& commands) {
    bool ok = true;
    std::string current;
    bool quoted = false;
    for (char c : commands) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            ok = execute(current) && ok;
            current.clear();
            if (quit_) return ok;
        } else {
            current += c;
        }
    }
    return execute(current) && ok;
}

bool Console::execute(const std::string& rawLine) {
    std::string line = trim(rawLine);
    if (line.empty() || line[0] == ';' || line[0] == '#') return true;
    bool ok;
    size_t equals = line.find('=');
    std::string first = line.substr(0, line.find_first_of(" \t"));
    if (equals != std::string::npos && isIdentifier(trim(line.substr(0, equals)))) {
        ok = assign(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    } else {
        const Command* command = nullptr;
        for (const Command& c : kCommands)
            if (upper(first) == c.name) command = &c;
        if (command != nullptr) {
            ok = (this->*command->run)(trim(line.substr(first.size())));
        } else if (line == first && isIdentifier(first)) {
            ok = show(first);
        } else {
            ok = fail("unknown command \"" + first + "\" (HELP lists the commands)");
        }
    }
    endSerialLine();
    return ok;
}

// ---- registers and VTRs by name ----------------------------------------------------------

bool Console::show(const std::string& name) {
    if (const SfrName* s = host_.findSfr(name)) {
        uint8_t value = host_.cpu().sfr(s->address);
        if (s->kind == AGSI_SFR_BYTE)
            out_ << s->name << " = " << hex(value, 2) << "\n";
        else
            out_ << s->name << " = " << ((value >> s->bit) & 1) << "\n";
        return true;
    }
    if (const VtrCell* v = host_.findVtr(name)) {
        showVtr(*v);
        return true;
    }
    return fail("unknown command or register \"" + name + "\"");
}

bool Console::assign(const std::string& name, const std::string& text) {
    VtrCell* vtr = host_.findVtr(name);
    if (!text.empty() && text.front() == '"') {
        if (text.size() < 2 || text.back() != '"') return fail("missing closing quote");
        for (const StringVtr& s : kStringVtrs)
            if (vtr != nullptr && s.write != nullptr && upper(s.name) == upper(vtr->name))
                return s.write(host_, *vtr, text.substr(1, text.size() - 2));
        return fail(name + " takes numbers, not text");
    }
    uint32_t value = 0;
    if (!parseValue(text, value)) return fail("\"" + text + "\" is not a number");
    if (const SfrName* s = host_.findSfr(name)) {
        if (s->kind == AGSI_SFR_BYTE) {
            if (value > 0xFF) return fail(name + " is an 8-bit register");
            host_.writeSfr(s->address, value, 0xFF);
        } else {
            if (value > 1) return fail(name + " is a bit: 0 or 1");
            host_.writeSfr(s->address, value << s->bit, 1u << s->bit);
        }
        afterUserAction();
        return true;
    }
    if (vtr != nullptr) {
        host_.writeVtr(static_cast<AGSIVTR>(vtr - host_.vtrs().data() + 1), value);
        afterUserAction();
        return true;
    }
    return fail("unknown register \"" + name + "\"");
}

// ---- program and run control -----------------------------------------------------------------

bool Console::load(const std::string& arguments) {
    if (arguments.empty()) return fail("LOAD needs a file name");
    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHexFile(arguments, image, error))
        return fail("cannot load " + arguments + ": " + error.message);
    cpu51::loadHexIntoCode(image, host_.cpu());
    out_ << "Loaded " << image.byteCount() << " bytes from " << arguments << "\n";
    nextUnassemble_ = 0;
    return true;
}

void Console::reportStop(const RunOutcome& outcome) {
    endSerialLine();
    const char* why = "";
    switch (outcome.cause) {
        case StopCause::Limit:
            why = "instruction limit";
            break;
        case StopCause::Breakpoint:
            why = "breakpoint";
            break;
        case StopCause::ProgramEnd:
            why = "program end";
            break;
        case StopCause::Interrupted:
            why = "interrupted";
            break;
        case StopCause::Reset:
            why = "reset";
            break;
    }
    out_ << "Stopped (" << why << ") at " << hex(host_.cpu().pc(), 4) << " after "
         << outcome.executed << " instructions\n";
    nextUnassemble_ = host_.cpu().pc();
    afterUserAction();
}

bool Console::go(const std::string& arguments) {
    std::optional<uint32_t> until;
    if (!arguments.empty()) {
        uint32_t address = 0;
        if (!parseValue(arguments, address) || address >= cpu51::kSpaceSize)
            return fail("G needs a code address");
        until = address;
    }
    reportStop(host_.run(0, until));
    return true;
}

bool Console::trace(const std::string& arguments) {
    uint32_t count = 1;
    if (!arguments.empty() && (!parseValue(arguments, count) || count == 0))
        return fail("T needs a positive count");
    uint64_t shown = 0;
    RunOutcome outcome = host_.step(count, [&](uint32_t address) {
        if (count - shown++ > kTraceShown) return;
        endSerialLine();
        out_ << hex(address, 4) << "  " << cpu51::disassemble(host_.cpu(), address).text << "\n";
    });
    if (count > kTraceShown) out_ << "(" << count - kTraceShown << " earlier lines not shown)\n";
    reportStop(outcome);
    return true;
}

bool Console::breakSet(const std::string& arguments) {
    uint32_t address = 0;
    if (!parseValue(arguments, address) || address >= cpu51::kSpaceSize)
        return fail("BS needs a code address");
    if (std::find(host_.breakpoints.begin(), host_.breakpoints.end(), address) ==
        host_.breakpoints.end())
        host_.breakpoints.push_back(address);
    return true;
}

bool Console::breakKill(const std::string& arguments) {
    if (arguments == "*") {
        host_.breakpoints.clear();
        return true;
    }
    uint32_t n = 0;
    if (!parseValue(arguments, n) || n >= host_.breakpoints.size())
        return fail("BK needs a breakpoint number from BL, or *");
    host_.breakpoints.erase(host_.breakpoints.begin() + n);
    return true;
}

bool Console::breakList(const std::string&) {
    for (size_t n = 0; n < host_.breakpoints.size(); ++n)
        out_ << n << ": C:" << hex(host_.breakpoints[n], 4) << "\n";
    return true;
}

bool Console::unassemble(const std::string& arguments) {
    uint32_t address = nextUnassemble_;
    if (!arguments.empty()) {
        SpaceAddress where;
        if (!parseSpaceAddress(arguments, where, false) || where.space != Space::Code)
            return fail("U needs a code address");
        address = where.address;
    }
    for (uint32_t n = 0; n < kUnassembleLines; ++n) {
        cpu51::Disassembly d = cpu51::disassemble(host_.cpu(), address);
        out_ << hex(address, 4) << "  " << d.text << "\n";
        address = (address + d.length) % cpu51::kSpaceSize;
    }
    nextUnassemble_ = address;
    return true;
}

bool Console::display(const std::string& arguments) {
    std::vector<std::string> parts = splitCommas(arguments);
    SpaceAddress from;
    if (parts.empty() || parts.size() > 2 || !parseSpaceAddress(parts[0], from, true))
        return fail("D needs a start like C:0x0000, X:0x100, D:0x80 or I:0x20");
    uint32_t end = from.address + kDefaultDumpBytes - 1;
    if (parts.size() == 2) {
        SpaceAddress to = from;
        if (!parseSpaceAddress(parts[1], to, false) || to.space != from.space ||
            to.address < from.address)
            return fail("the end must be in the same space and not below the start");
        end = to.address;
    }
    uint32_t limit = from.space == Space::Data || from.space == Space::Idata ? 0xFF : 0xFFFFFF;
    end = std::min(end, limit);
    for (uint32_t line = from.address & ~0xFu; line <= end; line += 16) {
        out_ << spaceLetter(from.space) << ":" << hex(line, 4) << " ";
        for (uint32_t a = line; a < line + 16; ++a) {
            if (a < from.address || a > end)
                out_ << "   ";
            else
                out_ << ' ' << hex(readSpace(host_, from.space, a), 2).substr(2);
        }
        out_ << "\n";
        if (line + 16 < line) break;
    }
    return true;
}

bool Console::enter(const std::string& arguments) {
    size_t equals = arguments.find('=');
    SpaceAddress at;
    if (equals == std::string::npos || !parseSpaceAddress(arguments.substr(0, equals), at, true))
        return fail("E needs X:addr = value, ...");
    std::vector<uint8_t> bytes;
    for (const std::string& part : splitCommas(arguments.substr(equals + 1))) {
        uint32_t value = 0;
        if (!parseValue(part, value) || value > 0xFF) return fail("\"" + part + "\" is not a byte");
        bytes.push_back(static_cast<uint8_t>(value));
    }
    uint32_t limit =
        at.space == Space::Data || at.space == Space::Idata ? 0x100 : cpu51::kSpaceSize;
    if (bytes.empty() || at.address + bytes.size() > limit) return fail("nothing to enter there");
    for (size_t n = 0; n < bytes.size(); ++n)
        writeSpace(host_, at.space, at.address + static_cast<uint32_t>(n), bytes[n]);
    afterUserAction();
    return true;
}

bool Console::registers(const std::string&) {
    cpu51::Cpu& cpu = host_.cpu();
    out_ << "PC=" << hex(cpu.pc(), 4) << " A=" << hex(cpu.a(), 2) << " B=" << hex(cpu.sfr(0xF0), 2)
         << " SP=" << hex(cpu.sp(), 2) << " PSW=" << hex(cpu.psw(), 2)
         << " DPTR=" << hex(cpu.dptr(), 4) << "\n";
    for (unsigned n = 0; n < 8; ++n) out_ << (n ? " " : "") << "R" << n << "=" << hex(cpu.r(n), 2);
    out_ << "\nInstructions: " << cpu.instructions()
         << "  host clock periods: " << host_.hostPeriods() << "\n";
    return true;
}

bool Console::listVtrs(const std::string&) {
    for (const VtrCell& v : host_.vtrs()) showVtr(v);
    return true;
}

void Console::showVtr(const VtrCell& v) {
    out_ << v.name << " = " << hex(v.value, v.kind == AGSI_VTR_WORD ? 4 : 2) << "\n";
}

bool Console::reset(const std::string&) {
    if (host_.reset() != 1) return fail("the peripheral reset reported a failed register write");
    nextUnassemble_ = 0;
    return true;
}

// ---- menu and dialogs ----------------------------------------------------------------------

bool Console::menu(const std::string& arguments) {
    if (arguments.empty()) {
        int depth = 0;
        for (const AgsiMenu* m : host_.menu()) {
            if (m->kind == AGSI_MENU_END) {
                --depth;
                continue;
            }
            out_ << std::string(2 * depth + 2, ' ') << (m->text ? m->text : "")
                 << (m->kind == AGSI_MENU_SUBMENU ? " >" : "") << "\n";
            if (m->kind == AGSI_MENU_SUBMENU) ++depth;
        }
        return true;
    }
    for (const AgsiMenu* m : host_.menu()) {
        if (m->kind != AGSI_MENU_ITEM || m->text == nullptr ||
            menuKey(m->text) != menuKey(arguments))
            continue;
        if (m->choose != nullptr) m->choose(m->dialog);
        afterUserAction();
        return true;
    }
    return fail("no menu item \"" + arguments + "\" (MENU lists them)");
}

bool Console::dialog(const std::string& arguments) {
    if (arguments.empty()) {
        if (platform::ui::openDialogs().empty()) out_ << "No dialog is open.\n";
        for (platform::ui::Dialog* d : platform::ui::openDialogs())
            platform::ui::renderDialog(*d, out_);
        return true;
    }
    // The dialog is named by its resource id or its caption (which may hold blanks):
    // try the longest leading run of words that names an open dialog.
    std::vector<size_t> cuts;
    for (size_t i = 0; i <= arguments.size(); ++i)
        if (i == arguments.size() || arguments[i] == ' ') cuts.push_back(i);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        platform::ui::Dialog* d = findOpenDialog(arguments.substr(0, *it));
        if (d == nullptr) continue;
        std::string action = trim(arguments.substr(*it));
        if (action.empty()) {
            platform::ui::renderDialog(*d, out_);
            return true;
        }
        std::string refused = platform::ui::applyAction(*d, action);
        if (!refused.empty()) return fail(refused);
        afterUserAction();
        return true;
    }
    return fail("no open dialog \"" + arguments + "\" (DLG lists the open ones)");
}

void Console::afterUserAction() {
    host_.serviceRequests();
    if (host_.takeWindowsDirty()) host_.refreshDialogs();
}

bool Console::showHelp(const std::string&) {
    out_ << help();
    return true;
}

bool Console::quit(const std::string&) {
    quit_ = true;
    return true;
}

}  // namespace tlvsim
