// Terrain draped lines over hand-triangulated chunks (each drawn as its two
// root triangles, split by the lower-left to upper-right diagonal): the
// crossings on level ground, the end short of the step length, the flat
// fallback, chunks without objects, a segment along the diagonal, the entry
// of later chunks at their border and the per-chunk step limit.
#include "Engine/Map/Terrain/TrnLine.h"

#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// 3 x 3 chunks over (0, 0)..(9216, 9216), level at z = 20.
class TrnLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 9216.0f, 9216.0f, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
        for (uint32_t y = 0; y <= m_terrain->dims.y; ++y)
            for (uint32_t x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr->heights.At(x, y) = 20.0f;
        TrnMapComputeAllRanges(m_terrain->mapMgr);
    }
    void TearDown() override {
        TrnLineSetStepLimitForTest(0);
        TrnDestroy(m_terrain);
    }
    void Coarse(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        chunk->m_flags = CHUNK_FLAG_BUILT;
        chunk->m_boxes.Reset();
        std::memset(chunk->m_boxes.m_triMap, 0, TRN_TRI_MAP_BYTES);
        chunk->m_activeBoxes = &chunk->m_boxes;
    }
    std::vector<Coord3f> Line(Coord2f a, Coord2f b, bool expectWalk = true) {
        TArray<Coord3f> out;
        EXPECT_EQ(TrnQueryLine(m_terrain, a, b, &out), expectWalk);
        return std::vector<Coord3f>(out.begin(), out.end());
    }

    TrnTerrain* m_terrain = nullptr;
};

// Chunk (1, 1) spans x 3072..6144 and y 3072..6144; its diagonal runs from
// (3072, 3072) to (6144, 6144), where x - y = 0.

TEST_F(TrnLineTest, LevelGroundCrossingsAndTheEnd) {
    Coarse(Coord2u{1, 1});
    // From the upper-left triangle into the lower-right one.
    const std::vector<Coord3f> v = Line({3200.0f, 4600.0f}, {5600.0f, 4100.0f});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].x, 3200.0f);
    EXPECT_FLOAT_EQ(v[0].y, 4600.0f);
    EXPECT_NEAR(v[1].x - v[1].y, 0.0f, 0.01f);  // on the diagonal
    EXPECT_FLOAT_EQ(v[2].x, 5600.0f);
    EXPECT_FLOAT_EQ(v[2].y, 4100.0f);
    for (const Coord3f& p : v)
        EXPECT_FLOAT_EQ(p.z, 20.0f);
}

TEST_F(TrnLineTest, AnEndTwoUnitsPastTheLastCrossingEndsThere) {
    Coarse(Coord2u{1, 1});
    // Along x at y = 4000 the diagonal is crossed at x = 4000.
    const std::vector<Coord3f> v = Line({3500.0f, 4000.0f}, {4002.0f, 4000.0f});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[1].x, 4000.0f);
    EXPECT_FLOAT_EQ(v[1].y, 4000.0f);
}

TEST_F(TrnLineTest, ASegmentOffTheTerrainGivesTheFlatTwoPoints) {
    struct Case {
        Coord2f a, b;
    };
    const Case cases[] = {
        {{-500.0f, -500.0f}, {-100.0f, -900.0f}},
        {{NAN, 0.0f}, {100.0f, 100.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<Coord3f> v = Line(c.a, c.b, false);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[1].x, c.b.x);
        EXPECT_EQ(v[1].y, c.b.y);
        EXPECT_EQ(v[0].z, 0.0f);
        EXPECT_EQ(v[1].z, 0.0f);
    }
    // Without a chunk object the walk runs but finds only its start.
    const std::vector<Coord3f> flat = Line({100.0f, 100.0f}, {900.0f, 100.0f});
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0].z, 0.0f);
}

TEST_F(TrnLineTest, ChunksWithoutObjectsAreJumpedAndLaterChunksEnteredAtTheirBorder) {
    Coarse(Coord2u{0, 1});
    Coarse(Coord2u{2, 1});
    const std::vector<Coord3f> v = Line({1000.0f, 4000.0f}, {8000.0f, 4500.0f});
    ASSERT_GE(v.size(), 4u);
    bool enteredAtBorder = false;
    for (const Coord3f& p : v) {
        EXPECT_FALSE(p.x > 3073.0f && p.x < 6144.0f) << p.x;
        EXPECT_FLOAT_EQ(p.z, 20.0f);
        if (p.x == 6144.0f) {
            enteredAtBorder = true;
            // On the segment where it crosses x = 6144.
            EXPECT_NEAR(p.y, 4000.0f + 500.0f * (6144.0f - 1000.0f) / 7000.0f, 0.01f);
        }
    }
    EXPECT_TRUE(enteredAtBorder);
    EXPECT_FLOAT_EQ(v.back().x, 8000.0f);
}

TEST_F(TrnLineTest, ASegmentAlongAnEdgeStaysOnIt) {
    Coarse(Coord2u{1, 1});
    const std::vector<Coord3f> v = Line({3600.0f, 3600.0f}, {5600.0f, 5600.0f});
    ASSERT_GE(v.size(), 2u);
    for (const Coord3f& p : v) {
        EXPECT_NEAR(p.x - p.y, 0.0f, 0.01f);
        EXPECT_FLOAT_EQ(p.z, 20.0f);
    }
    EXPECT_FLOAT_EQ(v.front().x, 3600.0f);
    EXPECT_NEAR(v.back().x, 5600.0f, 4.0f);
}

TEST_F(TrnLineTest, TheStepLimitStopsOneChunkAndTheWalkGoesOn) {
    Coarse(Coord2u{0, 1});
    Coarse(Coord2u{1, 1});
    TrnLineSetStepLimitForTest(1);
    const uint32_t hits = TrnLineStepLimitHits();
    CLogCapture log;
    // Crosses both chunks' diagonals: two steps each.
    const std::vector<Coord3f> v = Line({500.0f, 5500.0f}, {5800.0f, 3300.0f});
    EXPECT_EQ(TrnLineStepLimitHits() - hits, 2u);
    // Each chunk gave its first step's vertex: the second chunk's at its border.
    bool second = false;
    for (const Coord3f& p : v)
        second = second || p.x == 3072.0f;
    EXPECT_TRUE(second);
    EXPECT_LE(log.Drain().size(), 1u);
}

// Over a terrain built around an eye, every vertex after the first lies on
// a triangle that its chunk draws, at that triangle's height there.
TEST(TrnLineLod, VerticesLieOnTheDrawnTriangles) {
    TrnTerrain* terrain = TrnCreate(MapParams{0.0f, 0.0f, 18432.0f, 18432.0f, 0, {}}, 0);
    ASSERT_NE(terrain, nullptr);
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) =
                400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.037f) +
                float((x * 7 + y * 13) % 17);
    TrnMapComputeAllRanges(terrain->mapMgr);
    TrnUpdateSetViewRadius(terrain, 3072.0f * 2);
    const Coord3f eye{9000.0f, 9000.0f, -1500.0f};
    TrnUpdateCamera(terrain, eye, eye, true);
    for (uint32_t run = 0; run < 2000 && terrain->update->scheduler.total; ++run)
        TrnUpdateRun(terrain, 5000);
    // The drawn triangles of each chunk, as world vertices.
    std::vector<std::vector<std::array<Coord3f, 3>>> drawn(36);
    for (uint32_t ky = 0; ky < 6; ++ky)
        for (uint32_t kx = 0; kx < 6; ++kx) {
            const TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, Coord2u{kx, ky});
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) || !chunk->m_activeBoxes)
                continue;
            for (const TrnMeshTri& t : TrnMeshTriangles(chunk)) {
                std::array<Coord3f, 3> w{};
                for (int k = 0; k < 3; ++k)
                    w[k] = Coord3f{96.0f * float(t.x[k]), 18432.0f - 96.0f * float(t.y[k]),
                                   terrain->mapMgr->heights.At(uint32_t(t.x[k]), uint32_t(t.y[k]))};
                drawn[ky * 6 + kx].push_back(w);
            }
        }
    // The height of a drawn triangle holding (x, y), or NaN.
    auto heightAt = [&](float x, float y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int kx = int((x + float(dx)) / 3072.0f);
                const int ky = int((18432.0f - y + float(dy)) / 3072.0f);
                if (kx < 0 || ky < 0 || kx >= 6 || ky >= 6)
                    continue;
                for (const auto& t : drawn[size_t(ky * 6 + kx)]) {
                    const double ax = t[1].x - t[0].x, ay = t[1].y - t[0].y;
                    const double bx = t[2].x - t[0].x, by = t[2].y - t[0].y;
                    const double det = ax * by - ay * bx;
                    const double u = ((x - t[0].x) * by - (y - t[0].y) * bx) / det;
                    const double v = (ax * (y - t[0].y) - ay * (x - t[0].x)) / det;
                    if (u < -1e-3 || v < -1e-3 || u + v > 1.0 + 1e-3)
                        continue;
                    return float(t[0].z + u * (t[1].z - t[0].z) + v * (t[2].z - t[0].z));
                }
            }
        return NAN;
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<float> along(3500.0f, 15000.0f);
    for (uint32_t q = 0; q < 20; ++q) {
        const Coord2f a{along(random), along(random)}, b{along(random), along(random)};
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " -> " << b.x << "," << b.y);
        TArray<Coord3f> line;
        ASSERT_TRUE(TrnQueryLine(terrain, a, b, &line));
        EXPECT_GT(line.Count(), 2u);
        for (uint32_t i = 1; i < line.Count(); ++i) {
            const float z = heightAt(line[i].x, line[i].y);
            ASSERT_FALSE(std::isnan(z)) << i;
            EXPECT_NEAR(line[i].z, z, 0.05f + 1e-4f * std::fabs(z)) << i;
        }
    }
    TrnDestroy(terrain);
}

}  // namespace
