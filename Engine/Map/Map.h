// The map object: the current map of a thread, its life cycle (create by
// file name with one re-bloat and the default map, pause, resume, destroy),
// its number and mission record, and the queries that do work of their own
// on the terrain, props, path and sight layers (altitude, surface,
// intersections, line of sight, path distance, walks and path searches).
//
// The current map is the MapData in PROP_SLOT_MAP of the calling thread's
// property context. MapCreate also installs it as the thread's map services
// (MapSetCurrent, Engine/Map/MapServices.h), so the agents ask it through
// IMapServices; MapDestroy removes both. The rectangle is MapGetRect and
// the map's existence MapIsCreated, both of MapServices.h; its number is
// MapGetId of Engine/Map/MapWorld.h.
//
// Invariants:
// - Only MapCreate fills the slot and only MapDestroy (or a later
//   MapCreate) clears it; MapCreate always leaves a current map, the old one
//   staying current while the new one loads.
// - Every function but MapCreate, MapIsCreated, MapGetCurrentData,
//   MapResume and MapDestroy needs a current map (assertion: callers check
//   MapIsCreated).
// - Points come from agent messages and scripts: non-finite coordinates
//   give the "nothing found" answers, a plane the path data does not know
//   answers as the terrain (plane 0), each logged once per map.
// - The load failure messages are not logged while the event context
//   replays a recorded session.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnBudget.h"

#include <cstdint>

// The default map's size, used when no map file loads.
constexpr float MAP_DEFAULT_DIMS = 6144.0f;
// The file name that asks for the default map without a message.
inline constexpr char16_t MAP_NULL_FILE_NAME[] = u"(null)";
// Terrain budget indices (MAP_TERRAIN_BUDGETS of them).
constexpr uint32_t MAP_TERRAIN_BUDGET_PAUSED = 1;
// The farthest a segment test looks, in multiples of its delta.
constexpr float MAP_SEGMENT_REACH = 25000.0f;
// The height from which the agents' altitude queries search (the top).
constexpr float MAP_ALTITUDE_SEARCH_TOP = -3.0e38f;
// MapTestSight flag: the terrain blocks the line as well.
constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;

// MapData::loggedOnce bits.
constexpr uint32_t MAP_LOGGED_UNKNOWN_PLANE = 1;
constexpr uint32_t MAP_LOGGED_OFF_TERRAIN = 2;
constexpr uint32_t MAP_LOGGED_NON_FINITE = 4;
constexpr uint32_t MAP_LOGGED_TERRAIN_DETAIL = 8;

// Whether the calling thread replays a recorded session: false on a thread
// without an event context (the download's file client).
bool MapEventsReplaying();

// --- Life cycle ---

// Loads fileName (an archive file-id path or a plain path) and makes it the
// current map, or the default map when it does not load; always true.
// callback and userData receive the load's progress; extra goes to the
// chunk handlers.
bool MapCreate(const char16_t* fileName, void* extra, MsProgressFn callback, uint32_t userData);
// A new map of type, or null (logged unless replaying). cache (optional):
// when it holds bytes the map is built from them, else the file's bytes are
// copied into it. A file id's stream 1 that does not load, or was made by
// older converters, is rebuilt from stream 0 once.
MapData* MapLoad(const char16_t* fileName, uint32_t type, void* extra, TArray<uint8_t>* cache,
                 MsProgress* progress);
// Destroys the current map, if any: sounds fade out over 500 ms.
void MapDestroy();
// The current map, or null.
MapData* MapGetCurrentData();

void MapPause();
void MapResume();  // nothing without a current map
bool MapIsPaused();
void MapSetId(uint32_t id);
// Sets the terrain's budget index; an index at or above MAP_TERRAIN_BUDGETS
// (from a cinematic script) is ignored with one log line a map.
void MapSetTerrainBudget(uint32_t index);
// The environment's tagged fade (Engine/Map/Environment/Env.h): the source
// tag's zone copied into the destination tag's record.
void MapEnvFade(uint32_t destTag, uint32_t sourceTag, float seconds);
// Fireworks from their files (four particle textures, the sky texture, the
// sound) and palette; stopping restores the environment's global record.
void MapEnvFireworksStart(const char16_t* const files[6], uint32_t palette);
void MapEnvFireworksStop();

void MapGetMissionView(Coord3f* eye, Coord3f* target);
// Null when index is not below the count or type is not a start list.
const MapMissionStart* MapGetMissionStart(uint32_t type, uint32_t index);
uint32_t MapGetMissionStartCount(uint32_t type);

// Borrowed: the current map's cube map nearest to a point (its grey
// fallback when it has none placed); null without a current map or cube
// maps. MapCreate installs it as the terrain's lookup for shiny chunks.
HGrTextureCube MapFindCubeMap(const Coord3f& point);
// A new reference to the map-wide cube map (see CubeMapGetGlobal); null
// without one.
HGrTextureCube MapGetGlobalCubeMap(uint32_t which);

// --- Queries ---

// The ground at (x, y) on point's plane, searched from z (z grows
// downwards). False, *altitude 0, when nothing is found. A point outside the
// rectangle is logged and clamped inside it.
bool MapQueryAltitude(const MapPoint& point, float z, float* altitude, Coord3f* normal);
float MapGetAltitude(const MapPoint& point, float z);
// The terrain's altitude; 0 (logged once a map) where the terrain has none.
float MapGetTerrainAltitude(const MapPoint& point, float z);
// 0, 4, 12, 28, 40 or terrain tile bits.
uint32_t MapGetSurface(const MapPoint& point);
// The nearest hit of origin + t * delta, t in 0..MAP_SEGMENT_REACH; *plane
// is the hit surface's plane (0: terrain). False: no hit, *hit 0.
bool MapIntersectSegment(const Coord3f& origin, const Coord3f& delta, Coord3f* hit,
                         uint32_t* plane);
// Whether a prop's bounds and models are hit before *t; *propIndex: the
// last such prop.
bool MapIntersectPropBounds(const Coord3f& origin, const Coord3f& delta, float* t,
                            uint32_t* propIndex);
// The developer's prop ray: the nearest prop whose bounds and models the
// segment origin + t * delta (t in 0..1) meets. The prop is named by the
// archive file id its model name holds, or else by that name (null for a
// prop without a model). False, *hit zeroed, without a map or a hit.
struct MapPropHit {
    uint32_t prop;
    uint32_t fileId;       // 0: named by name
    const char16_t* name;  // the map's own string, valid while the map is
};
bool MapPropRayTest(const Coord3f& origin, const Coord3f& delta, MapPropHit* hit);
// The current map's developer locations of a kind (its location set); 0
// without a map or for a kind it does not have.
uint32_t MapGetDevLocationCount(uint32_t kind);
// True when the line is blocked; *hitFraction: where along it.
bool MapTestSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* hitFraction,
                  float parameter);
// The walking distance, at most maxDistance + 1; the same both ways.
float MapGetPathDistance(const MapPoint& a, const MapPoint& b, float maxDistance, bool direct);
// The points of a walk from start by delta (mode 1: stopping at the first
// wall, else sliding along the walls); *pathCount <= maxCount.
void MapPathWalk(const MapPoint& start, const Coord2f& delta, uint32_t mode, uint32_t maxCount,
                 uint32_t* pathCount, MapPoint* pathArray);
// The points of the way from `from` to `to` within range.
void MapFindPathTo(const MapPoint& from, const MapPoint& to, float range, uint32_t maxCount,
                   uint32_t* pathCount, MapPoint* pathArray);
bool MapIsPointWalkable(const MapPoint& point);
bool MapIsPointOnPathMap(const MapPoint& point);
// flag set: the prop layer's path blocker lets agents through.
void MapSetPropPathState(uint32_t propKey, uint32_t layer, uint32_t flag);

// Test seam: scripted terrain answers in place of the map's terrain (a null
// member finds nothing; no record: the map's own terrain answers). The
// record outlives its install.
struct MapTerrainTestProcs {
    void* user;
    bool (*altitude)(void* user, float x, float y, float z, float* altitude, Coord3f* normal);
    // The tile flags of the sample nearest (x, y); false: none.
    bool (*sample)(void* user, float x, float y, uint32_t* tileFlags);
    // A hit of origin + t * delta with t below *t lowers *t.
    bool (*intersect)(void* user, const Coord3f& origin, const Coord3f& delta, float* t);
};
void MapSetTerrainTestProcs(const MapTerrainTestProcs* procs);
