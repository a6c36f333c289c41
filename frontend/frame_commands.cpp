// Frame commands: UP, DOWN and FRAME choose the frame that "?", WATCH,
// LOCALS and ARGS look at; LOCALS and ARGS list its variables.
//
// SDCC's records do not say which locals are parameters. The function's
// heading in the source names them; without the source, the variables of
// the function's first scope block count as parameters when a later block
// holds its other locals.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/run_commands.h"
#include "frontend/source_commands.h"
#include "frontend/symbols.h"
#include "frontend/values.h"

namespace frontend {
namespace {

using ::symbols::Function;
using ::symbols::Variable;

// A parameter list is read from at most this many source lines, starting at the function's first
// line record. A heading whose closing parenthesis lies beyond them is treated as unreadable by
// headingParameters.
constexpr size_t kHeadingLines = 8;  // a parameter list may span lines

bool isWord(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The name a parameter declaration declares: "__xdata unsigned char *bytes"
// is bytes, "int (*cb)(int)" is cb, "char s[]" is s; "" for "void".
std::string declaredName(const std::string& text) {
    // Everything before "(*" is dropped, and then everything from the first "[" or ")". So "char
    // s[]" becomes "char s", and the last word, s, is the name.
    std::string cut = text;
    const size_t pointer = cut.find("(*");
    if (pointer != std::string::npos) cut = cut.substr(pointer + 2);
    const size_t end = cut.find_first_of("[)");
    if (end != std::string::npos) cut.erase(end);
    size_t last = cut.size();
    while (last > 0 && !isWord(cut[last - 1])) --last;
    size_t first = last;
    while (first > 0 && isWord(cut[first - 1])) --first;
    const std::string name = cut.substr(first, last - first);
    // A lone word with nothing before it, such as "void" or "int", declares no name. The qualifier
    // __reentrant is not a name either.
    const bool onlyType = first == 0 || name == "void" || name == "__reentrant";
    return onlyType ? "" : name;
}

// The parameter names from the function's heading in its source; false when
// the source or the heading cannot be read.
bool headingParameters(const Function& f, std::vector<std::string>& names) {
    // The heading is found through the line record at the function's start address. Record lines
    // count from 1, which is why line n is (*lines)[n - 1].
    const ::symbols::LineRecord* r = symbols().lineAt(f.start);
    if (r == nullptr) return false;
    const std::vector<std::string>* lines = sourceLines(symbols().fileName(r->file));
    if (lines == nullptr || r->line > lines->size()) return false;
    std::string text;
    // Lines are joined with spaces so that a declaration split across lines still parses as one
    // text.
    for (size_t n = r->line; n <= lines->size() && n < r->line + kHeadingLines; ++n)
        text += (*lines)[n - 1] + " ";
    // Only a whole-word match of the function's name counts: "sum" inside "depth_sum" is passed
    // over.
    size_t at = text.find(f.name);
    while (at != std::string::npos &&
           ((at > 0 && isWord(text[at - 1])) || isWord(text[at + f.name.size()])))
        at = text.find(f.name, at + 1);
    if (at == std::string::npos) return false;
    const size_t open = text.find('(', at + f.name.size());
    if (open == std::string::npos) return false;
    // depth counts parentheses opened inside the list, so commas and ")" inside a
    // pointer-to-function parameter do not end a piece.
    int depth = 0;
    std::string piece;
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        // The ")" met at depth 0 closes the list. A ")" closing a nested one only brings depth
        // back down and is kept in the piece.
        if (c == ')' && depth-- == 0) {
            // The last piece counts only if it declares a name, so "f(void)" gives no names yet
            // still returns true.
            if (!declaredName(piece).empty()) names.push_back(declaredName(piece));
            return true;
        }
        if (c == ',' && depth == 0) {
            names.push_back(declaredName(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    return false;
}

// SDCC's own spill places ("sloc0") are no variables of the program.
bool isSpillLocation(const std::string& name) {
    // The name must be "sloc" followed by one or more digits only: "sloc0" and "sloc12" match,
    // "sloc" and "slocal" do not.
    return name.size() > 4 && name.rfind("sloc", 0) == 0 &&
           std::all_of(name.begin() + 4, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// The function's locals in record order, split into parameters and the rest.
void functionVariables(const Function& f, std::vector<const Variable*>& args,
                       std::vector<const Variable*>& locals, std::vector<std::string>& unrecorded) {
    std::vector<const Variable*> all;
    // lowest and highest track the range of scope block numbers seen among this function's locals.
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const Variable& v : symbols().variables()) {
        // A local belongs to f only when both its function and its module match, since static
        // functions of different modules may share a name.
        if (v.scope != ::symbols::Scope::Local || v.function != f.name || v.module != f.module ||
            isSpillLocation(v.name))
            continue;
        all.push_back(&v);
        lowest = std::min(lowest, v.block);
        highest = std::max(highest, v.block);
    }
    std::vector<std::string> names;
    // With a readable heading, parameters come in heading order. Each is the first variable of
    // that name in the lowest block, and a name with no such variable goes to unrecorded.
    if (headingParameters(f, names)) {
        for (const std::string& name : names) {
            const size_t before = args.size();
            for (const Variable* v : all)
                if (v->name == name && v->block == lowest) {
                    args.push_back(v);
                    break;
                }
            if (args.size() == before) unrecorded.push_back(name);
        }
    } else if (highest != lowest) {
        for (const Variable* v : all)
            if (v->block == lowest) args.push_back(v);
    }
    // Locals keep record order and are every collected variable not taken as a parameter.
    for (const Variable* v : all)
        if (std::find(args.begin(), args.end(), v) == args.end()) locals.push_back(v);
}

namespace {

// "#1  C:0x01BB  depth_sum() at frames.c:44" and its source line.
void showFrame(Engine& dbg, const Frame& f) {
    dbg.out() << "#" << f.level << "  " << codeText(f.pc) << "  " << frameWhere(f) << "\n";
    if (f.line != nullptr) showSourceLine(dbg, *f.line);
}

// A level of -1 is how DOWN at frame 0 asks for a refusal. Levels past the outermost frame are
// refused by selectFrame.
bool moveTo(Engine& dbg, long level) {
    if (!requireSession(dbg)) return false;
    std::string error;
    if (level < 0) return dbg.fail("Already in frame 0 (the innermost)");
    if (!selectFrame(dbg, static_cast<size_t>(level), error)) return dbg.fail(error);
    Frame f;
    if (!selectedFrame(dbg, f)) return dbg.fail("Cannot read the stack");
    showFrame(dbg, f);
    return true;
}

// With no argument the count is 1. Zero or text that is no number is an error naming the command.
bool steps(Engine& dbg, const std::string& args, const char* name, uint32_t& n) {
    n = 1;
    if (trim(args).empty()) return true;
    if (parseNumber(trim(args), n) && n > 0) return true;
    return dbg.fail(std::string("Bad frame count: ") + trim(args) + " (usage: " + name + " [n])");
}

// UP [n]: towards main.
bool up(Engine& dbg, const std::string& args) {
    uint32_t n = 0;
    if (!steps(dbg, args, "UP", n)) return false;
    if (!requireSession(dbg)) return false;
    CallStack stack;
    if (!callStack(dbg, stack)) return dbg.fail("Cannot read the stack");
    const size_t top = stack.frames.size() - 1;
    if (selectedLevel() >= top)
        return dbg.fail("Already in the outermost frame (#" + std::to_string(top) + ")" +
                        (stack.endNote.empty() ? "" : ": " + stack.endNote));
    // The move is clamped at the outermost frame. For example, UP 5 from frame 1 when the top is
    // frame 2 selects frame 2.
    return moveTo(dbg, static_cast<long>(std::min<size_t>(selectedLevel() + n, top)));
}

// DOWN [n]: towards the PC.
bool down(Engine& dbg, const std::string& args) {
    uint32_t n = 0;
    if (!steps(dbg, args, "DOWN", n)) return false;
    if (!requireSession(dbg)) return false;
    // At frame 0 there is nothing below, so moveTo is given -1 to report that.
    if (selectedLevel() == 0) return moveTo(dbg, -1);
    // The move is clamped at frame 0. For example, DOWN 3 from frame 1 selects frame 0.
    return moveTo(dbg, static_cast<long>(selectedLevel() - std::min<size_t>(n, selectedLevel())));
}

// FRAME [n]: choose frame n, or show the selected one.
bool frame(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    uint32_t n = 0;
    // With no argument the current level is selected again, which reprints it and ties the
    // selection to the current stop.
    if (trim(args).empty()) return moveTo(dbg, static_cast<long>(selectedLevel()));
    if (!parseNumber(trim(args), n)) return dbg.fail("Bad frame number: " + trim(args));
    return moveTo(dbg, static_cast<long>(n));
}

bool listVariables(Engine& dbg, bool wantArgs) {
    if (!requireSession(dbg)) return false;
    Frame f;
    if (!selectedFrame(dbg, f)) return dbg.fail("Cannot read the stack");
    if (f.function == nullptr)
        return dbg.fail("No function of the debug records holds " + codeText(f.pc));
    std::vector<const Variable*> args, locals;
    std::vector<std::string> unrecorded;
    functionVariables(*f.function, args, locals, unrecorded);
    const std::vector<const Variable*>& shown = wantArgs ? args : locals;
    // Parameters the heading names but the records lack are reported only by ARGS.
    if (wantArgs)
        for (const std::string& name : unrecorded)
            dbg.out() << name << ": the debug records have no place for it (SDCC passed it in "
                      << "registers and recorded no copy)\n";
    // "No arguments" is not printed when unrecorded parameters were already listed.
    if (shown.empty() && (!wantArgs || unrecorded.empty()))
        dbg.out() << (wantArgs ? "No arguments" : "No locals") << " of " << f.function->name
                  << "() in the debug records.\n";
    for (const Variable* v : shown) {
        std::string text;
        ExprValue value;
        ExprError error;
        // If evaluate fails, the name is evaluated again only to get the error's message. If that
        // evaluation succeeds, the text evaluate left is printed instead.
        if (evaluate(dbg, v->name, text))
            dbg.out() << text << "\n";
        else if (!evaluateExpression(dbg, v->name, value, error))
            dbg.out() << v->name << ": " << error.message << "\n";
        else
            dbg.out() << v->name << ": " << text << "\n";
    }
    return true;
}

bool locals(Engine& dbg, const std::string&) {
    return listVariables(dbg, false);
}
bool arguments(Engine& dbg, const std::string&) {
    return listVariables(dbg, true);
}

// These entries give each command its name, the usage line for help, and the handler.
const CommandRegistration kFrameCommands[] = {
    CommandRegistration({"UP", "UP [<n>]             select the caller's frame (n frames up)", up}),
    CommandRegistration(
        {"DOWN", "DOWN [<n>]           select the called function's frame again", down}),
    CommandRegistration(
        {"FRAME", "FRAME [<n>]          select frame n (BT numbers them), or show it", frame}),
    CommandRegistration(
        {"LOCALS", "LOCALS               the selected frame's local variables", locals}),
    CommandRegistration(
        {"ARGS", "ARGS                 the selected frame's parameters", arguments}),
};

}  // namespace
}  // namespace frontend
