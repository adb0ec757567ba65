// The seed corpus of the zones fuzz target is made by the zones chunk test
// writer: this test holds the committed seeds to it. With VH_UPDATE_GOLDEN=1
// in the environment it writes them instead (fuzz/corpus/ZonesFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The mode byte (1: strip stage), then the chunk.
ZoneChunk::Bytes ZonesFuzzSeed(uint8_t mode, const ZoneChunk::Bytes& chunk) {
    ZoneChunk::Bytes out = {mode};
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

ZoneChunk::Layer ZonesFuzzSeedLayer(float spacing, unsigned models) {
    ZoneChunk::Layer layer;
    layer.spacing = spacing;
    layer.cumProb.assign(models, 1.0f);
    layer.flags.assign(models, 0);
    return layer;
}

ZoneChunk::Zone ZonesFuzzSeedZone(uint32_t defId, ZoneChunk::Vertices vertices) {
    ZoneChunk::Zone zone;
    zone.defId = defId;
    zone.vertices = std::move(vertices);
    return zone;
}

std::map<std::string, ZoneChunk::Bytes> ZonesFuzzSeeds() {
    // Two definitions over the five names, the models record, zones in and
    // across the map's edge, one without definition.
    ZoneChunk::Strip strip;
    ZoneChunk::Def a;
    a.layers = {ZonesFuzzSeedLayer(5.0f, 2)};
    ZoneChunk::Def b;
    b.id = 2;
    b.layers = {ZonesFuzzSeedLayer(5.0f, 1), ZonesFuzzSeedLayer(40.0f, 2)};
    strip.defs = {a, b};
    strip.models.nameIndices = {0, 1, 2};
    strip.models.sizeCodes = {3, 4, 15};
    strip.zones = {ZonesFuzzSeedZone(1, ZoneChunk::Box(-1000, -1000, 1000, 500)),
                   ZonesFuzzSeedZone(2, ZoneChunk::Regular(12, 2500, 2500, 900)),
                   ZonesFuzzSeedZone(0, ZoneChunk::Box(100, 100, 150, 130))};
    strip.zones[1].heightCode = 65535;
    ZoneChunk::Strip large = strip;
    large.zones.push_back(ZonesFuzzSeedZone(1, ZoneChunk::Regular(101, 0, 0, 700)));

    // A bloat chunk with grids given as bytes: a 4 x 2 grid and an empty one.
    ZoneChunk::Bloat bloat;
    ZoneChunk::Def c;
    c.layers = {ZonesFuzzSeedLayer(20.0f, 1)};
    bloat.defs = {c};
    bloat.zones = {ZonesFuzzSeedZone(1, ZoneChunk::Box(0, 0, 300, 300)),
                   ZonesFuzzSeedZone(0, ZoneChunk::Box(-500, -500, -400, -450))};
    bloat.zones[0].rect[2] = 4;
    bloat.zones[0].rect[3] = 2;
    bloat.zones[1].coverageOffset = 2;
    bloat.coverage = {0xD0, 0x50};
    return {
        {"strip", ZonesFuzzSeed(1, strip.Build())},
        {"strip-large", ZonesFuzzSeed(1, large.Build())},
        {"bloat-empty", ZonesFuzzSeed(0, ZoneChunk::Bloat{}.Build())},
        {"bloat", ZonesFuzzSeed(0, bloat.Build())},
    };
}

}  // namespace

TEST(ZonesFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("ZonesFuzz", ZonesFuzzSeeds());
}
