// The terrain's view window: its size (17 and 25 chunks), its clamping at
// the grid's edges, moves by a chunk and within a cell, urgency after a
// jump, releasing a chunk between its build phases, the mends for a window
// whose size changed and an eye beyond the terrain, a non-finite eye, and
// a window built around a moving eye.
#include "Engine/Map/Terrain/TrnWindow.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

// A 32 x 32-chunk terrain over (0, 0)..(98304, 98304); y runs down the
// chunk rows, so chunk row r is at world y 98304 - 3072 r.
class TrnWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
        ASSERT_EQ(m_terrain->gridDims.x, 32u);
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
        TrnSetDetailScale(1);
    }

    // The world position of the centre of chunk (x, y).
    static Coord3f At(float x, float y) {
        return Coord3f{(x + 0.5f) * 3072.0f, 98304.0f - (y + 0.5f) * 3072.0f, 0.0f};
    }
    void Eye(const Coord3f& eye) {
        TrnUpdateTrackEye(m_terrain, eye, eye, true);
    }
    // Every chunk inside the window exists, none outside it does.
    void ExpectChunksExactlyInWindow() {
        const TrnChunkRect w = TrnUpdateWindow(m_terrain);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const bool inside = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
                ASSERT_EQ(TrnChunkGridGet(&m_terrain->chunks, {x, y}) != nullptr, inside)
                    << x << "," << y;
            }
    }
    uint32_t Queued(uint32_t kind) {
        return m_terrain->update->scheduler.queues[kind].count;
    }

    TrnTerrain* m_terrain = nullptr;
};

TEST_F(TrnWindowTest, WindowSizesAndEdges) {
    struct Case {
        uint32_t scale;
        Coord3f eye;
        TrnChunkRect window;
    };
    const Case cases[] = {
        {1, At(16, 16), {8, 8, 25, 25}},  // radius 8: 17 x 17
        {2, At(16, 16), {4, 4, 29, 29}},  // 16 capped at 12: 25 x 25
        {1, At(0, 0), {0, 0, 9, 9}},
        {1, At(31, 30), {23, 22, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.eye.x << "," << c.eye.y);
        TrnDestroy(m_terrain);
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}}, 0);
        TrnSetDetailScale(c.scale);
        Eye(c.eye);
        const TrnChunkRect w = TrnUpdateWindow(m_terrain);
        EXPECT_EQ(w.x0, c.window.x0);
        EXPECT_EQ(w.y0, c.window.y0);
        EXPECT_EQ(w.x1, c.window.x1);
        EXPECT_EQ(w.y1, c.window.y1);
        EXPECT_EQ(m_terrain->update->generation, 1u);
        const uint32_t chunks = (w.x1 - w.x0) * (w.y1 - w.y0);
        EXPECT_EQ(Queued(TASK_BUILD), chunks);
        EXPECT_EQ(Queued(TASK_PREDECIMATE), chunks);
        EXPECT_EQ(Queued(TASK_TEXTURE), chunks);
        EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
        ExpectChunksExactlyInWindow();
    }
}

TEST_F(TrnWindowTest, OneChunkRightReleasesAColumnAndRequestsAColumn) {
    Eye(At(16, 16));
    TrnUpdateFlush(m_terrain);
    ASSERT_EQ(m_terrain->update->scheduler.total, 0u);
    Eye(At(17, 16));
    const TrnChunkRect w = TrnUpdateWindow(m_terrain);
    EXPECT_EQ(w.x0, 9u);
    EXPECT_EQ(w.x1, 26u);
    ExpectChunksExactlyInWindow();
    EXPECT_EQ(Queued(TASK_BUILD), 17u);  // the new column only
    for (uint32_t y = 8; y < 25; ++y)
        EXPECT_TRUE(
            TrnChunkGridGet(&m_terrain->chunks, {25, y})->FlagTest(CHUNK_FLAG_QUEUED_BUILD));
    EXPECT_TRUE(TrnChunkGridGet(&m_terrain->chunks, {24, 16})->FlagTest(CHUNK_FLAG_BUILT));
}

TEST_F(TrnWindowTest, UrgencyAfterAJumpAndMovesWithinACell) {
    Eye(At(16, 16));
    TrnUpdate* update = m_terrain->update;
    struct Case {
        float dx;
        uint32_t urgency;
    };
    for (const Case& c : {Case{1600.0f, TRN_URGENCY_JUMP}, Case{-1500.0f, TRN_URGENCY_REST}}) {
        Coord3f eye = update->eye;
        eye.x += c.dx;
        Eye(eye);
        EXPECT_EQ(update->urgency, c.urgency) << c.dx;
    }
    // Back at the chunk's centre; a move within the cell changes nothing.
    Eye(At(16, 16));
    const uint32_t generation = update->generation;
    const TrnChunkRect w = TrnUpdateWindow(m_terrain);
    Coord3f eye = At(16, 16);
    eye.x += 300.0f;
    eye.y -= 300.0f;
    Eye(eye);
    EXPECT_EQ(update->generation, generation);
    EXPECT_EQ(TrnUpdateWindow(m_terrain).x0, w.x0);
    EXPECT_EQ(TrnUpdateWindow(m_terrain).y0, w.y0);
}

TEST_F(TrnWindowTest, ReleasingAChunkBetweenItsBuildPhases) {
    TrnUpdateRequestRect(m_terrain, {3, 3, 5, 3 + 1}, 0);
    TrnUpdateRunUnits(m_terrain, 120);  // (3, 3) phase 0 only
    TrnChunk* chunk = TrnChunkGridGet(&m_terrain->chunks, {3, 3});
    ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_AWAITING_GEOMETRY));
    TrnUpdateReleaseRect(m_terrain, {3, 3, 4, 4});
    EXPECT_EQ(TrnChunkGridGet(&m_terrain->chunks, {3, 3}), nullptr);
    const TrnTask* head = TrnSchedulerHead(&m_terrain->update->scheduler, TASK_BUILD);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->coord.x, 4u);
    EXPECT_EQ(head->phase, 0u);
    EXPECT_EQ(Queued(TASK_PREDECIMATE), 1u);
    EXPECT_EQ(Queued(TASK_TEXTURE), 1u);
    EXPECT_EQ(m_terrain->update->vertices.chunkX, -1);
    TrnUpdateFlush(m_terrain);
    EXPECT_TRUE(TrnChunkGridGet(&m_terrain->chunks, {4, 3})->FlagTest(CHUNK_FLAG_BUILT));
}

TEST_F(TrnWindowTest, ReleasedChunksLeaveTheInstallListAndTheirNeighbours) {
    TrnUpdateRequestRect(m_terrain, {0, 0, 2, 1}, 0);
    TrnUpdateRunUnits(m_terrain, 2180);  // both built, awaiting install
    ASSERT_EQ(m_terrain->update->installList.Count(), 2u);
    TrnChunk* right = TrnChunkGridGet(&m_terrain->chunks, {1, 0});
    ASSERT_NE(right->m_neighbours[TRN_DIR_LEFT], nullptr);
    TrnUpdateReleaseRect(m_terrain, {0, 0, 1, 1});
    EXPECT_EQ(right->m_neighbours[TRN_DIR_LEFT], nullptr);
    ASSERT_EQ(m_terrain->update->installList.Count(), 1u);
    EXPECT_EQ(m_terrain->update->installList[0].x, 1u);
    TrnUpdateFlush(m_terrain);
}

// Mend: a window whose size changed is covered whole, not one band per axis.
TEST_F(TrnWindowTest, AWindowThatChangedSizeIsCoveredWhole) {
    Eye(At(16, 16));
    TrnUpdateFlush(m_terrain);
    TrnSetDetailScale(2);
    Eye(At(17, 16));  // grown to 25 x 25 around chunk 17
    EXPECT_EQ(TrnUpdateWindow(m_terrain).x0, 5u);
    ExpectChunksExactlyInWindow();
    TrnUpdateFlush(m_terrain);
    TrnSetDetailScale(1);
    Eye(At(16, 16));  // shrunk back to 17 x 17
    EXPECT_EQ(TrnUpdateWindow(m_terrain).x0, 8u);
    ExpectChunksExactlyInWindow();
}

// Mend: an eye left of and above the terrain uses floor division and looks
// only at chunks of the grid (the sanitizer checks every read).
TEST_F(TrnWindowTest, AnEyeBeyondTheTerrainExaminesOnlyGridChunks) {
    struct Case {
        Coord3f eye;
        TrnChunkRect window;
    };
    const Case cases[] = {
        {{-5000.0f, 100000.0f, 0}, {0, 0, 7, 8}},  // cells (-4, -2): chunk (-2, -1)
        {{-1.0f, 98305.0f, 0}, {0, 0, 8, 8}},      // cell (-1, -1): chunk (-1, -1)
        {{-1e30f, 1e30f, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eye.x << "," << c.eye.y);
        Eye(c.eye);
        const TrnChunkRect w = TrnUpdateWindow(m_terrain);
        EXPECT_EQ(w.x0, c.window.x0);
        EXPECT_EQ(w.y0, c.window.y0);
        EXPECT_EQ(w.x1, c.window.x1);
        EXPECT_EQ(w.y1, c.window.y1);
        ExpectChunksExactlyInWindow();
        // A chunk near the eye that is not final raises the urgency.
        TrnChunk* corner = TrnChunkGridGet(&m_terrain->chunks, {0, 0});
        if (corner)
            corner->m_flags |= CHUNK_FLAG_TILED_ENTERED;
        Eye(c.eye);
    }
}

TEST_F(TrnWindowTest, ANonFiniteEyeIsIgnoredWithOneLogLine) {
    Eye(At(16, 16));
    const Coord3f before = m_terrain->update->eye;
    CLogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Eye(Coord3f{nan, 0, 0});
    TrnUpdateTrackEye(m_terrain, At(3, 3), Coord3f{0, inf, 0}, true);
    EXPECT_EQ(m_terrain->update->eye.x, before.x);
    EXPECT_EQ(TrnUpdateWindow(m_terrain).x0, 8u);
    EXPECT_LE(log.Drain().size(), 1u);  // once per process
}

TEST_F(TrnWindowTest, AWindowIsBuiltAroundAMovingEye) {
    TrnUpdateSetBudget(m_terrain, 2);
    for (uint32_t step = 0; step < 6; ++step) {
        const Coord3f eye = At(10.0f + float(step), 12.0f);
        TrnUpdateCamera(m_terrain, eye, eye, true);
        const TrnChunkRect w = TrnUpdateWindow(m_terrain);
        for (TrnChunkGridIter it(&m_terrain->chunks, w.x0, w.y0, w.x1, w.y1); it.More(); it.Next())
            ASSERT_TRUE(*it.Slot() && ((*it.Slot())->m_pendingGeoset || (*it.Slot())->m_model))
                << step;
    }
}

TEST(TrnWindowRadius, ViewDistanceGivesTheRadius) {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 6144.0f, 6144.0f, 0, {}}, 0);
    for (auto [distance, radius] : {std::pair{30000.0f, 10u}, {4000.0f, 3u}, {0.0f, 3u}}) {
        TrnUpdateSetViewRadius(terrain, distance);
        EXPECT_EQ(terrain->viewRadius, radius) << distance;
    }
    TrnDestroy(terrain);
}

}  // namespace
