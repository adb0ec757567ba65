// The sky: its geometry and frame arithmetic (EnvSky.cpp: the dome mesh
// around the viewer, the choice of the two heaviest sky environments and
// whether that choice changed, the sun billboard's quad, the haze and
// cloud-scroll constants and the outer dome's scale) and the sky object
// that owns the device resources (EnvSkyDevice.cpp: the domes and their
// materials, the texture cache, the sun billboard, the per-frame constants).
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
// - The sky object exists only with a graphics device. Every texture in its
//   cache holds one reference of the cache; its materials are rebuilt when
//   the layer choice changes or the environment's sky key moves (fades,
//   fireworks), never from a packed key.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"

#include <cstdint>

struct EnvSelection;
struct EnvSettings;
struct CEnvironment;
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrMaterialProgram);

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

// --- The sky object (EnvSkyDevice.cpp) --------------------------------------

// Pixel programs: inner dome (0) or outer dome (2), one or two layers (+1).
constexpr uint32_t ENV_SKY_PROGRAMS = 4;
// Capability bits the sky reads: pixel programs and the second texture set
// make the program (shader) path; programs the device validates itself.
constexpr uint32_t ENV_SKY_CAP_PIXEL = 0x8000;
constexpr uint32_t ENV_SKY_CAP_SHADERS = 0x2000000;
constexpr uint32_t ENV_SKY_CAP_PROGRAMS = 0x200;

// A cached first sky texture, keyed by its name (compared with case).
struct EnvSkyCacheEntry : THashKeyStr<char16_t> {
    explicit EnvSkyCacheEntry(const char16_t* name) : THashKeyStr(name) {}
    ~EnvSkyCacheEntry() override;
    HGrTexture texture = nullptr;
    THashLink<EnvSkyCacheEntry> link;
};

struct CEnvSky {
    CEnvironment* env = nullptr;
    bool built = false;
    bool useShaders = false;
    bool hasPrograms = false;  // materials with programs rather than stored ones
    bool hasCloud2 = true;     // some chosen environment has a high cloud texture
    bool hasSky = true;        // some chosen environment has a sky or cloud texture
    bool outerReady = false;   // the outer dome has its material
    float farDist = ENV_SKY_FAR_DISTANCE;
    float builtFarDist = 0.0f;
    HGrTexture placeholder = nullptr;
    HGrModel dome[2] = {};
    HGrMaterialProgram program[ENV_SKY_PROGRAMS] = {};
    HGrMaterialProgram vertexProgram[2] = {};    // [0] outer dome, [1] inner dome
    uint32_t programGate = 0;                    // GrProgramGatePass word of the programs
    uint32_t materialBuilds = 0, sunBuilds = 0;  // how often each was made
    // The sun billboard and what it was built for.
    HGrModel sun = nullptr;
    bool sunBuilt = false;
    float sunSize = 0.0f;
    float sunAngle = 0.0f;
    const char16_t* sunTexture = nullptr;
    // The choice the materials were made for, and the environment's sky key then.
    EnvSkyLayers layers;
    bool layersValid = false;
    uint32_t envKey = 0;
    float scroll[2] = {0.0f, 1.5707964f};
    uint32_t hazeConst = 0, fogConst = 0;
    uint32_t blendConst[ENV_SKY_LAYERS] = {}, scrollConst[2] = {};
    THash<EnvSkyCacheEntry> textures{&EnvSkyCacheEntry::link, 8};
};

// The sky of an environment; built on its first update.
CEnvSky* EnvSkyCreate(CEnvironment* env);
// Closes every model, texture and program; null is allowed.
void EnvSkyDestroy(CEnvSky* sky);
// The frame: builds on first use, rebuilds the sun for `c` when its size,
// texture or angle changed, rebuilds the materials when the layer choice
// (from env->skySelection) or the environment's sky key changed, sets the
// blend weights and advances the scroll by `previous`'s speeds. Does
// nothing without a device or with an empty selection.
void EnvSkyUpdate(CEnvSky* sky, float seconds, const EnvSettings& c, const EnvSettings& previous);
// Sets the frame's constants (or the fixed path's texture scroll) for the
// settings `c` and appends the domes and the sun: the inner dome when a
// chosen environment has a sky or cloud texture, the outer one when one
// has a high cloud texture.
void EnvSkyCollect(CEnvSky* sky, const EnvSettings& c, TArray<HGrModel>* models);
// Caches the texture of the name when missing (null: nothing).
void EnvSkyPreload(CEnvSky* sky, const char16_t* name);
// The next update rebuilds the materials.
void EnvSkyInvalidate(CEnvSky* sky);
