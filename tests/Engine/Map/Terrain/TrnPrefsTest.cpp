// Terrain preferences: storing and reading back, ignored and contract-
// breaking calls, and applying a changed texture quality (the whole window
// rebuilt and flushed once) or an unchanged one (nothing).
#include "Engine/Map/Terrain/TrnPrefs.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

uint32_t s_installs = 0;

void CountInstall(TrnTerrain*, TrnChunk* chunk) {
    ++s_installs;
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
}

// Restores the module-wide preferences and install seam.
class TrnPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_reflections = TrnPrefsGet(TRN_PREF_REFLECTIONS);
        m_quality = TrnPrefsGet(TRN_PREF_TEX_QUALITY);
        TrnUpdateSetInstallProc(CountInstall);
        s_installs = 0;
    }
    void TearDown() override {
        TrnUpdateSetInstallProc(nullptr);
        TrnPrefsSet(TRN_PREF_REFLECTIONS, m_reflections);
        TrnPrefsSet(TRN_PREF_TEX_QUALITY, m_quality);
    }
    uint32_t m_reflections = 0, m_quality = 0;
};

TEST_F(TrnPrefsTest, SetAndGet) {
    TrnPrefsSet(TRN_PREF_REFLECTIONS, 3);
    TrnPrefsSet(TRN_PREF_TEX_QUALITY, 4);
    TrnPrefsSet(3, 1);  // not a terrain preference: ignored
    TrnPrefsSet(0, 1);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_REFLECTIONS), 3u);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TEX_QUALITY), 4u);
}

TEST_F(TrnPrefsTest, ANewTerrainTakesTheCurrentQuality) {
    TrnPrefsSet(TRN_PREF_TEX_QUALITY, 4);
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 6144.0f, 6144.0f, 0, {}}, 0);
    EXPECT_EQ(terrain->tex.texQuality, 4u);
    EXPECT_EQ(terrain->update->generation, 0u);  // the apply at creation changed nothing
    TrnDestroy(terrain);
}

TEST_F(TrnPrefsTest, ApplyRebuildsTheWindowOnceWhenTheQualityChanged) {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}}, 0);
    const Coord3f eye{16.5f * 3072.0f, 98304.0f - 16.5f * 3072.0f, 0.0f};
    TrnUpdateTrackEye(terrain, eye, eye, true);
    TrnUpdateFlush(terrain);
    TrnUpdateRun(terrain, 0);  // installs what the flush finished
    ASSERT_EQ(terrain->update->scheduler.total, 0u);
    ASSERT_EQ(s_installs, 289u);

    s_installs = 0;
    TrnPrefsApply(terrain);  // unchanged
    EXPECT_EQ(s_installs, 0u);
    EXPECT_EQ(terrain->update->scheduler.total, 0u);

    TrnPrefsSet(TRN_PREF_TEX_QUALITY, (TrnPrefsGet(TRN_PREF_TEX_QUALITY) + 1) % 5);
    TrnPrefsApply(terrain);
    EXPECT_EQ(terrain->tex.texQuality, TrnPrefsGet(TRN_PREF_TEX_QUALITY));
    EXPECT_EQ(terrain->update->scheduler.total, 0u);  // flushed at once
    TrnUpdateRun(terrain, 0);
    EXPECT_EQ(s_installs, 289u);
    TrnPrefsApply(terrain);  // the same again: nothing
    EXPECT_EQ(terrain->update->scheduler.total, 0u);
    TrnDestroy(terrain);
}

TEST(TrnPrefsDeathTest, BoundsAreTheCallersContract) {
    EXPECT_DEATH(TrnPrefsSet(TRN_PREF_REFLECTIONS, 4),
                 Literal("s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM"));
    EXPECT_DEATH(TrnPrefsSet(TRN_PREF_TEX_QUALITY, 5),
                 Literal("s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM"));
    EXPECT_DEATH(TrnPrefsGet(3), "a terrain preference is 1 or 2");
}

}  // namespace
