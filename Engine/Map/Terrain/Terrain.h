// Terrain: the height field of a map with its tile ids, tile lists,
// variants, intensities and shadow masks (the terrain map of TrnMap.h), the
// conversion of the map file's terrain chunk from its stripped form to its
// client form (TrnDataBloat) and the terrain built from the client form
// (TrnDataImport, TrnCreateFromBloat), or a flat terrain (TrnCreate).
//
// Invariants:
// - A terrain's dims are multiples of 32, 32..4096 a side, and equal its
//   rectangle's size / 96; every height is finite; every tile id, edge
//   included, is below the tile type count, and the tile type and tile flag
//   lists have one length (at least 1). The import refuses data that breaks
//   any of these; nothing outside data holds asserts.
// - The module's shared scratch serves every live terrain on the map's
//   thread and is freed only when the last terrain is destroyed (a
//   conversion's temporary terrain lives beside the current map's).
// - A terrain's chunk grid has gridDims slots; every chunk object, in a
//   slot or parked, is freed with the terrain.
// - Both conversions run their steps in a fixed order as progress tasks;
//   the first failing step ends the conversion (a failed import frees what
//   it built).
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnMap.h"

#include <cstdint>

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;
constexpr uint32_t TRN_DATA_MAGIC = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;
constexpr uint32_t TRN_MAX_DIM = 4096;
constexpr uint32_t TRN_HEADER_BYTES = 26;  // bloat stage
constexpr uint32_t TRN_SHINE_BYTES = 17;
constexpr float TRN_MAX_LIGHT_ANGLE = 1.5707963705062866f;  // the float nearest pi/2

// Creation flags the map passes in.
constexpr uint32_t TRN_FLAG_MATERIAL_VARIANT = 0x20;  // the texturing's second material variant
constexpr uint32_t TRN_FLAG_SHINE_PATH = 0x100;       // the first path is the shine texture

// Record tags of the terrain chunk.
enum : uint32_t {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TILE_IDS = 2,
    TRN_TAG_VARIANTS = 3,  // also the shine record, which follows the shadow record
    TRN_TAG_TILE_TYPES = 4,
    TRN_TAG_TILE_FLAGS = 5,
    TRN_TAG_SHADOW = 7,
    TRN_TAG_INTENSITY = 9,
};

struct TrnRect {
    float x0, y0, x1, y1;
};

struct TrnShine {
    float nScale;
    float shinyHeight;
    float shinyScale;
    float shinyStrength;
};

// What the texturing is told at creation and import; it keeps what it is
// given until the texturing itself is built on it.
struct TrnTexState {
    float ambient = 0.55f;
    float diffuse = 0.7f;
    float lightAngle = 0.6981317f;  // 40 degrees
    Coord3f lightDir{};
    uint16_t colour = 0;  // 5:6:5
    uint32_t materialVariant = 0;
    bool hasShine = false;
    TrnShine shine{};
    TArray<char16_t> shinePath;  // zero-terminated, empty when none
    TArray<char16_t> tilePaths;  // zero-terminated names one after another
    uint32_t tileCount = 0;
    uint32_t texQuality = 2;   // 0..4, from the terrain preferences
    uint32_t displayMode = 0;  // 1: one overlay texture over the whole terrain
};

void TrnTexSetLightAngle(TrnTexState* tex, float angle);

struct TrnUpdate;
struct TrnTexturing;

struct TrnTerrain {
    uint32_t type;
    Coord2u dims;
    Coord2u gridDims;
    uint32_t flags;
    TrnRect rect;
    TrnMap* mapMgr;
    float viewDistance;   // world units
    uint32_t viewRadius;  // chunks
    TrnTexState tex;
    TrnChunkGrid chunks;                // the view window's chunks, gridDims slots
    TrnUpdate* update;                  // the chunk tasks and their per-frame run
    TrnTexturing* texturing = nullptr;  // tiles and blends; none: chunks are grey
    uint32_t chunkBorders;              // the developer's chunk-edge markers: 0 off, 1 on
};

// The module's shared scratch (level of detail and queries), kept while
// any terrain lives.
struct TrnScratch {
    TArray<uint8_t> levelOfDetail;
    TArray<uint8_t> nodePool;
    TArray<float> query;
};
TrnScratch* TrnScratchGet();
uint32_t TrnLiveTerrainCount();

// Terrain dims for a map rectangle: each side's samples rounded, 0 made 64,
// others raised to a multiple of 32 (at most 4096: the map parameters keep
// rectangles smaller); the rectangle keeps x0 and y1.
void TrnCreateAdjustRect(const TrnRect& mapRect, Coord2u* dims, TrnRect* rect);

// A flat terrain at -100 over the map's rectangle.
TrnTerrain* TrnCreate(const MapParams& params, uint32_t flags);

// The terrain of a bloat-stage chunk; none (logged) when it is refused.
// progress may be null.
TrnTerrain* TrnCreateFromBloat(const MapParams& params, uint32_t flags, uint32_t size,
                               const uint8_t* data, const char16_t* dependencies,
                               MsProgress* progress);
// As TrnCreateFromBloat without the log line. paths: zero-terminated names
// closed by an empty one, or null for none.
TrnTerrain* TrnDataImport(const MapParams& params, uint32_t flags, uint32_t size,
                          const uint8_t* data, const char16_t* paths, MsProgress* progress);

// Appends the bloat-stage chunk of the strip-stage chunk at data to buffer;
// false on data that is refused (the caller discards the buffer).
bool TrnDataBloat(const MapParams& params, uint32_t size, const uint8_t* data, MsProgress* progress,
                  TArray<uint8_t>* buffer);

void TrnDestroy(TrnTerrain* terrain);
