// Lightning (HGrLightning): dynamic geometry that fires short-lived jagged
// bolts from source points to target points and draws each bolt as a
// camera-facing textured ribbon. Bolts are shaped by midpoint displacement,
// re-shaped at the flicker rate, coloured by age through a pre-sampled
// ramp, and their texture scrolls along them.
//
// Invariants:
// - A bolt has 1..GR_LIGHTNING_MAX_SEGMENTS cross-sections and the effect
//   keeps at most as many bolts as keep its vertices within 16-bit indices;
//   a firing beyond that makes no bolt.
// - At most GR_LIGHTNING_MAX_ENDS sources and targets (the live masks have
//   32 bits); end-point shapes, ranges and periods are checked when given,
//   so a refused value never reaches an update or a draw.
// - Random draws come from the effects' source (GrEffect.h), in the order:
//   target choice, end spread, lifetime, start spread, then the shape.
// - Used on the rendering thread only.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"

#include <cstdint>

HANDLE_DECLARE(HGrLightning);

constexpr uint32_t GR_LIGHTNING_MAX_SEGMENTS = 254;
constexpr uint32_t GR_LIGHTNING_MAX_ENDS = 32;
constexpr uint32_t GR_LIGHTNING_MAX_RAMP = 16;
constexpr float GR_LIGHTNING_MIN_PERIOD = 0.01f;
constexpr uint32_t GR_LIGHTNING_OWN_SCROLL = 0x1;  // each bolt offsets its texture scroll

enum EGrLightningShape : uint32_t {
    GR_LIGHTNING_DISC,        // spread in the x-y plane
    GR_LIGHTNING_HEMISPHERE,  // spread towards the bolt's other end
    GR_LIGHTNING_BALL,
    GR_LIGHTNING_SHAPES
};

struct GrLightningDesc {
    uint32_t transformIndex;
    GrEffectMinMax lifetime;  // seconds; max above 0
    uint32_t flags;           // GR_LIGHTNING_OWN_SCROLL
    float flickerRate;        // re-shapes per second; 0: never
    uint32_t segments;        // cross-sections per bolt, 1..GR_LIGHTNING_MAX_SEGMENTS
    float scrollRate;         // texture scrolls per second
    float textureLength;      // world units per texture repeat, not 0
    float halfWidth;
    float amplitude;  // lateral displacement scale
};

struct GrLightningEnd {
    uint32_t shape;  // EGrLightningShape
    GrEffectMinMax spread;
    Coord3f point;
};

// Null (logged) when refused.
HGrLightning GrLightningCreate(const GrLightningDesc& desc);
// The index, or -1 (logged) when refused. A period below
// GR_LIGHTNING_MIN_PERIOD is raised to it.
int GrLightningAddSource(HGrLightning lightning, const GrLightningEnd& end, float period,
                         uint32_t targetMask);
int GrLightningAddTarget(HGrLightning lightning, const GrLightningEnd& end);
// Move an end point; live bolts from the source (to the target) move with
// it. False (logged, nothing changed) when refused.
bool GrLightningSetSource(HGrLightning lightning, uint32_t index, const GrLightningEnd& end,
                          float period, uint32_t targetMask);
bool GrLightningSetTarget(HGrLightning lightning, uint32_t index, const GrLightningEnd& end);
bool GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times,
                             const uint32_t* colors);
// Ages, re-shapes and fires bolts (dt above 1 second counts as 1); whether
// bolts exist.
bool GrLightningUpdate(HGrLightning lightning, float dt, uint32_t liveSources,
                       uint32_t liveTargets);
uint32_t GrLightningGetBoltCount(HGrLightning lightning);
// The most bolts an effect of so many segments keeps.
constexpr uint32_t GrLightningMaxBolts(uint32_t segments) {
    return GR_FVF_MAX_INDEXED_VERTICES / (2 * (segments + 1));
}
