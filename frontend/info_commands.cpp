// INFO LINE, INFO SOURCE and INFO FUNCTIONS, as gdb users know them: where
// a C line's code is, which source the selected frame is in, and the
// program's functions.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/source_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"

namespace frontend {
namespace {

using ::symbols::Function;
using ::symbols::LineRecord;

// "depth_sum+0x22" for a place inside a function.
std::string inFunction(uint32_t address) {
    // Returns an empty string when no function holds the address, " (name)" at the function's
    // first byte and " (name+0xN)" inside it. A function starting at 0x0100 gives "
    // (depth_sum+0x22)" for 0x0122, and the leading blank lets callers put it straight after
    // codeText.
    const Function* f = symbols().functionAt(address);
    if (f == nullptr) return "";
    if (address == f->start) return " (" + f->name + ")";
    // Sixteen bytes hold "+0x", up to eight hex digits of a 32-bit difference and the terminator.
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%X", address - f->start);
    return " (" + f->name + offset + ")";
}

// Where the code of the record at it ends: before the next record's place,
// or at its function's end.
uint32_t placeEnd(std::vector<LineRecord>::const_iterator it) {
    const std::vector<LineRecord>& lines = symbols().lines();
    const Function* f = symbols().functionAt(it->address);
    // Assembler records and records at or below this one's address are skipped. The first later C
    // record ends the range one byte before it, unless it lies more than one byte past this
    // function's end, in which case the function's end is used. With a function 0x0100..0x0130 and
    // a record at 0x0100, a next record at 0x0110 gives 0x010F and one at 0x0200 gives 0x0130.
    for (auto next = it + 1; next != lines.end(); ++next)
        if (!next->assembler && next->address > it->address)
            return f != nullptr && next->address > f->end + 1 ? f->end : next->address - 1;
    // With no later record the range runs to the function's end, or is just the record's own byte
    // when no function holds it.
    return f != nullptr ? f->end : it->address;
}

// INFO LINE [<file>:<line>|<function>]: every place of the line.
bool infoLine(Engine& dbg, const std::string& args) {
    uint32_t file = 0, line = 0;
    if (args.empty()) {
        Frame f;
        // The session check comes before the frame is read, so with no session the failure is
        // requireSession's message rather than the no-source one.
        if (!requireSession(dbg)) return false;
        if (!selectedFrame(dbg, f) || f.line == nullptr)
            return dbg.fail("No source line at the selected frame; use INFO LINE <file>:<line>");
        file = f.line->file;
        line = f.line->line;
    } else if (const size_t colon = args.rfind(':'); colon != std::string::npos) {
        if (!symbols().findFile(trim(args.substr(0, colon)), file) ||
            !parseNumber(trim(args.substr(colon + 1)), line) || line == 0)
            return dbg.fail("No source file or line: " + args);
    } else {
        const Function* f = symbols().findFunction(args);
        // A function counts only when it is placed and a line record sits at its first byte, and
        // that record's file and line are what get reported.
        const LineRecord* r = f != nullptr && f->located ? symbols().lineAt(f->start) : nullptr;
        if (r == nullptr) return dbg.fail("No function with source lines: " + args);
        file = r->file;
        line = r->line;
    }
    const std::string& name = symbols().fileName(file);
    const std::vector<LineRecord>& lines = symbols().lines();
    std::vector<std::string> places;
    // Each C record of the chosen file and line becomes one place, its range running from the
    // record's address to placeEnd.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->assembler || it->file != file || it->line != line) continue;
        // Records at one place for the same line count once.
        if (it != lines.begin() && (it - 1)->address == it->address && (it - 1)->file == file &&
            (it - 1)->line == line)
            continue;
        places.push_back(codeText(it->address) + inFunction(it->address) + " to " +
                         codeText(placeEnd(it)));
    }
    // With no record for the line, lineAddress looks for the next line that has code: actual
    // receives that line's number and address its code place.
    if (places.empty()) {
        uint32_t address = 0, actual = 0;
        if (!symbols().lineAddress(name, line, address, actual))
            return dbg.fail(name + " has no code at or after line " + std::to_string(line));
        dbg.out() << "Line " << line << " of " << name << " has no code; the next line with code "
                  << "is " << actual << ", at " << codeText(address) << inFunction(address)
                  << ".\n";
        return true;
    }
    // The first place is where the line starts; any further places follow, one to an output line.
    dbg.out() << "Line " << line << " of " << name << " starts at " << places.front() << ".\n";
    for (size_t i = 1; i < places.size(); ++i)
        dbg.out() << "  and is also at " << places[i] << ".\n";
    return true;
}

// INFO SOURCE: the selected frame's source file, then the program's.
bool infoSource(Engine& dbg, const std::string& args) {
    if (!args.empty()) return dbg.fail("INFO SOURCE takes no arguments");
    if (!symbols().hasDebugInfo())
        return dbg.fail("No debug information (load a program built with --debug)");
    Frame f;
    // The current file is shown only while a session runs and the selected frame has a line
    // record; otherwise a note says so, and the file list still follows.
    if (dbg.sessionRunning() && selectedFrame(dbg, f) && f.line != nullptr) {
        const std::string& name = symbols().fileName(f.line->file);
        dbg.out() << "Current source file is " << name << "\n";
        const std::string path = sourcePath(name);
        // sourcePath gives an empty string when the file cannot be found; the line count appears
        // only when sourceLines returns the text.
        if (path.empty()) {
            dbg.out() << "Not found beside the program (name its folder with --source-dir)\n";
        } else {
            dbg.out() << "Located in " << path << "\n";
            if (const std::vector<std::string>* text = sourceLines(name))
                dbg.out() << "Contains " << text->size() << " lines.\n";
        }
        if (f.function != nullptr) dbg.out() << "Module " << f.function->module << "\n";
    } else {
        dbg.out() << "No current source file (no source line at the selected frame).\n";
    }
    dbg.out() << "Source files of the program:";
    for (const std::string& name : symbols().files())
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".asm") != 0)
            dbg.out() << " " << name;
    dbg.out() << "\n";
    return true;
}

// INFO FUNCTIONS [regex]: the functions whose names match, by name.
bool infoFunctions(Engine& dbg, const std::string& args) {
    // With no argument the pattern "." matches every function whose name is not empty.
    std::regex pattern;
    try {
        // The std::regex constructor throws regex_error on bad syntax, and the error's text goes
        // into the failure message.
        pattern = std::regex(args.empty() ? "." : args);
    } catch (const std::regex_error& e) {
        return dbg.fail("Bad regular expression \"" + args + "\": " + e.what());
    }
    std::vector<const Function*> found;
    for (const Function& f : symbols().functions())
        if (std::regex_search(f.name, pattern)) found.push_back(&f);
    std::sort(found.begin(), found.end(),
              [](const Function* a, const Function* b) { return a->name < b->name; });
    if (found.empty()) {
        // An empty result is not a failure: the message tells a program with no function records
        // apart from a pattern that matched none.
        dbg.out() << (symbols().functions().empty()
                          ? "No functions in the debug records (build with --debug).\n"
                          : "No function matches \"" + args + "\".\n");
        return true;
    }
    for (const Function* f : found) {
        dbg.out() << "  "
                  << (f->located ? codeText(f->start) + "-" + codeText(f->end) : "(not placed)")
                  << "  " << f->name;
        const LineRecord* r = f->located ? symbols().lineAt(f->start) : nullptr;
        if (r != nullptr) dbg.out() << "  " << symbols().fileName(r->file) << ":" << r->line;
        std::string notes;
        if (f->isStatic) notes += ", static";
        if (f->reentrant) notes += ", reentrant";
        if (f->isInterrupt) notes += ", interrupt " + std::to_string(f->interrupt);
        // Each note begins with ", " and substr(2) drops the first one, so a static reentrant
        // function shows "(static, reentrant)".
        if (!notes.empty()) dbg.out() << "  (" << notes.substr(2) << ")";
        dbg.out() << "\n";
    }
    return true;
}

// One INFO topic: its upper-case name and the handler that receives the rest of the command line.
struct InfoTopic {
    const char* name;
    bool (*handler)(Engine&, const std::string&);
};
constexpr InfoTopic kTopics[] = {
    {"LINE", infoLine}, {"SOURCE", infoSource}, {"FUNCTIONS", infoFunctions}};

// The first word, upper-cased, picks the topic, so "info line foo.c:12" runs infoLine with
// "foo.c:12". Without a blank or tab the whole text is the topic and the rest is empty.
bool info(Engine& dbg, const std::string& rawArgs) {
    const std::string args = trim(rawArgs);
    const size_t cut = args.find_first_of(" \t");
    const std::string topic = upper(args.substr(0, cut));
    const std::string rest = cut == std::string::npos ? "" : trim(args.substr(cut));
    for (const InfoTopic& t : kTopics)
        if (topic == t.name) return t.handler(dbg, rest);
    std::string names;
    // For an unknown or missing topic the known names are joined as "LINE, SOURCE, FUNCTIONS" into
    // the failure message.
    for (const InfoTopic& t : kTopics) names += std::string(names.empty() ? "" : ", ") + t.name;
    return dbg.fail((topic.empty() ? std::string("INFO needs a topic") : "No INFO topic " + topic) +
                    " (" + names + ")");
}

const CommandRegistration kInfoCommand{
    {"INFO",
     "INFO LINE [<file>:<line>|<function>] | INFO SOURCE | INFO FUNCTIONS [<regex>]  where a "
     "line's code is, the current source file, the functions",
     info}};

}  // namespace
}  // namespace frontend
