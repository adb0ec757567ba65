// Terrain chunks: the object that holds what the build, level-of-detail and
// texturing work has made for one 32 x 32-cell chunk of the view window,
// its flag word, the grid of chunk slots that owns the chunks (one per
// terrain), and the chunk module's shared facilities: four scratch stacks
// for the queries, the module's edge-list node pool and the full-detail
// cell index pattern.
//
// Invariants:
// - A chunk on the grid's free list carries CHUNK_FLAG_DESTROYED and owns
//   no handles and no chain blocks; it keeps its peak block and edge lists
//   for reuse, so a warm grid creates chunks without allocating.
// - Every chunk object counts 4 live edge lists from its allocation to its
//   free; the edge-list node pool is freed when the count falls to zero.
// - Coordinates, scratch-stack use and calls on destroyed chunks are the
//   callers' contract (asserted): nothing here reads outside data.
// - Everything runs on the map's thread; the scratch stacks are module-wide
//   and a slot has one holder at a time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnBoxSet.h"
#include "Engine/Map/Terrain/TrnTable.h"

#include <cstdint>

struct TrnRect;

enum : uint32_t {
    CHUNK_FLAG_TILED_ENTERED = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2,
    CHUNK_FLAG_AWAITING_MODELING = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL = 0x8,
    CHUNK_FLAG_BUILT = 0x10,
    CHUNK_FLAG_AWAITING_GEOMETRY = 0x20,
    CHUNK_FLAG_LIGHTING = 0x40,
    CHUNK_FLAG_TEXTURING = 0x80,
    CHUNK_FLAG_DESTROYED = 0x100,
    CHUNK_FLAG_PEAKS_STALE = 0x200,
    CHUNK_FLAG_MODEL_TILED = 0x400,
    CHUNK_FLAG_NEIGHBOURS_DIRTY = 0x800,
    CHUNK_FLAG_NEW_GEOMETRY = 0x1000,
    CHUNK_FLAG_TILED = 0x2000,
    CHUNK_FLAG_FULL_DETAIL = 0x4000,
    CHUNK_FLAG_PENDING_GEOSET_TILED = 0x8000,
    CHUNK_FLAG_PENDING_MATERIAL_TILED = 0x10000,
    CHUNK_FLAG_QUEUED_BUILD = 0x20000,
    CHUNK_FLAG_QUEUED_LIGHT = 0x40000,
    CHUNK_FLAG_QUEUED_PREDECIMATE = 0x80000,
    CHUNK_FLAG_QUEUED_TEXTURE = 0x100000,
};
constexpr uint32_t CHUNK_FLAGS_INITIAL = CHUNK_FLAG_NEIGHBOURS_DIRTY | CHUNK_FLAG_PEAKS_STALE;

constexpr uint32_t TRN_PEAK_BYTES = TRN_SPLIT_BOXES * 2;
constexpr uint32_t TRN_PEAK_BLOCK_BYTES = TRN_PEAK_BYTES + TRN_SPLIT_BOXES;  // peaks, then errors
constexpr uint32_t TRN_CHUNK_STACKS = 4;
constexpr uint32_t TRN_CHUNK_STACK_BYTES = 16376;
constexpr uint32_t TRN_CELL_INDEX_COUNT = TRN_CELLS * 6;

// A node of an edge list: a box whose split the neighbour must mirror.
struct TrnEdgeNode {
    TrnEdgeNode* next;
    uint16_t box;
};

struct TrnEdgeList {
    TrnEdgeNode* head = nullptr;
    TrnEdgeNode* tail = nullptr;
    uint32_t count = 0;
};

struct TrnChunkIndexBuffer {
    uint32_t indexCount;
    uint32_t vertexCount;
    uint16_t* indices;  // pending install, owned
    uint16_t* spare;    // owned storage for the next array, kept from the last install
};

struct TrnChunk {
    Coord2u m_coord;
    Coord2f m_origin;           // world x0, y1 of sample (0, 0)
    TrnChunk* m_neighbours[4];  // left, right, up, down: built neighbours only
    float m_distance;
    float m_corners[4];     // samples (0, 0), (32, 0), (0, 32), (32, 32)
    uint8_t* m_errorField;  // inside the peak block
    TrnChunkIndexBuffer m_indexBuffer;
    uint16_t* m_peakField;  // the peak block (owned, kept on reuse)
    float m_zMax, m_zMin;
    ChunkBoxSet m_boxes;
    ChunkBoxSet m_prevBoxes;
    ChunkBoxSet* m_activeBoxes;
    uint32_t m_flags;
    int32_t m_level;
    int32_t m_texLevel;
    uint32_t m_triangleCount;
    TrnEdgeList m_edgeLists[4];
    uint8_t m_incomingSplits;
    uint8_t m_splitsToBeSent;
    HHandle m_geoset, m_pendingGeoset;
    HHandle m_material, m_pendingMaterial;
    HHandle m_model, m_pendingTexture, m_borderModel;
    TLink<TrnChunk> m_link;

    bool FlagTest(uint32_t flag) const {
        return (m_flags & flag) != 0;
    }
};

struct TrnChunkGrid {
    TrnChainBuffer m_chunkBuffer;
    TArray<TrnChunk*> m_slots;
    Coord2u m_gridDims{};
    TList<TrnChunk> m_freeList{&TrnChunk::m_link};
};

void TrnChunkGridInit(TrnChunkGrid* grid, Coord2u dims);
// Frees every chunk object, in the slots and on the free list.
void TrnChunkGridFree(TrnChunkGrid* grid);
TrnChunk* TrnChunkGridGet(TrnChunkGrid* grid, Coord2u coord);
// The slot's chunk, a reused or new one when the slot is empty.
TrnChunk* TrnChunkGridCreate(TrnChunkGrid* grid, Coord2u coord);
// Destroys the slot's chunk's contents and parks it on the free list.
void TrnChunkGridRelease(TrnChunkGrid* grid, Coord2u coord);

// The slots of a rectangle of grid coordinates (x1, y1 exclusive), row by
// row, left to right:
//   for (TrnChunkGridIter it(grid, x0, y0, x1, y1); it.More(); it.Next())
//       ... it.Slot(), it.Coord() ...
class TrnChunkGridIter {
public:
    TrnChunkGridIter(TrnChunkGrid* grid, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    bool More() const {
        return m_y < m_y1 && m_x0 < m_x1;
    }
    void Next();
    TrnChunk** Slot() const;
    Coord2u Coord() const {
        return Coord2u{m_x, m_y};
    }

private:
    TrnChunkGrid* m_grid;
    uint32_t m_x0, m_x1, m_y1;
    uint32_t m_x, m_y;
};

void TrnChunkInit(TrnChunk* chunk, TrnChunkGrid* grid);
// Closes the handles, frees pending indices, gives back both leaf lists and
// marks the chunk destroyed; the peak block and edge lists stay.
void TrnChunkDestroyContents(TrnChunk* chunk);
// Frees a chunk object (one on the free list or in a slot) for good.
void TrnChunkFree(TrnChunk* chunk);

void TrnChunkSetCoord(TrnChunk* chunk, Coord2u coord, const TrnRect& terrainRect);
void TrnChunkSetCorners(TrnChunk* chunk, float h00, float h10, float h01, float h11);
// Each closes the pending handle it replaces and keeps a duplicate of the
// one given (the caller keeps its own).
void TrnChunkSetGeoset(TrnChunk* chunk, HHandle geoset);
void TrnChunkSetMaterial(TrnChunk* chunk, HHandle material);
void TrnChunkSetTexture(TrnChunk* chunk, HHandle texture);
// Links the chunk at coord with its built neighbours (both ways) and marks
// which of them hold splits for the other.
void TrnChunkLinkNeighbours(TrnChunkGrid* grid, Coord2u gridDims, Coord2u coord);

// Scratch stacks of TRN_CHUNK_STACK_BYTES from the shared buffer pool.
void TrnChunkStackAcquire(uint32_t index);
void* TrnChunkStackGet(uint32_t index);
void TrnChunkStackRelease(uint32_t index);

// The full-detail pattern: two triangles per cell over the cell's own four
// vertices, TRN_CELL_INDEX_COUNT entries.
void TrnChunkCellIndices(uint16_t* out);

// Gives back a leaf list's chain blocks; the list is left empty.
void TrnChunkBoxClear(ChunkBoxSet* box);

// Edge lists and their node pool.
TrnEdgeNode* TrnChunkEdgeNodeAlloc();
void TrnChunkEdgeListAppend(TrnEdgeList* list, uint16_t box);
void TrnChunkEdgeListPush(TrnEdgeList* list, uint16_t box);  // at the head
// Moves source's nodes to an empty dest; source is left empty.
void TrnChunkEdgeListMove(TrnEdgeList* dest, TrnEdgeList* source);
// Gives the list's nodes back to the pool; the list stays live.
void TrnChunkEdgeListEmpty(TrnEdgeList* list);
// Counts lists held outside chunks (the triangulation's scratch lists) as
// live; each is given back with TrnChunkEdgeListRelease.
void TrnChunkEdgeListsAcquire(uint32_t count);
void TrnChunkEdgeListRelease(TrnEdgeList* list);
uint32_t TrnChunkLiveEdgeListCount();
bool TrnChunkEdgePoolAllocated();
// Deletes the pool's blocks; no list may hold nodes.
void TrnChunkEdgePoolFree();
