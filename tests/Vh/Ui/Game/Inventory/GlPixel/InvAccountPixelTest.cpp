// The account storage window over a scripted storage drawn on the GLES back
// end by the framework's own passes and read back, compared with its golden
// PPM images (tests/Vh/Ui/Game/Inventory/GlPixel/Golden; VH_UPDATE_GOLDEN=1
// rewrites them, to be looked at before they are committed;
// VH_UI_PIXEL_PPM=DIR writes them there as well): from the top, the storage
// gold on its background, the deposit and withdraw buttons, and the pages
// with their three icon tabs (the storage bags in bag slots 7 and 9, the
// material page); first the first bag's page with three items (slots 0, 6
// and 19), then the material page with one material stored (250 of it) and
// the others' slots dimmed.
//
// The art is written here into the test archive: the controls' flat cells
// (UiCtlArtFiles.h), the bag background a dark panel with a light rim, the
// item pictures' cells a grey square with a dark inset, each item's icon a
// flat colour with a white corner mark, the tab icons and the material icons
// a flat colour per cell (the material icons inside a clear ring), the
// material slot a dark square with a light rim.
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Game/Inventory/InvAccount.h"

#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrUiTexture.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvElement.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kAcctPixWidth = 1024, kAcctPixHeight = 768;
constexpr uint32_t kAcctPixBandWidth = 300, kAcctPixBandHeight = 480;
constexpr uint32_t kAcctPixX = 20, kAcctPixY = 20;  // the window's lower-left corner
constexpr int32_t kAcctPixTolerance = 6;
constexpr double kAcctPixOutlierShare = 0.02;
constexpr uint32_t kAcctPixClear = 0xFF203040;
constexpr uint32_t kAcctPixPanel = 0xFF4A3828, kAcctPixRim = 0xFFC8B088;
constexpr uint32_t kAcctPixInv = 1, kAcctPixBagA = 30, kAcctPixBagB = 31, kAcctPixMaterials = 40;
constexpr uint32_t kAcctPixOre = 70;
struct AcctPixItem {
    uint32_t id, slot, color;
};
constexpr AcctPixItem kAcctPixItems[] = {
    {60, 0, 0xFFD04040},
    {61, 6, 0xFF40B050},
    {62, 19, 0xFF4060D0},
};

std::vector<uint8_t> AcctPixFlat(uint32_t w, uint32_t h,
                                 uint32_t (*paint)(uint32_t x, uint32_t y)) {
    std::vector<uint32_t> argb(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            argb[size_t(y) * w + x] = paint(x, y);
    return TgaFile(w, h, argb);
}

// A flat colour per cell of `cell` pixels, from a hue wheel of 24 steps.
uint32_t AcctPixCellColor(uint32_t x, uint32_t y, uint32_t cell, uint32_t perRow) {
    const uint32_t index = (y / cell) * perRow + x / cell + 1;
    const uint32_t r = 60 + (index * 53) % 180, g = 60 + (index * 97) % 180,
                   b = 60 + (index * 29) % 180;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::vector<uint8_t> AcctPixIcon(uint32_t color) {
    std::vector<uint32_t> argb(64 * 64, color);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            argb[size_t(y) * 64 + x] = 0xFFFFFFFF;
    return TgaFile(64, 64, argb);
}

class InvAccountPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kAcctPixWidth, kAcctPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        archive.Put(INV_BAG_ART_BACKGROUND, 0, AcctPixFlat(32, 32, [](uint32_t x, uint32_t y) {
                        return x < 3 || x >= 29 || y < 3 || y >= 29 ? kAcctPixRim : kAcctPixPanel;
                    }));
        archive.Put(GM_CTL_ITEM_ART_FRAME, 0, AcctPixFlat(128, 128, [](uint32_t x, uint32_t y) {
                        x %= 52;
                        y %= 64;
                        return x < 6 || x >= 46 || y < 6 || y >= 58 ? 0xFF909090u : 0xFF303030u;
                    }));
        for (const AcctPixItem& item : kAcctPixItems)
            archive.Put(7000 + item.id, GR_UI_TEXTURE_STREAM, AcctPixIcon(item.color));
        archive.Put(INV_ACCOUNT_ART_TAB_ICONS, 0, AcctPixFlat(256, 256, [](uint32_t x, uint32_t y) {
                        return AcctPixCellColor(x, y, 32, 8);
                    }));
        // Each material icon leaves a clear ring of 3 pixels for the slot art.
        archive.Put(INV_ELEMENT_ART_ICONS, 0, AcctPixFlat(128, 128, [](uint32_t x, uint32_t y) {
                        return x % 16 < 3 || x % 16 >= 13 || y % 16 < 3 || y % 16 >= 13
                                   ? 0u
                                   : AcctPixCellColor(x, y, 16, 8);
                    }));
        archive.Put(INV_ELEMENT_ART_SLOT, 0, AcctPixFlat(16, 16, [](uint32_t x, uint32_t y) {
                        return x < 2 || x >= 14 || y < 2 || y >= 14 ? 0xFFE0E0E0u : 0xFF181818u;
                    }));
        archive.Put(GOLD_COIN_ART, 0, AcctPixFlat(64, 32, [](uint32_t x, uint32_t) {
                        return x < 32 ? 0xFFC0C0D0u : 0xFFE0B020u;
                    }));
        m_scene.Start();
        // The buttons' captions (the numbers stay undecoded: no texts of theirs).
        m_texts = std::make_unique<CTextFiles>();
        m_texts->PutStrings(
            {{INV_ACCOUNT_TEXT_DEPOSIT, u"Deposit"}, {INV_ACCOUNT_TEXT_WITHDRAW, u"Withdraw"}},
            {FrameGetLanguage()});
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        PrefSetLocalPath(u"/nonexistent/vh-storage-pixel/Prefs.ini");
        PrefStartup();
        m_prefs = true;
        m_feed = std::make_unique<CGmItemFeed>();
        m_feed->Send(324, {kAcctPixInv, 0u});
        m_feed->Send(319,
                     {kAcctPixInv, uint32_t(ITEM_BAG_TYPE_STORAGE), 7u, kAcctPixBagA, 20u, 0u});
        m_feed->Send(319,
                     {kAcctPixInv, uint32_t(ITEM_BAG_TYPE_STORAGE), 9u, kAcctPixBagB, 20u, 0u});
        m_feed->Send(319, {kAcctPixInv, uint32_t(ITEM_BAG_TYPE_SLOT5), 5u, kAcctPixMaterials,
                           ITEM_ELEMENTS, 0u});
        for (const AcctPixItem& item : kAcctPixItems) {
            m_feed->Add(item.id, 7000 + item.id, 11, 0, 1, u"");
            m_feed->Send(318, {kAcctPixInv, item.id, kAcctPixBagA, item.slot});
        }
        // 250 of the first material the page shows, in its slot.
        for (m_element = 0; m_element < ITEM_ELEMENTS; ++m_element)
            if (InvElementIsShown(m_element))
                break;
        m_feed->Send(350, {kAcctPixOre, 7000 + kAcctPixOre, 11u, 0u, 0u, 0u, 0u, 0u, 0u});
        m_feed->Send(
            352, {kAcctPixOre, 0u, 250u, std::u16string(), 1u, (592u << 20) | (m_element << 8)});
        m_feed->Send(318, {kAcctPixInv, kAcctPixOre, kAcctPixMaterials, m_element});
        m_feed->Send(320, {kAcctPixInv, 500u});
        m_feed->Send(321, {kAcctPixInv, 12345u});
    }
    void TearDown() override {
        if (m_window)
            FrameDestroy(m_window);
        m_feed.reset();
        if (m_prefs) {
            PrefReset();
            PrefSetLocalPath(nullptr);
        }
        m_scene.Stop();
        m_texts.reset();
        m_scene.Close();
    }

    // Pixel (x, y up) of the screen; 0 outside it.
    uint32_t At(float x, float yUp) const {
        if (x < 0 || yUp < 0 || x >= float(kAcctPixWidth) || yUp >= float(kAcctPixHeight) ||
            m_screen.empty())
            return 0;
        return m_screen[size_t(kAcctPixHeight - 1 - uint32_t(yUp)) * kAcctPixWidth + uint32_t(x)] &
               0xFFFFFF;
    }
    // A frame's rect on the screen {left, bottom, right, top} (one unit is a pixel).
    static std::vector<float> ScreenRect(FrameId frame) {
        float size[2] = {};
        FrameGetPlacement(frame, nullptr, size, nullptr, nullptr);
        float low[2] = {0, 0}, high[2] = {size[0], size[1]};
        FrameMapPoint(frame, low, 0);
        FrameMapPoint(frame, high, 0);
        return {low[0], low[1], high[0], high[1]};
    }
    // Draws until the condition holds, then once more; the band of the
    // screen's lower-left corner.
    CPixelImage DrawWhen(const std::function<bool()>& ready) {
        EXPECT_TRUE(WaitFor([&] {
            IGrTextureModResetBudget();
            IGrTextureUpdate();
            m_screen = m_scene.Draw(1, kAcctPixClear, true);
            return ready();
        }));
        m_screen = m_scene.Draw(2, kAcctPixClear, true);
        return PixelFromArgb(m_screen.data(), kAcctPixWidth, 0, kAcctPixHeight - kAcctPixBandHeight,
                             kAcctPixBandWidth, kAcctPixBandHeight);
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CGmItemFeed> m_feed;
    std::unique_ptr<CTextFiles> m_texts;
    FrameId m_window = 0;
    uint32_t m_element = 0;
    bool m_prefs = false;
    std::vector<uint32_t> m_screen;
};

TEST_F(InvAccountPixel, StorageBagPageThenMaterialPage) {
    const InvAccountCreate create{5, 1};
    m_window =
        FrameCreate(0, 0, 5, InvAccountProc, reinterpret_cast<uintptr_t>(&create), u"InvAccount");
    ASSERT_NE(m_window, 0u);
    float size[2] = {};
    const float available[2] = {0, 0};
    FrameCalcSize(m_window, available, size);
    ASSERT_GT(size[1], 0);
    ASSERT_LE(size[0] + kAcctPixX, float(kAcctPixBandWidth));
    ASSERT_LE(size[1] + kAcctPixY, float(kAcctPixBandHeight));
    const float offset[2] = {float(kAcctPixX), float(kAcctPixY)};
    FrameSetRect(m_window, offset, size);
    FrameLayoutPass();
    const FrameId pages = FrameGetChild(m_window, INV_ACCOUNT_CHILD_PAGES);
    const FrameId bag = CtlPageGetPageFrame(pages, 0);
    ASSERT_NE(bag, 0u);
    // The items' icons load apart from the draws: wait for the first and the last.
    const CPixelImage bagPage = DrawWhen([&] {
        const std::vector<float> first = ScreenRect(FrameGetChild(bag, INV_BAG_CHILD_FIRST_SLOT));
        const std::vector<float> last =
            ScreenRect(FrameGetChild(bag, INV_BAG_CHILD_FIRST_SLOT + 19));
        return At(first[0] + 30, first[3] - 40) == (kAcctPixItems[0].color & 0xFFFFFF) &&
               At(last[0] + 30, last[3] - 40) == (kAcctPixItems[2].color & 0xFFFFFF);
    });
    PixelExpectGolden("tests/Vh/Ui/Game/Inventory/GlPixel/Golden", "InvAccount", bagPage,
                      kAcctPixTolerance, kAcctPixOutlierShare, "VH_UI_PIXEL_PPM");

    CtlPageSelect(pages, INV_ACCOUNT_PAGE_MATERIAL);
    FrameLayoutPass();
    const FrameId materials = CtlPageGetPageFrame(pages, INV_ACCOUNT_PAGE_MATERIAL);
    const FrameId ore = InvElementBagGetSlot(materials, m_element);
    ASSERT_NE(ore, 0u);
    // The stored material's icon (the normal list) inside the slot art's rim.
    const uint32_t oreColor =
        AcctPixCellColor((m_element % 8) * 16, (m_element / 8) * 16, 16, 8) & 0xFFFFFF;
    const CPixelImage materialPage = DrawWhen([&] {
        const std::vector<float> rect = ScreenRect(ore);
        return At(rect[0] + 8, rect[1] + 8) == oreColor && At(rect[0] + 1, rect[1] + 8) == 0xE0E0E0;
    });
    PixelExpectGolden("tests/Vh/Ui/Game/Inventory/GlPixel/Golden", "InvAccountMaterials",
                      materialPage, kAcctPixTolerance, kAcctPixOutlierShare, "VH_UI_PIXEL_PPM");
}

}  // namespace
