// LOG: a line of text with C expressions in braces replaced by their values
// ("i = {i}, flags[i] = {flags[i]}"). As a breakpoint's command it is an
// editor's logpoint: the line at each hit, and the run goes on.

#include <ostream>
#include <string>

#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/values.h"

namespace frontend {
namespace {

bool logLine(Engine& dbg, const std::string& args) {
    const std::string text = unquote(args);
    std::string line;
    for (size_t at = 0; at < text.size();) {
        const size_t open = text.find('{', at);
        line += text.substr(at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) break;
        const size_t close = text.find('}', open);
        if (close == std::string::npos) return dbg.fail("LOG: a { without its }: " + text);
        const std::string expression = text.substr(open + 1, close - open - 1);
        ExprValue value;
        ExprError error;
        std::string shown, problem;
        // A value that cannot be read says why in its place; the line still comes.
        if (!evaluateExpression(dbg, expression, value, error))
            shown = "<" + error.message + ">";
        else if (!formatValue(dbg, value, ValueFormat::Natural, shown, problem))
            shown = "<" + problem + ">";
        line += shown;
        at = close + 1;
    }
    dbg.out() << line << "\n";
    return true;
}

const CommandRegistration kLog{
    {"LOG", "LOG text {expr} ...   print the text, each {expr} as its value (a logpoint's command)",
     logLine}};

}  // namespace
}  // namespace frontend
