// The seed corpus of the props fuzz target is made by the props chunk
// writer: this test holds the committed seeds to it. With VH_UPDATE_GOLDEN=1
// in the environment it writes them instead (fuzz/corpus/PropsFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using PropsChunk::Bytes;

// A mode byte (bit 0: bloat a strip chunk; bit 1: keep path data), then the chunk.
Bytes PropsFuzzSeed(uint8_t mode, const Bytes& chunk) {
    Bytes out = {mode};
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::map<std::string, Bytes> PropsFuzzSeeds() {
    PropsChunk::Strip strip;
    for (int i = 0; i < 4; ++i) {
        PropsChunk::StripProp p;
        p.name = uint16_t(i % 2);
        p.x = 100.0f * float(i);
        p.y = -50.0f * float(i);
        p.a = uint8_t(16 * i);
        p.c = uint8_t(40 * i);
        p.scale = uint8_t(60 * i);
        p.flags = uint8_t(i == 2 ? 0x03 : 0x04 * i);
        if (i != 1)
            p.footprint = {{-8, -8}, {8, -8}, {0, 9}};
        strip.props.push_back(p);
    }
    strip.keys = {{7, 0}, {8, 3}};
    strip.textures = PropsChunk::Pairs{{1, 2}, {2, 5}};
    PropsChunk::Strip v18 = strip;
    v18.version = 18;
    v18.textures.reset();

    PropsChunk::Bloat bloat;
    bloat.props.resize(3);
    bloat.props[1].position[0] = 900;
    bloat.props[1].radius = 50;
    bloat.props[2].flags = 0x02;
    bloat.props[2].footprint = {{1, 2}, {3, 4}};
    bloat.collision = {{1, 2, 0, 0, 4, 1, 0}, {3, 4, 0, 1, 2, 0, 0}};
    bloat.chains = {0, 1};
    bloat.portals = {{1, 2}, {3, 4}};
    bloat.keys = {{3, 1}};
    bloat.textures = PropsChunk::Pairs{{0, 2}};
    return {
        {"strip", PropsFuzzSeed(1, strip.Build())},
        {"strip-v18", PropsFuzzSeed(1, v18.Build())},
        {"strip-empty", PropsFuzzSeed(1, PropsChunk::Strip{}.Build())},
        {"bloat", PropsFuzzSeed(0, bloat.Build())},
        {"bloat-path", PropsFuzzSeed(2, bloat.Build())},
    };
}

}  // namespace

TEST(PropsFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("PropsFuzz", PropsFuzzSeeds());
}
