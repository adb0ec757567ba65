// Terrain texture block encoders (see TrnBlock.h).
#include "Engine/Map/Terrain/TrnBlock.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 256> MakeAlphaLevelScale() {
    std::array<uint32_t, 256> t{};
    for (uint32_t r = 1; r < 256; ++r)
        t[r] = 0x70000u / r;
    return t;
}
constexpr std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> MakeLumScale() {
    std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> t{};
    t[0] = 1;
    for (uint32_t r = 1; r <= TRN_BLOCK_KEY_MAX; ++r)
        t[r] = 0x30000u / r < 0xFFFFu ? 0x30000u / r : 0xFFFFu;
    return t;
}
constexpr auto LUM_SCALE = MakeLumScale();
constexpr std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> MakeLumHalf() {
    std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> t{};
    for (uint32_t r = 0; r <= TRN_BLOCK_KEY_MAX; ++r)
        t[r] = 0x8000u / LUM_SCALE[r];
    return t;
}

}  // namespace

constexpr std::array<uint32_t, 256> s_alphaLevelScale = MakeAlphaLevelScale();
constexpr std::array<uint8_t, 8> s_alphaLevelCode = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> s_lumScale = LUM_SCALE;
constexpr std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> s_lumHalf = MakeLumHalf();
static_assert(s_lumHalf[0] == 0x8000 && s_lumScale[439] == 447 && s_lumHalf[439] == 73);

namespace {

// Colours of 16 texels, one array per channel (5:6:5 fields), row-major.
struct Colours16 {
    uint32_t b[16], g[16], r[16];
};

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The four-colour palette of a colour part, per channel.
struct Palette4 {
    uint32_t b[4], g[4], r[4];
};
void ReadPalette(const uint8_t* colourPart, Palette4* p) {
    const uint32_t c0 = Get16(colourPart), c1 = Get16(colourPart + 2);
    auto fill = [](uint32_t* ch, uint32_t v0, uint32_t v1) {
        ch[0] = v0;
        ch[1] = v1;
        ch[2] = (2 * v0 + v1 + 1) / 3;
        ch[3] = (v0 + 2 * v1 + 1) / 3;
    };
    fill(p->b, c0 & 31, c1 & 31);
    fill(p->g, c0 >> 5 & 63, c1 >> 5 & 63);
    fill(p->r, c0 >> 11, c1 >> 11);
}

// Texel i (row-major) of a colour part into out.
void Expand(const uint8_t* colourPart, Colours16* out) {
    Palette4 p;
    ReadPalette(colourPart, &p);
    const uint32_t indices = Get32(colourPart + 4);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t k = indices >> (2 * i) & 3;
        out->b[i] = p.b[k];
        out->g[i] = p.g[k];
        out->r[i] = p.r[k];
    }
}

void EncodeColours(const Colours16& c, uint8_t* out) {
    uint32_t key[16];
    for (uint32_t i = 0; i < 16; ++i)
        key[i] = c.b[i] + 5 * c.g[i] + 3 * c.r[i];
    // Column by column (texel (r, c) is number 4c + r): the lowest number
    // wins the minimum and the highest the maximum on equal keys.
    uint32_t kMin = 0xFFFF, kMax = 0, iMin = 0, iMax = 0;
    for (uint32_t col = 0; col < 4; ++col)
        for (uint32_t row = 0; row < 4; ++row) {
            const uint32_t i = 4 * row + col;
            if (key[i] < kMin) {
                kMin = key[i];
                iMin = i;
            }
            if (key[i] >= kMax) {
                kMax = key[i];
                iMax = i;
            }
        }
    const uint32_t j = c.r[iMin] << 11 | c.g[iMin] << 5 | c.b[iMin];
    const uint32_t k = c.r[iMax] << 11 | c.g[iMax] << 5 | c.b[iMax];
    const bool kFirst = j < k;
    const uint32_t range = kMax - kMin;
    const uint32_t half = s_lumHalf[range], scale = s_lumScale[range];
    // Positions 0..3 from the minimum colour to the maximum.
    static constexpr uint8_t CODES_J[4] = {0, 2, 3, 1};
    static constexpr uint8_t CODES_K[4] = {1, 3, 2, 0};
    const uint8_t* codes = kFirst ? CODES_K : CODES_J;
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t p = (key[i] - kMin + half) * scale >> 16;
        p = p < 3 ? p : 3;
        indices |= uint32_t(codes[p]) << (2 * i);
    }
    Put16(out, kFirst ? k : j);
    Put16(out + 2, kFirst ? j : k);
    Put32(out + 4, indices);
}

bool AlphaOpaque(const uint8_t* block) {
    uint64_t a;
    memcpy(&a, block, 8);
    return a == ~uint64_t(0);
}
bool AlphaClear(const uint8_t* block) {
    uint64_t a;
    memcpy(&a, block, 8);
    return a == 0;
}

}  // namespace

void TrnBlockEncodeAlpha(const uint8_t* src, uint32_t stride, uint32_t colourWord, uint8_t* out,
                         uint8_t* half) {
    const uint8_t* rows[4] = {src, src + stride, src + 2 * stride, src + 3 * stride};
    for (uint32_t hy = 0; hy < 2; ++hy)
        for (uint32_t hx = 0; hx < 2; ++hx) {
            const uint32_t x = 2 * hx;
            const uint32_t sum = rows[2 * hy][x] + rows[2 * hy][x + 1] + rows[2 * hy + 1][x] +
                                 rows[2 * hy + 1][x + 1];
            half[hy * stride + hx] = uint8_t(sum / 4);
        }
    uint32_t mn = 255, mx = 0;
    for (const uint8_t* row : rows)
        for (uint32_t x = 0; x < 4; ++x) {
            mn = row[x] < mn ? row[x] : mn;
            mx = row[x] > mx ? row[x] : mx;
        }
    const uint32_t v = s_alphaLevelScale[mx - mn];
    uint64_t codes = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t q = ((rows[i / 4][i % 4] - mn) * v + 32768) >> 16;
        codes |= uint64_t(s_alphaLevelCode[q]) << (3 * i);
    }
    out[0] = uint8_t(255 - mn);
    out[1] = uint8_t(255 - mx);
    for (uint32_t b = 0; b < 6; ++b)
        out[2 + b] = uint8_t(codes >> (8 * b));
    Put32(out + 8, colourWord);
    Put32(out + 12, 0);
}

void TrnBlockComposite(const uint8_t* const* first, const uint8_t* const* end, uint8_t* out) {
    Colours16 c;
    Expand(first[0] + 8, &c);
    for (const uint8_t* const* layer = first + 1; layer < end; ++layer) {
        const uint8_t* block = *layer;
        if (AlphaClear(block))
            continue;
        Colours16 top;
        Expand(block + 8, &top);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t a = 17 * (block[i / 2] >> (4 * (i & 1)) & 15);
            c.b[i] = (a * top.b[i] + (255 - a) * c.b[i]) * 258 >> 16;
            c.g[i] = (a * top.g[i] + (255 - a) * c.g[i]) * 258 >> 16;
            c.r[i] = (a * top.r[i] + (255 - a) * c.r[i]) * 258 >> 16;
        }
    }
    EncodeColours(c, out);
}

void TrnBlockFlattenLayers(const uint8_t* const layers[TRN_BLOCK_LAYERS], uint8_t* out) {
    const bool opaque1 = AlphaOpaque(layers[1]);
    if (AlphaOpaque(layers[2])) {
        memcpy(out, layers[2] + 8, TRN_BLOCK_DXT1_BYTES);
    } else if (!AlphaClear(layers[2])) {
        TrnBlockComposite(layers + (opaque1 ? 1 : 0), layers + 3, out);
    } else if (opaque1) {
        memcpy(out, layers[1] + 8, TRN_BLOCK_DXT1_BYTES);
    } else if (!AlphaClear(layers[1])) {
        TrnBlockComposite(layers, layers + 2, out);
    } else {
        memcpy(out, layers[0] + 8, TRN_BLOCK_DXT1_BYTES);
    }
}

void TrnBlockReduce(const uint8_t* src, uint32_t rowStride, uint8_t* out) {
    Colours16 c;
    for (uint32_t by = 0; by < 2; ++by)
        for (uint32_t bx = 0; bx < 2; ++bx) {
            Colours16 s;
            Expand(src + (by * rowStride + bx) * TRN_BLOCK_DXT1_BYTES, &s);
            // Source block (by, bx) gives the output quadrant (by, bx).
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t col = 0; col < 2; ++col) {
                    const uint32_t o = (2 * by + r) * 4 + 2 * bx + col;
                    const uint32_t i = 2 * r * 4 + 2 * col;
                    c.b[o] = (s.b[i] + s.b[i + 1] + s.b[i + 4] + s.b[i + 5]) / 4;
                    c.g[o] = (s.g[i] + s.g[i + 1] + s.g[i + 4] + s.g[i + 5]) / 4;
                    c.r[o] = (s.r[i] + s.r[i + 1] + s.r[i + 4] + s.r[i + 5]) / 4;
                }
        }
    EncodeColours(c, out);
}

void TrnBlockEncodeColours(const uint16_t colours[16], uint8_t* out) {
    Colours16 c;
    for (uint32_t i = 0; i < 16; ++i) {
        c.b[i] = colours[i] & 31;
        c.g[i] = colours[i] >> 5 & 63;
        c.r[i] = colours[i] >> 11;
    }
    EncodeColours(c, out);
}
