/*
 * Checks the zone map, which keeps the props of the chunks around the camera on five levels,
 * coarser levels having larger chunks. The fixture builds one zone whose definition has a layer on
 * each level, and feeds the map visibility grids that a test fills by hand. A camera update
 * recentres the windows, populates the chunks that come in, and rebuilds the lists of visible
 * props and clusters, which rendering then walks; it must therefore come before the first render.
 * Level 0 is drawn as merged clusters from a texture atlas, levels 1 to 4 as single models. The
 * whole-map pass goes through the same populator and prop pools, so tests fetch slots again after
 * it.
 */
#include "Engine/Map/Zones/ZoneMap.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// 4 x 4 terrain chunks: -6144 .. 6144 on both axes.
const MapParams kZoneMapTestParams{-6144.0f, -6144.0f, 6144.0f, 6144.0f, 0, {}};
// Must span the same area as kZoneMapTestParams, because terrain chunks and zone chunks are laid
// out from these bounds.
const MapRectF kZoneMapTestWorld{-6144.0f, -6144.0f, 6144.0f, 6144.0f};
const std::u16string kZoneMapTestNames = ZoneChunk::Names({u"a.mdl", u"b.mdl", u"c.mdl"});

// Every chunk's slot kept, for the reference of the whole-map pass.
struct ZoneMapTestStore : ZoneSlots {
    struct Slot {
        std::vector<IZones::Prop> props;
        uint32_t mask = 0;
    };
    // A std::map does not move its nodes, so a props pointer handed out for one chunk stays good
    // while others are stored. Storing the same chunk again ends it.
    std::map<std::tuple<uint32_t, int32_t, int32_t>, Slot> slots;
    const IZones::Prop* GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                uint32_t* mask) override {
        // An absent chunk reads as no props, mask 0 and a null pointer, the same as one that was
        // never populated.
        auto it = slots.find({level, cx, cy});
        *count = it == slots.end() ? 0 : uint32_t(it->second.props.size());
        *mask = it == slots.end() ? 0 : it->second.mask;
        return it == slots.end() ? nullptr : it->second.props.data();
    }
    void SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props, uint32_t count,
                 uint32_t mask) override {
        slots[{level, cx, cy}] = Slot{std::vector<IZones::Prop>(props, props + count), mask};
    }
};

// Nine significant digits are enough to tell any two different floats apart, so equal lines mean
// equal placements.
std::string ZoneMapTestLine(const ZonePlacement& p) {
    char line[256];
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g / %.9g %.9g %.9g / %.9g %.9g %.9g / %.9g %.9g",
                  p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y, p.forward.z,
                  p.up.x, p.up.y, p.up.z, p.radius, p.scale);
    return line;
}

// Visibility grids of the map's layout (level v: 400 >> v rows of
// (400 >> v + 31) / 32 words), all unseen until a test marks them.
struct ZoneMapTestGrids {
    // Indexed by type (0 seen, 1 reflected), then level. Level 0 has 400 rows of 13 words, level 3
    // has 50 rows of 2.
    std::vector<uint32_t> words[2][4];
    ZoneMapTestGrids() {
        for (auto& type : words)
            for (uint32_t v = 0; v < 4; ++v)
                type[v].assign(size_t(400 >> v) * (((400 >> v) + 31) / 32), 0u);
    }
    void Fill(uint32_t type, uint32_t value) {
        // Writes whole words, so the padding bits past the last column are set too.
        for (auto& level : words[type])
            std::fill(level.begin(), level.end(), value);
    }
    void Set(uint32_t type, uint32_t v, uint32_t col, uint32_t row) {
        // Rows are stored one after another with the lowest bit leftmost. At level 0, column 192
        // of row 202 is bit 0 of word 202 x 13 + 6 = 2632.
        words[type][v][row * (((400 >> v) + 31) / 32) + col / 32] |= 1u << (col % 32);
    }
};
// The map's visibility hook is a plain function without a context argument, so the current fixture
// publishes its grids here and clears the pointer when it ends.
ZoneMapTestGrids* s_zoneMapTestGrids = nullptr;

// The end pointer is one past the level's last word and gives the reader its bound.
const uint32_t* ZoneMapTestVisLevel(uint32_t type, uint32_t level, const uint32_t** end) {
    const std::vector<uint32_t>& w = s_zoneMapTestGrids->words[type][level];
    *end = w.data() + w.size();
    return w.data();
}

// Sets up terrain, definitions, zone set and map, with one zone in place and no window populated
// yet. Members are destroyed in reverse order, so the map goes before the set, and the set before
// the definitions it was given. The destructor's body runs before all of that.
class ZoneMapFixture : public ::testing::Test {
protected:
    ZoneMapFixture()
        : m_set(kZoneMapTestWorld, 0, true, &m_defs), m_map(kZoneMapTestWorld, 0, 1, true) {
        s_zoneMapTestGrids = &m_grids;
        m_map.visLevel = ZoneMapTestVisLevel;
        m_terrain = TrnCreate(kZoneMapTestParams, 0);
        m_set.m_terrain = m_terrain;
        m_map.populator.set = &m_set;
        // Levels 0 to 4: dense grass, sparse bushes, trees, rocks.
        ZoneChunk::Def def;
        def.id = 1;
        def.layers.clear();
        // By the level bounds 9.6, 19.2, 38.4 and 76.8 these spacings fall on levels 0, 1, 2, 3
        // and 4, so layer l is also level l.
        const float spacing[] = {2.0f, 12.0f, 30.0f, 60.0f, 120.0f};
        for (int l = 0; l < 5; ++l) {
            ZoneChunk::Layer layer;
            layer.spacing = spacing[l];
            layer.clearance = spacing[l] * 2;
            layer.density = 0.6f;
            layer.scale = 0.3f;
            layer.pattern = uint8_t(l % 3);
            // Cumulative probabilities: draws up to 0.5 take the first model and the rest the
            // second, so both appear about equally often. The second one also has the tilt flag.
            layer.cumProb = {0.5f, 1.0f};
            layer.flags = {0, ZONE_MF_TILT};
            def.layers.push_back(layer);
        }
        // The record below points into these bytes, in the order five 4-byte arrays, pattern,
        // layerModels, cumProb, modelFlags. With 5 layers an array is 20 bytes, so pattern starts
        // at 100, layerModels at 105 and cumProb at 125.
        m_bytes = def.Arrays();
        const uint8_t* p = m_bytes.data();
        ZoneDefRecord r{};
        r.id = 1;
        r.layerCount = 5;
        r.modelCount = def.Models();
        for (const uint8_t** field :
             {&r.sizeClass, &r.spacing, &r.clearance, &r.density, &r.scale}) {
            *field = p;
            p += 20;
        }
        r.pattern = p;
        p += 5;
        r.layerModels = p;
        p += 20;
        r.cumProb = p;
        r.modelFlags = p + 4 * size_t(def.Models());
        // Five layers of two models take ten names. Each of a.mdl and b.mdl is 6 characters with
        // its terminator, so substr(0, 12) keeps the pair without the end of the list; the 0
        // pushed after the loop ends the joined list.
        std::u16string names;
        for (int i = 0; i < 5; ++i)
            names += ZoneChunk::Names({u"a.mdl", u"b.mdl"}).substr(0, 12);
        names.push_back(0);
        m_names = names;
        const char16_t* cursor = m_names.c_str();
        // EXPECT is used because a fatal ASSERT cannot be used in a constructor.
        EXPECT_NE(ZoneDefCreate(&m_defs, r, 1, &cursor), nullptr);
        // The polygon leaves the map's corners uncovered, so some chunks have no props at all.
        const std::vector<Coord2f> polygon = {
            {-5000, -6000}, {-6144, 4000}, {3000, 6100}, {6144, -2000}, {1000, -5500}};
        IZones::Zone* zone =
            ZoneCreate(&m_set, 1, uint32_t(polygon.size()), polygon.data(), 77, 0.0f, nullptr);
        EXPECT_NE(zone, nullptr);
        ZoneSetAddToPartition(&m_set, zone);
    }
    ~ZoneMapFixture() override {
        // The zones go first, while the terrain and the definitions they were made with still
        // exist.
        ZoneSetClear(&m_set);
        TrnDestroy(m_terrain);
        s_zoneMapTestGrids = nullptr;
    }
    // The props of levels 1 to 4 in the active windows.
    std::vector<const IZones::Prop*> ZoneMapTestWindowProps() {
        // The pointers lead into the map's pools and go stale when the map repopulates or moves
        // its props. Level 0 is left out because its props are drawn through clusters and never
        // appear in the visible lists.
        std::vector<const IZones::Prop*> out;
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
            const ZoneWindow& w = m_map.levels[l].active;
            for (int32_t cy = w.y0; cy < w.y1; ++cy)
                for (int32_t cx = w.x0; cx < w.x1; ++cx) {
                    uint32_t count = 0, mask = 0;
                    const IZones::Prop* props = m_map.GetSlot(l, cx, cy, &count, &mask);
                    for (uint32_t i = 0; i < count; ++i)
                        out.push_back(props + i);
                }
        }
        // Sorted by address, so the result can be compared as a set with a visible list sorted the
        // same way.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Cluster meshes for a.mdl and b.mdl behind a models record whose first
    // name no definition draws.
    void ZoneMapTestClusterModels(CZoneModels* models) {
        CModelFake::File a, b;
        a.hasCluster = b.hasCluster = true;
        a.clusterTexture = 1;
        b.clusterTexture = 2;
        m_models.AddFile(u"a.mdl", a);
        m_models.AddFile(u"b.mdl", b);
        // Indices start at 1, so the unused name has 1, a.mdl has 2 and b.mdl has 3. The gap shows
        // whether code counts by the record or by the names in use.
        const char16_t* names[] = {u"unused.mdl", u"a.mdl", u"b.mdl"};
        const uint8_t codes[] = {8, 6, 4};  // 128 x 128, 64 x 64, 32 x 32
        ZoneModelsRegister(models, 3, names, codes);
        // Level-0 props store the index of their cluster model, so the populator needs this table
        // before the first chunk is populated.
        m_map.populator.models = models;
    }

    // Destroyed after the map, which closes the models it made.
    CModelFake m_models;
    ZoneMapTestGrids m_grids;
    // Declared before the set, which holds a pointer to it, so it is destroyed after the set.
    CZoneDefs m_defs;
    CZoneSet m_set;
    CZoneMap m_map;
    TrnTerrain* m_terrain = nullptr;
    ZoneChunk::Bytes m_bytes;
    std::u16string m_names;
};

}  // namespace

TEST(ZoneMap, ViewRangeInChunksByLevelAndDetail) {
    // Each count is the level's far distance in chunks plus a margin. Level 0 at detail 1 is 1920
    // / 96 = 20, plus 4 because it moves by blocks of four chunks; level 1 is 4416 / 192 = 23,
    // plus 1. At detail 2 level 0 becomes 7680 / 96 + 4 = 84.
    const uint32_t cells[2][5] = {{24, 24, 20, 17, 11}, {84, 47, 39, 33, 21}};
    for (uint32_t d = 1; d <= 2; ++d)
        for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l)
            EXPECT_EQ(ZoneMapCells(l, d), cells[d - 1][l]) << d << " " << l;
}

TEST_F(ZoneMapFixture, WindowsAreClippedAtTheMapBorder) {
    ZoneMapRecentre(&m_map, 0, 0, 0);
    const ZoneWindow& a = m_map.levels[0].active;
    EXPECT_EQ(std::make_tuple(a.x0, a.y0, a.x1, a.y1), std::make_tuple(-24, -24, 24, 24));
    // Unclipped the window would be x -84 to -36 and y 36 to 84; the border cuts it at -64 and 64.
    ZoneMapRecentre(&m_map, 0, -60, 60);  // map window -64 .. 64
    const ZoneWindow& b = m_map.levels[0].active;
    EXPECT_EQ(std::make_tuple(b.x0, b.y0, b.x1, b.y1), std::make_tuple(-64, 36, -36, 64));
}

TEST_F(ZoneMapFixture, MovingAndComingBackKeepsThePropsAndAllocatesNothingOnceWarm) {
    // Text of the mask and prop positions of 40 x 40 chunks, all inside the window around (0, 0).
    // An empty chunk with mask 0 gives "0".
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (int32_t cy = -20; cy < 20; ++cy)
            for (int32_t cx = -20; cx < 20; ++cx) {
                uint32_t count = 0, mask = 0;
                const IZones::Prop* props = m_map.GetSlot(0, cx, cy, &count, &mask);
                std::string s = std::to_string(mask);
                for (uint32_t i = 0; i < count; ++i)
                    s += " " + std::to_string(props[i].position.x) + "," +
                         std::to_string(props[i].position.y);
                out.push_back(s);
            }
        return out;
    };
    ZoneMapRecentre(&m_map, 0, 0, 0);
    const auto before = snapshot();
    size_t grass = 0;
    for (const std::string& s : before)
        grass += s != "0";
    // Guards against comparing two maps that are both nearly empty.
    EXPECT_GT(grass, 100u);
    // At step 10 the window starts at x = -14 and y = -19, so columns -20 to -15 and row -20 have
    // been dropped. The way back must populate them with the same props.
    for (int32_t step = 1; step <= 10; ++step)  // incremental moves
        ZoneMapRecentre(&m_map, 0, step, step / 2);
    for (int32_t step = 10; step >= 0; --step)
        ZoneMapRecentre(&m_map, 0, step, step / 2);
    EXPECT_EQ(snapshot(), before);
    auto cycle = [&] {
        ZoneMapRecentre(&m_map, 0, 40, 40);  // a jump: no overlap, rebuilt
        ZoneMapRecentre(&m_map, 0, 0, 0);
        for (int32_t step = 1; step <= 10; ++step)
            ZoneMapRecentre(&m_map, 0, step, 0);
        ZoneMapRecentre(&m_map, 0, 0, 0);
    };
    // The first cycle may grow the pools. The counts are taken after it, and an identical second
    // cycle must get by with what was released.
    cycle();
    EXPECT_EQ(snapshot(), before);
    unsigned pooled[ZONE_SLOTS_PER_CHUNK];
    for (uint32_t n = 0; n < ZONE_SLOTS_PER_CHUNK; ++n)
        pooled[n] = m_map.pools[n].Count();
    cycle();
    for (uint32_t n = 0; n < ZONE_SLOTS_PER_CHUNK; ++n)
        EXPECT_EQ(m_map.pools[n].Count(), pooled[n]) << n;
}

TEST_F(ZoneMapFixture, WholeMapPlacementsMatchPopulatingEveryChunkOnceCoarserFirst) {
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l)
        ZoneMapRecentre(&m_map, l, 3, 3);
    // Only the bits from the mask shift upwards are compared: the pass moves props within the
    // pools, so the part that locates them may change, but the mask of a window chunk must
    // survive.
    const uint32_t word = ZoneMapGetSlot(m_map, 1, 3, 3);
    TArray<ZonePlacement> placements;
    ZoneMapGeneratePlacements(&m_map, 1, false, &placements);
    EXPECT_EQ(ZoneMapGetSlot(m_map, 1, 3, 3) >> ZONE_SLOT_MASK_SHIFT, word >> ZONE_SLOT_MASK_SHIFT);
    std::vector<std::string> got;
    for (const ZonePlacement& p : placements)
        got.push_back(ZoneMapTestLine(p));

    ZoneMapTestStore store;
    // The reference runs the populator directly on a store that never drops a chunk, where the map
    // has to manage with its windows.
    ZonePopulator reference;
    reference.set = &m_set;
    reference.slots = &store;
    TArray<ZonePlacement> expected;
    ZoneSetSetOutput(&reference, &expected, false);
    // Counts down from level 4 to 1. A finer chunk takes the coarser props around it into account
    // through the slots, so these must be stored first.
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 1;) {
        // The window of the whole map, not the active one around the camera.
        const ZoneWindow& w = m_map.levels[l].map;
        for (int32_t cy = w.y0; cy < w.y1; ++cy)
            for (int32_t cx = w.x0; cx < w.x1; ++cx)
                ZoneSetPopulateChunk(&reference, l, cx, cy);
    }
    // Detaches the list, so the populator no longer writes to it.
    ZoneSetSetOutput(&reference, nullptr, false);
    std::vector<std::string> want;
    for (const ZonePlacement& p : expected)
        want.push_back(ZoneMapTestLine(p));
    EXPECT_GT(want.size(), 100u);
    // The two passes may visit chunks in a different order, so the lines are compared as sorted
    // sets, duplicates included.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(ZoneMapFixture, CameraMovesRecentreByLevelAndBlock) {
    auto window = [&](uint32_t l) {
        const ZoneWindow& w = m_map.levels[l].active;
        return std::make_tuple(w.x0, w.y0, w.x1, w.y1);
    };
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});  // the first update builds all
    EXPECT_EQ(window(0), std::make_tuple(-24, -24, 24, 24));
    // Level 4 has a range of 11 chunks, but the map is just 8 of its 1536-unit chunks wide.
    EXPECT_EQ(window(4), std::make_tuple(-4, -4, 4, 4));       // clipped to the map window
    ZoneMapUpdateCamera(&m_map, {10 + 85, 10, 0}, {5, 5, 5});  // within chunk 0
    EXPECT_EQ(m_map.toTarget.x, 5.0f - 95.0f) << "the lists are rebuilt from the new place";
    EXPECT_EQ(m_map.target.x, 0.0f);  // the target is not taken with a move
    EXPECT_EQ(window(0), std::make_tuple(-24, -24, 24, 24));
    // The same position again: without a move the changed target is taken.
    ZoneMapUpdateCamera(&m_map, {10 + 85, 10, 0}, {5, 5, 5});
    EXPECT_EQ(m_map.target.x, 5.0f);
    // x = 289 is level-0 chunk 3, still in block 0 to 3, so that window stays. On level 1, with
    // chunks of 192 units and no blocks, it is chunk 1, and the window shifts to 1 - 24 = -23.
    ZoneMapUpdateCamera(&m_map, {3 * 96 + 1, 10, 0}, {5, 5, 5});  // chunk 3: the same block
    EXPECT_EQ(window(0), std::make_tuple(-24, -24, 24, 24));
    EXPECT_EQ(window(1), std::make_tuple(-23, -24, 25, 24));
    ZoneMapUpdateCamera(&m_map, {4 * 96 + 1, 10, 0}, {5, 5, 5});  // a new block
    EXPECT_EQ(window(0), std::make_tuple(-20, -24, 28, 24));
    // x = 3553 is chunk 37, whose block starts at 36, so the window is 36 - 24 = 12 to 60.
    ZoneMapUpdateCamera(&m_map, {(4 + 33) * 96 + 1, 10, 0}, {5, 5, 5});  // a jump
    EXPECT_EQ(window(0), std::make_tuple(12, -24, 60, 24));
    // A camera off every grid keeps the windows where they are: not a
    // number, an infinity, or so far out that its chunk has no integer.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -1e12 / 96 is about -1e10, beyond a 32-bit integer, so being finite is not enough: the range
    // must be checked before the conversion.
    for (const Coord3f& lost : {Coord3f{nan, 10, 0}, Coord3f{10, INFINITY, 0},
                                Coord3f{3e38f, 10, 0}, Coord3f{10, -1e12f, 0}}) {
        ZoneMapUpdateCamera(&m_map, lost, {5, 5, 5});
        EXPECT_EQ(window(0), std::make_tuple(12, -24, 60, 24)) << lost.x << " " << lost.y;
    }
}

TEST_F(ZoneMapFixture, InitialOpacityFadesFromTheNearToTheFarDistance) {
    // Puts the camera at the origin, so a prop's x below is its distance.
    ZoneMapUpdateCamera(&m_map, {0, 0, 0}, {0, 0, 0});
    IZones::Prop prop{};
    prop.mipLevel = 1;
    // The near distance comes from the layer and the far one from the level, so a prop made by
    // hand needs both set.
    prop.layer = &m_defs.Get(1)->layers[1];
    const float nearDist = prop.layer->fadeStart, farDist = ZoneMapFar(m_map, 1);
    EXPECT_EQ(farDist, 4416.0f);
    const std::pair<float, float> cases[] = {{0.0f, 1.0f},
                                             {nearDist, 1.0f},
                                             {(nearDist + farDist) / 2, 0.5f},
                                             {farDist, 0.0f},
                                             {farDist + 100, 0.0f}};
    for (const auto& [x, opacity] : cases) {
        prop.position = {x, 0, 0};
        EXPECT_NEAR(m_map.InitOpacity(prop), opacity, 1e-4) << x;
    }
}

TEST_F(ZoneMapFixture, VisibleListsFollowTheGridsOfEachLevel) {
    auto sorted = [](const TArray<IZones::Prop*>& list) {
        std::vector<const IZones::Prop*> out(list.begin(), list.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto slotProps = [](const IZones::Prop* props, uint32_t count) {
        std::vector<const IZones::Prop*> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(props + i);
        return out;
    };
    m_grids.Fill(1, ~0u);  // every chunk reflected, none seen
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});
    // The update must leave the lists valid, since rendering asserts it.
    EXPECT_FALSE(m_map.propsInvalid);
    const auto all = ZoneMapTestWindowProps();
    ASSERT_GT(all.size(), 50u);
    EXPECT_TRUE(m_map.visible[ZONE_PASS_NORMAL].Count() == 0u);
    EXPECT_EQ(sorted(m_map.visible[ZONE_PASS_REFLECTION]), all);

    // One seen level-1 chunk: the camera's terrain chunk is column 2, row 1
    // (from the top), so chunk (cx, cy) is bit column cx + 32 + (12 - 2) x 16
    // and row 31 - cy + (12 - 1) x 16.
    m_grids.Fill(1, 0u);
    int32_t cx = 0, cy = 0;
    uint32_t count = 0, mask = 0;
    const IZones::Prop* props = nullptr;
    // Looks along row 5 for a chunk with props. The loop increments once more after finding one,
    // which the decrement below undoes; if there is none, count stays 0 and the assertion stops
    // the test.
    for (cx = 0; !count && cx < 16; ++cx)
        props = m_map.GetSlot(1, cx, 5, &count, &mask);
    --cx;
    cy = 5;
    ASSERT_GT(count, 0u);
    // A terrain chunk is 16 level-1 chunks wide and the camera's chunk sits at 12 in the grid,
    // hence 160 and 176. For cx = 0 this is column 192; cy = 5 is row 31 - 5 + 176 = 202, as rows
    // run down while cy runs up.
    m_grids.Set(0, 0, uint32_t(cx + 32 + 160), uint32_t(31 - cy + 176));
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {1, 0, 0});  // a target change rebuilds the lists
    EXPECT_EQ(sorted(m_map.visible[ZONE_PASS_NORMAL]), slotProps(props, count));
    EXPECT_TRUE(m_map.visible[ZONE_PASS_REFLECTION].Count() == 0u);

    // The whole-map pass moves the props in their pools; the lists follow.
    const unsigned listed = m_map.visible[ZONE_PASS_NORMAL].Count();
    TArray<ZonePlacement> placements;
    ZoneMapGeneratePlacements(&m_map, 1, false, &placements);
    EXPECT_FALSE(m_map.propsInvalid);
    ASSERT_EQ(m_map.visible[ZONE_PASS_NORMAL].Count(), listed);
    // Fetched again because the pointer taken before the pass is stale. The list must name the
    // moved props, not their old places.
    props = m_map.GetSlot(1, cx, cy, &count, &mask);
    EXPECT_EQ(sorted(m_map.visible[ZONE_PASS_NORMAL]), slotProps(props, count));
}

TEST_F(ZoneMapFixture, RenderWithoutACameraUpdateBreaksTheContract) {
    TArray<HGrModel> list;
    // No camera update has run, so the lists are still marked invalid and rendering must stop at
    // its assertion. The death test runs the call in a child process.
    EXPECT_DEATH(ZoneMapRender(&m_map, ZONE_PASS_NORMAL, 0.1f, 0.0f, 1, &list),
                 Literal("!m_propsInvalid"));
}

// Props of levels 1 to 4 get models where they stand; a pass animates the
// seen ones within the far distance once a frame by jittered steps and
// fades them by distance; released chunks close their models.
TEST_F(ZoneMapFixture, PropsAreModelledAnimatedFadedAndClosed) {
    CModelFake::File file;
    m_models.AddFile(u"a.mdl", file);
    m_models.AddFile(u"b.mdl", file);
    m_grids.Fill(0, ~0u);
    m_grids.Fill(1, ~0u);
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});
    const auto all = ZoneMapTestWindowProps();
    // One live model for each prop of levels 1 to 4 in the windows: none missing, none left over.
    ASSERT_EQ(m_models.LiveModels(), all.size());
    const IZones::Prop& first = *all.front();
    // The prop keeps the fake's model handle under the graphics type, so the cast gives back the
    // handle the fake knows.
    const CModelFake::CModel* model = m_models.Get(reinterpret_cast<HModel>(first.model));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->sortGroup, ZONE_SORT_GROUP);
    EXPECT_EQ(model->scale, first.scale);
    EXPECT_EQ(model->opacity, std::lround(first.opacity * 255.0f));
    EXPECT_EQ(model->distanceLimit, first.layer->modelDist[first.modelIndex]);
    EXPECT_EQ(model->position.x, first.position.x);

    const float jitter[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    TArray<HGrModel> list;
    ZoneMapRender(&m_map, ZONE_PASS_NORMAL, 0.5f, 0.0f, 7, &list);
    // The jitter index starts at the frame number and is raised before use: the first animated
    // prop has k = 8, entry 0, and a step of 0.5; the second has k = 9 and 0.5 x 1.01 = 0.505.
    // Skipped props do not raise k, so the loop must follow the order of the list.
    uint32_t k = 7, animated = 0, skipped = 0;
    const IZones::Prop* inside = nullptr;
    for (const IZones::Prop* prop : m_map.visible[ZONE_PASS_NORMAL]) {
        const CModelFake::CModel* m = m_models.Get(reinterpret_cast<HModel>(prop->model));
        const float dx = prop->position.x - 10, dy = prop->position.y - 10;
        const float farDist = ZoneMapFar(m_map, prop->mipLevel);
        // Distance is taken in the ground plane, and a prop exactly at the far distance is already
        // skipped.
        if (dx * dx + dy * dy >= farDist * farDist) {
            EXPECT_TRUE(m->animations.empty());
            ++skipped;
            continue;
        }
        ++k;
        ++animated;
        inside = prop;
        ASSERT_EQ(m->animations.size(), 1u);
        EXPECT_EQ(m->animations[0].seconds, 0.5f * jitter[k & 3]);
        EXPECT_EQ(m->animations[0].flags, 0u);
        const float nearDist = ZoneMapNear(*prop);
        const float d = std::sqrt(dx * dx + dy * dy);
        // Falls linearly from 1 at the near distance to 0 at the far one. The model receives the
        // same value scaled to 0 to 255 and rounded.
        const float opacity = d > nearDist ? (farDist - d) / (farDist - nearDist) : 1.0f;
        EXPECT_NEAR(prop->opacity, opacity, 1e-5f);
        EXPECT_EQ(m->opacity, std::lround(prop->opacity * 255.0f));
    }
    EXPECT_GT(animated, 20u);
    // The windows are square and reach past the far distance, so some listed props must be
    // skipped; otherwise that branch would go untested.
    EXPECT_GT(skipped, 0u);
    // The same frame again, and its reflection pass: steps of 0.
    ZoneMapRender(&m_map, ZONE_PASS_NORMAL, 0.5f, 0.0f, 7, &list);
    ZoneMapRender(&m_map, ZONE_PASS_REFLECTION, 0.5f, 0.0f, 7, &list);
    const CModelFake::CModel* m = m_models.Get(reinterpret_cast<HModel>(inside->model));
    ASSERT_EQ(m->animations.size(), 3u);
    EXPECT_EQ(m->animations[1].seconds, 0.0f);
    EXPECT_EQ(m->animations.back().seconds, 0.0f);
    EXPECT_EQ(m->animations.back().flags, 2u);

    ZoneMapUpdateCamera(&m_map, {5000, -5000, 0}, {0, 0, 0});  // a jump: new windows
    EXPECT_EQ(m_models.LiveModels(), ZoneMapTestWindowProps().size());
    TArray<ZonePlacement> placements;
    ZoneMapGeneratePlacements(&m_map, 1, false, &placements);
    // The whole-map pass populates chunks outside the windows as well, and must leave no models
    // behind for them.
    EXPECT_EQ(m_models.LiveModels(), ZoneMapTestWindowProps().size());
}

// The cluster-model table is indexed by the models record's own numbering:
// a first name that no definition draws leaves entry 1 empty, and every
// level-0 prop keeps its own mesh and atlas rows in its block's cluster.
// Clusters fade with distance, are listed from the level-1 grid and drawn
// by the render pass, and close with their blocks.
TEST_F(ZoneMapFixture, ClustersDrawEachPropWithItsOwnModel) {
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    GrDeviceResetInterfaceChoice();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(device, nullptr);
    CZoneModels models;
    ZoneMapTestClusterModels(&models);
    // Packs the textures of the cluster models into the atlas, so the models must be registered
    // and the device created before it.
    ZoneMapFinishImport(&m_map);
    ASSERT_NE(m_map.atlas, nullptr);
    // Three names plus the unused entry 0.
    ASSERT_EQ(m_map.clusterModels.Count(), 4u);
    EXPECT_EQ(m_map.clusterModels[1].geoset, nullptr) << "drawn by no definition";
    const float atlasWidth = 128.0f;  // 64 x 64 beside 32 x 32
    // row0[0] is the texture's left edge as a fraction of the atlas width: 64 / 128 = 0.5 for
    // a.mdl and 32 / 128 = 0.25 for b.mdl.
    EXPECT_EQ(m_map.clusterModels[2].row0[0] * atlasWidth, 64.0f);
    EXPECT_EQ(m_map.clusterModels[3].row0[0] * atlasWidth, 32.0f);

    m_grids.Fill(0, ~0u);
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});
    ZoneCluster* cluster = ZoneMapClusterAt(&m_map, -4, -4);
    ASSERT_NE(cluster->model, nullptr);
    // The block covers chunks -4 to -1, that is -384 to 0, with its middle at -192. Its terrain
    // chunk starts at -3072, hence the offset of 3072.
    EXPECT_EQ(cluster->centre.x, -192.0f);
    EXPECT_EQ(cluster->texOffset.x, 3072.0f) << "minus the terrain chunk's left edge";
    EXPECT_EQ(cluster->texOffset.y, 3072.0f) << "minus its lower edge";
    // Collected row by row and prop by prop, the order in which the cluster's vertices are laid
    // out; quad i below belongs to indices[i]. On level 0 the model field is a table index and not
    // a handle.
    std::vector<uint32_t> indices;
    for (int32_t cy = -4; cy < 0; ++cy)
        for (int32_t cx = -4; cx < 0; ++cx) {
            uint32_t count = 0, mask = 0;
            const IZones::Prop* props = m_map.GetSlot(0, cx, cy, &count, &mask);
            for (uint32_t i = 0; i < count; ++i)
                indices.push_back(uint32_t(props[i].model));
        }
    ASSERT_GT(indices.size(), 4u);
    // Without a prop of b.mdl the loop below could not tell a mixed-up table from a right one.
    EXPECT_NE(std::count(indices.begin(), indices.end(), 3u), 0);
    const CIGrGeosetData* data = IGrModelFromHandle(cluster->model)->m_submodel[0].geoset->m_data;
    ASSERT_EQ(data->m_vertexCount, 4 * indices.size());
    // Each quad's third corner has u = 1: its u' is row0[0] + row0[2].
    const uint32_t uvAt = GrFvfGetOffset(data->m_fvf, GR_FVF_TEXCOORD0);
    for (size_t i = 0; i < indices.size(); ++i) {
        float uv[2];
        // Vertex 4i + 2 is the third corner of quad i. The bytes are copied out because the vertex
        // data is an untyped buffer.
        memcpy(uv, data->m_vertices.Ptr() + (4 * i + 2) * data->m_vertexSize + uvAt, sizeof uv);
        const ZoneClusterModel& m = m_map.clusterModels[indices[i]];
        EXPECT_FLOAT_EQ(uv[0], m.row0[0] + m.row0[2]) << i;
    }

    // Listed from the level-1 grid, drawn, and faded from 1440 to 2208 units.
    const auto& listed = m_map.visibleClusters[ZONE_PASS_NORMAL];
    EXPECT_NE(std::find(listed.begin(), listed.end(), cluster), listed.end());
    TArray<HGrModel> list;
    ZoneMapRender(&m_map, ZONE_PASS_NORMAL, 0.5f, 2.0f, 1, &list);
    EXPECT_NE(std::find(list.begin(), list.end(), cluster->model), list.end());
    // Wind speed 2 for half a second.
    EXPECT_FLOAT_EQ(m_map.windPhase, 1.0f);
    // The fade spans 2208 - 1440 = 768 units; halfway, at 1824, alpha is 127.5 and rounds to 128.
    const std::pair<float, int> fades[] = {{1440.0f, 255}, {1824.0f, 128}, {2208.0f, 0}};
    for (const auto& [d, alpha] : fades) {
        m_map.position = {cluster->centre.x + d, cluster->centre.y, 0};
        ZoneClusterUpdateOpacity(m_map, cluster);
        EXPECT_EQ(cluster->alpha, alpha) << d;
    }

    // A jump closes the block's cluster; destruction closes the rest.
    ZoneMapUpdateCamera(&m_map, {5000, -5000, 0}, {0, 0, 0});
    const ZoneCluster* after = ZoneMapClusterAt(&m_map, -4, -4);
    // The place in the table may have been taken over by another block, so either it has no model
    // or it belongs to different coordinates.
    EXPECT_TRUE(!after->model || after->bx != -4 || after->by != -4);
    // The fixture's map outlives this test body, so the clusters and the atlas are closed here,
    // while the device that made them still exists.
    ZoneClustersDestroy(&m_map);
    EXPECT_EQ(m_map.atlas, nullptr);
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
    GrTransformReset();
}

TEST(ZoneMapWind, ThePhaseStaysWithinATurn) {
    CZoneMap map(kZoneMapTestWorld, 0, 1, false);
    ZoneMapSetWind(&map, 1.0f, 4.0f);
    EXPECT_FLOAT_EQ(map.windPhase, 4.0f);
    ZoneMapSetWind(&map, 1.0f, 4.0f);
    // The second call would reach 8, past a full turn of 6.2831855, and wraps to about 1.717.
    EXPECT_NEAR(map.windPhase, 8.0f - 6.2831855f, 1e-5f);
    // A phase that is not a number would stay so through later additions, so the step is dropped
    // and the old phase kept.
    ZoneMapSetWind(&map, 1.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(map.windPhase, 8.0f - 6.2831855f, 1e-5f);
}

// The whole-map placements of levels 2 to 4 of the fixture's map, in the
// pass's order, as text: the path and sight builders depend on every digit.
TEST_F(ZoneMapFixture, WholeMapPlacementsGolden) {
    TArray<ZonePlacement> placements;
    // Nothing is sorted here, so a change in the order of the placements fails as well as a change
    // in a digit.
    ZoneMapGeneratePlacements(&m_map, 2, false, &placements);
    std::string trace;
    for (const ZonePlacement& p : placements)
        trace += ZoneMapTestLine(p) + "\n";
    EXPECT_GT(placements.Count(), 50u);
    GoldenCompare(GoldenPath("tests/Engine/Map/Golden", "ZoneMapPlacements"), trace);
}

// Imported where no graphics device is at hand, the atlas waits for the
// first camera update that has one, which then builds the clusters.
TEST_F(ZoneMapFixture, TheAtlasWaitsForAGraphicsDevice) {
    CZoneModels models;
    ZoneMapTestClusterModels(&models);
    ZoneMapFinishImport(&m_map);
    EXPECT_TRUE(m_map.atlasPending);
    EXPECT_EQ(m_map.atlas, nullptr);
    // Without a device the update still populates the windows, but the clusters get no models and
    // the atlas stays pending.
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});
    EXPECT_EQ(ZoneMapClusterAt(&m_map, -4, -4)->model, nullptr);

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    GrDeviceResetInterfaceChoice();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(device, nullptr);
    // Position and target are the same as before, so the pending atlas alone must make this update
    // build the clusters of blocks that are already populated.
    ZoneMapUpdateCamera(&m_map, {10, 10, 0}, {0, 0, 0});
    EXPECT_FALSE(m_map.atlasPending);
    EXPECT_NE(m_map.atlas, nullptr);
    EXPECT_NE(ZoneMapClusterAt(&m_map, -4, -4)->model, nullptr);
    // The atlas and the cluster models go before their device, as the fixture's map is destroyed
    // only after the test body.
    ZoneClustersDestroy(&m_map);
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
    GrTransformReset();
}
