// The clock sweep: a dark fan over a rectangle showing the part of a full
// turn that has not yet elapsed (a recharge or a countdown). At no elapsed
// time the fan covers the whole rectangle, starting at the middle of its
// upper edge; as time passes its start point runs clockwise along the
// edges (the corners at fixed angles pi/4 off the axes), so the covered
// part shrinks until nothing is left. The corners are where a square's
// are: the fan covers a square rectangle whole (the skill image builds it
// over the unit square and scales the model); of a wider one it leaves
// the corners beyond the square's diagonals.
//
// The fan is a dynamic vertex set (format position, colour, texture
// coordinates; white, coordinates (0.5, 0.5)), three vertices per
// triangle, no indices, rebuilt on every change. All clocks share one
// solid material of 0xA0000000, made by the first living clock and closed
// with the last.
//
// Invariants:
// - 0 <= elapsed <= seconds; GmClockSet asserts the upper bound (its
//   callers' contract).
// - A full turn, and a clock of 0 seconds, leave the vertex set as it was
//   (no rebuild).
// - Interface thread only; no lock.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrDynaset);
HANDLE_DECLARE(HGrMaterial);

constexpr uint32_t GM_CLOCK_COLOR = 0xA0000000;
constexpr uint32_t GM_CLOCK_SORT_GROUP = 6;
constexpr uint32_t GM_CLOCK_FVF = 0x109;  // position, ARGB colour, one coordinate pair

struct GmClockVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

struct GmClock {
    HGrDynaset vertexSet = nullptr;
    float elapsedSeconds = 0;
    float rect[4] = {0, 0, 0, 0};  // x0, y0 (lower), x1, y1 (upper)
    float seconds = 0;
    uint32_t rebuilds = 0;  // the fan's rebuilds so far (inspection)
};

// Elapsed 0, rectangle 0, total `seconds`; makes the vertex set and counts
// the clock (the first makes the shared material).
void GmClockInit(GmClock* clock, float seconds);
// Closes the vertex set and uncounts the clock (the last closes the shared
// material; asserts "s_count" without a living clock).
void GmClockRelease(GmClock* clock);
// Stores the rectangle (asserts a valid one), rebuilds, and answers a new
// model of the fan with the shared material, identity transform, sort
// group 6; the caller owns it.
HGrModel GmClockCreateModel(GmClock* clock, const float rect[4]);
// asserts "elapsedSeconds <= seconds"; stores both and rebuilds.
void GmClockSet(GmClock* clock, float elapsedSeconds, float seconds);
// Elapsed = min(elapsed + dt, seconds); rebuilds; true while time remains.
bool GmClockAdvance(GmClock* clock, float dt);

// The shared material while a clock lives, else null (inspection).
HGrMaterial GmClockGetSharedMaterial();
