// Map water: the one flat, animated water disc of a map (and of the
// pre-game scenes), its settings record and its per-frame state.
//
// Owns: the water object (reflect quality, the 32 noise-layer names, the
// pattern and perturbation file names, the surface height, the chosen
// technique and the techniques still allowed), the module-wide animation
// state shared by every water object, and the pure builders of the water's
// resources: the disc mesh, the procedural fresnel, perturbation and
// specular texture levels, and the reflection target's size.
//
// The graphics side (MapWaterGraphics.cpp) makes the textures, the
// technique's materials (layered for techniques 0-2, the programs of
// Shaders/MapWater.* for 3 and 4, in a stored material where the device
// runs no program materials), the disc model, the per-frame transforms and
// constants, and the reflection pass.
//
// Invariants: techniques only ever lose their permission (`allowed`);
// `technique` is 0..4, or MAP_WATER_TECHNIQUE_NONE until one is chosen;
// `filenames` is empty or holds exactly 32 non-empty names. A "Water" chunk
// never fails the import: bad content keeps reflect quality 0, a bad name
// list keeps no names (solid noise layers), each with one log line.
// A model exists only with a chosen technique and its materials; a
// technique that mirrors the scene has a reflection target, else it waits
// (technique NONE) until the frame buffer gives the target a size. Without
// a default device the water makes no resources (technique 0, no model).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapChunk.h"

#include <cstdint>
#include <string>

// The water settings the environment blends and hands over each frame.
struct MapWaterParams {
    float altitude;
    float radius;
    float waveAmplitude;
    float noiseScale;
    float perturbationStrength;
    float perturbationSpeed;
    float patternScale;
    float patternSpeed;
    float fresnel;
    float specularIntensity;
    float specularSize;
    float windDirX;
    float windDirY;
    uint32_t absorptionColor;  // ARGB
    uint32_t surfaceColor;     // ARGB
};
static_assert(sizeof(MapWaterParams) == 60, "the settings record is 60 bytes");

constexpr uint32_t MAP_WATER_TECHNIQUES = 5;
constexpr uint32_t MAP_WATER_TECHNIQUE_NONE = 5;
constexpr uint32_t MAP_WATER_NOISE_LAYERS = 32;
constexpr uint32_t MAP_WATER_MESH_VERTICES = 385;
constexpr uint32_t MAP_WATER_MESH_INDICES = 2142;
constexpr uint32_t MAP_WATER_MESH_FLOATS = 6;  // position, normal

// Device capability bits the techniques need.
constexpr uint32_t MAP_WATER_CAPS_LAYERED = 0x100000;     // techniques 1-4
constexpr uint32_t MAP_WATER_CAPS_BUMP = 0x8000;          // techniques 3, 4
constexpr uint32_t MAP_WATER_CAPS_PROJECTED = 0x2000000;  // techniques 3, 4

// Device metrics the reflection target is sized from.
constexpr uint32_t MAP_WATER_METRIC_WIDTH = 10;
constexpr uint32_t MAP_WATER_METRIC_HEIGHT = 11;
// Runs program materials (techniques 3 and 4 take the stored material
// without it).
constexpr uint32_t MAP_WATER_CAPS_PROGRAMS = 0x200;

// The constants of techniques 3 and 4 (absorption, fresnel, pattern,
// specular colour) and the coordinate transforms the programs read
// (pattern, perturbation, specular spot: scale x, y and offset x, y;
// perturbation strength).
enum : uint32_t {
    MAP_WATER_CONST_ABSORPTION,
    MAP_WATER_CONST_FRESNEL,
    MAP_WATER_CONST_PATTERN,
    MAP_WATER_CONST_SPECULAR,
    MAP_WATER_CONST_PATTERN_UV,
    MAP_WATER_CONST_PERTURB_UV,
    MAP_WATER_CONST_SPECULAR_UV,
    MAP_WATER_CONST_PERTURB_STRENGTH,
    MAP_WATER_CONSTS,
};
extern const char* const MAP_WATER_CONST_NAMES[MAP_WATER_CONSTS];

struct MapWater {
    bool allowed[MAP_WATER_TECHNIQUES] = {true, true, true, true, true};
    uint32_t constant[MAP_WATER_CONSTS] = {};  // looked up when first needed
    uint32_t color = 0xc0c0c0c0;
    float radius = 28072.0f;
    std::u16string filenames;  // the noise layers' names, each zero-terminated
    std::u16string patternFile;
    std::u16string perturbationFile;
    uint32_t reflectQuality = 0;
    float height = 0.0f;
    uint32_t technique = MAP_WATER_TECHNIQUE_NONE;
    uint32_t reflectCx = 0;
    uint32_t reflectCy = 0;
    bool visible = true;
    int32_t lastNoiseLayer = -1;  // the noise layer submodel 0 shows (technique 1)

    HGrMaterial material[MAP_WATER_NOISE_LAYERS] = {};
    HGrModel model = nullptr;
    HGrTexture textureColor = nullptr;
    HGrTexture textureFresnel = nullptr;
    HGrTexture textureNoise[MAP_WATER_NOISE_LAYERS] = {};
    HGrTexture texturePattern = nullptr;
    HGrTexture texturePerturbation = nullptr;
    HGrTexture textureSpecular = nullptr;
    HGrTexture textureReflect = nullptr;
};

MapWater* MapWaterCreate();
// Never null: a water object whatever the chunk holds (see the invariants).
// `dependencies` is a list of zero-terminated names closed by an empty one,
// or null.
MapWater* MapWaterImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
// water may be null.
void MapWaterDestroy(MapWater* water);

const MapWaterParams& MapWaterGetDefaultParams();
float MapWaterGetHeight(const MapWater* water);
// Each change drops the water's resources; they are rebuilt next update.
void MapWaterSetPatternFile(MapWater* water, const char16_t* name);
void MapWaterSetPerturbationFile(MapWater* water, const char16_t* name);
void MapWaterSetReflectQuality(MapWater* water, uint32_t quality);

// The per-frame work: waves and height, technique, visibility; *reflect is
// 1 when the water's technique mirrors the scene and the colours let it
// show.
void MapWaterUpdate(MapWater* water, float seconds, const Coord3f& viewPoint,
                    const Coord3f& lightDir, uint32_t lightColor, const MapWaterParams& params,
                    uint32_t* reflect);
// Appends the water's model when it is visible and made.
void MapWaterAddModel(MapWater* water, TArray<HGrModel>* models);
// Renders the models into the reflection target, clipped at the surface;
// the caller has set the mirrored view. Where no model draws, the mirror
// shows `background` (ARGB; the frame's clear colour, so that a map
// without a sky dome mirrors the sky the frame shows, not whatever the
// target last held). Nothing without a target.
void MapWaterRenderReflection(MapWater* water, uint32_t count, const HGrModel* models,
                              uint32_t background);

// Pure parts, exposed for the resource builders and their tests.

// The technique the settings ask for (1..4).
uint32_t MapWaterWantedTechnique(const MapWaterParams& params);
// Clears the techniques the capability word rules out.
void MapWaterApplyCaps(MapWater* water, uint32_t caps);
// Whether a technique mirrors the scene into the reflection target.
bool MapWaterTechniqueReflects(uint32_t technique);
// The reflection target's size from device metrics 10 and 11 (the frame
// buffer's width and height) and 25 (video memory); 0 x 0 when there is
// no room for one.
void MapWaterReflectSize(uint32_t metric10, uint32_t metric11, uint32_t metric25, uint32_t quality,
                         uint32_t* cx, uint32_t* cy);
// The disc: MAP_WATER_MESH_VERTICES x MAP_WATER_MESH_FLOATS floats and
// MAP_WATER_MESH_INDICES indices.
void MapWaterBuildMesh(float radius, float* vertices, uint16_t* indices);
// One level of the procedural textures, w x h texels. Fresnel: one alpha
// byte; perturbation: two signed bytes (amplitude 1 on level 0, x0.75 per
// level); specular: one luminance byte.
void MapWaterFresnelLevel(uint32_t w, uint32_t h, uint8_t* texels);
void MapWaterPerturbationLevel(uint32_t w, uint32_t h, float amplitude, int8_t* texels);
void MapWaterSpecularLevel(uint32_t w, uint32_t h, uint8_t* texels);
// The wave offset for this frame (advances the shared wave phases).
float MapWaterAdvanceWaves(float seconds);
// Resets the module-wide animation state (for tests).
void MapWaterResetAnimation();
// The specular spot's size as the transform divides by it: a size of 0
// would divide by zero and is taken as 0.001.
float MapWaterSpecularSize(float size);

// The graphics side (MapWaterGraphics.cpp), called by the update.
// Drops every material, the model and every texture but the reflection
// target; technique NONE.
void MapWaterDropResources(MapWater* water);
// Closes everything, the reflection target too.
void MapWaterCloseAll(MapWater* water);
// Resets the module-wide pattern, perturbation and noise offsets.
void MapWaterResetScroll();
// The technique check: rebuilds what a change asks for, makes the
// resources and chooses the technique when none is chosen.
void MapWaterCheckTechnique(MapWater* water, const MapWaterParams& params);
// The frame state of the chosen technique.
void MapWaterFrameState(MapWater* water, float seconds, const Coord3f& viewPoint,
                        const Coord3f& lightDir, uint32_t lightColor, const MapWaterParams& params);
