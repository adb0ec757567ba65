// Terrain queries: how world positions map onto the height field (element
// sizes, nearest samples, world rectangles as sample rectangles, the light
// texture's alpha), the altitude of the highest point within a disc on the
// full-resolution surface and on the displayed one, surface normals at a
// point and over a disc, and the first hit of a segment or ray coming down
// onto the surface.
//
// World x grows to the right, y upwards and z downwards: a smaller z is
// higher ground, level ground has the normal (0, 0, -1). The full-resolution
// surface splits every cell by its diagonal from the upper-right to the
// lower-left sample.
//
// Invariants:
// - Positions come from the game and the server: NaN, infinities and points
//   off the terrain give the documented "nothing found" answer and never
//   index outside the fields. A missing terrain or output is the callers'
//   contract (asserted).
// - The queries keep no state; TrnQueryAltitudeLod may finish the pending
//   work of the chunks it visits, so it runs on the terrain update's thread.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstdint>

constexpr uint32_t TRN_ELEMENT_CHUNK = 0;
constexpr uint32_t TRN_ELEMENT_SAMPLE = 1;
constexpr uint32_t TRN_ELEMENTS = 2;
// Terrain flag bit 0: the plane z = 0 is ground below which nothing lies.
constexpr uint32_t TRN_FLAG_ZERO_PLANE = 0x1;
// Flags of TrnAltitudeTriangle.
constexpr uint32_t TRN_ALT_HEIGHT = 0x1;
constexpr uint32_t TRN_ALT_NORMAL = 0x2;
constexpr float TRN_RAY_MAX_DISTANCE = 40000.0f;

struct TrnCircle {
    float x, y, radius;
};

// Half-open rectangles of cells or chunks.
struct TrnGridRect {
    uint32_t x0, y0, x1, y1;
};

struct TrnSampleCounts {
    int32_t x, y;
};

// --- Grid mapping ---

// World size of a chunk (0) or a sample spacing (1).
Coord2f TrnQueryElementSize(uint32_t element);
// (0, 0, dims.x + 1, dims.y + 1).
TrnGridRect TrnQuerySampleRect(const TrnTerrain* terrain);
// The sample nearest (x, y); false when the point lies more than half a
// sample outside the field (or is not finite).
bool TrnQueryNearestSample(const TrnTerrain* terrain, float x, float y, Coord2u* sample);
// The samples covering a world rectangle (x0 <= x1, y0 <= y1) whose centre
// is snapped to the world's 96-unit lattice, clipped to the terrain and,
// for alignment > 1 (a power of two), widened to multiples of it. centre
// and counts may be null. False when the result is empty.
bool TrnQueryWorldRectToSamples(const TrnTerrain* terrain, const TrnRect& rect, uint32_t alignment,
                                TrnGridRect* samples, Coord2u* centre, TrnSampleCounts* counts);
// Whether the light texture of the chunk under (x, y) has alpha 255 there.
bool TrnQueryTexAlphaIsFull(const TrnTerrain* terrain, float x, float y);

// --- Altitude ---

// The cells and chunks under the disc's bounding square (radius > 0);
// false when the square misses the terrain.
bool TrnCircleToRects(const TrnTerrain* terrain, const TrnCircle& circle, TrnGridRect* cells,
                      TrnGridRect* chunks);
// One triangle against the disc of radius r around the origin: vertices
// relative to the disc's centre, clockwise. TRN_ALT_HEIGHT lowers *altitude
// to the triangle's highest point within the disc, TRN_ALT_NORMAL adds its
// unit normal to *normalSum. True when the triangle meets the disc.
bool TrnAltitudeTriangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float r,
                         uint32_t flags, float* altitude, Coord3f* normalSum);
// (p2 - p1) x (p0 - p1) scaled to about unit length.
Coord3f TrnTriangleNormal(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2);
// The highest point of the full-resolution surface within the disc (radius
// at least 1) and, when normal is given, the averaged normal there. False,
// altitude 0, when nothing is found; with the zero-plane flag a surface
// below z = 0 answers 0 with the level normal.
bool TrnQueryAltitude(const TrnTerrain* terrain, const TrnCircle& circle, float* altitude,
                      Coord3f* normal);
// The same on the triangles each chunk draws (the full-resolution surface
// for chunks without an object). Finishes the visited chunks' pending work.
bool TrnQueryAltitudeLod(TrnTerrain* terrain, const TrnCircle& circle, float* altitude);

// --- Normals ---

// The normal of the full-resolution triangle under (x, y); a point off the
// terrain is taken at the nearest point on it.
Coord3f TrnQueryNormalAtPoint(const TrnTerrain* terrain, float x, float y);
// The distance-weighted average of the sample normals within the disc
// (border samples left out); radii below 96 answer TrnQueryNormalAtPoint.
// (0, 0, -1) when no sample weighs in.
Coord3f TrnQueryNormal(const TrnTerrain* terrain, const TrnCircle& circle);

// --- Rays ---

// The first point where S -> E comes down onto the surface (or the zero
// plane), as t in [minT, 1]. t is written on a hit, and set to 0 when the
// projection meets the terrain but nothing is hit.
bool TrnIntersectSegment(const TrnTerrain* terrain, const Coord3f& s, const Coord3f& e, float minT,
                         float* t);
bool TrnQueryIntersectSegment(const TrnTerrain* terrain, const Coord3f& s, const Coord3f& e,
                              float* t);
// The ray origin + direction * d for d up to *distance (cut at 40,000); on a
// hit *distance is the hit's d.
bool TrnQueryIntersectRay(const TrnTerrain* terrain, const Coord3f& origin,
                          const Coord3f& direction, float* distance);
