/*
 * Collects a program's symbols from the linker map, the NoICE file, the SDCC debug records and
 * each module's listing, and answers lookups on them. load finds the files beside the program by
 * its base name and clears the table only when at least one of the first three opens; it reads
 * map, NoICE and debug file in that order, then the listing of each module the debug file named.
 * Names map to host addresses with the memory tag in the top byte and the offset below. lines_ is
 * kept sorted by address, which lineAt and isLineStart binary-search.
 */
#include "symbols/symbol_table.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace symbols {
namespace {

using hostaddr::kOffsetMask;

// A tag of 0 makes find skip variables in that space.
struct SpaceText {
    Space space;
    const char* name;
    uint8_t tag;  // host memory tag of a located variable, 0 for none
};
constexpr SpaceText kSpaceTexts[] = {
    {Space::Code, "code", AG_TAG_CODE_FF}, {Space::Data, "data", AG_TAG_DATA},
    {Space::Idata, "idata", AG_TAG_IDATA}, {Space::Xdata, "xdata", AG_TAG_XDATA},
    {Space::Pdata, "pdata", AG_TAG_PDATA}, {Space::Bit, "bit", 0},
    {Space::Sfr, "sfr", AG_TAG_DATA},      {Space::Sbit, "sbit", 0},
    {Space::Register, "register", 0},      {Space::Stack, "stack", 0},
    {Space::ExternalStack, "xstack", 0},   {Space::None, "none", 0},
};

// "out/prog.hex" gives "out/prog"; a dot before the last '/' is no extension, so "out.d/prog"
// stays whole.
std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

std::string leafOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

uint8_t tagOf(Space space) {
    for (const SpaceText& s : kSpaceTexts)
        if (s.space == space) return s.tag;
    return 0;
}

}  // namespace

const char* spaceName(Space space) {
    for (const SpaceText& s : kSpaceTexts)
        if (s.space == space) return s.name;
    return "?";
}

void SymbolTable::clear() {
    *this = SymbolTable();
}

void SymbolTable::note(const std::string& file, uint32_t line, const std::string& message) {
    problems_.push_back(Problem{file, line, message});
}

// Linear search; a new name is appended, so an index once given stays valid until clear.
uint32_t SymbolTable::fileIndex(const std::string& name) {
    auto it = std::find(files_.begin(), files_.end(), name);
    if (it != files_.end()) return static_cast<uint32_t>(it - files_.begin());
    files_.push_back(name);
    return static_cast<uint32_t>(files_.size() - 1);
}

// An index out of range gives "?".
const std::string& SymbolTable::fileName(uint32_t index) const {
    static const std::string unknown = "?";
    return index < files_.size() ? files_[index] : unknown;
}

// Fails, keeping the old table, only when none of the three files opens. NoICE comes after the map
// because readNoi skips names the map already gave; the listings come last because their module
// names come from the debug file's M records.
bool SymbolTable::load(const std::string& path, std::string* error) {
    const std::string base = baseOf(path);
    std::ifstream map(base + ".map");
    std::ifstream noi(base + ".noi");
    std::ifstream cdb(base + ".cdb");
    if (!map && !noi && !cdb) {
        if (error != nullptr) *error = "no " + base + ".map, " + base + ".noi or " + base + ".cdb";
        return false;
    }
    clear();
    if (map) readMap(map, base + ".map");
    if (noi) readNoi(noi, base + ".noi");
    if (cdb) readCdb(cdb, base + ".cdb");
    // Each module's listing, beside the program, adds the places the .cdb lost.
    const size_t slash = base.find_last_of("/\\");
    // Both separators count here, unlike in baseOf.
    const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    for (const std::string& module : modules_) {
        std::ifstream rst(folder + module + ".rst");
        if (rst) readRst(rst, folder + module + ".rst");
    }
    return true;
}

// The top byte is the memory tag, and only code names enter codeByAddress_. Example: "main" then
// "_main" at one place leaves "_main", which codeNameAt shows as "main".
void SymbolTable::add(const std::string& name, uint32_t address) {
    byName_[name] = address;
    const uint8_t tag = static_cast<uint8_t>(address >> 24);
    if (tag == AG_TAG_CODE_FF || tag == AG_TAG_CODE) {
        auto& slot = codeByAddress_[address & kOffsetMask];
        // C names (with '_') read better than assembler labels at the same place.
        if (slot.empty() || (slot[0] != '_' && name[0] == '_')) slot = name;
    }
}

// Search order: the exact name, the name with '_' added, the same two ignoring case, then located
// functions and non-local located variables with a memory tag from the debug records. "main" thus
// finds the map's "_main".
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
    // What only the debug records know: static functions and variables.
    if (const Function* f = findFunction(name); f != nullptr && f->located) {
        address = (uint32_t{AG_TAG_CODE_FF} << 24) | f->start;
        return true;
    }
    for (const Variable& v : variables_) {
        if (v.scope == Scope::Local || !v.located || v.name != name || tagOf(v.space) == 0)
            continue;
        address = (uint32_t{tagOf(v.space)} << 24) | (v.address & kOffsetMask);
        return true;
    }
    return false;
}

std::string SymbolTable::codeNameAt(uint32_t address) const {
    auto it = codeByAddress_.find(address & kOffsetMask);
    if (it == codeByAddress_.end()) return std::string();
    const std::string& name = it->second;
    // Only a name longer than one character loses its leading '_'.
    return name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
}

const Function* SymbolTable::functionAt(uint32_t address) const {
    const uint32_t offset = address & kOffsetMask;
    for (const Function& f : functions_)
        if (f.contains(offset)) return &f;
    return nullptr;
}

// Non-static functions are preferred; among statics the first one read wins.
const Function* SymbolTable::findFunction(const std::string& name) const {
    for (bool wantStatic : {false, true})
        for (const Function& f : functions_)
            if (f.isStatic == wantStatic && f.name == name) return &f;
    return nullptr;
}

// Finds the last record at or below the offset and walks back past assembler records to the
// nearest C one. Going below the start of the function holding the address gives null, so code
// before a function's first C line never gets the previous function's line.
const LineRecord* SymbolTable::lineAt(uint32_t address) const {
    const uint32_t offset = address & kOffsetMask;
    auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                  [](uint32_t a, const LineRecord& r) { return a < r.address; });
    const Function* f = functionAt(offset);
    while (after != lines_.begin()) {
        --after;
        if (f != nullptr && after->address < f->start) return nullptr;
        if (!after->assembler) return &*after;
    }
    return nullptr;
}

// True when any C record sits exactly at the offset.
bool SymbolTable::isLineStart(uint32_t address) const {
    const uint32_t offset = address & kOffsetMask;
    auto it = std::lower_bound(lines_.begin(), lines_.end(), offset,
                               [](const LineRecord& r, uint32_t a) { return r.address < a; });
    for (; it != lines_.end() && it->address == offset; ++it)
        if (!it->assembler) return true;
    return false;
}

bool SymbolTable::findFile(const std::string& name, uint32_t& index) const {
    // The full name is tried first, then its part after the last '/'.
    for (const std::string& candidate : {name, leafOf(name)}) {
        for (uint32_t i = 0; i < files_.size(); ++i) {
            if (files_[i] == candidate) {
                index = i;
                return true;
            }
        }
    }
    return false;
}

bool SymbolTable::lineAddress(const std::string& file, uint32_t line, uint32_t& address,
                              uint32_t& actualLine) const {
    const std::vector<uint32_t> places = linePlaces(file, line, actualLine);
    if (places.empty()) return false;
    address = places.front();
    return true;
}

// The first pass picks the smallest recorded line at or after the one asked for: asking for 10
// with records for 12 and 15 sets actualLine to 12. The second pass collects that line's
// addresses, skipping a repeat of the previous one; lineAddress takes the first.
std::vector<uint32_t> SymbolTable::linePlaces(const std::string& file, uint32_t line,
                                              uint32_t& actualLine) const {
    std::vector<uint32_t> places;
    uint32_t index = 0;
    if (!findFile(file, index)) return places;
    bool found = false;
    for (const LineRecord& r : lines_) {
        if (r.assembler || r.file != index || r.line < line) continue;
        if (!found || r.line < actualLine) actualLine = r.line;
        found = true;
    }
    // The records are by address, so the places come lowest first.
    for (const LineRecord& r : lines_)
        if (found && !r.assembler && r.file == index && r.line == actualLine &&
            (places.empty() || places.back() != r.address))
            places.push_back(r.address);
    return places;
}

// With a scope: that function's locals, then its module's file statics; after that any global,
// then any file static of any module.
const Variable* SymbolTable::findVariable(const std::string& name, const Function* scope) const {
    if (scope != nullptr) {
        for (const Variable& v : variables_)
            if (v.scope == Scope::Local && v.name == name && v.function == scope->name &&
                v.module == scope->module)
                return &v;
        for (const Variable& v : variables_)
            if (v.scope == Scope::File && v.name == name && v.module == scope->module) return &v;
    }
    for (Scope wanted : {Scope::Global, Scope::File})
        for (const Variable& v : variables_)
            if (v.scope == wanted && v.name == name) return &v;
    return nullptr;
}

// A structure of the same module wins; otherwise the first one with that name.
const StructType* SymbolTable::findStruct(const std::string& name,
                                          const std::string& module) const {
    const StructType* any = nullptr;
    for (const StructType& s : structs_) {
        if (s.name != name) continue;
        if (s.module == module) return &s;
        if (any == nullptr) any = &s;
    }
    return any;
}

}  // namespace symbols
