// Terrain chunk level of detail: each chunk's level (a distance ring from
// the eye that switches the nearest chunks to full detail and, at the higher
// texture qualities, to tiled texturing), the box errors of a chunk's box
// quadtree, and the box split set chosen from the eye's view metric, which
// the triangulation (TrnStitch.h) turns into triangles.
//
// Invariants:
// - The level scale is the reciprocal of the level-of-detail factor, which
//   is never below 0.1; it is module-wide (one terrain update at a time).
// - A chunk whose split set changed is awaiting triangulation and listed
//   once in the decimate queue; until it is triangulated its active set is
//   the previous one, which matches the geometry in place.
// - A chunk has no splits to send when its split set is chosen (asserted).
// - Map thread only; the box walk's stack is local.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnMap.h"

#include <cstdint>

struct TrnTerrain;
struct TrnChunk;

constexpr float TRN_LOD_FACTOR_MIN = 0.1f;
constexpr uint32_t TRN_LEVEL_MAX = 3;
constexpr uint8_t TRN_BOX_ERROR_SPLIT = 40;  // a box at its target size rougher than this splits
constexpr uint32_t TRN_BOX_COARSEN_SLACK = 6;

// Level distances by texture quality 0..4: 0.3072 below 1536 or 3072.
constexpr float TRN_LEVEL_BASE_DIST[5] = {1535.69287f, 1535.69287f, 3071.69287f, 3071.69287f,
                                          3071.69287f};

// What a level computation asks for.
enum : uint32_t {
    TRN_LEVEL_SAME = 0,
    TRN_LEVEL_REBUILD = 1,    // the geometry kind changed: build, decimate and texture anew
    TRN_LEVEL_RETEXTURE = 2,  // only the level changed
};

// Factors below 0.1 count as 0.1. A terrain, when given, re-evaluates its
// chunk levels at its next run.
void TrnSetLodFactor(TrnTerrain* terrain, float factor);
// The reciprocal of the factor (1 at start).
float TrnGetLodScale();

// Recomputes the chunk's level, scaled distance and tiled / full-detail
// flags from the eye (altitude ignored).
uint32_t ChunkUpdateLevel(TrnChunk* chunk, const TrnTerrain* terrain, const Coord3f& eye);

// How far the box's samples lie from its two root triangles: the root mean
// square distance, x 4, rounded, at most 255. corner: the box's upper-left
// sample; size: its side in samples; dist: the sample spacing.
uint8_t TrnBoxError(Coord2u corner, uint32_t size, float dist, const CTiledImage<float>& heights);
// Every box error of the chunk (its coordinate set).
void ChunkComputeBoxErrors(TrnChunk* chunk, const TrnTerrain* terrain);

// (d + 1e-13 d^4) x factor / 5000, d the distance from the eye.
float TrnLodMetric(const Coord3f& eye, const Coord3f& point);

struct TrnBoxChoice {
    uint32_t neighbourMask;  // direction bits of the edges whose splits changed
    bool changed;
};
// Chooses the chunk's split set afresh from the view metric at its corners
// and its box errors; compares it with the previous set.
TrnBoxChoice ChunkChooseBoxes(TrnChunk* chunk, const Coord3f& eye);

// The predecimate step: keeps the split set as the previous one, chooses a
// new one (all boxes at full detail) and queues the chunk and the built
// neighbours whose shared edges changed for triangulation.
void ChunkUpdateLod(TrnChunk* chunk, const Coord3f& eye, TArray<Coord2u>* decimateQueue);
