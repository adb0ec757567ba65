// Mesh reduction: collapses edges of an indexed triangle list in order of a
// quadric error cost (positions, and texture coordinates of set 0 when the
// format has them) until an error threshold or a step budget is reached.
//
// Invariants of every result:
// - The output names only input vertices; the vertex array is not touched
//   (a collapse replaces the removed vertex by the kept one).
// - Locked vertices are never removed.
// - Triangles come out in input order; a triangle whose corners repeat, have
//   a non-finite position or span no area is copied unchanged and its
//   corners are kept.
// - One call runs entirely on the caller's thread; calls on several threads
//   run at once. One reducer's and one adjacency build's working storage
//   is kept for the process from one call to the next (MeshReduceSpare.h),
//   so that a run of them takes its pages from the heap once.
#pragma once

#include "Engine/Gr/MeshReduce/MeshReduceAdj.h"

#include <cstdint>

// Reduces until the cheapest remaining collapse costs maxError or more and
// appends the reduced triangle list to out. Returns false (cause logged,
// out untouched) for input it refuses: an adjacency record that does not
// match the index list, an index or locked index out of range, a malformed
// weld group, a format without a position, or a threshold that is NaN.
bool MeshReduceToError(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedIndices, const MeshReduceAdjacency& adjacency,
                       float maxError, float borderWeight, float seamWeight, TArray<uint16_t>* out);

// Performs at most (indexCount / 3 - targetTriangles) / 2 reduction steps
// (each removes at least one triangle) and appends the result to out.
// Refuses what MeshReduceToError refuses and a target above the triangle
// count.
bool MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedIndices, const MeshReduceAdjacency& adjacency,
                       unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out);
