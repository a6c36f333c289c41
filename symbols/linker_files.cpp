// The linker's two symbol files: the map (.map) with each global under its
// memory area, and the NoICE file (.noi) whose DEF lines name the rest.

#include <cstdlib>
#include <istream>
#include <regex>
#include <sstream>

#include "interfaces/agdi.h"
#include "interfaces/host_address.h"
#include "symbols/symbol_table.h"

namespace symbols {
namespace {

using hostaddr::kOffsetMask;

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

// Linker-made names for area starts and lengths are not program symbols, nor
// are the debug records' names ("C$sieve.c$24$...", "G$flags$0_0$0") that
// --debug adds to both files: the .cdb says what they mean.
bool isProgramName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.rfind("s_", 0) != 0 &&
           name.rfind("l_", 0) != 0 && name.find('$') == std::string::npos;
}

}  // namespace

void SymbolTable::readMap(std::istream& in, const std::string&) {
    static const std::regex areaLine(
        R"(^([A-Za-z_][\w]*|\(ABS\))\s+([0-9A-Fa-f]{8})\s+([0-9A-Fa-f]{8})\s+=)");
    static const std::regex symbolLine(
        R"(^\s*(?:[A-Z]:)?\s*([0-9A-Fa-f]{8})\s+([A-Za-z_.$][\w.$]*)\s)");
    std::string area;
    std::string line;
    std::smatch m;
    // Most of a map is not symbols (headers, area tables, file lists), so a
    // line that is not one is passed over without a note.
    while (std::getline(in, line)) {
        line += ' ';
        if (std::regex_search(line, m, areaLine)) {
            area = m[1];
            for (const AreaSpace& a : kDataAreas)
                if (area == a.area)
                    areas_.push_back(
                        {area, a.tag,
                         static_cast<uint32_t>(std::strtoul(m[2].str().c_str(), nullptr, 16)),
                         static_cast<uint32_t>(std::strtoul(m[3].str().c_str(), nullptr, 16))});
            continue;
        }
        if (!std::regex_search(line, m, symbolLine) || !isProgramName(m[2])) continue;
        bool bit = false;
        for (const char* b : kBitAreas) bit = bit || area.rfind(b, 0) == 0;
        if (bit) continue;
        uint8_t tag = AG_TAG_CODE_FF;
        for (const AreaSpace& a : kDataAreas)
            if (area == a.area) tag = a.tag;
        const uint32_t value = static_cast<uint32_t>(std::strtoul(m[1].str().c_str(), nullptr, 16));
        add(m[2], (uint32_t{tag} << 24) | (value & kOffsetMask));
    }
}

void SymbolTable::readNoi(std::istream& in, const std::string& fileName) {
    std::string word, name, value;
    std::string line;
    uint32_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        if (!(fields >> word) || word != "DEF") continue;
        if (!(fields >> name >> value)) {
            note(fileName, number, "DEF without a name and a value");
            continue;
        }
        if (!isProgramName(name) || byName_.count(name) != 0) continue;
        char* end = nullptr;
        const unsigned long v = std::strtoul(value.c_str(), &end, 0);
        if (*end != '\0') {
            note(fileName, number, "bad value \"" + value + "\"");
            continue;
        }
        // The NoICE file does not say the space; unknown names are taken as code.
        add(name, (uint32_t{AG_TAG_CODE_FF} << 24) | (static_cast<uint32_t>(v) & kOffsetMask));
    }
}

}  // namespace symbols
