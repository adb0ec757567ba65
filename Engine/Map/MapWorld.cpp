// The map world's entry points. See Engine/Map/MapWorld.h.
#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Sight/Sight.h"

#include <cstdint>

namespace {

// The fireworks' six file ids as archive-id paths; false (logged) when one
// is not a file id.
bool FireworkPaths(const uint64_t files[6], char16_t paths[6][FILE_ID_PATH_CHARS]) {
    for (uint32_t i = 0; i < 6; ++i) {
        // The range check has to come before the narrowing below: without it, the cast alone would
        // turn the 64-bit id 0x100000005 into 5, which is another file's id.
        if (!files[i] || files[i] > FILE_ID_MAX) {
            LogMsg(LOG_ERROR, "EnvFireworksStart: file %u is not a file id", i);
            // One bad id refuses the whole set. Paths before it have already been written by then,
            // so a caller must ignore the array when the result is false.
            return false;
        }
        FileIdToPath(uint32_t(files[i]), paths[i]);
    }
    return true;
}

// The map world's own procedures, on the calling thread's current map.
const MapWorldServices s_default{
    nullptr,
    [](void*, uint32_t tag, uint32_t value, float seconds) {
        if (MapIsCreated())
            MapEnvFade(tag, value, seconds);
    },
    [](void*, const uint64_t files[6], uint32_t mode) {
        char16_t paths[6][FILE_ID_PATH_CHARS];
        // The map is tested first, so without a map the ids are neither converted nor logged.
        if (!MapIsCreated() || !FireworkPaths(files, paths))
            return;
        // The pointers refer to the local array above, so they are valid only until this procedure
        // returns.
        const char16_t* const names[6] = {paths[0], paths[1], paths[2],
                                          paths[3], paths[4], paths[5]};
        MapEnvFireworksStart(names, mode);
    },
    [](void*) {
        if (MapIsCreated())
            MapEnvFireworksStop();
    },
    [](void*) {
        if (MapIsCreated())
            MapPause();
    },
    [](void*) { MapResume(); },
    [](void*) -> uint32_t {
        // Number 0 doubles as the answer for no map, so a caller cannot read it as a loaded map's
        // number.
        const MapData* map = MapGetCurrentData();
        return map ? map->mapId : 0;
    },
    [](void*, float x, float y, uint32_t, float* altitude) {
        *altitude = 0.0f;
        // The altitude is set to 0 before the map test, so a caller that ignores a false result
        // without a map still reads a defined value. The plane argument is dropped, and the query
        // runs on plane 0 whichever plane was asked for.
        return MapIsCreated() &&
               MapQueryAltitude(MapPoint{x, y, 0, 0}, MAP_ALTITUDE_SEARCH_TOP, altitude, nullptr);
    },
    [](void*, uint32_t mode) {
        if (MapIsCreated())
            MapSetTerrainBudget(mode);
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    // Sight blocking: the prop's placements in the sight data take the mode
    // as their state (1 and 2 choose the solids of the prop's two forms).
    [](void*, uint32_t prop, uint32_t mode) {
        // The record is filled by position, so this procedure must stay in the place of
        // propSetSightBlock, after the four null prop procedures. A map can exist without sight
        // data, hence the second test.
        MapData* map = MapGetCurrentData();
        if (map && map->sight)
            SightSetState(map->sight, int32_t(prop), mode);
    },
    nullptr,
};
// Holds a valid record from start-up on, which is why the entry points below follow it without a
// null test.
const MapWorldServices* s_services = &s_default;

}  // namespace

// Keeps the pointer rather than a copy, so later changes to the caller's record take effect at
// once. The record is swapped as a whole: a procedure left null in a replacement is not filled in
// from s_default.
void MapWorldSetServices(const MapWorldServices* services) {
    s_services = services ? services : &s_default;
}

// Like the other entry points, tests its own procedure on each call and hands the record's user
// pointer back as the first argument, so a replacement can find its state without globals.
void EnvFade(uint32_t tag, uint32_t value, float seconds) {
    if (s_services->envFade)
        s_services->envFade(s_services->user, tag, value, seconds);
}
void EnvFireworksStart(const uint64_t files[6], uint32_t mode) {
    if (s_services->envFireworksStart)
        s_services->envFireworksStart(s_services->user, files, mode);
}
void EnvFireworksStop() {
    if (s_services->envFireworksStop)
        s_services->envFireworksStop(s_services->user);
}
void MapCinematicBegin() {
    if (s_services->cinematicBegin)
        s_services->cinematicBegin(s_services->user);
}
void MapCinematicEnd() {
    if (s_services->cinematicEnd)
        s_services->cinematicEnd(s_services->user);
}
// Gives 0 when the record has no such procedure, the same answer the map world's own one gives
// without a map.
uint32_t MapGetId() {
    return s_services->getId ? s_services->getId(s_services->user) : 0;
}
// When the record has no such procedure, *altitude is left unwritten, so the result must be
// checked before the altitude is used.
bool MapQueryTerrainAltitude(float x, float y, uint32_t plane, float* altitude) {
    return s_services->queryTerrainAltitude
               ? s_services->queryTerrainAltitude(s_services->user, x, y, plane, altitude)
               : false;
}
void MapSetTerrainDetail(uint32_t mode) {
    if (s_services->setTerrainDetail)
        s_services->setTerrainDetail(s_services->user, mode);
}
void MapPropAnimate(uint32_t prop, uint32_t animation, uint32_t mode) {
    if (s_services->propAnimate)
        s_services->propAnimate(s_services->user, prop, animation, mode);
}
void MapPropResetColor(uint32_t prop, uint32_t layer) {
    if (s_services->propResetColor)
        s_services->propResetColor(s_services->user, prop, layer);
}
void MapPropSetColor(uint32_t prop, const float transform[5]) {
    if (s_services->propSetColor)
        s_services->propSetColor(s_services->user, prop, transform);
}
void MapPropSetObstacle(uint32_t prop, uint32_t obstacle, bool on) {
    if (s_services->propSetObstacle)
        s_services->propSetObstacle(s_services->user, prop, obstacle, on);
}
void MapPropSetSightBlock(uint32_t prop, uint32_t mode) {
    if (s_services->propSetSightBlock)
        s_services->propSetSightBlock(s_services->user, prop, mode);
}
// The callback is passed on whatever the value of on, so a replacement procedure has to look at on
// before it uses proc.
void MapPropSetTeamColoring(uint32_t prop, bool on, MapTeamColorProc proc) {
    if (s_services->propSetTeamColoring)
        s_services->propSetTeamColoring(s_services->user, prop, on, proc);
}
