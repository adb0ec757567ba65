// The map object's life cycle on a throw-away archive: the default map, one
// re-bloat of a missing or stale stream 1, the fall-back to the default
// map, plain paths, the same during a replay (without the suppressed
// lines), the current map as the agents and the game modules ask it, pause
// and resume, and the material variant of the current map.
#include "Engine/Map/Map.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapWorld.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace MapFile;

namespace {

constexpr uint32_t MAP_ID = 0x2345;

// A strip client map of cx x 2 chunks (x1 = cx / 2 chunks east).
Bytes StripFile(unsigned cx, const Bytes& mission = {}) {
    CBuilder b;
    b.Chunk(HEADER, Header(), 1).Chunk(PARAMS, ParamsChunks(cx, 2), 1);
    if (!mission.empty())
        b.Chunk(MISSION, mission, 1);
    return b.Build();
}
// A bloat-stage client map without the converters' generation mark.
Bytes Unmarked(unsigned cx) {
    return CBuilder().Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(cx, 2)).Build();
}
float EastEdge(unsigned cx) {
    return float(cx - cx / 2) * 3072.0f;
}

std::u16string IdPath(uint32_t id) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(id, path);
    return path;
}
std::u16string Display(const std::u16string& path) {
    char16_t name[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(path.c_str(), name, FILE_DISPLAY_NAME_CHARS);
    return name;
}

// A throw-away default archive in a folder of its own. It leaves the I/O
// executive running (the replay's context needs it); the owner stops it.
class CMapArchive {
public:
    CMapArchive() {
        uint32_t error = 0;
        m_archive = FileArchiveOpen(dir.Path("data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                    &error, nullptr);
        EXPECT_TRUE(m_archive) << error;
        FileArchiveSetDefault(m_archive);
    }
    ~CMapArchive() {
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
    }
    CMapArchive(const CMapArchive&) = delete;
    CMapArchive& operator=(const CMapArchive&) = delete;

    void Put(uint32_t fileId, uint8_t stream, const Bytes& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleFrom(file));
    }
    Bytes Get(uint32_t fileId, uint8_t stream) {
        Bytes out;
        uint32_t error = 0, bytes = 0;
        HFile file = FileExists(m_archive, fileId, stream)
                         ? FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_READ, &error)
                         : nullptr;
        if (const uint8_t* data = file ? FileLock(file, &bytes) : nullptr) {
            out.assign(data, data + bytes);
            FileUnlock(file, data);
        }
        if (file)
            HandleClose(HandleFrom(file));
        return out;
    }

    CTextureDir dir;

private:
    HArchive m_archive = nullptr;
};

struct LifeCase {
    const char* name;
    // Puts the case's files: archive file `id`, or plain file `plain`.
    std::function<void(CMapArchive&, uint32_t id, const char* plain)> files;
    bool plain;                       // the map is the plain file
    float east;                       // the loaded map's x1
    bool marked;                      // stream 1 holds a current bloat afterwards
    std::vector<std::u16string> log;  // "$" stands for the map's display name
};

const std::u16string REBLOAT = u"Map file '$' failed to load.  Attempting to re-bloat.";
const std::u16string FAILED = u"Map '$' failed to load";
const std::u16string DEFAULT = u"Creating default map";

std::vector<LifeCase> LifeCases() {
    const float defaultEast = MAP_DEFAULT_DIMS / 2;
    return {
        {"stream 1 missing: one re-bloat writes it and it loads",
         [](CMapArchive& a, uint32_t id, const char*) { a.Put(id, 0, StripFile(4)); },
         false,
         EastEdge(4),
         true,
         {REBLOAT}},
        {"stream 1 of an older generation re-bloats once",
         [](CMapArchive& a, uint32_t id, const char*) {
             a.Put(id, 0, StripFile(4));
             a.Put(id, 1, Unmarked(6));
         },
         false,
         EastEdge(4),
         true,
         {REBLOAT}},
        {"a current stream 1 loads without a re-bloat",
         [](CMapArchive& a, uint32_t id, const char*) {
             a.Put(id, 0, StripFile(4));
             const Bytes strip = StripFile(6);
             ASSERT_TRUE(
                 MapBloatFile(id, uint32_t(strip.size()), strip.data(), nullptr, nullptr, 0));
         },
         false,
         EastEdge(6),
         true,
         {}},
        {"a re-bloat that still does not load: the default map",
         [](CMapArchive& a, uint32_t id, const char*) {
             a.Put(id, 0, StripFile(4, {1, 2, 3}));
         },
         false,
         defaultEast,
         true,
         {REBLOAT, u"Map '$' corrupt chunk 'Mission Bloated Data'", FAILED, DEFAULT}},
        {"no stream 0 to re-bloat from",
         [](CMapArchive&, uint32_t, const char*) {},
         false,
         defaultEast,
         false,
         {REBLOAT, FAILED, DEFAULT}},
        {"a plain path that does not load never re-bloats",
         [](CMapArchive& a, uint32_t, const char* plain) {
             a.dir.Put(plain, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'a', 'p'});
         },
         true,
         defaultEast,
         false,
         {u"Map '$' is not a valid riff type", FAILED, DEFAULT}},
        {"a missing plain path",
         [](CMapArchive&, uint32_t, const char*) {},
         true,
         defaultEast,
         false,
         {FAILED, DEFAULT}},
        {"a plain path loads as it is, marked or not",
         [](CMapArchive& a, uint32_t, const char* plain) { a.dir.Put(plain, Unmarked(6)); },
         true,
         EastEdge(6),
         false,
         {}},
    };
}

std::vector<std::u16string> Expand(const std::vector<std::u16string>& lines,
                                   const std::u16string& name, bool replaying) {
    std::vector<std::u16string> out;
    for (std::u16string line : lines) {
        if (replaying && (line == FAILED || line == DEFAULT))
            continue;
        if (const size_t at = line.find(u'$'); at != std::u16string::npos)
            line.replace(at, 1, name);
        out.push_back(line);
    }
    return out;
}

// Runs every case on the calling thread, each on file ids and names of its
// own in the archive (opened by the caller with no property context set:
// the default archive changes only there).
void RunLifeCases(CMapArchive& archive, bool replaying) {
    const std::vector<LifeCase> cases = LifeCases();
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const LifeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const uint32_t id = MAP_ID + 16 + i;
        const std::string plain = "plain" + std::to_string(i) + ".map";
        c.files(archive, id, plain.c_str());
        const std::u16string path = c.plain ? archive.dir.Path(plain.c_str()) : IdPath(id);
        CLogCapture log;
        ASSERT_TRUE(MapCreate(path.c_str(), nullptr, nullptr, 0));
        EXPECT_EQ(log.DrainText(), Expand(c.log, Display(path), replaying));
        MapRectF rect;
        ASSERT_TRUE(MapGetRect(&rect));
        EXPECT_EQ(rect.x1, c.east);
        const Bytes stream1 = archive.Get(id, 1);
        EXPECT_EQ(MapBloatIsCurrent(uint32_t(stream1.size()), stream1.data()), c.marked);
        MapDestroy();
    }
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive = std::make_unique<CMapArchive>();
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
        PropContextSet(m_props);
    }
    void TearDown() override {
        MapDestroy();
        MapSetTerrainTestProcs(nullptr);
        GrLightShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        archive.reset();
        IoShutdown();
    }

    std::unique_ptr<CMapArchive> archive;
    PropContext* m_props = nullptr;
    CModelFake models;
    CSndCallLog sounds;
};

}  // namespace

TEST_F(MapTest, LifeCycleCases) {
    RunLifeCases(*archive, false);
}

TEST_F(MapTest, TheNullNameBuildsTheDefaultMapSilently) {
    CLogCapture log;
    std::vector<float> progress;
    static std::vector<float>* s_progress;
    s_progress = &progress;
    ASSERT_TRUE(MapCreate(
        MAP_NULL_FILE_NAME, nullptr,
        [](uint32_t user, float value) {
            EXPECT_EQ(user, 7u);
            s_progress->push_back(value);
        },
        7));
    EXPECT_TRUE(log.DrainText().empty());
    MapRectF rect;
    ASSERT_TRUE(MapGetRect(&rect));
    EXPECT_EQ(rect.x0, -3072.0f);
    EXPECT_EQ(rect.y1, 3072.0f);
    EXPECT_EQ(MapGetId(), 0u);
    MapSetId(42);
    EXPECT_EQ(MapGetId(), 42u);
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
    EXPECT_EQ(MapGetMissionStartCount(9), 0u);  // from the server: no such list
    EXPECT_EQ(MapGetMissionStart(9, 0), nullptr);
    EXPECT_EQ(MapGetMissionStart(0, 1), nullptr);
    Coord3f eye, target;
    MapGetMissionView(&eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
}

// The old map answers until the new one is built; destroying the current
// map fades every sound out and leaves none.
TEST_F(MapTest, CreateReplacesTheCurrentMapAndDestroyLeavesNone) {
    archive->Put(MAP_ID, 0, StripFile(4));
    EXPECT_FALSE(MapIsCreated());
    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    MapData* first = MapGetCurrentData();
    const IMapServices* firstServices = MapGetCurrent();
    ASSERT_TRUE(firstServices);
    MapSetId(3);
    ASSERT_TRUE(MapCreate(IdPath(MAP_ID).c_str(), nullptr, nullptr, 0));
    EXPECT_NE(MapGetCurrentData(), first);
    EXPECT_NE(MapGetCurrent(), firstServices);
    EXPECT_EQ(MapGetId(), 0u) << "a new map has no number yet";
    EXPECT_TRUE(sounds.Take().empty());

    MapDestroy();
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{"StopAll 500"});
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ(MapGetCurrent(), nullptr);
    EXPECT_EQ(MapGetId(), 0u);
    MapDestroy();  // none: nothing but the fade
    MapResume();   // none: nothing
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{"StopAll 500"});
}

// A map installed only for the agents (MapSetCurrent) is not a map object.
TEST_F(MapTest, ExistenceFollowsTheMapObject) {
    CMapOpenArea open({0, 0, 10, 10});
    MapSetCurrent(&open);
    EXPECT_FALSE(MapIsCreated());
    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    EXPECT_TRUE(MapIsCreated());
    EXPECT_NE(MapGetCurrent(), &open);
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ(MapGetCurrent(), nullptr);
}

// Only applying the parameters sets the material variant: reading them for
// a conversion leaves the current map's, and replacing a map keeps the new
// map's variant although the old map's destruction resets it.
TEST_F(MapTest, OnlyTheCurrentMapSetsTheMaterialVariant) {
    const Bytes old = CBuilder()
                          .Chunk(HEADER, Header(), 1)
                          .Chunk(PARAMS, ParamsChunks(2, 2, 0x00000000), 1)
                          .Build();
    archive->Put(MAP_ID, 0, old);
    ASSERT_TRUE(MapCreate(IdPath(MAP_ID).c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(models.materialVariants, std::vector<uint32_t>{0});

    // The download converts maps of either version meanwhile.
    for (const Bytes& file : {StripFile(4), old}) {
        TArray<uint8_t> output;
        MsProgress progress(nullptr, 0);
        ASSERT_TRUE(MapDataConvert(u"download.map", uint32_t(file.size()), file.data(),
                                   MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &output));
        ASSERT_TRUE(
            MapBloatFile(MAP_ID + 1, uint32_t(file.size()), file.data(), nullptr, nullptr, 0));
    }
    EXPECT_EQ(models.materialVariants, std::vector<uint32_t>{0});

    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    ASSERT_FALSE(models.materialVariants.empty());
    EXPECT_EQ(models.materialVariants.back(), 1u);
    MapDestroy();
    EXPECT_EQ(models.materialVariants.back(), 0u);
}

// The map world's own procedures answer from the current map; a recording
// record replaces them until null restores them.
TEST_F(MapTest, TheMapWorldDefaultsAskTheCurrentMap) {
    EXPECT_EQ(MapGetId(), 0u);
    float altitude = 5.0f;
    EXPECT_FALSE(MapQueryTerrainAltitude(0, 0, 0, &altitude));
    MapCinematicBegin();  // no map: nothing
    MapSetTerrainDetail(1);

    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    MapSetId(77);
    EXPECT_EQ(MapGetId(), 77u);
    static const MapTerrainTestProcs terrain{nullptr,
                                             [](void*, float x, float, float, float* a, Coord3f*) {
                                                 *a = -x;
                                                 return true;
                                             },
                                             nullptr, nullptr};
    MapSetTerrainTestProcs(&terrain);
    EXPECT_TRUE(MapQueryTerrainAltitude(100, 0, 9, &altitude));
    EXPECT_EQ(altitude, -100.0f) << "answered on the terrain whatever the plane";

    MapData* map = MapGetCurrentData();
    MapCinematicBegin();
    EXPECT_TRUE(MapIsPaused());
    EXPECT_EQ(map->terrainBudget, MAP_TERRAIN_BUDGET_PAUSED);
    MapCinematicEnd();
    EXPECT_FALSE(MapIsPaused());
    EXPECT_EQ(map->terrainBudget, 0u);

    CLogCapture log;
    MapSetTerrainDetail(2);
    EXPECT_EQ(map->terrainBudget, 2u);
    MapSetTerrainDetail(3);
    MapSetTerrainDetail(0xffffffff);
    EXPECT_EQ(map->terrainBudget, 2u);
    EXPECT_EQ(log.DrainText().size(), 1u) << "one line a map";

    MapWorldServices none{};
    MapWorldSetServices(&none);
    EXPECT_EQ(MapGetId(), 0u);
    MapWorldSetServices(nullptr);
    EXPECT_EQ(MapGetId(), 77u);
}

TEST_F(MapTest, TheMapWorldReachesTheEnvironment) {
    const uint64_t files[6] = {0x1026d89, 0x1043f75, 0x10082f0, 0x1043f75, 0x1043f75, 0x1026d95};
    EnvFade(3, 7, 1.5f);  // no map: nothing
    EnvFireworksStart(files, 1);
    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    CEnvironment* env = MapGetCurrentData()->environment;
    CLogCapture log;
    EnvFade(3, 7, 1.5f);
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"EnvFade() could not find tagged environment 7"});

    EnvFireworksStart(files, 1);
    ASSERT_NE(env->fireworks, nullptr);
    EXPECT_EQ(env->fireworks->palette, 1u);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x10082f0, path);
    EXPECT_EQ(std::u16string(env->fireworks->particleTextures[2]), std::u16string(path));
    FileIdToPath(0x1026d95, path);
    EXPECT_EQ(std::u16string(env->fireworks->sound), std::u16string(path));
    EXPECT_EQ(env->global.settings.light.ambientIntensity, 0.2f);
    EnvFireworksStop();
    EXPECT_EQ(env->fireworks, nullptr);
    EXPECT_EQ(env->global.settings.light.ambientIntensity, 0.7f);

    const uint64_t wide[6] = {1, 2, 3, 4, 5, uint64_t(1) << 32};
    EnvFireworksStart(wide, 0);
    EXPECT_EQ(env->fireworks, nullptr);
    EXPECT_EQ(log.DrainText().size(), 1u);
}

// What the agents ask (Engine/Map/MapServices.h) is the current map's own
// answer: its rectangle, walkability, altitude and walks, over path data of
// one walkable rectangle.
TEST_F(MapTest, TheAgentsAskTheCurrentMap) {
    archive->Put(MAP_ID, 0, StripFile(4));
    ASSERT_TRUE(MapCreate(IdPath(MAP_ID).c_str(), nullptr, nullptr, 0));
    PathMapGiveOpenPlane(MapGetCurrentData());
    static const MapTerrainTestProcs terrain{
        nullptr,
        [](void*, float x, float y, float, float* a, Coord3f*) {
            *a = -(x + y);
            return true;
        },
        nullptr, nullptr};
    MapSetTerrainTestProcs(&terrain);
    MapRectF rect;
    ASSERT_TRUE(MapGetRect(&rect));
    EXPECT_EQ(rect.x0, -6144.0f);
    EXPECT_EQ(rect.x1, 6144.0f);
    EXPECT_EQ(rect.y0, -3072.0f);
    EXPECT_EQ(MapQueryAltitude(10.0f, 20.0f, 0), -30.0f);
    EXPECT_TRUE(MapIsWalkable(MapPoint{100, 100, 0, 0}));
    EXPECT_FALSE(MapIsWalkable(MapPoint{7000, 100, 0, 0})) << "off the map";
    EXPECT_FALSE(MapIsWalkable(MapPoint{NAN, 100, 0, 0}));
    EXPECT_FALSE(MapLocatePoint(0, 4000));
    EXPECT_EQ(MapPathDistance(MapPoint{0, 0, 0, 0}, MapPoint{30, 40, 0, 0}, 1000, false), 50.0f);
    MapPoint points[4];
    ASSERT_EQ(MapTraceMove(MapPoint{0, 0, 0, 0}, MapVec2{0, 10}, 0, 4, points), 1u);
    EXPECT_NEAR(points[0].y, 10.5f, 1e-4f);  // the walk goes half a unit past
    ASSERT_EQ(MapTracePath(MapPoint{0, 0, 0, 0}, MapPoint{0, 10, 0, 0}, 100, 4, points), 1u);
    EXPECT_EQ(points[0].y, 10.0f);
    MapVec2 centre;
    float radius;
    EXPECT_TRUE(std::isinf(MapQueryObstacleTime(MapPoint{0, 0, 0, 0}, MapVec2{1, 0}, 10,
                                                MapRectF{-100, -100, 100, 100}, &centre, &radius)));
}

// The same cases while the event context replays a recorded session: the
// load failure lines are not logged, the re-bloat line still is.
TEST(MapReplay, FailureLinesAreSuppressedDuringAReplay) {
    CGameThread::Stop();  // one interactive context at a time
    CTextureDir dir;
    CEvtRec record;
    const EventCreateHdr create{132223104000000000ull, 1000, 0};
    record.Append(EVENT_CREATE, sizeof(create), &create, false);
    const std::u16string file = dir.Path("replay.rtve");
    ASSERT_TRUE(record.WriteFile(file.c_str()));

    static CMapArchive* s_archive;
    static CTestState* s_state;
    static bool s_ended;
    auto archive = std::make_unique<CMapArchive>();
    s_archive = archive.get();
    CTestState state;
    s_state = &state;
    s_ended = false;
    CModelFake models;
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(
        [](const EventInfo*, const void*) {
            EventContextSetUnpaced();
            EXPECT_TRUE(EventContextIsPlayback());
            RunLifeCases(*s_archive, true);
            EventRegisterHandler(
                EVENT_QUIT,
                [](const EventInfo*, const void*) {
                    MapDestroy();
                    s_state->Change([] { s_ended = true; });
                },
                -1);
        },
        file.c_str(), error, sizeof(error)))
        << error;
    EXPECT_TRUE(state.WaitUntil([] { return s_ended; }));
    IoWaitForExit();
    archive.reset();
    IoShutdown();
    GrLightShutdown();
}
