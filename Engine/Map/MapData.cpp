/*
 * Builds, loads, converts and destroys a map as a set of components, one chunk kind at a time. One
 * table gives the handlers of each kind and another gives each map type an ordered kind list, its
 * stage and its container type. Creating and loading walk the list forwards, so a handler may use
 * the components made by earlier entries; destruction walks it backwards. Loading falls back to a
 * create handler when a kind has neither data nor dependencies. The converters run at the bloat
 * stage and pass parameters, zones, props, terrain and collision to later converters through a
 * shared state object.
 */
#include "Engine/Map/MapData.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Collision/Coll.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Locations/Loc.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathExt/PathExt.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/SightBloat.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/Zones.h"

#include <cstdarg>
#include <iterator>

namespace {

constexpr uint32_t DEPENDENCY_CHUNK_CHARS = 4096;
// Four bytes of magic followed by four bytes of version; LoadHeader refuses anything shorter
// before it reads either.
constexpr uint32_t HEADER_BYTES = 8;

// Indexed by stage and, below, by chunk type, so the order of the words has to follow the
// constants. They are used only in the report text.
const char16_t* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
const char16_t* const s_typeText[MAP_CHUNK_TYPES] = {u"Data", u"Dependencies"};

// One hook shared by all maps, with no lock around it. Null means tracing is off.
MapDataTraceProc s_traceProc = nullptr;
void* s_dataTraceUser = nullptr;

// Called by the handlers whose component exists in bloated form only. Raw edit maps use a
// different stage and are stopped here.
void CheckStage(uint32_t stage) {
    ASSERT_TEXT(stage == MAP_STAGE_BLOAT, "the client handles bloat-stage maps only");
}

// --- Handlers, kind by kind ---------------------------------------------------------------
// Create handlers assert their field is empty and the component made;
// load handlers the same before they fill it; destroy handlers that it is set.

bool LoadHeader(uint32_t, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
                const char16_t*, MsProgress*, MapData*) {
    // The size test has to come first: it is what makes the reads at offsets 0 and 4 valid. Bad
    // magic fails without a log line of its own, while a wrong version is logged with both
    // numbers.
    if (size < HEADER_BYTES || !data || MsGetU32(data) != MAP_HEADER_MAGIC)
        return false;
    uint32_t version = MsGetU32(data + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version,
               MAP_HEADER_VERSION);
        return false;
    }
    // Nothing is kept from the header; the chunk is only a gate. It has no create handler, so a
    // map without it fails to load instead of getting a default.
    return true;
}

// Makes an empty terrain from the parameters, so those must be set already. The zones are then
// given the terrain, which is why they stand before it in the client list.
void CreateTerrain(const Coord2f&, uint32_t type, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(type == MAP_TYPE_CLIENT, "terrain is created for client maps only");
    ASSERT_TEXT(!map->terrain, "!map->terrain");
    map->terrain = TrnCreate(map->params, map->params.flags);
    ASSERT_TEXT(map->terrain, "map->terrain");
    TrnTexAttach(map->terrain);
    ZonesSetTerrain(map->zones, map->terrain);
}

bool LoadTerrain(uint32_t stage, const char16_t*, uint32_t type, void*, uint32_t size,
                 const uint8_t* data, const char16_t* dependencies, MsProgress* progress,
                 MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(type != MAP_TYPE_SERVER, "server maps load no terrain");
    // Map types other than the client's are refused here, and the loader then reports the chunk as
    // corrupt.
    if (type != MAP_TYPE_CLIENT)
        return false;
    ASSERT_TEXT(!map->terrain, "!map->terrain");
    // A dependency list without data: the terrain is absent, as when the
    // chunk is missing.
    map->terrain = data ? TrnCreateFromBloat(map->params, map->params.flags, size, data,
                                             dependencies, progress)
                        : TrnCreate(map->params, map->params.flags);
    // On failure neither the textures nor the zones are told about a terrain, so nothing has to be
    // undone before returning false.
    if (map->terrain) {
        TrnTexAttach(map->terrain);
        ZonesSetTerrain(map->zones, map->terrain);
    }
    return map->terrain != nullptr;
}

// The environment comes later in the client list, so it is already gone when its terrain is
// destroyed. The zones come earlier and are destroyed afterwards.
void DestroyTerrain(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->terrain, "map->terrain");
    TrnDestroy(map->terrain);
    map->terrain = nullptr;
}

void CreateZones(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->zones, "!map->zones");
    map->zones = ZonesCreate(map->params, map->params.flags);
    ASSERT_TEXT(map->zones, "map->zones");
}

// A null result becomes false and leaves the field null. The loader never calls the destroy
// handler of a failing kind, so a load handler must leave nothing behind; most of them do it this
// way.
bool LoadZones(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->zones, "!map->zones");
    map->zones = ZonesCreateFromData(map->params, map->params.flags, size, data, dependencies);
    return map->zones != nullptr;
}

void DestroyZones(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->zones, "map->zones");
    ZonesDestroy(map->zones);
    map->zones = nullptr;
}

void CreateProps(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->props, "!map->props");
    map->props = PropsCreate(map->params);
    ASSERT_TEXT(map->props, "map->props");
}

// Needs only the parameters from earlier chunks, which is why props can stand directly after them
// in the client list.
bool LoadProps(uint32_t stage, const char16_t*, uint32_t type, void*, uint32_t size,
               const uint8_t* data, const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(type == MAP_TYPE_CLIENT, "props are loaded for client maps only");
    ASSERT_TEXT(!map->props, "!map->props");
    map->props = PropsImport(map->params, size, data, dependencies, false);
    return map->props != nullptr;
}

void DestroyProps(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->props, "map->props");
    PropsDestroy(map->props);
    map->props = nullptr;
}

void CreateWater(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->water, "!map->water");
    map->water = MapWaterCreate();
    ASSERT_TEXT(map->water, "map->water");
}

// The result is kept for LoadEnvironment, which passes it to the environment, so water has to be
// loaded first.
bool LoadWater(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->water, "!map->water");
    map->water = MapWaterImport(size, data, dependencies);
    return map->water != nullptr;
}

void DestroyWater(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->water, "map->water");
    MapWaterDestroy(map->water);
    map->water = nullptr;
}

// The mission is stored inside the map object and filled in place. No component is allocated, and
// the table therefore has no destroy handler for this kind.
void CreateMission(const Coord2f&, uint32_t, uint32_t, MsProgress*, MapData* map) {
    MapMissionSetDefault(&map->mission);
}

bool LoadMission(uint32_t, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
                 const char16_t*, MsProgress*, MapData* map) {
    return MapMissionImport(&map->mission, size, data);
}

void CreatePath(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->path, "!map->path");
    // The default path data gets a count of 1 and this single origin, together with the map's key
    // from the parameters.
    const Coord2f origin = {0.0f, 0.0f};
    map->path = PathCreate(map->params.key, 1, &origin);
    ASSERT_TEXT(map->path, "map->path");
}

bool LoadPath(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
              const char16_t*, MsProgress* progress, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->path, "!map->path");
    map->path = PathImport(map->params.key, size, data, progress);
    return map->path != nullptr;
}

void DestroyPath(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->path, "map->path");
    PathDestroy(map->path);
    map->path = nullptr;
}

// The terrain must exist already, because the default environment is built from it. In the client
// list terrain is entry 6 and the environment is entry 10, counting from 0.
void CreateEnvironment(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->terrain, "the environment is built over the terrain");
    ASSERT_TEXT(!map->environment, "!map->environment");
    map->environment = EnvCreateDefault(map->params, map->terrain);
}

bool LoadEnvironment(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                     const uint8_t* data, const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->environment, "!map->environment");
    // Takes the terrain and the water made by earlier entries; moving either behind the
    // environment in a chunk list would pass null here.
    map->environment = EnvCreate(map->params, size, data, dependencies, map->terrain, map->water);
    if (map->environment)
        ZonesSetEnvironment(map->zones, map->environment);
    return map->environment != nullptr;
}

void DestroyEnvironment(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->environment, "map->environment");
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

void CreateLocations(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->locations, "!map->locations");
    map->locations = LocCreate();
    ASSERT_TEXT(map->locations, "map->locations");
}

bool LoadLocations(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                   const uint8_t* data, const char16_t*, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->locations, "!map->locations");
    map->locations = LocImport(size, data);
    return map->locations != nullptr;
}

void DestroyLocations(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->locations, "map->locations");
    LocDestroy(map->locations);
    map->locations = nullptr;
}

// Runs before the other create handlers because many of them read map->params. The requested
// dimensions enter the map here, and the other create handlers ignore their dims argument.
void CreateParams(const Coord2f& dims, uint32_t, uint32_t, MsProgress*, MapData* map) {
    MapParamsSetDefault(&map->params, dims);
}

// Fills the parameters in place. Later load handlers take the key, the flags or the whole block
// from them, so this chunk has to precede theirs.
bool LoadParams(uint32_t, const char16_t* fileName, uint32_t, void*, uint32_t size,
                const uint8_t* data, const char16_t*, MsProgress*, MapData* map) {
    return MapParamsImport(&map->params, fileName, size, data);
}

void CreateCollision(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->collision, "!map->collision");
    map->collision = CollCreate();
}

bool LoadCollision(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                   const uint8_t* data, const char16_t*, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->collision, "!map->collision");
    map->collision = CollImport(size, data, false);
    return map->collision != nullptr;
}

void DestroyCollision(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->collision, "map->collision");
    CollDestroy(map->collision);
    map->collision = nullptr;
}

void CreateLight(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->light = MapLightCreate();
}

// Works in two steps, unlike the handlers that get a finished component or null: an empty light
// object is made first and the chunk is then read into it. A failed import therefore leaves an
// object that still has to be released.
bool LoadLight(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t*, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->light = MapLightCreate();
    if (MapLightImport(map->light, size, data))
        return true;
    // The loader destroys only the kinds before a failing one: free it here.
    MapLightDestroy(map->light);
    map->light = nullptr;
    return false;
}

void DestroyLight(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->light, "map->light");
    MapLightDestroy(map->light);
    map->light = nullptr;
}

void CreateShore(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->shore, "!map->shore");
    map->shore = ShoreCreate(map->params);
    ASSERT_TEXT(map->shore, "map->shore");
}

bool LoadShore(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->shore, "!map->shore");
    map->shore = ShoreImport(map->params, size, data, dependencies);
    return map->shore != nullptr;
}

void DestroyShore(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->shore, "map->shore");
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}

void CreateSight(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->sight, "!map->sight");
    map->sight = SightCreate();
    ASSERT_TEXT(map->sight, "map->sight");
}

bool LoadSight(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t*, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->sight, "!map->sight");
    map->sight = SightImport(size, data);
    return map->sight != nullptr;
}

void DestroySight(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->sight, "map->sight");
    SightDestroy(map->sight);
    map->sight = nullptr;
}

// The environment is only required to exist and is not passed on. The chunk lists that contain
// sound place it after the environment, which satisfies this.
void CreateSound(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->environment, "map sounds need the environment");
    map->sound = MapSoundCreate();
}

bool LoadSound(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
               const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->sound = MapSoundImport(size, data, dependencies);
    return map->sound != nullptr;
}

void DestroySound(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->sound, "map->sound");
    MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

void CreateCubeMap(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->cubeMap = CubeMapCreate();
}

bool LoadCubeMap(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                 const uint8_t* data, const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->cubeMap = CubeMapImport(size, data, dependencies);
    return map->cubeMap != nullptr;
}

void DestroyCubeMap(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->cubeMap, "map->cubeMap");
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

// Leaves the field null on purpose: a map without visibility data is valid, and DestroyVisData
// accepts that state.
void CreateVisData(const Coord2f&, uint32_t, uint32_t, MsProgress*, MapData*) {}

bool LoadVisData(uint32_t, const char16_t*, uint32_t, void*, uint32_t size, const uint8_t* data,
                 const char16_t*, MsProgress*, MapData* map) {
    // Visibility data that does not parse leaves the map without it.
    map->visData = MapVisDataImport(map->params, size, data);
    // Returns true even when the import gave null, so this chunk can never make a map load fail.
    return true;
}

// Has to accept null, unlike the other destroy handlers, because both the create handler and a
// failed import leave the field empty.
void DestroyVisData(uint32_t, MapData* map) {
    if (map->visData)
        MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

void CreateOccluders(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->occluders = OccludersCreate();
}

bool LoadOccluders(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                   const uint8_t* data, const char16_t* dependencies, MsProgress*, MapData* map) {
    CheckStage(stage);
    map->occluders = OccludersImport(size, data, dependencies);
    return map->occluders != nullptr;
}

void DestroyOccluders(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->occluders, "map->occluders");
    OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

void CreatePathExt(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->pathExt, "!map->pathExt");
    map->pathExt = PathExtCreate();
    ASSERT_TEXT(map->pathExt, "map->pathExt");
}

bool LoadPathExt(uint32_t stage, const char16_t*, uint32_t, void*, uint32_t size,
                 const uint8_t* data, const char16_t*, MsProgress*, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(!map->pathExt, "!map->pathExt");
    map->pathExt = PathExtImport(size, data);
    return map->pathExt != nullptr;
}

void DestroyPathExt(uint32_t stage, MapData* map) {
    CheckStage(stage);
    ASSERT_TEXT(map->pathExt, "map->pathExt");
    PathExtDestroy(map->pathExt);
    map->pathExt = nullptr;
}

// Converters: at the bloat stage the component's bloat (nothing written: the
// converter copies the chunk as it is); at the other stages nothing, so the
// chunk is copied.
template <bool (*BLOAT)(uint32_t, const uint8_t*, TArray<uint8_t>*)>
bool Convert(uint32_t stage, uint32_t, uint32_t size, const uint8_t* data, const char16_t*,
             MapBloatState*, MsProgress*, TArray<uint8_t>* output) {
    // At other stages the first test already gives true, so BLOAT is not called and the output
    // stays empty. At the bloat stage the result of BLOAT decides.
    return stage != MAP_STAGE_BLOAT || BLOAT(size, data, output);
}

// The converted chunk: what was written, or the source when nothing was.
void Converted(uint32_t size, const uint8_t* data, const TArray<uint8_t>& output, uint32_t* outSize,
               const uint8_t** outData) {
    *outSize = output.Count() ? output.Count() : size;
    *outData = output.Count() ? output.Ptr() : data;
}

// Bloats the terrain, then builds a real terrain from the result and leaves it in the state.
// ConvertPath needs that terrain for its heights, and building it also proves that the bloat can
// be loaded.
bool ConvertTerrain(uint32_t stage, uint32_t type, uint32_t size, const uint8_t* data,
                    const char16_t* dependencies, MapBloatState* state, MsProgress* progress,
                    TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERT_TEXT(type != MAP_TYPE_EDIT && type != MAP_TYPE_SERVER, "terrain of this map type");
    if (!data)
        return true;  // a dependency list alone: the load creates the terrain
    // Progress is split into two halves, bloating and building. If bloating fails the second half
    // is never pushed, and the single pop at the end closes the first one; on success that same
    // pop closes the second. Pushes and pops balance either way.
    progress->PushTask(0.5f);
    bool ok = TrnDataBloat(state->params, size, data, progress, output);
    if (ok) {
        progress->PopTask();
        progress->PushTask(0.5f);
        uint32_t bloatSize;
        const uint8_t* bloat;
        Converted(size, data, *output, &bloatSize, &bloat);
        state->terrain = TrnCreateFromBloat(state->params, state->params.flags, bloatSize, bloat,
                                            dependencies, progress);
        // A bloat the terrain refuses would fail every load of the map.
        ok = state->terrain != nullptr;
        // A strip map may come without zones.
        if (state->terrain && state->zones)
            ZonesSetTerrain(state->zones, state->terrain);
    }
    progress->PopTask();
    return ok;
}

// Builds the zones from the converted bytes and leaves them in the state, where the terrain, path
// and sight converters pick them up. A bloat that gives no zones fails the conversion.
bool ConvertZones(uint32_t stage, uint32_t, uint32_t size, const uint8_t* data,
                  const char16_t* dependencies, MapBloatState* state, MsProgress*,
                  TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    if (!ZonesBloat(state->params, state->params.flags, size, data, output))
        return false;
    uint32_t bloatSize;
    const uint8_t* bloat;
    Converted(size, data, *output, &bloatSize, &bloat);
    state->zones =
        ZonesCreateFromData(state->params, state->params.flags, bloatSize, bloat, dependencies);
    return state->zones != nullptr;
}

// Most of the progress, nine tenths, goes to the bloat and the rest to importing the result into
// the state for the path and sight converters. The second task is pushed and popped even after a
// failure, so the pairs stay balanced.
bool ConvertProps(uint32_t stage, uint32_t type, uint32_t size, const uint8_t* data,
                  const char16_t* dependencies, MapBloatState* state, MsProgress* progress,
                  TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERT_TEXT(type != MAP_TYPE_SERVER, "server maps bloat no props");
    progress->PushTask(0.9f);
    const bool ok = PropsBloat(size, data, dependencies, progress, output);
    progress->PopTask();
    progress->PushTask(0.1f);
    if (ok) {
        uint32_t bloatSize;
        const uint8_t* bloat;
        Converted(size, data, *output, &bloatSize, &bloat);
        state->props = PropsImport(state->params, bloatSize, bloat, dependencies, true);
    }
    progress->PopTask();
    // Reports the bloat step only. Whether the import gave props is tested by ConvertPath, which
    // refuses to run without them.
    return ok;
}

// Gathers the parameters, zones, terrain heights, collision edges and prop outlines into one input
// block for PathBloat. It has to run after the converters that fill those parts of the state.
bool ConvertPath(uint32_t stage, uint32_t type, uint32_t size, const uint8_t* data, const char16_t*,
                 MapBloatState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERT_TEXT(type != MAP_TYPE_SERVER, "server maps bloat no path");
    // Heights come from the terrain and outlines from the props, so neither can be null. The zones
    // are passed on as they are, because a map may have none.
    if (!state->terrain || !state->props)
        return false;
    const MapParams& p = state->params;
    PathBloatInputs inputs{{p.x0, p.y0, p.x1, p.y1}, state->zones, p.key[0]};
    // The map kind is the top byte of the flags: 0x05000012 gives 5. The whole word is passed as
    // well, in paramWord.
    inputs.mapKind = p.flags >> 24;
    inputs.paramWord = p.flags;
    TArray<float> heights;
    TrnMapCopyHeights(state->terrain, &inputs.samples, &heights);
    // The input block holds bare pointers into the local arrays, so heights, vertices and
    // linePoints have to stay alive and unchanged until PathBloat returns.
    inputs.heights = heights.Ptr();

    // Plane-0 lines of the collision objects, then the props' outlines
    // (their chain is the plane; a chain past a signed 16-bit plane is
    // passed as a negative plane, which the collection drops).
    TArray<PathVertex> vertices;
    TArray<Coord2f> linePoints;
    TArray<CollPathVertex> collVertices;
    TArray<CollPairPoint> collPairs;
    CollGetPathEdges(state->collision, &collVertices, &collPairs);
    // Collision vertices are put on plane 0 with a link of 0. The edge is narrowed to 16 bits and
    // takes the slot that the prop vertices use for their portal.
    for (const CollPathVertex& v : collVertices)
        vertices.Add(PathVertex{v.x, v.y, 0, v.flags, uint16_t(v.edge), 0});
    for (const CollPairPoint& q : collPairs)
        linePoints.Add(Coord2f{q.x, q.y});
    TArray<PropCollisionPoint> propPoints;
    // linePoints already holds the collision pairs when it is passed in, so both sources end up
    // sharing one array.
    PropsGetCollision(state->props, &propPoints, &linePoints);
    // A chain of 0x7FFF still fits and becomes plane 32767. From 0x8000 on the cast would wrap, so
    // -1 is stored instead.
    for (const PropCollisionPoint& q : propPoints)
        vertices.Add(PathVertex{q.x, q.y, int16_t(q.chain <= 0x7FFF ? int32_t(q.chain) : -1),
                                q.flags, q.portal, q.link});
    // The pointers and counts are taken only after the last addition, because a growing array may
    // move its memory.
    inputs.vertices = vertices.Ptr();
    inputs.vertexCount = vertices.Count();
    inputs.linePoints = linePoints.Ptr();
    inputs.linePointCount = linePoints.Count();
    inputs.planeProps = PropsGetChainProps(state->props, &inputs.planePropCount);
    return PathBloat(inputs, size, data, progress, output);
}

// Sight is computed from the parameters, props and zones in the state, so this belongs after the
// converters of those three kinds.
bool ConvertSight(uint32_t stage, uint32_t type, uint32_t size, const uint8_t* data,
                  const char16_t*, MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERT_TEXT(type != MAP_TYPE_SERVER, "server maps bloat no sight");
    return SightBloat(state->params, state->props, state->zones, size, data, output);
}

// The parameters are copied, and read for the converters after them.
bool ConvertParams(uint32_t stage, uint32_t, uint32_t size, const uint8_t* data, const char16_t*,
                   MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    // The output is an exact copy, while the import below reads the source bytes. The converter is
    // given no file name, so a fixed one is passed to the import.
    output->Append(data, size);
    // Refused parameters would give a bloat that never loads.
    return MapParamsImport(&state->params, u"FILT", size, data);
}

bool ConvertCollision(uint32_t stage, uint32_t type, uint32_t size, const uint8_t* data,
                      const char16_t*, MapBloatState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERT_TEXT(type == MAP_TYPE_CLIENT || type == MAP_TYPE_EDIT_BLOAT, "collision's map types");
    output->Append(data, size);
    // The object is read from the copy, not from the source. It parses everything in the output,
    // which must therefore have been empty on entry.
    state->collision = CollImport(output->Count(), output->Ptr(), true);
    return state->collision != nullptr;
}

// Indexed by chunk kind, so the rows must keep the order of the MAP_CHUNK constants; the order of
// loading is set by the lists below. The columns are create, destroy, load, convert and display
// name. A null create makes the chunk mandatory when loading, and a null destroy means there is
// nothing to free.
const MapChunkInfo s_chunkInfo[MAP_CHUNK_KINDS] = {
    {nullptr, nullptr, LoadHeader, nullptr, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
    {CreateTerrain, DestroyTerrain, LoadTerrain, ConvertTerrain, u"Terrain"},
    {CreateZones, DestroyZones, LoadZones, ConvertZones, u"Zones"},
    {CreateProps, DestroyProps, LoadProps, ConvertProps, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"},
    {CreateWater, DestroyWater, LoadWater, nullptr, u"Water"},
    {CreateMission, nullptr, LoadMission, nullptr, u"Mission"},
    {CreatePath, DestroyPath, LoadPath, ConvertPath, u"Path"},
    {CreateEnvironment, DestroyEnvironment, LoadEnvironment, nullptr, u"Environment"},
    {CreateLocations, DestroyLocations, LoadLocations, Convert<LocBloat>, u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {CreateParams, nullptr, LoadParams, ConvertParams, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {CreateCollision, DestroyCollision, LoadCollision, ConvertCollision, u"Collision"},
    {CreateLight, DestroyLight, LoadLight, nullptr, u"Light"},
    {CreateShore, DestroyShore, LoadShore, nullptr, u"Shore"},
    {CreateSight, DestroySight, LoadSight, ConvertSight, u"Sight"},
    {CreateSound, DestroySound, LoadSound, nullptr, u"Sound"},
    {CreateCubeMap, DestroyCubeMap, LoadCubeMap, nullptr, u"CubeMap"},
    {CreateVisData, DestroyVisData, LoadVisData, nullptr, u"VisData"},
    {CreateOccluders, DestroyOccluders, LoadOccluders, nullptr, u"Occluders"},
    {CreatePathExt, DestroyPathExt, LoadPathExt, Convert<PathExtBloat>, u"PathExt"},
};

// The order is the order of creation and loading. Parameters come before everything that reads
// them, zones before the terrain handed to them, terrain and water before the environment, and the
// environment before sound. A new kind has to go after all the kinds its handlers use.
constexpr MapChunkRef CLIENT_CHUNKS[] = {
    {MAP_CHUNK_HEADER, 0},  {MAP_CHUNK_PARAMS, 0},      {MAP_CHUNK_PROPS, 0},
    {MAP_CHUNK_ZONES, 0},   {MAP_CHUNK_COLLISION, 0},   {MAP_CHUNK_CUBEMAP, 0},
    {MAP_CHUNK_TERRAIN, 0}, {MAP_CHUNK_MISSION, 0},     {MAP_CHUNK_WATER, 0},
    {MAP_CHUNK_PATH, 0},    {MAP_CHUNK_ENVIRONMENT, 0}, {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_LIGHT, 0},   {MAP_CHUNK_SHORE, 0},       {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_SOUND, 0},   {MAP_CHUNK_VISDATA, 0},     {MAP_CHUNK_OCCLUDERS, 0},
    {MAP_CHUNK_PATHEXT, 0},
};
// The client's sequence with two editor kinds added, one straight after the parameters and one at
// the very end.
constexpr MapChunkRef EDIT_CHUNKS[] = {
    {MAP_CHUNK_HEADER, 0},    {MAP_CHUNK_PARAMS, 0},  {MAP_CHUNK_EDITOR_OLD, 0},
    {MAP_CHUNK_PROPS, 0},     {MAP_CHUNK_ZONES, 0},   {MAP_CHUNK_COLLISION, 0},
    {MAP_CHUNK_CUBEMAP, 0},   {MAP_CHUNK_TERRAIN, 0}, {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_WATER, 0},     {MAP_CHUNK_PATH, 0},    {MAP_CHUNK_ENVIRONMENT, 0},
    {MAP_CHUNK_LOCATIONS, 0}, {MAP_CHUNK_LIGHT, 0},   {MAP_CHUNK_SHORE, 0},
    {MAP_CHUNK_SIGHT, 0},     {MAP_CHUNK_SOUND, 0},   {MAP_CHUNK_VISDATA, 0},
    {MAP_CHUNK_OCCLUDERS, 0}, {MAP_CHUNK_PATHEXT, 0}, {MAP_CHUNK_EDITOR, 0},
};
// A shorter list without zones, collision, water, environment and other kinds. Props and terrain
// carry the flag for having no dependency list.
constexpr MapChunkRef SERVER_CHUNKS[] = {
    {MAP_CHUNK_HEADER, 0},
    {MAP_CHUNK_PARAMS, 0},
    {MAP_CHUNK_PROPS, MAP_CHUNK_REF_NO_DEPENDENCIES},
    {MAP_CHUNK_TERRAIN, MAP_CHUNK_REF_NO_DEPENDENCIES},
    {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_PATH, 0},
    {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_PATHEXT, 0},
};
// Stops the build when an entry is dropped or added by accident; a deliberate change to a list has
// to change its number here too.
static_assert(std::size(CLIENT_CHUNKS) == 19 && std::size(EDIT_CHUNKS) == 21 &&
                  std::size(SERVER_CHUNKS) == 9,
              "the chunk lists of the map types");

// Indexed by map type. The second and fourth rows share the edit list and differ only in stage,
// raw against bloat; the stage is handed to the handlers and is part of the chunk ids that the
// loader looks up.
const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {CLIENT_CHUNKS, uint32_t(std::size(CLIENT_CHUNKS)), MAP_STAGE_BLOAT, RIFF_TYPE_MAP_CLIENT},
    {EDIT_CHUNKS, uint32_t(std::size(EDIT_CHUNKS)), MAP_STAGE_RAW, RIFF_TYPE_MAP_SERVER},
    {SERVER_CHUNKS, uint32_t(std::size(SERVER_CHUNKS)), MAP_STAGE_BLOAT, RIFF_TYPE_MAP_SERVER},
    {EDIT_CHUNKS, uint32_t(std::size(EDIT_CHUNKS)), MAP_STAGE_BLOAT, RIFF_TYPE_MAP_SERVER},
};

// --- The trace seam -----------------------------------------------------------------------

void DataTrace(const char* format, ...) {
    // Returning early means that nothing is formatted while tracing is off.
    if (!s_traceProc)
        return;
    char line[128];
    va_list args;
    va_start(args, format);
    StrPrintfV(line, sizeof line, format, args);
    va_end(args);
    // The line lives on this function's stack, so a trace procedure that wants to keep the text
    // has to copy it before it returns.
    s_traceProc(s_dataTraceUser, line);
}

// Destroys the first count entries of the type's list, last one first, so a component goes before
// the earlier ones it was built from. The map object itself is left to the caller.
void Destroy(const MapTypeInfo& type, uint32_t count, MapData* map) {
    // The test runs before the decrement takes effect in the body, so a count of 3 visits 2, 1 and
    // 0, and a count of 0 visits nothing; the unsigned index never serves as a subscript after
    // wrapping.
    for (uint32_t i = count; i-- > 0;) {
        const MapChunkInfo& info = s_chunkInfo[type.chunks[i].kind];
        if (info.destroy) {
            DataTrace("destroy %S", info.name);
            info.destroy(type.stage, map);
        }
    }
}

// The extent is upper corner minus lower corner: x from -3072 to 3072 gives a width of 6144.
Coord2f Dims(const MapParams& params) {
    return {params.x1 - params.x0, params.y1 - params.y0};
}

// The loaded map's container and dependency buffer, closed and freed on
// every way out.
class CLoad {
public:
    // Takes over the open container; whoever constructs this object must not close the handle as
    // well.
    CLoad(HRiff riff) : m_riff(riff) {}
    ~CLoad() {
        RiffClose(m_riff);
    }
    // A copy would close the same container twice.
    CLoad(const CLoad&) = delete;
    CLoad& operator=(const CLoad&) = delete;

    HRiff m_riff;
    // One buffer serves every chunk of a load; it is emptied for each kind and not allocated anew.
    TArray<char16_t> m_dependencies{DEPENDENCY_CHUNK_CHARS};
};

}  // namespace

// The reference points into a constant table and stays valid for the whole run.
const MapChunkInfo& MapChunkGetInfo(uint32_t kind) {
    ASSERT_TEXT(kind < MAP_CHUNK_KINDS, "kind < MAP_CHUNK_KINDS");
    return s_chunkInfo[kind];
}

const MapTypeInfo& MapTypeGetInfo(uint32_t type) {
    ASSERT_TEXT(type < MAP_TYPES, "type < MAP_TYPES");
    return s_mapTypes[type];
}

// Replaces the previous procedure; passing null turns tracing off. The user pointer is stored
// untouched and handed back as the first argument of each call.
void MapDataSetTraceProc(MapDataTraceProc proc, void* user) {
    s_traceProc = proc;
    s_dataTraceUser = user;
}

// Gives one line per problem, such as: Map 'name' missing chunk 'Terrain Bloated Data'. The stage
// and the chunk type are used as table indexes, hence the range checks first.
void MapDataReportChunk(unsigned severity, const char16_t* fileName, const char16_t* problem,
                        const char16_t* kindName, uint32_t stage, uint32_t chunkType) {
    ASSERT_TEXT(stage < MAP_STAGES, "stage < MAP_STAGES");
    ASSERT_TEXT(chunkType < MAP_CHUNK_TYPES, "chunkType < MAP_CHUNK_TYPES");
    char16_t name[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(fileName, name, FILE_DISPLAY_NAME_CHARS);
    LogMsg(severity, u"Map '%s' %s chunk '%s %s %s'", name, problem, kindName, s_stageText[stage],
           s_typeText[chunkType]);
}

// Makes a map of the given size with default components by running the create handlers in list
// order. Kinds without one, such as the header, are skipped. The caller owns the result and
// releases it with MapDataDestroy.
MapData* MapDataCreate(uint32_t type, const Coord2f& dims, MsProgress* progress) {
    const MapTypeInfo& info = MapTypeGetInfo(type);
    auto* map = new MapData();
    map->type = type;
    for (uint32_t i = 0; i < info.count; ++i) {
        const MapChunkInfo& chunk = s_chunkInfo[info.chunks[i].kind];
        if (chunk.create) {
            DataTrace("create %S %gx%g", chunk.name, double(dims.x), double(dims.y));
            chunk.create(dims, type, info.stage, progress, map);
        }
    }
    // Applied once all components exist; MapDataDestroy resets the parameters again before it
    // takes those components down.
    MapParamsApply(map->params);
    map->overlays = MapOverlaySetCreate();
    return map;
}

// Reads each kind of the type's list from the container and returns the finished map, or null
// after logging the reason. A failure at any kind releases everything loaded up to then, so the
// caller never gets half a map.
MapData* MapDataLoad(uint32_t type, const char16_t* fileName, void* extra, uint32_t bytes,
                     const void* data, MsProgress* progress) {
    const MapTypeInfo& info = MapTypeGetInfo(type);
    ASSERT_TEXT(fileName && data, "a map file's name and bytes");
    unsigned riffType = RiffGetDataType(bytes, data);
    // Either map container type is accepted, whichever map type was asked for. Any other type
    // gives null and so shares the error path of a failed open.
    HRiff riff = riffType == RIFF_TYPE_MAP_SERVER || riffType == RIFF_TYPE_MAP_CLIENT
                     ? RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, data)
                     : nullptr;
    if (!riff) {
        char16_t name[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(fileName, name, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, u"Map '%s' is not a valid riff type", name);
        return nullptr;
    }
    // From here on the container is closed by this object's destructor, on the error returns as
    // well.
    CLoad load(riff);
    auto* map = new MapData();
    map->type = type;

    const uint32_t stage = info.stage;
    for (uint32_t i = 0; i < info.count; ++i) {
        const uint32_t kind = info.chunks[i].kind;
        ASSERT_TEXT(kind < MAP_CHUNK_KINDS, "kind < MAP_CHUNK_KINDS");
        const MapChunkInfo& chunk = s_chunkInfo[kind];
        // A kind without a load handler would be a null call below. The two editor kinds have
        // none, so lists that contain them cannot be loaded this way.
        ASSERT_TEXT(chunk.load, "every kind of a loaded type has a load handler");

        const char16_t* problem = nullptr;
        uint32_t chunkType = MAP_CHUNK_TYPE_DATA;
        // Without this the paths of the previous kind would be passed to a kind that has no
        // dependencies of its own.
        load.m_dependencies.Trim(0);
        const uint32_t depsId = MapChunkId(kind, stage, MAP_CHUNK_TYPE_DEPENDENCIES);
        uint32_t depsSize = 0;
        // A chunk without dependencies is normal and just leaves the buffer empty. Only a list
        // that is present but cannot be read counts as a problem.
        if (const uint8_t* deps = RiffLockChunk(riff, depsId, &depsSize)) {
            bool read = MapPathRead(depsSize, deps, &load.m_dependencies);
            // The paths now stand in the buffer, so the chunk can be released whether or not the
            // read succeeded.
            RiffUnlockChunk(riff, depsId);
            if (read) {
                // The closing zero also makes the count non-zero, so a list that is present but
                // empty still counts as having dependencies and leads to the load handler, not to
                // a create.
                load.m_dependencies.Add(0);
            } else {
                problem = u"corrupt";
                chunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
            }
        }
        if (!problem) {
            const uint32_t dataId = MapChunkId(kind, stage, MAP_CHUNK_TYPE_DATA);
            uint32_t size = 0;
            const uint8_t* chunkData = RiffLockChunk(riff, dataId, &size);
            const bool hasDeps = load.m_dependencies.Count() != 0;
            // Only when both chunks are absent is the kind treated as left out of the map. With
            // dependencies alone the load handler still runs, with null data and a size of 0.
            if (!chunkData && !hasDeps) {
                // A map needs its parameters: a create would size it from nothing.
                if (!chunk.create || kind == MAP_CHUNK_PARAMS) {
                    problem = u"missing";
                } else {
                    // The parameters were loaded earlier in the list, so a default component gets
                    // the size of this map.
                    const Coord2f dims = Dims(map->params);
                    DataTrace("create %S %gx%g", chunk.name, double(dims.x), double(dims.y));
                    chunk.create(dims, type, stage, progress, map);
                }
            } else {
                DataTrace("load %S %u%s", chunk.name, size, hasDeps ? " deps" : "");
                // The chunk stays locked during the call and is released right after it, before
                // the result is looked at, so a failed load does not leave it locked.
                bool ok = chunk.load(stage, fileName, type, extra, size, chunkData,
                                     hasDeps ? load.m_dependencies.Ptr() : nullptr, progress, map);
                if (chunkData)
                    RiffUnlockChunk(riff, dataId);
                if (!ok)
                    problem = u"corrupt";
            }
        }
        if (problem) {
            MapDataReportChunk(LOG_ERROR, fileName, problem, chunk.name, stage, chunkType);
            // Passing i leaves out the failing kind. If zones fail at entry 3 of the client list,
            // entries 2, 1 and 0 are visited and only the props have something to destroy.
            Destroy(info, i, map);
            delete map;
            return nullptr;
        }
    }
    // Reached only when every chunk is in place, so the failure path above has no applied
    // parameters to reset and no overlays to free.
    MapParamsApply(map->params);
    map->overlays = MapOverlaySetCreate();
    return map;
}

// Undoes creation or loading in reverse: overlays first, then the applied parameters, then the
// components, and the map object last.
void MapDataDestroy(MapData* map) {
    ASSERT_TEXT(map, "map");
    MapOverlaySetDestroy(map->overlays);
    map->overlays = nullptr;
    MapParamsReset(map->params);
    // The stored type selects the same list the map was built from, so changing map->type in
    // between would destroy the wrong set of kinds.
    const MapTypeInfo& info = MapTypeGetInfo(map->type);
    Destroy(info, info.count, map);
    delete map;
}
