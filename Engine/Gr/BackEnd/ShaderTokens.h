// The token writer the vertex-shader generators build on: shader-model-1
// style tokens as plain 32-bit words (an opcode word, then a destination and
// its sources), temporaries from a 32-bit mask, and literal floats shared by
// value and packed four to a constant register at the end. The Direct3D 9
// back end hands the tokens to its runtime as they are; the GLES back end
// reads the same tokens and writes its own program text from them.
//
// Invariants:
// - A literal is referred to by a placeholder constant register
//   (SHTOK_LITERAL_BASE + k) until PackLiterals rewrites every such source
//   token; a literal is stored once per distinct float value.
// - A temporary is handed out by AllocTemp once until FreeTemp returns it.
#pragma once

#include <cstdint>
#include <vector>

// Register types in bits 28..30 of a register word.
constexpr uint32_t SHTOK_TEMP = 0x00000000;     // r
constexpr uint32_t SHTOK_INPUT = 0x10000000;    // v
constexpr uint32_t SHTOK_CONST = 0x20000000;    // c
constexpr uint32_t SHTOK_ADDR = 0x30000000;     // a0
constexpr uint32_t SHTOK_RASTOUT = 0x40000000;  // oPos (0), oFog (1)
constexpr uint32_t SHTOK_COLOUR = 0x50000000;   // oD
constexpr uint32_t SHTOK_TEXOUT = 0x60000000;   // oT
constexpr uint32_t SHTOK_TYPE_MASK = 0x70000000;
constexpr uint32_t SHTOK_REG_MASK = 0x000007FF;
constexpr uint32_t SHTOK_PARAM = 0x80000000;     // set on every destination and source token
constexpr uint32_t SHTOK_NEGATE = 0x01000000;    // source modifier
constexpr uint32_t SHTOK_RELATIVE = 0x00002000;  // source register relative to a0.x
constexpr uint32_t SHTOK_LITERAL_BASE = 512;     // placeholder register of literal 0

// Write masks (bits 16..19 of a destination).
constexpr uint32_t SHTOK_X = 1, SHTOK_Y = 2, SHTOK_Z = 4, SHTOK_W = 8;
constexpr uint32_t SHTOK_XY = 3, SHTOK_XYZ = 7, SHTOK_XYZW = 15, SHTOK_ZW = 12;

// Swizzles (bits 16..23 of a source): two bits per output component.
constexpr uint32_t SHTOK_SWZ_XYZW = 0xE4;
constexpr uint32_t SHTOK_SWZ_X = 0x00, SHTOK_SWZ_Y = 0x55, SHTOK_SWZ_Z = 0xAA, SHTOK_SWZ_W = 0xFF;
constexpr uint32_t SHTOK_SWZ_WYZX = 0x27;

// Opcodes.
enum : uint32_t {
    SHOP_MOV = 1,
    SHOP_ADD = 2,
    SHOP_MAD = 4,
    SHOP_MUL = 5,
    SHOP_RCP = 6,
    SHOP_RSQ = 7,
    SHOP_DP3 = 8,
    SHOP_DP4 = 9,
    SHOP_MIN = 10,
    SHOP_MAX = 11,
    SHOP_SLT = 12,
    SHOP_M4X4 = 20,
    SHOP_M4X3 = 21,
    SHOP_M3X3 = 23,
    SHOP_DCL = 31,
    SHOP_DEF = 81,
    SHOP_END = 0xFFFF,
};

// A destination token of a register word (type | register).
constexpr uint32_t ShDst(uint32_t reg, uint32_t mask = SHTOK_XYZW) {
    return SHTOK_PARAM | reg | mask << 16;
}
// A source token of a register word, or of another source token (keeping
// its modifier and addressing, replacing its swizzle).
constexpr uint32_t ShSrc(uint32_t reg, uint32_t swizzle = SHTOK_SWZ_XYZW) {
    return SHTOK_PARAM | (reg & ~0x00FF0000u) | swizzle << 16;
}
constexpr uint32_t ShNeg(uint32_t source) {
    return source ^ SHTOK_NEGATE;
}

class CShaderTokenWriter {
public:
    // Starts a program: clears tokens, literals and temporaries.
    void Begin(uint32_t version);
    void Emit(uint32_t token) {
        m_tokens.push_back(token);
    }
    void Op(uint32_t opcode, uint32_t dst, uint32_t src0) {
        m_tokens.insert(m_tokens.end(), {opcode, dst, src0});
    }
    void Op(uint32_t opcode, uint32_t dst, uint32_t src0, uint32_t src1) {
        m_tokens.insert(m_tokens.end(), {opcode, dst, src0, src1});
    }
    void Op(uint32_t opcode, uint32_t dst, uint32_t src0, uint32_t src1, uint32_t src2) {
        m_tokens.insert(m_tokens.end(), {opcode, dst, src0, src1, src2});
    }

    // The placeholder constant register word of a literal (shared by value).
    uint32_t GetLiteral(float value);
    // A source token reading a literal in every component.
    uint32_t Literal(float value) {
        return ShSrc(GetLiteral(value), SHTOK_SWZ_X);
    }
    // The lowest free temporary register word; FreeTemp returns it.
    uint32_t AllocTemp();
    void FreeTemp(uint32_t reg);

    // dst = v - 2 (v . n) n in xyz (dst a temporary register word, v and n
    // source tokens).
    void EmitReflect(uint32_t dst, uint32_t v, uint32_t n);
    // Normalises xyz of a temporary in place (its w becomes 1 / length).
    void EmitNormalize(uint32_t reg);

    // Packs the literals four to a register from `base` on: rewrites every
    // placeholder source token (dropping its modifier) and inserts the def
    // instructions after the version token. Returns the registers used.
    uint32_t PackLiterals(uint32_t base);

    std::vector<uint32_t>& Tokens() {
        return m_tokens;
    }
    const std::vector<float>& Literals() const {
        return m_literals;
    }
    uint32_t TempsInUse() const {
        return m_tempRegisters;
    }

private:
    std::vector<uint32_t> m_tokens;
    std::vector<float> m_literals;
    uint32_t m_tempRegisters = 0;
};
