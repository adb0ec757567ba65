// The seed corpus of the sight import fuzz target: chunks the sight builder
// writes over props of box models (the fake model system), and one the
// chunk writer makes with prop states and shared leaves. This test holds
// the committed seeds to them and imports each; with VH_UPDATE_GOLDEN=1 in
// the environment it writes them instead (fuzz/corpus/SightImportFuzz/).
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/SightBloat.h"

#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Builds named sight chunks, two by running prop lists through PropsImport and SightBloat and one
// directly with the chunk writer, then imports each and compares the set with the stored corpus.
// SightSeeds registers the fake models and keeps them alive while SightSeedBuilt runs, which needs
// them to find box.mdl and gate.mdl. The scenes come from plain arithmetic, not random numbers, so
// repeated runs give the same bytes.
std::vector<uint8_t> SightSeedBuilt(const std::vector<PropsChunk::BloatProp>& props) {
    const MapParams params = {-2048, -2048, 2048, 2048, 0x03000000, {0, 0, 0, 0}};
    PropsChunk::Bloat chunk;
    chunk.props = props;
    // Keys name props by index, so the empty scene must go without. Otherwise prop 0 gets id 12
    // and prop 1 gets id 13.
    if (props.size() >= 2)
        chunk.keys = {{12, 0}, {13, 1}};
    const PropsChunk::Bytes bytes = chunk.Build();
    IProps* imported =
        PropsImport(params, uint32_t(bytes.size()), bytes.data(), u"box.mdl\0gate.mdl\0", false);
    EXPECT_TRUE(imported);
    if (!imported)
        return {};
    TArray<uint8_t> out;
    const SightChunk::Bytes strip = SightChunk::Strip();
    EXPECT_TRUE(SightBloat(params, imported, nullptr, uint32_t(strip.size()), strip.data(), &out));
    PropsDestroy(imported);
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::map<std::string, std::vector<uint8_t>> SightSeeds() {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    const float lo[3] = {-20, -20, -40}, hi[3] = {20, 20, 0};
    box.solids.push_back({12, {}});
    for (const SightChunk::Plane& q : SightChunk::Box(lo, hi).planes)
        box.solids.back().planes.push_back({q.a, q.b, q.c, q.d});
    models.AddFile(u"box.mdl", box);
    // Both solids of the gate share the box's planes and differ only in kind.
    CModelFake::File gate = box;
    gate.solids[0].kind = 13;  // closed form
    gate.solids.push_back(box.solids[0]);
    gate.solids[1].kind = 14;  // open form
    models.AddFile(u"gate.mdl", gate);

    std::vector<PropsChunk::BloatProp> scene;
    for (int i = 0; i < 24; ++i) {
        PropsChunk::BloatProp p;
        // Every fifth prop, from 0 to 20, is a gate: five gates and nineteen boxes.
        p.name = uint16_t(i % 5 == 0);
        // Positions stay within 1500 of the centre, inside the map's 2048. For i = 5, 3665 % 3000
        // - 1500 gives -835.
        p.position[0] = float((i * 733) % 3000 - 1500);
        p.position[1] = float((i * 417) % 3000 - 1500);
        p.scale = 1.0f + float(i % 3);
        p.forward[0] = i % 2 ? 0.6f : 0.0f;
        p.forward[1] = i % 2 ? 0.8f : 1.0f;
        scene.push_back(p);
    }
    SightChunk::Chunk shared;
    SightChunk::Model unit;
    const float unitLo[3] = {-1, -1, -1}, unitHi[3] = {1, 1, 1};
    unit.solids = {SightChunk::Box(unitLo, unitHi), SightChunk::Box(unitLo, unitHi, 9)};
    shared.models = {unit};
    shared.placements = {SightChunk::At(0, 0, 0, 0, 4), SightChunk::At(0, 5, 5, 0)};
    // Children are node numbers here, with -1 for none. Placement 0 is listed in both leaves, so a
    // query can meet it twice.
    shared.nodes = {{0, {}, 1, 2}, {0, {0}, -1, -1}, {0, {0, 1}, -1, -1}};
    return {
        {"empty", SightSeedBuilt({})},
        {"scene", SightSeedBuilt(scene)},
        {"shared-leaves", shared.Build().bytes},
    };
}

}  // namespace

TEST(SightImportFuzzSeeds, CorpusIsTheWritersOutputAndImports) {
    const auto seeds = SightSeeds();
    // A failed import is noted and the loop goes on, so each bad seed is named and the corpus
    // comparison still runs.
    for (const auto& [name, bytes] : seeds) {
        StSight* sight = SightImport(uint32_t(bytes.size()), bytes.data());
        EXPECT_TRUE(sight) << name;
        if (sight)
            SightDestroy(sight);
    }
    FuzzCorpusCheckSeeds("SightImportFuzz", seeds);
}
