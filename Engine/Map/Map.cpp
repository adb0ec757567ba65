// The map object's life cycle and the current map. See Engine/Map/Map.h.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Sound/Snd.h"

#include <string_view>

namespace {

// Loads maps, swaps them in and out of the thread's property slot, and passes map-wide requests on
// to the current map's zones, sound, environment and mission data. A load takes the caller's
// cached bytes if there are some, else a file that LoadFile opens, and an archived file that fails
// gets one Rebloat and a second try. MapCreate removes the old map only once its replacement is
// built, then publishes the new one both in the slot and as map services. Each services object
// belongs to its MapData and points back at it, so Uninstall has to run before MapDataDestroy.
constexpr uint32_t MAP_DESTROY_FADE_MS = 500;
constexpr unsigned REBLOAT_GROWTH = 256;

MapData* MapCurrent() {
    return static_cast<MapData*>(PropGet(PROP_SLOT_MAP));
}

// For functions that can do nothing without a map; those that accept having none call MapCurrent
// and test for null.
MapData* MapRequired() {
    MapData* map = MapCurrent();
    ASSERT_TEXT(map, "a current map (callers check MapIsCreated)");
    return map;
}

void LogFailure(const char16_t* fileName) {
    if (MapEventsReplaying())
        return;
    char16_t name[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(fileName, name, FILE_DISPLAY_NAME_CHARS);
    LogMsg(LOG_ERROR, u"Map '%s' failed to load", name);
}

// An open file's whole contents, locked for the object's life.
class CLockedFile {
public:
    // A failed open or lock leaves null pointers and a zero size, so callers learn of it from
    // HasData; the error code goes no further.
    explicit CLockedFile(const char16_t* path) {
        uint32_t error = 0;
        m_file = FileOpen(path, FILE_OPEN_READ, &error);
        if (m_file)
            m_data = FileLock(m_file, &m_bytes);
    }
    ~CLockedFile() {
        // The lock was taken through the handle, so it is released first. The two tests are
        // separate because a file can be open without its lock having succeeded.
        if (m_data)
            FileUnlock(m_file, m_data);
        if (m_file)
            HandleClose(HandleFrom(m_file));
    }
    // A copy would unlock and close the same handle a second time.
    CLockedFile(const CLockedFile&) = delete;
    CLockedFile& operator=(const CLockedFile&) = delete;

    bool HasData() const {
        // An empty file counts as no data, even if locking it gave a pointer.
        return m_data && m_bytes;
    }
    const uint8_t* Data() const {
        return m_data;
    }
    uint32_t Bytes() const {
        return m_bytes;
    }

private:
    HFile m_file = nullptr;
    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
};

// Loads the map at path; a file id's stream 1 must carry the current
// converters' generation, else it counts as one that does not load.
MapData* LoadFile(const char16_t* path, bool archived, const char16_t* fileName, uint32_t type,
                  void* extra, TArray<uint8_t>* cache, MsProgress* progress) {
    // An archived path is given up at once when there is no default archive; plain paths go on to
    // the open.
    if (!FileArchiveHasDefault() && archived)
        return nullptr;
    CLockedFile file(path);
    if (!file.HasData())
        return nullptr;
    // A stale stream returns null just as a missing one does, and that null is what makes MapLoad
    // try a rebuild.
    if (archived && !MapBloatIsCurrent(file.Bytes(), file.Data()))
        return nullptr;
    if (cache) {
        // MapLoad's second attempt may come with the first attempt's bytes in the cache, which is
        // why Trim(0) precedes Append. The bytes go in before they are parsed, so they are there
        // even if MapDataLoad then fails.
        cache->Trim(0);
        cache->Append(file.Data(), file.Bytes());
    }
    // The file is unlocked on return, so these bytes are valid only during the load.
    return MapDataLoad(type, fileName, extra, file.Bytes(), file.Data(), progress);
}

// Rebuilds stream 1 of fileId from its stream 0.
bool Rebloat(uint32_t fileId, uint32_t type) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPathStream(fileId, 0, path);
    CLockedFile strip(path);
    if (!strip.HasData())
        return false;
    // The rebuild has a progress object of its own without a callback, so the caller's progress
    // does not move during it.
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> buffer{REBLOAT_GROWTH};
    return MapRebloat(fileId, type, strip.Bytes(), strip.Data(), &buffer, &progress);
}

// The map services of a map for the agents (Engine/Map/MapServices.h).
IMapServices* NewServices(MapData* map);

// Adapts MapFindCubeMap to the plain texture handle the terrain's lookup returns. The function's
// address also serves as a mark: MapDestroy removes the lookup only while it is still this one.
HGrTexture TerrainCubeMap(const Coord3f& point) {
    return HandleAs<HGrTexture>(HandleFrom(MapFindCubeMap(point)));
}

// The services are withdrawn from the thread before they are deleted, so MapGetCurrent cannot hand
// out a dead pointer. If another map's services are installed, they stay.
void Uninstall(MapData* map) {
    if (MapGetCurrent() == map->services)
        MapSetCurrent(nullptr);
    delete map->services;
    map->services = nullptr;
}

}  // namespace

bool MapEventsReplaying() {
    PropContext* prop = PropContextGet();
    // A null or forbidden property context answers false before the event context is consulted.
    return prop && prop != PROP_CONTEXT_FORBIDDEN && EventContextGetActive() &&
           EventContextIsPlayback();
}

MapData* MapGetCurrentData() {
    return MapCurrent();
}

bool MapCreate(const char16_t* fileName, void* extra, MsProgressFn callback, uint32_t userData) {
    ASSERT_TEXT(fileName, "a map's file name");
    MsProgress progress(callback, userData);
    MapData* map = MapLoad(fileName, MAP_TYPE_CLIENT, extra, nullptr, &progress);
    if (!map) {
        if (!MapEventsReplaying())
            LogMsg(LOG_ERROR, "Creating default map");
        // The failed load may already have reported progress, so the default map starts again from
        // zero.
        progress.SetProgress(0.0f);
        map = MapDataCreate(MAP_TYPE_CLIENT, {MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, &progress);
        ASSERT_TEXT(map, "the default map is always built");
    }
    // On a swap both maps are in memory until this point.
    if (MapData* old = MapCurrent()) {
        Uninstall(old);
        MapDataDestroy(old);
        // The old map's destruction set the material variant back.
        MapParamsApply(map->params);
    }
    map->services = NewServices(map);
    // Until this line the slot still holds the old map's pointer, so nothing between that map's
    // destruction and here may look up the current map.
    PropSet(PROP_SLOT_MAP, map);
    MapVisInit();
    MapVisReset(map);
    MapSetCurrent(map->services);
    // The preferences outlive maps: a new map draws as the player set them.
    MapSetRenderPref(MAP_PREF_DRAW_DETAIL, MapGetPref(MAP_PREF_DRAW_DETAIL));
    MapSetRenderPref(MAP_PREF_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS));
    TrnTexSetCubeMapProc(TerrainCubeMap);
    return true;
}

MapData* MapLoad(const char16_t* fileName, uint32_t type, void* extra, TArray<uint8_t>* cache,
                 MsProgress* progress) {
    ASSERT_TEXT(fileName && progress, "a map's file name and progress");
    // A filled cache wins over the file name, even over the null name. Bytes that fail are not
    // retried from the file, and they skip the generation check LoadFile makes.
    if (cache && cache->Count()) {
        if (MapData* map =
                MapDataLoad(type, fileName, extra, cache->Count(), cache->Ptr(), progress))
            return map;
        LogFailure(fileName);
        return nullptr;
    }
    if (std::u16string_view(fileName) == MAP_NULL_FILE_NAME) {
        MapData* map = MapDataCreate(type, {MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, progress);
        ASSERT_TEXT(map, "the default map is always built");
        return map;
    }
    uint8_t stream = 0;
    const uint32_t id = ExtractArchiveFileId(fileName, &stream);
    char16_t idPath[FILE_ID_PATH_CHARS];
    // Whatever stream the name carries, an archived map is read from stream 1, the one Rebloat
    // writes.
    if (id)
        FileIdToPathStream(id, 1, idPath);
    const char16_t* path = id ? idPath : fileName;
    // At most two loads: if the first fails and Rebloat succeeds, the second decides. A plain path
    // has id 0 and no stream to rebuild from, so it ends after one.
    for (unsigned attempt = 1;; ++attempt) {
        if (MapData* map = LoadFile(path, id != 0, fileName, type, extra, cache, progress))
            return map;
        if (attempt == 2 || !id)
            break;
        char16_t name[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(fileName, name, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.", name);
        if (!Rebloat(id, type))
            break;
    }
    LogFailure(fileName);
    return nullptr;
}

void MapDestroy() {
    // Comes before the map test, so sounds stop even when there is no map.
    SndStopAll(MAP_DESTROY_FADE_MS);
    MapData* map = MapCurrent();
    if (!map)
        return;
    Uninstall(map);
    // Cleared before the data goes, so code running inside MapDataDestroy finds no current map.
    PropSet(PROP_SLOT_MAP, nullptr);
    MapVisDebugRelease();
    MapDataDestroy(map);
    // A lookup installed by other code stays in place.
    if (TrnTexGetCubeMapProc() == TerrainCubeMap)
        TrnTexSetCubeMapProc(nullptr);
}

HGrTextureCube MapFindCubeMap(const Coord3f& point) {
    MapData* map = MapCurrent();
    return map && map->cubeMap ? CubeMapFindNearest(map->cubeMap, point) : nullptr;
}

HGrTextureCube MapGetGlobalCubeMap(uint32_t which) {
    MapData* map = MapCurrent();
    return map ? CubeMapGetGlobal(map->cubeMap, which) : nullptr;
}

void MapPause() {
    MapData* map = MapRequired();
    map->hidden = true;
    map->terrainBudget = MAP_TERRAIN_BUDGET_PAUSED;
    if (map->zones)
        ZonesSetActive(map->zones, false);
    if (map->sound)
        MapSoundSetEnabled(map->sound, false, true);
}

void MapResume() {
    MapData* map = MapCurrent();
    if (!map)
        return;
    map->hidden = false;
    // Resuming sets index 0 and does not bring back a budget chosen with MapSetTerrainBudget
    // before the pause.
    map->terrainBudget = 0;
    if (map->zones)
        ZonesSetActive(map->zones, true);
    if (map->sound)
        MapSoundSetEnabled(map->sound, true, true);
}

bool MapIsPaused() {
    return MapRequired()->hidden;
}

void MapSetId(uint32_t id) {
    MapRequired()->mapId = id;
}

void MapEnvFade(uint32_t destTag, uint32_t sourceTag, float seconds) {
    EnvFade(MapRequired()->environment, destTag, sourceTag, seconds);
}

void MapEnvFireworksStart(const char16_t* const files[6], uint32_t palette) {
    EnvFireworksStart(MapRequired()->environment, files, files[4], files[5], palette);
}

void MapEnvFireworksStop() {
    EnvFireworksStop(MapRequired()->environment);
}

void MapSetTerrainBudget(uint32_t index) {
    MapData* map = MapRequired();
    // A rejected index leaves the budget as it was. The log bit lives in the map, so a new map can
    // log again.
    if (index >= MAP_TERRAIN_BUDGETS) {
        if (!(map->loggedOnce & MAP_LOGGED_TERRAIN_DETAIL)) {
            map->loggedOnce |= MAP_LOGGED_TERRAIN_DETAIL;
            LogMsg(LOG_ERROR, "Map: terrain detail %u is not one of the %u budgets; ignored", index,
                   MAP_TERRAIN_BUDGETS);
        }
        return;
    }
    map->terrainBudget = index;
}

void MapGetMissionView(Coord3f* eye, Coord3f* target) {
    MapMissionGetView(MapRequired()->mission, eye, target);
}

const MapMissionStart* MapGetMissionStart(uint32_t type, uint32_t index) {
    const MapData* map = MapRequired();
    // Only the type is checked here; the index is left to MapMissionGetStart.
    if (type >= MAP_MISSION_START_TYPES)
        return nullptr;
    return MapMissionGetStart(map->mission, type, index);
}

uint32_t MapGetMissionStartCount(uint32_t type) {
    const MapData* map = MapRequired();
    return type < MAP_MISSION_START_TYPES ? MapMissionGetStartCount(map->mission, type) : 0;
}

// --- The map services of a map ---

namespace {

// Answers for the map it was built with, not for whichever map is current: the queries hand m_map
// to the forms that take a map, and GetRect reads its parameters directly.
class CMapServices final : public IMapServices {
public:
    explicit CMapServices(MapData* map) : m_map(map) {}

    void GetRect(MapRectF* rect) const override {
        *rect = MapRectF{m_map->params.x0, m_map->params.y0, m_map->params.x1, m_map->params.y1};
    }
    bool IsWalkable(const MapPoint& point) const override {
        return MapIsPointWalkableOn(m_map, point);
    }
    bool LocatePoint(float x, float y) const override {
        // The caller gives no plane, so the point is tested on plane 0, the terrain.
        return MapIsPointOnPathMapOn(m_map, MapPoint{x, y, 0, 0});
    }
    float PathDistance(const MapPoint& from, const MapPoint& to, float limit,
                       bool straight) const override {
        return MapGetPathDistanceOn(m_map, from, to, limit, straight);
    }
    float QueryAltitude(float x, float y, uint32_t plane) const override {
        // The found flag is dropped, so a miss reads the same as ground at height 0. As z grows
        // downwards, the hugely negative start lies above any ground.
        float altitude = 0.0f;
        MapQueryAltitudeOn(m_map, MapPoint{x, y, plane, 0}, MAP_ALTITUDE_SEARCH_TOP, &altitude,
                           nullptr);
        return altitude;
    }
    float QueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                            const MapRectF& box, MapVec2* centre,
                            float* obstacleRadius) const override {
        return MapQueryObstacleTimeOn(m_map, start, velocity, radius, box, centre, obstacleRadius);
    }
    unsigned TraceMove(const MapPoint& from, const MapVec2& delta, unsigned flag, unsigned maxCount,
                       MapPoint* points) const override {
        uint32_t count = 0;
        MapPathWalkOn(m_map, from, Coord2f{delta.x, delta.y}, flag, maxCount, &count, points);
        return count;
    }
    unsigned TracePath(const MapPoint& from, const MapPoint& to, float limit, unsigned maxCount,
                       MapPoint* points) const override {
        uint32_t count = 0;
        MapFindPathToOn(m_map, from, to, limit, maxCount, &count, points);
        return count;
    }

private:
    // Borrowed: the map owns this object through its services field, so it is not deleted here.
    MapData* m_map;
};

// Defined after the class so that MapCreate needs only the declaration near the top. The caller
// stores the result in the map, and Uninstall deletes it.
IMapServices* NewServices(MapData* map) {
    return new CMapServices(map);
}

}  // namespace
