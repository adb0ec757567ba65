// The dialog rasteriser against small pixel references, its clipping at
// every edge and its scaling from design to device pixels.
#include "Base/Os/Dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t BACK = 200;

// A canvas of grey pixels (BACK) with design size = device size unless given.
struct TestCanvas {
    // A design size of 0 stands for the device size, so a plain TestCanvas(w, h) draws without
    // scaling.
    TestCanvas(uint32_t width, uint32_t height, uint32_t designWidth = 0, uint32_t designHeight = 0)
        : pixels(size_t(width) * height * 3, BACK) {
        // The canvas keeps a raw pointer into pixels, so the vector must not be resized
        // afterwards, and a copied TestCanvas would still draw into the buffer of its source.
        canvas = DlgCanvas{pixels.data(),
                           width,
                           height,
                           nullptr,
                           0,
                           nullptr,
                           designWidth ? designWidth : width,
                           designHeight ? designHeight : height};
    }
    // Rows are packed without padding, three bytes per pixel, top row first. On a canvas 6 wide,
    // pixel (1, 2) starts at byte (2 * 6 + 1) * 3 = 39.
    const uint8_t* At(uint32_t x, uint32_t y) const {
        return pixels.data() + (size_t(y) * canvas.deviceWidth + x) * 3;
    }
    // One letter per pixel from the legend of known colours ('.' = untouched).
    std::string Picture(const std::vector<std::pair<char, uint32_t>>& legend) const {
        std::string out;
        for (uint32_t y = 0; y < canvas.deviceHeight; ++y) {
            for (uint32_t x = 0; x < canvas.deviceWidth; ++x) {
                const uint8_t* p = At(x, y);
                // A colour that is neither the background nor in the legend stays '?', so a wrong
                // blend shows up in the compared text.
                char c = '?';
                if (p[0] == BACK && p[1] == BACK && p[2] == BACK)
                    c = '.';
                // Bytes lie blue, green, red, so the low byte of the colour is compared with p[0];
                // alpha is ignored. The last matching entry wins, even over '.'.
                for (const auto& [letter, colour] : legend)
                    if (p[0] == (colour & 0xFF) && p[1] == ((colour >> 8) & 0xFF) &&
                        p[2] == ((colour >> 16) & 0xFF))
                        c = letter;
                out += c;
            }
            out += '\n';
        }
        return out;
    }
    std::vector<uint8_t> pixels;
    DlgCanvas canvas;
};

constexpr uint32_t RED = 0xFFFF0000;

TEST(Canvas, FrameAndFocusDotsMatchTheirReferences) {
    TestCanvas frame(6, 5);
    // Right and bottom are exclusive: {0, 0, 6, 5} covers the whole 6 × 5 canvas.
    CanvasFrame(frame.canvas, RED, OsRect{0, 0, 6, 5}, 1);
    EXPECT_EQ(frame.Picture({{'R', RED}}),
              "RRRRRR\n"
              "R....R\n"
              "R....R\n"
              "R....R\n"
              "RRRRRR\n");

    TestCanvas dots(7, 5);
    // Border pixels with an odd x + y are set, which leaves all four corners of a 7 × 5 box empty.
    CanvasFocusDots(dots.canvas, RED, OsRect{0, 0, 7, 5});
    EXPECT_EQ(dots.Picture({{'R', RED}}),
              ".R.R.R.\n"
              "R.....R\n"
              ".......\n"
              "R.....R\n"
              ".R.R.R.\n");

    // A frame wider than half the box blends each pixel once.
    TestCanvas thick(4, 3);
    // With width 2 the four sides overlap in a 4 × 3 box. Black at alpha 128 turns 200 into (200 *
    // 127 + 128) / 255 = 100; a pixel blended twice would end at 50.
    CanvasFrame(thick.canvas, 0x80000000, OsRect{0, 0, 4, 3}, 2);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(thick.At(x, y)[0], (BACK * 127 + 128) / 255) << x << "," << y;
}

TEST(Canvas, RaisedBevelLeavesOnlyTheBottomLeftPixel) {
    TestCanvas box(12, 9);
    constexpr uint32_t BASE = 0xFF646464;  // 100 in every channel
    // The light edge is 100 + 64 = 164 (0xA4) and the dark one 100 - 64 = 36 (0x24). With a lower
    // right width of 2 the outer line is half the dark value, 18 (0x12).
    CanvasFillBevel(box.canvas, BASE, OsRect{0, 0, 12, 9}, 1, 2, 64, -64);
    constexpr uint32_t LIGHT = 0xFFA4A4A4, DARK = 0xFF242424, SHADOW = 0xFF121212;
    EXPECT_EQ(box.Picture({{'b', BASE}, {'L', LIGHT}, {'D', DARK}, {'S', SHADOW}}),
              "LLLLLLLLLLDS\n"
              "LbbbbbbbbbDS\n"
              "LbbbbbbbbbDS\n"
              "LbbbbbbbbbDS\n"
              "LbbbbbbbbbDS\n"
              "LbbbbbbbbbDS\n"
              "LbbbbbbbbbDS\n"
              "LDDDDDDDDDDS\n"
              ".SSSSSSSSSSS\n");
}

TEST(Canvas, BevelEdgeCasesAndBlending) {
    // Half-transparent base 100 over 200 gives 150.
    TestCanvas half(4, 4);
    // Widths of 0 leave no edge lines, so the corner (3, 3) shows the plain blend too: (100 * 128
    // + 200 * 127 + 128) / 255 = 150.
    CanvasFillBevel(half.canvas, 0x80646464, OsRect{0, 0, 4, 4}, 0, 0, 64, -64);
    EXPECT_EQ(half.At(1, 1)[0], 150);
    EXPECT_EQ(half.At(3, 3)[2], 150);

    // Widths of 1 and 1 (a pressed, marked button): dark right and bottom lines.
    TestCanvas thin(5, 4);
    // With both offsets at -64 all four sides get the same 0x24. A lower right width of 1 draws
    // the dark line, not the half-dark one, and here the bottom left pixel is covered.
    CanvasFillBevel(thin.canvas, 0xFF646464, OsRect{0, 0, 5, 4}, 1, 1, -64, -64);
    EXPECT_EQ(thin.Picture({{'b', 0xFF646464}, {'D', 0xFF242424}}),
              "DDDDD\n"
              "DbbbD\n"
              "DbbbD\n"
              "DDDDD\n");

    // Channels clamp at 0 and 255.
    TestCanvas clamp(3, 3);
    // Red 240, green 16 and blue 8 become 304, 80 and 72 on the light side, where only red is cut
    // to 255. On the dark side they become 176, -48 and -56, and the two negatives end at 0.
    CanvasFillBevel(clamp.canvas, 0xFFF01008, OsRect{0, 0, 3, 3}, 1, 1, 64, -64);
    const uint8_t* light = clamp.At(0, 0);
    EXPECT_EQ(light[2], 255);
    EXPECT_EQ(light[1], 0x50);
    EXPECT_EQ(light[0], 0x48);
    const uint8_t* dark = clamp.At(2, 2);
    EXPECT_EQ(dark[2], 0xB0);
    EXPECT_EQ(dark[1], 0);
    EXPECT_EQ(dark[0], 0);
}

// Drawing on a small canvas equals the same drawing on a large canvas
// (where nothing is clipped) seen through the small one's window.
struct ClipCase {
    // Also the suffix of the generated test name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    // In pixels of the small 16 × 12 canvas; negative values lie left of it or above it.
    OsRect rect;
};

class CanvasClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(CanvasClip, ShapesCrossingTheEdgesDrawOnlyTheirInside) {
    // The large canvas is 56 × 52, so a case must stay within -20 to 36 across and -20 to 32 down,
    // or it would be clipped there as well. The shift is even, which keeps the parity of x + y and
    // with it the focus dots.
    constexpr int32_t MARGIN = 20;
    using Draw = void (*)(const DlgCanvas&, const OsRect&);
    const Draw draws[] = {
        [](const DlgCanvas& c, const OsRect& r) { CanvasFill(c, 0xC0102030, r); },
        [](const DlgCanvas& c, const OsRect& r) { CanvasFrame(c, RED, r, 2); },
        [](const DlgCanvas& c, const OsRect& r) { CanvasFocusDots(c, RED, r); },
        [](const DlgCanvas& c, const OsRect& r) {
            CanvasFillBevel(c, 0xFF646464, r, 1, 2, 64, -64);
        },
        [](const DlgCanvas& c, const OsRect& r) {
            // Half-transparent edges on a half-transparent fill: a pixel blended once too often
            // near a clipped side would differ from the large canvas.
            CanvasFillBevel(c, 0x80646464, r, 2, 2, -64, -64);
        },
    };
    const OsRect rect = GetParam().rect;
    for (const Draw draw : draws) {
        // Each shape gets fresh canvases, because the translucent ones blend with whatever is
        // already there.
        TestCanvas small(16, 12);
        draw(small.canvas, rect);
        TestCanvas large(16 + 2 * MARGIN, 12 + 2 * MARGIN);
        draw(large.canvas, OsRect{rect.left + MARGIN, rect.top + MARGIN, rect.right + MARGIN,
                                  rect.bottom + MARGIN});
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(0, memcmp(small.At(x, y), large.At(x + MARGIN, y + MARGIN), 3))
                    << GetParam().name << " at " << x << "," << y;
    }
}

// "Everywhere" reaches 3 pixels past each side, so edges up to 2 wide fall wholly outside and only
// a filled interior may show. "Outside" starts beyond the right and bottom sides, and "Empty" has
// left equal to right.
INSTANTIATE_TEST_SUITE_P(
    Edges, CanvasClip,
    ::testing::Values(ClipCase{"Inside", {2, 2, 10, 9}}, ClipCase{"Left", {-5, 2, 6, 9}},
                      ClipCase{"Top", {2, -4, 10, 5}}, ClipCase{"Right", {10, 2, 22, 9}},
                      ClipCase{"Bottom", {2, 8, 10, 19}}, ClipCase{"Everywhere", {-3, -3, 19, 15}},
                      ClipCase{"Outside", {17, 13, 30, 25}}, ClipCase{"Empty", {5, 5, 5, 9}}),
    [](const ::testing::TestParamInfo<ClipCase>& param) { return std::string(param.param.name); });

TEST(Canvas, DesignRectanglesScalePerAxis) {
    // Design 10 × 10 on a 20 × 15 bitmap: x doubles, y grows by half.
    TestCanvas scaled(20, 15, 10, 10);
    CanvasFill(scaled.canvas, RED, OsRect{1, 2, 4, 6});
    for (uint32_t y = 0; y < 15; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            // x runs from 1 * 2 = 2 to 4 * 2 = 8 and y from 2 * 1.5 = 3 to 6 * 1.5 = 9, ends
            // excluded.
            bool inside = x >= 2 && x < 8 && y >= 3 && y < 9;
            EXPECT_EQ(scaled.At(x, y)[2], inside ? 255 : BACK) << x << "," << y;
        }
    // Frame widths use the x factor: width 1 is two device pixels.
    TestCanvas frame(20, 15, 10, 10);
    CanvasFrame(frame.canvas, RED, OsRect{0, 0, 10, 10}, 1);
    // Samples taken along the left and the top side, away from the corners, where the other side
    // would colour the pixel too.
    EXPECT_EQ(frame.At(1, 7)[2], 255);
    EXPECT_EQ(frame.At(2, 7)[2], BACK);
    EXPECT_EQ(frame.At(7, 1)[2], 255);
    EXPECT_EQ(frame.At(7, 2)[2], BACK);
}

}  // namespace
