// The map data file: the loader's handler calls by the trace seam for the
// edge cases of a load (missing and broken chunks, dependency lists without
// data, default components sized by the loaded parameters, failures that
// destroy exactly what came before), the default map, and the messages.
#include "Engine/Map/MapData.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MapFile;

namespace {

// Collects one trace line per handler call, so that tests can compare the order of loads,
// creations and destructions as plain lists of strings.
class MapDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures nothing, because the seam takes a plain function and a user pointer.
        // The vector travels through that pointer.
        MapDataSetTraceProc(
            [](void* user, const char* line) {
                static_cast<std::vector<std::string>*>(user)->push_back(line);
            },
            &trace);
    }
    void TearDown() override {
        // The seam outlives the fixture, so it must be cleared before the vector it points to is
        // gone.
        MapDataSetTraceProc(nullptr, nullptr);
        GrLightShutdown();
    }

    // Starts with an empty trace, so a test can load several files in turn and see the lines of
    // the last one alone.
    MapData* Load(const Bytes& file, const char16_t* name = u"test.map") {
        trace.clear();
        return MapDataLoad(MAP_TYPE_CLIENT, name, nullptr, uint32_t(file.size()), file.data(),
                           nullptr);
    }
    // The trace lines from the first one starting with `from`.
    std::vector<std::string> From(const std::string& from) const {
        // rfind with position 0 can match at the start of the line only, which makes this a prefix
        // test.
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind(from, 0) == 0)
                return {trace.begin() + i, trace.end()};
        // With no match the result is empty, so a caller's at(0) throws and the test fails instead
        // of reading a missing line.
        return {};
    }

    std::vector<std::string> trace;
    // Records each material variant that loading and destroying a map hand to the models.
    CModelFake models;
};

// Header, parameters of a cx x cy map and a flat terrain chunk.
CBuilder Least(unsigned cx = 2, unsigned cy = 2) {
    CBuilder b;
    b.Chunk(HEADER, Header())
        .Chunk(PARAMS, ParamsChunks(cx, cy))
        .Chunk(TERRAIN, FlatTerrain(cx, cy));
    return b;
}

// A load line holds the kind, the byte size of its data and, if a dependency list came along, the
// word deps.
std::string LoadTerrainLine(unsigned cx, unsigned cy, const char* tail = "") {
    return "load Terrain " + std::to_string(FlatTerrain(cx, cy).size()) + tail;
}

}  // namespace

TEST_F(MapDataTest, EveryKindLoadsAndDestroys) {
    MapData* map = Load(EveryKind().Build());
    ASSERT_NE(map, nullptr);
    // The lines stand in load order, and each number is the size of the chunk's data in bytes.
    // Sizes are taken from the builders where possible. Some are literals, such as the light's 31:
    // a 7-byte header plus one record of 24.
    std::vector<std::string> expected = {"load Header 8", "load Map Parameters 41"};
    expected.push_back("load Props " + std::to_string(PropsChunk::Bloat{}.Build().size()));
    expected.push_back("load Zones " + std::to_string(ZoneChunk::Bloat{}.Build().size()));
    expected.push_back("load Collision 13");
    expected.push_back("load CubeMap " + std::to_string(MapFile::EmptyCubeMaps().size()));
    expected.push_back(LoadTerrainLine(2, 2, " deps"));
    expected.push_back("load Mission 48");
    expected.push_back("load Water 13");
    expected.push_back("load Path 146");
    expected.push_back("load Environment " + std::to_string(EnvChunk::Chunk{}.Build().size()));
    expected.push_back("load Locations " + std::to_string(MapSoundLocChunk::LocLoaded({}).size()));
    expected.push_back("load Light 31");
    expected.push_back("load Shore " + std::to_string(ShoreChunk::Build({}).size()));
    expected.push_back("load Sight " + std::to_string(MapFile::EmptySight().size()));
    expected.push_back("load Sound " +
                       std::to_string(MapSoundLocChunk::SoundChunk{}.Build().size()));
    expected.push_back("load VisData " + std::to_string(MapFile::EmptyVisData(2, 2).size()));
    expected.push_back("load Occluders " + std::to_string(MapFile::EmptyOccluders().size()));
    expected.push_back("load PathExt 13");
    EXPECT_EQ(trace, expected);
    EXPECT_NE(map->visData, nullptr);
    EXPECT_NE(map->occluders, nullptr);
    EXPECT_EQ(map->light->lights.Count(), 1u);
    // These links cross components. Zones load before both the terrain and the environment they
    // point to, so their pointers can only be set after the later loads.
    EXPECT_EQ(map->environment->water, map->water);
    EXPECT_EQ(map->zones->m_set.m_environment, map->environment);
    EXPECT_EQ(map->zones->m_set.m_terrain, map->terrain);
    EXPECT_EQ(MapMissionGetStartCount(map->mission, 0), 1u);
    // A chunk is 3072 units wide and a map of two chunks is centred on the origin, so it spans
    // -3072 to 3072.
    EXPECT_EQ(map->params.x1, 3072.0f);
    EXPECT_EQ(models.materialVariants, std::vector<uint32_t>{1});

    trace.clear();
    MapDataDestroy(map);
    // The exact reverse of the load order, so a component goes before the ones loaded ahead of it.
    // Header, Map Parameters and Mission leave no destroy line, which makes 16 lines for 19 loads.
    EXPECT_EQ(trace,
              (std::vector<std::string>{
                  "destroy PathExt", "destroy Occluders", "destroy VisData", "destroy Sound",
                  "destroy Sight", "destroy Shore", "destroy Light", "destroy Locations",
                  "destroy Environment", "destroy Path", "destroy Water", "destroy Terrain",
                  "destroy CubeMap", "destroy Collision", "destroy Zones", "destroy Props"}));
    // Destroying the map puts the variant back to 0.
    EXPECT_EQ(models.materialVariants, (std::vector<uint32_t>{1, 0}));
}

TEST_F(MapDataTest, LeastMapCreatesTheRestOverItsTerrain) {
    MapData* map = Load(Least(3, 3).Build());
    ASSERT_NE(map, nullptr);
    // Three chunks of 3072 units make 9216. Kinds ahead of the terrain in the list already get
    // this size, so it comes from the parameters and not from the terrain data.
    EXPECT_EQ(trace,
              (std::vector<std::string>{
                  "load Header 8", "load Map Parameters 41", "create Props 9216x9216",
                  "create Zones 9216x9216", "create Collision 9216x9216",
                  "create CubeMap 9216x9216", LoadTerrainLine(3, 3), "create Mission 9216x9216",
                  "create Water 9216x9216", "create Path 9216x9216", "create Environment 9216x9216",
                  "create Locations 9216x9216", "create Light 9216x9216", "create Shore 9216x9216",
                  "create Sight 9216x9216", "create Sound 9216x9216", "create VisData 9216x9216",
                  "create Occluders 9216x9216", "create PathExt 9216x9216"}));
    EXPECT_EQ(map->environment->terrain, map->terrain);
    EXPECT_EQ(map->zones->m_set.m_terrain, map->terrain);
    EXPECT_NE(map->sound, nullptr);
    // A create line shows that the handler was called, not that it made something: the default
    // visibility data stays null.
    EXPECT_EQ(map->visData, nullptr);
    EXPECT_EQ(MapMissionGetStartCount(map->mission, 2), 1u);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, DependencyListWithoutDataIsLoaded) {
    CBuilder b;
    b.Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(2, 2)).Depends(TERRAIN, {u"a.dds"});
    MapData* map = Load(b.Build());
    ASSERT_NE(map, nullptr);
    // A list alone is enough for the load path. With neither data nor list the kind would be
    // created by default, as in the test above.
    EXPECT_EQ(From("load Terrain").at(0), "load Terrain 0 deps");
    MapDataDestroy(map);
}

TEST_F(MapDataTest, FailuresNameTheChunkAndUndoWhatCameBefore) {
    Bytes badLight = Lights({{1, 2, 3, 4, 5, 6, 7}});
    // One byte short, so the 31-byte chunk no longer holds its whole record.
    badLight.pop_back();
    Bytes badVersion = Header(2);
    struct Case {
        const char* name;
        CBuilder file;
        std::vector<std::u16string> log;
        std::vector<std::string> tail;  // the trace from the failing load on
    };
    CBuilder noHeader;
    // The one-byte terrain is never reached, as the missing header ends the load before any
    // handler runs.
    noHeader.Chunk(PARAMS, ParamsChunks(2, 2)).Chunk(TERRAIN, {1});
    CBuilder version;
    version.Chunk(HEADER, badVersion).Chunk(PARAMS, ParamsChunks(2, 2));
    CBuilder noParams;
    noParams.Chunk(HEADER, Header()).Chunk(TERRAIN, {1});
    CBuilder wideParams;
    // One chunk over the limit: 128 x 3072 = 393216, half of it on each side of the origin. The
    // single chunk in the other direction runs from 0 to 3072, because half of one chunk count
    // rounds down to 0.
    wideParams.Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(128, 1));
    // A failing handler leaves its load line but no destroy line, as with the bad light. A bad
    // dependency list is refused before the handler of its kind runs, so Collision has no line at
    // all and only Zones and Props are undone.
    const std::vector<Case> cases = {
        {"no header", noHeader, {u"Map 'test.map' missing chunk 'Header Bloated Data'"}, {}},
        {"header version 2",
         version,
         {u"Map incorrect header version (found 2, expected 3)",
          u"Map 'test.map' corrupt chunk 'Header Bloated Data'"},
         {"load Header 8"}},
        {"no parameters",
         noParams,
         {u"Map 'test.map' missing chunk 'Map Parameters Bloated Data'"},
         {"load Header 8"}},
        {"128 chunks wide",
         wideParams,
         {u"Map parameters: rectangle (-196608, 0) to (196608, 3072) is not 1 to 127 whole "
          u"chunks a side",
          u"Map 'test.map' corrupt chunk 'Map Parameters Bloated Data'"},
         {"load Map Parameters 41"}},
        {"bad light",
         EveryKind().Chunk(LIGHT, badLight),
         // The loaded terrain's texturing reads its tiles, which the test
         // map names without files.
         {u"Terrain texture 'terrain.dds' failed to load.Solid texture substituted.",
          u"Terrain texture 'rock.dds' failed to load.Solid texture substituted.",
          u"Map 'test.map' corrupt chunk 'Light Bloated Data'"},
         {"load Light 30", "destroy Locations", "destroy Environment", "destroy Path",
          "destroy Water", "destroy Terrain", "destroy CubeMap", "destroy Collision",
          "destroy Zones", "destroy Props"}},
        {"bad dependency list",
         EveryKind().Chunk(COLLISION, Names({u"a"}, 0x12345678), 2, 1),
         {u"MapPath: Invalid signature (expected 29939830, found 12345678)",
          u"Map 'test.map' corrupt chunk 'Collision Bloated Dependencies'"},
         {"load Zones 42", "destroy Zones", "destroy Props"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the load, and is new for each case so that messages do not carry over.
        CLogCapture log;
        EXPECT_EQ(Load(c.file.Build()), nullptr);
        EXPECT_EQ(log.DrainText(), c.log);
        // An empty tail asks for a trace with no lines at all. Otherwise everything from the named
        // line to the end must match, so a further load or a missing destroy fails the case.
        EXPECT_EQ(c.tail.empty() ? trace : From(c.tail[0]), c.tail);
    }
    // This holds even for the bad light, whose parameters loaded well, so the variant is not set
    // until after the light chunk.
    EXPECT_TRUE(models.materialVariants.empty());  // no parameters applied
}

// Visibility data is the exception to the rule that a corrupt chunk fails the map: the handler
// sees the two bytes, and the map comes back without that component.
TEST_F(MapDataTest, BadVisibilityDataStillLoads) {
    MapData* map = Load(Least().Chunk(VISDATA, {0xde, 0xad}).Build());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(From("load VisData").at(0), "load VisData 2");
    EXPECT_EQ(map->visData, nullptr);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, OnlyMapContainersAreRead) {
    // The message names a file opened by an id path by its number, so the test needs the path form
    // of an id here.
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileIdToPath(0x12ab, idPath);
    const Bytes notAContainer = {1, 2, 3};
    for (const Bytes& file : {Least().Build(), notAContainer}) {
        Bytes typed = file;
        // The container type is the byte at offset 4. The three-byte input has none and goes in
        // unchanged.
        if (typed.size() > 4)
            typed[4] = 2;
        CLogCapture log;
        EXPECT_EQ(Load(typed, idPath), nullptr);
        EXPECT_EQ(log.DrainText(),
                  std::vector<std::u16string>{u"Map '0x0012ab' is not a valid riff type"});
        // The container is checked before any chunk, so there is nothing to undo.
        EXPECT_TRUE(trace.empty());
    }
    // Type byte 1 is a map container too.
    Bytes serverType = Least().Build();
    serverType[4] = 1;
    MapData* map = Load(serverType);
    ASSERT_NE(map, nullptr);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, DefaultMap) {
    // With no file, the parameters are made from the given size, centred on the origin: half of
    // 6144 puts x0 at -3072.
    MapData* map = MapDataCreate(MAP_TYPE_CLIENT, {6144, 6144}, nullptr);
    EXPECT_EQ(trace.size(), 18u);  // every kind of the list but the header
    EXPECT_EQ(trace.at(0), "create Map Parameters 6144x6144");
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.flags, 0x03000020u);
    EXPECT_NE(map->terrain, nullptr);
    EXPECT_EQ(map->environment->terrain, map->terrain);
    EXPECT_EQ(MapMissionGetStartCount(map->mission, 0), 1u);
    EXPECT_EQ(map->renderFlags, ~0u);
    MapDataDestroy(map);
}

TEST(MapDataTables, KindsAndTypes) {
    // The id joins kind, stage and type. For the same kind and stage, the dependency type adds
    // 0x01000000 to the data id.
    EXPECT_EQ(MapChunkId(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, MAP_CHUNK_TYPE_DATA), 0x20000002u);
    EXPECT_EQ(MapChunkId(MAP_CHUNK_TERRAIN, MAP_STAGE_BLOAT, MAP_CHUNK_TYPE_DEPENDENCIES),
              0x21000002u);
    const MapTypeInfo& client = MapTypeGetInfo(MAP_TYPE_CLIENT);
    // The same 19 kinds, header included, that the trace of a full client map lists.
    EXPECT_EQ(client.count, 19u);
    EXPECT_EQ(client.stage, MAP_STAGE_BLOAT);
    EXPECT_EQ(client.containerType, 3u);
    // Every kind of the client list can be loaded; the unused kinds have no handler.
    for (uint32_t i = 0; i < client.count; ++i)
        EXPECT_NE(MapChunkGetInfo(client.chunks[i].kind).load, nullptr) << i;
    for (uint32_t kind : {1u, 5u, 11u, 13u})
        EXPECT_EQ(MapChunkGetInfo(kind).load, nullptr) << kind;
    // Compares the whole flags value, so another bit set on this entry fails as well.
    EXPECT_EQ(MapTypeGetInfo(MAP_TYPE_SERVER).chunks[2].flags, MAP_CHUNK_REF_NO_DEPENDENCIES);
    EXPECT_EQ(MapTypeGetInfo(MAP_TYPE_EDIT).count, 21u);
}
