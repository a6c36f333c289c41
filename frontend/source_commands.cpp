// Source-level commands on the program's debug records (.cdb): TS and PS
// step by C lines, LIST shows source, "?" and WATCH print variables, BT
// walks the call stack. Every stop shows its file:line and source text.

#include "frontend/source_commands.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "frontend/engine.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/symbols.h"
#include "frontend/values.h"
#include "interfaces/agdi.h"
#include "interfaces/host_address.h"

namespace frontend {
namespace {

using ::symbols::Function;
using ::symbols::LineRecord;

using hostaddr::kCodeTag;
using hostaddr::kOffsetMask;
// A source step that has not reached another line after this many
// instructions stops, so a line that loops forever cannot hang the console.
constexpr uint32_t kMaxStepInstructions = 100000;
constexpr uint32_t kListLines = 10;
constexpr uint32_t kListBefore = 4;

// All the state of the source commands, one instance for the process: the search folders, the file
// cache, which files were not found and which of those were already reported, the watch list, and
// where a bare LIST goes on.
struct SourceState {
    std::string programFolder;
    std::vector<std::string> folders;
    // Each file's lines, read once and kept until the program folder or the folder list changes.
    std::map<std::string, std::vector<std::string>> cache;
    // Names not found, so later lookups skip the disk; adding a folder clears it so they are tried
    // again.
    std::set<std::string> missing;
    // Names whose not-found note was already printed, so that each is reported once per program
    // folder.
    std::set<std::string> missingTold;
    std::vector<std::string> watches;
    bool haveList = false;
    size_t listLevel = 0;  // the frame the listing went on from
    uint32_t listFile = 0;
    // The line a bare LIST starts from next; it means something only while haveList is set.
    uint32_t listNext = 1;
};

// A function-local static, built on first use and shared by every command here.
SourceState& state() {
    static SourceState s;
    return s;
}

// "  35      count++;" with "=>" on the line of the PC.
void printLine(Engine& dbg, const std::vector<std::string>& lines, uint32_t line, bool current) {
    char number[16];
    std::snprintf(number, sizeof number, "%s%5u  ", current ? "=>" : "  ", line);
    // line is 1-based; callers check it against the file's length first.
    dbg.out() << number << lines[line - 1] << "\n";
}

bool sourceMissing(Engine& dbg, const std::string& file) {
    // The insert's second member is true only the first time a name is reported.
    if (state().missingTold.insert(file).second)
        dbg.out() << "(source " << file
                  << " not found beside the program; name its folder with --source-dir)\n";
    return false;
}

// Builds a frame from the PC alone so that a stop uses the same file:line wording as the frame
// commands.
std::string whereText(uint32_t pc) {
    Frame f;
    f.pc = pc;
    f.function = symbols().functionAt(pc);
    f.line = symbols().lineAt(pc);
    return frameWhere(f);
}

// TS and PS: instructions run until the PC reaches the start of another C
// line, or of the same line again through a jump back. A call runs through
// as a whole (PS always, TS when the callee has no source lines).
bool sourceStep(Engine& dbg, const std::string& args, bool into, bool onward = false) {
    if (!requireSession(dbg)) return false;
    if (!args.empty()) {
        return dbg.fail(into ? "TS" : "PS", " takes no arguments");
    }
    // pc holds the plain code offset; kCodeTag is added again whenever code is read or a run
    // target is given.
    uint32_t pc = dbg.pc() & kOffsetMask;
    const LineRecord* start = symbols().lineAt(pc);
    if (start == nullptr) {
        return dbg.fail("No source line at ", codeText(pc),
                        (symbols().hasDebugInfo() ? "" : " (no .cdb: build with --debug)"),
                        "; use T or P");
    }
    const uint32_t startFile = start->file;
    const uint32_t startLine = start->line;
    const Function* startFunction = symbols().functionAt(pc);
    const char* name = onward ? "UNTIL" : into ? "TS" : "PS";
    std::string cause;
    RunResult last;
    // count outlives the loop so that the warning below can tell a finished step from one that was
    // cut off.
    uint32_t count = 0;
    for (; count < kMaxStepInstructions; ++count) {
        cpu51::Disassembly d;
        if (!disassembleAt(dbg, kCodeTag | pc, d)) {
            return dbg.fail("Cannot read code at ", codeText(pc));
        }
        // A call is run through as a whole under PS, and under TS when the callee's address has no
        // line record.
        const bool over = d.call && (!into || symbols().lineAt(d.target) == nullptr);
        bool ok = false;
        if (over) {
            // back is the instruction after the call: a 3-byte call at 0x0120 returns to 0x0123.
            const uint32_t back = (pc + d.length) & kOffsetMask;
            ok = runQuietly(dbg, false, kCodeTag | back, cause, &last);
            // A breakpoint inside the call (or Ctrl-C) ends the step there.
            if (ok && (dbg.pc() & kOffsetMask) != back) break;
        } else {
            // A single step; any cause other than "step" means the step was interrupted, and the
            // loop ends there.
            ok = runQuietly(dbg, true, 0, cause, &last);
            if (ok && cause != "step") break;  // Ctrl-C
        }
        // A failed run reports its stop only while the session is still alive.
        if (!ok) {
            if (dbg.sessionRunning()) reportStop(dbg, cause, last);
            return false;
        }
        // Every stop after this one is reported as the source step, not with the quiet run's own
        // cause.
        cause = std::string("source step (") + name + ")";
        const uint32_t now = dbg.pc() & kOffsetMask;
        // A call entered: on to the first statement, past the prologue.
        const Function* entered = symbols().functionAt(now);
        // At a function's first instruction, when its body starts later, the step goes on through
        // the prologue instead of stopping on the entry line.
        if (entered != nullptr && now == entered->start && now != symbols().bodyStart(*entered)) {
            pc = now;
            continue;
        }
        // Only the first instruction of a line counts as reaching it; an instruction in the middle
        // of a line keeps the step going.
        if (symbols().isLineStart(now)) {
            const LineRecord* r = symbols().lineAt(now);
            bool other = r != nullptr && (r->file != startFile || r->line != startLine);
            // UNTIL goes on over a jump back to an earlier line of the function.
            if (onward && r != nullptr && symbols().functionAt(now) == startFunction &&
                r->file == startFile && r->line <= startLine)
                other = false;
            // now <= pc also ends PS and TS on a jump back to the same line, such as a one-line
            // loop; UNTIL stops only at a line counted as other.
            if (r != nullptr && (other || (!onward && now <= pc))) break;
        }
        // pc follows execution, so the next pass decodes the instruction that is about to run.
        pc = now;
    }
    // A warning: the step stops where it got to, shown like any stop.
    if (count == kMaxStepInstructions)
        dbg.err() << "*** Still in " << symbols().fileName(startFile) << ":" << startLine
                  << " after " << kMaxStepInstructions << " instructions; stopped there\n";
    // When the loop runs out, cause still names the source step, so the stop is reported like a
    // normal one.
    reportStop(dbg, cause);
    return true;
}

bool stepInto(Engine& dbg, const std::string& args) {
    return sourceStep(dbg, args, true);
}
bool stepLineOver(Engine& dbg, const std::string& args) {
    return sourceStep(dbg, args, false);
}

// UNTIL: PS that does not stop at a jump back (the end of a loop); UNTIL
// <location> runs there, or until the current function returns.
bool until(Engine& dbg, const std::string& args) {
    // Given a location, UNTIL is ADVANCE's run; without one, it is PS that goes on over jumps back
    // within the starting function.
    if (!trim(args).empty()) return advance(dbg, args, "UNTIL");
    return sourceStep(dbg, args, false, true);
}

// LIST [file.c:LINE|function]
bool list(Engine& dbg, const std::string& rawArgs) {
    const std::string args = trim(rawArgs);
    SourceState& s = state();
    uint32_t file = 0, first = 1;
    // The selected frame's line (UP, DOWN, FRAME), the PC's in frame 0.
    Frame frame;
    const LineRecord* here = nullptr;
    // Without a session there is no PC, so here stays null and only a LIST with arguments can
    // work.
    if (dbg.sessionRunning())
        here = selectedFrame(dbg, frame) ? frame.line : symbols().lineAt(dbg.pc() & kOffsetMask);
    if (args.empty()) {
        const LineRecord* r = here;
        // A bare LIST goes on from the end of the last listing only while the selected frame is
        // the same one; otherwise it starts again near the current line.
        if (s.haveList && s.listLevel == selectedLevel()) {
            file = s.listFile;
            first = s.listNext;
        } else if (r != nullptr) {
            file = r->file;
            first = r->line > kListBefore ? r->line - kListBefore : 1;
        } else {
            return dbg.fail("No source line at the PC; use LIST <file>:<line> or LIST <function>");
        }
    } else if (const size_t colon = args.rfind(':'); colon != std::string::npos) {
        uint32_t line = 0;
        if (!symbols().findFile(args.substr(0, colon), file) ||
            !parseNumber(args.substr(colon + 1), line) || line == 0) {
            return dbg.fail("No source file or line: ", args);
        }
        first = line > kListBefore ? line - kListBefore : 1;
    } else {
        const Function* f = symbols().findFunction(args);
        // A function without a known location, or with no line record at its entry, cannot be
        // listed.
        const LineRecord* r = f != nullptr && f->located ? symbols().lineAt(f->start) : nullptr;
        if (r == nullptr) {
            return dbg.fail("No function with source lines: ", args);
        }
        // The records at the entry name the heading line and the first statement.
        file = r->file;
        first = r->line;
        for (const LineRecord& e : symbols().lines())
            if (!e.assembler && e.address == f->start && e.file == file && e.line < first)
                first = e.line;
    }
    const std::string& name = symbols().fileName(file);
    const std::vector<std::string>* lines = sourceLines(name);
    if (lines == nullptr) {
        sourceMissing(dbg, name);
        return false;
    }
    // A start past the end of the file is refused, and the message gives the file's length.
    if (first > lines->size()) {
        return dbg.fail(name, " has ", lines->size(), " lines");
    }
    uint32_t line = first;
    // The loop stops after ten lines or at the end of the file; line ends one past the last line
    // shown.
    for (; line < first + kListLines && line <= lines->size(); ++line)
        printLine(dbg, *lines, line, here != nullptr && here->file == file && here->line == line);
    // Remembered so that the next bare LIST goes on: after 31 to 40, it lists 41 to 50.
    s.haveList = true;
    s.listLevel = selectedLevel();
    s.listFile = file;
    s.listNext = line;
    return true;
}

// ? <expression>
bool print(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    const std::string expression = trim(args);
    if (expression.empty()) return dbg.fail("Usage: ? [/x|/d|/c|/b] <C expression>");
    std::string text;
    // evaluate fills text with either the value or the reason it failed.
    const bool ok = evaluate(dbg, expression, text);
    if (ok)
        dbg.out() << text << "\n";
    else
        dbg.fail(text);
    return ok;
}

// WATCH [<expression>]: add one, or show them all.
bool watch(Engine& dbg, const std::string& args) {
    const std::string expression = trim(args);
    // Watches live in the shared state and are not cleared by ending a session; showSourceStop
    // prints them at every stop.
    std::vector<std::string>& watches = state().watches;
    if (expression.empty()) {
        if (watches.empty()) dbg.out() << "No watches.\n";
        for (const std::string& w : watches) {
            std::string text;
            // Without a session the expressions are only listed, not evaluated.
            if (!dbg.sessionRunning()) {
                dbg.out() << "  " << w << "\n";
            } else {
                const bool ok = evaluate(dbg, w, text);
                // A watch that cannot be read shows why in its line; WATCH itself succeeds.
                dbg.out() << "  " << (ok ? text : w + ": *** " + text) << "\n";
            }
        }
        return true;
    }
    // Duplicates are caught by exact text, so "x+1" and "x + 1" count as two watches.
    for (const std::string& w : watches) {
        if (w == expression) {
            return dbg.fail("Already watched: ", expression);
        }
    }
    // A new watch is evaluated and shown once at once when a session runs.
    watches.push_back(expression);
    if (dbg.sessionRunning()) {
        std::string text;
        const bool ok = evaluate(dbg, expression, text);
        dbg.out() << "  " << (ok ? text : expression + ": *** " + text) << "\n";
    }
    return true;
}

// UNWATCH <expression>|*
bool unwatch(Engine& dbg, const std::string& args) {
    const std::string expression = trim(args);
    std::vector<std::string>& watches = state().watches;
    // "*" removes every watch; a single watch is matched by its exact text, as in WATCH.
    if (expression == "*") {
        watches.clear();
        return true;
    }
    for (auto it = watches.begin(); it != watches.end(); ++it) {
        if (*it == expression) {
            watches.erase(it);
            return true;
        }
    }
    // An empty argument matches no watch, because WATCH never adds an empty one, so it is reported
    // as none given.
    return dbg.fail("Not watched: ", expression.empty() ? "(none given)" : expression);
}

// BT: the function at the PC, then each caller with the line of its call.
bool backtrace(Engine& dbg, const std::string&) {
    if (!requireSession(dbg)) return false;
    CallStack stack;
    // callStack fills the frames; endNote, when not empty, says why the walk stopped.
    if (!callStack(dbg, stack)) return dbg.fail("Cannot read the stack");
    for (const Frame& f : stack.frames)
        dbg.out() << "#" << f.level << "  " << codeText(f.pc) << "  " << frameWhere(f) << "\n";
    if (!stack.endNote.empty()) dbg.out() << "    (" << stack.endNote << ")\n";
    return true;
}

// Each registration adds its command to the table that HELP and the Markdown table read.
const CommandRegistration kSourceCommands[] = {
    CommandRegistration(
        {"TS", "TS                   step one source line, into calls", stepInto, kOnBoth, true}),
    CommandRegistration({"PS", "PS                   step one source line, over calls",
                         stepLineOver, kOnBoth, true}),
    CommandRegistration({"UNTIL",
                         "UNTIL [<location>]   PS without stopping at a loop's jump back; or run "
                         "to the location, or until the function returns",
                         until}),
    CommandRegistration({"LIST",
                         "LIST [<file>:<line>|<function>]  show source lines (on from the last)",
                         list, kOnBoth, true}),
    CommandRegistration(
        {"?",
         "? [/x|/d|/c|/b] <expr>  print a C expression (/x hex, /d signed, /c char, /b binary)",
         print}),
    CommandRegistration({"WATCH",
                         "WATCH [<expr>]       print an expression at each stop (none: show them)",
                         watch}),
    CommandRegistration({"UNWATCH", "UNWATCH <expr>|*     stop watching", unwatch}),
    CommandRegistration(
        {"BT", "BT                   call stack (callers from return addresses on the stack)",
         backtrace}),
};

}  // namespace

// Checks the cache, then the not-found set, and only then reads the disk; both outcomes are
// remembered, so a file is opened at most once until the folders change.
const std::vector<std::string>* sourceLines(const std::string& name) {
    SourceState& s = state();
    auto cached = s.cache.find(name);
    if (cached != s.cache.end()) return &cached->second;
    if (s.missing.count(name) != 0) return nullptr;
    // When no place holds the file, sourcePath gives an empty path, the open fails and the name is
    // marked missing.
    std::ifstream in(sourcePath(name));
    if (!in) {
        s.missing.insert(name);
        return nullptr;
    }
    // The cache entry is created before reading; std::map nodes do not move on insert, so the
    // pointer returned stays valid until the cache is cleared.
    std::vector<std::string>& lines = s.cache[name];
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF files so lines print cleanly.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return &lines;
}

bool sourceText(const ::symbols::LineRecord& r, std::string& text) {
    const std::vector<std::string>* lines = sourceLines(symbols().fileName(r.file));
    if (lines == nullptr || r.line == 0 || r.line > lines->size()) return false;
    text = (*lines)[r.line - 1];
    return true;
}

void showSourceLine(Engine& dbg, const ::symbols::LineRecord& r) {
    const std::string& file = symbols().fileName(r.file);
    const std::vector<std::string>* lines = sourceLines(file);
    // A line past the end of a file that was found prints nothing.
    if (lines == nullptr)
        sourceMissing(dbg, file);
    else if (r.line <= lines->size())
        printLine(dbg, *lines, r.line, true);
}

std::string sourceNote(uint32_t address) {
    const LineRecord* r = symbols().lineAt(address & kOffsetMask);
    // Empty when no line holds the address, so callers can append the result either way.
    if (r == nullptr) return "";
    return ", " + symbols().fileName(r->file) + ":" + std::to_string(r->line);
}

// A new program folder invalidates everything found relative to the old one, including which
// missing files were reported and where LIST would go on.
void setProgramFolder(const std::string& folder) {
    SourceState& s = state();
    s.programFolder = folder;
    s.cache.clear();
    s.missing.clear();
    s.missingTold.clear();
    s.haveList = false;
}

std::string sourcePath(const std::string& name) {
    const SourceState& s = state();
    std::vector<std::string> places;
    // The program folder is tried first; with no folder set, the bare name is tried relative to
    // the working directory.
    places.push_back(s.programFolder.empty() ? name : s.programFolder + "/" + name);
    for (const std::string& folder : s.folders) places.push_back(folder + "/" + name);
    for (const std::string& path : places)
        if (std::ifstream(path)) return path;
    return "";
}

void addSourceFolder(const std::string& folder) {
    state().folders.push_back(folder);
    // Only the misses are cleared: cached files stay, while names not found before may now be
    // found in the new folder.
    state().missing.clear();
}

void setSourceFolders(const std::vector<std::string>& folders) {
    // Replaces the whole list, so the cache is dropped as well, because cached files may come from
    // the old folders.
    state().folders = folders;
    state().cache.clear();
    state().missing.clear();
}

// Each stop forgets the listing position and the selected frame, so a bare LIST and the frame
// commands start again from the new PC.
void showSourceStop(Engine& dbg) {
    const uint32_t pc = dbg.pc() & kOffsetMask;
    const LineRecord* r = symbols().lineAt(pc);
    state().haveList = false;
    resetSelectedFrame();
    if (r != nullptr) {
        // A stop that is not at a line's first instruction, such as after T, says so.
        dbg.out() << whereText(pc) << (symbols().isLineStart(pc) ? "" : " (within the line)")
                  << "\n";
        showSourceLine(dbg, *r);
    }
    // Every watch is evaluated at every stop, in the order it was added.
    for (const std::string& w : state().watches) {
        std::string text;
        const bool ok = evaluate(dbg, w, text);
        dbg.out() << "  " << (ok ? text : w + ": *** " + text) << "\n";
    }
}

bool resolveSourceLinePlaces(Engine& dbg, const std::string& text, std::vector<uint32_t>& places,
                             std::string& error) {
    error.clear();
    // Any text with a colon comes here; the test for a dot below sets memory spaces apart.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string file = trim(text.substr(0, colon));
    // "C:0x100" names a memory space; a source file has a dot in its name.
    if (file.find('.') == std::string::npos) return false;
    uint32_t line = 0;
    // error is set only from here on, so a text that is no file:line leaves it empty and the
    // caller tries other forms.
    if (!parseNumber(trim(text.substr(colon + 1)), line) || line == 0) {
        error = "bad line number in " + text;
        return false;
    }
    uint32_t index = 0;
    if (!symbols().findFile(file, index)) {
        error = "no line records for " + file +
                (symbols().hasDebugInfo() ? "" : " (no .cdb: build with --debug)");
        return false;
    }
    uint32_t actual = 0;
    // linePlaces gives the addresses of the line, or of the next line with code, and puts that
    // line in actual: asking for 34 with code only from 35 on yields 35's places and actual = 35.
    places = symbols().linePlaces(file, line, actual);
    if (places.empty()) {
        error = file + " has no code at or after line " + std::to_string(line);
        return false;
    }
    if (actual != line)
        dbg.out() << "(" << file << ":" << line << " has no code; using line " << actual << ")\n";
    // Tagged as code addresses for breakpoints and runs.
    for (uint32_t& place : places) place |= kCodeTag;
    return true;
}

bool resolveSourceLine(Engine& dbg, const std::string& text, uint32_t& address,
                       std::string& error) {
    std::vector<uint32_t> places;
    if (!resolveSourceLinePlaces(dbg, text, places, error)) return false;
    // places is never empty here, and its first entry is the line's lowest code address.
    address = places.front();
    return true;
}

}  // namespace frontend
