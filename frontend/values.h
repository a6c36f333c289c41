#pragma once
// Values as C writes them: chars as 'c' with their number, pointers with
// their space (and the symbol or string they point at), structs with their
// members, arrays with their elements. /x, /d, /c and /b choose the form of
// each number, inside structs and arrays too, as gdb does.
//
// The console prints one line per value; the DAP server walks a value as a
// tree of ValueNodes, fetching the children of a node only when asked.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/expr.h"

namespace frontend {

class Engine;

enum class ValueFormat : uint8_t { Natural, Hex, Decimal, Char, Binary };

// "/x" -> Hex, "/d", "/c", "/b"; false for any other letter.
bool parseValueFormat(const std::string& text, ValueFormat& format);

// The value's text in a format; false with a message.
bool formatValue(Engine& dbg, const ExprValue& v, ValueFormat format, std::string& text,
                 std::string& error);

// "? [/x] expr" and WATCH: on success text is "expr = value  (type, where)";
// on failure a message that points at the token.
bool evaluate(Engine& dbg, const std::string& expression, std::string& text);

// One value of a tree.
struct ValueNode {
    std::string name;        // the expression, a member's name or "[3]"
    std::string expression;  // a C expression that names it again: "shapes[1].corner"
    std::string value;       // as "?" prints it, in the chosen format
    std::string type;        // "struct point", "unsigned char __xdata *"
    std::string where;       // "" for a computed value
    uint32_t children = 0;   // members, elements, or 1 for a pointer's target
    bool assignable = false;
    ExprValue handle;
};

// A node for an expression at the current stop.
bool evaluateNode(Engine& dbg, const std::string& expression, ValueFormat format, ValueNode& out,
                  ExprError& error);
// Up to count children of a node from the first-th (arrays of any size are
// fetched a window at a time).
bool nodeChildren(Engine& dbg, const ValueNode& parent, uint32_t first, uint32_t count,
                  ValueFormat format, std::vector<ValueNode>& out, std::string& error);
// Writes value into the node's place (setVariable); out is the node anew.
bool assignNode(Engine& dbg, const ValueNode& node, const std::string& value, ValueFormat format,
                ValueNode& out, ExprError& error);

}  // namespace frontend
