// Shores: the chunk import and what it refuses, chain selection, the shore
// colour from the light, the strips along open and closed chains (and the
// 16-bit limit), the camera's clamp and the window over the map's cells,
// the cells' models and the two-stage material validated once, and the
// waves.
#include "Engine/Map/Shore/Shore.h"

#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/WaterChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ShoreChunk::Build;
using ShoreChunk::Chain;

// The map is 6144 units on a side with its low corner at the origin; the grid test finds two shore
// cells of 3072 units along each axis.
const MapParams kShoreTestMap{0.0f, 0.0f, 6144.0f, 6144.0f, 0, {}};
// Chains name their texture by position in this list: 0 is shore.dds and 1 is foam.dds, so an
// index of 2 is the first one the import must refuse.
const char16_t kShoreTestNames[] = u"shore.dds\0foam.dds\0";

ShoreSet* ShoreTestImport(const std::vector<uint8_t>& chunk) {
    return ShoreImport(kShoreTestMap, uint32_t(chunk.size()), chunk.data(), kShoreTestNames);
}

TEST(Shore, ImportKeepsChainsAndRefusesBadOnes) {
    // The leading 1 makes the chain a loop and the trailing 1 picks foam.dds; the accepted case
    // below checks both, and the frequency of 2.
    const Chain square{1, 4.0f, 0.5f, 2.0f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        int chains;  // -1: refused
    };
    std::vector<uint8_t> wrongVersion = Build({});
    // Byte 4 belongs to the version. The chunk is otherwise the empty one that the first case
    // accepts, so the version alone causes the refusal.
    wrongVersion[4] = 2;
    const Case cases[] = {
        {"no chains", Build({}), 0},
        {"a loop", Build({square}), 1},
        {"opacity 1.5", Build({Chain{0, 0, 1.5f, 0, {{0, 0}, {1, 1}}, 0}}), -1},
        {"one point", Build({Chain{0, 0, 1, 0, {{0, 0}}, 0}}), -1},
        {"no points", Build({Chain{0, 0, 1, 0, {}, 0}}), -1},
        {"name beyond the list", Build({Chain{0, 0, 1, 0, {{0, 0}, {1, 1}}, 2}}), -1},
        {"points past the end", Build({Chain{0, 0, 1, 0, {{0, 0}, {1, 1}}, 0, 1}}), -1},
        {"a huge point count", Build({Chain{0, 0, 1, 0, {{0, 0}, {1, 1}}, 0, 0xfffffff0u}}), -1},
        {"no end record", Build({square}, false), -1},
        {"version 2", wrongVersion, -1},
        {"cut short", {0x52, 0x4f, 0x48}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so the count below covers the lines of this import alone.
        CLogCapture log;
        ShoreSet* shore = ShoreTestImport(c.chunk);
        if (c.chains < 0) {
            EXPECT_EQ(shore, nullptr);
            EXPECT_EQ(log.Drain().size(), 1u) << "one line";
            continue;
        }
        ASSERT_NE(shore, nullptr);
        ASSERT_EQ(shore->chains.Count(), uint32_t(c.chains));
        // The box is the extent of the points themselves, 10 to 20 on both axes.
        if (c.chains) {
            const ShoreChain* chain = shore->chains[0];
            EXPECT_TRUE(chain->loop);
            EXPECT_EQ(chain->texture, u"foam.dds");
            EXPECT_EQ(chain->frequency, 2.0f);
            EXPECT_EQ(chain->box[0], 10.0f);
            EXPECT_EQ(chain->box[3], 20.0f);
        }
        ShoreDestroy(shore);
    }
    // Destroying null is allowed, and the grid fixture's TearDown depends on it when an import has
    // failed.
    ShoreDestroy(nullptr);
}

TEST(Shore, ZeroWidthChainsAreNeverSelected) {
    // Both chains run through the cell and differ only in their extent along x: 0 for the first, 1
    // unit for the second.
    ShoreSet* shore = ShoreTestImport(Build({
        Chain{0, 0, 1, 0, {{100, 0}, {100, 500}}, 0},
        Chain{0, 0, 1, 0, {{100, 0}, {101, 500}}, 0},
    }));
    ASSERT_NE(shore, nullptr);
    const float cell[4] = {0, 0, 3072, 3072};
    TArray<ShoreChain*> out;
    ShoreSelectChains(shore->chains, cell, &out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], shore->chains[1]);
    ShoreDestroy(shore);
}

TEST(Shore, ColourFromTheLight) {
    struct Case {
        float z;
        uint32_t ambient;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {1.0f, 0, 10, 20, 200},
        {0.5f, 0, 5, 10, 100},
        {-1.0f, 0x00000040, 0x40 - 10, 0, 0},  // from below: dark channels stay 0
    };
    ShoreSet* shore = ShoreCreate(kShoreTestMap);
    EXPECT_EQ(shore->map.color[0], 255);
    for (const Case& c : cases) {
        ShoreSetLight(shore, Coord3f{0.0f, 0.0f, c.z}, 0x00C8140A, 1.0f, c.ambient, 1.0f);
        EXPECT_EQ(shore->map.color[0], c.b) << c.z;
        EXPECT_EQ(shore->map.color[1], c.g) << c.z;
        EXPECT_EQ(shore->map.color[2], c.r) << c.z;
    }
    ShoreDestroy(shore);
}

TEST(Shore, StripsAlongOpenAndClosedChains) {
    const float cell[4] = {0, 0, 3072, 3072};
    TArray<ShoreVertex> v;
    TArray<uint16_t> x;
    const Coord2f open[2] = {{100, 100}, {200, 100}};
    ASSERT_TRUE(ShoreBuildStripArrays(cell, 2, open, 5.0f, false, 128, 112, 1.0f, nullptr, &v, &x));
    // Each point gives a pair of vertices and each segment two triangles: two points make 4
    // vertices and 6 indices.
    ASSERT_EQ(v.Count(), 4u);
    ASSERT_EQ(x.Count(), 6u);
    for (const ShoreVertex& vertex : v)
        EXPECT_EQ(vertex.color >> 24, 0u) << "both ends of an open chain fade out";
    // Sorted because the test does not fix which vertex of a pair is the outer one.
    float zs[2] = {v[0].z, v[1].z};
    std::sort(zs, zs + 2);
    EXPECT_EQ(zs[0], 2.0f) << "outer edge at (h - 1) / 2";
    EXPECT_EQ(zs[1], 4.0f) << "shore line at h - 1";
    // Checks the mean u of the second pair, 100 / 96 * 112 / 128 = 0.911, and leaves the split
    // between its two vertices open.
    EXPECT_NEAR(v[2].u + v[3].u, 2 * 100.0f / 96.0f * 112.0f / 128.0f, 1e-4f);

    const Coord2f loop[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    // The arrays still hold the open strip; a count of 10, not 14, shows that a build replaces
    // their contents.
    ASSERT_TRUE(ShoreBuildStripArrays(cell, 4, loop, 5.0f, true, 128, 112, 0.5f, nullptr, &v, &x));
    EXPECT_EQ(v.Count(), 10u) << "the first pair repeated to close the loop";
    EXPECT_EQ(x.Count(), 24u);
    for (uint16_t i : x)
        EXPECT_LT(i, v.Count());
    // A loop of fewer than 8 points averages one segment on each side.
    const Coord2f n = ShoreNormal(4, loop, true, 0);
    // The segments meeting at (100, 100) run along (0, -1) and (1, 0). Their left-hand normals are
    // (1, 0) and (0, 1), whose normalized average points into the square.
    EXPECT_NEAR(n.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-6f);

    // Nothing inside the rectangle: no strip.
    const float away[4] = {3072, 3072, 6144, 6144};
    EXPECT_FALSE(ShoreBuildStripArrays(away, 2, open, 5, false, 128, 112, 1, nullptr, &v, &x));
}

TEST(Shore, StripStopsBeforeSixteenBitIndicesOverflow) {
    ShoreChain chain;
    std::vector<Coord2f> points;
    // The points span x from 10 to about 2010, all inside the cell, so the strip is cut by the
    // vertex limit and not by the rectangle: 40000 pairs would need 80000 vertices.
    for (uint32_t i = 0; i < 40000; ++i)
        points.push_back(Coord2f{10.0f + 0.05f * float(i), 10.0f + float(i % 2)});
    const float cell[4] = {0, 0, 3072, 3072};
    TArray<ShoreVertex> v;
    TArray<uint16_t> x;
    CLogCapture log;
    // The same chain is passed both times, so the second build meets the limit again but must add
    // no second log line.
    for (int twice = 0; twice < 2; ++twice)
        ASSERT_TRUE(ShoreBuildStripArrays(cell, uint32_t(points.size()), points.data(), 1, false,
                                          128, 128, 1, &chain, &v, &x));
    EXPECT_LE(v.Count(), SHORE_STRIP_MAX_VERTICES);
    // A lower bound as well, so that a strip cut far too early fails too.
    EXPECT_GT(v.Count(), 65000u);
    for (uint16_t i : x)
        ASSERT_LT(i, v.Count());
    EXPECT_EQ(log.Drain().size(), 1u) << "one line per chain";
}

TEST(Shore, WavePhases) {
    struct Case {
        float phase, alpha, shift;
    };
    const Case cases[] = {
        {0.5f, 0.9f, 0.0625f},  // frequency 0 holds both layers here
        {0.0f, 0.5f, -1.0f},
        {0.999f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float alpha, offset;
        ShoreWave(c.phase, &alpha, &offset);
        EXPECT_NEAR(alpha, c.alpha, 0.01f) << c.phase;
        // Near the end of the cycle only the alpha matters, as the layer has faded out; the shift
        // in that row is a filler.
        if (c.phase < 0.9f) {
            // The offset becomes a texture shift: 0 at phase 0 gives -1, and 1 at phase 0.5 gives
            // 0.0625.
            EXPECT_NEAR(offset * 1.0625f - 1.0f, c.shift, 1e-5f) << c.phase;
        }
    }
}

class ShoreGridTest : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        // Released before the base fixture's TearDown, while the recorded device is still up.
        ShoreDestroy(m_shore);
        recorder.ClearResults();
        CGrRecordedDeviceTest::TearDown();
    }
    ShoreSet* m_shore = nullptr;
};

TEST_F(ShoreGridTest, CameraClampWindowCellsAndMaterial) {
    // One chain in cell (0, 0), one with waves in cell (1, 1).
    m_shore = ShoreTestImport(Build({
        Chain{0, 2, 1, 0, {{100, 100}, {300, 150}}, 0},
        Chain{0, 2, 1, 0.5f, {{3200, 3200}, {3400, 3300}, {3600, 3200}}, 0},
    }));
    ASSERT_NE(m_shore, nullptr);
    ShoreMap& map = m_shore->map;
    EXPECT_EQ(map.mapCells[0], 2);
    EXPECT_EQ(map.mapCells[1], 2);
    // Set before the first update, because that is when the material is validated and the answer
    // kept.
    recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_NOT_SUPPORTED);
    CLogCapture log;  // the textures do not exist: 128 x 128
    ShoreUpdate(m_shore, 0.0f, 0.0f, Coord3f{-5000.0f, 100.0f, -300.0f});
    EXPECT_EQ(map.camera.x, 0.0f) << "clamped to the map";
    EXPECT_EQ((std::vector<int32_t>(map.window, map.window + 4)),
              (std::vector<int32_t>{0, 0, 2, 2}))
        << "the 2 x 2 cells, never more";
    EXPECT_EQ(map.materialFlags, 0u) << "refused once: single stage from then on";
    const ShoreCell& first = map.grid[0];
    // Cells are stored row by row with a stride of SHORE_GRID_DIM, not of the map's two cells, so
    // this is cell (1, 1) and grid[1] is the empty cell (1, 0).
    const ShoreCell& last = map.grid[1 + SHORE_GRID_DIM];
    EXPECT_EQ(first.strips, 1u);
    EXPECT_TRUE(first.model && first.clone);
    EXPECT_EQ(last.strips, 1u);
    // The period is the inverse of the chain's frequency: 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ((*last.periods)[0], 2.0f);
    EXPECT_EQ(map.grid[1].strips, 0u);
    EXPECT_EQ(map.grid[1].model, nullptr);
    // Further outside: the clamped camera did not move; nothing is rebuilt.
    const HGrModel model = first.model;
    ShoreUpdate(m_shore, 0.0f, 0.0f, Coord3f{-9000.0f, 100.0f, -300.0f});
    EXPECT_EQ(first.model, model);
    // Frequency 0: both layers held at phase 0.5 (alpha 0.9, shift 0.0625).
    ShoreUpdate(m_shore, 0.25f, 40.0f, Coord3f{-9000.0f, 100.0f, -300.0f});
    const CIGrModel* m = IGrModelFromHandle(first.model);
    const CIGrModel* c = IGrModelFromHandle(first.clone);
    // The alpha byte is 0.9 * 255 = 229.5, cut to 229 or 0xE5; model and clone match because both
    // sit at the same phase.
    EXPECT_EQ(m->m_submodel[0].color, 0xE5FFFFFFu);
    EXPECT_EQ(c->m_submodel[0].color, 0xE5FFFFFFu);
    ASSERT_GE(m->m_texture.Count(), 1u);
    EXPECT_NEAR(m->m_texture[0].m[1][3], 0.0625f, 1e-6f);
    EXPECT_NEAR(c->m_texture[0].m[0][3], -0.65f, 1e-6f) << "the clone's shift";
}

}  // namespace
