// The seed corpus of the water, cube-map and shore fuzz target is made by
// the water chunk writer: this test holds the committed seeds to it. With
// VH_UPDATE_GOLDEN=1 in the environment it writes them instead
// (fuzz/corpus/MapWaterShoreFuzz/).
#include "Engine/Map/CubeMap/CubeMap.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Map/WaterChunkWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(MapWaterShoreFuzzSeeds, CorpusIsTheWritersOutput) {
    using WaterChunk::Build;
    using WaterChunk::FuzzInput;
    const std::map<std::string, WaterChunk::Bytes> seeds = {
        {"water-empty", FuzzInput(0, 32, Build(0, 0))},
        {"water-high", FuzzInput(0, 32, Build(1, 1))},
        {"water-low-short-list", FuzzInput(0, 31, Build(1, 0))},
        {"water-version-2", FuzzInput(0, 33, Build(2, 1))},
        {"cube-empty", FuzzInput(1, 0, CubeMapChunk::Build({}))},
        {"cube-samples",
         FuzzInput(1, 2,
                   CubeMapChunk::Build({{0, 0, 0, CUBE_MAP_FLAG_GLOBAL,
                                         DdsCubeFile(4, std::vector<uint32_t>(96, 0xff204060))},
                                        {5, 5, 5, 0, {'n', 'o', 'p', 'e'}}}))},
        {"shore-empty", FuzzInput(2, 0, ShoreChunk::Build({}))},
        {"shore-chains",
         FuzzInput(2, 2,
                   ShoreChunk::Build({{0, 4.0f, 0.5f, 1.0f, {{100, 100}, {300, 150}}, 0},
                                      {1, 2.0f, 1.0f, 0.0f, {{10, 10}, {90, 10}, {50, 80}}, 1}}))},
        {"shore-opacity-1.5",
         FuzzInput(2, 1, ShoreChunk::Build({{0, 0.0f, 1.5f, 0.0f, {{0, 0}, {1, 1}}, 0}}))},
    };
    FuzzCorpusCheckSeeds("MapWaterShoreFuzz", seeds);
}
