// Console commands for the session itself: start, reset, end, help, quiet
// stops and exit.

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "frontend/bp_commands.h"
#include "frontend/engine.h"
#include "frontend/run_commands.h"

namespace frontend {
namespace {

const char* targetsNote(unsigned targets) {
    switch (targets) {
        case kOnDriver:
            return "  [driver]";
        case kOnSimulator:
            return "  [simulator]";
        default:
            return "";
    }
}

// A help line's two halves: the usage, and after a gap of spaces what it does.
std::pair<std::string, std::string> splitHelp(const std::string& help) {
    const size_t gap = help.find("  ");
    if (gap == std::string::npos) return {help, ""};
    return {help.substr(0, gap), trim(help.substr(gap))};
}

// A table cell: its pipes escaped, and in plain text its '<' too, which
// Markdown would take for a tag. A code cell keeps its text as it is typed.
std::string markdownCell(const std::string& text, bool code) {
    std::string out = code ? "`" : "";
    for (char c : text) {
        if (c == '|' || (c == '<' && !code)) out += '\\';
        out += c;
    }
    return code ? out + "`" : out;
}

bool help(Engine& dbg, const std::string&) {
    for (const Command& c : commandTable())
        dbg.out() << "  " << c.help << targetsNote(c.targets) << "\n";
    dbg.out() << "Commands marked [driver] or [simulator] work on that target only.\n";
    return true;
}

bool start(Engine& dbg, const std::string&) {
    if (dbg.sessionRunning()) {
        return dbg.fail("A debug session is already running.");
    }
    std::string error;
    if (dbg.target().open(error)) {
        dbg.setProgramLoaded(false);  // a new session's code image is empty until a load
        // A new session's comparators are empty; the list goes to the target again.
        announceBreakpoints(dbg);
        return true;
    }
    dbg.fail("The debug session could not be started.");
    if (!error.empty()) dbg.err() << "    " << error << "\n";
    return false;
}

bool end(Engine& dbg, const std::string&) {
    if (!requireSession(dbg)) return false;
    dbg.target().close();
    dbg.out() << "Session ended.\n";
    return true;
}

bool reset(Engine& dbg, const std::string&) {
    if (!requireSession(dbg)) return false;
    dbg.target().reset();
    return true;
}

// QUIET ON|OFF: the register lines at each stop left out, or shown again.
bool quiet(Engine& dbg, const std::string& args) {
    const std::string word = upper(args);
    if (word != "ON" && word != "OFF") {
        return dbg.fail("Usage: QUIET ON|OFF");
    }
    dbg.setQuiet(word == "ON");
    return true;
}

bool quit(Engine& dbg, const std::string&) {
    dbg.quitRequested = true;
    return true;
}

const CommandRegistration kSessionCommands[] = {
    CommandRegistration({"HELP", "HELP                 list the commands", help}),
    CommandRegistration({"START", "START                start a debug session", start}),
    CommandRegistration({"RESET", "RESET                reset the target", reset}),
    CommandRegistration({"END", "END                  end the debug session", end}),
    CommandRegistration(
        {"QUIET", "QUIET ON|OFF         no register lines at each stop, or again", quiet}),
    CommandRegistration({"EXIT", "EXIT                 end the session and leave", quit}),
    CommandRegistration({"QUIT", "QUIT                 the same as EXIT", quit}),
};

}  // namespace

void printCommandTable(std::ostream& out) {
    out << "| Command | What it does | Simulator | Driver | Where not, why |\n"
        << "|---|---|---|---|---|\n";
    for (const Command& c : commandTable()) {
        const auto [usage, what] = splitHelp(c.help);
        out << "| " << markdownCell(usage, true) << " | " << markdownCell(what, false) << " | "
            << ((c.targets & kOnSimulator) ? "yes" : "no") << " | "
            << ((c.targets & kOnDriver) ? "yes" : "no") << " | "
            << markdownCell(c.onlyBecause != nullptr ? c.onlyBecause : "", false) << " |\n";
    }
}
}  // namespace frontend
