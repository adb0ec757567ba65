// Test helper: a small assembler of Direct3D 9 shader tokens (the published
// bytecode layout) for the GLSL translator's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace shasm {

// Register types.
enum : uint32_t {
    R = 0,
    V = 1,
    C = 2,
    T = 3,
    A = 3,
    RAST = 4,
    OD = 5,
    OT = 6,
    I = 7,
    OC = 8,
    ODEPTH = 9,
    S = 10,
    B = 14,
    MISC = 17,
};

constexpr uint32_t Reg(uint32_t type, uint32_t n) {
    return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | n;
}
// A destination with a write mask (bits x=1 y=2 z=4 w=8), saturate, shift.
constexpr uint32_t Dst(uint32_t type, uint32_t n, uint32_t mask = 0xF, bool sat = false,
                       uint32_t shift = 0) {
    return Reg(type, n) | mask << 16 | uint32_t(sat) << 20 | shift << 24;
}
// A source with a swizzle (0xE4 identity) and modifier.
constexpr uint32_t Src(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4, uint32_t mod = 0) {
    return Reg(type, n) | swizzle << 16 | mod << 24;
}
constexpr uint32_t Rel(uint32_t source) {
    return source | 0x2000;
}

constexpr uint32_t VS(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
constexpr uint32_t PS(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}
constexpr uint32_t END = 0x0000FFFF;

// Declaration tokens: usage (0 position, 3 normal, 5 texcoord, 10 colour)
// with its index, or a sampler's texture type (1 1-D, 2 2-D, 3 cube, 4 3-D).
constexpr uint32_t DclUsage(uint32_t usage, uint32_t index = 0) {
    return 0x80000000u | usage | index << 16;
}
constexpr uint32_t DclSampler(uint32_t textureType) {
    return 0x80000000u | textureType << 27;
}

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class Program {
public:
    explicit Program(uint32_t version) : m_tokens{version} {}
    Program& Op(uint32_t opcode, std::initializer_list<uint32_t> operands) {
        m_tokens.push_back(opcode);
        m_tokens.insert(m_tokens.end(), operands);
        return *this;
    }
    Program& Dcl(uint32_t usageToken, uint32_t dst) {
        return Op(31, {usageToken, dst});
    }
    Program& Def(uint32_t n, float x, float y, float z, float w) {
        return Op(81, {Dst(C, n), FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w)});
    }
    Program& Defi(uint32_t n, int x, int y, int z, int w) {
        return Op(48, {Dst(I, n), uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(w)});
    }
    std::vector<uint32_t> End() const {
        std::vector<uint32_t> tokens = m_tokens;
        tokens.push_back(END);
        return tokens;
    }

private:
    std::vector<uint32_t> m_tokens;
};

}  // namespace shasm
