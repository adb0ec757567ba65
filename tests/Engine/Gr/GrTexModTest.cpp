// The texture modification queue: immediate changes within the budget,
// queued ones in the order issued, the budget's accounting, blits that
// clip to nothing, removal of the top level, and textures still loading.
#include "Base/Os/Io.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Small textures are built in memory, changed through the public calls, and checked by reading
// their pixels and queue lengths directly. A change either runs at once or waits in the m_mods
// queue of each texture it touches, until IGrTextureUpdate or a GetDesc on the target runs it. The
// budget and the throttle are shared by the whole process, so TearDown puts both back for the next
// test.
class GrTexModTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleClose(HandleFrom(texture));
        IGrDeviceHooks() = GrDeviceHooks{};
        GrTextureSetThrottle(true);
        IGrTextureModResetBudget();
        IoShutdown();
    }
    // TearDown closes whatever passes through here, so a handle that a test closes itself must
    // stay out.
    HGrTexture Keep(HGrTexture texture) {
        m_textures.push_back(texture);
        return texture;
    }
    // For ARGB 8888 only level 0 is filled with the colour; other formats ignore it and are zeroed
    // at every level. More than one level also sets the forced-levels flag, so the count given is
    // the count kept.
    HGrTexture Make(Coord2u dims, uint32_t color, uint32_t format = GR_FORMAT_ARGB8888,
                    uint32_t levels = 1) {
        void** bits = ImgMemAlloc(format, dims, levels, nullptr);
        if (format == GR_FORMAT_ARGB8888) {
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                static_cast<uint32_t*>(bits[0])[i] = color;
        } else {
            for (uint32_t level = 0; level < levels; ++level)
                std::memset(bits[level], 0, ImgCalcFormatLevelSize(format, dims, level));
        }
        // Ownership of the block goes with the call, so it is not freed here.
        return Keep(GrTextureCreate(bits, format, dims, levels,
                                    GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP |
                                        (levels > 1 ? GR_TEXTURE_FORCE_MIP_LEVELS : 0)));
    }
    // Fetch this again after a change: a texture that shares its data gets a new object when it is
    // modified.
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(HandleFrom(texture))->m_data);
    }
    // Reads memory as it stands and does not run queued changes. The row length shrinks with the
    // level: an 8-wide texture has rows of 4 at level 1. Only 32-bit formats fit the cast.
    static uint32_t Pixel(HGrTexture texture, uint32_t x, uint32_t y, uint32_t level = 0) {
        CIGrTexture2dData* data = Data(texture);
        return static_cast<uint32_t*>(data->m_bits[level])[y * (data->m_dims.x >> level) + x];
    }
    // The adjustment leaves the pixels as they were but still costs budget, which is what ends the
    // loop.
    static void SpendBudget(HGrTexture texture) {
        while (IGrTextureModBudgetUsed() < GR_TEXTURE_THROTTLE_UNITS)
            GrTextureAdjustColor(texture, 0, 1, 0, 1, 1);
    }

    std::vector<HGrTexture> m_textures;
    CLogCapture m_log;
};

TEST_F(GrTexModTest, QueuedChangesRunInTheOrderIssuedOnceTheBudgetAllows) {
    HGrTexture dest = Make({8, 8}, 0xFF101010);
    HGrTexture source = Make({8, 8}, 0xFF202020);
    SpendBudget(dest);
    GrTextureBlt(dest, {0, 0}, source, 0);          // over budget: queued
    GrTextureAdjustColor(dest, 0.25f, 1, 0, 1, 1);  // behind it
    GrTextureBlt(dest, {4, 4}, source, 0);          // behind both
    EXPECT_EQ(Data(dest)->m_mods.Count(), 3u);
    // A blit waits in the queues of both its textures, so the source counts the two blits but not
    // the adjustment.
    EXPECT_EQ(Data(source)->m_mods.Count(), 2u);
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF101010u);
    // An empty budget stands for a new frame; the update then works through the queue.
    IGrTextureModResetBudget();
    IGrTextureUpdate();
    EXPECT_EQ(Data(dest)->m_mods.Count(), 0u);
    // 0x20 from the blit plus 0.25 x 256 = 0x40 gives 0x60. The other order would leave 0x20.
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF606060u);  // blitted, then brightened
    EXPECT_EQ(Pixel(dest, 5, 5), 0xFF202020u);  // the later blit lands on top
    // With the throttle off every change applies at once.
    GrTextureSetThrottle(false);
    SpendBudget(dest);
    GrTextureAdjustColor(dest, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(Data(dest)->m_mods.Count(), 0u);
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFFA0A0A0u);
}

TEST_F(GrTexModTest, BlendingBlitsCostBySourceSize) {
    struct Case {
        Coord2u sourceDims;
        uint32_t flags;
        uint32_t cost;
    };
    // 64x64 is 4096 texels and costs 1, 128x64 is 8192 and costs 10, and a plain copy of the same
    // size costs nothing.
    for (const Case& c : {Case{{64, 64}, GR_BLT_BLEND, 1}, Case{{128, 64}, GR_BLT_BLEND, 10},
                          Case{{128, 64}, 0, 0}}) {
        SCOPED_TRACE(c.sourceDims.x);
        HGrTexture dest = Make({128, 128}, 0xFF000000);
        HGrTexture source = Make(c.sourceDims, 0x80FF0000);
        // Reset after the textures are made, so that the blit alone is measured.
        IGrTextureModResetBudget();
        GrTextureBlt(dest, {0, 0}, source, c.flags);
        EXPECT_EQ(IGrTextureModBudgetUsed(), c.cost);
        // Alpha 0x80 over black gives 255 x 8 / 15 = 136, or 0x88, in red. Without blending the
        // source texel is copied with its alpha.
        EXPECT_EQ(Pixel(dest, 0, 0), c.flags ? 0xFF880000u : 0x80FF0000u);  // level 8 of 15
    }
}

TEST_F(GrTexModTest, BlitsOutsideTheDestinationOrLevelsLogAndChangeNothing) {
    HGrTexture dest = Make({8, 8}, 0xFF101010);
    HGrTexture source = Make({8, 8}, 0xFF202020);
    // Column 8 is the first one past an 8-wide destination.
    GrTextureBlt(dest, {8, 0}, source, 0);
    const uint32_t rect[4] = {0, 0, 4, 4};
    // The rectangle fits, but an 8x8 chain has only levels 0 to 3.
    GrTextureBltRect(dest, {0, 0}, source, rect, 5, 0);
    EXPECT_EQ(m_log.DrainText(), (std::vector<std::u16string>{
                                     u"ProcessBlt(): Rectangle entirely outside bounds",
                                     u"ProcessBlt(): Level offset beyond available level data"}));
    EXPECT_EQ(Pixel(dest, 7, 0), 0xFF101010u);
    // A clipped blit copies only what fits.
    GrTextureBlt(dest, {6, 6}, source, 0);
    // From (6, 6) only a 2x2 corner fits, so (7, 7) changes and (5, 5) does not.
    EXPECT_EQ(Pixel(dest, 7, 7), 0xFF202020u);
    EXPECT_EQ(Pixel(dest, 5, 5), 0xFF101010u);
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(GrTexModTest, RemovingTheTopLevelStopsAtTheSmallestBlock) {
    // The next level is 2x2, smaller than the 4x4 block DXT1 is stored in, so the removal is
    // refused.
    HGrTexture dxt = Make({4, 4}, 0, GR_FORMAT_DXT1, 3);
    GrTextureRemoveLevel(dxt, true);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"ProcessRemoveLevel(): Attempted to remove last level"});
    EXPECT_EQ(Data(dxt)->m_levels, 3u);
    HGrTexture argb = Make({8, 8}, 0xFF336699, GR_FORMAT_ARGB8888, 4);
    // Taken before the removal, because Make gives this level no known colour.
    uint32_t second = Pixel(argb, 0, 0, 1);
    GrTextureRemoveLevel(argb, true);
    EXPECT_EQ(Data(argb)->m_dims.x, 4u);
    EXPECT_EQ(Data(argb)->m_levels, 3u);
    EXPECT_EQ(Pixel(argb, 0, 0), second);
    EXPECT_TRUE(ImgMemValidate(Data(argb)->m_bits, GR_FORMAT_ARGB8888, {4, 4}, 3, false));
}

TEST_F(GrTexModTest, ABlitFromATextureStillLoadingWaitsAndIsForcedByTheTarget) {
    CTextureDir dir;
    std::u16string path = dir.Put("late.tga", TgaFile(8, 8, std::vector<uint32_t>(64, 0xFF445566)));
    HGrTexture source = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_BLIT_SOURCE));
    HGrTexture dest = Make({8, 8}, 0xFF000000);
    GrTextureBlt(dest, {0, 0}, source, 0);
    if (!Data(dest)->m_mods.Count()) {
        // The read finished at once: nothing was left to queue.
        EXPECT_EQ(Pixel(dest, 0, 0), 0xFF445566u);
        return;
    }
    EXPECT_EQ(Data(source)->m_mods.Count(), 1u);
    Coord2u dims;
    uint32_t levels, flags;
    // Called for its side effect: it waits for the source's read and runs the blit. The values
    // returned are not checked.
    Data(dest)->GetDesc(&dims, &levels, &flags);
    EXPECT_EQ(Data(dest)->m_mods.Count(), 0u);
    EXPECT_EQ(Data(source)->m_mods.Count(), 0u);
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF445566u);
}

TEST_F(GrTexModTest, ATargetNeededNowRunsTheEarlierChangesOfItsSource) {
    // Over budget: a copy is tinted, blitted into a page and let go, as an
    // image list's tinted faces are. The device asking for the page runs
    // the tint first, then the blit, whatever the frame's budget.
    HGrTexture page = Make({8, 8}, 0xFF000000);
    HGrTexture blank = Make({8, 8}, 0xFF202020);
    SpendBudget(blank);
    HGrTexture tinted = GrTextureCopy(blank);
    GrTextureAdjustColor(tinted, 0.25f, 1, 0, 1, 1);
    GrTextureBlt(page, {0, 0}, tinted, 0);
    // The tint and the blit are still queued here, so they have to outlive the caller's handle.
    HandleClose(HandleFrom(tinted));
    ASSERT_EQ(Data(page)->m_mods.Count(), 1u);
    Coord2u dims;
    uint32_t levels, flags;
    Data(page)->GetDesc(&dims, &levels, &flags);
    EXPECT_EQ(Data(page)->m_mods.Count(), 0u);
    // 0x20 + 0x40 = 0x60; a blit run before the tint would have left 0x20.
    EXPECT_EQ(Pixel(page, 0, 0), 0xFF606060u);
    EXPECT_EQ(Pixel(blank, 0, 0), 0xFF202020u);  // the copy's tint stays its own
}

TEST_F(GrTexModTest, UnpackKeepsOneAlphaMaskAndFailedTexturesIgnoreChanges) {
    HGrTexture texture = Make({4, 4}, 0x7F123456);
    GrTextureUnpack(texture, 1);
    // Alpha goes from 0x7F to 0xFE, the same as a shift left by one, and the colour bytes stay.
    EXPECT_EQ(Pixel(texture, 0, 0), 0xFE123456u);
    CTextureDir dir;
    std::u16string path = dir.Path("gone.tga");
    HGrTexture failed = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    // Drops the load's own message so that the last check sees only what the changes log.
    m_log.DrainText();
    // Eight bytes are one DXT1 block, the whole top level of the 4x4 placeholder.
    std::vector<uint8_t> before(static_cast<uint8_t*>(Data(failed)->m_bits[0]),
                                static_cast<uint8_t*>(Data(failed)->m_bits[0]) + 8);
    GrTextureAdjustColor(failed, 0.5f, 1, 0, 1, 1);
    GrTextureBlt(texture, {0, 0}, failed, 0);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(Data(failed)->m_bits[0]),
                                   static_cast<uint8_t*>(Data(failed)->m_bits[0]) + 8),
              before);
    EXPECT_EQ(Pixel(texture, 0, 0), 0xFE123456u);
    EXPECT_TRUE(m_log.DrainText().empty());
}

}  // namespace
