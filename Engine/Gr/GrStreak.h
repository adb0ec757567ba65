// Streaks (HGrStreak): dynamic geometry that draws fading trail ribbons
// behind moving pairs of points, such as the edge of a swung weapon. Each
// emitter is fed every frame with its two edge points and their velocities,
// drops a cross-section per period of time (or of distance moved), moves
// and ages the dropped ones, and draws the ribbon between them with the
// newest cross-section at the current edge.
//
// Invariants:
// - An emitter's cross-sections live in a ring sized once when it is added
//   (ceil(lifetime / period) + 3, at most GR_STREAK_MAX_RING); when the ring
//   is full the oldest cross-section gives way, so updates never allocate.
// - The rings of all emitters together hold at most GR_STREAK_MAX_SECTIONS
//   cross-sections, so the vertices keep 16-bit indices; an emitter that
//   would pass that is refused when it is added.
// - m_totalSegments is the sum of the emitters' counts after every update.
// - Used on the rendering thread only.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"

#include <cstdint>

HANDLE_DECLARE(HGrStreak);

constexpr uint32_t GR_STREAK_NO_FADE = 0x1;        // alpha stays at 255
constexpr uint32_t GR_STREAK_TEXTURE_TOTAL = 0x2;  // u from the total emitted, not the age
constexpr uint32_t GR_STREAK_BY_DISTANCE = 0x4;    // the period counts distance moved by edge A
constexpr uint32_t GR_STREAK_MAX_RING = 1024;
constexpr uint32_t GR_STREAK_MAX_SECTIONS = GR_FVF_MAX_INDEXED_VERTICES / 2;

HGrStreak GrStreakCreate(uint32_t transformIndex);
// The emitter's index, or -1 (logged) when refused.
int GrStreakAddEmitter(HGrStreak streak, float lifetime, float dropPeriod, float textureScale,
                       uint32_t flags);
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, uint32_t argb);
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Coord3f& pointA,
                           const Coord3f& velocityA, const Coord3f& pointB,
                           const Coord3f& velocityB);
// The set's bound becomes the union of the emitters' bounds.
void GrStreakUpdateBounds(HGrStreak streak);
uint32_t GrStreakGetSectionCount(HGrStreak streak, uint32_t emitter);
