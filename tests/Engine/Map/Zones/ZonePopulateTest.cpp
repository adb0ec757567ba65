/*
 * Populates single chunks of a small flat world and checks which props end up in them, where they
 * stand and which layer they came from. AddZone packs layers into the byte arrays a definition
 * record points at, then creates the definition and a zone that uses it. ZoneSetPopulateChunk
 * places the props of one level and chunk and stores them through the slot interface, here an
 * in-memory map that the tests read back. Coarser levels have to be populated before finer ones,
 * because finer candidates are tested against the coarser props already stored.
 */
#include "Engine/Map/Zones/ZonePopulate.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

// 2 x 2 terrain chunks: world -3072 .. 3072 on both axes.
const MapParams kZonePopTestParams{-3072.0f, -3072.0f, 3072.0f, 3072.0f, 0, {}};
const std::u16string kZonePopTestNames =
    ZoneChunk::Names({u"a.mdl", u"b.mdl", u"c.mdl", u"d.mdl", u"e.mdl", u"f.mdl"});

// Keeps the populated chunks by level and chunk coordinates. Entries of a std::map stay in place
// when others are added, so references and prop pointers into one chunk survive populating
// another, until that slot is overwritten or the map is cleared.
struct ZonePopTestSlots : ZoneSlots {
    struct Slot {
        std::vector<IZones::Prop> props;
        // Bit k is set when candidate point k of the chunk holds a prop, so the number of set bits
        // equals the number of props.
        uint32_t mask = 0;
    };
    std::map<std::tuple<uint32_t, int32_t, int32_t>, Slot> slots;

    const IZones::Prop* GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                uint32_t* mask) override {
        // Uses find rather than operator[], so asking about a chunk that was not populated adds no
        // entry and reports null, no props and an empty mask.
        auto it = slots.find({level, cx, cy});
        *count = it == slots.end() ? 0 : uint32_t(it->second.props.size());
        *mask = it == slots.end() ? 0 : it->second.mask;
        return it == slots.end() ? nullptr : it->second.props.data();
    }
    void SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props, uint32_t count,
                 uint32_t mask) override {
        // Copies the props and replaces whatever the slot held, so populating a chunk again does
        // not add to the earlier result.
        slots[{level, cx, cy}] = Slot{std::vector<IZones::Prop>(props, props + count), mask};
    }
    const Slot& At(uint32_t level, int32_t cx, int32_t cy) {
        // Adds an empty slot when there is none, so a chunk that was never stored reads as having
        // no props.
        return slots[{level, cx, cy}];
    }
};

class ZonePop : public ::testing::Test {
protected:
    ZonePop() : m_set(World(), 0, true, &m_defs) {
        m_terrain = TrnCreate(kZonePopTestParams, 0);
        m_set.m_terrain = m_terrain;
        m_pop.set = &m_set;
        m_pop.slots = &m_slots;
    }
    ~ZonePop() override {
        // The set still points at the terrain, so its zones are cleared before the terrain is
        // destroyed.
        ZoneSetClear(&m_set);
        TrnDestroy(m_terrain);
    }
    static MapRectF World() {
        return {kZonePopTestParams.x0, kZonePopTestParams.y0, kZonePopTestParams.x1,
                kZonePopTestParams.y1};
    }

    // A definition of the layers and a zone over the polygon (the whole
    // world when none is given).
    void AddZone(const std::vector<ZoneChunk::Layer>& layers, uint32_t seed = 7,
                 float height = 0.0f, std::vector<Coord2f> polygon = {}) {
        ZoneChunk::Def def;
        // Ids count up from 1 in the order of the AddZone calls, which is why tests look
        // definitions up with Get(1) and Get(2).
        def.id = ++m_nextId;
        def.layers = layers;
        // The record below only holds pointers into these bytes, so the fixture keeps them for the
        // length of the test.
        m_bytes.push_back(def.Arrays());
        const uint8_t* p = m_bytes.back().data();
        const uint32_t a = uint32_t(layers.size());
        ZoneDefRecord r{};
        r.id = def.id;
        r.layerCount = a;
        r.modelCount = def.Models();
        // Walks the packed columns in the order they were written: five with 4 bytes per layer,
        // then one byte per layer for the pattern. With two layers, spacing starts at byte 8,
        // scale at 32, pattern at 40, layerModels at 42 and cumProb at 50. Swapping two fields
        // here would silently exchange their values.
        for (const uint8_t** field :
             {&r.sizeClass, &r.spacing, &r.clearance, &r.density, &r.scale}) {
            *field = p;
            p += 4 * a;
        }
        r.pattern = p;
        p += a;
        r.layerModels = p;
        p += 4 * a;
        r.cumProb = p;
        r.modelFlags = p + 4 * size_t(def.Models());
        const char16_t* names = kZonePopTestNames.c_str();
        ASSERT_NE(ZoneDefCreate(&m_defs, r, 1, &names), nullptr);
        if (polygon.empty())
            polygon = {{-3072, -3072}, {-3072, 3072}, {3072, 3072}, {3072, -3072}};
        IZones::Zone* zone = ZoneCreate(&m_set, def.id, uint32_t(polygon.size()), polygon.data(),
                                        seed, height, nullptr);
        ASSERT_NE(zone, nullptr);
        ZoneSetAddToPartition(&m_set, zone);
    }

    // Smaller z is higher in this world (a prop's up vector has z = -1), so a height of 150 puts
    // the ground below a zone at 100.
    void SetHeights(float z) {
        TrnMap& map = *m_terrain->mapMgr;
        for (uint32_t y = 0; y <= map.dims.y; ++y)
            for (uint32_t x = 0; x <= map.dims.x; ++x)
                if (x < map.dims.x && y < map.dims.y)
                    map.heights.At(x, y) = z;
    }

    // m_set is constructed with a pointer to m_defs, so m_defs is declared first and destroyed
    // after it.
    CZoneDefs m_defs;
    CZoneSet m_set;
    TrnTerrain* m_terrain = nullptr;
    ZonePopTestSlots m_slots;
    ZonePopulator m_pop;
    std::vector<ZoneChunk::Bytes> m_bytes;
    uint32_t m_nextId = 0;
};

// The spacing decides the level a layer is placed on: 0 and 1 land on level 0, 15 on level 1. A
// scale of 0.5 spreads prop scales over 0.5 to 1.5.
ZoneChunk::Layer ZonePopTestLayer(float spacing, uint8_t pattern, float density = 1.0f,
                                  float scale = 0.0f, uint32_t flags = 0) {
    ZoneChunk::Layer layer;
    layer.spacing = spacing;
    layer.pattern = pattern;
    layer.density = density;
    layer.scale = scale;
    layer.flags = {flags};
    return layer;
}

}  // namespace

TEST_F(ZonePop, PatternFourFillsTheFiveCandidatesOffsetByFourTenthsOfTheChunk) {
    AddZone({ZonePopTestLayer(0.0f, 4)});
    ZoneSetPopulateChunk(&m_pop, 0, 3, 5);
    const auto& slot = m_slots.At(0, 3, 5);
    ASSERT_EQ(slot.props.size(), 5u);
    EXPECT_EQ(slot.mask, 0x1fu);
    const float table[5][2] = {
        {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
    // Offsets past the chunk side of 96 are not wrapped back: candidate 0 has y = 480 + 1.2 x 96 =
    // 595.2, beyond this chunk's upper edge at 576.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(slot.props[k].position.x, 3 * 96 + (table[k][0] + 0.4f) * 96, 1e-3);
        EXPECT_NEAR(slot.props[k].position.y, 5 * 96 + (table[k][1] + 0.4f) * 96, 1e-3);
        EXPECT_EQ(slot.props[k].position.z, -100.0f);  // the flat terrain
        EXPECT_EQ(slot.props[k].mipLevel, 0);
        EXPECT_EQ(slot.props[k].holdTime, 1.5f);
        EXPECT_EQ(slot.props[k].animFrame, UINT32_MAX);
        EXPECT_EQ(slot.props[k].up.z, -1.0f);
    }
}

TEST_F(ZonePop, PatternThreePlacesNothingWhereTheNoiseExceedsFourTenths) {
    const uint32_t seed = 11;
    AddZone({ZonePopTestLayer(0.0f, 3)}, seed);
    int loud = 0, quiet = 0;
    for (int32_t cy = -20; cy < 20; ++cy)
        for (int32_t cx = -20; cx < 20; ++cx) {
            ZoneSetPopulateChunk(&m_pop, 0, cx, cy);
            const bool empty = m_slots.At(0, cx, cy).props.empty();
            // The same cut as noise above 0.4, computed with the zone's own seed. Only this
            // direction is asserted, since a chunk under the limit may still come out empty.
            if (2.5f * ZoneNoise(cx, cy, seed, 0.5f) > 1.0f) {
                ++loud;
                EXPECT_TRUE(empty) << cx << ", " << cy;
            } else {
                quiet += empty ? 0 : 1;
            }
        }
    // Both counts must be positive, or the loop would have passed without meeting one of the two
    // cases.
    EXPECT_GT(loud, 0);
    EXPECT_GT(quiet, 0);
}

TEST_F(ZonePop, NoiseTableKeepsTheKnownFirstRowAndInterpolates) {
    EXPECT_EQ(ZONE_NOISE_TABLE[0], 0.0607f);
    EXPECT_EQ(ZONE_NOISE_TABLE[15], 0.3855f);
    for (float v : ZONE_NOISE_TABLE) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    // (cx ^ 0) x 0.5 = 1.5 on row 0: half way between T[1] and T[2].
    EXPECT_NEAR(ZoneNoise(3, 0, 0, 0.5f), (0.5044f + 0.0287f) / 2, 1e-6);
    // Both coordinates scale to exactly 1, column 1 of row 1 in rows of 16, so nothing is
    // interpolated and the match is exact.
    EXPECT_EQ(ZoneNoise(2, 2, 0, 0.5f), ZONE_NOISE_TABLE[1 + 16]);
}

TEST_F(ZonePop, LayersOfALevelCompeteForTheCandidatePoints) {
    // The first layer takes every point; the second finds none left.
    AddZone({ZonePopTestLayer(0.0f, 4), ZonePopTestLayer(1.0f, 0)}, 7, 0.0f,
            {{-3072, -3072}, {-3072, 3072}, {0, 3072}, {0, -3072}});
    // The two zones split the world at x = 0. Chunk -5 lies wholly in the left one, so only the
    // first definition can supply its props.
    ZoneSetPopulateChunk(&m_pop, 0, -5, 0);
    const auto& full = m_slots.At(0, -5, 0);
    ASSERT_EQ(full.props.size(), 5u);
    for (const IZones::Prop& prop : full.props)
        EXPECT_EQ(prop.layer, &m_defs.Get(1)->layers[0]);
    // Sparse layers share the five points: never more props than points.
    AddZone({ZonePopTestLayer(0.0f, 0, 0.5f), ZonePopTestLayer(1.0f, 0, 0.5f)}, 9, 0.0f,
            {{0, -3072}, {0, 3072}, {3072, 3072}, {3072, -3072}});
    int second = 0;
    for (int32_t c = 0; c < 30; ++c) {
        ZoneSetPopulateChunk(&m_pop, 0, c, 1);
        const auto& slot = m_slots.At(0, c, 1);
        EXPECT_EQ(slot.props.size(), size_t(__builtin_popcount(slot.mask)));
        for (const IZones::Prop& prop : slot.props)
            second += prop.layer == &m_defs.Get(2)->layers[1];
    }
    // At half density the first layer leaves points free, and some of them must go to the second.
    EXPECT_GT(second, 0);
}

TEST_F(ZonePop, PointsOnTheMapsUpperEdgesAreRejected) {
    AddZone({ZonePopTestLayer(0.0f, 4)});
    // Candidate 0 lands on the chunk's right edge, candidate 3 on its top,
    // candidate 1 beyond the right edge.
    ZoneSetPopulateChunk(&m_pop, 0, 31, 31);  // the world's top right chunk
    // Leaves 0x14, candidates 2 and 4. Candidate 2 stands at 2976 + 0.8 x 96 = 3052.8 on both
    // axes, inside the edge at 3072.
    EXPECT_EQ(m_slots.At(0, 31, 31).mask, 0x1fu & ~1u & ~2u & ~8u);
    ZoneSetPopulateChunk(&m_pop, 0, 30, 30);  // inside: those edges are the next chunks' lower ones
    EXPECT_EQ(m_slots.At(0, 30, 30).mask, 0x1fu);
    EXPECT_EQ(m_slots.At(0, 30, 30).props[0].position.x, 31 * 96.0f);
    ZoneSetPopulateChunk(&m_pop, 0, -32, -32);  // the bottom left chunk keeps all
    EXPECT_EQ(m_slots.At(0, -32, -32).mask, 0x1fu);
}

TEST_F(ZonePop, ZoneHeightFlagStandsAtTheZoneHeightAboveDeeperGroundOnly) {
    AddZone({ZonePopTestLayer(0.0f, 4, 1.0f, 0.0f, ZONE_MF_AT_ZONE_HEIGHT)}, 7, 100.0f);
    ZoneSetPopulateChunk(&m_pop, 0, 0, 0);  // ground at -100 lies above the zone height
    EXPECT_TRUE(m_slots.At(0, 0, 0).props.empty());
    // Now the ground is 50 units below the zone, and the props stand at the zone's height instead
    // of on the ground.
    SetHeights(150.0f);
    ZoneSetPopulateChunk(&m_pop, 0, 0, 0);
    const auto& slot = m_slots.At(0, 0, 0);
    ASSERT_EQ(slot.props.size(), 5u);
    for (const IZones::Prop& prop : slot.props)
        EXPECT_EQ(prop.position.z, 100.0f);
}

TEST_F(ZonePop, DefaultHeightTestNeedsGroundSixteenAboveTheZone) {
    AddZone({ZonePopTestLayer(0.0f, 4)}, 7, -80.0f);  // ground -100: 20 above
    ZoneSetPopulateChunk(&m_pop, 0, 0, 0);
    EXPECT_EQ(m_slots.At(0, 0, 0).props.size(), 5u);
    // Drops the five props stored above, so the check below can only see the result of the second
    // call.
    m_slots.slots.clear();
    // Changed in place on the existing zone: the height counts at the time a chunk is populated.
    m_set.m_zones[0]->height = -90.0f;  // 10 above: too close
    ZoneSetPopulateChunk(&m_pop, 0, 0, 0);
    EXPECT_TRUE(m_slots.At(0, 0, 0).props.empty());
}

TEST_F(ZonePop, ScalesLieInTheVariationRangeInStepsOfOneTwoFiftieth) {
    AddZone({ZonePopTestLayer(15.0f, 0, 1.0f, 0.5f)});  // level 1
    // Both start outside the possible range, so the first prop replaces them.
    float lo = 9, hi = 0;
    // Level 1 chunks are 192 units wide, so -16 to 15 spans the world from -3072 to 3072 on each
    // axis.
    for (int32_t cy = -16; cy < 16; ++cy)
        for (int32_t cx = -16; cx < 16; ++cx) {
            ZoneSetPopulateChunk(&m_pop, 1, cx, cy);
            for (const IZones::Prop& prop : m_slots.At(1, cx, cy).props) {
                EXPECT_EQ(prop.mipLevel, 1);
                // A draw just below 1 rounds up to the 375th step.
                EXPECT_GE(prop.scale, 0.5f - 1e-6f);
                EXPECT_LE(prop.scale, 1.5f + 1e-6f);
                const float steps = prop.scale * 250.0f;
                EXPECT_NEAR(steps, std::round(steps), 1e-3);
                lo = std::min(lo, prop.scale);
                hi = std::max(hi, prop.scale);
            }
        }
    // Reaching close to both ends shows that the scale really varies; a constant 1.0 would pass
    // the checks in the loop.
    EXPECT_LT(lo, 0.6f);
    EXPECT_GT(hi, 1.4f);
}

TEST_F(ZonePop, RepopulatingAChunkGivesTheSameProps) {
    AddZone({ZonePopTestLayer(3.0f, 0, 0.7f), ZonePopTestLayer(30.0f, 1, 0.9f, 0.3f)}, 12345, 0.0f,
            {{-2000, -1500}, {-1000, 2500}, {2600, 2000}, {1500, -2500}});
    for (uint32_t level : {2u, 0u}) {
        for (int32_t c = -6; c < 6; ++c)
            ZoneSetPopulateChunk(&m_pop, level, c, c / 2);
    }
    // A copy, not a reference, because the slots are cleared before the second run.
    const auto first = m_slots.slots;
    m_slots.slots.clear();
    for (uint32_t level : {2u, 0u}) {
        // Goes through the chunks in the opposite order, so a result that depended on the visiting
        // order would differ. Level 2 still comes before level 0, since finer props depend on the
        // coarser ones.
        for (int32_t c = 5; c >= -6; --c)
            ZoneSetPopulateChunk(&m_pop, level, c, c / 2);
    }
    ASSERT_EQ(first.size(), m_slots.slots.size());
    size_t props = 0;
    for (const auto& [key, slot] : first) {
        const auto& again = m_slots.slots[key];
        ASSERT_EQ(slot.props.size(), again.props.size());
        EXPECT_EQ(slot.mask, again.mask);
        props += slot.props.size();
        for (size_t i = 0; i < slot.props.size(); ++i) {
            const IZones::Prop &a = slot.props[i], &b = again.props[i];
            // Compares the bytes, so even a difference in the last bit of a coordinate fails.
            EXPECT_EQ(0, std::memcmp(&a.position, &b.position, sizeof(Coord3f)));
            EXPECT_EQ(0, std::memcmp(&a.forward, &b.forward, sizeof(Coord3f)));
            EXPECT_EQ(0, std::memcmp(&a.up, &b.up, sizeof(Coord3f)));
            EXPECT_EQ(a.scale, b.scale);
            EXPECT_EQ(a.modelIndex, b.modelIndex);
            EXPECT_EQ(a.layer, b.layer);
        }
    }
    // Without any props the comparisons above would prove nothing.
    EXPECT_GT(props, 0u);
}

TEST_F(ZonePop, CoarserPropsKeepFinerOnesAtTheirClearance) {
    ZoneChunk::Layer coarse = ZonePopTestLayer(15.0f, 4);  // level 1, at (0.6 + 0.4) x 192 ...
    coarse.clearance = 200.0f;
    AddZone({coarse, ZonePopTestLayer(0.0f, 4)});
    // Has to come first: level 0 keeps its distance only from coarser props that are already
    // stored. The candidate at (57.6, 38.4), for example, is about 69 units from the level 1 prop
    // at (115.2, 76.8), well within 200.
    ZoneSetPopulateChunk(&m_pop, 1, 0, 0);
    ASSERT_EQ(m_slots.At(1, 0, 0).props.size(), 5u);
    ZoneSetPopulateChunk(&m_pop, 0, 0, 0);  // every candidate within 200 of one of them
    EXPECT_TRUE(m_slots.At(0, 0, 0).props.empty());
    ZoneSetPopulateChunk(&m_pop, 0, 20, 20);  // far from any
    EXPECT_EQ(m_slots.At(0, 20, 20).props.size(), 5u);
}

TEST_F(ZonePop, PlacementOutputListsEachChunkOnce) {
    AddZone({ZonePopTestLayer(15.0f, 4, 1.0f, 0.0f), ZonePopTestLayer(0.0f, 4)});
    TArray<ZonePlacement> out;
    ZoneSetSetOutput(&m_pop, &out, false);
    ZoneSetPopulateChunk(&m_pop, 1, 2, 2);
    // The repeated call must add nothing, which keeps the count at 5 rather than 10.
    ZoneSetPopulateChunk(&m_pop, 1, 2, 2);
    ZoneSetPopulateChunk(&m_pop, 0, 2, 2);  // level 0 is never output
    EXPECT_EQ(out.Count(), 5u);
    for (const ZonePlacement& p : out)
        EXPECT_EQ(0, std::char_traits<char16_t>::compare(p.modelName, u"a.mdl", 6));
    // Detaching the output also forgets which chunks were listed, so the same chunk can be listed
    // again for the next array.
    ZoneSetSetOutput(&m_pop, nullptr, false);
    EXPECT_TRUE(m_pop.outputChunks.empty());
    TArray<ZonePlacement> again;
    ZoneSetSetOutput(&m_pop, &again, true);  // zero radii skipped: no records here
    // The chunk was listed before, but that memory was cleared above, so the zero count comes from
    // the radius filter and not from the once per chunk rule.
    ZoneSetPopulateChunk(&m_pop, 1, 2, 2);
    EXPECT_EQ(again.Count(), 0u);
    // The populator outlives the local array, so its pointer is taken back before the array goes
    // out of scope.
    ZoneSetSetOutput(&m_pop, nullptr, false);
}
