// The whole conversion of a synthetic map's Path chunk: terrain with a
// ridge and a lake, collision lines with a gate, and a bridge prop whose
// walkable plane crosses the ridge; the bloat form imports and a search
// from one side of the ridge to the other goes over the bridge.
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace IPath;

namespace {

constexpr uint32_t PBL_KEY[4] = {7, 7, 7, 7};
constexpr uint32_t PBL_SAMPLES = 32;  // 32 x 32 samples over (0, 0)-(3072, 3072)

struct PblMap {
    std::vector<float> heights;
    std::vector<PathVertex> vertices;
    std::vector<Coord2f> linePoints;
    std::vector<uint16_t> planeProps = {0, 5};
    std::vector<Coord2f> seeds = {{400, 1500}, {2700, 1500}};

    PblMap() {
        for (uint32_t j = 0; j < PBL_SAMPLES; ++j)
            for (uint32_t i = 0; i < PBL_SAMPLES; ++i) {
                float h = 0.0f;
                if (i >= 15 && i <= 17)
                    h = 200.0f;  // the ridge, north to south
                if (i >= 4 && i <= 6 && j >= 24 && j <= 26)
                    h = -300.0f;  // the lake's steep hollow
                heights.push_back(h);
            }
        // A fence with a gate (the collision lines' own-plane portal).
        Add(300, 2400, 0, 0x0c, 0x8000, 0);
        Add(500, 2400, 0, 0, 0, 0);
        Add(800, 2400, 0, PATH_VERTEX_END, 0, 0);
        linePoints.push_back({300, 2400}), linePoints.push_back({500, 2400});
        // The bridge's footprint on plane 0, entered through portals on
        // its west and east ends, and its deck (plane 1) with a start.
        Add(1100, 1400, 0, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 1, 1);
        Add(1100, 1600, 0, 0, 0, 0);
        Add(2000, 1600, 0, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 2, 1);
        Add(2000, 1400, 0, 0, 0, 0);
        Add(1100, 1400, 0, PATH_VERTEX_END, 0, 0);
        for (const Coord2f& p :
             {Coord2f{1100, 1400}, Coord2f{1100, 1600}, Coord2f{2000, 1600}, Coord2f{2000, 1400}})
            linePoints.push_back(p);
        Add(1100, 1400, 1, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 1, 0);
        Add(1100, 1600, 1, 0, 0, 0);
        Add(2000, 1600, 1, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 2, 0);
        Add(2000, 1400, 1, 0, 0, 0);
        Add(1100, 1400, 1, PATH_VERTEX_END, 0, 0);
        Add(1500, 1500, 1, PATH_VERTEX_START, 0, 0);
    }
    void Add(float x, float y, int16_t plane, uint32_t flags, uint16_t pairId, uint16_t other) {
        vertices.push_back(PathVertex{x, y, plane, flags, pairId, other});
    }
    PathBloatInputs Inputs() const {
        PathBloatInputs in{{0, 0, 3072, 3072}, nullptr, 0x77};
        in.samples = {PBL_SAMPLES, PBL_SAMPLES};
        in.heights = heights.data();
        in.vertices = vertices.data();
        in.vertexCount = uint32_t(vertices.size());
        in.linePoints = linePoints.data();
        in.linePointCount = uint32_t(linePoints.size());
        in.planeProps = planeProps.data();
        in.planePropCount = uint32_t(planeProps.size());
        return in;
    }
    std::vector<uint8_t> Strip() const {
        TArray<uint8_t> b;
        MsPutU32(&b, PATH_MAGIC);
        b.Add(uint8_t(PATH_VERSION));
        MsPutU32(&b, 1);
        b.Add(uint8_t(PATH_TAG_SEEDS));
        MsPutU16(&b, uint16_t(seeds.size()));
        for (const Coord2f& p : seeds)
            MsPutF32(&b, p.x), MsPutF32(&b, p.y);
        b.Add(uint8_t(PATH_TAG_CHECKSUM));
        MsPutU32(&b, 0);
        b.Add(0);
        b.Add(uint8_t(MS_CHUNK_TAG_END));
        return std::vector<uint8_t>(b.begin(), b.end());
    }
};

struct PblDestroy {
    void operator()(PathState* p) const {
        PathDestroy(p);
    }
};

TEST(PathBloat, SyntheticMapConvertsImportsAndIsCrossedOverTheBridge) {
    const PblMap map;
    const std::vector<uint8_t> strip = map.Strip();
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> bloat;
    ASSERT_TRUE(PathBloat(map.Inputs(), uint32_t(strip.size()), strip.data(), &progress, &bloat));
    EXPECT_NEAR(progress.Value(), 1.0f, 1e-5);
    std::unique_ptr<PathState, PblDestroy> path(
        PathImport(PBL_KEY, bloat.Count(), bloat.Ptr(), nullptr));
    ASSERT_TRUE(path);
    uint32_t prop, layer;
    ASSERT_TRUE(PathGetProp(path.get(), 1, &prop, &layer));
    EXPECT_EQ(prop, 5u);

    // West of the ridge to east of it: only over the bridge's deck.
    const MapPoint from{400, 1500, 0, 0}, to{2700, 1500, 0, 0};
    MapPoint points[64];
    uint32_t count = 0;
    ASSERT_TRUE(PathFind(path.get(), from, to, 1e6f, 64, &count, points));
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(points[count - 1].x, 2700, 1);
    EXPECT_NEAR(points[count - 1].y, 1500, 1);
    EXPECT_EQ(points[count - 1].plane, 0u);
    bool deck = false;
    for (uint32_t i = 0; i < count; ++i)
        deck |= points[i].plane == 1;
    EXPECT_TRUE(deck);
    // The lake's hollow is off the walkable ground; the fence's gate is on it.
    EXPECT_FALSE(PathIsPointOnMap(path.get(), MapPoint{480, 600, 0, 0}));
    EXPECT_TRUE(PathIsPointOnMap(path.get(), MapPoint{400, 2400, 0, 0}));

    // The conversion is deterministic.
    TArray<uint8_t> again;
    MsProgress progress2(nullptr, 0);
    ASSERT_TRUE(PathBloat(map.Inputs(), uint32_t(strip.size()), strip.data(), &progress2, &again));
    EXPECT_TRUE(again.Count() == bloat.Count() &&
                std::equal(again.begin(), again.end(), bloat.begin()));

    // Without the bridge the ridge parts the map.
    PblMap bare;
    bare.vertices.resize(3);
    bare.planeProps = {0};
    TArray<uint8_t> bareBloat;
    MsProgress progress3(nullptr, 0);
    ASSERT_TRUE(
        PathBloat(bare.Inputs(), uint32_t(strip.size()), strip.data(), &progress3, &bareBloat));
    std::unique_ptr<PathState, PblDestroy> barePath(
        PathImport(PBL_KEY, bareBloat.Count(), bareBloat.Ptr(), nullptr));
    ASSERT_TRUE(barePath);
    count = 0;
    PathFind(barePath.get(), from, to, 1e6f, 64, &count, points);
    EXPECT_FALSE(count && std::fabs(points[count - 1].x - 2700) < 1 &&
                 points[count - 1].plane == 0 && std::fabs(points[count - 1].y - 1500) < 1);
}

}  // namespace
