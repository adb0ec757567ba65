// The clipped pixel rectangle of a text, its bands and pages, and the quads
// that show them.
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Lays out texts of known size with FntBand and compares rectangles, bands, pages, pixels and
// quads with figures worked out by hand. Setup comes first and fixes the geometry that the later
// queries read. Drawing then goes through Begin, which hands out the pixel buffer of one band,
// DrawGlyph and FillRow, which write into it, and BuildLevels, which derives the smaller levels
// from what was drawn. FntBuildQuads takes a band that has only been set up, plus the place of its
// page in the texture. The limits here lie far outside each text, so clipping cuts nothing.
constexpr FntClip NO_CLIP = {-1e6f, -1e6f, 1e6f, 1e6f};

TEST(FntBand, SplitsTextIntoBandsAndPages) {
    struct Case {
        const char* what;
        float outHeight;
        Coord3f origin;
        FntClip clip;
        Coord2u measured;
        FntRect rect;
        Coord2u bandDims;
        uint32_t bands, pages;
        Coord2u lastBandDims, lastPageDims;
    } cases[] = {
        {"600 wide, three bands on one page",
         16,
         {0, 0, 0},
         NO_CLIP,
         {600, 16},
         {0, 0, 600, 16},
         {256, 32},
         3,
         1,
         {128, 32},
         {256, 128}},
        {"254 wide, one band",
         16,
         {0, 0, 0},
         NO_CLIP,
         {254, 16},
         {0, 0, 254, 16},
         {256, 32},
         1,
         1,
         {256, 32},
         {256, 32}},
        {"255 wide, a second band 4 wide",
         16,
         {0, 0, 0},
         NO_CLIP,
         {255, 16},
         {0, 0, 255, 16},
         {256, 32},
         2,
         1,
         {4, 32},
         {256, 64}},
        {"narrow and short: the page is square",
         16,
         {0, 0, 0},
         NO_CLIP,
         {10, 16},
         {0, 0, 10, 16},
         {16, 32},
         1,
         1,
         {16, 32},
         {32, 32}},
        {"wide and flat: the page doubles in height",
         8,
         {0, 0, 0},
         NO_CLIP,
         {200, 8},
         {0, 0, 200, 8},
         {256, 16},
         1,
         1,
         {256, 16},
         {256, 32}},
        {"nine bands: two full pages",
         16,
         {0, 0, 0},
         NO_CLIP,
         {2200, 16},
         {0, 0, 2200, 16},
         {256, 32},
         9,
         2,
         {256, 32},
         {256, 256}},
        // Scale 2: the text spans -100..1100 in x and 0..32 in y.
        {"clipped on every side",
         32,
         {-100, 0, 0},
         {0, 8, 300, 30},
         {600, 16},
         {50, 1, 200, 12},
         {256, 16},
         1,
         1,
         {256, 16},
         {256, 32}},
        {"clipped away",
         16,
         {0, 0, 0},
         {700, 0, 900, 16},
         {600, 16},
         {0, 0, 0, 0},
         {4, 4},
         0,
         0,
         {},
         {}},
        {"nothing measured", 16, {0, 0, 0}, NO_CLIP, {0, 16}, {0, 0, 0, 0}, {4, 4}, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        FntBand band;
        // The clip is in output units, while the resulting rectangle is in measured pixels with
        // rows counted down from the largest y. In the scale 2 case, x limits 0 and 300 become (0
        // + 100) / 2 = 50 and (300 + 100) / 2 = 200, and y limits 30 and 8 become rows (32 - 30) /
        // 2 = 1 and (32 - 8) / 2 = 12.
        band.Setup(c.outHeight, c.origin, c.clip, c.measured);
        const FntRect& r = band.Rect();
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.what;
        // A border column on each side counts towards the width: 254 pixels need 256 columns and
        // just fill one band, while 255 need a second. Sizes are powers of two, so 16 rows get a
        // height of 32 here and 8 rows get 16.
        EXPECT_EQ(band.BandDims().x, c.bandDims.x) << c.what;
        EXPECT_EQ(band.BandDims().y, c.bandDims.y) << c.what;
        EXPECT_EQ(band.BandCount(), c.bands) << c.what;
        EXPECT_EQ(band.PageCount(), c.pages) << c.what;
        FntRect clip;
        // The index one past the last band must be refused; for an empty text that is index 0.
        EXPECT_FALSE(band.BandClip(c.bands, &clip)) << c.what;
        // Without bands the unsigned `c.bands - 1` below would wrap around to a huge index.
        if (!c.bands)
            continue;
        EXPECT_EQ(band.BandDimsOf(c.bands - 1).x, c.lastBandDims.x) << c.what;
        // A lone page shrinks to fit, so three bands of 32 rows take 128. With nine bands the
        // second page holds a single band and still has the full 256 x 256.
        EXPECT_EQ(band.PageDims(c.pages - 1).x, c.lastPageDims.x) << c.what;
        EXPECT_EQ(band.PageDims(c.pages - 1).y, c.lastPageDims.y) << c.what;
    }
}

TEST(FntBand, BandsShareABorderColumnAndStackOnPages) {
    FntBand band;
    band.Setup(16, {0, 0, 0}, NO_CLIP, {600, 16});
    // Right and bottom are exclusive. Bands start 255 columns apart but hold up to 256, so column
    // 254 is in both of the first two bands and column 509 in both of the last two.
    const FntRect expected[3] = {{-1, 0, 255, 16}, {254, 0, 510, 16}, {509, 0, 601, 16}};
    for (uint32_t i = 0; i < 3; ++i) {
        FntRect c;
        ASSERT_TRUE(band.BandClip(i, &c));
        EXPECT_EQ((std::vector<int32_t>{c.left, c.top, c.right, c.bottom}),
                  (std::vector<int32_t>{expected[i].left, expected[i].top, expected[i].right,
                                        expected[i].bottom}));
        EXPECT_EQ(band.PageOf(i), 0u);
        EXPECT_EQ(band.PagePos(i).y, 32 * i);
    }
}

TEST(FntBand, DrawsGlyphsClippedWithTheLargerCoverage) {
    FntBand band;
    band.Setup(8, {0, 0, 0}, NO_CLIP, {6, 8});
    uint8_t* bits = band.Begin(0);  // columns -1..6, dims 8 x 16
    const uint8_t a[4] = {255, 102, 102, 255}, b[4] = {151, 151, 151, 151};
    TArray<uint8_t> ra, rb;
    // The fourth argument places the glyph's first row, and the last argument of DrawGlyph its
    // left column: this one covers rows 1 and 2, columns 1 and 2.
    FntRleEncode(a, 2, 2, 1, &ra);
    FntRleEncode(b, 2, 2, 7, &rb);  // runs past the cell's last row: clipped
    band.DrawGlyph(ra.Ptr(), ra.Count(), 0, 1);
    band.DrawGlyph(rb.Ptr(), rb.Count(), 0, 2);
    // The end column lies far beyond the band, so the fill has to stop at the band's edge instead
    // of running on into the following rows.
    band.FillRow(0, 5, 100);
    // Column -1 is stored first in each row of 8, hence the + 1.
    auto at = [&](int col, int row) { return bits[row * 8 + col + 1]; };
    EXPECT_EQ(at(1, 1), 255);
    EXPECT_EQ(at(2, 1), 102);
    EXPECT_EQ(at(1, 2), 102);
    EXPECT_EQ(at(2, 2), 255);
    EXPECT_EQ(at(2, 7), 151);
    EXPECT_EQ(at(3, 7), 151);
    EXPECT_EQ(bits[8 * 8 + 3], 0);  // row 8 lies below the text
    EXPECT_EQ(at(4, 0), 0);
    EXPECT_EQ(at(5, 0), 255);
    EXPECT_EQ(at(6, 0), 255);
}

// The last band of a long text is narrower than the others; the page
// converter reads its rows at its own width, so it is drawn that way.
TEST(FntBand, TheLastNarrowBandIsLaidOutAtItsOwnWidth) {
    FntBand band;
    band.Setup(16, {0, 0, 0}, NO_CLIP, {600, 16});
    ASSERT_EQ(band.BandDimsOf(2).x, 128u);
    const uint8_t* bits = band.Begin(2);  // columns 509..600
    // Fills all 92 text columns of this band through the buffer fetched above. With a row stride
    // of 256 the run would start at byte 768, and byte 3 * 128 = 384 would stay 0.
    band.FillRow(3, 509, 601);
    EXPECT_EQ(bits[3 * 128], 255);
    EXPECT_EQ(bits[3 * 128 + 91], 255);
    EXPECT_EQ(bits[3 * 128 + 92], 0);
    EXPECT_EQ(bits[2 * 128 + 5], 0);
}

TEST(FntBand, LevelsHalveTheBandDownToOnePixel) {
    FntBand band;
    band.Setup(8, {0, 0, 0}, NO_CLIP, {6, 8});
    band.Begin(0);  // 8 x 16
    ASSERT_EQ(band.LevelCount(), 5u);
    const Coord2u dims[5] = {{8, 16}, {4, 8}, {2, 4}, {1, 2}, {1, 1}};
    for (uint32_t level = 0; level < 5; ++level) {
        EXPECT_EQ(band.LevelDims(level).x, dims[level].x);
        EXPECT_EQ(band.LevelDims(level).y, dims[level].y);
        // The levels lie back to back in one block: each starts right after the width x height
        // bytes of the one before.
        if (level) {
            EXPECT_EQ(band.LevelBits()[level],
                      band.LevelBits()[level - 1] + dims[level - 1].x * dims[level - 1].y);
        }
    }
    // Columns -1 to 6 are the full 8 pixels of the row, borders included, so the values below vary
    // only from row to row.
    band.FillRow(0, -1, 7);
    band.FillRow(1, -1, 7);
    band.BuildLevels();
    uint8_t* const* levels = band.LevelBits();
    EXPECT_EQ(levels[1][0], 255);  // rows 0 and 1
    EXPECT_EQ(levels[1][3], 255);
    EXPECT_EQ(levels[1][4], 0);
    // Level 1 has a row of 255 above a row of 0, and their mean 127.5 rounds up to 128. The next
    // levels again mix with an empty row: 128 gives 64, then 32.
    EXPECT_EQ(levels[2][0], 128);  // rounded means from here on
    EXPECT_EQ(levels[2][2], 0);
    EXPECT_EQ(levels[3][0], 64);
    EXPECT_EQ(levels[3][1], 0);
    EXPECT_EQ(levels[4][0], 32);  // a 1-pixel-wide level halves only its height
}

TEST(FntBand, QuadsCoverTheBandsPageByPage) {
    FntBand band;
    const Coord3f origin = {10, 20, 0.5f};
    band.Setup(16, origin, NO_CLIP, {600, 16});
    // The page sits in the lower half of the texture, so v starts at 128 / 256 = 0.5 and each
    // 32-row band adds 0.125.
    const FntPageRect rects[1] = {{{0, 128, 256, 256}}};
    TArray<FntVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> ends;
    FntBuildQuads(band, 16, 16, origin, NO_CLIP, rects, &vertices, &indices, &ends);
    ASSERT_EQ(vertices.Count(), 12u);
    // The ends count vertices, not indices, and start with a 0, so page i owns the vertices from
    // ends[i] up to ends[i + 1].
    EXPECT_EQ(std::vector<uint32_t>(ends.Ptr(), ends.Ptr() + ends.Count()),
              (std::vector<uint32_t>{0, 12}));
    // Quad q uses vertices 4q to 4q + 3, and its two triangles share the edge between the second
    // and third.
    const uint16_t tri[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    EXPECT_EQ(std::vector<uint16_t>(indices.Ptr(), indices.Ptr() + indices.Count()),
              std::vector<uint16_t>(tri, tri + 18));
    // Half a texel of a 256-pixel texture. It puts the quad edges on texel centres, so
    // neighbouring quads meet at x = 265 and 520 on the column that both bands hold.
    const float h = 1.0f / 512;
    // Band widths 256, 256, 92 in pixels; each quad spans one less.
    const FntVertex expected[12] = {
        {10, 36, 0.5f, 0 + h, 0.5f + h},     {265, 36, 0.5f, 1 - h, 0.5f + h},
        {10, 20, 0.5f, 0 + h, 0.5625f - h},  {265, 20, 0.5f, 1 - h, 0.5625f - h},
        {265, 36, 0.5f, 0 + h, 0.625f + h},  {520, 36, 0.5f, 1 - h, 0.625f + h},
        {265, 20, 0.5f, 0 + h, 0.6875f - h}, {520, 20, 0.5f, 1 - h, 0.6875f - h},
        {520, 36, 0.5f, 0 + h, 0.75f + h},   {611, 36, 0.5f, 92.0f / 256 - h, 0.75f + h},
        {520, 20, 0.5f, 0 + h, 0.8125f - h}, {611, 20, 0.5f, 92.0f / 256 - h, 0.8125f - h},
    };
    for (uint32_t i = 0; i < 12; ++i) {
        const FntVertex& v = vertices[i];
        // Exact comparison works because the texture coordinates are fractions over powers of two,
        // which floats hold without rounding.
        EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.u, v.v}),
                  (std::vector<float>{expected[i].x, expected[i].y, expected[i].z, expected[i].u,
                                      expected[i].v}))
            << "vertex " << i;
    }
}

}  // namespace
