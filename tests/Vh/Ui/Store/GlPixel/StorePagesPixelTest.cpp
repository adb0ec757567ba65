// The store's item page on category 0, drawn on the GLES back end: the item
// list with three tiles (their pictures one flat colour each), the details
// card of the first featured item (its picture and skill list button) with
// the add button, and the navigation bar above with its cart panel open
// over one cart row. Laid out and drawn by the framework's own passes and
// read back with GrDeviceReadPixels; the screen is compared with its golden
// PPM image (tests/Vh/Ui/Store/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites
// it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it
// there as well).
//
// A stand-in store root hands out the cart and the category, and answers
// the item page's question for the cart button's rectangle as the store
// root does. The store's art is written here, every art one flat colour
// (or one per cell); the game controls' art is the test archive's
// (tests/TestUtil/Model/UiCtlArtFiles.h). Without an EGL display the case
// is skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Store/StorePages.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreBanner.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreFile.h"
#include "Vh/Ui/Store/StoreItemList.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreShopCart.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStorePixWidth = 1024, kStorePixHeight = 640;
constexpr int32_t kStorePixTolerance = 6;
constexpr double kStorePixOutlierShare = 0.02;  // glyph edges, filtered art edges
constexpr uint32_t kStorePixClear = 0xFF203040;
// Three region-1 items of category 0: 17 (a skill pack, the first featured
// one), 7 and 18; item 7 goes into the cart.
constexpr uint32_t kStorePixItems[] = {17, 7, 18};
constexpr uint32_t kStorePixColours[] = {0xFFC03030, 0xFF30A040, 0xFF3050D0};
constexpr uint32_t kStorePixDetailsColour = 0xFFE0C020;

CShopCart* s_storePixCart = nullptr;

uint32_t StorePixRootProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case STORE_MSG_GET_CART:
            *reinterpret_cast<CShopCart**>(p2) = s_storePixCart;
            return 0;
        case STORE_MSG_GET_CATEGORY:
            *reinterpret_cast<uint32_t*>(p2) = 0;
            return 0;
        case FRAME_MSG_NOTIFY: {
            // The item page asks where the cart button is.
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const FrameId navBar = FrameGetChild(hdr->frameId, STORE_CHILD_NAV_BAR);
            if (notify->childCode == STORE_CHILD_STORE && notify->notifyParam && navBar) {
                auto* rect = reinterpret_cast<float*>(notify->notifyParam);
                FrameSendMsg(navBar, STORE_NAV_MSG_GET_CART_RECT, 0,
                             reinterpret_cast<uintptr_t>(rect));
                FrameMapPoint(navBar, rect, notify->childFrameId);
                FrameMapPoint(navBar, rect + 2, notify->childFrameId);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

std::vector<uint32_t> StorePixFlat(uint32_t w, uint32_t h, uint32_t argb) {
    return std::vector<uint32_t>(size_t(w) * h, argb);
}

// A 128 x 128 art of four 64 x 64 cells (the tab buttons' image lists).
std::vector<uint32_t> StorePixCells(uint32_t base) {
    std::vector<uint32_t> pixels(128 * 128);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            pixels[y * 128 + x] = base + (x / 64 + 2 * (y / 64)) * 0x202020;
    return pixels;
}

class StorePagesPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kStorePixWidth, kStorePixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        for (uint32_t art = 0; art < STORE_TAB_ARTS; ++art)
            archive.Put(STORE_TAB_ART_FIRST + art, 0, TgaFile(128, 128, StorePixCells(0xFF404040)));
        archive.Put(STORE_PANEL_ART_FIRST, 0,
                    TgaFile(128, 128, StorePixFlat(128, 128, 0xFF505868)));
        archive.Put(STORE_PANEL_ART_FIRST + 1, 0,
                    TgaFile(128, 128, StorePixFlat(128, 128, 0xFF685850)));
        archive.Put(STORE_ICON_ART, 0, TgaFile(16, 16, StorePixFlat(16, 16, 0xFFF0F0F0)));
        // The selection ring round the tile whose details show.
        archive.Put(UI_CTL_ANIM_SELECTION_ART, 0,
                    TgaFile(64, 16, StorePixFlat(64, 16, 0xFFFF8000)));
        for (uint32_t i = 0; i < 3; ++i)
            archive.Put(ConstStoreGetData(kStorePixItems[i])->fileIds[0], 0,
                        TgaFile(256, 256, StorePixFlat(256, 256, kStorePixColours[i])));
        archive.Put(ConstStoreGetData(17)->fileIds[3], 0,
                    TgaFile(128, 128, StorePixFlat(128, 128, kStorePixDetailsColour)));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings({{STORE_TEXT_NAV_CART, u"Cart"},
                             {STORE_TEXT_NAV_CHECKOUT, u"Checkout"},
                             {STORE_TEXT_NAV_LEAVE, u"Leave"},
                             {STORE_TEXT_ITEM_PAGE_ADD, u"Add to cart"},
                             {STORE_TEXT_CATEGORY_0, u"Items"},
                             {ConstStoreGetData(17)->listNameTextId, u"Skill pack"},
                             {ConstStoreGetData(7)->listNameTextId, u"Seven"},
                             {ConstStoreGetData(18)->listNameTextId, u"Eighteen"},
                             {ConstStoreGetData(17)->descTextId, u"Every skill of a chapter."},
                             {54218, u"Skills"}});
        for (uint32_t style : {0u, 1u, 7u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        m_host = std::make_unique<StoreHostFake>();
        m_cart = std::make_unique<CShopCart>();
        s_storePixCart = m_cart.get();
        GcShopCatalog answer{};
        answer.value = 1;
        for (uint32_t item : kStorePixItems) {
            const float amount = 5;
            answer.ids[answer.count] = StoreGetProductCode(item);
            for (auto& words : answer.words)
                std::memcpy(&words[answer.count], &amount, sizeof amount);
            ++answer.count;
        }
        m_cart->SetCatalog(answer);
    }
    void TearDown() override {
        if (m_root)
            FrameDestroy(m_root);
        m_scene.Stop();
        s_storePixCart = nullptr;
        m_cart.reset();
        m_host.reset();
        m_files.reset();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::unique_ptr<StoreHostFake> m_host;
    std::unique_ptr<CShopCart> m_cart;
    FrameId m_root = 0;
};

TEST_F(StorePagesPixel, TheItemPageWithTilesCardAndCartPanel) {
    m_root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 4, StorePixRootProc, 0, u"Store");
    ASSERT_NE(m_root, 0u);
    for (uint32_t msg : {uint32_t(STORE_MSG_GET_CART), uint32_t(STORE_MSG_GET_CATEGORY)})
        FrameRegisterMsg(m_root, msg);
    const float px = FrameGetPixelSize();
    const FrameId navBar =
        FrameCreate(m_root, 0x300, STORE_CHILD_NAV_BAR, StoreNavBarProc, 0, u"NavBar");
    // Across the top right, 10 pixels in.
    const float barOffset[2] = {(kStorePixWidth - 570) * px, (kStorePixHeight - 42) * px};
    const float barSize[2] = {560 * px, 32 * px};
    FrameSetRect(navBar, barOffset, barSize);
    const FrameId page =
        FrameCreate(m_root, 0x300, STORE_CHILD_STORE, StoreItemPageProc, 0, u"Store");
    const float pageOffset[2] = {0, 0};
    const float pageSize[2] = {kStorePixWidth * px, (kStorePixHeight - 60) * px};
    FrameSetRect(page, pageOffset, pageSize);
    FrameBroadcastMsg(STORE_MSG_CATEGORY_CHANGED, 0, 0);
    m_cart->Add(7);
    // The pictures become ready as the store's file cache polls them.
    for (uint32_t item : kStorePixItems)
        StoreFileIsReady(ConstStoreGetData(item)->fileIds[0]);
    std::vector<uint32_t> screen = m_scene.Draw(12, kStorePixClear, true);
    for (uint32_t item : kStorePixItems)
        StoreFileIsReady(ConstStoreGetData(item)->fileIds[0]);
    screen = m_scene.Draw(12, kStorePixClear, true);

    StoreItemPageState state{};
    FrameSendMsg(page, STORE_ITEM_PAGE_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&state));
    EXPECT_EQ(state.item, 17);
    EXPECT_EQ(state.category, 0);
    float panel[2] = {};
    FrameSendMsg(navBar, STORE_NAV_MSG_GET_PANEL, 0, reinterpret_cast<uintptr_t>(panel));
    EXPECT_GT(panel[0], 0.99f) << "the cart panel is open";
    PixelExpectGolden(
        "tests/Vh/Ui/Store/GlPixel/Golden", "StoreItemPage",
        PixelFromArgb(screen.data(), kStorePixWidth, 0, 0, kStorePixWidth, kStorePixHeight),
        kStorePixTolerance, kStorePixOutlierShare, "VH_UI_PIXEL_PPM");
}

// The start page of an account with promotion bits 0x4000 and 0x1000: its
// title, the banner of kind 17 (its picture between the side fills,
// headline and gold sub text), and under it the featured section: its
// header on the arrow art and the tiles of bit 0x1000's set that fit the
// region in one row (the plain price list at their left). Then the promotion page on its art:
// picture, bullets and texts of currency slot 2, the title link over the arrow strip.
constexpr uint32_t kStorePixBannerBits = 0x4000 | STORE_PROMO_SALE_71_80_99;
constexpr uint32_t kStorePixFeatured[] = {71, 80, 99};
constexpr uint32_t kStorePixFeaturedColours[] = {0xFFC03030, 0xFF30A040, 0xFF3050D0};

// A picture with a colour ramp from left to right, so that its placement
// and stretch show.
std::vector<uint32_t> StorePixRamp(uint32_t w, uint32_t h, uint32_t base) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] =
                base + (x * 0x60 / w) * 0x010101 + (y < h / 8 ? 0x202020 : 0);
    return pixels;
}

class StorePagesPixelFront : public StorePagesPixel {
protected:
    void SetUp() override {
        m_scene.Open(kStorePixWidth, kStorePixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        CUiModelArchive& archive = m_scene.Archive();
        archive.Put(STORE_BANNER_ART_FIRST + 17, 0,
                    TgaFile(1024, 256, StorePixRamp(1024, 256, 0xFF402060)));
        archive.Put(STORE_BANNER_FILL_ART, 0, TgaFile(64, 64, StorePixFlat(64, 64, 0xFF301848)));
        // The arrow art: its top three quarters light, the rest dark, so
        // that the 32 x 24 region of the header shows apart from the whole.
        std::vector<uint32_t> arrow(32 * 32, 0xFF806040);
        for (uint32_t i = 0; i < 32 * 8; ++i)
            arrow[32 * 24 + i] = 0xFF202020;
        archive.Put(STORE_ARROW_ART, 0, TgaFile(32, 32, arrow));
        archive.Put(STORE_ICON_ART, 0, TgaFile(16, 16, StorePixFlat(16, 16, 0xFFF0F0F0)));
        for (uint32_t i = 0; i < std::size(kStorePixFeatured); ++i)
            archive.Put(ConstStoreGetData(kStorePixFeatured[i])->fileIds[0], 0,
                        TgaFile(256, 256, StorePixFlat(256, 256, kStorePixFeaturedColours[i])));
        archive.Put(STORE_PROMO_BANNER_ART, 0,
                    TgaFile(1024, 256, StorePixRamp(1024, 256, 0xFF204060)));
        archive.Put(STORE_PROMO_BACK_ART, 0, TgaFile(256, 256, StorePixFlat(256, 256, 0xFF283828)));
        archive.Put(STORE_PROMO_PICTURE_ART, 0,
                    TgaFile(256, 256, StorePixFlat(256, 256, 0xFFD08020)));
        archive.Put(STORE_PROMO_BULLET_ART, 0, TgaFile(32, 32, StorePixFlat(32, 32, 0xFF20D0D0)));
        archive.Put(STORE_PROMO_LINE_ART, 0, TgaFile(256, 4, StorePixFlat(256, 4, 0xFFE0E0E0)));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        std::map<uint32_t, std::u16string> strings = {
            {STORE_TEXT_START_TITLE, u"Welcome to the store"},
            {STORE_TEXT_START_FEATURED, u"Featured"},
            {STORE_TEXT_START_MORE, u"See all"},
            {94703, u"Spring sale"},
            {STORE_TEXT_AMOUNT, u"%str1% gold"},
            {94699, u"Everything at half price"},
            {63737, u"Back to the store"},
            {75236, u"The offer"},
            {75241, u"Save in slot two"},
            {63732, u"Price in slot two"},
            {63494, u"First point"},
            {63611, u"Second point"},
            {63728, u"Third point"},
            {63729, u"Fourth point"},
            {63438, u"Small print"},
            {63730, u"How it works"},
            {63736, u"Terms"},
            {63735, u"More terms"}};
        for (uint32_t item : kStorePixFeatured) {
            const std::u16string name = u"Item " + std::u16string(1, char16_t(u'A' + item % 26));
            strings[ConstStoreGetData(item)->listNameTextId] = name;
            strings[ConstStoreGetData(item)->nameTextId] = name;
        }
        m_files->PutStrings(strings);
        for (uint32_t style : {0u, 1u, 7u, 8u, 9u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        m_host = std::make_unique<StoreHostFake>();
        m_cart = std::make_unique<CShopCart>();
        s_storePixCart = m_cart.get();
        m_cart->m_promotionBits = kStorePixBannerBits;
        GcShopCatalog answer{};
        answer.value = 1;
        for (uint32_t item : kStorePixFeatured) {
            const float amount = 5;
            answer.ids[answer.count] = StoreGetProductCode(item);
            for (auto& words : answer.words)
                std::memcpy(&words[answer.count], &amount, sizeof amount);
            ++answer.count;
        }
        m_cart->SetCatalog(answer);
        m_cart->m_currency = 2;
    }

    // Draws until the pictures the store's file cache polls are ready.
    std::vector<uint32_t> DrawReady() {
        for (uint32_t item : kStorePixFeatured)
            StoreFileIsReady(ConstStoreGetData(item)->fileIds[0]);
        m_scene.Draw(12, kStorePixClear, true);
        for (uint32_t item : kStorePixFeatured)
            StoreFileIsReady(ConstStoreGetData(item)->fileIds[0]);
        return m_scene.Draw(12, kStorePixClear, true);
    }
};

TEST_F(StorePagesPixelFront, TheStartPageBannerAndThePromotionPage) {
    m_root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 4, StorePixRootProc, 0, u"Store");
    ASSERT_NE(m_root, 0u);
    for (uint32_t msg : {uint32_t(STORE_MSG_GET_CART), uint32_t(STORE_MSG_GET_CATEGORY)})
        FrameRegisterMsg(m_root, msg);
    const float px = FrameGetPixelSize();
    const float pageOffset[2] = {0, 0};
    const float pageSize[2] = {kStorePixWidth * px, kStorePixHeight * px};
    const FrameId start =
        FrameCreate(m_root, 0x300, STORE_CHILD_START_PAGE, StoreStartPageProc, 0, u"StartPage");
    FrameSetRect(start, pageOffset, pageSize);
    std::vector<uint32_t> screen = DrawReady();
    EXPECT_EQ(StoreBannerGetKind(FrameGetChild(start, STORE_START_CHILD_BANNER)), 17u);
    PixelExpectGolden(
        "tests/Vh/Ui/Store/GlPixel/Golden", "StoreStartPage",
        PixelFromArgb(screen.data(), kStorePixWidth, 0, 0, kStorePixWidth, kStorePixHeight),
        kStorePixTolerance, kStorePixOutlierShare, "VH_UI_PIXEL_PPM");

    FrameDestroy(start);
    const FrameId promo =
        FrameCreate(m_root, 0x300, STORE_CHILD_PROMO, StorePromotionPageProc, 0, u"Promo");
    FrameSetRect(promo, pageOffset, pageSize);
    screen = DrawReady();
    PixelExpectGolden(
        "tests/Vh/Ui/Store/GlPixel/Golden", "StorePromotionPage",
        PixelFromArgb(screen.data(), kStorePixWidth, 0, 0, kStorePixWidth, kStorePixHeight),
        kStorePixTolerance, kStorePixOutlierShare, "VH_UI_PIXEL_PPM");
}

}  // namespace
