#pragma once
// One symbol table for a program built by SDCC, read from the files the
// compiler and linker leave beside the HEX: the map (.map) gives each global
// its memory area, the NoICE file (.noi) names what the map lacks, and the
// debug file (.cdb, from --debug) adds modules, source lines, functions with
// their address ranges (static ones too), variables of every scope with their
// storage and C types, and structure layouts.
//
// Global names resolve with or without SDCC's leading '_'. A damaged line in
// any file is skipped and noted with its line number; reading goes on.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "symbols/types.h"

namespace symbols {

// Where a variable lives, as the debug records name it.
enum class Space : uint8_t {
    Code,
    Data,
    Idata,
    Xdata,
    Pdata,
    Bit,
    Sfr,
    Sbit,
    Register,       // a list of registers
    Stack,          // internal stack, at an offset from the frame pointer _bp
    ExternalStack,  // SDCC's --xstack
    None,
};
const char* spaceName(Space space);

enum class Scope : uint8_t { Global, File, Local };

struct Variable {
    std::string name;
    std::string module;    // the module that defines it
    std::string function;  // Scope::Local only
    Scope scope = Scope::Global;
    Space space = Space::None;
    bool located = false;                // address known from the linker records
    uint32_t address = 0;                // offset in its space
    int stackOffset = 0;                 // Space::Stack and ExternalStack
    std::vector<std::string> registers;  // Space::Register, least significant first
    TypePtr type;
    // False for the locals SDCC places without a type record (those of a
    // function that calls none, overlaid in the small model): type is then
    // an array of their bytes, sized up to the next record or the area's end.
    bool typeKnown = true;
    // The scope block: parameters have the lowest of their function's.
    uint32_t block = 0;
};

struct Function {
    std::string name;
    std::string module;
    bool isStatic = false;
    bool located = false;
    uint32_t start = 0;      // first instruction
    uint32_t end = 0;        // the final return, included
    bool reentrant = false;  // locals on the stack
    uint32_t stackSize = 0;
    bool isInterrupt = false;
    uint32_t interrupt = 0;
    uint32_t registerBank = 0;
    TypePtr type;  // the function type; target is the return type

    bool contains(uint32_t address) const { return located && address >= start && address <= end; }
};

struct Field {
    std::string name;
    uint32_t offset = 0;
    TypePtr type;
};

struct StructType {
    std::string name;
    std::string module;
    uint32_t size = 0;
    std::vector<Field> fields;
};

// A source line (C) or an assembler line (the module's .asm, as listed in
// its .rst) starting at a code address.
struct LineRecord {
    uint32_t address = 0;
    uint32_t file = 0;  // index into files()
    uint32_t line = 0;
    bool assembler = false;
};

// A data area of the linker's map: its space tag and range.
struct Area {
    std::string name;
    uint8_t tag = 0;
    uint32_t start = 0;
    uint32_t size = 0;
};

// A line of an input file that could not be read.
struct Problem {
    std::string file;
    uint32_t line = 0;
    std::string message;
};

class SymbolTable {
  public:
    // Reads <base>.map, <base>.noi and <base>.cdb for a HEX (or any of these)
    // path; false when none of them exists. Replaces what was loaded before.
    bool load(const std::string& path, std::string* error);
    void clear();

    // The readers, one per format; fileName is for the problem list.
    void readMap(std::istream& in, const std::string& fileName = "map");
    void readNoi(std::istream& in, const std::string& fileName = "noi");
    void readCdb(std::istream& in, const std::string& fileName = "cdb");
    // A module's .rst: every place of each C line (after readCdb).
    void readRst(std::istream& in, const std::string& fileName = "rst");
    const std::vector<Problem>& problems() const { return problems_; }

    // Linker symbols: global names with tagged host addresses.
    void add(const std::string& name, uint32_t address);
    size_t size() const { return byName_.size(); }
    bool find(const std::string& name, uint32_t& address) const;
    // Code symbol at exactly this code address, "" when none; shown as the C
    // source names it (without SDCC's leading '_'). Static functions count.
    std::string codeNameAt(uint32_t address) const;

    // What the debug records hold; empty without a .cdb.
    bool hasDebugInfo() const { return !lines_.empty() || !functions_.empty(); }
    const std::vector<std::string>& modules() const { return modules_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<LineRecord>& lines() const { return lines_; }  // by address
    const std::vector<Function>& functions() const { return functions_; }
    const std::vector<Variable>& variables() const { return variables_; }
    const std::vector<Area>& areas() const { return areas_; }
    const std::string& fileName(uint32_t index) const;

    // The function whose range holds a code address.
    const Function* functionAt(uint32_t address) const;
    // A function by name, global ones before static ones.
    const Function* findFunction(const std::string& name) const;
    // The C line whose code holds this address (within its function).
    const LineRecord* lineAt(uint32_t address) const;
    // Where a function's first statement starts, after its prologue; its
    // entry for a one-line function or one without further lines.
    uint32_t bodyStart(const Function& f) const;
    // True when a C line's code starts exactly here.
    bool isLineStart(uint32_t address) const;
    // The first address of a C line; a line without code moves on to the
    // next one that has some (actualLine says which). File names match with
    // or without their folder.
    bool lineAddress(const std::string& file, uint32_t line, uint32_t& address,
                     uint32_t& actualLine) const;
    // Every place of that line, lowest first: each address where a piece of
    // its code starts (a for line's step, a header helper in each module).
    // Empty where lineAddress is false.
    std::vector<uint32_t> linePlaces(const std::string& file, uint32_t line,
                                     uint32_t& actualLine) const;
    // The file index for a name as the user types it, false when unknown.
    bool findFile(const std::string& name, uint32_t& index) const;
    // A variable as C sees it from inside a function (null for none): its
    // locals, then its module's statics, then globals.
    const Variable* findVariable(const std::string& name, const Function* scope) const;
    // A structure or union by tag, preferring the module's own definition.
    const StructType* findStruct(const std::string& name, const std::string& module) const;

  private:
    void note(const std::string& file, uint32_t line, const std::string& message);
    uint32_t fileIndex(const std::string& name);
    bool readCdbLine(const std::string& line, std::string& module, std::string& why);
    bool readSymbolRecord(const std::string& text, const std::string& module, bool function,
                          std::string& why);
    bool readTypeRecord(const std::string& text, std::string& why);
    bool readLinkerRecord(const std::string& text, std::string& why);
    void finishCdb();
    void sizeUntypedLocals();

    std::map<std::string, uint32_t> byName_;
    std::map<uint32_t, std::string> codeByAddress_;  // offset bits 0..23
    std::vector<std::string> modules_;
    std::vector<std::string> files_;
    std::vector<LineRecord> lines_;
    std::vector<Function> functions_;
    std::vector<Variable> variables_;
    std::vector<StructType> structs_;
    std::vector<Area> areas_;
    std::map<std::string, size_t> variableByKey_;  // "scope$name$level$block"
    std::vector<Problem> problems_;
};

}  // namespace symbols
