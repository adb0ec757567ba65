// The map's preferences, the developer's path overlay and the calls that
// reach one component of the current map, so that callers never hold
// component pointers.
//
// Preferences are process-wide and live with or without a current map:
// 0 draw detail (1 adds the visibility debug view), 1 water reflections
// (below MAP_PREF_REFLECTIONS_TERM), 2 terrain texture quality (below
// MAP_PREF_TEX_QUALITY_TERM, kept by the terrain preferences), 3 high detail
// (environment fog, zones, props, terrain and models switched together).
//
// Invariants:
// - Preference values come from preference files: values of 1 and 2 at or
//   above their bounds are clamped below them (logged once each), so the
//   terrain's own bounds always hold. Other indices are ignored by
//   MapSetPref and a programming error for MapGetPref.
// - High detail switches only on a change of state: on twice, then off,
//   leaves every factor as it started.
// - The component calls need a current map (the callers' contract, asserted)
//   except where a line says otherwise. Points come from agents: a point
//   whose disc misses the terrain answers the level normal.
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);
struct EnvLightGroup;

enum : uint32_t {
    MAP_PREF_HIGH_DETAIL = 3,
    MAP_PREFS = 4,
};
constexpr uint32_t MAP_PREF_DEFAULT_REFLECTIONS = 2;
constexpr float MAP_HIGH_DETAIL_FOG_SCALE = 1.55f;
constexpr float MAP_HIGH_DETAIL_LOD_FACTOR = 10.0f;
constexpr uint32_t MAP_ELEMENTS = 2;
// The path overlay's colour of a blocked tile: full red in RGB 565.
constexpr uint16_t MAP_PATH_OVERLAY_RED = 0x7800;

uint32_t MapGetPref(uint32_t index);
void MapSetPref(uint32_t index, uint32_t value);
// Back to the defaults with high detail off (tests and shutdown).
void MapResetPrefs();

// Shows the path map's blocked tiles over the terrain, or hides them again.
void MapTogglePathOverlay();
// The byte mask of srcDims stretched over the RGB 565 image of dstDims
// (powers of two, at least srcDims): red in proportion to the bytes
// covered, a byte of 1 or more full when the sizes are equal.
void MapExpandMask(const Coord2u& srcDims, const uint8_t* src, const Coord2u& dstDims,
                   uint16_t* dst);
// The overlay image of a mask of tiles: each side rounded up to a power of
// two, the width at least the height.
Coord2u MapPathOverlayDims(const Coord2u& tiles);

// --- Component access ---

float MapGetWaterLevel();
uint32_t MapGetWaterMode();
void MapSelectLightZone(uint32_t index);
void MapSetTerrainUpdating(bool on);
// type 0: the blended light group; 1: the map's own (other types break
// the contract).
void MapGetLight(uint32_t type, EnvLightGroup* light);
// A duplicate of the light texture of the chunk holding vertex coord (the
// caller closes it; null when none) and its level.
HHandle MapGetTerrainLight(const Coord2u& coord, uint32_t* level);
// Nothing without a current map.
void MapApplyTerrainPrefs();
void MapToggleChunkBorders();
// The terrain's tile colours (RGB 565, one per terrain texture index) and
// their count; none without a terrain (as the tile queries below).
const uint16_t* MapGetTerrainTexture(uint32_t* count);
// The tile flags at a terrain sample (x, y from 0 to the terrain's
// dimensions); false, *flags 0, for a sample outside the terrain or a tile
// id the terrain's lists do not hold.
bool MapGetTerrainTile(const Coord2u& sample, uint32_t* flags);
// A span over the tile ids of the samples of rect (Engine/Map/Terrain/TrnMap.h),
// clipped to the terrain's samples; false when nothing of it is left.
bool MapGetTerrainTileRect(const TrnGridRect& rect, CTiledImageSpan<uint8_t>* span);
// The tile flag list, one entry per tile id, and its count.
const uint32_t* MapGetTerrainTileTable(uint32_t* count);
// The ray origin + delta * d for d up to *t; on a hit *t is the hit's d.
bool MapIntersectTerrain(const Coord3f& origin, const Coord3f& delta, float* t);
// The draped line of start -> end appended to *vertices (Engine/Map/Terrain/TrnLine.h).
bool MapTraceTerrainLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* vertices);
// The terrain points {x, y, altitude} along start -> end, both ends
// included, into *points (emptied first; its storage is reused). Always at
// least two points: without a current map or terrain, or off the terrain,
// the plane z = 0 answers (start, 0), (end, 0). Needs no current map.
void MapQueryTerrainLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points);
// The height samples of a rectangle of cells (the samples of its corners,
// x0..x1 and y0..y1 inclusive, clipped to the terrain) as a span over the
// terrain's own tiles, no copy; a Seek past the field reads sample (0, 0).
// Without a current map or terrain: one tile of zeros (the plane z = 0).
// Needs no current map; the span lives until the map changes.
void MapGetHeightImage(const TrnGridRect& cells, CTiledImageSpan<float>* span);
// The terrain's normal around (x, y) on plane 0; other planes, and points
// whose disc misses the terrain, answer (0, 0, -1). Planes other than 0
// need no current map.
void MapGetNormal(const MapPoint& point, float z, Coord3f* normal);
// element below MAP_ELEMENTS.
Coord2f MapGetElementSize(uint32_t element);
// The terrain's sample rectangle: (0, 0, dims + 1).
TrnGridRect MapInitTerrainQuery();
// The samples under a world rectangle (Engine/Map/Terrain/TrnQuery.h);
// vertexRect is required.
bool MapGetTerrainVertexRect(const TrnRect& rect, uint32_t alignment, TrnGridRect* vertexRect,
                             Coord2u* centre, TrnSampleCounts* counts);
// The first word of a visibility level's cell list (kind 0..1, level
// 0..4) and, when end is given, the word behind its last.
const uint32_t* MapGetVisLevelRange(uint32_t kind, uint32_t level, const uint32_t** end);
// Developer switch: flips the visibility grid's use of the map's
// visibility data and resets the grid (Engine/Map/MapVis.h).
void MapToggleVisDebug();
// Whether the map's path data holds no walkable area (true without any).
bool MapPathIsEmpty();
// Shows the path map's trapezoids in the colour (ARGB), or hides them again
// (Engine/Map/Path/Path.h); nothing without path data.
void MapTogglePathDisplay(uint32_t colour);
// The first obstacle a circle moving from start along direction meets
// within clip (Engine/Map/Path/Path.h); +infinity without path data.
float MapFindObstacle(const Coord2f& start, const Coord2f& direction, float radius,
                      const MapRectF& clip, Coord2f* centre, float* obstacleRadius);

// The props by key: nothing when no prop has the key.
void MapPropsRestoreTexture(uint32_t key, uint32_t blitId);
void MapPropsPlaySequence(uint32_t key, uint32_t sequence, uint32_t flags);
void MapPropsSetColorAdjust(uint32_t key, const float params[5]);
// userData 0 removes the prop's callback (Engine/Map/Props/Props.h).
void MapPropsSetTextureCallback(uint32_t key, uint32_t userData,
                                void (*callback)(HGrTexture texture, uint32_t userData,
                                                 bool isBlit2));
void MapPropsNextVisMode();
const char16_t* MapGetPropModelName(uint32_t index);
void MapSetSightValue(uint32_t key, uint32_t value);
void MapShowOccluderPlanes();
