// Terrain texturing: the cell codes' comparison network and their cache,
// the shadow colour, the light constants, the material recipes by display
// mode and capability word, and phase 5 handing a chunk its textures and
// material.
#include "Engine/Map/Terrain/TrnTex.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Turns a code into readable decimal digits. The lowest two bits name the corner with the lowest
// type and become the thousands: 0b11100100 holds 0, 1, 2, 3 and gives 123.
uint32_t TrnTexTestOrder(uint8_t code) {
    return (code & 3) * 1000 + (code >> 2 & 3) * 100 + (code >> 4 & 3) * 10 + (code >> 6);
}

}  // namespace

TEST(TrnTex, CellCodesFollowTheComparisonNetwork) {
    struct Case {
        uint32_t types[4];
        // Corner 0 in front is left off, because a literal written 0123 would be octal. For types
        // {2, 1, 1, 2}, corners 1 and 2 come first and then 0 and 3, which reads 1203.
        uint32_t order;  // corners from lowest type, as digits
    };
    for (const Case& c : {
             Case{{5, 5, 5, 5}, 123},  // 0b11100100
             Case{{2, 1, 1, 2}, 1203},
             Case{{1, 0, 1, 0}, 1320},  // ties are not kept in corner order
             Case{{3, 2, 1, 0}, 3210},
             Case{{1, 1, 0, 0}, 2301},
         }) {
        const uint8_t code = TrnTexCellCode(c.types);
        EXPECT_EQ(TrnTexTestOrder(code), c.order)
            << c.types[0] << c.types[1] << c.types[2] << c.types[3];
    }
    // Sevens give the same code as the fives above: only comparisons between corners count, not
    // the type values.
    EXPECT_EQ(TrnTexCellCode(std::array<uint32_t, 4>{7, 7, 7, 7}.data()), 0b11100100);
    // Whatever the ties, every code is a permutation in ascending type.
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t t[4] = {n & 3, n >> 2 & 3, n >> 4 & 3, n >> 6};
        const uint8_t code = TrnTexCellCode(t);
        uint32_t seen = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t corner = code >> (2 * k) & 3;
            seen |= 1u << corner;
            // The first field has no predecessor, and 2 * k - 2 would wrap to a huge shift for it.
            if (k) {
                EXPECT_LE(t[code >> (2 * k - 2) & 3], t[corner]) << n;
            }
        }
        // Four fields can set all four bits only if no corner appears twice, so 15 proves a
        // permutation.
        EXPECT_EQ(seen, 15u) << n;
    }
}

TEST(TrnTex, ShadowColourIsCappedAndPacked) {
    struct Case {
        uint8_t blue, green, red;
        uint16_t packed;
    };
    // Channels are capped at 38 before packing to 5, 6 and 5 bits. Full green gives (38 x 63 +
    // 128) / 255 = 9. A value of 20 is under the cap and gives (20 x 31 + 128) / 255 = 2 for red
    // and blue, and (20 x 63 + 128) / 255 = 5 for green.
    for (const Case& c : {
             Case{0, 0, 255, 5 << 11},  // red 38: (38 x 31 + 128) / 255
             Case{20, 20, 20, 2 << 11 | 5 << 5 | 2},
             Case{255, 255, 255, 5 << 11 | 9 << 5 | 5},
             Case{0, 0, 0, 0},
         }) {
        EXPECT_EQ(TrnTexPackShadowColour(c.blue, c.green, c.red), c.packed)
            << int(c.blue) << " " << int(c.green) << " " << int(c.red);
    }
}

TEST(TrnTex, LightConstantsAddTheSunsDiffuseCapped) {
    const uint8_t ambient[3] = {0, 51, 255};  // blue, green, red
    const uint8_t diffuse[3] = {255, 255, 255};
    float a[4], d[4];
    // The diffuse share is 1 x 2.0 x 0.25 = 0.5 in each channel. Added to ambient red 0.5, green
    // 0.1 and blue 0.0, it gives 1.0, 0.6 and 0.5. The fourth component is 1 in both results.
    TrnTexLightConstants(ambient, 0.5f, diffuse, 2.0f, Coord3f{0.0f, 0.0f, 0.25f}, a, d);
    EXPECT_FLOAT_EQ(a[0], 0.5f);
    EXPECT_FLOAT_EQ(a[1], 0.1f);
    EXPECT_FLOAT_EQ(a[2], 0.0f);
    EXPECT_FLOAT_EQ(a[3], 1.0f);
    EXPECT_FLOAT_EQ(d[0], 1.0f);
    EXPECT_FLOAT_EQ(d[1], 0.6f);
    EXPECT_FLOAT_EQ(d[2], 0.5f);
    EXPECT_FLOAT_EQ(d[3], 1.0f);
}

TEST(TrnTex, RecipesByModeKindAndCapabilities) {
    const uint32_t gles = 0x07B3C1F1;
    // Lacks the 0x2000000 bit, which is why the shiny case with this word still expects the plain
    // program recipe.
    const uint32_t programs = 0x200 | 0x8000 | 0x1000000;
    // These stand in for the remembered validation answers. A zero word turns its program off, and
    // the tiled case using off then goes to TRN_RECIPE_FIXED, not to the multipass recipe.
    const uint32_t on[TRN_PROGRAMS] = {1, 1, 1, 1, 1}, off[TRN_PROGRAMS] = {};
    struct Case {
        uint32_t mode;
        bool tiled;
        uint32_t caps;
        bool shiny;
        const uint32_t* enable;
        TrnRecipe recipe;
    };
    for (const Case& c : {
             Case{0, true, gles, false, on, TRN_RECIPE_STORED},
             Case{0, false, gles, false, on, TRN_RECIPE_STORED},
             Case{2, false, gles, false, on, TRN_RECIPE_STORED},  // mode 2 without shine
             Case{0, false, 0, false, on, TRN_RECIPE_STORED},
             Case{0, true, gles, true, on, TRN_RECIPE_SHINY},
             Case{2, true, gles, true, on, TRN_RECIPE_BLACK},
             Case{0, true, programs, false, on, TRN_RECIPE_PROGRAM},
             Case{0, false, programs, false, on, TRN_RECIPE_PROGRAM},
             Case{0, true, programs, false, off, TRN_RECIPE_FIXED},
             Case{0, true, 0x200, false, on, TRN_RECIPE_MULTIPASS},
             Case{0, false, 0x200, false, on, TRN_RECIPE_FIXED},
             Case{0, true, programs, true, on, TRN_RECIPE_PROGRAM},  // no shiny bit
             Case{1, true, gles, false, on, TRN_RECIPE_OVERLAY},
             Case{3, false, programs, false, on, TRN_RECIPE_BLACK},
             Case{4, true, programs, false, on, TRN_RECIPE_STORED_GREY},
         }) {
        EXPECT_EQ(TrnTexChooseRecipe(c.mode, c.tiled, c.caps, c.shiny, c.enable), c.recipe)
            << "mode " << c.mode << " tiled " << c.tiled << " caps " << std::hex << c.caps
            << " shiny " << c.shiny;
    }
    // Mode 2 without shine is mode 0 for every capability word.
    for (uint32_t caps : {0u, gles, programs, 0x200u})
        for (bool tiled : {false, true})
            EXPECT_EQ(TrnTexChooseRecipe(2, tiled, caps, false, on),
                      TrnTexChooseRecipe(0, tiled, caps, false, on));
    // Going from 2 to 3 adds the single bit 0x2000 and keeps the rest.
    EXPECT_EQ(TrnTexLayerFlags(2), 0x180u);
    EXPECT_EQ(TrnTexLayerFlags(3), 0x2180u);
}

namespace {

// Builds a terrain with one chunk and a task at the same coordinate, (1, 0), so that the shadow
// and light steps prepare the bits which TrnTexFinal then uses up for m_chunk.
class TrnTexFinalTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapParams params{0.0f, 0.0f, 6144.0f, 3072.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_TRUE(m_terrain);
        m_terrain->texturing = TrnTexturingCreate();
        m_chunk = TrnChunkGridCreate(&m_terrain->chunks, {1, 0});
        m_task.coord = {1, 0};
    }
    void TearDown() override {
        TrnTexturingDestroy(m_terrain->texturing);
        m_terrain->texturing = nullptr;
        TrnDestroy(m_terrain);
    }
    // Runs the steps that come before TrnTexFinal. Shadows must finish in one call, while lighting
    // is repeated with a new budget until it reports done. A failed ASSERT leaves only this
    // helper, so callers check lightBits themselves before going on.
    void Light() {
        int32_t budget = 300;
        ASSERT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &budget));
        bool done = false;
        while (!done) {
            budget = 1000;
            ASSERT_TRUE(TrnTexLightStep(m_terrain, &m_task, &budget, &done));
        }
    }

    TrnTerrain* m_terrain = nullptr;
    TrnChunk* m_chunk = nullptr;
    TrnTask m_task{};
};

}  // namespace

TEST_F(TrnTexFinalTest, RegularChunkGetsItsTexturesAndMaterial) {
    struct Case {
        int32_t level;
        int32_t wait, after;  // the least budget that works, what it leaves
    };
    // The budget needed to start is not the same as the cost. Level 2 needs 90 and uses 90. Level
    // 0 starts at 1000 but costs 1300, so it leaves -300.
    for (const Case& c : {Case{2, 90, 0}, Case{0, 1000, -300}}) {
        SCOPED_TRACE(c.level);
        m_chunk->m_texLevel = c.level;
        Light();
        ASSERT_TRUE(m_terrain->texturing->lightBits);
        // One short of the threshold must be turned down without using up the light bits, because
        // the next call works from the same ones.
        int32_t budget = c.wait - 1;
        EXPECT_FALSE(TrnTexFinal(m_terrain->texturing, m_terrain, m_chunk, &budget));
        budget = c.wait;
        ASSERT_TRUE(TrnTexFinal(m_terrain->texturing, m_terrain, m_chunk, &budget));
        EXPECT_EQ(budget, c.after);
        EXPECT_EQ(m_terrain->texturing->lightBits, nullptr) << "the texture took them";
        EXPECT_TRUE(m_chunk->m_pendingTexture);
        EXPECT_TRUE(m_chunk->m_pendingMaterial);
        // Starts at a value neither case uses, so a match shows that the call wrote it.
        uint32_t level = 9;
        // A chunk is 32 cells wide, so cell (40, 3) lies in chunk (1, 0). The returned handle
        // belongs to the caller and is closed below.
        HHandle light = TrnGetLightTexture(m_terrain, {40, 3}, &level);
        EXPECT_TRUE(light) << "a duplicate of the chunk's light texture";
        EXPECT_EQ(level, uint32_t(c.level));
        if (light)
            HandleClose(light);
    }
}

TEST_F(TrnTexFinalTest, CellCodesAreCachedPerChunk) {
    TrnMap* map = m_terrain->mapMgr;
    map->tileTypes.SetCount(2);
    map->tileTypes[0] = 0;
    map->tileTypes[1] = 1;
    map->tileIds.At(33, 0) = 1;  // corner 1 of cell (0, 0) of chunk (1, 0)
    TrnTexturing* texturing = m_terrain->texturing;
    TrnTexComputeCellCodes(texturing, m_terrain, {1, 0});
    // Cell 0 has types {0, 1, 0, 0}, so corner 1 sorts last. The next cell shares that point as
    // its corner 0, which then sorts last there. Cell 2 does not touch it and keeps the code for
    // equal types.
    EXPECT_EQ(texturing->cellCodes[0], uint8_t(0 | 2 << 2 | 3 << 4 | 1 << 6));
    EXPECT_EQ(texturing->cellCodes[1], uint8_t(1 | 2 << 2 | 3 << 4 | 0 << 6));
    EXPECT_EQ(texturing->cellCodes[2], 0b11100100);
    // Changes the map without telling the cache, so from here a code other than 0b11100100 means
    // the old result was kept.
    map->tileIds.At(33, 0) = 0;
    TrnTexComputeCellCodes(texturing, m_terrain, {1, 0});
    EXPECT_NE(texturing->cellCodes[0], 0b11100100) << "kept for the same chunk";
    TrnTexForgetChunk(texturing, {0, 0});
    TrnTexComputeCellCodes(texturing, m_terrain, {1, 0});
    EXPECT_NE(texturing->cellCodes[0], 0b11100100) << "another chunk was released";
    TrnTexForgetChunk(texturing, {1, 0});
    TrnTexComputeCellCodes(texturing, m_terrain, {1, 0});
    EXPECT_EQ(texturing->cellCodes[0], 0b11100100) << "made anew after its release";
    map->tileIds.At(33, 0) = 1;
    // The codes of only one chunk are held, so computing (0, 0) pushes out those of (1, 0). The
    // flat code was cached until now, so seeing the raised tile again shows a real recomputation.
    TrnTexComputeCellCodes(texturing, m_terrain, {0, 0});
    TrnTexComputeCellCodes(texturing, m_terrain, {1, 0});
    EXPECT_NE(texturing->cellCodes[0], 0b11100100) << "made anew for another chunk";
}

TEST_F(TrnTexFinalTest, DroppedTaskFreesItsPendingBits) {
    m_chunk->m_texLevel = 1;
    Light();
    ASSERT_TRUE(m_terrain->texturing->lightBits);
    TrnTexDropBuffers(m_terrain->texturing);
    EXPECT_EQ(m_terrain->texturing->lightBits, nullptr);
    // Nothing may be left to take from the low-detail blend either, or a later task could pick up
    // bits from the dropped one.
    EXPECT_EQ(TrnTexBlendLoTake(m_terrain->texturing), nullptr);
}
