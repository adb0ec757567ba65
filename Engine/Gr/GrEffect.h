// What the particle clouds, lightning and streaks share: one seedable
// random source of 15-bit draws (0..32767, the range their tuning assumes),
// random ranges and vectors drawn from it, ramps pre-sampled into tables,
// and the halved colour of the dimmed material pass.
//
// Invariants:
// - A range is {min, span} with a finite min and a finite span >= 0: the
//   makers refuse anything else, so a draw never yields NaN or runs away.
// - Every draw comes from the one source in a fixed order; reseeding it
//   repeats every effect's behaviour exactly.
// - Used on the rendering thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"

#include <cstdint>

// Reseeds the effects' source (the client seeds it once at start-up; tests
// seed it to replay an effect).
void GrEffectSeedRandom(uint32_t seed);
uint32_t GrEffectRand();  // 0 .. CRANDOM15_MAX

// A range as the callers give it, and as the effects keep it.
struct GrEffectMinMax {
    float min;
    float max;
};
struct GrEffectRange {
    float min;
    float span;
};

// {min, max - min}; false (out untouched) when min > max or either is not finite.
bool IGrEffectMakeRange(GrEffectRange* out, const GrEffectMinMax& range);
// min + rand() x span / 32767, or min when the span is 0.
float IGrEffectRangeValue(const GrEffectRange& range);
// A unit direction drawn uniformly: cube points until 0 < length^2 <= 1.
Coord3f IGrEffectRandomDirection();
// {0, 0}: zero; min 0: a point uniformly inside the ball of radius span;
// else a random direction times a value of the range.
Coord3f IGrEffectRandomVector(const GrEffectRange& range);
inline bool IGrEffectRangeIsZero(const GrEffectRange& range) {
    return range.min == 0.0f && range.span == 0.0f;
}

// A ramp table of min(floor(lifetimeMax x 60) + 1, cap) entries covering
// ages 0 .. lifetimeMax; *rate is entries per second (0 for one entry).
uint32_t IGrEffectRampSize(float lifetimeMax, uint32_t cap, float* rate);
// The most keys a ramp may have; more are refused.
constexpr uint32_t GR_EFFECT_MAX_RAMP_KEYS = 256;
// Whether a ramp's keys may be sampled: 1..GR_EFFECT_MAX_RAMP_KEYS keys,
// finite times. Logs the refusal naming `what`.
bool IGrEffectCheckRamp(const char* what, uint32_t keyCount, const float* times);
// Entry i is the ramp at age i / rate (age 0 when rate is 0): keys in time
// order, blended linearly (per byte channel for colours), held before the
// first key and after the last.
void IGrEffectSampleColors(uint32_t* table, uint32_t entries, float rate, uint32_t keyCount,
                           const float* times, const uint32_t* colors);
void IGrEffectSampleScales(float* table, uint32_t entries, float rate, uint32_t keyCount,
                           const float* times, const float* scales);

// Material flag of the dimmed pass: colours are halved per channel.
constexpr uint32_t GR_EFFECT_MATERIAL_HALVE = 0x2000;
inline uint32_t IGrEffectColor(uint32_t argb, uint32_t materialFlags) {
    return (materialFlags & GR_EFFECT_MATERIAL_HALVE) ? (argb >> 1) & 0x7f7f7f7f : argb;
}

// The vertex of every effect: position, ARGB colour, one (u, v) pair.
struct GrEffectVertex {
    Coord3f position;
    uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(GrEffectVertex) == 24);
constexpr uint32_t GR_EFFECT_FVF = 0x109;  // position, diffuse, one texture-coordinate set
