#include "frontend/values.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/engine.h"
#include "frontend/frames.h"
#include "frontend/memory_commands.h"
#include "frontend/symbols.h"
#include "interfaces/agdi.h"

namespace frontend {
namespace {

using ::symbols::Function;
using ::symbols::PointerKind;
using ::symbols::Space;
using ::symbols::Type;
using ::symbols::TypeKind;
using ::symbols::TypePtr;
using ::symbols::Variable;

constexpr uint32_t kOffsetMask = 0xFFFFFF;
constexpr uint8_t kBitAreaStart = 0x20;
constexpr uint32_t kBitSfrStart = 0x80;
constexpr size_t kArrayElementsShown = 16;
constexpr int kMaxDepth = 4;  // nested aggregates shown before "{...}"

// Registers other than R0..R7 that SDCC may name for a variable.
struct NamedRegister {
    const char* name;
    uint8_t sfr;
};
constexpr NamedRegister kNamedRegisters[] = {
    {"a", 0xE0}, {"acc", 0xE0}, {"b", 0xF0}, {"dpl", 0x82}, {"dph", 0x83}};

// SDCC's generic pointers carry the space in their third byte.
struct GenericTag {
    uint8_t tag;
    uint8_t host;
};
constexpr GenericTag kGenericTags[] = {
    {0x00, AG_TAG_XDATA}, {0x40, AG_TAG_IDATA}, {0x60, AG_TAG_PDATA}, {0x80, AG_TAG_CODE_FF}};

struct PointerSpace {
    PointerKind kind;
    uint8_t host;
};
constexpr PointerSpace kPointerSpaces[] = {{PointerKind::Code, AG_TAG_CODE_FF},
                                           {PointerKind::Xdata, AG_TAG_XDATA},
                                           {PointerKind::Data, AG_TAG_DATA},
                                           {PointerKind::Idata, AG_TAG_IDATA},
                                           {PointerKind::Pdata, AG_TAG_PDATA}};

struct VariableSpace {
    Space space;
    uint8_t host;
};
constexpr VariableSpace kVariableSpaces[] = {
    {Space::Code, AG_TAG_CODE_FF}, {Space::Data, AG_TAG_DATA},   {Space::Idata, AG_TAG_IDATA},
    {Space::Xdata, AG_TAG_XDATA},  {Space::Pdata, AG_TAG_PDATA}, {Space::Sfr, AG_TAG_DATA}};

uint32_t tagged(uint8_t tag, uint32_t offset) {
    return (uint32_t{tag} << 24) | (offset & kOffsetMask);
}

// Where a value's bytes are: one run of memory, or single bytes (registers).
struct Place {
    bool contiguous = true;
    uint32_t base = 0;                // tagged address of the first byte
    std::vector<uint32_t> scattered;  // tagged address of each byte
    int bit = -1;                     // a single bit of the first byte
    std::string where;                // as the user is told

    uint32_t at(uint32_t i) const {
        return contiguous ? (base & 0xFF000000u) | ((base + i) & kOffsetMask) : scattered[i];
    }
    Place slice(uint32_t offset) const {
        Place p = *this;
        if (contiguous) {
            p.base = at(offset);
        } else {
            p.scattered.erase(p.scattered.begin(),
                              p.scattered.begin() + std::min<size_t>(offset, p.scattered.size()));
        }
        p.where.clear();
        return p;
    }
};

struct Value {
    TypePtr type;
    Place place;
    std::string module;    // for structure tags
    bool untyped = false;  // a place without a type record: its bytes
};

// ", shared with count" for the other locals of v's function in its registers.
std::string sharedRegisters(const Variable& v) {
    std::string others;
    for (const Variable& o : symbols().variables()) {
        if (&o == &v || o.scope != ::symbols::Scope::Local || o.function != v.function ||
            o.module != v.module || o.space != Space::Register)
            continue;
        bool shared = false;
        for (const std::string& r : o.registers)
            for (const std::string& mine : v.registers) shared = shared || r == mine;
        if (shared) others += (others.empty() ? "" : ", ") + o.name;
    }
    return others.empty() ? "" : ", shared with " + others;
}

class Evaluator {
  public:
    Evaluator(Engine& dbg, const std::string& text) : dbg_(dbg), text_(text) {
        // Names are looked up in the selected frame (UP, DOWN, FRAME).
        if (!selectedFrame(dbg, frame_)) {
            frame_.function = symbols().functionAt(dbg.pc());
            frame_.registersLive = true;
        }
        scope_ = frame_.function;
    }

    bool parse(Value& out) {
        if (!unary(out)) return false;
        skipSpace();
        if (at_ != text_.size()) return fail("unexpected \"" + text_.substr(at_) + "\"");
        return true;
    }
    bool format(const Value& v, std::string& text, int depth = 0);
    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool take(const char* token) {
        skipSpace();
        const size_t n = std::strlen(token);
        if (text_.compare(at_, n, token) != 0) return false;
        at_ += n;
        return true;
    }
    bool name(std::string& out) {
        skipSpace();
        const size_t start = at_;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        out = text_.substr(start, at_ - start);
        return !out.empty() && !std::isdigit(static_cast<unsigned char>(out[0]));
    }

    bool unary(Value& out) {
        if (take("*")) return unary(out) && dereference(out, 0);
        return postfix(out);
    }
    bool postfix(Value& out);
    bool variable(const std::string& id, Value& out);
    bool index(Value& v, uint32_t i);
    bool member(Value& v, const std::string& field);
    bool dereference(Value& v, uint32_t element);
    bool integer(const Value& v, int64_t& out);
    bool read(const Place& p, uint32_t n, std::vector<uint8_t>& bytes);
    uint32_t sizeOf(const Type& t, const std::string& module) const;

    Engine& dbg_;
    std::string text_;
    size_t at_ = 0;
    const Function* scope_ = nullptr;
    Frame frame_;
    std::string error_;
};

uint32_t Evaluator::sizeOf(const Type& t, const std::string& module) const {
    if (t.size != 0) return t.size;
    if (t.kind == TypeKind::Struct)
        if (const ::symbols::StructType* s = symbols().findStruct(t.structName, module))
            return s->size;
    if (t.kind == TypeKind::Array && t.target) return t.count * sizeOf(*t.target, module);
    return 0;
}

bool Evaluator::read(const Place& p, uint32_t n, std::vector<uint8_t>& bytes) {
    bytes.assign(n, 0);
    if (n == 0) return true;
    if (p.contiguous) return readMemory(dbg_, p.base, bytes.data(), n) || fail("memory not read");
    if (p.scattered.size() < n) return fail("value larger than its registers");
    for (uint32_t i = 0; i < n; ++i)
        if (!readMemory(dbg_, p.scattered[i], &bytes[i], 1)) return fail("register not read");
    return true;
}

bool Evaluator::variable(const std::string& id, Value& out) {
    const Variable* v = symbols().findVariable(id, scope_);
    if (v == nullptr) {
        uint32_t address = 0;
        if (symbols().find(id, address))
            return fail("no debug record for " + id + " (a linker symbol at " +
                        formatAddress(address) + "; use D)");
        std::string why = "unknown name " + id;
        if (scope_ != nullptr) why += " in " + scope_->name + "()";
        if (!symbols().hasDebugInfo()) return fail(why + " (no .cdb: build with --debug)");
        // SDCC writes no records for the locals of a function that calls none.
        bool anyLocal = false;
        for (const Variable& local : symbols().variables())
            anyLocal =
                anyLocal || (scope_ != nullptr && local.scope == ::symbols::Scope::Local &&
                             local.function == scope_->name && local.module == scope_->module);
        if (scope_ != nullptr && !anyLocal)
            why += " (the debug file lists no locals of " + scope_->name + ")";
        return fail(why);
    }
    out.type = v->type;
    out.module = v->module;
    Place& p = out.place;
    for (const VariableSpace& s : kVariableSpaces) {
        if (s.space != v->space) continue;
        if (!v->located) return fail(id + " has no address in the debug records");
        p.base = tagged(s.host, v->address);
        p.where = formatAddress(p.base);
        out.untyped = !v->typeKnown;
        return true;
    }
    switch (v->space) {
        case Space::Register: {
            if (v->registers.empty())
                return fail(id + " is not kept anywhere here (the compiler dropped it)");
            std::string names;
            for (const std::string& r : v->registers) names += upper(r);
            if (!frame_.registersLive)
                return fail(id + " is in " + names + ", which in a caller's frame hold what " +
                            "the called functions left there (SDCC records no saved copy)");
            const uint32_t bank = frame_.bank;
            p.contiguous = false;
            for (const std::string& r : v->registers) {
                if (r.size() == 2 && r[0] == 'r' && r[1] >= '0' && r[1] <= '7') {
                    p.scattered.push_back(tagged(AG_TAG_DATA, bank * 8 + (r[1] - '0')));
                } else {
                    bool known = false;
                    for (const NamedRegister& n : kNamedRegisters)
                        if (r == n.name) {
                            p.scattered.push_back(tagged(AG_TAG_DATA, n.sfr));
                            known = true;
                        }
                    if (!known)
                        return fail(id + " is in register " + r + ", which tlvdbg cannot read");
                }
            }
            // SDCC records one register set per variable and no live range:
            // outside it the same registers hold temporaries or other
            // variables, so a register value is never shown as certain.
            p.where = "in " + names + " of bank " + std::to_string(bank) + " (" +
                      formatAddress(p.scattered[0]) + ")" + sharedRegisters(*v) + ", may be stale";
            return true;
        }
        case Space::Stack: {
            if (!frame_.hasBp)
                return fail(id + " is on the stack, but the frame of " +
                            (scope_ != nullptr ? scope_->name : std::string("its function")) +
                            " is not set up here (at its entry or return)");
            p.base = tagged(AG_TAG_IDATA, static_cast<uint32_t>(frame_.bp + v->stackOffset) & 0xFF);
            p.where = "stack _bp" + std::string(v->stackOffset < 0 ? "" : "+") +
                      std::to_string(v->stackOffset) + " (" + formatAddress(p.base) + ")";
            return true;
        }
        case Space::Bit:
        case Space::Sbit: {
            if (!v->located) return fail(id + " has no address in the debug records");
            const uint32_t a = v->address & 0xFF;
            p.base = tagged(AG_TAG_DATA, a < kBitSfrStart ? kBitAreaStart + a / 8 : (a & 0xF8));
            p.bit = static_cast<int>(a & 7);
            p.where = "bit " + formatAddress(p.base) + "." + std::to_string(p.bit);
            return true;
        }
        default:
            return fail(id + " lives in " + ::symbols::spaceName(v->space) +
                        " space, which tlvdbg cannot read");
    }
}

bool Evaluator::integer(const Value& v, int64_t& out) {
    if (!v.type || (v.type->kind != TypeKind::Integer && v.type->kind != TypeKind::Bool))
        return fail("an index must be an integer");
    std::vector<uint8_t> bytes;
    if (!read(v.place, v.type->size, bytes)) return false;
    uint64_t u = 0;
    for (size_t i = bytes.size(); i-- > 0;) u = (u << 8) | bytes[i];
    const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
    if (v.type->isSigned && bits < 64 && bits > 0 && (u >> (bits - 1)) != 0) u |= ~0ull << bits;
    out = static_cast<int64_t>(u);
    return true;
}

bool Evaluator::postfix(Value& out) {
    std::string id;
    if (!name(id))
        return fail(at_ >= text_.size() ? "a name is missing"
                                        : "bad name at \"" + text_.substr(at_) + "\"");
    if (!variable(id, out)) return false;
    for (;;) {
        if (take("[")) {
            uint32_t i = 0;
            skipSpace();
            const size_t start = at_;
            while (at_ < text_.size() && text_[at_] != ']') ++at_;
            const std::string inner = text_.substr(start, at_ - start);
            if (!take("]")) return fail("] missing");
            if (!parseNumber(inner, i)) {
                Evaluator sub(dbg_, inner);
                Value v;
                int64_t n = 0;
                if (!sub.parse(v) || !sub.integer(v, n)) return fail(sub.error());
                if (n < 0) return fail("negative index " + std::to_string(n));
                i = static_cast<uint32_t>(n);
            }
            if (!index(out, i)) return false;
        } else if (take("->")) {
            std::string field;
            if (!name(field)) return fail("a field name is missing after ->");
            if (!dereference(out, 0) || !member(out, field)) return false;
        } else if (take(".")) {
            std::string field;
            if (!name(field)) return fail("a field name is missing after .");
            if (!member(out, field)) return false;
        } else {
            return true;
        }
    }
}

bool Evaluator::index(Value& v, uint32_t i) {
    if (v.type->kind == TypeKind::Pointer) return dereference(v, i);
    if (v.type->kind != TypeKind::Array) return fail("[ ] needs an array or a pointer");
    if (i >= v.type->count)
        return fail("index " + std::to_string(i) + " is past the end (" +
                    std::to_string(v.type->count) + " elements)");
    const uint32_t size = sizeOf(*v.type->target, v.module);
    v.place = v.place.slice(i * size);
    v.type = v.type->target;
    v.untyped = false;
    return true;
}

bool Evaluator::member(Value& v, const std::string& field) {
    if (v.type->kind != TypeKind::Struct) return fail(field + ": not a structure");
    const ::symbols::StructType* s = symbols().findStruct(v.type->structName, v.module);
    if (s == nullptr) return fail("no layout for struct " + v.type->structName);
    for (const ::symbols::Field& f : s->fields) {
        if (f.name != field) continue;
        v.place = v.place.slice(f.offset);
        v.type = f.type;
        return true;
    }
    return fail("struct " + s->name + " has no field " + field);
}

bool Evaluator::dereference(Value& v, uint32_t element) {
    if (v.type->kind != TypeKind::Pointer || !v.type->target) return fail("* needs a pointer");
    std::vector<uint8_t> bytes;
    if (!read(v.place, v.type->size, bytes)) return false;
    uint32_t target = 0;
    for (size_t i = std::min<size_t>(bytes.size(), 2); i-- > 0;) target = (target << 8) | bytes[i];
    uint8_t host = 0;
    if (v.type->pointer == PointerKind::Generic) {
        for (const GenericTag& g : kGenericTags)
            if (bytes.size() == 3 && g.tag == bytes[2]) host = g.host;
        if (host == 0) return fail("a generic pointer with an unknown space");
    } else {
        for (const PointerSpace& s : kPointerSpaces)
            if (s.kind == v.type->pointer) host = s.host;
    }
    const uint32_t size = sizeOf(*v.type->target, v.module);
    v.type = v.type->target;
    v.place = Place{};
    v.place.base = tagged(host, target + element * size);
    v.place.where = formatAddress(v.place.base);
    return true;
}

bool Evaluator::format(const Value& v, std::string& text, int depth) {
    const Type& t = *v.type;
    char buffer[64];
    switch (t.kind) {
        case TypeKind::Integer:
        case TypeKind::Bool:
        case TypeKind::BitField: {
            std::vector<uint8_t> bytes;
            if (!read(v.place, std::max<uint32_t>(t.size, 1), bytes)) return false;
            uint64_t u = 0;
            for (size_t i = bytes.size(); i-- > 0;) u = (u << 8) | bytes[i];
            if (v.place.bit >= 0) {
                text = std::to_string((u >> v.place.bit) & 1);
                return true;
            }
            if (t.kind == TypeKind::BitField) {
                u = (u >> t.bitOffset) & ((1ull << t.bitWidth) - 1);
                text = std::to_string(u);
                return true;
            }
            const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
            int64_t s = static_cast<int64_t>(u);
            if (t.isSigned && bits < 64 && (u >> (bits - 1)) != 0)
                s = static_cast<int64_t>(u | (~0ull << bits));
            if (t.isSigned)
                std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(s));
            else
                std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(u));
            text = buffer;
            if (depth > 0) return true;  // inside an aggregate: the number alone
            std::snprintf(buffer, sizeof buffer, " (0x%0*llX", static_cast<int>(bits / 4),
                          static_cast<unsigned long long>(u));
            text += buffer;
            if (t.size == 1 && std::isprint(static_cast<int>(u)))
                text += std::string(" '") + static_cast<char>(u) + "'";
            text += ")";
            return true;
        }
        case TypeKind::Float: {
            std::vector<uint8_t> bytes;
            if (!read(v.place, 4, bytes)) return false;
            float f = 0;
            std::memcpy(&f, bytes.data(),
                        sizeof f);  // SDCC's floats are IEEE single, low byte first
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
            text = buffer;
            return true;
        }
        case TypeKind::Pointer: {
            Value target = v;
            if (!dereference(target, 0)) return false;
            text = target.place.where;
            return true;
        }
        case TypeKind::Array:
        case TypeKind::Struct: {
            if (depth >= kMaxDepth) {
                text = "{...}";
                return true;
            }
            text = "{";
            if (t.kind == TypeKind::Array) {
                for (uint32_t i = 0; i < t.count && i < kArrayElementsShown; ++i) {
                    Value e = v;
                    std::string part;
                    if (!index(e, i) || !format(e, part, depth + 1)) return false;
                    text += (i == 0 ? "" : ", ") + part;
                }
                if (t.count > kArrayElementsShown)
                    text += ", ... (" + std::to_string(t.count) + " elements)";
            } else {
                const ::symbols::StructType* s = symbols().findStruct(t.structName, v.module);
                if (s == nullptr) return fail("no layout for struct " + t.structName);
                bool first = true;
                for (const ::symbols::Field& f : s->fields) {
                    Value e = v;
                    std::string part;
                    if (!member(e, f.name) || !format(e, part, depth + 1)) return false;
                    text += (first ? "" : ", ") + f.name + " = " + part;
                    first = false;
                }
            }
            text += "}";
            return true;
        }
        case TypeKind::Function:
            text = "function";
            return true;
        case TypeKind::Void:
            break;
    }
    return fail("a void value");
}

}  // namespace

bool evaluate(Engine& dbg, const std::string& expression, std::string& text) {
    Evaluator e(dbg, expression);
    Value v;
    if (!e.parse(v)) {
        text = e.error();
        return false;
    }
    std::string value;
    if (!e.format(v, value)) {
        text = e.error();
        return false;
    }
    std::string where = v.place.where;
    if (where.empty() && v.place.contiguous) where = formatAddress(v.place.base);
    if (where.empty() && !v.place.scattered.empty()) where = formatAddress(v.place.scattered[0]);
    const std::string type =
        v.untyped ? std::to_string(v.type->size) + " bytes, type unknown: SDCC wrote no type record"
                  : ::symbols::typeName(*v.type);
    text = expression + " = " + value + "  (" + type;
    if (!where.empty()) text += ", " + where;
    text += ")";
    return true;
}

}  // namespace frontend
