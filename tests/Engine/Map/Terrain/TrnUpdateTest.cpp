// The terrain update: budgets and urgency, the step costs as task traces
// (two chunks built in 2180 units, predecimation at 44 and 45 units),
// install at a change of generation, the geosets and material handed to
// chunks, updates switched off and a chunk finished all the same, and the
// budget contract.
#include "Engine/Map/Terrain/TrnUpdate.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The install callback has no context argument, so the trace is reached through this pointer. It
// refers to the running fixture's m_installs from SetUp to TearDown and is null otherwise.
std::string* s_installTrace = nullptr;

// Takes the place of the real install: it appends the chunk's coordinates in call order and clears
// the awaiting flag itself. It uses the trace pointer unchecked, so it may run only while a
// fixture is set up.
void TraceInstall(TrnTerrain*, TrnChunk* chunk) {
    *s_installTrace += "install(" + std::to_string(chunk->m_coord.x) + "," +
                       std::to_string(chunk->m_coord.y) + ") ";
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
}

// A 128 x 128-sample terrain (4 x 4 chunks); installs are traced.
class TrnUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The side of 12288 units over 128 samples gives 96 units per sample. A chunk of 32 cells
        // is therefore 3072 units wide.
        MapParams params{0.0f, 0.0f, 12288.0f, 12288.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_NE(m_terrain, nullptr);
        s_installTrace = &m_installs;
        TrnUpdateSetInstallProc(TraceInstall);
    }
    void TearDown() override {
        // The terrain goes first, while the callback and its trace are still in place, so an
        // install during the destruction would still find a valid string.
        TrnDestroy(m_terrain);
        TrnUpdateSetInstallProc(nullptr);
        s_installTrace = nullptr;
    }

    TrnScheduler* Scheduler() {
        return &m_terrain->update->scheduler;
    }
    // Creates the chunk and queues the task as a request does.
    TrnChunk* Queue(uint32_t kind, uint32_t generation, Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnSchedulerAdd(Scheduler(), kind, generation, coord);
        return chunk;
    }
    TrnChunk* Chunk(Coord2u coord) {
        return TrnChunkGridGet(&m_terrain->chunks, coord);
    }

    TrnTerrain* m_terrain = nullptr;
    std::string m_installs;
};

TEST(TrnUpdateBudget, SettingsAsUnits) {
    // A setting is multiplied by 1000 to give units. The third, 5000000, makes 5000000000, which
    // does not fit 32 bits: less 2^32 it leaves 705032704, still positive when read as signed.
    EXPECT_EQ(TrnUpdateBudgetUnits(TRN_BUDGET_SETTINGS[0]), 3000000);
    EXPECT_EQ(TrnUpdateBudgetUnits(TRN_BUDGET_SETTINGS[1]), 5000000);
    // The unsigned product read as signed, as the budget has always been.
    EXPECT_EQ(TrnUpdateBudgetUnits(TRN_BUDGET_SETTINGS[2]), 705032704);
    EXPECT_EQ(TrnUpdateBudgetUnits(3), 3000);
}

TEST_F(TrnUpdateTest, TwoNewChunksIn2180UnitsTheThirdWaitsInPhaseOne) {
    for (uint32_t x = 0; x < 3; ++x)
        Queue(TASK_BUILD, 1, {x, 0});
    // A build costs 1090 units, 120 up to phase 1 and 970 for the rest. Two chunks use 2180 of the
    // 3000, the third's start takes 120 more, and the 700 left do not pay for its next step.
    EXPECT_EQ(TrnUpdateRunUnits(m_terrain, 3000), 0);
    for (uint32_t x = 0; x < 2; ++x) {
        const TrnChunk* chunk = Chunk({x, 0});
        EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT));
        EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY | CHUNK_FLAG_AWAITING_INSTALL));
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_PEAKS_STALE | CHUNK_FLAG_AWAITING_GEOMETRY));
        EXPECT_TRUE(chunk->m_pendingGeoset);
    }
    const TrnChunk* third = Chunk({2, 0});
    EXPECT_TRUE(third->FlagTest(CHUNK_FLAG_AWAITING_GEOMETRY));
    EXPECT_FALSE(third->m_pendingGeoset);
    const TrnTask* head = TrnSchedulerHead(Scheduler(), TASK_BUILD);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->coord.x, 2u);
    EXPECT_EQ(head->phase, 1u);
    EXPECT_EQ(m_terrain->update->installList.Count(), 2u);
    // The two finished chunks wait in the install list, because the third has the same generation
    // and is still queued.
    EXPECT_EQ(m_installs, "");
    // Exactly 2180 units build the first two and stop at the third.
    TrnUpdateRunUnits(m_terrain, 970);
    EXPECT_TRUE(third->FlagTest(CHUNK_FLAG_NEW_GEOMETRY));
}

TEST_F(TrnUpdateTest, ExactBudgetsForTwoChunks) {
    struct Case {
        int32_t units;
        uint32_t built;
    };
    // With 2179 units the second chunk reaches its last step with 2179 - 1090 - 120 = 969, one
    // short of 970. Each case gets a terrain of its own, since a task keeps its phase from one run
    // to the next.
    for (const Case& c : {Case{2180, 2}, Case{2179, 1}}) {
        SCOPED_TRACE(c.units);
        TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 12288.0f, 12288.0f, 0, {}}, 0);
        for (uint32_t x = 0; x < 3; ++x) {
            TrnChunkGridCreate(&terrain->chunks, {x, 0});
            TrnSchedulerAdd(&terrain->update->scheduler, TASK_BUILD, 1, {x, 0});
        }
        TrnUpdateRunUnits(terrain, c.units);
        EXPECT_EQ(terrain->update->installList.Count(), c.built);
        TrnDestroy(terrain);
    }
}

TEST_F(TrnUpdateTest, PredecimationNeeds45Units) {
    Queue(TASK_PREDECIMATE, 1, {1, 1});
    // A step starts only when the budget covers its whole cost. One unit too few leaves the task
    // queued, and the run still returns 0.
    EXPECT_EQ(TrnUpdateRunUnits(m_terrain, 44), 0);
    EXPECT_EQ(Scheduler()->total, 1u);
    TrnUpdateRunUnits(m_terrain, 45);
    EXPECT_EQ(Scheduler()->total, 0u);
    EXPECT_EQ(m_terrain->update->generation, 0u);
    // Once the queue is empty, lastGeneration holds 0xFFFFFFFF and not the 1 this task was queued
    // with.
    EXPECT_EQ(m_terrain->update->lastGeneration, 0xFFFFFFFFu);
}

TEST_F(TrnUpdateTest, ChunksInstallWhenTheGenerationChanges) {
    // The two chunks differ in generation, so finishing the first is not enough to install it.
    // That happens when work on generation 5 begins.
    Queue(TASK_BUILD, 4, {0, 0});
    Queue(TASK_BUILD, 5, {1, 0});
    TrnUpdateRunUnits(m_terrain, 1090);  // generation 4 is built
    EXPECT_EQ(m_installs, "");
    EXPECT_EQ(m_terrain->update->lastGeneration, 4u);
    // 120 units pay for the start of the second chunk and 970 for its end, so this run stops just
    // after the change of generation.
    TrnUpdateRunUnits(m_terrain, 120);  // generation 5 starts
    EXPECT_EQ(m_installs, "install(0,0) ");
    TrnUpdateRunUnits(m_terrain, 970);  // the queues run empty, no budget left
    EXPECT_EQ(m_installs, "install(0,0) ");
    TrnUpdateRun(m_terrain, 0);  // a run with nothing queued still installs
    EXPECT_EQ(m_installs, "install(0,0) install(1,0) ");
    EXPECT_EQ(m_terrain->update->installList.Count(), 0u);
}

TEST_F(TrnUpdateTest, TexturingHandsTheChunkAGreyMaterialAndAwaitsInstall) {
    Queue(TASK_BUILD, 1, {2, 3});
    Queue(TASK_TEXTURE, 1, {2, 3});
    Queue(TASK_TEXTURE, 1, {3, 3});  // never built: completed without work
    TrnUpdateFlush(m_terrain);
    EXPECT_EQ(Scheduler()->total, 0u);
    const TrnChunk* chunk = Chunk({2, 3});
    EXPECT_TRUE(chunk->m_pendingMaterial);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_TEXTURING | CHUNK_FLAG_QUEUED_TEXTURE));
    EXPECT_FALSE(Chunk({3, 3})->m_pendingMaterial);
    // The chunk is installed once, with geometry and material together, although two tasks worked
    // on it. The chunk that was never built is not installed at all.
    EXPECT_EQ(m_installs, "install(2,3) ");
}

TEST_F(TrnUpdateTest, UpdatesOffYetAFinishedChunkIsBuilt) {
    TrnChunk* chunk = Queue(TASK_BUILD, 1, {0, 0});
    TrnUpdateSetEnabled(m_terrain, false);
    TrnUpdateRun(m_terrain, 0);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_BUILT));
    // Finishing one chunk works while updates are off and must not switch them back on, which the
    // last check confirms.
    TrnUpdateFinishChunk(m_terrain, chunk, 3);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT | CHUNK_FLAG_NEW_GEOMETRY));
    EXPECT_TRUE(m_terrain->update->flags & TRN_UPDATE_OFF);
}

TEST_F(TrnUpdateTest, UrgencyDecaysAndSizesTheBudget) {
    TrnUpdate* update = m_terrain->update;
    struct Case {
        uint32_t urgency;
        uint32_t after;
    };
    // A run brings the urgency down to no less than 3: 5000 drops there at once, 10 and 4 lose
    // one, and 3 stays.
    for (const Case& c : {Case{5000, 3}, Case{10, 9}, Case{4, 3}, Case{3, 3}}) {
        Queue(TASK_LIGHT, 1, {0, 0});
        update->urgency = c.urgency;
        TrnUpdateRun(m_terrain, 0);
        EXPECT_EQ(update->urgency, c.after) << c.urgency;
        TrnUpdateFlush(m_terrain);
    }
    // The larger of setting and urgency: 5000 after a jump lights 5000
    // chunks' worth of work in one run.
    for (uint32_t i = 0; i < 4000; ++i)
        TrnSchedulerAdd(Scheduler(), TASK_LIGHT, 1, {i % 4, (i / 4) % 4});
    update->urgency = TRN_URGENCY_JUMP;
    TrnUpdateRun(m_terrain, 0);
    EXPECT_EQ(Scheduler()->total, 0u);
    for (uint32_t i = 0; i < 4000; ++i)
        TrnSchedulerAdd(Scheduler(), TASK_LIGHT, 1, {i % 4, (i / 4) % 4});
    // The run before has brought the urgency back down, so 3000 units remain per run. A light
    // costs 1000, which makes three lights and leaves 3997.
    TrnUpdateRun(m_terrain, 0);  // the first setting, 3: three lights
    EXPECT_EQ(Scheduler()->total, 3997u);
    TrnUpdateSetBudget(m_terrain, 0);  // 3000: 3000 lights
    TrnUpdateRun(m_terrain, 0);
    // The setting of 3000 gives 3000000 units, enough for 3000 lights: 3997 - 3000 = 997.
    EXPECT_EQ(Scheduler()->total, 997u);
}

TEST_F(TrnUpdateTest, TiledBlockHasFourVerticesPerCellRowByRow) {
    // The height spells out its own sample: thousands for x and the remainder for y, which stays
    // below 1000. A vertex that reads the wrong sample is thus recognised by its height.
    for (uint32_t y = 0; y <= 128; ++y)
        for (uint32_t x = 0; x <= 128; ++x)
            m_terrain->mapMgr->heights.At(x, y) = float(x * 1000 + y);
    TrnUpdateBuildTiled(m_terrain, {1, 2});
    const uint8_t* block = m_terrain->update->tiledBlock;
    ASSERT_NE(block, nullptr);
    // The cells are the first, its right neighbour, the one at column 1 of row 1, and the last of
    // the 32 x 32.
    for (uint32_t cell : {0u, 1u, 33u, 1023u}) {
        const uint32_t i = cell % 32, j = cell / 32;
        for (uint32_t corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(testing::Message() << "cell " << cell << " corner " << corner);
            // Bit 0 of the corner steps one sample in x and bit 1 one in y. Cell 33, corner 3 is
            // sample (2, 2) of the chunk, at x 3264, y 5952 and height 34 * 1000 + 66 = 34066.
            const uint32_t ci = i + (corner & 1), cj = j + (corner >> 1);
            float f[14];
            std::memcpy(f, block + (cell * 4 + corner) * TRN_TILED_VERTEX_BYTES, sizeof(f));
            EXPECT_EQ(f[0], 3072.0f + 96.0f * float(ci));
            EXPECT_EQ(f[1], 12288.0f - 6144.0f - 96.0f * float(cj));
            EXPECT_EQ(f[2], float((32 + ci) * 1000 + 64 + cj));
            // Floats 3 to 5 are a normal that is not scaled to length 1. The samples on either
            // side differ by 2000 in height, divided by the spacing of 96, against a fixed -2.
            EXPECT_FLOAT_EQ(f[3], 2000.0f / 96);
            EXPECT_EQ(f[5], -2.0f);
            for (uint32_t k = 6; k < 12; ++k)
                EXPECT_EQ(f[k], 0.0f);
            // The last pair runs from 0 to 1 across the chunk, so the far corners of the last cell
            // reach exactly 1.
            EXPECT_EQ(f[12], float(ci) / 32);
            EXPECT_EQ(f[13], float(cj) / 32);
        }
    }
    // A tiled chunk's build hands the block to its geoset; the eye inside
    // the chunk makes it tiled (texture quality 2).
    TrnChunk* chunk = Queue(TASK_BUILD, 1, {1, 2});
    // World y falls as the row number grows. The eye is in column 4000 / 3072 = 1 and row (12288 -
    // 4000) / 3072 = 2, the chunk queued above.
    m_terrain->update->eye = Coord3f{4000.0f, 4000.0f, 0.0f};
    TrnUpdateFlush(m_terrain);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_TILED));
    EXPECT_TRUE(chunk->m_pendingGeoset);
    // The block now belongs to the geoset, so the update must no longer hold a pointer to it.
    EXPECT_EQ(m_terrain->update->tiledBlock, nullptr);
}

TEST_F(TrnUpdateTest, BudgetSettings) {
    // The argument is an index into the settings, while the stored value is the setting itself.
    // Index 2 is the last one, and 3 stops at the assertion.
    TrnUpdateSetBudget(m_terrain, 2);
    EXPECT_EQ(m_terrain->update->budgetSetting, 5000000u);
    EXPECT_DEATH(TrnUpdateSetBudget(m_terrain, 3), Literal("budget < MAP_TERRAIN_BUDGETS"));
}

}  // namespace
