// Terrain texture block encoders (see TrnBlock.h).
#include "Engine/Map/Terrain/TrnBlock.h"

#include "Engine/Gr/Img/ImgFile.h"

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

// A colour as three lanes of one word: blue in bits 0.., green in 21..,
// red in 42.. (5:6:5 values). A blend's sum a x layer + (255 - a) x
// current stays below 2^14 in each lane and its scaled form below 2^21, so
// the three channels are blended by one multiply-add without carries
// between lanes; floor(t x 258 / 65536) = floor(t x 129 / 32768).
constexpr uint32_t LANE_G = 21, LANE_R = 42;
constexpr uint64_t LANES_6 = 0x3Fu | uint64_t(0x3F) << LANE_G | uint64_t(0x3F) << LANE_R;

// Colours of 16 texels, row-major.
struct Colours16 {
    uint64_t c[16];
};

uint16_t Get16(const uint8_t* p) {
    return uint16_t(ImgGet16(p));
}

uint64_t Lanes(uint32_t b, uint32_t g, uint32_t r) {
    return b | uint64_t(g) << LANE_G | uint64_t(r) << LANE_R;
}

// The four-colour palette of a colour part.
void ReadPalette(const uint8_t* colourPart, uint64_t p[4]) {
    const uint32_t c0 = Get16(colourPart), c1 = Get16(colourPart + 2);
    const uint32_t b0 = c0 & 31, g0 = c0 >> 5 & 63, r0 = c0 >> 11;
    const uint32_t b1 = c1 & 31, g1 = c1 >> 5 & 63, r1 = c1 >> 11;
    p[0] = Lanes(b0, g0, r0);
    p[1] = Lanes(b1, g1, r1);
    p[2] = Lanes((2 * b0 + b1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * r0 + r1 + 1) / 3);
    p[3] = Lanes((b0 + 2 * b1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (r0 + 2 * r1 + 1) / 3);
}

// Texel i (row-major) of a colour part into out.
void Expand(const uint8_t* colourPart, Colours16* out) {
    uint64_t p[4];
    ReadPalette(colourPart, p);
    const uint32_t indices = ImgGet32(colourPart + 4);
    for (uint32_t i = 0; i < 16; ++i)
        out->c[i] = p[indices >> (2 * i) & 3];
}

// blue + 5 green + 3 red: the lanes times 2^42 + 5 x 2^21 + 3 sum it at
// bit 42; the lower products stay below 2^30 and the higher ones reach no
// further down than bit 63.
uint32_t Key(uint64_t c) {
    constexpr uint64_t KEY_MUL = (uint64_t(1) << LANE_R) + (uint64_t(5) << LANE_G) + 3;
    return uint32_t((c * KEY_MUL) >> LANE_R) & 0x1FF;
}
uint32_t To565(uint64_t c) {
    return uint32_t(c >> LANE_R) << 11 | uint32_t(c >> LANE_G & 0x3F) << 5 | uint32_t(c & 0x3F);
}

void EncodeColours(const Colours16& c, uint8_t* out) {
    // Column by column (texel (r, c) is number 4c + r): the lowest number
    // wins the minimum and the highest the maximum on equal keys, so each
    // key carries its number below it and plain minimum and maximum decide.
    static constexpr uint8_t COLUMN_ORDER[16] = {0, 4, 8,  12, 1, 5, 9,  13,
                                                 2, 6, 10, 14, 3, 7, 11, 15};
    uint32_t key[16];
    for (uint32_t i = 0; i < 16; ++i)
        key[i] = Key(c.c[i]);
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t v = key[COLUMN_ORDER[n]] << 4 | n;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const uint32_t kMin = lo >> 4, kMax = hi >> 4;
    const uint32_t iMin = COLUMN_ORDER[lo & 15], iMax = COLUMN_ORDER[hi & 15];
    const uint32_t j = To565(c.c[iMin]);
    const uint32_t k = To565(c.c[iMax]);
    const bool kFirst = j < k;
    const uint32_t range = kMax - kMin;
    const uint32_t half = s_lumHalf[range], scale = s_lumScale[range];
    // Positions 0..3 from the minimum colour to the maximum, as the codes
    // of each endpoint order packed two bits each.
    const uint32_t codes = kFirst ? (1 | 3 << 2 | 2 << 4 | 0 << 6) : (0 | 2 << 2 | 3 << 4 | 1 << 6);
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t p = (key[i] - kMin + half) * scale >> 16;
        p = p < 3 ? p : 3;
        indices |= (codes >> (2 * p) & 3) << (2 * i);
    }
    ImgPut16(out, kFirst ? k : j);
    ImgPut16(out + 2, kFirst ? j : k);
    ImgPut32(out + 4, indices);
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
    ImgPut32(out + 8, colourWord);
    ImgPut32(out + 12, 0);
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
            const uint64_t a = 17 * (block[i / 2] >> (4 * (i & 1)) & 15);
            c.c[i] = ((a * top.c[i] + (255 - a) * c.c[i]) * 129 >> 15) & LANES_6;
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
                    c.c[o] = ((s.c[i] + s.c[i + 1] + s.c[i + 4] + s.c[i + 5]) >> 2) & LANES_6;
                }
        }
    EncodeColours(c, out);
}

void TrnBlockEncodeColours(const uint16_t colours[16], uint8_t* out) {
    Colours16 c;
    for (uint32_t i = 0; i < 16; ++i)
        c.c[i] = Lanes(colours[i] & 31, colours[i] >> 5 & 63, colours[i] >> 11);
    EncodeColours(c, out);
}
