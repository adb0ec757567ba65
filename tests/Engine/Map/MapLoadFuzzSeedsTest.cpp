// The seed corpora of the map loader's and the map converter's fuzz targets
// are made by the map file builder: these tests hold the committed seeds to
// it. With VH_UPDATE_GOLDEN=1 in the environment they write them instead
// (fuzz/corpus/MapLoadFuzz/, fuzz/corpus/MapConvertFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace MapFile;

namespace {

// Maps each seed's name to its bytes. Valid files stand beside ones that fail at different depths,
// so that the corpus reaches several paths of the loader.
std::map<std::string, Bytes> Seeds() {
    Bytes badLight = Lights({{1, 2, 3, 4, 5, 6, 7}});
    badLight.pop_back();
    CBuilder least;
    // The terrain here is two arbitrary bytes, not a flat terrain that loads.
    least.Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(3, 1)).Chunk(TERRAIN, {1, 2});
    CBuilder dependsOnly;
    dependsOnly.Chunk(HEADER, Header())
        .Chunk(PARAMS, ParamsChunks(1, 1))
        .Depends(PROPS, {u"a.mdl", u"b.mdl"});
    Bytes typeTwo = least.Build();
    // The byte at offset 4 is the container type, and 2 is not one of the types accepted for maps.
    typeTwo[4] = 2;
    // The last entry has no map container around it: two bare component records, the second with
    // an empty body, closed by an end record.
    return {
        {"every-kind", EveryKind().Build()},
        {"least", least.Build()},
        {"depends-only", dependsOnly.Build()},
        {"bad-light", EveryKind().Chunk(LIGHT, badLight).Build()},
        {"header-version-2", CBuilder().Chunk(HEADER, Header(2)).Build()},
        {"type-2", typeTwo},
        {"bad-names", EveryKind().Chunk(ZONES, Names({u"x"}, 0x76981124, 1, false), 2, 1).Build()},
        {"records",
         [] {
             Bytes b = Record(2, 0, {1, 2, 3});
             PutBytes(&b, Record(2, 7, {}));
             PutBytes(&b, EndRecord(2));
             return b;
         }()},
    };
}

// Strip-stage client maps for the converter.
std::map<std::string, Bytes> ConvertSeeds() {
    CBuilder strip;
    strip.Chunk(HEADER, Header(), 1).Chunk(PARAMS, ParamsChunks(2, 1), 1);
    // A copy, so the chunks added below do not end up in the plain strip seed. The terrain seed is
    // built the same way.
    CBuilder every = strip;
    // Only the zones get a well-formed strip body. The other kinds carry three arbitrary bytes, so
    // their chunks are present but hold no proper component.
    for (uint32_t kind : {TERRAIN, ZONES, PROPS, WATER, PATH, SIGHT, COLLISION, LOCATIONS})
        every.Chunk(kind, kind == ZONES ? ZoneChunk::Strip{}.Build() : Bytes{1, 2, 3}, 1);
    every.Depends(TERRAIN, {u"t.tex"}, 1);
    CBuilder noParams;
    noParams.Chunk(HEADER, Header(), 1);
    CBuilder terrain = strip;
    terrain.Chunk(TERRAIN, TrnData::Strip::Make(2, 1, 1, nullptr).Build(), 1);
    return {{"strip", strip.Build()},
            {"strip-every", every.Build()},
            {"no-params", noParams.Build()},
            {"strip-terrain", terrain.Build()}};
}

}  // namespace

TEST(MapLoadFuzzSeeds, CorpusIsTheBuildersOutput) {
    // A change to the builder's output fails this check until the seeds are written again.
    FuzzCorpusCheckSeeds("MapLoadFuzz", Seeds());
}

TEST(MapConvertFuzzSeeds, CorpusIsTheBuildersOutput) {
    FuzzCorpusCheckSeeds("MapConvertFuzz", ConvertSeeds());
}
