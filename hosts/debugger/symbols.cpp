#include "hosts/debugger/symbols.h"

#include <strings.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "hosts/debugger/debugger.h"
#include "hosts/debugger/memory_commands.h"
#include "interfaces/agdi.h"

namespace tlvdbg {

namespace {
constexpr uint32_t kOffsetMask = 0xFFFFFF;

// The linker areas that do not hold code, and the space their symbols name.
struct AreaSpace {
    const char* area;
    uint8_t tag;
};
constexpr AreaSpace kDataAreas[] = {
    {"XSEG", AG_TAG_XDATA},      {"XISEG", AG_TAG_XDATA},     {"XABS", AG_TAG_XDATA},
    {"PSEG", AG_TAG_XDATA},      {"DSEG", AG_TAG_DATA},       {"OSEG", AG_TAG_DATA},
    {"SSEG", AG_TAG_DATA},       {"DABS", AG_TAG_DATA},       {"REG_BANK_0", AG_TAG_DATA},
    {"REG_BANK_1", AG_TAG_DATA}, {"REG_BANK_2", AG_TAG_DATA}, {"REG_BANK_3", AG_TAG_DATA},
    {"ISEG", AG_TAG_IDATA},      {"IABS", AG_TAG_IDATA},
};
// Bit areas hold bit addresses, which no memory command takes.
constexpr const char* kBitAreas[] = {"BSEG", "BIT_BANK"};

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// Linker-made names for area starts and lengths are not program symbols.
bool isProgramName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.rfind("s_", 0) != 0 && name.rfind("l_", 0) != 0;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}
}  // namespace

SymbolTable& symbols() {
    static SymbolTable table;
    return table;
}

void SymbolTable::clear() {
    byName_.clear();
    codeByAddress_.clear();
}

void SymbolTable::add(const std::string& name, uint32_t address) {
    byName_[name] = address;
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag == AG_TAG_CODE_FF || tag == AG_TAG_CODE) {
        auto& slot = codeByAddress_[address & kOffsetMask];
        // C names (with '_') read better than assembler labels at the same place.
        if (slot.empty() || (slot[0] != '_' && name[0] == '_')) slot = name;
    }
}

void SymbolTable::readMap(std::istream& in) {
    static const std::regex areaLine(
        R"(^([A-Za-z_][\w]*|\(ABS\))\s+[0-9A-Fa-f]{8}\s+[0-9A-Fa-f]{8}\s+=)");
    static const std::regex symbolLine(
        R"(^\s*(?:[A-Z]:)?\s*([0-9A-Fa-f]{8})\s+([A-Za-z_.$][\w.$]*)\s)");
    std::string area;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        line += ' ';
        if (std::regex_search(line, m, areaLine)) {
            area = m[1];
            continue;
        }
        if (!std::regex_search(line, m, symbolLine) || !isProgramName(m[2])) continue;
        bool bit = false;
        for (const char* b : kBitAreas) bit = bit || area.rfind(b, 0) == 0;
        if (bit) continue;
        uint8_t tag = AG_TAG_CODE_FF;
        for (const AreaSpace& a : kDataAreas)
            if (area == a.area) tag = a.tag;
        const uint32_t value = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        add(m[2], (uint32_t{tag} << 24) | (value & kOffsetMask));
    }
}

void SymbolTable::readNoi(std::istream& in) {
    std::string word, name, value;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> word >> name >> value) || word != "DEF" || !isProgramName(name)) continue;
        if (byName_.count(name) != 0) continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(value.c_str(), &end, 0);
        if (*end != '\0') continue;
        // The NoICE file does not say the space; unknown names are taken as code.
        add(name, (uint32_t{AG_TAG_CODE_FF} << 24) | (static_cast<uint32_t>(v) & kOffsetMask));
    }
}

bool SymbolTable::load(const std::string& path, std::string* error) {
    const std::string base = baseOf(path);
    std::ifstream map(base + ".map");
    std::ifstream noi(base + ".noi");
    if (!map && !noi) {
        if (error != nullptr) *error = "no " + base + ".map or " + base + ".noi";
        return false;
    }
    clear();
    if (map) readMap(map);
    if (noi) readNoi(noi);
    return true;
}

bool SymbolTable::find(const std::string& name, uint32_t& address) const {
    for (const std::string& candidate : {name, "_" + name}) {
        auto it = byName_.find(candidate);
        if (it != byName_.end()) {
            address = it->second;
            return true;
        }
    }
    for (const auto& [known, value] : byName_) {
        if (sameNameIgnoringCase(known, name) || sameNameIgnoringCase(known, "_" + name)) {
            address = value;
            return true;
        }
    }
    return false;
}

std::string SymbolTable::codeNameAt(uint32_t address) const {
    auto it = codeByAddress_.find(address & kOffsetMask);
    if (it == codeByAddress_.end()) return std::string();
    const std::string& name = it->second;
    return name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
}

bool resolveAddress(Debugger& dbg, const std::string& text, uint32_t& address) {
    if (text == "$") {
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | (dbg.pc() & kOffsetMask);
        return true;
    }
    if (!text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') &&
        symbols().find(text, address))
        return true;
    return parseAddress(text, address);
}

}  // namespace tlvdbg
