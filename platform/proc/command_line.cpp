/*
 * Builds a Windows command line from a program path and arguments, quoting each argument so the C
 * runtime splits it back unchanged.
 */
#include "platform/proc/command_line.h"

namespace platform::proc {

std::string quotedArgument(const std::string& argument) {
    // An argument with no blank or quote passes through bare, backslashes and all.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only right before a quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::optional<std::string> commandLine(const std::string& program,
                                       const std::vector<std::string>& args) {
    if (program.find('"') != std::string::npos) return std::nullopt;
    std::string line = "\"" + program + "\"";
    for (const auto& a : args) line += " " + quotedArgument(a);
    return line;
}

}  // namespace platform::proc
