// The map queries on the default map (6144 units a side around the origin)
// with a scripted terrain and path data: the clamp of altitude queries, the
// surface codes, the canonical order of path distances, straight walks and
// path searches, segment and sight tests (with the props' solids), and the answers to points that
// come from messages (non-finite, unknown planes, off the terrain).
#include "Engine/Map/Map.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Locations/Loc.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/SightBloat.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float EDGE = 3072.0f;  // the default map's x1 and y1

// The terrain: altitude -x within 2000 units of the origin, tile flags
// scripted, segment hits at `hitT`.
struct Terrain {
    std::vector<float> queriedX;
    uint32_t tileFlags = 0;
    bool hasSample = true;
    float hitT = -1.0f;  // none
};

// The path data: searches answer `found` points (0: none), all 10 units
// east of the search's start (so the length depends on the direction); walks answer `walk`;
// planes 1..9 lie on prop plane * 10, layer 2.
struct Path {
    int searches = 0;
    uint32_t found = 1;
    std::vector<MapPoint> walk;
    Coord2f walkDirection{};
    float walkDistance = 0;
};

class MapQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
        PropContextSet(m_props);
        m_terrainProcs.user = &terrain;
        m_terrainProcs.altitude = [](void* u, float x, float, float, float* altitude,
                                     Coord3f* normal) {
            static_cast<Terrain*>(u)->queriedX.push_back(x);
            if (std::fabs(x) > 2000.0f)
                return false;
            *altitude = -x;
            if (normal)
                *normal = Coord3f{0, 0, -1};
            return true;
        };
        m_terrainProcs.sample = [](void* u, float, float, uint32_t* flags) {
            *flags = static_cast<Terrain*>(u)->tileFlags;
            return static_cast<Terrain*>(u)->hasSample;
        };
        m_terrainProcs.intersect = [](void* u, const Coord3f&, const Coord3f&, float* t) {
            const float hit = static_cast<Terrain*>(u)->hitT;
            if (hit < 0.0f || hit >= *t)
                return false;
            *t = hit;
            return true;
        };
        MapSetTerrainTestProcs(&m_terrainProcs);
        m_pathProcs.user = &path;
        m_pathProcs.search = [](void* u, const MapPoint& from, const MapPoint& to, float,
                                uint32_t maxCount, uint32_t* count, MapPoint* points) {
            Path& p = *static_cast<Path*>(u);
            ++p.searches;
            *count = std::min(p.found, maxCount);
            for (uint32_t i = 0; i < *count; ++i)
                points[i] = MapPoint{from.x + 10, from.y, to.plane, 0};
            return *count != 0;
        };
        m_pathProcs.walk = [](void* u, const MapPoint&, const Coord2f& direction, float distance,
                              bool, uint32_t maxCount, uint32_t* count, MapPoint* points) {
            Path& p = *static_cast<Path*>(u);
            p.walkDirection = direction;
            p.walkDistance = distance;
            *count = std::min(uint32_t(p.walk.size()), maxCount);
            for (uint32_t i = 0; i < *count; ++i)
                points[i] = p.walk[i];
            return *count != 0;
        };
        m_pathProcs.plane = [](void*, uint32_t plane, uint32_t* prop, uint32_t* layer) {
            if (plane == 0 || plane > 9)
                return false;
            *prop = plane * 10;
            *layer = 2;
            return true;
        };
        PathSetTestProcs(&m_pathProcs);
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
        PathMapGiveOpenPlane(MapGetCurrentData());
        log.DrainText();
    }
    void TearDown() override {
        MapDestroy();
        PathSetTestProcs(nullptr);
        MapSetTerrainTestProcs(nullptr);
        GrLightShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    Terrain terrain;
    Path path;
    CLogCapture log;
    PathTestProcs m_pathProcs{};
    CModelFake m_models;

private:
    PropContext* m_props = nullptr;
    MapTerrainTestProcs m_terrainProcs{};
    CSndCallLog m_sounds;
};

}  // namespace

TEST_F(MapQueryTest, AltitudeIsClampedIntoTheRectangleAndRefusesWhatItCannotAnswer) {
    struct Case {
        const char* name;
        MapPoint point;
        bool found;
        float altitude;
        float askedX;  // NAN: the terrain is not asked
        size_t lines;
    } cases[] = {
        {"inside", {100, 200, 0, 0}, true, -100, 100, 0},
        {"x1 + 10 answers for x1 - 1", {EDGE + 10, 0, 0, 0}, false, 0, EDGE - 1, 1},
        {"x0 - 10 answers for x0 + 1", {-EDGE - 10, 0, 0, 0}, false, 0, -EDGE + 1, 1},
        {"a plane the path data does not know is the terrain", {100, 0, 77, 0}, true, -100, 100, 1},
        {"... logged once a map", {100, 0, 78, 0}, true, -100, 100, 0},
        {"a prop plane without a prop there", {100, 0, 3, 0}, false, 0, 100, 1},
        {"... logged once by the props", {100, 0, 4, 0}, false, 0, 100, 0},
        {"not a number", {NAN, 0, 0, 0}, false, 0, NAN, 1},
        {"infinite, logged once a map", {0, INFINITY, 0, 0}, false, 0, NAN, 0},
        {"off the terrain", {2500, 0, 0, 0}, false, 0, 2500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain.queriedX.clear();
        float altitude = 99;
        Coord3f normal{};
        EXPECT_EQ(MapQueryAltitude(c.point, 0, &altitude, &normal), c.found);
        EXPECT_EQ(altitude, c.altitude);
        if (std::isnan(c.askedX)) {
            EXPECT_TRUE(terrain.queriedX.empty());
        } else {
            ASSERT_EQ(terrain.queriedX.size(), 1u);
            EXPECT_EQ(terrain.queriedX[0], c.askedX);
        }
        EXPECT_EQ(log.DrainText().size(), c.lines);
        EXPECT_EQ(MapGetAltitude(c.point, 0), c.altitude);
        log.DrainText();
    }
    log.DrainText();
    MapQueryAltitude(MapPoint{EDGE + 10, 0, 0, 0}, 0, nullptr, nullptr);
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{
                                   u"MapQueryAltitude() invalid params point=(3082.000000,"
                                   u"0.000000,0) mapRect=(-3072.000000,-3072.000000,3072.000000,"
                                   u"3072.000000)"});
}

// Outside the terrain the terrain altitude is 0, logged once a map; a new
// map logs again.
TEST_F(MapQueryTest, TerrainAltitudeOutsideTheTerrainIsZero) {
    EXPECT_EQ(MapGetTerrainAltitude(MapPoint{100, 0, 0, 0}, 0), -100.0f);
    EXPECT_EQ(MapGetTerrainAltitude(MapPoint{2500, 0, 0, 0}, 0), 0.0f);
    EXPECT_EQ(MapGetTerrainAltitude(MapPoint{NAN, 0, 0, 0}, 0), 0.0f);
    EXPECT_EQ(log.DrainText().size(), 1u);
    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    EXPECT_EQ(MapGetTerrainAltitude(MapPoint{2500, 0, 0, 0}, 0), 0.0f);
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST_F(MapQueryTest, SurfaceCodes) {
    struct Case {
        const char* name;
        MapPoint point;
        uint32_t tileFlags;
        bool hasSample;
        uint32_t surface;
    } cases[] = {
        {"no tile bits: plain terrain", {0, 0, 0, 0}, 0x43, true, 4},
        {"tile bits", {0, 0, 0, 0}, 0x2c | 0x101, true, 0x2c},
        {"no sample", {0, 0, 0, 0}, 0x0c, false, 0},
        {"a prop plane whose prop has no model", {0, 0, 3, 0}, 0x0c, true, 0},
        {"an unknown plane is the terrain", {0, 0, 50, 0}, 0x08, true, 8},
        {"not a number", {NAN, 0, 0, 0}, 0x08, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain.tileFlags = c.tileFlags;
        terrain.hasSample = c.hasSample;
        EXPECT_EQ(MapGetSurface(c.point), c.surface);
    }
}

TEST_F(MapQueryTest, PathDistanceIsSymmetricAndCapped) {
    struct Case {
        const char* name;
        MapPoint a, b;
        uint32_t found;
        bool direct;
        float distance;
        int searches;  // for both orders
    } cases[] = {
        {"0.5 apart: no search", {0, 0, 0, 0}, {0.3f, 0.4f, 0, 0}, 1, false, 0.5f, 0},
        // From the higher y: 10 east of (30, 40), then to the origin.
        {"y differs", {0, 0, 0, 0}, {30, 40, 0, 0}, 1, false, 10 + 40 * std::sqrt(2.0f), 2},
        {"planes differ", {0, 0, 1, 0}, {30, 40, 2, 0}, 1, false, 10 + 40 * std::sqrt(2.0f), 2},
        {"direct", {0, 0, 1, 0}, {30, 40, 2, 0}, 1, true, 50, 0},
        {"no path", {0, 0, 0, 0}, {300, 400, 0, 0}, 0, false, 101, 2},
        {"beyond the limit", {0, 0, 0, 0}, {300, 400, 0, 0}, 1, false, 101, 2},
        {"not a number", {NAN, 0, 0, 0}, {300, 400, 0, 0}, 1, false, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path.found = c.found;
        path.searches = 0;
        const float ab = MapGetPathDistance(c.a, c.b, 100, c.direct);
        const float ba = MapGetPathDistance(c.b, c.a, 100, c.direct);
        EXPECT_FLOAT_EQ(ab, c.distance);
        EXPECT_EQ(ab, ba);
        EXPECT_EQ(path.searches, c.searches);
    }
    // Several points: every leg counts (10 east of (0, 40), twice nothing,
    // then to the origin).
    path.found = 3;
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {0, 40, 0, 0}, 1000, false),
                    10 + std::sqrt(1700.0f));
}

TEST_F(MapQueryTest, WalksGoAlongTheUnitDirection) {
    MapPoint points[4];
    uint32_t count = 9;
    MapPathWalk({5, 5, 2, 0}, {0, 0}, 0, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].plane, 2u);
    path.walk = {{1, 1, 0, 0}, {2, 2, 0, 0}};
    MapPathWalk({0, 0, 0, 0}, {30, 40}, 0, 4, &count, points);
    EXPECT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(path.walkDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(path.walkDistance, 50.5f);
    MapPathWalk({0, 0, 0, 0}, {30, 40}, 0, 1, &count, points);
    EXPECT_EQ(count, 1u);
    MapPathWalk({0, 0, 0, 0}, {NAN, 40}, 0, 4, &count, points);
    EXPECT_EQ(count, 0u);
}

TEST_F(MapQueryTest, FindPathToTakesTheStraightWalkWhenItReachesTheGoal) {
    const MapPoint from{0, 0, 0, 0};
    const MapPoint to{0, 100, 0, 0};
    struct Case {
        const char* name;
        MapPoint to;
        std::vector<MapPoint> walk;
        std::vector<MapPoint> expected;
        int searches;
    } cases[] = {
        {"within 1.2e-7: the goal itself", {1e-4f, 0, 4, 0}, {}, {{1e-4f, 0, 4, 0}}, 0},
        {"the walk reaches: its end becomes the goal",
         to,
         {{0, 50, 0, 0}, {0, 100.5f, 0, 9}},
         {{0, 50, 0, 0}, {0, 100, 0, 0}},
         0},
        {"trailing duplicates hand their plane back",
         to,
         {{0, 50, 0, 0}, {0, 100, 6, 0}, {0, 100, 7, 0}, {0, 100.5f, 0, 0}},
         {{0, 50, 0, 0}, {0, 100, 0, 0}},
         0},
        {"the walk stops short: a search", to, {{0, 50, 0, 0}}, {{10, 0, 0, 0}}, 1},
        {"the walk ends on another plane: a search", to, {{0, 100.5f, 3, 0}}, {{10, 0, 0, 0}}, 1},
        {"the goal is off the map: a search",
         {0, 4000, 0, 0},
         {{0, 4000.5f, 0, 0}},
         {{10, 0, 0, 0}},
         1},
        {"not a number", {NAN, 100, 0, 0}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path.walk = c.walk;
        path.searches = 0;
        MapPoint points[4];
        uint32_t count = 9;
        MapFindPathTo(from, c.to, 500, 4, &count, points);
        ASSERT_EQ(count, c.expected.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.expected[i].x) << i;
            EXPECT_EQ(points[i].y, c.expected[i].y) << i;
            EXPECT_EQ(points[i].plane, c.expected[i].plane) << i;
        }
        EXPECT_EQ(path.searches, c.searches);
    }
}

// Agents ask the thread's current map for their ways (MapTracePath); with
// real path data the answer is the search's, around the inner corner of an
// L where the straight walk meets the wall.
TEST_F(MapQueryTest, AgentsWaysComeFromTheSearch) {
    PathSetTestProcs(nullptr);
    MapData* map = MapGetCurrentData();
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 0, 100, 100, 200);
    b.AddRect(0, 0, 200, 300, 300);
    PathDestroy(map->path);
    map->path = b.Build(map->params.key);
    MapPoint points[4];
    ASSERT_EQ(MapTracePath(MapPoint{50, 50, 0, 0}, MapPoint{250, 250, 0, 0}, 10000, 4, points), 2u);
    EXPECT_EQ(points[0].x, 100.0f);
    EXPECT_EQ(points[0].y, 200.0f);
    EXPECT_EQ(points[1].x, 250.0f);
    EXPECT_EQ(points[1].y, 250.0f);
}

TEST_F(MapQueryTest, SegmentsAndSightMeetTheTerrain) {
    Coord3f hit{1, 1, 1};
    uint32_t plane = 9;
    EXPECT_FALSE(MapIntersectSegment({0, 0, 0}, {1, 0, 0}, &hit, &plane));
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(plane, 0u);
    terrain.hitT = 10.0f;
    ASSERT_TRUE(MapIntersectSegment({0, 0, -5}, {1, 0, 1}, &hit, &plane));
    EXPECT_EQ(hit.x, 10.0f);
    EXPECT_EQ(hit.z, 5.0f);
    EXPECT_FALSE(MapIntersectSegment({NAN, 0, 0}, {1, 0, 0}, &hit, &plane));

    float fraction = 0;
    terrain.hitT = 0.25f;
    EXPECT_FALSE(MapTestSight({0, 0, 0}, {0, 0, 0}, MAP_SIGHT_TERRAIN, &fraction, 0));
    EXPECT_FALSE(MapTestSight({0, 0, 0}, {100, 0, 0}, 0, &fraction, 0));
    EXPECT_EQ(fraction, 1.0f);
    EXPECT_TRUE(MapTestSight({0, 0, 0}, {100, 0, 0}, MAP_SIGHT_TERRAIN, &fraction, 0));
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_FALSE(MapTestSight({0, 0, 0}, {INFINITY, 0, 0}, MAP_SIGHT_TERRAIN, &fraction, 0));

    float t = 1.0f;
    uint32_t prop = 5;
    EXPECT_FALSE(MapIntersectPropBounds({0, 0, 0}, {1, 0, 0}, &t, &prop));
    EXPECT_EQ(prop, 0u);
    MapSetPropPathState(0x1234, 1, 1);  // no such prop: nothing
}

// The map's line test sees the solids of its props' models, in the form
// the prop's sight state chooses (a gate: closed in state 1, open in 2),
// and keeps the nearer of them and the terrain.
TEST_F(MapQueryTest, SightSeesThePropsSolidsInTheirState) {
    CModelFake::File gate;
    gate.hasCollision = true;
    auto slab = [](float x0, float x1, uint32_t kind) {
        const float lo[3] = {x0, -50, -100}, hi[3] = {x1, 50, 0};
        CModelFake::File::Solid solid{kind, {}};
        for (const SightChunk::Plane& q : SightChunk::Box(lo, hi).planes)
            solid.planes.push_back({q.a, q.b, q.c, q.d});
        return solid;
    };
    gate.solids = {slab(-10, 10, 13), slab(30, 40, 14)};
    m_models.AddFile(u"gate.mdl", gate);
    PropsChunk::Bloat chunk;
    chunk.props.resize(1);
    chunk.props[0].position[0] = 500;
    chunk.keys = {{21, 0}};
    const PropsChunk::Bytes bytes = chunk.Build();
    MapData* map = MapGetCurrentData();
    IProps* props =
        PropsImport(map->params, uint32_t(bytes.size()), bytes.data(), u"gate.mdl\0", false);
    ASSERT_TRUE(props);
    const SightChunk::Bytes strip = SightChunk::Strip();
    TArray<uint8_t> bloat;
    ASSERT_TRUE(
        SightBloat(map->params, props, nullptr, uint32_t(strip.size()), strip.data(), &bloat));
    PropsDestroy(props);
    StSight* sight = SightImport(bloat.Count(), bloat.Ptr());
    ASSERT_TRUE(sight);
    SightDestroy(map->sight);
    map->sight = sight;

    const Coord3f from{0, 0, -50}, to{1000, 0, -50};
    float fraction = 0;
    EXPECT_FALSE(MapTestSight(from, to, 0, &fraction, 0)) << "neither form while in state 0";
    MapPropSetSightBlock(21, 1);
    EXPECT_TRUE(MapTestSight(from, to, 0, &fraction, 0));
    EXPECT_NEAR(fraction, 0.49f, 1e-6f);
    MapPropSetSightBlock(21, 2);
    EXPECT_TRUE(MapTestSight(from, to, 0x1C, &fraction, 0)) << "the sound's occlusion mask";
    EXPECT_NEAR(fraction, 0.53f, 1e-6f);
    terrain.hitT = 0.25f;
    EXPECT_TRUE(MapTestSight(from, to, MAP_SIGHT_TERRAIN | 8, &fraction, 0));
    EXPECT_EQ(fraction, 0.25f) << "the terrain is nearer";
    terrain.hitT = 0.9f;
    EXPECT_TRUE(MapTestSight(from, to, MAP_SIGHT_TERRAIN | 8, &fraction, 0));
    EXPECT_NEAR(fraction, 0.53f, 1e-6f);
    MapPropSetSightBlock(22, 1);  // no such prop: nothing
    EXPECT_TRUE(MapTestSight(from, to, 0, &fraction, 0));
    EXPECT_NEAR(fraction, 0.53f, 1e-6f);
}

// A prop's path state is set through the prop its key names.
TEST_F(MapQueryTest, PropPathStateFindsThePropByKey) {
    PropsChunk::Bloat chunk;
    chunk.props.resize(4);
    chunk.keys = {{0x1234, 3}};
    const PropsChunk::Bytes bytes = chunk.Build();
    MapData* map = MapGetCurrentData();
    IProps* props =
        PropsImport(map->params, uint32_t(bytes.size()), bytes.data(), u"a.mdl\0", false);
    ASSERT_TRUE(props);
    PropsDestroy(map->props);
    map->props = props;
    static std::vector<std::pair<uint32_t, uint32_t>> asked;
    asked.clear();
    m_pathProcs.blocker = [](void*, uint32_t prop, uint32_t layer) {
        asked.emplace_back(prop, layer);
        return 0u;
    };
    MapSetPropPathState(0x1234, 2, 1);
    MapSetPropPathState(0x1235, 2, 1);  // no such key: nothing asked
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}}));
}

// Segments, picks and altitudes on prop planes reach the props drawn by the
// latest main pass: two 100-unit cubes standing at x 0 and 1000 (on the
// ground, z 0), each drawn as a small triangle facing -z at the origin.
TEST_F(MapQueryTest, PropQueriesReachTheDrawnProps) {
    // Graphics objects are made and closed on an interactive context.
    PropContext* const context = PropContextGet();
    PropContextSet(nullptr);
    CGrSceneObjects scene;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    HGrModel triangle = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
    GrModelSetTransform(triangle, 0);
    PropContextSet(context);
    CModelFake::File box;
    box.radius = 50;
    box.upper = 100;
    box.layers = {{{-50, -50, -100}, {50, 50, 0}}};
    box.graphics = {triangle};
    m_models.AddFile(u"box.mdl", box);
    PropsChunk::Bloat chunk;
    chunk.props.resize(2);
    chunk.props[1].position[0] = 1000;
    const PropsChunk::Bytes bytes = chunk.Build();
    MapData* map = MapGetCurrentData();
    IProps* props =
        PropsImport(map->params, uint32_t(bytes.size()), bytes.data(), u"box.mdl\0", false);
    ASSERT_TRUE(props);
    PropsDestroy(map->props);
    map->props = props;
    std::vector<uint32_t> all(100, ~0u);
    const PartitionVisGrid grid{all.data(), 50, 50, 2};
    PropsUpdateViewGrids(props, {0, 0, -5000}, {0, 100, 0}, 1e9f, grid, grid);
    TArray<HGrModel> drawn{4};
    PropsRender(props, false, 0.0f, 1, &drawn, nullptr);
    ASSERT_EQ(drawn.Count(), 2u);

    m_pathProcs.blocker = [](void*, uint32_t prop, uint32_t layer) {
        return 100 + prop * 10 + layer;
    };
    Coord3f hit{};
    uint32_t plane = 0;
    ASSERT_TRUE(MapIntersectSegment({-500, 0, -50}, {2, 0, 0}, &hit, &plane));
    EXPECT_NEAR(hit.x, -50.0f, 1e-3f);
    EXPECT_EQ(plane, 100u);
    ASSERT_TRUE(MapIntersectSegment({2000, 0, -50}, {-0.5f, 0, 0}, &hit, &plane));
    EXPECT_NEAR(hit.x, 1050.0f, 1e-3f);
    EXPECT_EQ(plane, 110u);
    terrain.hitT = 100.0f;  // nearer than the prop
    ASSERT_TRUE(MapIntersectSegment({-500, 0, -50}, {2, 0, 0}, &hit, &plane));
    EXPECT_EQ(hit.x, -300.0f);
    EXPECT_EQ(plane, 0u);

    // The pick: up through the first cube's triangle; the second cube's
    // bounds lie below the line.
    for (const float scale : {1.0f, 2.0f}) {
        float t = 1000.0f / scale;
        uint32_t prop = 9;
        ASSERT_TRUE(MapIntersectPropBounds({-100, 0, 100}, {scale, 0, -scale}, &t, &prop));
        EXPECT_EQ(prop, 0u);
        EXPECT_NEAR(t * scale, 100.0f, 1e-2f);
    }
    float t = 50.0f;  // ends before the triangle
    uint32_t prop = 9;
    EXPECT_FALSE(MapIntersectPropBounds({-100, 0, 100}, {1, 0, -1}, &t, &prop));
    EXPECT_EQ(prop, 0u);

    // The developer's ray names the prop hit by its model's name (no file id
    // in it); a ray ending before the triangle finds none.
    MapPropHit found{};
    ASSERT_TRUE(MapPropRayTest({-100, 0, 100}, {1000, 0, -1000}, &found));
    EXPECT_EQ(found.prop, 0u);
    EXPECT_EQ(found.fileId, 0u);
    ASSERT_NE(found.name, nullptr);
    EXPECT_EQ(std::u16string(found.name), u"box.mdl");
    EXPECT_FALSE(MapPropRayTest({-100, 0, 100}, {50, 0, -50}, &found));
    EXPECT_EQ(found.name, nullptr);

    // Altitude on plane 5 (prop 0, layer 0): the cube's top is above the
    // terrain's -10; plane 6 names a layer the model lacks.
    m_pathProcs.plane = [](void*, uint32_t asked, uint32_t* propOut, uint32_t* layerOut) {
        *propOut = 0;
        *layerOut = asked == 5 ? 0 : 3;
        return asked == 5 || asked == 6;
    };
    float altitude = 0;
    EXPECT_TRUE(
        MapQueryAltitude(MapPoint{10, 10, 5, 0}, MAP_ALTITUDE_SEARCH_TOP, &altitude, nullptr));
    EXPECT_EQ(altitude, -100.0f);
    EXPECT_FALSE(MapQueryAltitude(MapPoint{10, 10, 6, 0}, 0, &altitude, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    PropsDestroy(map->props);
    map->props = PropsCreate(map->params);  // before the graphics models go
    PropContextSet(nullptr);
    scene.CloseAll();
    GrTransformReset();
    PropContextSet(context);
}

// The developer locations: the count of the map's location set of a kind,
// 0 for a kind beyond the sets, without locations and without a map.
TEST_F(MapQueryTest, DevLocationsAreCountedBySet) {
    MapData* map = MapGetCurrentData();
    CMapLocations* const before = map->locations;
    map->locations = nullptr;
    EXPECT_EQ(MapGetDevLocationCount(1), 0u);
    CMapLocations* locations = LocCreate();
    locations->sets[1].Add(MapLocation{1, 2, 0, 0});
    locations->sets[1].Add(MapLocation{3, 4, 0, 0});
    locations->sets[0].Add(MapLocation{5, 6, 0, 0});
    map->locations = locations;
    EXPECT_EQ(MapGetDevLocationCount(1), 2u);
    EXPECT_EQ(MapGetDevLocationCount(0), 1u);
    EXPECT_EQ(MapGetDevLocationCount(LOC_SETS), 0u);
    map->locations = before;
    LocDestroy(locations);
}

// Without scripted answers the map's own terrain answers: the default map's
// level ground lies at z = -100.
TEST_F(MapQueryTest, TheMapsTerrainAnswersWithoutTheSeam) {
    MapSetTerrainTestProcs(nullptr);
    float altitude = 0.0f;
    Coord3f normal{};
    ASSERT_TRUE(
        MapQueryAltitude(MapPoint{100, 200, 0, 0}, MAP_ALTITUDE_SEARCH_TOP, &altitude, &normal));
    EXPECT_EQ(altitude, -100.0f);
    EXPECT_NEAR(normal.z, -1.0f, 0.005f);
    // Off the map: clamped onto it, logged.
    EXPECT_EQ(MapGetAltitude(MapPoint{EDGE + 10, 0, 0, 0}, 0), -100.0f);
    EXPECT_EQ(log.DrainText().size(), 1u);
    EXPECT_EQ(MapGetTerrainAltitude(MapPoint{-EDGE, EDGE, 0, 0}, 0), -100.0f);
    float world = 0.0f;
    EXPECT_TRUE(MapQueryTerrainAltitude(10.0f, 20.0f, 0, &world));
    EXPECT_EQ(world, -100.0f);
    // Surfaces: the nearest sample's tile flags (none set: plain terrain);
    // half a sample off the edge still finds the border sample.
    EXPECT_EQ(MapGetSurface(MapPoint{0, 0, 0, 0}), 4u);
    EXPECT_EQ(MapGetSurface(MapPoint{-EDGE - 48, EDGE + 48, 0, 0}), 4u);
    EXPECT_EQ(MapGetSurface(MapPoint{EDGE + 49, 0, 0, 0}), 0u);
    // A segment down onto the ground, and one from below it.
    Coord3f hit{};
    uint32_t plane = 7;
    ASSERT_TRUE(MapIntersectSegment(Coord3f{10, 20, -500}, Coord3f{0, 0, 1000}, &hit, &plane));
    EXPECT_NEAR(hit.z, -100.0f, 1e-3f);
    EXPECT_EQ(plane, 0u);
    EXPECT_FALSE(MapIntersectSegment(Coord3f{10, 20, 500}, Coord3f{0, 0, -1000}, &hit, &plane));
    // Sight through the ground, when asked to meet the terrain.
    float fraction = 1.0f;
    EXPECT_TRUE(
        MapTestSight(Coord3f{10, 20, -500}, Coord3f{10, 20, 500}, MAP_SIGHT_TERRAIN, &fraction, 0));
    EXPECT_NEAR(fraction, 0.4f, 1e-6f);
    EXPECT_FALSE(MapTestSight(Coord3f{10, 20, -500}, Coord3f{10, 20, 500}, 0, &fraction, 0));
}
