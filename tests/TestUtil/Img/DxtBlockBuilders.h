// Test helpers: DXT blocks built field by field (colour endpoints and
// indices, explicit and interpolated alpha halves), for the blitter tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace DxtBlockBuilders {

using Block = std::array<uint8_t, 16>;

inline Block ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    Block b{};
    std::memcpy(&b[0], &c0, 2);
    std::memcpy(&b[2], &c1, 2);
    std::memcpy(&b[4], &indices, 4);
    return b;
}
// A 16-byte block of an alpha half and a colour block.
inline Block WithAlpha(const Block& alpha, const Block& colour) {
    Block b{};
    std::memcpy(&b[0], &alpha[0], 8);
    std::memcpy(&b[8], &colour[0], 8);
    return b;
}
inline Block ExplicitAlpha(uint32_t w0, uint32_t w1) {
    Block b{};
    std::memcpy(&b[0], &w0, 4);
    std::memcpy(&b[4], &w1, 4);
    return b;
}
inline Block InterpAlpha(uint8_t a0, uint8_t a1, uint64_t codes) {
    Block b{};
    b[0] = a0;
    b[1] = a1;
    for (int i = 0; i < 6; ++i)
        b[2 + i] = uint8_t(codes >> (8 * i));
    return b;
}

}  // namespace DxtBlockBuilders
