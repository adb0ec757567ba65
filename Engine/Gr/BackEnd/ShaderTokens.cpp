// The token writer of the vertex-shader generators.
#include "Engine/Gr/BackEnd/ShaderTokens.h"

#include "Base/Rtl/Assert.h"

#include <bit>
#include <cstring>

void CShaderTokenWriter::Begin(uint32_t version) {
    // The version must be token 0, since PackLiterals inserts its definitions right behind it.
    m_tokens.clear();
    m_tokens.reserve(512);
    m_literals.clear();
    m_tempRegisters = 0;
    m_tokens.push_back(version);
}

uint32_t CShaderTokenWriter::GetLiteral(float value) {
    uint32_t k = 0;
    // Compares by value, so 0.0 and -0.0 share whichever came first. Entries are appended and keep
    // their place, so placeholders handed out earlier stay valid.
    while (k < m_literals.size() && !(m_literals[k] == value))
        ++k;
    if (k == m_literals.size())
        m_literals.push_back(value);
    return SHTOK_CONST | (SHTOK_LITERAL_BASE + k);
}

uint32_t CShaderTokenWriter::AllocTemp() {
    ASSERT_TEXT(m_tempRegisters != ~0u, "m_tempRegisters != (unsigned)-1: all temporaries in use");
    // The lowest clear bit is the free register: a mask of binary 1011 gives r2.
    uint32_t reg = std::countr_one(m_tempRegisters);
    m_tempRegisters |= 1u << reg;
    return SHTOK_TEMP | reg;
}

void CShaderTokenWriter::FreeTemp(uint32_t reg) {
    uint32_t bit = 1u << (reg & 31);
    ASSERT_TEXT((reg & SHTOK_TYPE_MASK) == SHTOK_TEMP && (bit & m_tempRegisters),
                "bit & m_tempRegisters: freeing a temporary not in use");
    m_tempRegisters &= ~bit;
}

void CShaderTokenWriter::EmitReflect(uint32_t dst, uint32_t v, uint32_t n) {
    // dst is overwritten before v and n are read for the last time, so neither may read dst.
    Op(SHOP_DP3, ShDst(dst), v, n);
    Op(SHOP_ADD, ShDst(dst), ShSrc(dst), ShSrc(dst));
    Op(SHOP_MAD, ShDst(dst, SHTOK_XYZ), ShNeg(ShSrc(dst)), n, v);
}

void CShaderTokenWriter::EmitNormalize(uint32_t reg) {
    // w holds the squared length, then its reciprocal square root, which scales xyz.
    Op(SHOP_DP3, ShDst(reg, SHTOK_W), ShSrc(reg), ShSrc(reg));
    Op(SHOP_RSQ, ShDst(reg, SHTOK_W), ShSrc(reg, SHTOK_SWZ_W));
    Op(SHOP_MUL, ShDst(reg, SHTOK_XYZ), ShSrc(reg), ShSrc(reg, SHTOK_SWZ_W));
}

uint32_t CShaderTokenWriter::PackLiterals(uint32_t base) {
    static constexpr uint32_t kReplicate[4] = {SHTOK_SWZ_X, SHTOK_SWZ_Y, SHTOK_SWZ_Z, SHTOK_SWZ_W};
    while (m_literals.size() % 4)
        m_literals.push_back(0.0f);
    uint32_t count = uint32_t(m_literals.size() / 4);
    // Only source tokens read constants: opcode words have bit 31 clear and
    // the usage words of declarations carry no register type.
    for (uint32_t& token : m_tokens) {
        if ((token & (SHTOK_PARAM | SHTOK_TYPE_MASK)) != (SHTOK_PARAM | SHTOK_CONST))
            continue;
        uint32_t reg = token & SHTOK_REG_MASK;
        if (reg < SHTOK_LITERAL_BASE)
            continue;
        uint32_t k = reg - SHTOK_LITERAL_BASE;
        // With base 10, literal 5 becomes c11.y: 5 / 4 is register 1 and 5 % 4 is component 1.
        token = SHTOK_PARAM | SHTOK_CONST | (base + k / 4) | kReplicate[k % 4] << 16;
    }
    std::vector<uint32_t> defs;
    defs.reserve(count * 6);
    for (uint32_t i = 0; i < count; ++i) {
        defs.push_back(SHOP_DEF);
        defs.push_back(ShDst(SHTOK_CONST | (base + i)));
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t bits;
            // A def carries the raw bits of its floats.
            std::memcpy(&bits, &m_literals[i * 4 + c], 4);
            defs.push_back(bits);
        }
    }
    // Inserted after the rewrite above, because raw float bits could pass for a constant source
    // token.
    m_tokens.insert(m_tokens.begin() + 1, defs.begin(), defs.end());
    return count;
}
