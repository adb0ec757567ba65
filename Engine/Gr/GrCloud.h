// Particle clouds (HGrCloud): dynamic geometry that emits, moves and draws
// point particles (smoke, sparks, dust) as camera-facing triangles or
// quads, or as quads lying flat in the world's x-y plane. Emitters are
// placed through the current world matrix; obstacles are planes that
// reflect, brake, stop or kill particles; colour and scale ramps are
// pre-sampled into tables indexed by particle age.
//
// Invariants:
// - A cloud holds at most GR_CLOUD_MAX_PARTICLES particles, so its vertices
//   always have 16-bit indices; emissions beyond that are dropped.
// - Everything a model file describes (lifetimes, emitter shapes and
//   ranges, obstacle types, ramps, frame animation) is checked when it is
//   given: a bad value is refused there with a log line and never reaches
//   an update or a draw.
// - Ramp tables have 1..GR_CLOUD_MAX_RAMP entries; a scale table, when
//   present, has as many entries as the colour table.
// - Random draws come from the effects' source (GrEffect.h) in a fixed order.
// - Used on the rendering thread only.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

HANDLE_DECLARE(HGrCloud);

constexpr uint32_t GR_CLOUD_QUAD_GEOMETRY = 0x1;
constexpr uint32_t GR_CLOUD_FLAT = 0x2;  // flat quads at one of 16 turns; implies quads
constexpr uint32_t GR_CLOUD_MAX_PARTICLES = GR_FVF_MAX_INDEXED_VERTICES / 4;
constexpr uint32_t GR_CLOUD_EMITTER_RESERVE = 128;  // most particles reserved per emitter
constexpr uint32_t GR_CLOUD_MAX_RAMP = 256;
constexpr uint32_t GR_CLOUD_MAX_OBSTACLES = 64;
constexpr uint32_t GR_CLOUD_MAX_FRAMES = 4096;
// Material flags that ask for particles sorted back to front.
constexpr uint32_t GR_CLOUD_MATERIAL_SORTED = 0xe0000;

enum EGrCloudShape : uint32_t {
    GR_CLOUD_SHAPE_RING,
    GR_CLOUD_SHAPE_LINE,
    GR_CLOUD_SHAPE_MODEL,
    GR_CLOUD_SHAPE_RECTANGLE,
    GR_CLOUD_SHAPE_SPHERE,
    GR_CLOUD_SHAPES
};
enum EGrCloudObstacle : uint32_t {
    GR_CLOUD_OBSTACLE_REFLECT,
    GR_CLOUD_OBSTACLE_FRICTION,
    GR_CLOUD_OBSTACLE_STOP,
    GR_CLOUD_OBSTACLE_KILL,
    GR_CLOUD_OBSTACLES
};

struct GrCloudDesc {
    uint32_t transformIndex;
    float baseSize;
    Coord3f force;         // divided by each particle's mass
    Coord3f acceleration;  // added as it is
    float drag;
    GrEffectMinMax lifetime;  // min above 0
    float rebirthProbability;
    HGrCloud rebirth;  // referenced for the cloud's life; no behaviour yet
    uint32_t flags;    // GR_CLOUD_*
};

struct GrCloudEmitterDesc {
    uint32_t shape;  // EGrCloudShape
    float period;    // seconds between particles, above 0
    GrEffectMinMax extent;
    Coord3f baseVelocity;
    GrEffectMinMax inherit;         // share of the emitter's own motion
    GrEffectMinMax outward;         // speed away from the emitter per unit of offset
    GrEffectMinMax randomVelocity;  // a random vector's length
    GrEffectMinMax mass;            // min above 0
};

// Null (logged) when the description is refused.
HGrCloud GrCloudCreate(const GrCloudDesc& desc);
// The emitter's index, or -1 (logged) when refused.
int GrCloudAddEmitter(HGrCloud cloud, const GrCloudEmitterDesc& desc);
// The current world matrix places the emitter (before the first update also
// its previous position). An index beyond the emitters is ignored.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
// Emits from the vertices of the model's submodels (model shape); null
// model: no sources. False (logged) for a bad emitter or submodel.
bool GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, HGrModel model,
                            uint32_t submodelCount, const uint32_t* submodels);
// Replaces the obstacles: a point p is in front of plane i when
// n . p + d > 0. False (logged, obstacles unchanged) for a bad type, plane
// or count.
bool GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const MathPlane* planes,
                         const uint32_t* types, const float* parameters);
bool GrCloudSetFrameAnimation(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstFrame,
                              uint32_t frameCount, float framesPerSecond);
bool GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* times,
                         const uint32_t* colors);
bool GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* times,
                         const float* scales);
// Moves the particles by dt and emits from the enabled emitters (the first
// emitterCount of them, enabled[i] non-zero); whether particles remain.
bool GrCloudUpdate(HGrCloud cloud, float dt, uint32_t emitterCount, const uint32_t* enabled);
// Removes every emitter (particles stay); the longest remaining life.
float GrCloudClearEmitters(HGrCloud cloud);
// The longest remaining particle life (seconds; 0 without particles).
float GrCloudGetTimeLeft(HGrCloud cloud);
uint32_t GrCloudGetParticleCount(HGrCloud cloud);
