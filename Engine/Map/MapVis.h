// The visibility grid: for the current camera, which blocks (192 units, 2 x 2
// terrain samples) of a 400 x 400-block window around it can be seen over
// the terrain. Two types: 0, seen from the eye; 1, seen by a sight line
// that has come down to a threshold height (the map passes its water
// level), plus blocks off the map seen from above; type 1 tells whether the
// water reflection is needed. Each type is kept at five levels, level l
// holding (400 >> l) rows of (400 >> l) bits (a block of level 4 is one
// 16 x 16-block chunk), already cut to the view's culling spans.
//
// z grows downwards: a smaller z is higher. The window is chunk-aligned,
// 25 x 25 chunks with the camera's chunk the 13th on each axis; its rows run
// from the map's y1 edge towards y0. Heights are cached per map chunk (26 x
// 26 slots), the sight lines are cast again only when the camera enters
// another block, rises more than 50 units or the threshold changes.
//
// Invariants:
// - One map at a time on the map's thread (module state). MapVisInit runs
//   before the first update (MapCreate calls it); MapVisReset for each new
//   map.
// - The window's intersection with the map is whole chunks and lies inside
//   the map's terrain; the camera's block lies in 192..207 on both axes.
// - Off-map blocks have top and floor -FLT_MAX, the window's outer ring
//   -infinity: they stop every sight line and are never in type 0.
// - A non-finite camera or threshold leaves the grids as they are (logged
//   once per reset).
// - Level words past a row's last block are 0 after an update.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Map/MapVisData.h"

#include <cstdint>

struct MapData;
HANDLE_DECLARE(HGrModel);

constexpr uint32_t MAP_VIS_CX = 400;  // blocks
constexpr uint32_t MAP_VIS_CY = 400;
constexpr uint32_t MAP_VIS_CX_WORDS = 13;
constexpr uint32_t MAP_VIS_LEVELS = 5;
constexpr uint32_t MAP_VIS_TYPES = 2;
constexpr uint32_t MAP_VIS_CHUNK_SAMPLES = 32;
constexpr uint32_t MAP_VIS_BLOCKS_PER_CHUNK = 16;
constexpr int32_t MAP_VIS_CAMERA_CHUNK = 12;
constexpr float MAP_VIS_SAMPLE_DIMS = 96.0f;
constexpr float MAP_VIS_BLOCK_DIMS = 192.0f;
constexpr float MAP_VIS_EYE_RISE = 50.0f;
constexpr float MAP_VIS_DEFAULT_BIAS = 240.0f;
constexpr uint32_t MAP_VIS_CACHE_SIDE = 26;
constexpr uint32_t MAP_VIS_DEBUG_DIMS = 256;  // pixels of the debug image

void MapVisInit();
// For a new map: the chunk cache invalid, a height rebuild forced, the
// height bias the map's visibility data gives (240 without).
void MapVisReset(const MapData* map);
void MapVisSetHeightBias(float bias);
// The per-frame step: *changed when the heights or the sight lines were
// computed again, *reflect when any block is seen in type 1.
void MapVisUpdate(const MapData* map, float x, float y, float z, float threshold, bool* changed,
                  bool* reflect);
void MapVisSetAllVisible();
// The first word of a level grid; *end (when asked) the word behind its last.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
uint32_t MapVisLevelRowWords(uint32_t level);
// Developer switch: flips the use of the map's visibility data (on after
// MapVisInit) and forces a rebuild.
void MapVisToggleVisData(const MapData* map);

// The window as the last update placed it.
struct MapVisState {
    int32_t originX, originY;  // samples from the map's x0 / y1 corner
    uint32_t intersection[4];  // x0, y0, x1, y1 in samples, whole chunks
    int32_t cameraBlockX, cameraBlockY;
    float eyeLevel;
    float windowTop;
    float heightBias;
};
MapVisState MapVisGetState();
// A block's pair in the window grid.
MapVisPair MapVisGetBlock(uint32_t x, uint32_t y);
// The level-0 sight-line grid of a type before culling.
const uint32_t* MapVisGetRays(uint32_t visType);

// The culling spans of rows.min .. rows.max - 1 of a grid of gridStep cells:
// GrCullGrid unless a test installs its own (null restores it).
using MapVisCullProc = void (*)(const Coord2f& gridStep, const GrCullRange& rows,
                                GrCullSpan* spans);
void MapVisSetCullProc(MapVisCullProc proc);

// Debug view: a 256 x 256 5:6:5 image of the window's first 512 x 512
// samples (terrain colour, water where a sample lies at or below the
// threshold, shaded where type 0 is hidden at level 0 or 4). Render makes
// it; the image is kept until Release.
void MapVisDebugRender(const MapData* map);
const uint16_t* MapVisDebugImage();
// Appends one model of boxes from top to floor, in lines, for the blocks
// within 16 of the camera's: green seen in type 0 at level 0, red hidden,
// blue the camera's block, cyan block (136, 129). Made anew by every call;
// the grid holds it until the next call or Release.
void MapVisDebugAddModels(TArray<HGrModel>* models);
// Drops the image and the model (a map going away).
void MapVisDebugRelease();
