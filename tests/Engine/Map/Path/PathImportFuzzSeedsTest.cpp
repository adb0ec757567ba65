// The seed corpus of the path import fuzz target is made by the path
// chunk's bloat writer from maps the path map builder makes: this test
// holds the committed seeds to it. With VH_UPDATE_GOLDEN=1 in the
// environment it writes them instead (fuzz/corpus/PathImportFuzz/).
#include "Engine/Map/Path/PathChunk.h"

#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> PathImportFuzzSeed(const PathMapBuilder& builder, bool withGrid,
                                        bool differs) {
    IPath::PathState* path = builder.Build();
    if (withGrid) {
        IPath::ObstacleGrid& g = path->staticData->grid;
        g.cellsX = 2, g.cellsY = 2;
        g.obstacles.Add({100, 100, 20});
        g.obstacles.Add({1100, 100, 40});
        g.obstacles.Add({1000, 900, 60});
        g.cells.Add({1, 0});
        g.cells.Add({2, 1});
        g.cells.Add({0, 3});
        g.cells.Add({1, 2});
    }
    path->staticData->startPoints.Add({50, 50});
    TArray<uint8_t> out;
    PathWriteBloat(*path, PathBloatWriteInfo{3, 0xC0FFEE, differs}, &out);
    PathDestroy(path);
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::map<std::string, std::vector<uint8_t>> PathImportFuzzSeeds() {
    PathMapBuilder rooms;
    rooms.AddRect(0, 0, 0, 100, 100);
    rooms.AddRect(0, 100, 0, 200, 100);
    rooms.AddRect(0, 50, 100, 150, 200);
    const uint32_t bridge = rooms.AddPlane(7, 0);
    rooms.AddRect(bridge, 200, 0, 300, 100);
    rooms.AddPortal(0, {1}, bridge, {0});
    rooms.AddPortal(0, {0}, bridge, {0}, 4, false);
    PathMapBuilder terrain;
    terrain.AddRect(0, 0, 0, 1000, 1000);
    return {
        {"rooms-grid", PathImportFuzzSeed(rooms, true, false)},
        {"terrain-mismatch", PathImportFuzzSeed(terrain, false, true)},
        {"field-bridge",
         PathImportFuzzSeed(PathMapBuilder::Field(6, 5, 100, 0.3, 7, true, nullptr), true, false)},
    };
}

}  // namespace

TEST(PathImportFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("PathImportFuzz", PathImportFuzzSeeds());
}
