// Map preferences (the high-detail switch with and without a map, bounds
// clamped, unknown indices), the path overlay's image sizes and mask
// expansion, the toggle, and the normal of points the terrain does not
// cover.
#include "Engine/Map/MapAccess.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnModel.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlOptions.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A snapshot of the settings that the high-detail preference drives in the environment, zone,
// terrain and model code. They live outside the map, so tests compare snapshots taken before and
// after a switch.
struct MapAccessDetail {
    float fog;
    uint32_t zones, terrain;
    float lodScale;
    bool fullDetail, noImpostors;

    static MapAccessDetail Now() {
        // The values are listed in the order of the fields; zones and terrain share a type, so
        // swapping them would still compile.
        return MapAccessDetail{EnvGetFogScale(), ZoneMapGetDetail(),      TrnGetDetailScale(),
                               TrnGetLodScale(), ModelFullDetailForced(), ModelImpostorsDisabled()};
    }
};

// Runs each test with its own property context and puts back the process-wide preferences
// afterwards, so that tests do not depend on their order. No map is created in SetUp, because some
// tests check the behaviour without one.
class MapAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        // These two are saved here because the tests change them through MapSetPref, and TearDown
        // writes them back by hand after the general reset.
        m_reflections = TrnPrefsGet(TRN_PREF_REFLECTIONS);
        m_quality = TrnPrefsGet(TRN_PREF_TEX_QUALITY);
    }
    void TearDown() override {
        // The map is destroyed while the property context is still current, and the context is
        // unset before it is destroyed, so the current pointer does not name a dead object.
        // MapDestroy also runs after tests that made no map.
        MapResetPrefs();
        TrnPrefsSet(TRN_PREF_REFLECTIONS, m_reflections);
        TrnPrefsSet(TRN_PREF_TEX_QUALITY, m_quality);
        MapDestroy();
        GrLightShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    // Creates a map without file data. It may be called while a map is already current, as the
    // test of stored preferences does. A failed ASSERT here leaves only this helper, not the
    // calling test.
    void NewMap() {
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    }

    PropContext* m_props = nullptr;
    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the map.
    CModelFake m_modelFake;
    uint32_t m_reflections = 0, m_quality = 0;
};

TEST_F(MapAccessTest, HighDetailSwitchesOnceAndOffRestores) {
    NewMap();
    const MapAccessDetail before = MapAccessDetail::Now();
    // A non-zero value counts as on and reads back as 1. The second call must change nothing: the
    // model switches are counters, and if it raised them again, the single switch-off below would
    // leave them on.
    MapSetPref(MAP_PREF_HIGH_DETAIL, 5);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 5);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 1u);
    const MapAccessDetail on = MapAccessDetail::Now();
    EXPECT_EQ(on.fog, MAP_HIGH_DETAIL_FOG_SCALE);
    EXPECT_EQ(on.zones, 2u);
    EXPECT_EQ(on.terrain, 2u);
    EXPECT_FLOAT_EQ(on.lodScale, 0.1f);
    EXPECT_TRUE(on.fullDetail);
    EXPECT_TRUE(on.noImpostors);
    // The switch must also reach the current map's terrain, whose update state is told to
    // reevaluate.
    EXPECT_NE(MapGetCurrentData()->terrain->update->flags & TRN_UPDATE_REEVALUATE, 0u);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    const MapAccessDetail off = MapAccessDetail::Now();
    EXPECT_EQ(off.fog, 1.0f);
    EXPECT_EQ(off.zones, 1u);
    EXPECT_EQ(off.terrain, 1u);
    EXPECT_EQ(off.lodScale, 1.0f);
    // Switched on once: one step down leaves the counters where they were.
    EXPECT_EQ(off.fullDetail, before.fullDetail);
    EXPECT_EQ(off.noImpostors, before.noImpostors);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 0u);
}

TEST_F(MapAccessTest, HighDetailWithoutAMap) {
    // The settings in the snapshot are global and must change even when there is no current map to
    // notify.
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    const MapAccessDetail on = MapAccessDetail::Now();
    EXPECT_EQ(on.zones, 2u);
    EXPECT_FLOAT_EQ(on.lodScale, 0.1f);
    EXPECT_TRUE(on.fullDetail);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_FALSE(ModelFullDetailForced());
}

TEST_F(MapAccessTest, StoredPreferencesBoundsAndUnknownIndices) {
    NewMap();
    struct Case {
        uint32_t index, value, want;
    };
    // The cases run in order on the same preferences, so the last value given for each index is
    // the one that stays. For texture quality 4 is kept, while 5 is over the bound and comes back
    // as 4.
    const Case cases[] = {
        {MAP_PREF_DRAW_DETAIL, 1, 1},
        {MAP_PREF_REFLECTIONS, 3, 3},
        {MAP_PREF_REFLECTIONS, 9, MAP_PREF_REFLECTIONS_TERM - 1},
        {TRN_PREF_TEX_QUALITY, 4, 4},
        {TRN_PREF_TEX_QUALITY, 5, MAP_PREF_TEX_QUALITY_TERM - 1},
        {MAP_PREF_HIGH_DETAIL, 1, 1},
    };
    // Opened after NewMap, so that lines from creating the map do not enter the count below.
    CLogCapture log;
    for (const Case& c : cases) {
        MapSetPref(c.index, c.value);
        EXPECT_EQ(MapGetPref(c.index), c.want) << c.index << " " << c.value;
    }
    EXPECT_EQ(log.Drain().size(), 2u);  // one line per clamped preference
    // The map's own copy must hold the clamped value, not the 9 that was passed.
    EXPECT_EQ(MapGetCurrentData()->prefReflections, MAP_PREF_REFLECTIONS_TERM - 1);
    EXPECT_EQ(MapGetCurrentData()->prefDrawDetail, 1u);
    const MapAccessDetail before = MapAccessDetail::Now();
    // Setting an unknown index is ignored without touching any preference, whereas reading one, at
    // the end of this test, is a fatal error.
    MapSetPref(7, 1);
    const MapAccessDetail after = MapAccessDetail::Now();
    EXPECT_EQ(after.fog, before.fog);
    EXPECT_EQ(after.zones, before.zones);
    // Ordered by preference index, with the values left by the loop above.
    const uint32_t kept[MAP_PREFS] = {1, MAP_PREF_REFLECTIONS_TERM - 1,
                                      MAP_PREF_TEX_QUALITY_TERM - 1, 1};
    for (uint32_t index = 0; index < MAP_PREFS; ++index)
        EXPECT_EQ(MapGetPref(index), kept[index]) << index;
    EXPECT_DEATH(MapGetPref(MAP_PREFS), "preference index");
}

TEST_F(MapAccessTest, ANewMapDrawsWithTheStoredPreferences) {
    NewMap();
    EXPECT_EQ(MapGetCurrentData()->prefReflections, MAP_PREF_DEFAULT_REFLECTIONS);
    MapSetPref(MAP_PREF_DRAW_DETAIL, 1);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    // The second map is made while the first still stands. Its values must come from the stored
    // preferences, since its own data is new.
    NewMap();
    EXPECT_EQ(MapGetCurrentData()->prefDrawDetail, 1u);
    EXPECT_EQ(MapGetCurrentData()->prefReflections, 3u);
    MapDestroy();
    // Set with no map at all, the value has to wait in the store until the next map picks it up.
    MapSetPref(MAP_PREF_REFLECTIONS, 1);
    NewMap();
    EXPECT_EQ(MapGetCurrentData()->prefReflections, 1u);
}

TEST(MapAccessMask, OverlayImageSizes) {
    struct Case {
        Coord2u tiles, want;
    };
    // Sizes round up to powers of two, 100 to 128 and 30 to 32, but the image is not left taller
    // than wide: 30 by 100 becomes 128 by 128, while 100 by 30 keeps its height of 32.
    const Case cases[] = {
        {{100, 30}, {128, 32}},
        {{30, 100}, {128, 128}},
        {{64, 64}, {64, 64}},
        {{1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        const Coord2u dims = MapPathOverlayDims(c.tiles);
        EXPECT_EQ(dims.x, c.want.x) << c.tiles.x << "x" << c.tiles.y;
        EXPECT_EQ(dims.y, c.want.y) << c.tiles.x << "x" << c.tiles.y;
    }
}

TEST(MapAccessMask, ExpansionOfEqualAndStretchedMasks) {
    // With equal sizes a set tile gives the same pixel whatever its non-zero byte, so 1 and 7 both
    // come out as 0x7800.
    const uint8_t equal[4] = {0, 1, 7, 0};
    uint16_t out[4] = {};
    MapExpandMask({2, 2}, equal, {2, 2}, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x7800u);
    EXPECT_EQ(out[2], 0x7800u);
    // Three tiles over four pixels: the second pixel covers a third of a set tile.
    const uint8_t row[3] = {1, 0, 0};
    // Each pixel spans 0.75 tile, so the second runs from 0.75 to 1.5 and shares 0.25 with the set
    // tile, a third of its width. 0x7800 is 15 << 11, and a third of 15 is 5: 5 << 11 is 0x2800.
    // The output still holds the first result, so the zeros show that every pixel is written.
    MapExpandMask({3, 1}, row, {4, 1}, out);
    EXPECT_EQ(out[0], 0x7800u);
    EXPECT_EQ(out[1], 0x2800u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], 0u);
}

// The sums of area x 256 x byte pass 32 bits here; wrapped, the pixels
// would come out nearly black.
TEST(MapAccessMask, LargeMasksSumIn64Bits) {
    // Both ratios lie just under two, so pixels straddle tile borders. The mask is uniform, so the
    // first, an inner and the last pixel must agree.
    const Coord2u src{2049, 257}, dst{4096, 512};
    std::vector<uint8_t> mask(size_t(src.x) * src.y, 32);
    std::vector<uint16_t> image(size_t(dst.x) * dst.y);
    MapExpandMask(src, mask.data(), dst, image.data());
    for (size_t i : {size_t(0), size_t(777), image.size() - 1})
        EXPECT_EQ(image[i], 0xF800u) << i;
}

TEST_F(MapAccessTest, TwoPathOverlayTogglesLeaveItHidden) {
    NewMap();
    MapData* map = MapGetCurrentData();
    // The map's flag and the terrain's display mode must change together in both directions;
    // otherwise the flag would say hidden while the terrain still draws the overlay.
    MapTogglePathOverlay();
    EXPECT_EQ(map->pathOverlay, 1u);
    EXPECT_EQ(map->terrain->tex.displayMode, TRN_DISPLAY_OVERLAY);
    MapTogglePathOverlay();
    EXPECT_EQ(map->pathOverlay, 0u);
    EXPECT_EQ(map->terrain->tex.displayMode, 0u);
}

TEST_F(MapAccessTest, NormalsOfPointsOffTheTerrainAndOnOtherPlanes) {
    // No map is needed for another plane.
    Coord3f n{};
    MapGetNormal(MapPoint{0.0f, 0.0f, 3, 0}, 50.0f, &n);
    // Height grows towards negative z, so -1 is straight up.
    EXPECT_EQ(n.z, -1.0f);
    NewMap();
    // A ramp rising to the right: its normal leans.
    TrnTerrain* terrain = MapGetCurrentData()->terrain;
    // Heights sit at tile corners, one more per side than there are tiles, hence the inclusive
    // bounds.
    for (uint32_t y = 0; y <= terrain->dims.y; ++y)
        for (uint32_t x = 0; x <= terrain->dims.x; ++x)
            terrain->mapMgr->heights.At(x, y) = -10.0f * float(x);
    MapGetNormal(MapPoint{100.0f, 100.0f, 0, 0}, 200.0f, &n);
    EXPECT_GT(std::fabs(n.x), 0.05f);
    struct Case {
        float x, y, r;
    };
    // NaN is in the list because every ordered comparison with it is false, so a range check must
    // be written to reject it. The normal still holds the ramp's lean before the loop, so the
    // first zero in x must have been written by the call.
    const Case off[] = {{9000.0f, 0.0f, 200.0f}, {0.0f, -1.0e9f, 10.0f}, {NAN, 0.0f, 50.0f}};
    for (const Case& c : off) {
        MapGetNormal(MapPoint{c.x, c.y, 0, 0}, c.r, &n);
        EXPECT_EQ(n.x, 0.0f) << c.x << "," << c.y;
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, -1.0f);
    }
}

TEST_F(MapAccessTest, TerrainQueriesAndLightsOfTheCurrentMap) {
    NewMap();
    const TrnGridRect samples = MapInitTerrainQuery();
    // The end is exclusive: samples 0 to 64 are valid, 65 is not.
    EXPECT_EQ(samples.x1, 65u);
    EXPECT_EQ(samples.y1, 65u);
    TrnGridRect rect{};
    ASSERT_TRUE(MapGetTerrainVertexRect(TrnRect{-100.0f, -100.0f, 100.0f, 100.0f}, 1, &rect,
                                        nullptr, nullptr));
    EXPECT_LT(rect.x0, rect.x1);
    EXPECT_EQ(MapGetElementSize(1).x, 96.0f);
    EnvLightGroup blended{}, own{};
    MapGetLight(0, &blended);
    MapGetLight(1, &own);
    EXPECT_EQ(blended.sunIntensity, own.sunIntensity);  // no zones: the same group
    EXPECT_DEATH(MapGetLight(2, &own), "light type");
    EXPECT_DEATH(MapGetElementSize(MAP_ELEMENTS), "MAP_ELEMENTS");
}

TEST_F(MapAccessTest, HeightImageAndTerrainLine) {
    // No map: the plane z = 0, one tile of zeros and the segment's ends.
    CTiledImageSpan<float> span;
    MapGetHeightImage(TrnGridRect{1, 2, 3, 4}, &span);
    EXPECT_EQ(span.X(), 1u);
    EXPECT_EQ(span.Get(), 0.0f);
    TArray<Coord3f> line;
    MapQueryTerrainLine(Coord2f{1, 2}, Coord2f{30, 40}, &line);
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[1].x, 30.0f);
    EXPECT_EQ(line[1].z, 0.0f);
    // The map's terrain: its own samples, no copy, corners of the cells
    // included; the line list is emptied first.
    NewMap();
    TrnMap& field = *MapGetCurrentData()->terrain->mapMgr;
    field.heights.At(3, 4) = -250.0f;
    MapGetHeightImage(TrnGridRect{2, 3, 3, 4}, &span);
    // Seek takes coordinates of the whole field, not offsets into the rectangle. Equal addresses
    // show that the span reads the map's own heights, so it is of use only while that map lives.
    span.Seek(3, 4);
    EXPECT_EQ(&span.Get(), &field.heights.At(3, 4)) << "the far corner of the last cell";
    // A stale point in front would shift the result; the first x being 1 shows that it was
    // dropped.
    line.Add(Coord3f{9, 9, 9});
    MapQueryTerrainLine(Coord2f{1, 2}, Coord2f{30, 40}, &line);
    ASSERT_GE(line.Count(), 2u);
    EXPECT_EQ(line[0].x, 1.0f);
}

TEST_F(MapAccessTest, TerrainTilesAndColoursOfTheCurrentMap) {
    NewMap();
    TrnMap& field = *MapGetCurrentData()->terrain->mapMgr;
    // The two lists run in parallel and are indexed by tile id: id 0 has flags 0x4, id 1 has 0x3c.
    const uint8_t types[2] = {0, 1};
    const uint32_t kinds[2] = {0x4, 0x3c};
    TrnMapSetTileTypes(&field, 2, types);
    TrnMapSetTileFlags(&field, 2, kinds);
    field.tileIds.FillTiles(0);
    field.tileIds.At(3, 4) = 1;
    field.tileIds.At(5, 5) = 7;  // an id past the lists: outside data
    struct Case {
        Coord2u sample;
        bool found;
        uint32_t flags;
    };
    const Case cases[] = {{{3, 4}, true, 0x3c},  {{0, 0}, true, 0x4}, {{5, 5}, false, 0},
                          {{64, 64}, true, 0x4}, {{65, 0}, false, 0}, {{0, 1000}, false, 0}};
    for (const Case& c : cases) {
        // The odd start value shows that a failed lookup writes 0 instead of leaving the caller's
        // variable alone.
        uint32_t flags = 99;
        EXPECT_EQ(MapGetTerrainTile(c.sample, &flags), c.found) << c.sample.x << "," << c.sample.y;
        EXPECT_EQ(flags, c.flags) << c.sample.x << "," << c.sample.y;
    }
    uint32_t count = 0;
    const uint32_t* table = MapGetTerrainTileTable(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(table[1], 0x3cu);
    // A rectangle past the field is clipped to it; one wholly past it is none.
    CTiledImageSpan<uint8_t> span;
    // The end is exclusive, so y 4 to 5 is one row. x is cut at the field's last sample, 64, which
    // leaves 64 - 3 + 1 = 62 tiles, with the single id 1 at (3, 4) among them.
    ASSERT_TRUE(MapGetTerrainTileRect(TrnGridRect{3, 4, 1000, 5}, &span));
    uint32_t seen = 0, ones = 0;
    for (; !span.Done(); span.Next()) {
        ++seen;
        ones += span.Get() == 1;
    }
    EXPECT_EQ(seen, 62u);  // x 3 .. 64
    EXPECT_EQ(ones, 1u);
    EXPECT_FALSE(MapGetTerrainTileRect(TrnGridRect{70, 0, 80, 5}, &span));
    // Equal x bounds make an empty rectangle, refused although it starts inside the field.
    EXPECT_FALSE(MapGetTerrainTileRect(TrnGridRect{5, 5, 5, 9}, &span));
    // The start values differ, so the comparison of the counts cannot pass when neither call
    // writes one.
    uint32_t colours = 99, direct = 98;
    EXPECT_EQ(MapGetTerrainTexture(&colours),
              TrnTexGetTileColours(MapGetCurrentData()->terrain, &direct));
    EXPECT_EQ(colours, direct);
}

TEST_F(MapAccessTest, PathAndVisibilitySwitchesOfTheCurrentMap) {
    NewMap();
    // The map's own path data without a Path chunk holds no area.
    EXPECT_TRUE(MapPathIsEmpty());
    MapData* map = MapGetCurrentData();
    ASSERT_NE(map->path, nullptr);
    EXPECT_TRUE(PathIsEmpty(map->path));
    MapTogglePathDisplay(0xFF00FF00);  // nothing to show: no model, no failure
    TArray<HGrModel> models;
    PathAddDebugModel(map->path, &models);
    EXPECT_EQ(models.Count(), 0u);
    // The visibility switch invalidates the grid each way; twice is as before.
    MapToggleVisDebug();
    // An infinite eye level is the mark of an invalidated grid.
    EXPECT_TRUE(std::isinf(MapVisGetState().eyeLevel));
    MapToggleVisDebug();
    EXPECT_TRUE(std::isinf(MapVisGetState().eyeLevel));
}

}  // namespace
