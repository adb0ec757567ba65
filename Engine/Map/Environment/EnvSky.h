// The sky's geometry and frame arithmetic: the dome mesh around the viewer,
// the choice of the two heaviest sky environments and whether that choice
// changed, the sun billboard's quad, the haze and cloud-scroll constants and
// the outer dome's scale. The sky object that owns the device resources
// builds on these.
//
// Coordinates are those of the sky models: centred on the eye in the ground
// plane, z downwards (a dome rises to negative z).
//
// Invariants:
// - A layer choice holds at most ENV_SKY_LAYERS entries, heaviest first,
//   with weights summing to 1 once more than two environments were cut.
// - A choice is compared by its index pair itself: the global record (-1)
//   and every zone index stay distinct (a packed 8-bit key would not).
// - Nothing here divides by a value taken from map data without a guard:
//   a haze distance of 0 and a vertical sun both give finite results.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct EnvSelection;

constexpr uint32_t ENV_SKY_LAYERS = 2;
constexpr uint32_t ENV_SKY_RINGS = 11;
constexpr uint32_t ENV_SKY_RING_VERTICES = 24;
constexpr uint32_t ENV_SKY_DOME_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
constexpr uint32_t ENV_SKY_DOME_INDICES = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;
constexpr float ENV_SKY_FAR_DISTANCE = 33941.0f;
constexpr float ENV_SKY_SUN_SCALE = 25000.0f;
constexpr float ENV_SKY_NO_HAZE = 100000000.0f;  // the haze scale without a haze distance

// A dome vertex: position, ARGB colour, one texture coordinate pair.
struct EnvSkyVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The dome of radius `radius`.
void EnvSkyBuildDome(float radius, EnvSkyVertex vertices[ENV_SKY_DOME_VERTICES],
                     uint16_t indices[ENV_SKY_DOME_INDICES]);

// The environments a frame's sky shows (index -1: the global record).
struct EnvSkyLayers {
    uint32_t count = 0;
    int32_t index[ENV_SKY_LAYERS] = {};
    float weight[ENV_SKY_LAYERS] = {};

    // Same environments in the same order (weights aside).
    bool SameChoice(const EnvSkyLayers& other) const;
};

// The heaviest two of a non-empty selection, heaviest first; entries of
// equal weight keep their order. With more than two, the two kept are
// scaled to sum 1.
EnvSkyLayers EnvSkyChooseLayers(const EnvSelection* selection, uint32_t count);

// The sun billboard's four corners (top left, top right, bottom left,
// bottom right), facing the eye from the sun's side: `sunDir` is the sun
// light's direction (towards the ground), `size` the settings' sun size.
// A sun straight overhead or below has no horizontal part; its quad then
// takes the x axis sideways.
void EnvSkySunQuad(const Coord3f& sunDir, float size, float farDistance, Coord3f corners[4]);

// "skyHazeScale": (1 / distance², -height, 0, 0), or ENV_SKY_NO_HAZE first
// without a haze distance.
void EnvSkyHazeConstant(float hazeDistance, float hazeHeight, float out[4]);
// The scroll phase as a fraction of a turn in [0, 1).
float EnvSkyScrollFraction(float phase);
// The outer dome's uniform scale for the settings' dome scale.
float EnvSkyOuterDomeScale(float domeScale);
