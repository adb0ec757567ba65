// Terrain chunk level of detail: level rings by distance and texture
// quality with the flags and results they give, the factor's floor, box
// errors of planes and bumps, the target sizes the view metric gives, the
// coarsening test, and the level-of-detail update's change reports and
// neighbour marks.
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A 128 x 128-sample terrain (4 x 4 chunks) over (0, 0)..(12288, 12288);
// chunk (1, 1) covers x 3072..6144 and y 6144..9216.
class TrnLodTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 12288.0f, 12288.0f, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
        TrnSetLodFactor(nullptr, 1.0f);
    }

    // A built chunk with its corners and box errors.
    TrnChunk* Built(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        TrnChunkLinkNeighbours(&m_terrain->chunks, m_terrain->gridDims, coord);
        chunk->m_flags |= CHUNK_FLAG_BUILT;
        ChunkComputeBoxErrors(chunk, m_terrain);
        return chunk;
    }

    TrnTerrain* m_terrain = nullptr;
};

// Errors that grow with depth: a parent is smoother than its children, so
// no box coarsens past the metric's target size.
void TrnLodRisingErrors(TrnChunk* chunk) {
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        uint32_t depth = 0;
        for (uint32_t p = b; p; p = (p - 1) / 4)
            ++depth;
        chunk->m_errorField[b] = uint8_t(10 * depth);
    }
}

// The eye straight above the chunk's centre at 3D distance d from every
// corner (heights 0).
Coord3f TrnLodEyeAbove(const TrnChunk* chunk, float d) {
    const float half = TRN_CHUNK_DIMS / 2;
    return Coord3f{chunk->m_origin.x + half, chunk->m_origin.y - half,
                   -std::sqrt(d * d - 2 * half * half)};
}

TEST_F(TrnLodTest, LevelRingsFromTheSquare) {
    TrnChunk* chunk = Built({1, 1});
    const float base = TRN_LEVEL_BASE_DIST[2];
    struct Case {
        Coord3f eye;
        int32_t level;
    };
    const Case cases[] = {
        {{4000.0f, 7000.0f, -90000.0f}, 0},  // inside the square, whatever the altitude
        {{6144.0f + base - 0.5f, 7000.0f, 0.0f}, 0},
        {{6144.0f + base + 1.0f, 7000.0f, 0.0f}, 1},
        {{6144.0f + base + 3071.0f, 7000.0f, 0.0f}, 1},
        {{6144.0f + base + 3073.0f, 7000.0f, 0.0f}, 2},
        {{4000.0f, 9216.0f + base + 6143.0f, 0.0f}, 2},  // above the top edge
        {{4000.0f, 9216.0f + base + 6145.0f, 0.0f}, 3},
        {{3072.0f - base - 6145.0f, 7000.0f, 0.0f}, 3},  // left of it
        {{-90000.0f, -90000.0f, 0.0f}, 3},
        // The larger of the two gaps counts.
        {{6144.0f + 10.0f, 6144.0f - base - 1.0f, 0.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye.x);
        SCOPED_TRACE(c.eye.y);
        ChunkUpdateLevel(chunk, m_terrain, c.eye);
        EXPECT_EQ(chunk->m_level, c.level);
    }
}

TEST_F(TrnLodTest, ModeFlagsAndResultsByQuality) {
    const Coord3f near{4000.0f, 7000.0f, 0.0f};
    const Coord3f ring1{6144.0f + 4000.0f, 7000.0f, 0.0f};
    const Coord3f ring3{6144.0f + 30000.0f, 7000.0f, 0.0f};
    struct Step {
        const Coord3f* eye;
        uint32_t result;
        uint32_t flags;  // of full detail, tiled, tiled entered
    };
    constexpr uint32_t full = CHUNK_FLAG_FULL_DETAIL, tiled = CHUNK_FLAG_TILED,
                       entered = CHUNK_FLAG_TILED_ENTERED;
    struct Case {
        uint32_t quality;
        Step steps[5];
    };
    const Case cases[] = {
        {0,
         {{&near, TRN_LEVEL_RETEXTURE, full},
          {&near, TRN_LEVEL_SAME, full},
          {&ring1, TRN_LEVEL_RETEXTURE, 0},
          {&ring3, TRN_LEVEL_RETEXTURE, 0},
          {&ring3, TRN_LEVEL_SAME, 0}}},
        {1,
         {{&ring1, TRN_LEVEL_RETEXTURE, 0},
          {&near, TRN_LEVEL_RETEXTURE, full},
          {&near, TRN_LEVEL_SAME, full},
          {&ring3, TRN_LEVEL_RETEXTURE, 0},
          {&ring1, TRN_LEVEL_RETEXTURE, 0}}},
        {2,
         {{&near, TRN_LEVEL_REBUILD, full | tiled | entered},
          {&near, TRN_LEVEL_SAME, full | tiled | entered},
          {&ring1, TRN_LEVEL_REBUILD, 0},
          {&ring3, TRN_LEVEL_RETEXTURE, 0},
          {&ring3, TRN_LEVEL_SAME, 0}}},
        {4,
         {{&ring1, TRN_LEVEL_RETEXTURE, 0},
          {&ring1, TRN_LEVEL_SAME, 0},
          {&near, TRN_LEVEL_REBUILD, full | tiled | entered},
          {&ring3, TRN_LEVEL_REBUILD, 0},
          {&near, TRN_LEVEL_REBUILD, full | tiled | entered}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        m_terrain->tex.texQuality = c.quality;
        TrnChunk* chunk = Built({1, 1});
        chunk->m_level = -1;
        chunk->m_flags &= ~(full | tiled | entered);
        for (const Step& step : c.steps) {
            EXPECT_EQ(ChunkUpdateLevel(chunk, m_terrain, *step.eye), step.result);
            EXPECT_EQ(chunk->m_flags & (full | tiled | entered), step.flags);
        }
    }
    // A chunk that stays tiled is not entered again once its install
    // cleared the mark.
    TrnChunk* chunk = Built({2, 2});
    const Coord3f inside{7000.0f, 4000.0f, 0.0f};
    ChunkUpdateLevel(chunk, m_terrain, inside);
    chunk->m_flags &= ~entered;
    ChunkUpdateLevel(chunk, m_terrain, inside);
    EXPECT_FALSE(chunk->FlagTest(entered));
}

TEST_F(TrnLodTest, FactorFloorAndReevaluation) {
    TrnSetLodFactor(nullptr, 0.1f);
    const float atFloor = TrnGetLodScale();
    EXPECT_NEAR(atFloor, 10.0f, 0.05f);
    TrnSetLodFactor(nullptr, 0.05f);
    EXPECT_EQ(TrnGetLodScale(), atFloor);
    TrnSetLodFactor(nullptr, std::nanf(""));
    EXPECT_EQ(TrnGetLodScale(), atFloor);
    EXPECT_FALSE(m_terrain->update->flags & TRN_UPDATE_REEVALUATE);
    TrnSetLodFactor(m_terrain, 2.0f);
    EXPECT_NEAR(TrnGetLodScale(), 0.5f, 0.005f);
    EXPECT_TRUE(m_terrain->update->flags & TRN_UPDATE_REEVALUATE);
    // The scale multiplies the distance: at factor 0.1 a chunk 400 units
    // away is 4000 away.
    TrnSetLodFactor(nullptr, 0.05f);
    TrnChunk* chunk = Built({1, 1});
    ChunkUpdateLevel(chunk, m_terrain, Coord3f{6544.0f, 7000.0f, 0.0f});
    EXPECT_NEAR(chunk->m_distance, 4000.0f, 20.0f);
    EXPECT_EQ(chunk->m_level, 1);
}

TEST_F(TrnLodTest, BoxErrors) {
    CTiledImage<float>& h = m_terrain->mapMgr->heights;
    // Planes give 0 whatever their slope.
    for (uint32_t y = 0; y <= 128; ++y)
        for (uint32_t x = 0; x <= 128; ++x)
            h.At(x, y) = 7.0f * float(x) - 3.0f * float(y) + 100.0f;
    EXPECT_EQ(TrnBoxError({0, 0}, 32, TRN_XY_DIST, h), 0);
    EXPECT_EQ(TrnBoxError({40, 8}, 2, TRN_XY_DIST, h), 0);
    // A bump of H at the centre of a flat box: the root mean square
    // distance is H / (n + 1) (one sample), x 4.
    struct Case {
        float bump;
        uint32_t size;
        uint8_t error;
    };
    const Case cases[] = {
        {90.0f, 2, 40},   // 4 x 90 / 9
        {92.0f, 2, 41},   // 40.9
        {90.0f, 4, 14},   // 4 x 90 / 25 = 14.4
        {100.0f, 32, 0},  // 400 / 1089
        {1000.0f, 2, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (uint32_t y = 0; y <= 128; ++y)
            for (uint32_t x = 0; x <= 128; ++x)
                h.At(x, y) = 0;
        h.At(c.size / 2, c.size / 2) = c.bump;
        EXPECT_EQ(TrnBoxError({0, 0}, c.size, TRN_XY_DIST, h), c.error);
    }
    // The chunk's own boxes read the chunk's samples: a bump at sample
    // (33, 33) lies in chunk (1, 1)'s box 85 (cells 0..2 of its corner).
    for (uint32_t y = 0; y <= 128; ++y)
        for (uint32_t x = 0; x <= 128; ++x)
            h.At(x, y) = 0;
    h.At(33, 33) = 90.0f;
    TrnChunk* chunk = Built({1, 1});
    EXPECT_EQ(chunk->m_errorField[85], 40);
    EXPECT_EQ(chunk->m_errorField[86], 0);
    EXPECT_EQ(chunk->m_errorField[21], 14);  // 4 x 90 / 25
}

TEST(TrnLodMetric, TargetSizeDistances) {
    // The metric reaches 1.5, 3, 6, 12, 24 and 48 at these distances.
    const float distances[] = {7227, 12533, 18439, 24423, 30737, 37713};
    float expected = 1.5f;
    for (float d : distances) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(TrnLodMetric(Coord3f{0, 0, 0}, Coord3f{d, 0, 0}), expected, expected * 0.01f);
        expected *= 2;
    }
}

TEST_F(TrnLodTest, TargetSizesFromTheMetric) {
    struct Case {
        float distance;
        int32_t leaves;  // leaf size 1, 2, 4, 8, 16 or 32
    };
    const Case cases[] = {
        {3000, 1024}, {7000, 1024}, {7500, 256}, {12200, 256}, {12900, 64}, {18100, 64},
        {18800, 16},  {24000, 16},  {24900, 4},  {30300, 4},   {31200, 1},  {60000, 1},
    };
    TrnChunk* chunk = Built({1, 1});
    TrnLodRisingErrors(chunk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        ChunkChooseBoxes(chunk, TrnLodEyeAbove(chunk, c.distance));
        EXPECT_EQ(chunk->m_boxes.m_leafCount, c.leaves);
    }
}

TEST_F(TrnLodTest, CoarseningFollowsTheErrors) {
    TrnChunk* chunk = Built({1, 1});
    const Coord3f eye = TrnLodEyeAbove(chunk, 3000);  // target size 1 everywhere
    struct Case {
        const char* name;
        void (*errors)(uint8_t*);
        int32_t leaves;
    };
    const Case cases[] = {
        // Error-0 boxes coarsen as far as the distance allows.
        {"smooth", [](uint8_t* e) { std::fill(e, e + TRN_SPLIT_BOXES, uint8_t(0)); }, 1},
        // A parent smoother than its children never passes them.
        {"rising",
         [](uint8_t* e) {
             for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
                 e[b] = uint8_t(b == 0 ? 0 : b < 5 ? 10 : b < 21 ? 20 : b < 85 ? 30 : 40);
         },
         1024},
        // Siblings within 6 of their parent coarsen; one 7 off does not.
        {"within six", [](uint8_t* e) { std::fill(e, e + TRN_SPLIT_BOXES, uint8_t(6)); }, 1},
        {"seven off", [](uint8_t* e) { std::fill(e, e + TRN_SPLIT_BOXES, uint8_t(7)); }, 1024},
        // Only the rough quarter refines: box 1's subtree.
        {"one rough quarter",
         [](uint8_t* e) {
             std::fill(e, e + TRN_SPLIT_BOXES, uint8_t(0));
             for (uint32_t b = 1; b < TRN_SPLIT_BOXES; ++b) {
                 uint32_t top = b;
                 uint32_t depth = 0;
                 while (top > 4) {
                     top = (top - 1) / 4;
                     ++depth;
                 }
                 if (top == 1)
                     e[b] = uint8_t(10 + 10 * depth);
             }
         },
         256 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.errors(chunk->m_errorField);
        ChunkChooseBoxes(chunk, eye);
        EXPECT_EQ(chunk->m_boxes.m_leafCount, c.leaves);
    }
    // A box at its target size still splits once when rougher than 40;
    // its smooth children stay whole.
    std::fill(chunk->m_errorField, chunk->m_errorField + TRN_SPLIT_BOXES, uint8_t(0));
    chunk->m_errorField[0] = 41;
    ChunkChooseBoxes(chunk, TrnLodEyeAbove(chunk, 60000));
    EXPECT_EQ(chunk->m_boxes.m_leafCount, 4);
}

TEST_F(TrnLodTest, UpdateReportsChangesAndMarksNeighbours) {
    TrnChunk* chunk = Built({1, 1});
    TrnChunk* right = Built({2, 1});
    TrnChunk* below = Built({1, 2});
    TrnLodRisingErrors(chunk);
    for (TrnChunk* c : {chunk, right, below})
        c->m_flags &= ~(CHUNK_FLAG_NEIGHBOURS_DIRTY | CHUNK_FLAG_NEW_GEOMETRY);
    TArray<Coord2u> queue;
    auto settle = [&] {
        for (TrnChunk* c : {chunk, right, below}) {
            c->m_flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
            c->m_activeBoxes = &c->m_boxes;
        }
        queue.SetCount(0);
    };
    auto queued = [&] {
        std::string out;
        for (const Coord2u& c : queue)
            out += std::to_string(c.x) + std::to_string(c.y) + " ";
        return out;
    };

    // Splits along every border: both built neighbours follow.
    const Coord3f nearEye = TrnLodEyeAbove(chunk, 3000);
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(queued(), "11 21 12 ");
    EXPECT_EQ(chunk->m_activeBoxes, &chunk->m_prevBoxes);
    EXPECT_EQ(chunk->m_boxes.m_leafCount, 1024);
    settle();
    // The same eye again: no change, nobody queued, the leaves stay.
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(queued(), "");
    EXPECT_EQ(chunk->m_activeBoxes, &chunk->m_boxes);
    // New geometry counts as a change; a dirty neighbour mark queues all.
    chunk->m_flags |= CHUNK_FLAG_NEW_GEOMETRY;
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(queued(), "11 ");
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY));
    settle();
    chunk->m_flags |= CHUNK_FLAG_NEIGHBOURS_DIRTY;
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(queued(), "21 12 ");
    chunk->m_flags &= ~CHUNK_FLAG_NEIGHBOURS_DIRTY;
    settle();
    // A chunk already awaiting triangulation is not queued twice.
    right->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    ChunkUpdateLod(chunk, TrnLodEyeAbove(chunk, 60000), &queue);
    EXPECT_EQ(queued(), "11 12 ");
    settle();

    // Full detail: all split; staying full detail reports nothing.
    chunk->m_flags |= CHUNK_FLAG_FULL_DETAIL;
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(chunk->m_boxes.m_checksum, 0xFFFFFFFFu);
    EXPECT_EQ(queued(), "11 21 12 ");
    settle();
    ChunkUpdateLod(chunk, nearEye, &queue);
    EXPECT_EQ(queued(), "");
    EXPECT_EQ(chunk->m_boxes.m_leaves.m_count, 0);  // never listed: no triangulation ran
}

}  // namespace
