// Triangle adjacency for mesh reduction: welds coincident vertices within a
// tolerance and finds, for every directed edge of every triangle, the
// triangle that holds the same edge in the opposite direction.
//
// Invariants of a filled MeshReduceAdjacency for an index list of n indices:
// - raw and welded hold n entries; entry 3t + k belongs to edge k of
//   triangle t (corners i0 -> i1, i1 -> i2, i2 -> i0) and holds a triangle
//   number below n / 3, or -1.
// - shared lists every weld group of two or more vertices as its member
//   count and the members; groups in the input order of their first vertex,
//   members in reverse input order (the founding vertex last).
// - A vertex with a non-finite coordinate welds with nothing.
//
// The welding's working storage stays with the thread between builds, as
// the reducer's does (MeshReduce.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrFvf.h"

#include <cstdint>

struct MeshReduceAdjacency {
    TArray<int32_t> raw;
    TArray<int32_t> welded;
    TArray<uint16_t> shared;
};

// The most vertices a reduction takes: the graphics core's cap on indexed
// vertices (index 0xFFFF names none), which also keeps a weld group's member
// count within its 16-bit word.
constexpr unsigned MESHREDUCE_MAX_VERTICES = GR_FVF_MAX_INDEXED_VERTICES;

// The longest index list a reduction takes (a multiple of 3): the reducer
// keeps four words per corner and tags corners in 31 bits, and 0.4 billion
// indices is far past any model.
constexpr unsigned MESHREDUCE_MAX_INDICES = 3u << 27;

// MeshReduceAdjBuild's answer for input it refuses (the cause is logged).
constexpr int MESHREDUCE_ADJ_REFUSED = -1;

// Fills result for the vertices (positions are the first three floats of
// each vertexSize-byte vertex) and the 16-bit triangle list. Returns 1 when
// some directed edge, compared after welding, occurs in two triangles, 0
// when none does, and MESHREDUCE_ADJ_REFUSED (result emptied) for a
// tolerance that is not a positive finite number, a vertex size below 12,
// an index count that is not a positive multiple of 3 up to
// MESHREDUCE_MAX_INDICES, no vertices, more
// than MESHREDUCE_MAX_VERTICES vertices or an index out of range.
int MeshReduceAdjBuild(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, float tolerance,
                       MeshReduceAdjacency* result);
