// The seed corpus of the map sound and locations fuzz target is made by the
// chunk writer: this test holds the committed seeds to it. With
// VH_UPDATE_GOLDEN=1 in the environment it writes them instead
// (fuzz/corpus/MapSoundLocFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/MapSoundLocWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using MapSoundLocSeedBytes = std::vector<uint8_t>;

MapSoundLocSeedBytes MapSoundLocSeed(uint8_t selector, std::vector<uint16_t> points,
                                     const MapSoundLocSeedBytes& chunk) {
    MapSoundLocSeedBytes out{selector};
    for (uint16_t v : points)
        MapSoundLocChunk::PutU16(&out, v);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::map<std::string, MapSoundLocSeedBytes> MapSoundLocSeeds() {
    MapSoundLocChunk::SoundChunk sound;
    sound.defaultSound = 0;
    sound.defaultSound2 = 1;
    for (uint16_t i = 0; i < 6; ++i)
        sound.emitters.push_back({uint16_t(i % 3), uint16_t((i + 1) % 3), 40 * i, 0, 10, 200, 60});
    sound.emitters.push_back({2, 2, 0, 0, 30, 30, 30});  // equal radii
    const std::vector<uint16_t> near = {32768, 32768, 32800, 32768, 40000, 40000};
    return {
        {"sound-empty", MapSoundLocSeed(0, near, MapSoundLocChunk::SoundChunk{}.Build())},
        {"sound-emitters", MapSoundLocSeed(0, near, sound.Build())},
        {"loc-loaded", MapSoundLocSeed(1, {},
                                       MapSoundLocChunk::LocLoaded(
                                           {{0, {{1, 2, 3, 4}}}, {1, {{5, 6, 7, 8}}}, {0, {}}}))},
        {"loc-raw",
         MapSoundLocSeed(
             2, {}, MapSoundLocChunk::LocRaw({{0, {{1, 2, 64, 65535}}}, {1, {{5, 6, 255, 7}}}}))},
    };
}

}  // namespace

TEST(MapSoundLocFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("MapSoundLocFuzz", MapSoundLocSeeds());
}
