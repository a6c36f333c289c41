#include "symbols/types.h"

#include <cstdlib>

namespace symbols {
namespace {

struct PointerCode {
    char letter;
    PointerKind kind;
    uint32_t size;
    const char* keyword;  // as C writes the pointee's space
};
constexpr PointerCode kPointers[] = {
    {'G', PointerKind::Generic, 3, ""},       {'C', PointerKind::Code, 2, "__code "},
    {'X', PointerKind::Xdata, 2, "__xdata "}, {'D', PointerKind::Data, 1, "__data "},
    {'I', PointerKind::Idata, 1, "__idata "}, {'P', PointerKind::Pdata, 1, "__pdata "},
};

struct BaseCode {
    char letter;
    TypeKind kind;
    uint32_t size;  // when the record does not give it
};
constexpr BaseCode kBases[] = {
    {'C', TypeKind::Integer, 1},  {'S', TypeKind::Integer, 2}, {'I', TypeKind::Integer, 2},
    {'L', TypeKind::Integer, 4},  {'F', TypeKind::Float, 4},   {'V', TypeKind::Void, 0},
    {'X', TypeKind::BitField, 1},
};

const PointerCode* pointerCode(PointerKind kind) {
    for (const PointerCode& p : kPointers)
        if (p.kind == kind) return &p;
    return nullptr;
}

bool readNumber(const std::string& text, size_t& at, uint32_t& value) {
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    const unsigned long v = std::strtoul(begin, &end, 10);
    if (end == begin || v > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(v);
    at += static_cast<size_t>(end - begin);
    return true;
}

// One base type ("SC", "STpoint", "SB3$5" or "" for _Bool); size is what the
// chain above it leaves, 0 when unknown.
bool parseBase(const std::string& part, uint32_t size, bool isSigned, Type& base) {
    base.isSigned = isSigned;
    if (part.empty()) {
        base.kind = TypeKind::Bool;
        base.size = 1;
        return true;
    }
    if (part.size() < 2 || part[0] != 'S') return false;
    if (part[1] == 'T') {
        base.kind = TypeKind::Struct;
        base.structName = part.substr(2);
        base.size = size;
        return !base.structName.empty();
    }
    if (part[1] == 'B') {
        size_t at = 2;
        uint32_t offset = 0, width = 0;
        if (!readNumber(part, at, offset) || at >= part.size() || part[at++] != '$' ||
            !readNumber(part, at, width) || at != part.size() || width == 0 || width > 32 ||
            offset > 31)
            return false;
        base.kind = TypeKind::BitField;
        base.bitOffset = static_cast<uint8_t>(offset);
        base.bitWidth = static_cast<uint8_t>(width);
        base.size = size != 0 ? size : (offset + width + 7) / 8;
        return true;
    }
    if (part.size() != 2) return false;
    for (const BaseCode& b : kBases) {
        if (b.letter != part[1]) continue;
        base.kind = b.kind;
        base.size = size != 0 ? size : b.size;
        if (b.kind == TypeKind::BitField) base.bitWidth = 1;
        return true;
    }
    return false;
}

TypePtr build(const std::vector<std::string>& parts, size_t index, uint32_t size, bool isSigned,
              bool& ok) {
    auto type = std::make_shared<Type>();
    if (index + 1 == parts.size()) {
        ok = parseBase(parts[index], size, isSigned, *type);
        return type;
    }
    const std::string& part = parts[index];
    if (part.size() >= 2 && part[0] == 'D' && part[1] == 'A') {
        size_t at = 2;
        uint32_t count = 0;
        if (!readNumber(part, at, count) || part.substr(at) != "d") {
            ok = false;
            return type;
        }
        type->kind = TypeKind::Array;
        type->count = count;
        type->size = size;
        type->target = build(parts, index + 1, count != 0 ? size / count : 0, isSigned, ok);
        return type;
    }
    if (part == "DF") {
        type->kind = TypeKind::Function;
        type->size = size;
        type->target = build(parts, index + 1, 0, isSigned, ok);
        return type;
    }
    if (part.size() == 2 && part[0] == 'D') {
        for (const PointerCode& p : kPointers) {
            if (p.letter != part[1]) continue;
            type->kind = TypeKind::Pointer;
            type->pointer = p.kind;
            type->size = p.size;
            type->target = build(parts, index + 1, 0, isSigned, ok);
            return type;
        }
    }
    ok = false;
    return type;
}

std::string declare(const Type& t, const std::string& inner) {
    const std::string spaced = inner.empty() ? "" : " " + inner;
    switch (t.kind) {
        case TypeKind::Void:
            return "void" + spaced;
        case TypeKind::Bool:
            return "_Bool" + spaced;
        case TypeKind::Float:
            return "float" + spaced;
        case TypeKind::Struct:
            return "struct " + t.structName + spaced;
        case TypeKind::BitField:
            if (t.bitWidth == 1 && t.bitOffset == 0 && t.size <= 1 && inner.empty()) return "bit";
            return std::string(t.isSigned ? "int" : "unsigned") + spaced + " : " +
                   std::to_string(t.bitWidth);
        case TypeKind::Integer: {
            const char* name = t.size == 1   ? "char"
                               : t.size == 4 ? "long"
                               : t.size == 8 ? "long long"
                                             : "int";
            return std::string(t.isSigned ? "" : "unsigned ") + name + spaced;
        }
        case TypeKind::Pointer: {
            const PointerCode* p = pointerCode(t.pointer);
            std::string star = std::string(p->keyword) + "*" + inner;
            if (!t.target) return "void " + star;
            if (t.target->kind == TypeKind::Array || t.target->kind == TypeKind::Function)
                star = "(" + star + ")";
            return declare(*t.target, star);
        }
        case TypeKind::Array:
            return t.target ? declare(*t.target, inner + "[" + std::to_string(t.count) + "]")
                            : "?" + spaced;
        case TypeKind::Function:
            return t.target ? declare(*t.target, inner + "()") : "?" + spaced;
    }
    return "?";
}

}  // namespace

uint32_t pointerSize(PointerKind kind) {
    const PointerCode* p = pointerCode(kind);
    return p != nullptr ? p->size : 0;
}

bool parseType(const std::string& text, TypePtr& type) {
    size_t at = 0;
    uint32_t size = 0;
    if (text.empty() || text[0] != '{') return false;
    ++at;
    if (!readNumber(text, at, size) || at >= text.size() || text[at] != '}') return false;
    ++at;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon < at || colon + 2 != text.size()) return false;
    const char sign = text[colon + 1];
    if (sign != 'S' && sign != 'U') return false;
    std::vector<std::string> parts;
    std::string rest = text.substr(at, colon - at);
    size_t start = 0;
    for (;;) {
        const size_t comma = rest.find(',', start);
        parts.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bool ok = true;
    type = build(parts, 0, size, sign == 'S', ok);
    return ok;
}

std::string typeName(const Type& type) {
    return declare(type, "");
}

}  // namespace symbols
