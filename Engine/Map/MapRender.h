// The map's rendering passes: once a frame the game view hands the current
// map its camera (MapUpdateView), then asks it to queue its models for the
// water reflection (MapRenderReflection) and the main view (MapRender);
// MapRenderSnapshot draws the map once from another camera. Nothing is
// drawn here except by a snapshot: the components append model references
// and the graphics core draws the lists.
//
// The terrain, the ground overlays (rebuilt whenever the camera moves), the
// props, the ground-cover zones, the shores, the path's debug overlay, the
// environment's sky, clouds and fireworks, the water's model and reflection,
// the visibility grid and the occluders are called at their places and
// queue what they have.
//
// Invariants:
// - The view state lives in the current map and starts zeroed: the first
//   update of a map counts as a view change and prepares the device.
// - renderModels is empty between calls (a pass that finds it otherwise
//   breaks the contract: asserted).
// - The stored direction is always finite: an eye equal to its target, or
//   a camera that is not finite, keeps the last one ((0, 1, 0) at first).
// - A snapshot leaves the stored view, the render flags and renderModels as
//   it found them.
// - Game thread only, between the game view's update and the frame.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrTexture);

// MapData::viewFlags.
constexpr uint32_t MAP_VIEW_SET = 0x1;           // a view was set since the last snapshot
constexpr uint32_t MAP_VIEW_DEVICE_READY = 0x2;  // the device was prepared for this map
// MapData::renderFlags.
constexpr uint32_t MAP_RENDER_OVERLAYS = 0x1;
constexpr uint32_t MAP_RENDER_WATER_VISIBLE = 0x2;
// The water flags of the environment that let a reflection level show more.
constexpr uint32_t MAP_REFLECT_AGENTS = 0x1;
constexpr uint32_t MAP_REFLECT_PROPS = 0x2;
constexpr uint32_t MAP_REFLECT_TERRAIN = 0x4;
// The farthest the sound listener stands in front of the target.
constexpr float MAP_LISTENER_REACH = 360.0f;

enum EMapRenderPref : uint32_t {
    MAP_PREF_DRAW_DETAIL = 0,
    MAP_PREF_REFLECTIONS = 1,
};
constexpr uint32_t MAP_REFLECTION_LEVELS = 4;

// Sets a render preference of the current map; a value out of range is
// clamped (draw detail 0..1, reflections 0..3).
void MapSetRenderPref(EMapRenderPref pref, uint32_t value);

void MapUpdateView(float elapsed, const Coord3f& eye, const Coord3f& target, const Coord3f& up,
                   Coord3f* direction);
// models: the caller's agents that may show in the reflection.
void MapRenderReflection(float elapsed, const HGrModel* models, uint32_t count);
// models receives the map's models; extraModels (optional) the second list
// of the props. With clear, *clear tells whether to clear the frame and
// *clearColor with which colour (ARGB).
void MapRender(float elapsed, TArray<HGrModel>* models, TArray<HGrModel>* extraModels, bool* clear,
               uint32_t* clearColor);
// The passes of one frame after MapUpdateView, as every view of the map
// runs them: the reflection (reflected: the caller's models that may show
// in it, may be none) and then the scene into models (clear and clearColor
// as MapRender).
void MapRenderPasses(float elapsed, const HGrModel* reflected, uint32_t reflectedCount,
                     TArray<HGrModel>* models, bool* clear, uint32_t* clearColor);
// Draws the map from the camera into renderTarget, or through the
// post-processing renderer when it is null.
void MapRenderSnapshot(const Coord3f& eye, const Coord3f& target, const Coord3f& up,
                       HGrTexture renderTarget);

// Test seam: one line per step that queues or changes something, e.g.
// "main terrain 4", "main sky 2 zone 2", "reflection terrain 3",
// "overlays rebuilt", "listener 0 640 0", "device prepared". Null: none.
using MapRenderTraceProc = void (*)(void* user, const char* line);
void MapRenderSetTraceProc(MapRenderTraceProc proc, void* user);
