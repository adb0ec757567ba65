// An item picture drawn on the GLES back end by the framework's own passes
// and read back, compared with its golden PPM image
// (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well): an item of the item client with rarity colours on, its background
// cell tinted by the item's rarity, the blank icon (half of it clear), the
// overlay ring, a
// corner glyph and a count of four digits.
//
// The art is written here into the test archive, flat: the frame cells
// white (so the background shows the rarity colour), the icon one colour,
// the overlay a ring, each glyph a square and each digit a bar whose height
// grows with the digit, so a wrong cell shows as a wrong bar. Without an
// EGL display the case is skipped, unless CI is set in the environment:
// there it fails.
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kItemPixWidth = 1024, kItemPixHeight = 536, kItemPixBand = 240;
constexpr uint32_t kItemPixSide = 192, kItemPixX = 48, kItemPixY = 24;
constexpr int32_t kItemPixTolerance = 6;
constexpr double kItemPixOutlierShare = 0.02;
constexpr uint32_t kItemPixClear = 0xFF203040;
constexpr uint32_t kItemPixIcon = 0xFF30A060;
constexpr uint32_t kItemPixRing = 0xFFE0C040;
constexpr uint32_t kItemPixItem = 81;
constexpr uint32_t kItemPixFlags = 0x30000010;  // new dye packing, a rare item
constexpr uint32_t kItemPixCount = 1234;

// An art sheet of cells, each pixel painted by paint(cell, x, y) in its cell.
template <class Paint>
std::vector<uint8_t> ItemPixSheet(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, Paint paint) {
    std::vector<uint32_t> argb(size_t(w) * h, 0);
    const uint32_t columns = w / cw;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (x / cw < columns)
                argb[size_t(y) * w + x] = paint((y / ch) * columns + x / cw, x % cw, y % ch);
    return TgaFile(w, h, argb);
}

class GmCtlItemImagePixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kItemPixWidth, kItemPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        archive.Put(GM_CTL_ITEM_ART_FRAME, 0,
                    ItemPixSheet(128, 128, 52, 64,
                                 [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
        archive.Put(GM_CTL_ITEM_ART_OVERLAY, 0,
                    ItemPixSheet(128, 128, 52, 64, [](uint32_t, uint32_t x, uint32_t y) {
                        return x < 4 || x >= 48 || y < 4 || y >= 60 ? kItemPixRing : 0u;
                    }));
        archive.Put(GM_CTL_ITEM_ART_GLYPHS, 0,
                    ItemPixSheet(128, 128, 24, 24, [](uint32_t, uint32_t x, uint32_t y) {
                        return x >= 4 && x < 20 && y >= 4 && y < 20 ? 0xFF40C0F0u : 0u;
                    }));
        // Digit n: a bar of n + 1 tenths of the cell's height, from its foot.
        archive.Put(GM_CTL_ITEM_ART_DIGITS, 0,
                    ItemPixSheet(128, 64, 20, 20, [](uint32_t cell, uint32_t x, uint32_t y) {
                        const uint32_t tall = (cell % 10 + 1) * 2;
                        return x >= 5 && x < 15 && y >= 20 - tall ? 0xFFF0F0F0u : 0u;
                    }));
        // The icon's upper half opaque, its lower half clear over the
        // background.
        archive.Put(GM_CTL_ITEM_ART_BLANK, 0,
                    ItemPixSheet(64, 64, 64, 64, [](uint32_t, uint32_t, uint32_t y) {
                        return y < 32 ? kItemPixIcon : 0u;
                    }));
        m_scene.Start();
        PrefSetLocalPath(u"/nonexistent/vh-gm-item-image-pixel/Prefs.ini");
        PrefStartup();
        PrefSetFlag(GM_CTL_ITEM_RARITY_PREF, 1);
        m_prefs = true;
        m_feed = std::make_unique<CGmItemFeed>();
        m_feed->Add(kItemPixItem, 7301, 11, kItemPixFlags, kItemPixCount, u"");
    }
    void TearDown() override {
        if (m_image)
            FrameDestroy(m_image);
        m_feed.reset();
        if (m_prefs) {
            PrefReset();
            PrefSetLocalPath(nullptr);
        }
        m_scene.Stop();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CGmItemFeed> m_feed;
    bool m_prefs = false;
    FrameId m_image = 0;
};

TEST_F(GmCtlItemImagePixel, RareItemWithGlyphAndFourDigits) {
    int32_t glyph = -1;
    for (uint32_t code = 'A'; code < 128 && glyph < 0; ++code)
        if (GmCtlItemImageGlyphCell(code) >= 0)
            glyph = int32_t(code);
    ASSERT_GE(glyph, 0);
    const GmCtlItemImageCreate create{GM_CTL_ITEM_FLAG_COUNT | GM_CTL_ITEM_FLAG_BLANK, 0,
                                      kItemPixItem, GM_CTL_ITEM_TYPE_ITEM};
    m_image = FrameCreate(0, 0, 5, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                          u"ItemImage");
    const float px = FrameGetPixelSize();
    const float offset[2] = {float(kItemPixX) * px, float(kItemPixY) * px};
    const float size[2] = {float(kItemPixSide) * px, float(kItemPixSide) * px};
    FrameSetRect(m_image, offset, size);
    FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_SET_GLYPH, uint32_t(glyph), 0);
    m_scene.Draw(2, kItemPixClear, true);
    GmCtlItemImageLook look{};
    FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_GET_LOOK, 0, reinterpret_cast<uintptr_t>(&look));
    EXPECT_EQ(look.digitCount, 4u);
    EXPECT_EQ(look.backgroundColor, GmCtlItemImageRarityColor(kItemPixFlags));

    // Inside the ring: the icon's colour in one half, the rarity colour in
    // the other (each art cell samples its own texels).
    std::vector<uint32_t> screen;
    auto at = [&](uint32_t x, uint32_t yUp) {
        return screen[size_t(kItemPixHeight - kItemPixY - yUp) * kItemPixWidth + kItemPixX + x] &
               0xFFFFFF;
    };
    // The icon's texture loads apart from the draws: wait for it.
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        screen = m_scene.Draw(1, kItemPixClear, true);
        return at(kItemPixSide / 3, kItemPixSide * 5 / 8) == (kItemPixIcon & 0xFFFFFF);
    }));
    screen = m_scene.Draw(2, kItemPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kItemPixWidth, 0, kItemPixHeight - kItemPixBand, kItemPixWidth,
                      kItemPixBand);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCtlItemImage", image, kItemPixTolerance,
                      kItemPixOutlierShare, "VH_UI_PIXEL_PPM");

    const uint32_t upper = at(kItemPixSide / 3, kItemPixSide * 5 / 8);
    const uint32_t lower = at(kItemPixSide / 10, kItemPixSide / 4);
    EXPECT_EQ(upper, kItemPixIcon & 0xFFFFFF) << std::hex << upper;
    EXPECT_EQ(lower, GmCtlItemImageRarityColor(kItemPixFlags) & 0xFFFFFF) << std::hex << lower;
}

}  // namespace
