// The seed corpus of the path conversion's fuzz target (fuzz/corpus/
// PathBloatFuzz/), made here in the target's input layout: this test holds
// the committed seeds to it; with VH_UPDATE_GOLDEN=1 it writes them.
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathChunk.h"

#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Path/PathBloatFuzzInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds named byte strings in the fuzz target's layout from small hand-made maps, then uses the
// same table twice: once against the corpus, once through the decoder and PathBloat. A seed is a
// head byte, 64 heights, a vertex count, 8 bytes per vertex, a props byte and a path chunk that
// runs to the end. PbfSeed and CPathBloatFuzzInput have to agree on that layout, so change them
// together.
struct PbfVertex {
    int16_t x, y;  // world units x 32
    uint8_t plane, flags, pairId, otherMap;
};

std::vector<uint8_t> PbfSeed(uint8_t head, int8_t (*height)(uint32_t, uint32_t),
                             const std::vector<PbfVertex>& vertices, uint8_t props,
                             const std::vector<std::pair<float, float>>& seeds) {
    std::vector<uint8_t> b{head};
    for (uint32_t j = 0; j < 8; ++j)
        for (uint32_t i = 0; i < 8; ++i)
            b.push_back(uint8_t(height(i, j)));
    // One byte holds the count, so a seed can carry at most 255 vertices. The 11 of the bridge put
    // its path chunk at offset 1 + 64 + 1 + 88 + 1 = 155.
    b.push_back(uint8_t(vertices.size()));
    for (const PbfVertex& v : vertices) {
        uint8_t raw[8];
        std::memcpy(raw, &v.x, 2);
        std::memcpy(raw + 2, &v.y, 2);
        raw[4] = v.plane, raw[5] = v.flags, raw[6] = v.pairId, raw[7] = v.otherMap;
        b.insert(b.end(), raw, raw + 8);
    }
    b.push_back(props);
    TArray<uint8_t> strip;
    MsPutU32(&strip, IPath::PATH_MAGIC);
    strip.Add(uint8_t(IPath::PATH_VERSION));
    MsPutU32(&strip, 1);
    strip.Add(uint8_t(IPath::PATH_TAG_SEEDS));
    // An empty list still writes the tag and a count of 0, so the no-seed case stays well formed.
    MsPutU16(&strip, uint16_t(seeds.size()));
    for (auto [x, y] : seeds)
        MsPutF32(&strip, x), MsPutF32(&strip, y);
    strip.Add(uint8_t(IPath::PATH_TAG_CHECKSUM));
    MsPutU32(&strip, 0);
    strip.Add(0);
    strip.Add(uint8_t(MS_CHUNK_TAG_END));
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

// The result must fit 16 signed bits, so whole units up to 1023 work: 250 becomes 8000.
int16_t PbfW(int v) {
    return int16_t(v * 32);
}

std::map<std::string, std::vector<uint8_t>> PathBloatFuzzSeeds() {
    auto level = [](uint32_t, uint32_t) -> int8_t { return 0; };
    // Column 4 is raised in every row, so the ridge spans the grid from edge to edge along y.
    auto ridge = [](uint32_t i, uint32_t) -> int8_t { return i == 4 ? 60 : 0; };
    // Portals pair up by pairId across planes: id 1 on plane 0 names plane 1 as its other map, and
    // id 1 on plane 1 names plane 0.
    const uint8_t portalA = PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A;
    // A deck over the ridge (plane 1), entered from both sides of it.
    const std::vector<PbfVertex> bridge = {
        {PbfW(250), PbfW(300), 0, portalA, 1, 1},
        {PbfW(250), PbfW(400), 0, 0, 0, 0},
        {PbfW(600), PbfW(400), 0, portalA, 2, 1},
        {PbfW(600), PbfW(300), 0, 0, 0, 0},
        {PbfW(250), PbfW(300), 0, PATH_VERTEX_END, 0, 0},
        {PbfW(250), PbfW(300), 1, portalA, 1, 0},
        {PbfW(250), PbfW(400), 1, 0, 0, 0},
        {PbfW(600), PbfW(400), 1, portalA, 2, 0},
        {PbfW(600), PbfW(300), 1, 0, 0, 0},
        {PbfW(250), PbfW(300), 1, PATH_VERTEX_END, 0, 0},
        {PbfW(400), PbfW(350), 1, PATH_VERTEX_START, 0, 0},
    };
    // An open line: unlike the bridge outlines, its end vertex does not return to the first point.
    const std::vector<PbfVertex> fence = {
        {PbfW(100), PbfW(600), 0, 0x0c, 0x80, 0},
        {PbfW(200), PbfW(600), 0, 0, 0, 0},
        {PbfW(300), PbfW(650), 0, PATH_VERTEX_END, 0, 0},
    };
    // The bridge's two seed points, x 100 and 700, lie on either side of its 250 to 600 span. The
    // no-seed entry differs from level only in its empty seed list.
    return {
        {"level", PbfSeed(0, level, {}, 0, {{300, 300}})},
        {"fence", PbfSeed(6, level, fence, 1, {{300, 300}})},
        {"bridge", PbfSeed(1, ridge, bridge, 2, {{100, 350}, {700, 350}})},
        {"no-seed", PbfSeed(0, level, {}, 0, {})},
    };
}

}  // namespace

TEST(PathBloatFuzzSeeds, CorpusIsTheBuildersOutput) {
    FuzzCorpusCheckSeeds("PathBloatFuzz", PathBloatFuzzSeeds());
}

// The seeds reach the conversion's success path (but the one without a
// seed point), read as the fuzz target reads them.
TEST(PathBloatFuzzSeeds, SeedsConvert) {
    for (const auto& [name, bytes] : PathBloatFuzzSeeds()) {
        CPathBloatFuzzInput input;
        // Stops at a failed decode, since the conversion below reads what Decode filled in.
        ASSERT_TRUE(input.Decode(bytes.data(), bytes.size())) << name;
        MsProgress progress(nullptr, 0);
        TArray<uint8_t> bloat;
        EXPECT_EQ(PathBloat(input.in, input.chunkBytes, input.chunk, &progress, &bloat),
                  name != "no-seed")
            << name;
    }
}
