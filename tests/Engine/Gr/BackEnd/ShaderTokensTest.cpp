// The generators' token writer: literals shared by value and packed four
// to a register, temporaries, and the reflection.
#include "Engine/Gr/BackEnd/ShaderTokens.h"

#include <gtest/gtest.h>

#include <cstring>

// Literals are numbered in order of first use. Literal i goes to component i % 4 of register base
// + i / 4, so with base 10 literal 0 is c10.x and literal 4 is c11.x.
TEST(ShaderTokens, LiteralsAreSharedAndPackedAfterTheVersion) {
    CShaderTokenWriter w;
    w.Begin(0xFFFE0101);
    uint32_t one = w.GetLiteral(1.0f);
    EXPECT_EQ(w.GetLiteral(1.0f), one);
    EXPECT_EQ(w.GetLiteral(-0.0f), w.GetLiteral(0.0f)) << "compared as floats";
    for (float f : {2.0f, 3.0f, 4.0f})
        w.GetLiteral(f);
    // Five literals: 1, -0, 2, 3 | 4; a negated read of literal 4.
    w.Op(SHOP_MOV, ShDst(SHTOK_TEMP | 0), ShNeg(w.Literal(4.0f)));
    w.Op(SHOP_ADD, ShDst(SHTOK_TEMP | 0), ShSrc(SHTOK_TEMP | 0), ShSrc(one));
    w.Emit(SHOP_END);
    // The base register is known only now, so literal reads already written are patched here, and
    // the definitions are put in after the version token.
    EXPECT_EQ(w.PackLiterals(10), 2u);
    const std::vector<uint32_t>& t = w.Tokens();
    // Version, two definitions of 6 tokens, a move of 3 and an add of 4, then the end token. The
    // move therefore starts at t[13] and the add at t[16].
    ASSERT_EQ(t.size(), 1u + 12 + 7 + 1);
    EXPECT_EQ(t[1], uint32_t(SHOP_DEF));
    EXPECT_EQ(t[2], 0xA00F000Au);
    EXPECT_EQ(t[8], 0xA00F000Bu);
    float second[4];
    std::memcpy(second, &t[9], 16);
    EXPECT_EQ(second[0], 4.0f);
    EXPECT_EQ(second[3], 0.0f) << "padded with zeros";
    EXPECT_EQ(t[15], 0xA000000Bu) << "c11.x, its negation dropped";
    EXPECT_EQ(t[19], 0xA000000Au) << "c10.x";
    EXPECT_EQ(t[18], ShSrc(SHTOK_TEMP | 0)) << "other sources are kept";
}

TEST(ShaderTokens, TemporariesAreTheLowestFree) {
    CShaderTokenWriter w;
    w.Begin(0xFFFE0101);
    EXPECT_EQ(w.AllocTemp(), SHTOK_TEMP | 0);
    EXPECT_EQ(w.AllocTemp(), SHTOK_TEMP | 1);
    EXPECT_EQ(w.AllocTemp(), SHTOK_TEMP | 2);
    w.FreeTemp(SHTOK_TEMP | 1);
    EXPECT_EQ(w.AllocTemp(), SHTOK_TEMP | 1);
    // A bit mask, not a count: temporaries 0, 1 and 2 give 7.
    EXPECT_EQ(w.TempsInUse(), 7u);
    w.Begin(0xFFFE0101);
    EXPECT_EQ(w.TempsInUse(), 0u);
}

// Computes v - 2(v.n)n for a unit n: with v = (1, -1, 0) and n = (0, 1, 0) the dot product is -1,
// doubled -2, and 2n + v = (1, 1, 0). The target must differ from v and n, which are read again
// after it is first written.
TEST(ShaderTokens, ReflectionIsThreeInstructions) {
    CShaderTokenWriter w;
    w.Begin(0xFFFE0101);
    uint32_t v = ShNeg(ShSrc(SHTOK_TEMP | 1)), n = ShSrc(SHTOK_TEMP | 2);
    w.EmitReflect(SHTOK_TEMP | 3, v, n);
    uint32_t r = SHTOK_TEMP | 3;
    EXPECT_EQ(w.Tokens(), (std::vector<uint32_t>{0xFFFE0101, SHOP_DP3, ShDst(r), v, n, SHOP_ADD,
                                                 ShDst(r), ShSrc(r), ShSrc(r), SHOP_MAD,
                                                 ShDst(r, SHTOK_XYZ), ShNeg(ShSrc(r)), n, v}));
}
