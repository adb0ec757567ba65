// One map's data: the chunk kinds of the map file with their handlers, the
// map types with their chunk lists, the layout of chunk ids, the loaded map
// (MapData) and the whole-map operations: build a default map, load one from
// a map container in memory, destroy one.
//
// Chunk id: kind (bits 0-23, an index of the chunk table) | chunk type
// (bits 24-27: data or the kind's dependency list) | stage (bits 28-31).
// A map container holds the chunks of one stage; the client loads
// MAP_TYPE_CLIENT maps at the bloat stage, kind by kind in its list order,
// calling each kind's load handler, or its create handler when the kind has
// neither a data chunk nor a dependency list; destruction runs the list in
// reverse.
//
// Invariants:
// - Outside data never asserts: a container of another type byte, a missing
//   required chunk, a component that refuses its chunk or a bad dependency
//   list fails the load with one logged line naming the chunk; the
//   components loaded before are destroyed and no record is left behind.
// - A MapData in hand has every component of its list set (visibility data
//   may be none), and parameters whose rectangle is whole chunks.
// - A handler that fails frees what it had begun; the loader never calls a
//   failing kind's destroy handler.
// - Only MAP_TYPE_CLIENT maps are created and loaded by this client; the
//   other rows exist so that the shared handlers can refuse them.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);

class IMapServices;
struct CEnvironment;
struct CollSet;
struct CubeMapSet;
struct IProps;
class CZones;
struct CMapLocations;
struct MapLight;
struct MapOverlaySet;
struct CMapSound;
struct MapVisData;
struct MapWater;
struct OccluderSet;
namespace IPath {
struct PathState;
}
struct PathExt;
struct ShoreSet;
struct StSight;
struct TrnTerrain;

// Chunk kinds (the rows of the chunk table).
enum EMapChunkKind : uint32_t {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE_1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE_2 = 11,
    MAP_CHUNK_PARAMS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHEXT = 22,
    MAP_CHUNK_KINDS = 23,
};

constexpr uint32_t MAP_CHUNK_TYPE_SHIFT = 24;
constexpr uint32_t MAP_CHUNK_STAGE_SHIFT = 28;
constexpr uint32_t MAP_CHUNK_TYPE_DATA = 0;
constexpr uint32_t MAP_CHUNK_TYPE_DEPENDENCIES = 1;
constexpr uint32_t MAP_CHUNK_TYPES = 2;
static_assert(MAP_CHUNK_KINDS <= 1u << MAP_CHUNK_TYPE_SHIFT, "kinds fit below the type field");
static_assert(MAP_STAGES <= 16, "stages fit the stage field");

constexpr uint32_t MapChunkId(uint32_t kind, uint32_t stage, uint32_t chunkType) {
    return kind | chunkType << MAP_CHUNK_TYPE_SHIFT | stage << MAP_CHUNK_STAGE_SHIFT;
}

enum EMapType : uint32_t {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_EDIT_BLOAT = 3,
    MAP_TYPES = 4,
};

constexpr uint32_t MAP_HEADER_MAGIC = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;

// One loaded map. Every component pointer is owned by the record: set by
// its kind's create or load handler, cleared by its destroy handler.
struct MapData {
    uint32_t type;
    MapParams params;
    CMapLocations* locations;
    MapMission mission;
    IPath::PathState* path;
    PathExt* pathExt;
    IProps* props;
    StSight* sight;
    TrnTerrain* terrain;
    CollSet* collision;
    uint32_t mapId;
    CubeMapSet* cubeMap;
    CEnvironment* environment;
    MapLight* light;
    uint32_t renderFlags = ~0u;
    TArray<HGrModel> renderModels{64};  // empty between render calls
    OccluderSet* occluders;
    ShoreSet* shore;
    CMapSound* sound;
    MapVisData* visData;  // may be none
    MapWater* water;
    CZones* zones;
    // The map object's own state (Engine/Map/Map.h).
    bool hidden;             // paused while a cinematic runs
    uint32_t terrainBudget;  // the terrain's budget index, below MAP_TERRAIN_BUDGETS
    uint32_t loggedOnce;     // MAP_LOGGED_* bits: what this map has logged already
    IMapServices* services;  // the map as the agents ask it, while it is current
    // The render passes' view state (Engine/Map/MapRender.h); zero for a new map.
    uint32_t viewCounter;
    Coord3f viewEye, viewTarget, viewUp;
    Coord3f viewDirection = {0.0f, 1.0f, 0.0f};  // the last finite one
    uint32_t viewFlags;
    uint32_t prefDrawDetail;   // MAP_PREF_DRAW_DETAIL: 1 adds the visibility debug view
    uint32_t prefReflections;  // MAP_PREF_REFLECTIONS: 0..3
    MapOverlaySet* overlays;   // the ground overlays (Engine/Map/MapOverlay.h)
    uint32_t pathOverlay;      // 1 while the path map is shown on the terrain
};

// The bloat state of the stage converter; handed through to converters.
struct MapBloatState;

using MapChunkCreateProc = void (*)(const Coord2f& dims, uint32_t type, uint32_t stage,
                                    MsProgress* progress, MapData* map);
using MapChunkDestroyProc = void (*)(uint32_t stage, MapData* map);
// data is null and size 0 when only a dependency list exists; dependencies
// is null when there is none, else zero-terminated names closed by an empty
// one.
using MapChunkLoadProc = bool (*)(uint32_t stage, const char16_t* fileName, uint32_t type,
                                  void* extra, uint32_t size, const uint8_t* data,
                                  const char16_t* dependencies, MsProgress* progress, MapData* map);
// Writes the next stage's chunk to output; nothing written: the chunk is
// copied as it is.
using MapChunkConvertProc = bool (*)(uint32_t stage, uint32_t type, uint32_t size,
                                     const uint8_t* data, const char16_t* dependencies,
                                     MapBloatState* state, MsProgress* progress,
                                     TArray<uint8_t>* output);

struct MapChunkInfo {
    MapChunkCreateProc create;
    MapChunkDestroyProc destroy;
    MapChunkLoadProc load;
    MapChunkConvertProc convert;
    const char16_t* name;
};

constexpr uint32_t MAP_CHUNK_REF_NO_DEPENDENCIES = 1;

struct MapChunkRef {
    uint32_t kind;
    uint32_t flags;
};

struct MapTypeInfo {
    const MapChunkRef* chunks;
    uint32_t count;
    uint32_t stage;
    uint32_t containerType;
};

const MapChunkInfo& MapChunkGetInfo(uint32_t kind);
const MapTypeInfo& MapTypeGetInfo(uint32_t type);

// A new map of type built by the create handlers; dims are whole chunks.
MapData* MapDataCreate(uint32_t type, const Coord2f& dims, MsProgress* progress);
// A map built from a map container of bytes at data, read in place (the
// caller keeps data alive during the call only); fileName names it in
// messages and goes to the load handlers with extra. Null, with the
// reason logged, when the container is not a valid map of the type.
MapData* MapDataLoad(uint32_t type, const char16_t* fileName, void* extra, uint32_t bytes,
                     const void* data, MsProgress* progress);
void MapDataDestroy(MapData* map);

// Logs "Map '<name>' <problem> chunk '<kind> <stage> <type>'".
void MapDataReportChunk(unsigned severity, const char16_t* fileName, const char16_t* problem,
                        const char16_t* kindName, uint32_t stage, uint32_t chunkType);

// Test seam: every handler call of MapDataCreate, MapDataLoad and
// MapDataDestroy as one line: "create Zones 6144x6144" (with the dims it
// was given), "load Terrain 12" (the chunk's size), "load Terrain 0 deps"
// (a dependency list came with it), "destroy Light". Null: none.
using MapDataTraceProc = void (*)(void* user, const char* line);
void MapDataSetTraceProc(MapDataTraceProc proc, void* user);
