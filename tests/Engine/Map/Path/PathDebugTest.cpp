// The path debug overlay: the walls it draws (sides without portals, edges
// without neighbours, the uncovered parts of top edges), their bands about
// the ground, the geometry sets it splits them into, obstacle cylinders on a
// plane without walls, and the toggle that builds and releases the model.
#include "Engine/Map/Path/Path.h"

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using PdbWall = std::tuple<float, float, float, float>;

// Height depends on x alone, so the two ends of a wall that runs along x get different heights and
// a vertex sampled at the wrong end shows up. At x 300 the ground is 30, which puts the band from
// -70 to 130.
float PdbAltitude(void*, const Coord2f& p) {
    return p.x / 10;
}

// Copies the raw vertex bytes out as positions. That works only while a vertex is three packed
// floats and nothing else, hence the check for 12 bytes.
std::vector<Coord3f> PdbVertices(const CIGrGeoset* geoset) {
    const CIGrGeosetData* data = geoset->m_data;
    EXPECT_EQ(data->m_vertexSize, 12u);
    std::vector<Coord3f> out(data->m_vertexCount);
    std::memcpy(out.data(), data->m_vertices.Ptr(), out.size() * sizeof(Coord3f));
    return out;
}

class PathDebug : public CGrRecordedDeviceTest {};

}  // namespace

TEST_F(PathDebug, WallBandsFollowTheUncoveredEdges) {
    // A room with two rooms above it, and a portal on the left room's left.
    PathMapBuilder b;
    // The arguments are plane, left, bottom, right, top. The two upper rooms stand on this room's
    // top edge at y 100, over x 50 to 120 and 200 to 250.
    b.AddRect(0, 0, 0, 300, 100);
    b.AddRect(0, 50, 100, 120, 200);
    b.AddRect(0, 200, 100, 250, 200);
    const uint32_t bridge = b.AddPlane(1, 0);
    b.AddRect(bridge, -100, 100, 50, 200);
    b.AddPortal(bridge, {0}, 0, {1});
    IPath::PathState* path = b.Build();
    // Each entry is one wall as x0, y0, x1, y1. The lower room's top edge is cut to the parts
    // nothing covers: 0 to 50, 120 to 200 and 250 to 300. The side at x 50 is absent because the
    // portal opens it, and no side of the bridge plane is listed, so a wall drawn for that plane
    // would fail the count.
    std::vector<PdbWall> expected = {
        {0, 0, 0, 100},       {300, 0, 300, 100},   {0, 0, 300, 0},       {0, 100, 50, 100},
        {120, 100, 200, 100}, {250, 100, 300, 100}, {120, 100, 120, 200}, {50, 200, 120, 200},
        {200, 100, 200, 200}, {250, 100, 250, 200}, {200, 200, 250, 200},
    };
    HGrModel model = PathBuildDebugModel(path, 0xFF00FF00, PdbAltitude, nullptr);
    ASSERT_TRUE(model);
    CIGrModel* object = IGrModelFromHandle(model);
    ASSERT_EQ(object->m_submodel.Count(), 1u);
    const std::vector<Coord3f> v = PdbVertices(object->m_submodel[0].geoset);
    ASSERT_EQ(v.size(), expected.size() * 4);
    std::vector<PdbWall> got;
    for (size_t i = 0; i < v.size(); i += 4) {
        // A wall is four vertices: the first end's top and bottom, then the second end's bottom
        // and top. Vertices 0 and 2 therefore give both ends.
        got.emplace_back(v[i].x, v[i].y, v[i + 2].x, v[i + 2].y);
        EXPECT_EQ(v[i].z, v[i].x / 10 + 100);
        EXPECT_EQ(v[i + 1].z, v[i].x / 10 - 100);
        EXPECT_EQ(v[i + 2].z, v[i + 2].x / 10 - 100);
        EXPECT_EQ(v[i + 3].z, v[i + 2].x / 10 + 100);
    }
    // Both lists are sorted so that the order in which walls are emitted does not matter.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    const CIGrGeosetData* data = object->m_submodel[0].geoset->m_data;
    // Two triangles share the diagonal from vertex 0 to vertex 2 and together fill the band.
    EXPECT_EQ(std::vector<uint16_t>(data->m_index.Ptr(), data->m_index.Ptr() + 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    HandleClose(HandleFrom(model));
    PathDestroy(path);
}

TEST_F(PathDebug, ManyWallsSplitIntoSetsOfSixtyThousandIndices) {
    IPath::PathState* path = PathMapBuilder::Field(150, 120, 10, 0.3, 2, false, nullptr).Build();
    const size_t walls = PathDebugWalls(path->staticData->map[0]).size();
    // At six indices a wall, 10000 walls fill one set exactly, so more than that forces a split.
    ASSERT_GT(walls, 10000u);
    HGrModel model = PathBuildDebugModel(path, 0xFFFFFFFF, PdbAltitude, nullptr);
    CIGrModel* object = IGrModelFromHandle(model);
    // Division rounded up: 10001 walls make 60006 indices, and (60006 + 59999) / 60000 is 2.
    EXPECT_EQ(object->m_submodel.Count(), (walls * 6 + 59999) / 60000);
    size_t indices = 0;
    for (const GrSubmodel& s : object->m_submodel) {
        EXPECT_LE(s.geoset->m_data->m_index.Count(), 60000u);
        indices += s.geoset->m_data->m_index.Count();
    }
    // The sum shows that no wall is lost or doubled where one set ends and the next begins.
    EXPECT_EQ(indices, walls * 6);
    HandleClose(HandleFrom(model));
    PathDestroy(path);
}

TEST_F(PathDebug, ObstaclesAreCylindersWithoutWallsAndTheToggleReleases) {
    static constexpr uint32_t key[4] = {1, 2, 3, 4};
    IPath::PathState* path = PathCreate(key, 0, nullptr);
    // No plane: nothing to draw.
    PathToggleDebugModel(path, 0xFFFF0000);
    EXPECT_FALSE(path->debugModel);
    // One plane without trapezoids is enough for the toggle to build a model, and with no walls in
    // it the geometry can come only from the obstacles.
    path->staticData->map.SetCount(1);
    path->staticData->map[0] = IPath::PathMap{};
    IPath::ObstacleGrid& g = path->staticData->grid;
    g.cellsX = g.cellsY = 1;
    g.cells.Add({2, 0});
    g.obstacles.Add({100, 100, 20});
    g.obstacles.Add({500, 100, 40});
    PathToggleDebugModel(path, 0xFFFF0000);
    ASSERT_TRUE(path->debugModel);
    CIGrModel* object = IGrModelFromHandle(path->debugModel);
    ASSERT_EQ(object->m_submodel.Count(), 2u);
    EXPECT_EQ(object->m_submodel[1].geoset->m_data->m_vertexCount, 4u * 16 + 6);
    TArray<HGrModel> draw;
    PathAddDebugModel(path, &draw);
    ASSERT_EQ(draw.Count(), 1u);
    EXPECT_EQ(draw[0], path->debugModel);
    PathToggleDebugModel(path, 0xFFFF0000);
    EXPECT_FALSE(path->debugModel);
    // The list still holds the handle from the first call, so a count of 1 means that nothing was
    // appended once the model was gone.
    PathAddDebugModel(path, &draw);
    EXPECT_EQ(draw.Count(), 1u);
    // Destroying the path releases a model it still holds.
    PathToggleDebugModel(path, 0xFFFF0000);
    // The plane added by hand is removed first, while the model stays held for PathDestroy to
    // release.
    path->staticData->map.SetCount(0);
    PathDestroy(path);
}
