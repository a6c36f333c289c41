// C types from SDCC's type chains, and how they are written back.
#include "symbols/types.h"

#include <gtest/gtest.h>

namespace symbols {
namespace {

struct TypeCase {
    const char* record;
    const char* name;
    TypeKind kind;
    uint32_t size;
};

const TypeCase kTypes[] = {
    {"{1}SC:U", "unsigned char", TypeKind::Integer, 1},
    {"{1}SC:S", "char", TypeKind::Integer, 1},
    {"{2}SI:S", "int", TypeKind::Integer, 2},
    {"{2}SI:U", "unsigned int", TypeKind::Integer, 2},
    {"{4}SL:S", "long", TypeKind::Integer, 4},
    {"{8}SI:S", "long long", TypeKind::Integer, 8},
    {"{4}SF:S", "float", TypeKind::Float, 4},
    {"{1}:S", "_Bool", TypeKind::Bool, 1},
    {"{1}SX:U", "bit", TypeKind::BitField, 1},
    {"{1}SB3$5:U", "unsigned : 5", TypeKind::BitField, 1},
    {"{4}STpoint:S", "struct point", TypeKind::Struct, 4},
    {"{3}DG,SC:U", "unsigned char *", TypeKind::Pointer, 3},
    {"{2}DC,SC:U", "unsigned char __code *", TypeKind::Pointer, 2},
    {"{2}DX,STshape:S", "struct shape __xdata *", TypeKind::Pointer, 2},
    {"{1}DD,SC:U", "unsigned char __data *", TypeKind::Pointer, 1},
    {"{1}DI,SC:U", "unsigned char __idata *", TypeKind::Pointer, 1},
    {"{1}DP,SC:U", "unsigned char __pdata *", TypeKind::Pointer, 1},
    {"{4096}DA4096d,SC:U", "unsigned char [4096]", TypeKind::Array, 4096},
    {"{6}DA2d,DA3d,SC:U", "unsigned char [2][3]", TypeKind::Array, 6},
    {"{27}DA3d,STshape:S", "struct shape [3]", TypeKind::Array, 27},
    {"{2}DF,SV:S", "void ()", TypeKind::Function, 2},
    {"{2}DC,DF,SI:S", "int (__code *)()", TypeKind::Pointer, 2},
};

TEST(Types, chainsReadAndAreWrittenAsC) {
    for (const TypeCase& c : kTypes) {
        TypePtr t;
        ASSERT_TRUE(parseType(c.record, t)) << c.record;
        EXPECT_EQ(typeName(*t), c.name) << c.record;
        EXPECT_EQ(t->kind, c.kind) << c.record;
        EXPECT_EQ(t->size, c.size) << c.record;
    }
}

TEST(Types, arrayElementsAndPointeesKnowTheirSize) {
    TypePtr t;
    ASSERT_TRUE(parseType("{6}DA2d,DA3d,SC:U", t));
    EXPECT_EQ(t->target->size, 3u);
    EXPECT_EQ(t->target->target->size, 1u);
    ASSERT_TRUE(parseType("{3}DG,SL:S", t));
    EXPECT_EQ(t->target->size, 4u);
    EXPECT_TRUE(t->target->isSigned);
}

TEST(Types, damagedChainsAreRefused) {
    for (const char* bad :
         {"", "{", "{2", "{2}SI", "{2}SI:Q", "SI:S", "{2}SQ:S", "{2}DAxd,SC:U", "{2}DZ,SC:U",
          "{1}SB3:U", "{1}SB3$0:U", "{2}ST:S", "{99999999999}SC:U"}) {
        TypePtr t;
        EXPECT_FALSE(parseType(bad, t)) << bad;
    }
}

}  // namespace
}  // namespace symbols
