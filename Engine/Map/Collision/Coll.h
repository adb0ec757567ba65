// Map collision objects: the outlines of the "Collision" chunk, integer
// points in the ground plane with per-point edge flags. They are parsed only
// while a map is converted to the bloat stage, where the path builder takes
// their flagged edges as obstacles; a loaded map keeps an empty set.
//
// Chunk, little-endian: u32 COLL_MAGIC, u8 version 0, u16 object count m,
// u16 total point count t, then m objects of {u8 k, k x {i32 x, i32 y, u8
// flags}}. Bits 0 and 1 of a point's flags mark the edge that starts there.
//
// Invariants:
// - The point array holds exactly t points; every object's points lie in it
//   (a chunk whose objects need more is refused), those not read stay zero.
// - Objects are numbered 0, 1, ... in chunk order.
// - CollGetPathEdges always gives an even number of pair points.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapChunk.h"

#include <cstdint>

constexpr uint32_t COLL_MAGIC = 0xfa9a8550;
constexpr uint8_t COLL_VERSION = 0;
constexpr uint32_t COLL_HEADER_BYTES = 9;
constexpr uint32_t COLL_POINT_BYTES = 9;
constexpr uint32_t COLL_FLAG_EDGE_A = 0x01;
constexpr uint32_t COLL_FLAG_EDGE_B = 0x02;

struct CollPoint {
    float x;
    float y;
    uint32_t flags;
};

struct CollObject {
    uint32_t index;
    uint32_t count;
    uint32_t first;  // index of its first point in the set's points
};

struct CollSet {
    TArray<CollObject> objects{64};
    TArray<CollPoint> points{21};
};

// One vertex of the path builder's edge list (24 bytes).
struct CollPathVertex {
    float x;
    float y;
    uint32_t reserved[2];
    uint32_t flags;  // 0x0c / 0x14 for an edge start (bit 0 / bit 1), 2 ends an outline
    uint32_t edge;   // low 16 bits: the edge number from 0x8000
};
static_assert(sizeof(CollPathVertex) == 24, "the path builder's vertex record");
struct CollPairPoint {
    float x;
    float y;
};

CollSet* CollCreate();
// parse false: an empty set, the data is not read. parse true: the set of
// the chunk, or null (one log line) when it is not valid.
CollSet* CollImport(uint32_t size, const uint8_t* data, bool parse);
void CollDestroy(CollSet* set);
// Appends a vertex per point and a pair per flagged edge (its start and the
// point processed next, which may begin the next object). A pair the last
// point opens has nothing to close it and is dropped. Nothing for no set.
void CollGetPathEdges(const CollSet* set, TArray<CollPathVertex>* vertices,
                      TArray<CollPairPoint>* pairs);
