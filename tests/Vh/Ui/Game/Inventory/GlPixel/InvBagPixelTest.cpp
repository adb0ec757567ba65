// A bag view with items from a scripted inventory drawn on the GLES back
// end by the framework's own passes and read back, compared with its golden
// PPM image (tests/Vh/Ui/Game/Inventory/GlPixel/Golden; VH_UPDATE_GOLDEN=1
// rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well): the 20 slots of the backpack in 4 rows of 5 on
// the bag's framed background, five of them holding items whose icons are
// each a colour of their own (slots 0, 1, 6, 12 and 19: top-left to
// bottom-right), the others the empty picture cell.
//
// The art is the inventory windows' pixel art (InvPixelArt.h), written into
// the test archive. Without an EGL display the case is skipped, unless CI is
// set in the environment: there it fails.
#include "Vh/Ui/Game/Inventory/InvBag.h"

#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Inventory/InvTrash.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrUiTexture.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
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
// screen's lower-left corner that holds the view.
constexpr uint32_t kBagPixWidth = 1024, kBagPixHeight = 768;
constexpr uint32_t kBagPixBandWidth = 300, kBagPixBandHeight = 260;
constexpr uint32_t kBagPixX = 40, kBagPixY = 20;  // the view's lower-left corner, pixels
constexpr int32_t kBagPixTolerance = 6;
constexpr double kBagPixOutlierShare = 0.02;
constexpr uint32_t kBagPixClear = 0xFF203040;
constexpr uint32_t kBagPixInv = 1, kBagPixBagId = 10, kBagPixBagItem = 50;
struct BagPixItem {
    uint32_t id, slot, color;
};
constexpr BagPixItem kBagPixItems[] = {
    {60, 0, 0xFFD04040},  {61, 1, 0xFF40B050},  {62, 6, 0xFF4060D0},
    {63, 12, 0xFFE0C030}, {64, 19, 0xFFB050C0},
};

class InvBagPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kBagPixWidth, kBagPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        InvPixArtWrite(archive);
        for (const BagPixItem& item : kBagPixItems)
            archive.Put(7000 + item.id, GR_UI_TEXTURE_STREAM, InvPixIcon(item.color));
        m_scene.Start();
        m_feed = std::make_unique<CGmItemFeed>();
        m_feed->Send(324, {kBagPixInv, 0u});
        m_feed->Add(kBagPixBagItem, 7000 + kBagPixBagItem, ITEM_TYPE_BAG, 0, 1, u"");
        m_feed->Send(319, {kBagPixInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBagPixBagId, 20u,
                           kBagPixBagItem});
        for (const BagPixItem& item : kBagPixItems) {
            m_feed->Add(item.id, 7000 + item.id, 11, 0, 1, u"");
            m_feed->Send(318, {kBagPixInv, item.id, kBagPixBagId, item.slot});
        }
    }
    void TearDown() override {
        if (m_bag)
            FrameDestroy(m_bag);
        m_feed.reset();
        m_scene.Stop();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CGmItemFeed> m_feed;
    FrameId m_bag = 0;
};

TEST_F(InvBagPixel, TwentySlotBackpackWithFiveItems) {
    m_bag = FrameCreate(0, INV_BAG_STYLE_OWN_FRAME, 5, InvBagProc, 0, u"Bag");
    float size[2] = {};
    const float available[2] = {0, 0};
    FrameCalcSize(m_bag, available, size);
    EXPECT_FLOAT_EQ(size[0], 211);
    EXPECT_FLOAT_EQ(size[1], 206);
    const float px = FrameGetPixelSize();
    ASSERT_FLOAT_EQ(px, 1.0f);
    const float offset[2] = {float(kBagPixX) * px, float(kBagPixY) * px};
    FrameSetRect(m_bag, offset, size);
    std::vector<uint32_t> screen;
    // Pixel (x, y up) of the view.
    auto at = [&](uint32_t x, uint32_t yUp) {
        return screen[size_t(kBagPixHeight - kBagPixY - 1 - yUp) * kBagPixWidth + kBagPixX + x] &
               0xFFFFFF;
    };
    // The icons load apart from the draws: wait for the first and the last.
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        screen = m_scene.Draw(1, kBagPixClear, true);
        return at(4 + 30, 206 - 4 - 40) == (kBagPixItems[0].color & 0xFFFFFF) &&
               at(4 + 41 * 4 + 30, 206 - 4 - 150 - 40) == (kBagPixItems[4].color & 0xFFFFFF);
    }));
    screen = m_scene.Draw(2, kBagPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kBagPixWidth, 0, kBagPixHeight - kBagPixBandHeight,
                      kBagPixBandWidth, kBagPixBandHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/Inventory/GlPixel/Golden", "InvBag", image,
                      kBagPixTolerance, kBagPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The bag's panel frames the slots (the pictures draw a ninth larger
    // than their slots and cover the gaps between them).
    EXPECT_EQ(at(1, 100), kInvPixRim & 0xFFFFFF);
    EXPECT_EQ(at(100, 1), kInvPixRim & 0xFFFFFF);
}

// The inventory window: the doll row, the divider and the equipment panel
// (no character here: empty placeholders, empty slots, the panel's buttons
// and menus in the flat art) above the bags bar and the open backpack (the
// stored bag by default). The bar's button of the backpack shows its bag
// item's icon (brown), the trash its bin at the bar's right; the empty bag
// and equipment slots show their silhouettes, art that is not written here
// (its 260 x 256 sheet is no power of two, which the graphics core
// refuses), so they stay clear.
TEST_F(InvBagPixel, InventoryWithTheOpenBackpack) {
    m_scene.Archive().Put(7000 + kBagPixBagItem, GR_UI_TEXTURE_STREAM, InvPixIcon(0xFF806040));
    // The trash: a grey bin with a lid.
    m_scene.Archive().Put(INV_TRASH_ART, 0, InvPixFlat(32, 32, 32, 32, [](uint32_t x, uint32_t y) {
                              return y < 6 || (x >= 6 && x < 26 && y >= 9) ? 0xFFA0A0A8u : 0u;
                          }));
    PrefSetLocalPath(u"/nonexistent/vh-inv-pixel/Prefs.ini");
    PrefStartup();
    m_bag = FrameCreate(0, 0, 5, InvProc, 0, u"Inventory");
    uint32_t open = 0;
    FrameSendMsg(m_bag, INV_MSG_GET_OPEN_BAG, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 0u) << "the stored bag by default";
    float size[2] = {};
    const float available[2] = {0, 0};
    FrameCalcSize(m_bag, available, size);
    const float offset[2] = {float(kBagPixX), float(kBagPixY)};
    FrameSetRect(m_bag, offset, size);
    std::vector<uint32_t> screen;
    auto at = [&](uint32_t x, uint32_t yUp) {
        return screen[size_t(kBagPixHeight - kBagPixY - 1 - yUp) * kBagPixWidth + kBagPixX + x] &
               0xFFFFFF;
    };
    EXPECT_FLOAT_EQ(size[0], 300) << "the equipment panel is the widest";
    // The backpack's button (the bar's first, at its top-left) once its
    // icon loaded.
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        screen = m_scene.Draw(1, kBagPixClear, true);
        float bars[4] = {};
        FrameGetRects(FrameGetChild(m_bag, 6), bars, nullptr, nullptr);
        if (bars[0] < float(kBagPixX) || bars[3] < float(kBagPixY) + 40)
            return false;  // not laid out yet
        return at(uint32_t(bars[0]) - kBagPixX + 3 + 20, uint32_t(bars[3]) - kBagPixY - 2 - 30) ==
               0x806040;
    }));
    screen = m_scene.Draw(2, kBagPixClear, true);
    const uint32_t bandHeight = uint32_t(size[1]) + kBagPixY + 20;
    const CPixelImage image =
        PixelFromArgb(screen.data(), kBagPixWidth, 0, kBagPixHeight - bandHeight,
                      kBagPixBandWidth + 60, bandHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/Inventory/GlPixel/Golden", "Inventory", image,
                      kBagPixTolerance, kBagPixOutlierShare, "VH_UI_PIXEL_PPM");
    FrameDestroy(m_bag);
    m_bag = 0;
    PrefReset();
    PrefSetLocalPath(nullptr);
}

}  // namespace
