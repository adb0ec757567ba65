// The aggregate bags window over two bags of a scripted inventory (an
// 18-slot backpack in bag slot 0, a 7-slot satchel in bag slot 1) with the
// compact flag, drawn on the GLES back end by the framework's own passes and
// read back, compared with its golden PPM image
// (tests/Vh/Ui/Game/Inventory/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites
// it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it
// there as well): 25 slots in one five-column flow, the satchel's first
// slot right after the backpack's last in its fourth row, with no gap and
// no title between them; three items in the backpack and two in the
// satchel, each icon a flat colour of its own with a white corner mark (top
// left).
//
// The art is the inventory windows' pixel art (InvPixelArt.h), written into
// the test archive as the bag view's pixel scene writes it. Without an EGL
// display the case is skipped, unless CI is set in the environment: there it
// fails.
#include "Vh/Ui/Game/Inventory/InvAggregate.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrUiTexture.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"
#include "tests/TestUtil/Ui/InvPixelArt.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// At 1024 x 768 a frame unit is a pixel; the golden is the band of the
// screen's lower-left corner that holds the window.
constexpr uint32_t kAggPixWidth = 1024, kAggPixHeight = 768;
constexpr uint32_t kAggPixBandWidth = 300, kAggPixBandHeight = 380;
constexpr uint32_t kAggPixX = 40, kAggPixY = 20;  // the window's lower-left corner, pixels
constexpr float kAggPixSize[2] = {211, 340};
constexpr int32_t kAggPixTolerance = 6;
constexpr double kAggPixOutlierShare = 0.02;
constexpr uint32_t kAggPixClear = 0xFF203040;
constexpr uint32_t kAggPixInv = 1;
struct AggPixBag {
    uint32_t bagSlot, bagId, bagItem, slots;
};
constexpr AggPixBag kAggPixBags[] = {{0, 10, 50, 18}, {1, 11, 51, 7}};
struct AggPixItem {
    uint32_t id, bagId, slot, color;
};
constexpr AggPixItem kAggPixItems[] = {
    {60, 10, 0, 0xFFD04040}, {61, 10, 7, 0xFF40B050}, {62, 10, 17, 0xFF4060D0},
    {63, 11, 0, 0xFFE0C030}, {64, 11, 6, 0xFFB050C0},
};

class InvAggregatePixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kAggPixWidth, kAggPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        InvPixArtWrite(archive);
        for (const AggPixItem& item : kAggPixItems)
            archive.Put(7000 + item.id, GR_UI_TEXTURE_STREAM, InvPixIcon(item.color));
        m_scene.Start();
        PrefSetLocalPath(u"/nonexistent/vh-inv-aggregate-pixel/Prefs.ini");
        PrefStartup();
        PrefSetFlag(PREF_FLAG_COMPACT_BAGS, 1);
        m_feed = std::make_unique<CGmItemFeed>();
        m_feed->Send(324, {kAggPixInv, 0u});
        for (const AggPixBag& bag : kAggPixBags) {
            m_feed->Add(bag.bagItem, 7000 + bag.bagItem, ITEM_TYPE_BAG, 0, 1, u"");
            m_feed->Send(319, {kAggPixInv, uint32_t(ITEM_BAG_TYPE_BASIC), bag.bagSlot, bag.bagId,
                               bag.slots, bag.bagItem});
        }
        for (const AggPixItem& item : kAggPixItems) {
            m_feed->Add(item.id, 7000 + item.id, 11, 0, 1, u"");
            m_feed->Send(318, {kAggPixInv, item.id, item.bagId, item.slot});
        }
    }
    void TearDown() override {
        if (m_window)
            FrameDestroy(m_window);
        m_feed.reset();
        PrefReset();
        PrefSetLocalPath(nullptr);
        m_scene.Stop();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CGmItemFeed> m_feed;
    FrameId m_window = 0;
};

TEST_F(InvAggregatePixel, TwoBagsFlowIntoOneGrid) {
    m_window = FrameCreate(0, 0, 5, InvAggregateProc, 0, u"InvAggregate");
    ASSERT_FLOAT_EQ(FrameGetPixelSize(), 1.0f);
    const float offset[2] = {float(kAggPixX), float(kAggPixY)};
    FrameSetRect(m_window, offset, kAggPixSize);
    std::vector<uint32_t> screen;
    // Whether every icon shows somewhere in the band.
    auto allIcons = [&] {
        for (const AggPixItem& item : kAggPixItems) {
            bool seen = false;
            for (uint32_t y = kAggPixHeight - kAggPixBandHeight; y < kAggPixHeight && !seen; ++y)
                for (uint32_t x = 0; x < kAggPixBandWidth && !seen; ++x)
                    seen = (screen[size_t(y) * kAggPixWidth + x] & 0xFFFFFF) ==
                           (item.color & 0xFFFFFF);
            if (!seen)
                return false;
        }
        return true;
    };
    // The icons load apart from the draws.
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        screen = m_scene.Draw(1, kAggPixClear, true);
        return allIcons();
    }));
    screen = m_scene.Draw(2, kAggPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kAggPixWidth, 0, kAggPixHeight - kAggPixBandHeight,
                      kAggPixBandWidth, kAggPixBandHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/Inventory/GlPixel/Golden", "InvAggregate", image,
                      kAggPixTolerance, kAggPixOutlierShare, "VH_UI_PIXEL_PPM");
}

}  // namespace
