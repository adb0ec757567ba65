// Colour ramps, their cache and the band-to-page converters.
#include "Engine/Gr/Fnt/FntColor.h"

#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ramps of raw ARGB words.
uint32_t Raw(uint32_t, uint32_t argb) {
    return argb;
}

class FntColorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FntColorSetPacker(Raw);
    }
    void TearDown() override {
        FntColorFlush();
        FntColorSetPacker(nullptr);
    }
    static FntColor Build(uint32_t color, uint8_t black, uint8_t low, uint8_t white, uint8_t high) {
        FntColor ramp{};
        ramp.key = {GR_FORMAT_ARGB8888, color, black, low, white, high};
        FntColorBuild(&ramp);
        return ramp;
    }
};

TEST_F(FntColorTest, AlphaRisesFromBlackToLow) {
    FntColor ramp = Build(0x80FF8040, 0, 255, 255, 255);
    EXPECT_EQ(ramp.ramp[0] >> 24, 0u);
    EXPECT_EQ(ramp.ramp[128] >> 24, 128u * 0x80 / 255);
    EXPECT_EQ(ramp.ramp[254] >> 24, 254u * 0x80 / 255);
    EXPECT_EQ(ramp.ramp[255], 0x80FF8040u);
    // Block 1 has an empty shadow: the same as block 0.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(ramp.ramp[FONT_RAMP_BLENDED_BLACK + i], ramp.ramp[FONT_RAMP_NORMAL + i]) << i;
    // Over the darkest shadow (coverage 240, alpha 120) a blank pixel is
    // black at the shadow's alpha.
    EXPECT_EQ(ramp.ramp[16 * 256 + 0], 120u << 24);
}

TEST_F(FntColorTest, ColourDarkensBelowWhiteAndBrightensTowardsHigh) {
    FntColor ramp = Build(0xFF646464, 0, 100, 200, 250);
    struct Case {
        uint32_t coverage, alpha, grey;
    } cases[] = {
        {50, 127, 50},    // dark: 100 x 100 / 200
        {100, 255, 50},   // low
        {150, 255, 75},   // halfway from dark to the colour
        {200, 255, 100},  // white: the colour
        {225, 255, 150},  // halfway to bright: (100 + 5 x 100) / 3 = 200
        {255, 255, 200},
    };
    for (const Case& c : cases) {
        uint32_t expected = c.alpha << 24 | c.grey << 16 | c.grey << 8 | c.grey;
        EXPECT_EQ(ramp.ramp[c.coverage], expected) << c.coverage;
    }
}

TEST_F(FntColorTest, CacheSharesRampsAndAgesThemOut) {
    const FntColor* a = FntColorGet(GR_FORMAT_ARGB4444, 0xFFFFFFFF, 0, 255, 255, 255);
    EXPECT_EQ(FntColorGet(GR_FORMAT_ARGB4444, 0xFFFFFFFF, 0, 255, 255, 255), a);
    const FntColor* b = FntColorGet(GR_FORMAT_ARGB4444, 0xFFFFFFFF, 0, 254, 255, 255);
    EXPECT_NE(b, a);
    EXPECT_EQ(FntColorCount(), 2u);
    for (uint32_t frame = 0; frame < FNT_RAMP_MAX_IDLE; ++frame)
        FntColorAge();
    FntColorGet(GR_FORMAT_ARGB4444, 0xFFFFFFFF, 0, 255, 255, 255);  // used again: idle from 0
    FntColorAge();
    EXPECT_EQ(FntColorCount(), 1u);
}

TEST(FntColor, PacksIntoTheTargetFormat) {
    FntColorSetPacker(nullptr);
    FntColor ramp{};
    ramp.key = {GR_FORMAT_ARGB4444, 0xFFFF8800, 0, 255, 255, 255};
    FntColorBuild(&ramp);
    EXPECT_EQ(ramp.ramp[255], 0xFF80u);
    EXPECT_EQ(ramp.ramp[0], 0x0F80u);
}

// A ramp whose entry is its own index: the output tells block and coverage.
struct IndexRamp {
    uint32_t ramp[FNT_RAMP_BLOCKS * 256];
    IndexRamp() {
        for (uint32_t i = 0; i < FNT_RAMP_BLOCKS * 256; ++i)
            ramp[i] = i;
    }
};

TEST(FntColor, ConvertersApplyTheirEffects) {
    static const IndexRamp index;
    // A 4 x 4 band with one full pixel at column 1, row 1.
    uint8_t band[16] = {};
    band[5] = 255;
    struct Case {
        uint32_t effects;
        uint32_t col, row, expected;
    } cases[] = {
        {0, 1, 1, 255},
        {0x4, 1, 1, 0},
        {0x4, 0, 0, 255},
        {0x1, 2, 1, 255},  // bold: the left neighbour widens it
        {0x1, 0, 1, 0},
        {0x10, 2, 2, 16 * 256},  // shadow of the pixel up-left
        {0x10, 1, 1, 255},
        {0x20, 0, 0, 16 * 256},  // emboss: the pixel down-right
        {0x8, 0, 0, 8 * 256},    // glow: 3 x 3 sum 255 -> block 255 / 32 + 1
        {0x8, 1, 1, 8 * 256 + 255},
        {0x8, 3, 3, 0},
        {0x40, 3, 3, 2 * 256},  // wide glow: 5 x 5 sum 255 -> block 2
        {0x11, 2, 2, 0},        // no converter for two effects: plain
    };
    for (const Case& c : cases) {
        CLogCapture log;
        uint16_t page[8 * 8] = {};
        void* pageLevels[1] = {page};
        uint8_t* bandLevels[1] = {band};
        FontConvert(pageLevels, {4, 2}, 8, bandLevels, {4, 4}, 1, c.effects, index.ramp, 2);
        EXPECT_EQ(page[(2 + c.row) * 8 + 4 + c.col], c.expected)
            << "effects 0x" << std::hex << c.effects;
        EXPECT_EQ(page[0], 0) << "outside the band";
        auto lines = log.DrainText();
        EXPECT_EQ(lines.size(), c.effects == 0x11 ? 1u : 0u);
        if (c.effects == 0x11 && !lines.empty()) {
            EXPECT_EQ(lines[0], u"FontConvert(): No converter available for effects 0x11");
        }
    }
}

// Both glows on bands of odd shapes, dense and sparse (long empty
// stretches, as between a text's glyphs), against the sums of their
// squares taken pixel by pixel: (effects, radius, full, least, step).
TEST(FntColor, GlowsFollowTheCoverageAroundEachPixel) {
    static const IndexRamp index;
    struct Glow {
        uint32_t effects;
        int32_t radius;
        uint32_t full, least, step;
    };
    const Glow glows[] = {{0x8, 1, 512, 2, 32}, {0x40, 2, 3072, 12, 192}};
    // Rows up to 1,024 pixels sum their columns first, longer ones do not.
    const uint32_t shapes[][2] = {{1, 1},  {1, 6},  {7, 1},    {2, 3},
                                  {13, 9}, {64, 5}, {1024, 3}, {1030, 4}};
    uint32_t seed = 5;
    for (const Glow& glow : glows)
        for (const auto& shape : shapes)
            for (const bool sparse : {false, true}) {
                const uint32_t w = shape[0], h = shape[1];
                std::vector<uint8_t> band(w * h);
                for (uint8_t& level : band) {
                    seed = seed * 1103515245u + 12345u;
                    const bool set = sparse ? (seed >> 16) % 29 == 0 : (seed >> 16) % 3 != 0;
                    level = set ? uint8_t(seed >> 8) : 0;
                }
                std::vector<uint16_t> page(w * h, 0xeeee);  // every pixel is written
                void* pageLevels[1] = {page.data()};
                uint8_t* bandLevels[1] = {band.data()};
                FontConvert(pageLevels, {0, 0}, w, bandLevels, {w, h}, 1, glow.effects, index.ramp,
                            2);
                for (int32_t y = 0; y < int32_t(h); ++y)
                    for (int32_t x = 0; x < int32_t(w); ++x) {
                        uint32_t sum = 0;
                        for (int32_t v = y - glow.radius; v <= y + glow.radius; ++v)
                            for (int32_t u = x - glow.radius; u <= x + glow.radius; ++u)
                                if (u >= 0 && v >= 0 && u < int32_t(w) && v < int32_t(h))
                                    sum += band[size_t(v) * w + size_t(u)];
                        const uint32_t block = sum >= glow.full    ? 16
                                               : sum >= glow.least ? sum / glow.step + 1
                                                                   : 0;
                        ASSERT_EQ(page[size_t(y) * w + size_t(x)],
                                  block * 256 + band[size_t(y) * w + size_t(x)])
                            << "effects 0x" << std::hex << glow.effects << std::dec << ", " << w
                            << " x " << h << (sparse ? " sparse" : "") << " at " << x << ", " << y;
                    }
            }
}

}  // namespace
