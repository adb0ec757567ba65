// The seed corpus of the environment chunk fuzz target is made by the
// environment test writer: this test holds the committed seeds to it. With
// VH_UPDATE_GOLDEN=1 in the environment it writes them instead
// (fuzz/corpus/EnvImportFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace EnvChunk;

// Two target points (x0, y0, x1, y1 as u16 offsets into the map), then the chunk.
Bytes EnvFuzzSeed(const Chunk& chunk, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    Bytes out;
    for (uint16_t v : {x0, y0, x1, y1})
        PutU16(&out, v);
    const Bytes body = chunk.Build();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::map<std::string, Bytes> EnvFuzzSeeds() {
    Chunk plain;
    Chunk zones;
    zones.version = 0x00010010;
    zones.clouds.push_back({64, 32, 2000, 128, 16, 0});
    zones.fogs.push_back({{40, 52, 60}, 1000, 9000, -500, 2000});
    zones.names.push_back(1);
    Sky sky;
    sky.textures[1] = 2;
    sky.hazeHeight = 9;
    zones.skies.push_back(sky);
    zones.winds.push_back({0, 0, 128, 255});
    zones.zones.push_back({AllGroups(1), 0, 0, 200, 400});
    zones.zones.push_back({OneGroup(2, 1), 100, 0, 0, 300});
    zones.tags = {{3, 0, 0}, {4, 1, ENV_TAG_DISABLED}, {5, NONE, 0}};
    Chunk polygon = zones;
    polygon.polygons = std::vector<Polygon>{{1, {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}}};
    polygon.zones[1].inner = 10;
    // The largest water values the import takes, blended by two zones.
    Chunk large;
    large.waters.push_back({});
    large.waters.back().altitude = 1e7f;
    for (float& v : large.waters.back().values)
        v = -1e7f;
    large.zones.push_back({OneGroup(6, 1), 0, 0, 200, 400});
    large.zones.push_back({OneGroup(6, 1), 10, 0, 200, 400});
    return {
        {"large-water", EnvFuzzSeed(large, 32768, 32768, 32780, 32768)},
        {"plain", EnvFuzzSeed(plain, 32768, 32768, 0, 0)},
        {"zones", EnvFuzzSeed(zones, 32768, 32768, 33000, 32768)},
        {"polygon", EnvFuzzSeed(polygon, 32768, 32768, 32800, 32800)},
    };
}

}  // namespace

TEST(EnvImportFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("EnvImportFuzz", EnvFuzzSeeds());
}
