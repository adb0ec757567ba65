// Terrain chunk geometry: the vertices of a chunk built from its 33 x 33
// height samples in the triangle tree's vertex order (one shared array that
// serves the chunk being built), the sample normal, the chunk texture
// coordinates and the peak field of a chunk's box quadtree.
//
// Invariants:
// - The shared array holds the vertices of the chunk it names, or of none
//   ({-1, -1}); it is refilled only when another chunk is built.
// - Sample (i, j) of chunk (cx, cy) sits at x = rect.x0 + 3072 cx + 96 i,
//   y = rect.y1 - 3072 cy - 96 j, z = its height (z grows downwards, so
//   the smallest z is the highest ground, a box's peak).
// - Chunk coordinates are the caller's contract (asserted): the view
//   window only names chunks of the terrain, whose heights the import has
//   already checked to be finite.
// - Map thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnTable.h"

#include <cstdint>

struct TrnTerrain;
struct TrnChunk;

// Vertex format 261: position, normal, one texture coordinate pair.
struct TrnVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(TrnVertex) == 32, "the shared vertex is 32 bytes");

struct TrnSharedVertices {
    int32_t chunkX = -1;
    int32_t chunkY = -1;
    TrnVertex vertices[TRN_VERTICES];
};

// Entry i = 1/2048 + (1 - 1/1024) i / 32: half a texel inside the border of
// a 1024-texel chunk texture.
extern const float s_chunkTexCoord[TRN_SAMPLES];

// The unnormalised normal at a sample (x <= dims.x, y <= dims.y): central
// differences over 96 units, one-sided at the terrain's border, z -2.
Coord3f TrnSampleNormal(const TrnTerrain* terrain, Coord2u sample);

// Fills the shared array with the chunk's vertices unless it already holds
// them; true when it filled.
bool TrnUpdateFillVertices(const TrnTerrain* terrain, TrnSharedVertices* shared, Coord2u coord);

// Fills the chunk's peak field (the vertex number of every split box's
// highest sample) and its z range.
void TrnUpdateComputePeaks(const TrnTerrain* terrain, TrnChunk* chunk);
