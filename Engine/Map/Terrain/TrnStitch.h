// Terrain chunk triangulation and stitching: turns a chunk's box split set
// into a crack-free triangulation. Every leaf box is a binary triangle tree
// over its square (bits of the split set's triangle map), refined only along
// box edges whose far side is finer; refinements that must cross into
// another leaf box of the chunk go through a pending list, those that must
// cross into a neighbouring chunk are kept in the chunk's edge list for that
// direction and sent to the neighbour (the stitch, or send, list).
//
// Invariants:
// - Only a chunk awaiting triangulation is triangulated; its four previous
//   edge lists wait in the module's scratch lists, which are empty between
//   triangulations.
// - A triangle map only grows between two triangulations of its chunk; a
//   neighbour whose received splits are no longer justified is queued for
//   a triangulation from scratch.
// - m_incomingSplits bit d: the neighbour in direction d holds splits for
//   the chunk; m_splitsToBeSent bit d: the chunk is on the send list for d.
// - A node is split once; a forced split reaches the node's parent, which
//   exists (the callers' contract, asserted).
// - The pending list, scratch lists and work queue are module statics that
//   serve one terrain update at a time on the map's thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct TrnChunk;

// Edge codes: the axis, then the direction bit.
enum : uint8_t {
    EDGE_VERTICAL = 0x10,
    EDGE_HORIZONTAL = 0x20,
    EDGE_LEFT = 0x11,
    EDGE_RIGHT = 0x12,
    EDGE_TOP = 0x24,
    EDGE_BOTTOM = 0x28,
};

// The edge code the neighbour in direction d sees of the shared edge.
constexpr uint8_t TRN_EDGE_SEEN[4] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
constexpr uint32_t TRN_WORK_QUEUE = 124;  // 4 edges x (1 + 2 + 4 + 8 + 16) halves

constexpr uint32_t TrnEdgeDirection(uint8_t edge) {
    return (edge & 0x1) ? 0 : (edge & 0x2) ? 1 : (edge & 0x4) ? 2 : 3;
}

// A chunk's splits to send to its neighbour in one direction.
struct TrnStitchEntry {
    uint32_t x, y;
    uint32_t direction;
};

struct TrnTriSplit {
    uint32_t first;          // the first child
    uint32_t boundaryCount;  // children on the box's boundary
    uint32_t lastBoundary;   // the last of them
    bool forced;             // the parent had to be split first
};

// Splits node t of box b's tree in the triangle map.
TrnTriSplit TriSplit(uint8_t* triMap, uint32_t box, uint32_t t);

// The first decimate phase for one chunk: its leaf list rebuilt, its trees
// refined, neighbours whose received splits shrank queued.
void ChunkTriangulate(TrnChunk* chunk, Coord2u dims, TArray<Coord2u>* decimateQueue,
                      TArray<TrnStitchEntry>* sendList);
void ChunkTriangulateBox(TrnChunk* chunk, uint32_t box, Coord2u dims,
                         TArray<TrnStitchEntry>* sendList);
// Refines, in the chunk, the triangles along one edge of a box inside one
// of its leaf boxes, so that the box's corners on that edge are vertices.
void ChunkForceSplit(TrnChunk* chunk, uint32_t box, uint8_t edge, Coord2u dims,
                     TArray<TrnStitchEntry>* sendList);
// Records a split of node t of the tree over box c that put a vertex on
// one of c's edges: for the box across inside the chunk on the pending
// list, across the chunk border in the edge list of that direction.
void ChunkQueueEdgeSplit(TrnChunk* chunk, uint32_t box, uint32_t t, Coord2u dims,
                         TArray<TrnStitchEntry>* sendList);
// The second decimate phase for one entry of the send list.
void ChunkSendEdgeSplits(TrnChunk* chunk, Coord2u dims, TrnChunk* neighbour, uint32_t direction,
                         TArray<TrnStitchEntry>* sendList);
// Asks the neighbours that hold splits for the chunk to send them again.
void ChunkRequestEdgeSplits(TrnChunk* chunk, TArray<TrnStitchEntry>* sendList);

// The module scratch (when the last terrain goes) and the edge-list node
// pool (only when no edge list is live).
void TrnLodFreeScratch();
void TrnLodFreePool();
