// Cloth data expansion: turns the compressed cloth records of a model
// file's geometry chunk into expanded records that carry what the cloth
// simulation needs precomputed: distance constraints (edges with rest
// lengths, bend edges when asked), a reduced second detail level, and for
// each vertex the reduced level drops, the reduced triangle and barycentric
// weights that place it.
//
// Invariants:
// - Cloth records come from downloaded files: a record that does not fit,
//   group counts that do not add up, a group word, index or soft lock out of
//   range, a lock count past the vertices, or an edge of no length makes
//   the whole section fail (logged once, nothing appended), never an
//   assertion.
// - A second detail level that cannot be built soundly (the reduction
//   refuses, an edge of it has no length, or it leaves a piece without a
//   locked vertex) is dropped: flag bit 1 set, its arrays empty, detail 0
//   kept.
// - Vertices 0 .. lockCount - 1 keep their numbers; the others are numbered
//   by first use in the reduced list, then in the full list, then (used by
//   no triangle) in their old order.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/MeshReduce/MeshReduceAdj.h"

#include <cstdint>

class CMdlCursor;

// Compressed and expanded cloth record headers.
constexpr uint32_t MDL_CLOTH_PACKED_HEADER_BYTES = 31;
constexpr uint32_t MDL_CLOTH_HEADER_BYTES = 46;
constexpr uint32_t MDL_CLOTH_SHAPE_BYTES = 36;
constexpr uint32_t MDL_CLOTH_SOFT_LOCK_BYTES = 3;

// Cloth record flags.
enum : uint8_t {
    MDL_CLOTH_NO_LOD = 0x02,            // no second detail level
    MDL_CLOTH_GROUP_PER_VERTEX = 0x40,  // every vertex has a group word, not only locked ones
};

// The weld tolerance of cloth adjacency.
constexpr float MDL_CLOTH_WELD = 0.1f;

struct MdlClothEdge {
    uint16_t v0, v1;  // v0 < v1
};

// The distance constraints of one triangle list: every triangle edge (and
// with `bend`, the edge across each pair of neighbouring triangles) in order
// of first addition, less those between two locked vertices, with their rest
// lengths. False (cause logged) for an edge of length 0.001 or less or not
// finite, or an index at or past the vertex count.
bool MdlClothBuildEdges(unsigned vertexCount, unsigned vertexSize, const uint8_t* vertices,
                        unsigned indexCount, const uint16_t* indices, unsigned lockCount,
                        const MeshReduceAdjacency& adjacency, bool bend,
                        TArray<MdlClothEdge>* edges, TArray<float>* restLengths);

// Expands the cloth section at the cursor (a byte size, a cloth count that
// is not 0, the records) and appends the expanded section to out, its byte
// size that of the expanded records. Returns 1, or 0 with the cause logged,
// out as it was and the cursor failed.
uint32_t MdlDecompCloth(CMdlCursor* cursor, TArray<uint8_t>* out);
