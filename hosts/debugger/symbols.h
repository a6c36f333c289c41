#pragma once
// Program symbols from the SDCC linker's output next to a HEX file: the map
// file (.map) gives each global its memory area, the NoICE file (.noi) adds
// names the map lacks. Names resolve with or without SDCC's leading '_'.

#include <cstdint>
#include <map>
#include <string>

namespace tlvdbg {

class Debugger;

class SymbolTable {
  public:
    // Reads <base>.map and <base>.noi for a HEX, map or NoICE path; false when
    // neither exists. Replaces what was loaded before.
    bool load(const std::string& path, std::string* error);
    // Adds one symbol (tagged host address).
    void add(const std::string& name, uint32_t address);
    void clear();
    size_t size() const { return byName_.size(); }

    // Tagged address of a name, false when unknown.
    bool find(const std::string& name, uint32_t& address) const;
    // Code symbol at exactly this code address, "" when none; shown as the
    // C source names it (without SDCC's leading '_').
    std::string codeNameAt(uint32_t address) const;

    // Readers for the two formats, exposed for tests.
    void readMap(std::istream& in);
    void readNoi(std::istream& in);

  private:
    std::map<std::string, uint32_t> byName_;
    std::map<uint32_t, std::string> codeByAddress_;  // offset bits 0..23
};

SymbolTable& symbols();

// An address as the command window takes it: "$" (the PC), a symbol, or what
// parseAddress accepts ("C:0x100", "X:0x10", a bare number for code).
bool resolveAddress(Debugger& dbg, const std::string& text, uint32_t& address);

}  // namespace tlvdbg
