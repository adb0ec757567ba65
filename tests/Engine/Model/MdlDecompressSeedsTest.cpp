// The seed corpus of the model expansion's fuzz target
// (fuzz/corpus/ModelDecompressFuzz) is what the test writer makes: model
// files of both container types with geometry (geosets, collision layers,
// a cloth, and one with a triangle whose corner repeats), a skeleton and the
// small chunks; with VH_UPDATE_GOLDEN set this test writes it.
#include "Engine/Model/MdlDecompress.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace MdlWriter;

Geometry Quads() {
    Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.normals.assign(4, {0, 0, 1});
    s.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    s.groupLengths = {2, 2};
    s.groupTransformCounts = {1, 1};
    s.transformIds = {0, 1};
    s.seams = {{1, 0, 0}};
    Geometry g;
    g.geosets = {s, s};
    g.collisionLayers = {{{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    return g;
}

// A geometry chunk of only a cloth section: a 3 x 3 grid, row 0 locked;
// with a repeated corner, one more triangle {0, 0, 1} on locked vertices
// (their edges need no length), which the reduction keeps as it is, so that
// the reduced level's check meets an edge from a vertex to itself.
Bytes ClothGeometry(bool repeatedCorner = false) {
    Bytes g = CompressedGeometry(Geometry{});
    g[8] = 0x20;
    Bytes record;
    for (uint32_t w : {1u, 1u, 0u})
        Put32(record, w);
    Put8(record, 0);
    PutF32(record, 1);
    for (uint8_t b : {4, 1, 0})
        Put8(record, b);
    Put16(record, 9);
    Put32(record, repeatedCorner ? 27 : 24);
    Put16(record, 3);
    Put8(record, 0);
    Put16(record, 1);
    Put32(record, 1);  // the group's transform count
    Put32(record, 5);  // its transform
    for (int v = 0; v < 3; ++v)
        Put32(record, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (float f : {float(x), float(y), 0.0f})
                PutF32(record, f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint16_t a = uint16_t(3 * y + x);
            for (uint16_t i : {a, uint16_t(a + 3), uint16_t(a + 1), uint16_t(a + 1),
                               uint16_t(a + 3), uint16_t(a + 4)})
                Put16(record, i);
        }
    if (repeatedCorner)
        for (uint16_t i : {0, 0, 1})
            Put16(record, i);
    Put16(record, 7);  // a soft lock
    Put8(record, 128);
    Put32(g, uint32_t(record.size()));
    Put32(g, 1);
    PutBytes(g, record);
    return g;
}

Bytes Versioned(const Bytes& payload) {
    Bytes out;
    Put32(out, 1);
    PutBytes(out, payload);
    return out;
}

std::map<std::string, Bytes> Seeds() {
    Skeleton skeleton;
    skeleton.bounds = {{0, 20, 40, 0}};
    skeleton.sequences = {{5, 0, 1000, 0, 0}};
    const Bytes names = Versioned(NameTable({u"a.dds"}));
    return {
        {"geometry-skeleton", Container(2, {{3000, CompressedGeometry(Quads())},
                                            {3001, CompressedSkeleton(skeleton)},
                                            {3003, names},
                                            {3006, Versioned({1, 2, 3, 4})}})},
        {"cloth", Container(2, {{3000, ClothGeometry()}})},
        {"cloth-repeated-corner", Container(2, {{3000, ClothGeometry(true)}})},
        {"interface-images", Container(5, {{3000, CompressedGeometry(Quads())},
                                           {4003, UiImageChunk({1, 2, 3, 4})},
                                           {4010, UiImageChunk({5, 6})}})},
        {"header-only", Container(2, {{3000, CompressedGeometry(Geometry{})}})},
    };
}

// Every seed expands cleanly, so the target starts from the expansions'
// successful paths (the cloth's second level included).
TEST(MdlDecompressSeeds, SeedsExpand) {
    CUiModelArchive archive;
    for (const auto& [name, bytes] : Seeds()) {
        void* slot = nullptr;
        EXPECT_EQ(ModelDecompress(0x99, uint32_t(bytes.size()), bytes.data(), &slot), 1u) << name;
        if (slot)
            ModelDecompress(0x99, uint32_t(bytes.size()), bytes.data(), &slot);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(MdlDecompressSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("ModelDecompressFuzz", Seeds());
}

}  // namespace
