// The terrain's block encoders: the light encoder's alpha codes and half
// block, the layer flattening's short ways, the composite's exact palette
// colours, the reduction, and the DXT1 encoding checked through the image
// library's decoder.
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Map/Terrain/TrnBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using TrnBlockTestBytes = std::array<uint8_t, 16>;

uint64_t TrnBlockTestCodes(const uint8_t* out) {
    uint64_t codes = 0;
    for (int b = 0; b < 6; ++b)
        codes |= uint64_t(out[2 + b]) << (8 * b);
    return codes;
}

// A DXT3 block: 16 alpha nibbles of one value, then c0, c1 and indices.
TrnBlockTestBytes TrnBlockTestDxt3(uint32_t nibble, uint16_t c0, uint16_t c1, uint32_t indices) {
    TrnBlockTestBytes b{};
    memset(b.data(), int(nibble * 17), 8);
    b[8] = uint8_t(c0);
    b[9] = uint8_t(c0 >> 8);
    b[10] = uint8_t(c1);
    b[11] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        b[12 + i] = uint8_t(indices >> (8 * i));
    return b;
}

// The 16 texels of a DXT1 block as 8-bit ARGB through the image library.
std::array<uint32_t, 16> TrnBlockTestDecode(const uint8_t* dxt1) {
    std::array<uint32_t, 16> px{};
    ImgDxtDecodeBlock(px.data(), dxt1, 1, 0);
    return px;
}

uint32_t TrnBlockTestExpand565(uint16_t c) {
    const uint32_t r = c >> 11, g = c >> 5 & 63, b = c & 31;
    return 0xff000000 | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 |
           ((b << 3) | (b >> 2));
}

TEST(TrnBlock, TablesAreTheStatedOnes) {
    EXPECT_EQ(s_alphaLevelScale[0], 0u);
    EXPECT_EQ(s_alphaLevelScale[1], 0x70000u);
    EXPECT_EQ(s_alphaLevelScale[255], 0x70000u / 255);
    EXPECT_EQ(s_lumScale[0], 1u);
    EXPECT_EQ(s_lumScale[1], 0xFFFFu);
    EXPECT_EQ(s_lumScale[4], 0xC000u);
    EXPECT_EQ(s_lumHalf[0], 0x8000u);
    EXPECT_EQ(s_lumHalf[4], 0u);
    EXPECT_EQ(s_lumHalf[100], 0x8000u / (0x30000u / 100));
    EXPECT_EQ(s_alphaLevelCode[0], 0);
    EXPECT_EQ(s_alphaLevelCode[7], 1);
}

TEST(TrnBlock, EncodeAlphaUniformAndRamp) {
    uint8_t src[4 * 8];
    uint8_t out[16];
    uint8_t half[2 * 8] = {};
    memset(src, 100, sizeof src);
    TrnBlockEncodeAlpha(src, 8, 0x12345678, out, half);
    EXPECT_EQ(out[0], 155);
    EXPECT_EQ(out[1], 155);
    EXPECT_EQ(TrnBlockTestCodes(out), 0u);
    EXPECT_EQ(out[8], 0x78);
    EXPECT_EQ(out[11], 0x12);
    EXPECT_EQ(out[12] | out[13] | out[14] | out[15], 0);
    EXPECT_EQ(half[0], 100);
    EXPECT_EQ(half[9], 100);

    for (int t = 0; t < 16; ++t)
        src[(t / 4) * 8 + t % 4] = uint8_t(17 * t);
    TrnBlockEncodeAlpha(src, 8, 0, out, half);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    const uint64_t codes = TrnBlockTestCodes(out);
    EXPECT_EQ(codes & 7, 0u);
    EXPECT_EQ(codes >> 45 & 7, 1u);
    // Half: floor of each 2 x 2 mean (texels 0, 1, 4, 5 -> 17 * 10 / 4).
    EXPECT_EQ(half[0], 17 * 10 / 4);
    EXPECT_EQ(half[1], 17 * 18 / 4);
    EXPECT_EQ(half[8], 17 * 42 / 4);
    EXPECT_EQ(half[9], 17 * 50 / 4);
}

// Decoded by the image library, every alpha lies within half a step of 255
// minus its byte.
TEST(TrnBlock, EncodeAlphaDecodesNearTheInverse) {
    std::mt19937 rng(113);
    for (int round = 0; round < 200; ++round) {
        uint8_t src[16], out[16], half[4 * 2];
        const int lo = int(rng() % 256), span = int(rng() % (256 - lo));
        for (uint8_t& v : src)
            v = uint8_t(lo + (span ? int(rng() % (span + 1)) : 0));
        TrnBlockEncodeAlpha(src, 4, 0, out, half);
        uint32_t px[16] = {};
        ImgDxtDecodeAlphaInterp(px, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(int(px[i] >> 24), 255 - src[i], span / 14 + 2) << "texel " << i;
    }
}

TEST(TrnBlock, FlattenTakesTheShortWays) {
    const auto base = TrnBlockTestDxt3(0, 0x1234, 0x0042, 0xE4E4E4E4);
    const auto opaque1 = TrnBlockTestDxt3(15, 0xF800, 0x07E0, 0x1B1B1B1B);
    const auto opaque2 = TrnBlockTestDxt3(15, 0x001F, 0xFFFF, 0x55AA55AA);
    const auto clear = TrnBlockTestDxt3(0, 0xFFFF, 0xFFFF, 0);
    struct Case {
        const char* name;
        const uint8_t* layers[3];
        const uint8_t* expected;
    } cases[] = {
        {"opaque layer 2 wins over anything",
         {base.data(), opaque1.data(), opaque2.data()},
         opaque2.data() + 8},
        {"clear layer 2, opaque layer 1",
         {base.data(), opaque1.data(), clear.data()},
         opaque1.data() + 8},
        {"both clear: the base", {base.data(), clear.data(), clear.data()}, base.data() + 8},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        TrnBlockFlattenLayers(c.layers, out);
        EXPECT_EQ(memcmp(out, c.expected, 8), 0) << c.name;
    }
}

// An overlay of alpha 15 hands its own palette colours to the encoding;
// one of alpha 0 leaves the base's. Partial layers compose in order.
TEST(TrnBlock, CompositeBlendsByTheOverlayAlpha) {
    const auto base = TrnBlockTestDxt3(3, 0xF800, 0x001F, 0x1B1B1B1B);
    const auto overlay = TrnBlockTestDxt3(15, 0x07E0, 0x18C3, 0xE4E41B1B);
    const uint8_t* layers[2] = {base.data(), overlay.data()};
    uint8_t out[8], expected[8];
    TrnBlockComposite(layers, layers + 2, out);
    // The overlay's palette, read in four-colour form.
    const uint32_t c0 = 0x07E0, c1 = 0x18C3;
    auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
        uint32_t r = ((wa * (a >> 11) + wb * (b >> 11) + 1) / 3) << 11;
        r |= ((wa * (a >> 5 & 63) + wb * (b >> 5 & 63) + 1) / 3) << 5;
        return r | (wa * (a & 31) + wb * (b & 31) + 1) / 3;
    };
    const uint16_t palette[4] = {uint16_t(c0), uint16_t(c1), uint16_t(mix(c0, c1, 2, 1)),
                                 uint16_t(mix(c0, c1, 1, 2))};
    uint16_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = palette[0xE4E41B1Bu >> (2 * i) & 3];
    TrnBlockEncodeColours(colours, expected);
    EXPECT_EQ(memcmp(out, expected, 8), 0);

    // Nibble 0 overlay: the base alone (its palette, not its stored block).
    const auto none = TrnBlockTestDxt3(0, 0x07E0, 0x18C3, 0);
    const uint8_t* withNone[2] = {base.data(), none.data()};
    const uint8_t* alone[1] = {base.data()};
    uint8_t a[8], b[8];
    TrnBlockComposite(withNone, withNone + 2, a);
    TrnBlockComposite(alone, alone + 1, b);
    EXPECT_EQ(memcmp(a, b, 8), 0);

    // Half alpha over black gives about half the overlay's red.
    const auto black = TrnBlockTestDxt3(15, 0, 0, 0);
    const auto red = TrnBlockTestDxt3(8, 0xF800, 0xF800, 0);
    const uint8_t* halfRed[2] = {black.data(), red.data()};
    TrnBlockComposite(halfRed, halfRed + 2, out);
    for (uint32_t px : TrnBlockTestDecode(out))
        EXPECT_NEAR(int(px >> 16 & 0xff), 255 * 136 / 255 * 258 / 256, 9);
}

TEST(TrnBlock, ReduceAveragesTheFourBlocks) {
    // Four identical uniform blocks: the same colour, every code 0.
    uint8_t row[2 * 2 * 8];
    for (int b = 0; b < 4; ++b) {
        const uint8_t block[8] = {0x34, 0x12, 0x34, 0x12, 0, 0, 0, 0};
        memcpy(row + 8 * b, block, 8);
    }
    uint8_t out[8];
    TrnBlockReduce(row, 2, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0x1234);
    EXPECT_EQ(out[2] | out[3] << 8, 0x1234);
    EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);

    // Four uniform blocks of different colours in a row of three blocks:
    // each lands in its own quadrant.
    const uint16_t colours[4] = {0xF800, 0x001F, 0x07E0, 0xFFFF};
    uint8_t wide[2 * 3 * 8] = {};
    for (int b = 0; b < 4; ++b) {
        uint8_t* block = wide + 8 * ((b / 2) * 3 + b % 2);
        block[0] = block[2] = uint8_t(colours[b]);
        block[1] = block[3] = uint8_t(colours[b] >> 8);
    }
    TrnBlockReduce(wide, 3, out);
    const auto px = TrnBlockTestDecode(out);
    for (int i = 0; i < 16; ++i) {
        const int quadrant = (i / 8) * 2 + (i % 4) / 2;
        const uint32_t want = TrnBlockTestExpand565(colours[quadrant]);
        // The luminance extremes (blue and white) are the endpoints, exact.
        if (quadrant == 1 || quadrant == 3) {
            EXPECT_EQ(px[i], want) << "texel " << i;
        }
    }
}

// Two-colour blocks whose keys are 7 or more apart come back exact through the image library's
// decoder; nearly uniform blocks (key ranges 1 to 6) keep every texel between the two extremes.
TEST(TrnBlock, EncodingDecodesThroughTheImageLibrary) {
    std::mt19937 rng(1130);
    for (int round = 0; round < 300; ++round) {
        const uint16_t a = uint16_t(rng()), b = uint16_t(rng());
        auto key = [](uint16_t c) { return int(c & 31) + 5 * int(c >> 5 & 63) + 3 * int(c >> 11); };
        // Equal keys cannot be told apart, and ranges up to 6 place the
        // maximum short of its end (both by the rule).
        if (std::abs(key(a) - key(b)) <= 6)
            continue;
        uint16_t colours[16];
        for (uint16_t& c : colours)
            c = rng() & 1 ? a : b;
        uint8_t out[8];
        TrnBlockEncodeColours(colours, out);
        const auto px = TrnBlockTestDecode(out);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(px[i], TrnBlockTestExpand565(colours[i]))
                << "round " << round << " texel " << i;
    }
    for (int range = 1; range <= 6; ++range) {
        uint16_t colours[16];
        for (int i = 0; i < 16; ++i)
            colours[i] = uint16_t(0x4208 + (i % 2 ? range : 0));  // blue differs by range
        uint8_t out[8];
        TrnBlockEncodeColours(colours, out);
        for (uint32_t p : TrnBlockTestDecode(out)) {
            EXPECT_GE(p & 0xff, TrnBlockTestExpand565(0x4208) & 0xff) << range;
            EXPECT_LE(p & 0xff, TrnBlockTestExpand565(uint16_t(0x4208 + range)) & 0xff) << range;
        }
    }
}

}  // namespace
