// The terrain update's level-of-detail steps end to end: seeded rough
// terrains seen from eyes that step and jump, the scheduler run dry with
// small and large budgets after every move; every built chunk is then
// triangulated, covered exactly, and free of T-junctions along every box
// and chunk edge.
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

// The installed index buffers are the triangulations' own: for every
// untiled chunk, the indices its geoset draws are the ones its triangle map
// gives now. Returns the chunks that differ.
std::string TrnUpdateLodStaleIndices(TrnTerrain* terrain) {
    std::string stale;
    for (TrnChunk* chunk : terrain->chunks.m_slots) {
        if (!chunk || !chunk->m_geoset || chunk->FlagTest(CHUNK_FLAG_MODEL_TILED))
            continue;
        uint16_t expected[TRN_MAX_CHUNK_INDICES];
        uint16_t* end = expected;
        const TrnChain& leaves = chunk->m_boxes.m_leaves;
        for (uint32_t i = 0; i < leaves.m_stored; ++i)
            end = ChunkEmitBoxTriangles(chunk, leaves.Get(i), end);
        const TArray<uint16_t>& drawn =
            IGrGeosetFromHandle(HandleAs<HGrGeoset>(chunk->m_geoset))->m_data->m_index;
        if (drawn.Count() != uint32_t(end - expected) || !std::equal(expected, end, drawn.begin()))
            stale +=
                std::to_string(chunk->m_coord.x) + "," + std::to_string(chunk->m_coord.y) + " ";
    }
    return stale;
}

// Seeded rough terrains of 8 x 8 chunks, eyes along a path, the scheduler
// run until its queues are empty after every step.
float TrnUpdateLodHeight(uint32_t seed, uint32_t x, uint32_t y) {
    const float fx = float(x), fy = float(y);
    const float s = float(seed % 7 + 1);
    float h = 400.0f * std::sin(fx * 0.05f * s) * std::cos(fy * 0.037f * s) +
              150.0f * std::sin((fx + fy) * 0.21f + s);
    // Cliffs in a few places.
    if (((x / 23 + y / 17 + seed) % 5) == 0)
        h -= 300.0f;
    uint32_t r = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
    r ^= r >> 13;
    r *= 0x5bd1e995u;
    r ^= r >> 15;
    return h + float(r % 200);
}

TEST(TrnUpdateLod, SeededTerrainsAndEyePaths) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        for (float factor : {1.0f, 0.4f}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " factor " << factor);
            TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 24576.0f, 24576.0f, 0, {}}, 0);
            ASSERT_NE(terrain, nullptr);
            TrnSetLodFactor(terrain, factor);
            TrnUpdateSetViewRadius(terrain, 3072.0f * 4);
            for (uint32_t y = 0; y <= terrain->dims.y; ++y)
                for (uint32_t x = 0; x <= terrain->dims.x; ++x)
                    terrain->mapMgr->heights.At(x, y) = TrnUpdateLodHeight(seed, x, y);
            std::mt19937 random(seed);
            std::uniform_real_distribution<float> along(0.0f, 24576.0f);
            Coord3f eye{along(random), along(random), -1500.0f};
            for (uint32_t step = 0; step < 6; ++step) {
                SCOPED_TRACE(step);
                // Small steps and jumps, some beyond the terrain.
                if (step % 3 == 2) {
                    eye = Coord3f{along(random) * 1.2f - 2000.0f, along(random), -800.0f};
                } else {
                    eye.x += 1700.0f;
                    eye.y -= 900.0f;
                }
                TrnUpdateCamera(terrain, eye, eye, true);
                // Small budgets stop the tasks between chunks and phases.
                for (uint32_t run = 0; run < 2000 && terrain->update->scheduler.total; ++run)
                    TrnUpdateRun(terrain, step % 2 ? 5000 : 20);
                ASSERT_EQ(terrain->update->scheduler.total, 0u);
                ASSERT_EQ(TrnMeshCracks(terrain), "");
                EXPECT_EQ(TrnUpdateLodStaleIndices(terrain), "");
            }
            TrnDestroy(terrain);
            TrnSetLodFactor(nullptr, 1.0f);
        }
    }
}

TEST(TrnUpdateLod, ReleaseFinishesAHalfDoneDecimation) {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 24576.0f, 24576.0f, 0, {}}, 0);
    ASSERT_NE(terrain, nullptr);
    TrnUpdateSetViewRadius(terrain, 3072.0f * 3);
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) = TrnUpdateLodHeight(4, x, y);
    TrnUpdate* update = terrain->update;
    const Coord3f eye{4000.0f, 20000.0f, -1500.0f};
    TrnUpdateCamera(terrain, eye, eye, false);
    // Small runs until the decimate task stops part of the way through its
    // triangulation list.
    for (uint32_t run = 0; run < 5000; ++run) {
        if (update->scheduler.m_activeTask == TASK_DECIMATE && update->triangulateCursor > 0)
            break;
        TrnUpdateRunUnits(terrain, 1100);
    }
    ASSERT_EQ(update->scheduler.m_activeTask, uint32_t(TASK_DECIMATE));
    ASSERT_GT(update->triangulateCursor, 0u);
    ASSERT_LT(update->triangulateCursor, update->triangulationList.Count());
    // A jump moves the window: its releases finish the decimation first.
    const Coord3f far{20000.0f, 4000.0f, -1500.0f};
    TrnUpdateCamera(terrain, far, far, false);
    EXPECT_EQ(update->triangulationList.Count(), 0u);
    EXPECT_EQ(update->triangulateCursor, 0u);
    TrnUpdateFlush(terrain);
    for (uint32_t run = 0; run < 100 && update->scheduler.total; ++run)
        TrnUpdateRun(terrain, 5000);
    EXPECT_EQ(TrnMeshCracks(terrain), "");
    EXPECT_EQ(TrnUpdateLodStaleIndices(terrain), "");
    TrnDestroy(terrain);
}

TEST(TrnUpdateLod, DecimateCosts) {
    EXPECT_EQ(TrnCostTriangulate(1), 201);
    EXPECT_EQ(TrnCostTriangulate(400), 759);
    EXPECT_EQ(TrnCostTriangulate(571), 999);
    EXPECT_EQ(TrnCostTriangulate(1024), 1000);
    EXPECT_EQ(TrnCostIndexBuffer(1), 101);
    EXPECT_EQ(TrnCostIndexBuffer(1024), 1000);
}

}  // namespace
