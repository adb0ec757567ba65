// The sight object: the empty sight, the import's refusals (one damaged
// field of a valid chunk at a time, the depth limit), the line query's
// solid test, classes, states and tree walk, the query counter's wrap.
#include "Engine/Map/Sight/Sight.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using SightChunk::Box;
using SightChunk::Patch32;

struct SightDelete {
    void operator()(StSight* sight) const {
        SightDestroy(sight);
    }
};
using SightPtr = std::unique_ptr<StSight, SightDelete>;

SightPtr SightTestImport(const SightChunk::Bytes& bytes) {
    return SightPtr(SightImport(uint32_t(bytes.size()), bytes.data()));
}

const float kUnitLo[3] = {-1, -1, -1};
const float kUnitHi[3] = {1, 1, 1};

// Root splitting x at 0; the low child (y split 0) holds a box at (-5, 0),
// the high child one at (5, 0) with id 7; a long box across x = 0 (id 9)
// is listed in both children.
SightChunk::Chunk SightTestTwoRooms() {
    SightChunk::Chunk c;
    SightChunk::Model unit;
    unit.solids.push_back(Box(kUnitLo, kUnitHi));
    SightChunk::Model bar;
    const float barLo[3] = {-3, 10, -1}, barHi[3] = {3, 12, 1};
    bar.solids.push_back(Box(barLo, barHi));
    c.models = {unit, bar};
    c.placements = {SightChunk::At(0, -5, 0, 0), SightChunk::At(0, 5, 0, 0, 7),
                    SightChunk::At(1, 0, 0, 0, 9)};
    c.nodes.resize(3);
    c.nodes[0].child0 = 1;
    c.nodes[0].child1 = 2;
    c.nodes[1].split = 0;
    c.nodes[1].indexes = {0, 2};
    c.nodes[2].indexes = {1, 2};
    return c;
}

TEST(Sight, EmptySightBlocksNothingAndKeepsTheFraction) {
    SightPtr sight(SightCreate());
    float fraction = 0.25f;
    EXPECT_FALSE(SightQueryLine(sight.get(), {0, 0, 0}, {100, 0, 0}, 0, &fraction, 0));
    EXPECT_EQ(fraction, 0.25f);
    SightSetState(sight.get(), 7, 1);  // no placements: nothing to change
}

TEST(Sight, ImportReadsTheChunk) {
    const SightChunk::Written w = SightTestTwoRooms().Build();
    SightPtr sight = SightTestImport(w.bytes);
    ASSERT_TRUE(sight);
    EXPECT_EQ(sight->data.placements.Count(), 3u);
    EXPECT_EQ(sight->data.placements[2].model, w.modelOffsets[1]);
    EXPECT_EQ(sight->data.placements[1].toModel[0][3], -5.0f);
    ASSERT_EQ(sight->data.ids.Count(), 2u) << "placements without an id are not entered";
    EXPECT_EQ(sight->stamps.Count(), 3u);
    EXPECT_EQ(sight->states.Count(), 3u);
}

TEST(Sight, ImportRefusesEveryDamagedField) {
    const SightChunk::Written w = SightTestTwoRooms().Build();
    const uint32_t root = w.treeAt, low = w.treeAt + w.nodeOffsets[1];
    const uint32_t model1 = w.modelsAt + w.modelOffsets[1];
    const uint32_t lastSolid = w.modelsAt + w.solidOffsets[1][0];
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"magic", 0, 0x53474855},
        {"version", 4, 3},
        {"tree length past the end", SightChunk::HEADER_BYTES + 1, 0x7FFFFFF0},
        {"placement length not whole records", w.placementsAt - 4, 55},
        {"child before its parent", low, 1},
        {"child is its own node", low + 4, w.nodeOffsets[1]},
        {"shared child", root + 4, w.nodeOffsets[1]},
        {"child past the tree", root, 0x1000},
        {"node count past the tree", low + 12, 0x40000000},
        {"placement index out of range", low + 16, 3},
        {"model offset past the blob", w.placementsAt, 0x10000},
        {"model offset at the blob's end", w.placementsAt + 56 * 2,
         uint32_t(w.bytes.size()) - w.modelsAt - 5},
        {"solid count past the blob", model1, 0x3FFFFFFF},
        {"solid offset past the blob", model1 + 4, 0xFFFFFFF0},
        {"plane count past the blob", lastSolid + 4, 7},
        {"end record tag", uint32_t(w.bytes.size()) - 5, 0x000000FE},
    };
    for (const auto& c : cases) {
        SightChunk::Bytes bytes = w.bytes;
        if (std::string(c.what) == "end record tag")
            bytes[c.at] = uint8_t(c.value);
        else
            Patch32(&bytes, c.at, c.value);
        CLogCapture log;
        EXPECT_FALSE(SightTestImport(bytes)) << c.what;
        EXPECT_EQ(log.Drain().size(), 1u) << c.what;
    }
    for (size_t cut : {size_t(0), size_t(3), size_t(7), w.bytes.size() - 1}) {
        SightChunk::Bytes bytes(w.bytes.begin(), w.bytes.begin() + long(cut));
        EXPECT_FALSE(SightTestImport(bytes)) << "cut at " << cut;
    }
}

TEST(Sight, ImportLimitsTheTreeDepth) {
    for (uint32_t levels : {SIGHT_MAX_DEPTH, SIGHT_MAX_DEPTH + 1}) {
        SightChunk::Chunk c;
        c.nodes.resize(levels);
        for (uint32_t i = 0; i + 1 < levels; ++i)
            c.nodes[i].child0 = int(i + 1);
        EXPECT_EQ(bool(SightTestImport(c.Build().bytes)), levels <= SIGHT_MAX_DEPTH) << levels;
    }
}

// The smallest hit over every placement: what the tree walk must find.
float SightTestBruteForce(const StSight* sight, const Coord3f& p0, const Coord3f& p1, uint32_t mask,
                          float radius) {
    float best = 1.0f;
    for (uint32_t i = 0; i < sight->data.placements.Count(); ++i)
        best = std::min(best, SightTestPlacement(sight, i, p0, p1, mask, radius));
    return best;
}

TEST(Sight, QueryFindsTheFirstSolidOnTheSegment) {
    SightPtr sight = SightTestImport(SightTestTwoRooms().Build().bytes);
    ASSERT_TRUE(sight);
    const struct {
        Coord3f p0, p1;
        float fraction;  // 1: not blocked
    } cases[] = {
        {{-10, 0, 0}, {10, 0, 0}, 0.2f},     // enters the box at -6
        {{10, 0, 0}, {-10, 0, 0}, 0.2f},     // from the other side: at 6
        {{-10, 5, 0}, {10, 5, 0}, 1.0f},     // passes both boxes
        {{0, 11, -10}, {0, 11, 10}, 0.45f},  // down through the bar, on the split line
        {{0, -5, 0}, {0, 20, 0}, 0.6f},      // along the split line into the bar
        {{-5, 0, 0}, {-5, 0, 5}, 1.0f},      // starts inside: not blocked by that box
        {{-6.5f, 0, 0}, {-5.5f, 0, 0}, 0.5f},
    };
    for (const auto& c : cases) {
        float fraction = -1;
        const bool blocked = SightQueryLine(sight.get(), c.p0, c.p1, 0, &fraction, 0);
        EXPECT_EQ(blocked, c.fraction < 1.0f);
        EXPECT_NEAR(fraction, c.fraction, 1e-6f);
        EXPECT_EQ(fraction, SightTestBruteForce(sight.get(), c.p0, c.p1, 8, 0));
    }
    // With a radius the box is grown, and a start inside blocks at once.
    float fraction = -1;
    EXPECT_TRUE(SightQueryLine(sight.get(), {-5, 0, 0}, {-5, 0, 5}, 0, &fraction, 0.5f));
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_TRUE(SightQueryLine(sight.get(), {-10, 1.25f, 0}, {0, 1.25f, 0}, 0, &fraction, 0.5f));
    EXPECT_NEAR(fraction, 0.35f, 1e-6f) << "the grown box's face at x = -6.5";
    EXPECT_FALSE(SightQueryLine(sight.get(), {-10, 1.25f, 0}, {0, 1.25f, 0}, 0, &fraction, 0));
}

TEST(Sight, ClassesAndStatesChooseTheSolids) {
    // One placement (id 3) of a gate: a class-4 wall, a class-8 wall, and
    // the closed (state 1) and open (state 2) forms of a door, plus a solid
    // of no class that never blocks.
    SightChunk::Chunk c;
    SightChunk::Model gate;
    auto slab = [](float x, uint32_t flags) {
        const float lo[3] = {x, -10, -10}, hi[3] = {x + 1, 10, 10};
        return Box(lo, hi, flags);
    };
    gate.solids = {slab(10, 4), slab(20, 8), slab(2, 8 | SIGHT_SOLID_STATE_1),
                   slab(5, 8 | SIGHT_SOLID_STATE_2), slab(1, SIGHT_SOLID_STATE_1)};
    c.models = {gate};
    c.placements = {SightChunk::At(0, 0, 0, 0, 3), SightChunk::At(0, 0, 100, 0)};
    c.nodes.resize(1);
    c.nodes[0].indexes = {0, 1};
    SightPtr sight = SightTestImport(c.Build().bytes);
    ASSERT_TRUE(sight);
    auto hitX = [&](uint32_t mask) {
        float fraction = -1;
        SightQueryLine(sight.get(), {0, 0, 0}, {100, 0, 0}, mask, &fraction, 0);
        return std::round(fraction * 100);
    };
    EXPECT_EQ(hitX(0), 20) << "mask 0 selects class 8";
    EXPECT_EQ(hitX(4), 10);
    EXPECT_EQ(hitX(0x1C), 10);
    EXPECT_EQ(hitX(0x10), 100) << "no class bit: nothing";

    SightSetState(sight.get(), 3, 1);
    EXPECT_EQ(hitX(8), 2) << "closed";
    SightSetState(sight.get(), 3, 2);
    EXPECT_EQ(hitX(8), 5) << "open: the door's open form";
    SightSetState(sight.get(), 3, 0);
    EXPECT_EQ(hitX(8), 20);
    SightSetState(sight.get(), 4, 1);  // no such id
    SightSetState(sight.get(), SIGHT_NO_ID, 1);
    EXPECT_EQ(sight->states[1], 0u) << "a placement without an id is out of reach";
    EXPECT_EQ(hitX(8), 20);
}

TEST(Sight, PlacementInManyLeavesIsTestedOncePerQuery) {
    // A 2 x 2 grid of leaves, each listing the one placement.
    SightChunk::Chunk c;
    SightChunk::Model unit;
    unit.solids.push_back(Box(kUnitLo, kUnitHi));
    c.models = {unit};
    c.placements = {SightChunk::At(0, 0, 0, 0)};
    c.nodes.resize(7);
    c.nodes[0] = {0, {}, 1, 2};
    c.nodes[1] = {0, {}, 3, 4};
    c.nodes[2] = {0, {}, 5, 6};
    for (int leaf = 3; leaf < 7; ++leaf)
        c.nodes[size_t(leaf)].indexes = {0};
    SightPtr sight = SightTestImport(c.Build().bytes);
    ASSERT_TRUE(sight);
    float fraction = -1;
    EXPECT_TRUE(SightQueryLine(sight.get(), {-10, -10, 0}, {10, 10, 0}, 0, &fraction, 0));
    EXPECT_NEAR(fraction, 0.45f, 1e-6f);
    EXPECT_EQ(sight->stamps[0], sight->queryCounter);

    // The counter wraps after 2^32 queries: untested placements' stamps
    // must not match it then.
    sight->queryCounter = 0xFFFFFFFF;
    sight->stamps[0] = 0;
    EXPECT_TRUE(SightQueryLine(sight.get(), {-10, -10, 0}, {10, 10, 0}, 0, &fraction, 0));
    EXPECT_EQ(sight->queryCounter, 1u);
}

}  // namespace
