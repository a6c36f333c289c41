#pragma once
// C types as SDCC's debug records describe them: a chain of declarators
// ("DA3d" array of 3, "DG" generic pointer, "DF" function) ending in a
// base type ("SC" char, "SI" int, "SL" long, "SF" float, "STname" struct,
// "SB<bit>$<width>" bit-field), with the size in bytes in front.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace symbols {

enum class TypeKind : uint8_t {
    Void,
    Bool,
    Integer,  // char, short, int, long, long long by size
    Float,
    BitField,  // also a single __bit
    Pointer,
    Array,
    Struct,
    Function,
};

// Where a pointer points: SDCC's pointer kinds.
enum class PointerKind : uint8_t { Generic, Code, Xdata, Data, Idata, Pdata };

struct Type;
using TypePtr = std::shared_ptr<const Type>;

struct Type {
    TypeKind kind = TypeKind::Void;
    uint32_t size = 0;  // bytes
    bool isSigned = false;
    PointerKind pointer = PointerKind::Generic;
    uint32_t count = 0;      // array elements
    TypePtr target;          // pointee, element or return type
    std::string structName;  // struct or union tag
    uint8_t bitOffset = 0;   // bit-field position
    uint8_t bitWidth = 0;
};

// Parses "{27}DA3d,STshape:S" (the text between the parentheses of a
// record); false on anything it cannot read.
bool parseType(const std::string& text, TypePtr& type);

// The type as C writes it, with the name in its place: "unsigned char",
// "struct shape [3]", "char __code *".
std::string typeName(const Type& type);

// Bytes a pointer of this kind occupies (generic 3, code/xdata 2, data 1).
uint32_t pointerSize(PointerKind kind);

}  // namespace symbols
