// Texture sheets: packing, merging on release, the quick answers of the
// free-texel count, and rectangles that outlive their sheet.
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Rect = std::array<uint32_t, 4>;

class GrSheetTest : public ::testing::Test {
protected:
    void TearDown() override {
        IGrDeviceHooks() = GrDeviceHooks{};
    }
    static HGrTexture Alloc(HGrTextureSheet sheet, Coord2u dims, Rect* rect) {
        return GrTextureSheetAlloc(sheet, dims, rect->data());
    }
};

TEST_F(GrSheetTest, RectanglesPackAndMergeBackWhenReleased) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    Rect a{}, b{}, c{}, d{};
    HGrTexture ta = Alloc(sheet, {256, 16}, &a);
    HGrTexture tb = Alloc(sheet, {128, 16}, &b);
    HGrTexture tc = Alloc(sheet, {128, 16}, &c);
    EXPECT_EQ(a, (Rect{0, 0, 256, 16}));
    EXPECT_EQ(b, (Rect{0, 16, 128, 32}));
    EXPECT_EQ(c, (Rect{128, 16, 256, 32}));
    // Every rectangle shares the one page texture.
    HGrTexture page = GrTextureSheetGetTexture(sheet);
    uint32_t pageId = IGrTextureGetId(IGrTextureFromHandle(HandleFrom(page)));
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(HandleFrom(tb))), pageId);
    HandleClose(HandleFrom(tb));
    HandleClose(HandleFrom(tc));
    HGrTexture td = Alloc(sheet, {256, 16}, &d);
    EXPECT_EQ(d, (Rect{0, 16, 256, 32}));
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));
    for (HGrTexture t : {ta, td, page})
        HandleClose(HandleFrom(t));
    HandleClose(HandleFrom(sheet));
}

TEST_F(GrSheetTest, TheFreeTexelCountAnswersBeforeAnyWalk) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    Rect r{};
    // Strips of 256 x 16 leave room only for strips.
    std::vector<HGrTexture> strips;
    for (int i = 0; i < 15; ++i)
        strips.push_back(Alloc(sheet, {256, 16}, &r));
    // 4,096 texels left: a request for more fails at once.
    EXPECT_EQ(Alloc(sheet, {128, 64}, &r), nullptr);
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {128, 64}));
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {64, 16}));
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {32, 32}));  // fits by count, not by shape
    strips.push_back(Alloc(sheet, {256, 16}, &r));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    for (HGrTexture t : strips)
        HandleClose(HandleFrom(t));

    // A quarter of the page or more is answered by the count alone.
    HGrTextureSheet other = GrTextureSheetCreate({256, 256});
    HGrTexture wide = Alloc(other, {256, 128}, &r);
    HGrTexture small = Alloc(other, {16, 16}, &r);
    EXPECT_TRUE(GrTextureSheetCanFit(other, {128, 128}));  // 16,384 free texels, no such hole
    EXPECT_EQ(Alloc(other, {128, 128}, &r), nullptr);
    HandleClose(HandleFrom(wide));
    HandleClose(HandleFrom(small));
    HandleClose(HandleFrom(other));
    HandleClose(HandleFrom(sheet));
}

TEST_F(GrSheetTest, RectanglesOutliveTheirSheetAndCarryTheirPixels) {
    CIGrRectangleSheet* sheet =
        IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIP_LEVELS);
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i)
        static_cast<uint32_t*>(bits[0])[i] = 0xFF000000 | i;
    uint32_t rect[4];
    CIGrTexture* texture =
        IGrTextureSheetAllocBits(sheet, {8, 8}, bits, GR_FORMAT_ARGB8888, {8, 8}, 1, rect);
    GrImageFree(bits);
    ASSERT_TRUE(texture);
    auto* page = static_cast<CIGrTexture2dData*>(texture->m_data);
    ASSERT_TRUE(page->m_bits);
    auto* pixels = static_cast<uint32_t*>(page->m_bits[0]);
    EXPECT_EQ(pixels[(rect[1] + 1) * 64 + rect[0] + 1], 0xFF000009u);  // pixel (1, 1)
    IGrTextureSheetDestroy(sheet);
    texture->Release();  // after the sheet: only the record goes
}

}  // namespace
