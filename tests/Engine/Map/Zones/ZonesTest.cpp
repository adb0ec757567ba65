/*
 * Takes zone chunks through their whole path: a strip chunk is turned into a bloat chunk by
 * ZonesBloat, which ZonesCreateFromData imports into a CZones, and the last test does the same
 * inside a map file. The chunks are built from small editable descriptions, so a test can change
 * one value and see whether the chunk is still accepted. Refusals are checked by result and by log
 * line, which is why the log capture is set up before the call under test. Coverage grids are
 * computed in the bloat step and only read by the import, so the two steps have to agree on their
 * layout.
 */
#include "Engine/Map/Zones/Zones.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapData.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const MapParams kZonesTestParams = {-6144, -6144, 6144, 6144, 0, {}};
// Order matters: definitions take their names from this list one after another, as many as their
// layers have models. The two strip definitions below use up all five.
const std::u16string kZonesTestNames =
    ZoneChunk::Names({u"grass.mdl", u"rock.mdl", u"tree.mdl", u"bush.mdl", u"fern.mdl"});

// cumProb and flags hold one entry per model, so both must have the same length.
ZoneChunk::Layer ZonesTestLayer(float spacing, unsigned models) {
    ZoneChunk::Layer layer;
    layer.spacing = spacing;
    layer.cumProb.assign(models, 1.0f);
    layer.flags.assign(models, 0);
    return layer;
}

// A bloat chunk of one level-1 definition (id 1, one model) and the zones.
ZoneChunk::Bloat ZonesTestBloat(std::vector<ZoneChunk::Zone> zones) {
    ZoneChunk::Bloat b;
    ZoneChunk::Def def;
    def.layers = {ZonesTestLayer(20.0f, 1)};
    b.defs = {def};
    b.zones = std::move(zones);
    return b;
}

ZoneChunk::Zone ZonesTestZone(ZoneChunk::Vertices vertices, uint32_t defId = 1) {
    ZoneChunk::Zone z;
    z.defId = defId;
    z.vertices = std::move(vertices);
    return z;
}

// Owns the imported object for the length of a test; zones is null when the chunk was refused. It
// must not be copied, since both copies would destroy the same object. Tests pass temporaries for
// the chunk and go on reading the zones, so the import may not keep pointers into its bytes.
struct ZonesTestImported {
    CZones* zones;
    explicit ZonesTestImported(const ZoneChunk::Bytes& chunk,
                               const std::u16string& names = kZonesTestNames)
        : zones(ZonesCreateFromData(kZonesTestParams, 0, uint32_t(chunk.size()), chunk.data(),
                                    names.c_str())) {}
    ~ZonesTestImported() {
        if (zones)
            ZonesDestroy(zones);
    }
};

// Starts from an empty output, so a refused strip gives back no bytes; look at ok before using the
// result.
ZoneChunk::Bytes ZonesTestBloatBytes(const ZoneChunk::Bytes& strip, bool* ok) {
    TArray<uint8_t> out;
    *ok = ZonesBloat(kZonesTestParams, 0, uint32_t(strip.size()), strip.data(), &out);
    return ZoneChunk::Bytes(out.begin(), out.end());
}

// A strip chunk of two definitions (D = 2 at level 0, D = 3 at levels 0 and
// 2), the models record naming the first four names, and three zones.
ZoneChunk::Strip ZonesTestStrip() {
    ZoneChunk::Strip s;
    ZoneChunk::Def a;
    a.id = 1;
    a.layers = {ZonesTestLayer(5.0f, 2)};
    ZoneChunk::Def b;
    b.id = 2;
    b.name = u"trees";
    b.layers = {ZonesTestLayer(5.0f, 1), ZonesTestLayer(40.0f, 2)};
    s.defs = {a, b};
    // The import refuses a level-0 model that this record does not name. The layers of spacing 5
    // take names 0, 1 and 2, all listed here; the second 1 tests a repeated entry.
    s.models.nameIndices = {0, 1, 2, 1};
    s.models.sizeCodes = {3, 4, 15, 0};
    s.zones = {ZonesTestZone(ZoneChunk::Box(-1000, -1000, 1000, 500), 1),
               ZonesTestZone(ZoneChunk::Regular(12, 3000, 3000, 900), 2),
               ZonesTestZone(ZoneChunk::Box(100, 100, 150, 130), 0)};
    s.zones[0].heightCode = 0;
    s.zones[1].heightCode = 65535;
    s.zones[2].heightCode = 32768;
    return s;
}

}  // namespace

TEST(Zones, AnEmptyChunkImportsIntoAUsableObject) {
    CLogCapture log;
    ZonesTestImported imported(ZoneChunk::Bloat{}.Build(), std::u16string());
    ASSERT_TRUE(imported.zones);
    CZones& zones = *imported.zones;
    EXPECT_EQ(zones.m_set.m_zones.Count(), 0u);
    // One slot exists even without definitions: id 0 is what a zone uses to say that it has none.
    EXPECT_EQ(zones.m_defs.Slots(), 1u);
    TArray<IZones::Zone*> found;
    ZoneSetQueryChunk(&zones.m_set, 2, 0, 0, &found);
    EXPECT_EQ(found.Count(), 0u);
    ZonesSetActive(&zones, false);
    EXPECT_TRUE(zones.m_map.paused);
    ZonesSetActive(&zones, true);
    EXPECT_FALSE(zones.m_map.paused);
    TArray<ZonePlacement> placements;
    ZonesGetPlacements(&zones, 2, true, &placements);
    EXPECT_EQ(placements.Count(), 0u);
    EXPECT_TRUE(log.Drain().empty());
}

TEST(Zones, HundredVerticesAreKeptAndMoreSkippedWithTheirLine) {
    CLogCapture log;
    ZonesTestImported imported(ZonesTestBloat({ZonesTestZone(ZoneChunk::Regular(100, 0, 0, 500)),
                                               ZonesTestZone(ZoneChunk::Regular(101, 0, 0, 500)),
                                               ZonesTestZone(ZoneChunk::Box(0, 0, 10, 10))})
                                   .Build());
    ASSERT_TRUE(imported.zones);
    const CZoneSet& set = imported.zones->m_set;
    // The zone of 101 vertices is dropped alone; the import goes on with the box after it.
    ASSERT_EQ(set.m_zones.Count(), 2u);
    EXPECT_EQ(set.m_zones[0]->vertexCount, 100u);
    EXPECT_EQ(set.m_zones[1]->vertexCount, 4u);
    // The box's vertices follow directly on the first 100, so the skipped zone left none behind.
    EXPECT_EQ(set.m_zones[1]->firstVertex, 100u);
    EXPECT_EQ(set.m_zones[0]->def, imported.zones->m_defs.Get(1));
    // References are counted for the two kept zones only.
    EXPECT_EQ(imported.zones->m_defs.Get(1)->refCount, 2u);
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{u"Zone vertex count exceeded 100"});
}

TEST(Zones, StripChunksBloatTheSameEachTimeAndImport) {
    CLogCapture log;
    bool ok;
    const ZoneChunk::Bytes strip = ZonesTestStrip().Build();
    const ZoneChunk::Bytes first = ZonesTestBloatBytes(strip, &ok);
    ASSERT_TRUE(ok);
    // Equal input must give equal bytes, so nothing uninitialised or left from an earlier run may
    // reach the output.
    EXPECT_EQ(ZonesTestBloatBytes(strip, &ok), first);
    ZonesTestImported imported(first);
    ASSERT_TRUE(imported.zones);
    CZones& zones = *imported.zones;
    const CZoneSet& set = zones.m_set;
    ASSERT_EQ(set.m_zones.Count(), 3u);
    // Height codes 0 and 65535, rounded by the import.
    EXPECT_EQ(set.m_zones[0]->height, -25000.0f);
    EXPECT_EQ(set.m_zones[1]->height, 24999.0f);
    EXPECT_EQ(set.m_zones[2]->def, nullptr);
    // The coverage read back is what a zone set computes for the polygon.
    CZoneDefs defs;
    // Same bounds as the import's parameters, because grids are clipped to the world.
    CZoneSet direct(MapRectF{-6144, -6144, 6144, 6144}, 0, false, &defs);
    for (const IZones::Zone* zone : set.m_zones) {
        // The null coverage makes ZoneCreate compute the grid afresh. The rects compared below
        // include the byte offset, so the zones must be remade in their original order.
        const IZones::Zone* made =
            ZoneCreate(&direct, 0, zone->vertexCount, ZoneVertices(set, *zone), 0, 0.0f, nullptr);
        EXPECT_EQ(std::memcmp(&made->coverage, &zone->coverage, sizeof(ZoneCoverageRect)), 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(set.m_coverage.begin(), set.m_coverage.end()),
              std::vector<uint8_t>(direct.m_coverage.begin(), direct.m_coverage.end()));
    // Level-1 chunk (-2, -2) covers -384 .. -192 both ways, well within the box that starts at
    // -1000.
    EXPECT_EQ(ZoneCoverage(set, *set.m_zones[0], 1, -2, -2), uint32_t(ZONE_CELL_INSIDE));
    // Names in chunk order: the second definition takes the third to fifth.
    const IZones::Def* trees = zones.m_defs.Get(2);
    ASSERT_TRUE(trees);
    // The first definition has two models and took grass and rock, so the second starts at tree.
    EXPECT_EQ(std::u16string(trees->layers[0].modelNames[0]), u"tree.mdl");
    EXPECT_EQ(std::u16string(trees->layers[1].modelNames[1]), u"fern.mdl");
    EXPECT_EQ(trees->layers[1].level, 3u);
    // The lookup ignores case. Cluster indices start at 1, so tree, third in the models record,
    // has index 3.
    EXPECT_EQ(ZoneModelsFindCluster(zones.m_models, u"TREE.mdl")->index, 3u);
    // rock stands second and fourth in the record; the first entry gives the index.
    EXPECT_EQ(ZoneModelsFindCluster(zones.m_models, u"rock.mdl")->index, 2u);
    EXPECT_EQ(ZoneModelsFindCluster(zones.m_models, u"rock.mdl")->texWidth, 32u);
    EXPECT_EQ(ZoneModelsFindCluster(zones.m_models, u"tree.mdl")->texWidth, 2048u);
    // bush is among the names, but the models record does not list it, so it has no cluster.
    EXPECT_EQ(ZoneModelsFindCluster(zones.m_models, u"bush.mdl"), nullptr);
    // Partition queries find the imported zones.
    TArray<IZones::Zone*> found;
    // This chunk covers 1536 .. 3072 both ways. The twelve-sided zone spans 2100 .. 3900 and
    // reaches into it, while both boxes end at or below 1000.
    ZoneSetQueryChunk(&zones.m_set, 4, 1, 1, &found);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], set.m_zones[1]);
    EXPECT_TRUE(log.Drain().empty());
}

TEST(Zones, StripDataIsRefusedWhereItStopsShort) {
    CLogCapture log;
    ZoneChunk::Strip s = ZonesTestStrip();
    // Only the first definition stays, which keeps the offsets below easy to add up. The second
    // zone still names definition 2, and the full strip bloats all the same.
    s.defs.resize(1);
    const ZoneChunk::Bytes full = s.Build();
    // The header (5), tag, 4 skipped, count (9), id (4), name "def" (8),
    // A and D (8), then 25 + 16 bytes of arrays.
    const size_t arraysEnd = 5 + 9 + 4 + 8 + 8 + 25 + 16;
    // The arrays end at byte 75. Cut there, the definition still counts as short; one byte more
    // completes it, and the complaint moves on to the missing record after it.
    struct Case {
        size_t size;
        const char16_t* line;
    } cases[] = {
        {arraysEnd, u"Zones: chunk refused: a short definition"},
        {arraysEnd + 1, u"Zones: chunk refused: a record is missing"},
        {arraysEnd - 1, u"Zones: chunk refused: a short definition"},
        {4, u"Zones: chunk refused: no header"},
        {full.size() - 1, u"Zones: chunk refused: a record is missing"},
        {full.size() - 8, u"Zones: chunk refused: a short zone"},
    };
    for (const Case& c : cases) {
        bool ok;
        TArray<uint8_t> out;
        // A marker byte, to show that a refused chunk does not clear or extend the caller's
        // output.
        out.Add(7);
        EXPECT_FALSE(ZonesBloat(kZonesTestParams, 0, uint32_t(c.size), full.data(), &out));
        EXPECT_EQ(out.Count(), 1u);  // what was there before stays
        EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{c.line}) << c.size;
        // The whole strip must still bloat after a refusal, so no state may linger. It must also
        // log nothing, or the next round would find an extra line.
        ZonesTestBloatBytes(full, &ok);
        EXPECT_TRUE(ok);
    }
}

TEST(Zones, BadStripZonesAreRefusedAndLargeOnesPassWithoutAGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ZoneChunk::Vertices vertices;
        bool bloats;
    } cases[] = {
        {"3 vertices", {{0, 0}, {0, 100}, {100, 0}}, true},
        {"2 vertices", {{0, 0}, {0, 100}}, false},
        {"a NaN", {{0, 0}, {0, nan}, {100, 0}}, false},
        {"an infinity", {{0, 0}, {0, 100}, {INFINITY, 0}}, false},
        {"101 vertices", ZoneChunk::Regular(101, 0, 0, 500), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        ZoneChunk::Strip s = ZonesTestStrip();
        // The good box after the tested zone shows whether the rest of the chunk survives.
        s.zones = {ZonesTestZone(c.vertices, 1), ZonesTestZone(ZoneChunk::Box(0, 0, 500, 500))};
        bool ok;
        const ZoneChunk::Bytes bloat = ZonesTestBloatBytes(s.Build(), &ok);
        EXPECT_EQ(ok, c.bloats);
        if (!ok)
            continue;
        ZonesTestImported imported(bloat);
        ASSERT_TRUE(imported.zones);
        // Bloating lets 101 vertices through, and the import then skips that zone, which leaves
        // only the box.
        EXPECT_EQ(imported.zones->m_set.m_zones.Count(), c.vertices.size() > 100 ? 1u : 2u);
    }
}

TEST(Zones, ImportedDataBreakingTheInvariantsIsRefusedAtItsBoundary) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Change = std::function<void(ZoneChunk::Bloat*)>;
    // Rewrites the first zone's grid in the order offset, x0, y0, x1, y1. The cases copy this
    // helper into their own lambdas.
    auto rect = [](ZoneChunk::Bloat* b, uint32_t offset, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1) {
        ZoneChunk::Zone& z = b->zones[0];
        z.coverageOffset = offset;
        z.rect[0] = x0, z.rect[1] = y0, z.rect[2] = x1, z.rect[3] = y1;
    };
    // -big - 1 is the lowest int32_t, reached without overflow. In the last case the width is 2^32
    // - 4, still a multiple of four, so the width rule alone does not catch it; in 32-bit
    // arithmetic it would wrap to -4.
    const int32_t big = std::numeric_limits<int32_t>::max();
    // Cases mostly come in pairs on either side of a limit. The huge counts are picked to wrap:
    // 0x20000000 vertices of 8 bytes make 2^32, which is 0 in 32 bits, as do 0x40000000 models at
    // 4 bytes each. Sizes must therefore be checked in wider arithmetic or by division.
    struct Case {
        const char* what;
        Change change;
        bool accepted;
    } cases[] = {
        {"as written", [](ZoneChunk::Bloat*) {}, true},
        {"version 9", [](ZoneChunk::Bloat* b) { b->version = 9; }, false},
        {"a name index at the last name",
         [](ZoneChunk::Bloat* b) { b->models.nameIndices = {0}, b->models.sizeCodes = {1}; }, true},
        {"a name index beyond the names",
         [](ZoneChunk::Bloat* b) { b->models.nameIndices = {1}, b->models.sizeCodes = {1}; },
         false},
        {"a level-0 model not listed",
         [](ZoneChunk::Bloat* b) { b->defs[0].layers[0].spacing = 5.0f; }, false},
        {"a level-0 model listed",
         [](ZoneChunk::Bloat* b) {
             // Spacing 5 puts the layer at level 0, where its model must be in the models record;
             // the case before makes the same change without listing it.
             b->defs[0].layers[0].spacing = 5.0f;
             b->models.nameIndices = {0}, b->models.sizeCodes = {1};
         },
         true},
        {"more names than the list",
         [](ZoneChunk::Bloat* b) { b->defs[0].layers[0] = ZonesTestLayer(20, 6); }, false},
        {"a definition id used twice",
         [](ZoneChunk::Bloat* b) {
             b->defs.push_back(b->defs[0]);
             // The copy gets no models, since the list has a single name and a second one would be
             // refused for that instead of for the id.
             b->defs[1].layers[0] = ZonesTestLayer(20, 0);
         },
         false},
        {"a definition id at the limit", [](ZoneChunk::Bloat* b) { b->defs[0].id = 65536; }, false},
        {"a scale above 0.5", [](ZoneChunk::Bloat* b) { b->defs[0].layers[0].scale = 0.6f; },
         false},
        {"D short of the layers", [](ZoneChunk::Bloat* b) { b->defs[0].modelCount = 0; }, false},
        {"a definition's arrays past the end",
         [](ZoneChunk::Bloat* b) { b->defs[0].modelCount = 0x40000000; }, false},
        {"a zone of definition 0", [](ZoneChunk::Bloat* b) { b->zones[0].defId = 0; }, true},
        {"a zone of a missing definition", [](ZoneChunk::Bloat* b) { b->zones[0].defId = 2; },
         false},
        {"a zone of 2 vertices", [](ZoneChunk::Bloat* b) { b->zones[0].vertices.resize(2); },
         false},
        {"a NaN vertex", [=](ZoneChunk::Bloat* b) { b->zones[0].vertices[1].second = nan; }, false},
        {"a NaN height", [=](ZoneChunk::Bloat* b) { b->zones[0].height = nan; }, false},
        {"a vertex count past the end",
         [](ZoneChunk::Bloat* b) { b->zones[0].vertexCount = 0x20000000; }, false},
        {"a grid filling the bytes", [=](ZoneChunk::Bloat* b) { rect(b, 2, 0, 0, 8, 3); }, true},
        {"a grid one row past the bytes", [=](ZoneChunk::Bloat* b) { rect(b, 2, 0, 0, 8, 4); },
         false},
        {"a grid one byte past the bytes", [=](ZoneChunk::Bloat* b) { rect(b, 3, 0, 0, 8, 3); },
         false},
        {"an empty grid at the end", [=](ZoneChunk::Bloat* b) { rect(b, 8, 5, 5, 5, 5); }, true},
        {"an offset past the bytes", [=](ZoneChunk::Bloat* b) { rect(b, 9, 5, 5, 5, 5); }, false},
        {"a width not of 4 cells", [=](ZoneChunk::Bloat* b) { rect(b, 0, 0, 0, 6, 1); }, false},
        {"a negative width", [=](ZoneChunk::Bloat* b) { rect(b, 0, 4, 0, 0, 1); }, false},
        {"a negative height", [=](ZoneChunk::Bloat* b) { rect(b, 0, 0, 1, 4, 0); }, false},
        {"a grid of 2^64 cells",
         [=](ZoneChunk::Bloat* b) { rect(b, 0, -big - 1, -big - 1, big - 3, big); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        // Built anew for each case, so a change cannot leak into the next one.
        ZoneChunk::Bloat b = ZonesTestBloat({ZonesTestZone(ZoneChunk::Box(0, 0, 300, 300))});
        // Eight bytes set the limits in the grid cases: 8 x 3 cells take 2 * 3 = 6 bytes, which
        // fit at offset 2 but not at 3. An empty grid may start at 8, the very end, but not at 9.
        b.coverage.assign(8, 0xFF);
        c.change(&b);
        ZonesTestImported imported(b.Build(), ZoneChunk::Names({u"grass.mdl"}));
        EXPECT_EQ(imported.zones != nullptr, c.accepted);
        // A refusal logs exactly one line, and an accepted chunk logs none.
        EXPECT_EQ(log.Drain().size(), c.accepted ? 0u : 1u);
    }
}

TEST(Zones, AMapsZonesChunkBloatsAndLoads) {
    using namespace MapFile;
    CLogCapture log;
    CModelFake models;
    // The same names in the same order as kZonesTestNames, because the strip's definitions and
    // models record refer to them by position.
    const std::vector<std::u16string> names = {u"grass.mdl", u"rock.mdl", u"tree.mdl", u"bush.mdl",
                                               u"fern.mdl"};
    CBuilder strip;
    strip.Chunk(HEADER, Header(), 1)
        .Chunk(PARAMS, ParamsChunks(4, 4), 1)
        .Chunk(ZONES, ZonesTestStrip().Build(), 1)
        .Depends(ZONES, names, 1);
    const ZoneChunk::Bytes file = strip.Build();
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> output;
    // The strip stage cannot be loaded directly here: the conversion writes the bloat form to
    // output, and the load below reads that.
    ASSERT_TRUE(MapDataConvert(u"zones.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &progress, &output));
    MapData* map =
        MapDataLoad(MAP_TYPE_CLIENT, u"zones.map", nullptr, output.Count(), output.Ptr(), nullptr);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->zones);
    EXPECT_EQ(map->zones->m_set.m_zones.Count(), 3u);
    // The loaded zones must use the map's own terrain, not a separate one.
    EXPECT_EQ(map->zones->m_set.m_terrain, map->terrain);
    MapDataDestroy(map);
    GrLightShutdown();
}
