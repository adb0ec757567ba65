// Shores: animated textured bands along the water's edge. The map's
// "Shore" chunk holds chains (open or closed polylines with a texture,
// opacity, wave frequency and height); the shore map (ShoreMap.cpp) keeps
// an 11 x 11 grid of 3072-unit cells around the camera, builds for each
// cell one strip per chain that touches it (one model of all its strips
// and a clone half a wave behind), moves the waves each frame and hands
// the models of the cells the visibility grid shows to the map.
//
// Owns: the chains (points, box, texture name and dimensions), the cell
// slots with their models and wave periods, the shore colour and the
// material flags (the two-stage material validated once per map).
//
// Invariants:
// - Chains hold at least 2 points (a chunk with fewer, a texture-name index
//   beyond the names, an opacity outside 0..1 or a record past the body
//   fails the import with one log line; nothing a chunk holds reaches an
//   assertion). Counts and sizes are checked in 64 bits.
// - A slot is all zero unless its cell lies in the window; the window is
//   at most 10 x 10 cells inside the map's cells.
// - A strip stops before it would pass 65,535 vertices (16-bit indices),
//   with one log line per chain.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>
#include <string>

constexpr uint32_t SHORE_MAGIC = 0x53484F52;
constexpr uint32_t SHORE_VERSION = 3;
constexpr uint32_t SHORE_FLAG_LOOP = 0x1;
constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr int32_t SHORE_WINDOW_HALF = 5;
constexpr int32_t SHORE_GRID_DIM = 11;
constexpr uint32_t SHORE_GRID_SLOTS = SHORE_GRID_DIM * SHORE_GRID_DIM;
constexpr uint32_t SHORE_STRIP_FVF = 265;  // position, diffuse colour, one coordinate pair
constexpr uint32_t SHORE_STRIP_MAX_VERTICES = 65535;
constexpr uint32_t SHORE_DEFAULT_TEXTURE_DIM = 128;
// Material flags: the two-stage material not tried yet; accepted.
constexpr uint32_t SHORE_MATERIAL_UNTRIED = 0x1;
constexpr uint32_t SHORE_MATERIAL_ACCEPTED = 0x2;

struct ShoreVertex {
    float x, y, z;
    uint32_t color;  // ARGB
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24, "the strip vertex is 24 bytes");

struct ShoreChain {
    float frequency = 0.0f;  // waves per second
    float box[4] = {};       // min x, min y, max x, max y
    float height = 0.0f;
    bool loop = false;
    float opacity = 1.0f;
    uint32_t texDims[2] = {};  // 0: not read yet
    std::u16string texture;
    TArray<Coord2f> points;
    bool loggedOverflow = false;  // the 16-bit limit's line is logged once

    // The texture's size, read from its file once (128 x 128, logged, when
    // it cannot be read).
    void GetTextureDims(uint32_t* outWidth, uint32_t* outHeight);
    void SetTexture(const char16_t* name);
};

struct ShoreCell {
    uint32_t strips;
    TArray<float>* periods;  // per strip: 1 / frequency, 0 without waves
    HGrModel model;
    HGrModel clone;
};

struct ShoreMap {
    Coord3f camera{};
    TArray<ShoreChain*> candidates{64};
    int32_t window[4] = {};  // cell x0, y0, x1, y1, end exclusive
    int32_t mapCells[2] = {};
    ShoreCell grid[SHORE_GRID_SLOTS] = {};
    int32_t origin[2] = {};
    double time = 0.0;
    uint8_t color[3] = {255, 255, 255};  // blue, green, red
    float rect[4] = {};                  // the map's x0, y0, x1, y1
    uint32_t materialFlags = SHORE_MATERIAL_UNTRIED;
};

struct ShoreSet {
    TArray<ShoreChain*> chains{64};
    ShoreMap map;
};

ShoreSet* ShoreCreate(const MapParams& params);
// Null, with one log line, when the chunk is not valid.
ShoreSet* ShoreImport(const MapParams& params, uint32_t size, const uint8_t* data,
                      const char16_t* dependencies);
// shore may be null.
void ShoreDestroy(ShoreSet* shore);

// Colours: the blue, green and red bytes of ARGB values, scaled by their
// intensities.
void ShoreSetLight(ShoreSet* shore, const Coord3f& direction, uint32_t sunColor, float sunIntensity,
                   uint32_t ambientColor, float ambientIntensity);
void ShoreUpdate(ShoreSet* shore, float seconds, float waterLevel, const Coord3f& camera);
// Appends the models of the visible cells; how many.
uint32_t ShoreGetModels(ShoreSet* shore, TArray<HGrModel>* models);

void ShoreAddChain(TArray<ShoreChain*>* chains, ShoreChain* chain);
void ShoreSelectChains(const TArray<ShoreChain*>& chains, const float rect[4],
                       TArray<ShoreChain*>* out);
// The shore colour from the light (sun and ambient as scaled B, G, R).
void ShoreMapSetColor(ShoreMap* map, const Coord3f& direction, const float sun[3],
                      const float ambient[3]);

// The grid and strips (ShoreMap.cpp).
void ShoreMapInit(ShoreMap* map, const MapParams& params);
void ShoreMapFree(ShoreMap* map);
void ShoreMapSetCamera(ShoreMap* map, const ShoreSet* shore, const Coord3f& camera);
void ShoreMapMoveWindow(ShoreMap* map, const ShoreSet* shore, int32_t cx, int32_t cy);
void ShoreMapAnimate(ShoreMap* map, float seconds, float waterLevel);
void ShoreMapCollectModels(ShoreMap* map, TArray<HGrModel>* models);
// The strip of a chain inside a world rectangle: vertices and 16-bit
// indices (false when no vertex falls in the rectangle). `chain` receives
// the overflow line.
bool ShoreBuildStripArrays(const float rect[4], uint32_t n, const Coord2f* points, float h,
                           bool loop, uint32_t texWidth, uint32_t texHeight, float opacity,
                           ShoreChain* chain, TArray<ShoreVertex>* vertices,
                           TArray<uint16_t>* indices);
Coord2f ShoreNormal(uint32_t n, const Coord2f* points, bool loop, int64_t i);
// The wave of one strip: alpha and texture shift for a phase in 0..1.
void ShoreWave(float phase, float* alpha, float* offset);
