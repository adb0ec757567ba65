// Terrain draped lines: a 2-D segment laid over the displayed
// (level-of-detail) surface as a polyline. The walk goes through the chunks
// the segment crosses and, inside each chunk with a chunk object, through
// its displayed triangles along the segment, emitting a vertex where the
// segment enters each triangle and the segment's end on the plane of the
// triangle it stops in. Chunks without an object add nothing: the polyline
// jumps across them.
//
// Invariants:
// - Each chunk is entered where the segment crosses its border (the first
//   at the segment's start clipped to the terrain), so every triangle the
//   walk visits meets the segment.
// - A segment that ends on a triangle's edge, or runs along an edge to its
//   end, ends at its end point like one that ends inside a triangle.
// - A chunk's walk takes at most TRN_LINE_MAX_STEPS triangle steps; a walk
//   that would take more stops that chunk, logs once, and goes on with the
//   next chunk.
// - The scratch polyline is module state on the terrain update's thread,
//   freed with the last terrain. Segments come from the game: non-finite
//   ends fail the walk like a segment off the terrain.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstdint>

constexpr uint32_t TRN_LINE_MAX_STEPS = 1000;
// The walk of a chunk stops once this much squared length is left.
constexpr float TRN_LINE_END_LENGTH2 = 10.0f;
// The simplification keeps a vertex that differs from the next by more.
constexpr float TRN_LINE_KEEP = 0.1f;
constexpr float TRN_LINE_COLLINEAR = 0.0001f;

// Appends the draped polyline of start -> end to *lineVertices; true when
// the walk ran (the segment meets the terrain). When *lineVertices then
// holds fewer than two vertices it is set to (start, 0), (end, 0).
bool TrnQueryLine(TrnTerrain* terrain, const Coord2f& start, const Coord2f& end,
                  TArray<Coord3f>* lineVertices);
void TrnFreeLineScratch();

// Test seam: the step limit of a chunk's walk (0 restores
// TRN_LINE_MAX_STEPS), and how many chunk walks hit it so far.
void TrnLineSetStepLimitForTest(uint32_t limit);
uint32_t TrnLineStepLimitHits();
