// The download's controls drawn on a memory canvas: DXT1 pictures, the
// background pattern, the bars and the images (made here as PNG files by
// stb_image_write, decoded through the download's stb_image door).
#include "Vh/Download/DnDlg.h"

#include "Base/Os/OsWindow.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/ScopedEnv.h"

#include <gtest/gtest.h>

#include "Base/Rtl/OutsideCodeBegin.h"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include "Base/Rtl/OutsideCodeEnd.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t BACKGROUND = 0x11;

// A canvas of device pixels over a design size, filled with BACKGROUND.
struct TestCanvas {
    TestCanvas(uint32_t deviceWidth, uint32_t deviceHeight, uint32_t designWidth,
               uint32_t designHeight)
        : pixels(size_t(deviceWidth) * deviceHeight * 3, BACKGROUND) {
        canvas = DlgCanvas{pixels.data(), deviceWidth, deviceHeight, nullptr, 0,
                           nullptr,       designWidth, designHeight};
    }
    // 0xRRGGBB of a device pixel.
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &pixels[(size_t(y) * canvas.deviceWidth + x) * 3];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    bool Untouched(uint32_t x, uint32_t y) const {
        return At(x, y) == 0x111111;
    }
    std::vector<uint8_t> pixels;
    DlgCanvas canvas{};
};

std::vector<uint8_t> Png(int width, int height, const std::vector<uint32_t>& rgba) {
    std::vector<uint8_t> raw;
    for (uint32_t p : rgba)
        for (int shift : {24, 16, 8, 0})
            raw.push_back(uint8_t(p >> shift));
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data),
                          static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, 4, raw.data(), width * 4);
    return out;
}

void Block(uint16_t c0, uint16_t c1, uint32_t indices, uint8_t out[8]) {
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    std::memcpy(out + 4, &indices, 4);
}

TEST(DnDlgTest, Dxt1BlocksDecodeToFourColoursOrThreeAndTransparent) {
    uint8_t block[8];
    uint32_t texels[16];
    Block(0xF800, 0x001F, 0xE4, block);  // indices 0, 1, 2, 3 on the first row
    DnDecodeDxt1(block, texels);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[1], 0xFF0000FFu);
    EXPECT_EQ(texels[2], 0xFFAA0055u);
    EXPECT_EQ(texels[3], 0xFF5500AAu);
    EXPECT_EQ(texels[4], 0xFFFF0000u) << "the other rows use index 0";
    Block(0x001F, 0xF800, 0xE4, block);
    DnDecodeDxt1(block, texels);
    EXPECT_EQ(texels[2], 0xFF800080u);
    EXPECT_EQ(texels[3] >> 24, 0u) << "transparent";
}

TEST(DnDlgTest, PatternDrawsVerticalStripesScaledToTheDevice) {
    TestCanvas t(16, 4, 8, 2);
    const uint32_t colours[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    DnCtlPattern(OsRect{0, 0, 8, 2}, 4, colours).Draw(t.canvas);
    const uint32_t want[16] = {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(t.At(x, y), want[x]) << x << "," << y;
}

TEST(DnDlgTest, BarsFillTheirShareAndClampTheirValue) {
    struct Case {
        uint32_t value;
        uint32_t filled;  // columns of the 12-pixel box
    };
    for (Case c : {Case{0, 0}, Case{2048, 6}, Case{4096, 12}, Case{5000, 12}}) {
        TestCanvas t(12, 2, 12, 2);
        DnCtlProgressBar bar(1, OsRect{0, 0, 12, 2}, 0xFF0000FF);
        bar.SetData(&c.value, sizeof(c.value));
        bar.Draw(t.canvas);
        for (uint32_t x = 0; x < 12; ++x)
            EXPECT_EQ(t.At(x, 1) == 0x0000FF, x < c.filled) << c.value << " column " << x;
    }
    // A percent bar over 100 draws as 100: frame and inner box all filled.
    TestCanvas t(20, 8, 20, 8);
    DnCtlPercentBar percent(2, OsRect{0, 0, 20, 8}, 0xFF00FF00, 0xFFFFFFFF);
    uint32_t p = 150;
    percent.SetData(&p, sizeof(p));
    percent.Draw(t.canvas);
    for (uint32_t x = 0; x < 20; ++x)
        EXPECT_EQ(t.At(x, 4), 0x00FF00u) << x;
}

TEST(DnDlgTest, PictureDrawsItsBlocksInsideItsBox) {
    const DnPicture& icon = DnPictureFolderIcon();
    TestCanvas t(40, 40, 40, 40);
    // Blocks land on the device's 4-pixel grid: an unaligned box is moved
    // left and up onto it.
    DnCtlPicture picture(0, OsRect{13, 14, 29, 30}, icon);
    picture.Draw(t.canvas);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            bool inside = x >= 12 && x < 28 && y >= 12 && y < 28;
            EXPECT_EQ(!t.Untouched(x, y), inside) << x << "," << y;
        }
    // A picture whose data does not expand is drawn as nothing, logged.
    CLogCapture log;
    DnPicture broken = icon;
    broken.outputBytes += 8;
    TestCanvas u(40, 40, 40, 40);
    DnCtlPicture(0, OsRect{10, 10, 26, 26}, broken).Draw(u.canvas);
    EXPECT_TRUE(u.Untouched(15, 15));
    EXPECT_FALSE(log.Drain().empty());
}

TEST(DnDlgTest, ImageCoversItsBoxAndBlendsByAlpha) {
    // An opaque 3 × 2 image covers a 10 × 4 box wholly, nothing outside.
    std::vector<uint8_t> opaque = Png(3, 2, std::vector<uint32_t>(6, 0x20C040FF));
    TestCanvas t(14, 8, 14, 8);
    DnCtlImage(0, OsRect{2, 2, 12, 6}, opaque.data(), uint32_t(opaque.size())).Draw(t.canvas);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 14; ++x) {
            bool inside = x >= 2 && x < 12 && y >= 2 && y < 6;
            EXPECT_EQ(t.At(x, y), inside ? 0x20C040u : 0x111111u) << x << "," << y;
        }
    // Left column red, right column blue, scaled four times: the edges keep
    // their colours, the middle blends.
    std::vector<uint8_t> halves = Png(2, 2, {0xFF0000FF, 0x0000FFFF, 0xFF0000FF, 0x0000FFFF});
    TestCanvas u(8, 8, 8, 8);
    DnCtlImage(0, OsRect{0, 0, 8, 8}, halves.data(), uint32_t(halves.size())).Draw(u.canvas);
    EXPECT_EQ(u.At(0, 4), 0xFF0000u);
    EXPECT_EQ(u.At(7, 4), 0x0000FFu);
    EXPECT_EQ(u.At(2, 4), 0x7F007Fu);
    // Transparent pixels leave the canvas as it was.
    std::vector<uint8_t> clear = Png(2, 2, std::vector<uint32_t>(4, 0xFFFFFF00));
    TestCanvas v(4, 4, 4, 4);
    DnCtlImage(0, OsRect{0, 0, 4, 4}, clear.data(), uint32_t(clear.size())).Draw(v.canvas);
    EXPECT_TRUE(v.Untouched(1, 1));
    // Bytes that are no image: nothing drawn, logged.
    CLogCapture log;
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    TestCanvas w(4, 4, 4, 4);
    DnCtlImage(0, OsRect{0, 0, 4, 4}, junk, sizeof(junk)).Draw(w.canvas);
    EXPECT_TRUE(w.Untouched(1, 1));
    EXPECT_FALSE(log.Drain().empty());
}

TEST(DnDlgTest, FillImageShowsTheImageUpToThePercentAndTheRestColourAfter) {
    std::vector<uint8_t> bar = Png(4, 1, std::vector<uint32_t>(4, 0x00FF00FF));
    TestCanvas t(10, 2, 10, 2);
    DnCtlFillImage fill(2, OsRect{0, 0, 10, 2}, 0xFF0000FF, bar.data(), uint32_t(bar.size()));
    uint32_t percent = 50;
    fill.SetData(&percent, sizeof(percent));
    fill.Draw(t.canvas);
    for (uint32_t x = 0; x < 10; ++x)
        EXPECT_EQ(t.At(x, 1), x < 5 ? 0x00FF00u : 0x0000FFu) << x;
}

TEST(DnDlgTest, ActivitySweepBrightensOnlyPixelsWithinItsBounds) {
    TestCanvas t(8, 8, 8, 8);
    t.pixels.assign(t.pixels.size(), 0x50);
    t.pixels[0] = 0xF0;  // pixel (0, 0) is outside the bounds: left alone
    DnCtlActivity activity(1, OsRect{0, 0, 8, 8}, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A);
    activity.Draw(t.canvas);
    EXPECT_EQ(t.At(3, 3), 0x505050u) << "no payload: nothing";
    // The brightest step where x + y + 64 is the value, the full difference
    // between the top colour and the high bound.
    uint32_t v = 70;
    activity.SetData(&v, sizeof(v));
    activity.Draw(t.canvas);
    EXPECT_EQ(t.At(3, 3), 0xC6C6C6u);
    EXPECT_LT(t.At(7, 7), 0xC6C6C6u);
    EXPECT_GT(t.At(7, 7), 0x505050u);
    EXPECT_EQ(t.pixels[0], 0xF0);
}

TEST(DnDlgTest, CentreRectKeepsTheBoxInsideTheBounds) {
    OsRect r = DnCentreRect(OsRect{28, 50, 488, 186}, 460, 136, 512, 360);
    EXPECT_EQ(r.left, 28);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 488);
    r = DnCentreRect(OsRect{28, 50, 488, 186}, 512, 360, 512, 360);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 512);
    EXPECT_EQ(r.bottom, 360);
}

TEST(DnDlgTest, ErrorDialogWithoutADisplayLogsItsText) {
    // With the video started the dialog would open and wait for a player.
    ASSERT_FALSE(OsWindowVideoIsStarted()) << "an earlier test left the video started";
    CScopedEnv env;
    env.RemoveDisplay();
    CLogCapture log;
    DownloadErrorDialog("Unable To Open Archive File");
    bool found = false;
    for (const auto& text : log.DrainText())
        found |= text.find(u"Unable To Open Archive File") != std::u16string::npos;
    EXPECT_TRUE(found);
}

}  // namespace
