// Any text as SDCC's linker map, NoICE file or debug records (the first byte
// picks the reader, or all three in turn): reading never crashes, and every
// question asked of the table afterwards answers within what was read.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "symbols/symbol_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    symbols::SymbolTable table;
    const unsigned pick = data[0] % 4;
    std::istringstream map(text), noi(text), cdb(text);
    if (pick == 0 || pick == 3) table.readMap(map);
    if (pick == 1 || pick == 3) table.readNoi(noi);
    if (pick == 2 || pick == 3) table.readCdb(cdb);

    // Questions with names and addresses taken from the input.
    const std::string name = text.substr(0, text.find_first_of(" \n"));
    uint32_t address = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        address = address << 8 | static_cast<uint8_t>(text[i]);
    uint32_t found = 0, line = 0, file = 0;
    (void)table.find(name, found);
    (void)table.codeNameAt(address);
    (void)table.lineAt(address);
    (void)table.isLineStart(address);
    (void)table.findFile(name, file);
    (void)table.lineAddress(name, address & 0xFFFF, found, line);
    const symbols::Function* scope = table.functionAt(address);
    (void)table.findFunction(name);
    (void)table.findVariable(name, scope);
    (void)table.findStruct(name, name);
    for (const symbols::LineRecord& l : table.lines())
        if (l.file >= table.files().size()) std::abort();
    for (uint32_t i = 0; i < table.files().size(); ++i) (void)table.fileName(i);
    return 0;
}
