#pragma once
// C expressions on the program's variables, as SDCC's debug records type
// them: C's operators with its integer promotions at the 8051's widths
// (char 8, int 16, long 32 bits, float IEEE single), casts to the program's
// types, &v, *p, a[i], s.m, p->m, SFR and bit names, C's numbers and chars.
// Names are looked up as C sees them from the function at the PC: its
// locals (registers, data or the stack), its module's statics, the globals,
// then the chip's SFR and bit names and R0..R7.
//
// Two faces use it: the console ("?", WATCH, SET, conditional breakpoints)
// and the DAP server (evaluate, variables, setVariable) through ValueNode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols/types.h"

namespace frontend {

class Engine;

// Where a value's bytes are.
struct Location {
    enum class Kind : uint8_t {
        Computed,   // no place: the bytes are in ExprValue::data
        Memory,     // one run of memory from address
        Registers,  // one byte per register, least significant first
        Bit,        // one bit of the byte at address
    };
    Kind kind = Kind::Computed;
    uint32_t address = 0;         // tagged host address (target.h)
    std::vector<uint32_t> bytes;  // Registers: each byte's tagged address
    uint8_t bit = 0;
    std::string where;  // as the user is told: "X:0x0010", "r6 r7 of bank 0 (D:0x06)"
};

// A typed value: where it lives, or its bytes (least significant first).
struct ExprValue {
    ::symbols::TypePtr type;
    std::string module;    // for struct tags
    bool untyped = false;  // a place without a type record: its bytes
    Location location;
    std::vector<uint8_t> data;
};

// What went wrong, and at which character of the text (0-based).
struct ExprError {
    std::string message;
    size_t position = 0;
};

// "message at column n" with a caret line under the text, for the console.
std::string describeError(const std::string& text, const ExprError& error);

// Parses and evaluates text at the current stop.
bool evaluateExpression(Engine& dbg, const std::string& text, ExprValue& out, ExprError& error);
// Parses text as if the CPU stood at codeAddress, reading nothing: for a
// breakpoint's condition when it is set.
bool checkExpression(Engine& dbg, const std::string& text, uint32_t codeAddress, ExprError& error);
// A condition's truth at the current stop (nonzero, a non-null pointer),
// in the function at the PC whichever frame is selected.
bool evaluateCondition(Engine& dbg, const std::string& text, bool& truth, ExprError& error);

// The value's bytes (for a bit: one byte 0 or 1); false with a message.
bool readValue(Engine& dbg, const ExprValue& v, std::vector<uint8_t>& bytes, std::string& error);
// Size in bytes of a type (struct sizes come from the debug records).
uint32_t typeSize(const ::symbols::Type& type, const std::string& module);
// Members of a struct value (name and value each) and one array element.
bool structMembers(const ExprValue& v, std::vector<std::pair<std::string, ExprValue>>& out,
                   std::string& error);
bool arrayElement(const ExprValue& v, uint32_t index, ExprValue& out, std::string& error);
// What a pointer points at; false for an unknown space or a void pointer.
bool pointerTarget(Engine& dbg, const ExprValue& pointer, ExprValue& out, std::string& error);
// A pointer's tagged host address.
bool pointerAddress(Engine& dbg, const ExprValue& pointer, uint32_t& address, std::string& error);

// Assignment: "lvalue = expression" as SET takes it. The value is converted
// to the lvalue's type as C does; a number that does not fit the type's
// width, or a target that is no variable, is an error. Written where the
// variable lives; the engine's state is then marked stale. out: the new value.
bool assignExpression(Engine& dbg, const std::string& text, ExprValue& out, ExprError& error);
// The same into a value evaluated before (DAP's setVariable); error
// positions are in value.
bool assignValue(Engine& dbg, const ExprValue& target, const std::string& value, ExprValue& out,
                 ExprError& error);

}  // namespace frontend
