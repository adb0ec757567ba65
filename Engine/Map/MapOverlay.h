// Map overlays: textured decals laid on the ground of the current map, a
// rectangle or a circle around a point, covered by the terrain's displayed
// surface (Engine/Map/Terrain/TrnMesh.h) or, for a point on a prop, by the
// surface of the prop's model. Each overlay draws one to several texture
// layers whose alpha, size and rotation may pulse and spin. Every map record
// holds one overlay set; callers (the agent view's decals, selection markers
// and shadows) hold overlays through HMapOverlay handles (type name
// "HMapOverlay", access key 'ovrl').
//
// Invariants:
// - An overlay lives while a handle to it is open; closing the last handle
//   closes its model, geoset, material and layer textures and takes it out
//   of its set.
// - A map record's destruction orphans the overlays still open (their
//   graphics closed, out of the set, logged once with the count): their
//   handle operations do nothing until the handles close, so a handle kept
//   across a map change is harmless.
// - A new overlay is not out of date: it gets geometry only after a change
//   of position, rectangle, size, scale or texture, or a rebuild of all.
// - Layer and parameter indices, empty rectangles, scales above 1 and
//   parameters that do not validate break the callers' contract (asserted).
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

HANDLE_DECLARE(HMapOverlay);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrTexture);

struct MapData;
struct MapOverlaySet;

constexpr uint32_t MAP_OVERLAY_KEY = HandleKey("ovrl");
inline constexpr char MAP_OVERLAY_TYPE_NAME[] = "HMapOverlay";
constexpr uint32_t MAP_OVERLAY_PARAMS = 7;

// Overlay flags.
constexpr uint32_t MAP_OVERLAY_CIRCLE = 0x1;
constexpr uint32_t MAP_OVERLAY_OUT_OF_DATE = 0x2;
constexpr uint32_t MAP_OVERLAY_HIDDEN = 0x4;

// Layer flags.
constexpr uint32_t MAP_OVERLAY_ALPHA_PULSE = 0x1;
constexpr uint32_t MAP_OVERLAY_ALT_TEXFLAGS = 0x2;
constexpr uint32_t MAP_OVERLAY_SIZE_PULSE = 0x4;
constexpr uint32_t MAP_OVERLAY_STAGE_FLAG = 0x8;  // added to the stage's op
constexpr uint32_t MAP_OVERLAY_SPIN = 0x10;

// Layer parameters.
enum : uint32_t {
    MAP_OVERLAY_ALPHA_DEPTH = 0,
    MAP_OVERLAY_ALPHA_PHASE = 1,
    MAP_OVERLAY_ALPHA_FREQUENCY = 2,
    MAP_OVERLAY_SIZE_DEPTH = 3,
    MAP_OVERLAY_SIZE_PHASE = 4,
    MAP_OVERLAY_SIZE_FREQUENCY = 5,
    MAP_OVERLAY_SPIN_RATE = 6,
};
inline constexpr float MAP_OVERLAY_DEFAULT_PARAMS[MAP_OVERLAY_PARAMS] = {
    0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

// The material of the layers: each stage blends its texture by its alpha
// (op 7, 15 with the layer's bit 3) through its own coordinate transform;
// the alternative flag words take the constant colour as the argument.
constexpr uint32_t MAP_OVERLAY_TEXOP = 7;
constexpr uint32_t MAP_OVERLAY_TEXFLAGS = 2432;
constexpr uint32_t MAP_OVERLAY_TEXFLAGS_ALT = 2458;
constexpr uint32_t MAP_OVERLAY_MATERIAL_FLAGS = 64;
constexpr uint32_t MAP_OVERLAY_SORT = 4;
// Half a unit above the ground (z grows downwards).
constexpr float MAP_OVERLAY_LIFT = -0.5f;

struct MapOverlayParam {
    uint32_t layerIndex;
    uint32_t param;
    float value;
};
static_assert(sizeof(MapOverlayParam) == 12);

// Where an overlay lies: a prop reference of 0 is the terrain, others name
// a walkable plane of the path data on a prop; word is kept with it.
struct MapOverlayPosition {
    float x, y;
    uint32_t propRef;
    uint32_t word;
};

// The overlay set of a map record.
MapOverlaySet* MapOverlaySetCreate();
// Orphans the overlays still open (see above).
void MapOverlaySetDestroy(MapOverlaySet* set);
// Per frame: advances the set's time (back to 0 while it is empty), builds
// the geometry of the visible overlays that are out of date (all of them
// after a rebuild-all), animates their layers and appends their models.
void MapOverlaySetUpdate(MapOverlaySet* set, MapData* map, float seconds, TArray<HGrModel>* models);
// The map calls it whenever its camera view changes.
void MapOverlaySetRebuildAll(MapOverlaySet* set);
uint32_t MapOverlaySetCount(const MapOverlaySet* set);
double MapOverlaySetTime(const MapOverlaySet* set);

// The handle layer on the current map's set (which must exist). textures:
// layerCount textures (at least one), each layer taking its own reference;
// layerFlags: layerCount words or null for none.
HMapOverlay MapOverlayCreate(const MathRect& rect, uint32_t layerCount, const HGrTexture* textures,
                             const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateSized(float radius, uint32_t layerCount, const HGrTexture* textures,
                                  const uint32_t* layerFlags);
// A new handle to the layer's texture (the caller closes it); null for an
// orphaned overlay.
HGrTexture MapOverlayGetLayer(HMapOverlay overlay, uint32_t layer);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t argb);
void MapOverlaySetAlpha(HMapOverlay overlay, uint32_t alpha);
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
void MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition& position,
                           const Coord2f& direction);
// scale in (0, 1]: textures are drawn 1/scale times as dense.
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetRect(HMapOverlay overlay, const MathRect& rect);
void MapOverlaySetSize(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture);

// What an overlay holds, for the tests and the debug views.
struct MapOverlayInfo {
    uint32_t flags;
    uint32_t color;
    float radius;
    MathRect rect;  // left x0, top y0, right x1, bottom y1
    Coord2f texScale;
    float scale;
    uint32_t layerCount;
    HGrModel model;  // borrowed; null without geometry
    bool orphaned;
};
MapOverlayInfo MapOverlayGetInfo(HMapOverlay overlay);
// A layer's parameters.
void MapOverlayGetParams(HMapOverlay overlay, uint32_t layer, float out[MAP_OVERLAY_PARAMS]);
