// SET: a C assignment to a variable where it lives (memory of any space,
// registers or a bit), then the new value as "?" prints it.

#include <ostream>
#include <string>

#include "frontend/engine.h"
#include "frontend/expr.h"
#include "frontend/run_commands.h"
#include "frontend/values.h"

namespace frontend {
namespace {

// SET <variable> = <expression>
bool setVariable(Engine& dbg, const std::string& args) {
    if (!requireSession(dbg)) return false;
    const std::string text = trim(args);
    if (text.empty()) return dbg.fail("Usage: SET <variable> = <expression>");
    ExprValue written;
    ExprError error;
    if (!assignExpression(dbg, text, written, error)) return dbg.fail(describeError(text, error));
    std::string value, why;
    if (!formatValue(dbg, written, ValueFormat::Natural, value, why)) return dbg.fail(why);
    // The variable's text: up to the "=" that is no comparison.
    size_t equals = 0;
    for (size_t i = 0; i < text.size() && equals == 0; ++i)
        if (text[i] == '=' &&
            (i == 0 || std::string("=<>!").find(text[i - 1]) == std::string::npos) &&
            (i + 1 == text.size() || text[i + 1] != '='))
            equals = i;
    const std::string target = trim(text.substr(0, equals));
    dbg.out() << target << " = " << value << "\n";
    return true;
}

const CommandRegistration kSet{
    {"SET", "SET <variable> = <expression>  write a C variable (memory, registers or a bit)",
     setVariable}};

}  // namespace
}  // namespace frontend
