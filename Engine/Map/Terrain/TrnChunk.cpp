// Terrain chunks, the chunk grid and the chunk module's shared facilities
// (see TrnChunk.h).
#include "Engine/Map/Terrain/TrnChunk.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstring>

// Manages the lifetime of terrain chunks: a row-major grid of slots owns the live ones, and
// released ones are parked on the grid's free list for reuse. A chunk is created or recycled,
// initialised, given its coordinate and resources, then linked to its neighbours. Releasing closes
// its handles and returns its leaf blocks but keeps its larger allocations. All grids share the
// edge node pool and the scratch stacks, which are plain module state without locking. The pool
// lives as long as the count of live edge lists is above zero, so acquires and releases of lists
// must balance.
static_assert(CHUNK_SIZE == TRN_CHUNK_SIZE, "the tables and the fields share the chunk size");

namespace {

constexpr uint32_t EDGE_SLAB_NODES = 32;

void* s_stack[TRN_CHUNK_STACKS];

// Counts lists, not nodes: an empty list still counts, and the release that brings this to zero
// frees the whole pool.
uint32_t s_liveEdgeLists;
// Free nodes of all slabs form one chain, so a slab cannot be freed on its own.
TrnEdgeNode* s_freeEdgeNodes;
TArray<TrnEdgeNode*> s_edgeSlabs;

// Nodes are freed with their slabs, so a list that still holds nodes would be left with dangling
// pointers. Every list has to be empty by now.
void EdgePoolFree() {
    for (TrnEdgeNode* slab : s_edgeSlabs)
        MemFree(slab);
    s_edgeSlabs.Destroy();
    s_freeEdgeNodes = nullptr;
}

void CloseHandle(HHandle* handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

// The slot holds its own duplicate, so the caller keeps and still has to close the handle it
// passed. A null handle just empties the slot.
void ReplaceHandle(HHandle* slot, HHandle handle) {
    CloseHandle(slot);
    *slot = handle ? HandleDuplicate(handle) : nullptr;
}

void EdgeListEmpty(TrnEdgeList* list) {
    if (list->head) {
        // Splices the whole chain onto the free list in one step, whatever its length. This relies
        // on tail being the true last node.
        list->tail->next = s_freeEdgeNodes;
        s_freeEdgeNodes = list->head;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}

TrnChunk* NewChunk() {
    TrnChunk* chunk = new TrnChunk{};
    chunk->m_boxes.m_data = nullptr;
    chunk->m_prevBoxes.m_data = nullptr;
    // Accounts for the chunk's four edge lists; DeleteChunk releases the same four.
    s_liveEdgeLists += 4;
    return chunk;
}

// Frees a chunk object whatever list or slot held it.
void DeleteChunk(TrnChunk* chunk) {
    // For a parked chunk this is the second call; it finds the handles and index pointers already
    // null.
    TrnChunkDestroyContents(chunk);
    ASSERT_TEXT(chunk->m_peakField, "a freed chunk has its peak block");
    // m_errorField points into this block, so one free covers both fields.
    MemFree(chunk->m_peakField);
    chunk->m_peakField = nullptr;
    chunk->m_errorField = nullptr;
    // Takes a parked chunk off the free list, which is also what lets the loop in TrnChunkGridFree
    // advance.
    chunk->m_link.Unlink();
    for (uint32_t d = 4; d--;)
        TrnChunkEdgeListRelease(&chunk->m_edgeLists[d]);
    chunk->m_boxes.Free();
    chunk->m_prevBoxes.Free();
    delete chunk;
}

}  // namespace

// --- Grid ----------------------------------------------------------------------------------

void TrnChunkGridInit(TrnChunkGrid* grid, Coord2u dims) {
    TrnChainBufferInit(&grid->m_chunkBuffer);
    grid->m_gridDims = dims;
    grid->m_slots.SetCount(dims.x * dims.y);
    for (TrnChunk*& slot : grid->m_slots)
        slot = nullptr;
}

void TrnChunkGridFree(TrnChunkGrid* grid) {
    for (TrnChunk*& slot : grid->m_slots) {
        if (slot) {
            DeleteChunk(slot);
            slot = nullptr;
        }
    }
    // TrnChunkFree unlinks the head it is given, so each pass sees a new head until the list is
    // empty.
    while (TrnChunk* chunk = grid->m_freeList.Head())
        TrnChunkFree(chunk);
    grid->m_slots.Destroy();
    // The block buffer goes last, because deleting a chunk may still return leaf blocks to it.
    TrnChainBufferFree(&grid->m_chunkBuffer);
}

TrnChunk* TrnChunkGridGet(TrnChunkGrid* grid, Coord2u coord) {
    ASSERT_TEXT(coord.x < grid->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_TEXT(coord.y < grid->m_gridDims.y, "coord.y < m_gridDims.y");
    return grid->m_slots[coord.y * grid->m_gridDims.x + coord.x];
}

TrnChunk* TrnChunkGridCreate(TrnChunkGrid* grid, Coord2u coord) {
    ASSERT_TEXT(coord.x < grid->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_TEXT(coord.y < grid->m_gridDims.y, "coord.y < m_gridDims.y");
    TrnChunk*& slot = grid->m_slots[coord.y * grid->m_gridDims.x + coord.x];
    // An occupied slot is returned untouched, so callers cannot assume a freshly initialised
    // chunk.
    if (slot)
        return slot;
    // A parked chunk is preferred, since it still has its peak block and box maps and so saves
    // those allocations.
    TrnChunk* chunk = grid->m_freeList.Head();
    if (chunk) {
        ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "a parked chunk is destroyed");
        chunk->m_link.Unlink();
    } else {
        chunk = NewChunk();
    }
    TrnChunkInit(chunk, grid);
    slot = chunk;
    return chunk;
}

void TrnChunkGridRelease(TrnChunkGrid* grid, Coord2u coord) {
    ASSERT_TEXT(coord.x < grid->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_TEXT(coord.y < grid->m_gridDims.y, "coord.y < m_gridDims.y");
    TrnChunk*& slot = grid->m_slots[coord.y * grid->m_gridDims.x + coord.x];
    ASSERT_TEXT(slot, "chunk");
    TrnChunkDestroyContents(slot);
    // Linked before the slot is cleared, because slot is a reference and holds the only pointer
    // used here. The chunk's edge lists keep their nodes until it is initialised again or deleted.
    grid->m_freeList.Link(slot);
    slot = nullptr;
}

TrnChunkGridIter::TrnChunkGridIter(TrnChunkGrid* grid, uint32_t x0, uint32_t y0, uint32_t x1,
                                   uint32_t y1)
    : m_grid(grid), m_x0(x0), m_x1(x1), m_y1(y1), m_x(x0), m_y(y0) {
    ASSERT_TEXT(x1 <= grid->m_gridDims.x && y1 <= grid->m_gridDims.y, "a rectangle of the grid");
    ASSERT_TEXT(x1 >= x0 && y1 >= y0, "an ordered rectangle");
}

void TrnChunkGridIter::Next() {
    // Walks row by row: the rectangle from (2, 1) to (4, 3) gives (2, 1), (3, 1), (2, 2), (3, 2)
    // and then stops at y = 3. The wrap tests equality, so a rectangle of zero width must not be
    // stepped.
    if (++m_x == m_x1) {
        m_x = m_x0;
        ++m_y;
    }
}

// Returns the slot's address rather than the chunk, so empty slots are visited too and the caller
// can see a null there.
TrnChunk** TrnChunkGridIter::Slot() const {
    return &m_grid->m_slots[m_y * m_grid->m_gridDims.x + m_x];
}

// --- Chunk objects -------------------------------------------------------------------------

void TrnChunkInit(TrnChunk* chunk, TrnChunkGrid* grid) {
    chunk->m_coord = Coord2u{};
    chunk->m_origin = Coord2f{};
    for (TrnChunk*& n : chunk->m_neighbours)
        n = nullptr;
    chunk->m_distance = 0;
    for (float& h : chunk->m_corners)
        h = 0;
    // Overwritten without freeing, as are the handles below; a recycled chunk must have passed
    // through TrnChunkDestroyContents first or these would leak.
    chunk->m_indexBuffer = TrnChunkIndexBuffer{};
    chunk->m_zMax = chunk->m_zMin = 0;
    // Only a new chunk allocates here. Both fields share one block, with the error bytes starting
    // TRN_PEAK_BYTES in.
    if (!chunk->m_peakField) {
        ASSERT_TEXT(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField = static_cast<uint16_t*>(MEM_ALLOC(TRN_PEAK_BLOCK_BYTES, 0));
        chunk->m_errorField = reinterpret_cast<uint8_t*>(chunk->m_peakField) + TRN_PEAK_BYTES;
    }
    for (ChunkBoxSet* set : {&chunk->m_boxes, &chunk->m_prevBoxes}) {
        // Init asserts that the leaf list holds no blocks and resets its buffer pointer, so Bind
        // must come after it.
        set->Init();
        set->Bind(&grid->m_chunkBuffer);
    }
    chunk->m_activeBoxes = &chunk->m_boxes;
    // Replaces the whole flag word, so nothing set during the chunk's earlier use carries over.
    chunk->m_flags = CHUNK_FLAGS_INITIAL;
    chunk->m_level = chunk->m_texLevel = -1;
    chunk->m_triangleCount = 0;
    // A recycled chunk can still hold edge nodes from its earlier use; they return to the pool
    // here.
    for (TrnEdgeList& list : chunk->m_edgeLists)
        EdgeListEmpty(&list);
    chunk->m_incomingSplits = chunk->m_splitsToBeSent = 0;
    chunk->m_geoset = chunk->m_pendingGeoset = nullptr;
    chunk->m_material = chunk->m_pendingMaterial = nullptr;
    chunk->m_model = chunk->m_pendingTexture = chunk->m_borderModel = nullptr;
}

void TrnChunkDestroyContents(TrnChunk* chunk) {
    CloseHandle(&chunk->m_geoset);
    CloseHandle(&chunk->m_pendingGeoset);
    CloseHandle(&chunk->m_material);
    CloseHandle(&chunk->m_pendingMaterial);
    CloseHandle(&chunk->m_model);
    CloseHandle(&chunk->m_borderModel);
    CloseHandle(&chunk->m_pendingTexture);
    MemFree(chunk->m_indexBuffer.indices);
    MemFree(chunk->m_indexBuffer.spare);
    // Nulled so that a later call on the same chunk does not free the buffers twice.
    chunk->m_indexBuffer.indices = chunk->m_indexBuffer.spare = nullptr;
    chunk->m_indexBuffer.indexCount = 0;
    TrnChunkBoxClear(&chunk->m_boxes);
    TrnChunkBoxClear(&chunk->m_prevBoxes);
    chunk->m_flags |= CHUNK_FLAG_DESTROYED;
}

void TrnChunkFree(TrnChunk* chunk) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "a chunk is freed from the free list");
    DeleteChunk(chunk);
}

void TrnChunkBoxClear(ChunkBoxSet* box) {
    box->m_leaves.Clear();
}

void TrnChunkSetCoord(TrnChunk* chunk, Coord2u coord, const TrnRect& terrainRect) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    chunk->m_coord = coord;
    // Columns run up from x0 but rows run down from y1: chunk (2, 3) starts at x0 + 2 and y1 - 3
    // chunk sizes.
    chunk->m_origin = Coord2f{terrainRect.x0 + float(coord.x) * TRN_CHUNK_DIMS,
                              terrainRect.y1 - float(coord.y) * TRN_CHUNK_DIMS};
}

void TrnChunkSetCorners(TrnChunk* chunk, float h00, float h10, float h01, float h11) {
    chunk->m_corners[0] = h00;
    chunk->m_corners[1] = h10;
    chunk->m_corners[2] = h01;
    chunk->m_corners[3] = h11;
}

void TrnChunkSetGeoset(TrnChunk* chunk, HHandle geoset) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    ReplaceHandle(&chunk->m_pendingGeoset, geoset);
    // Records whether the chunk was tiled when this geoset was set; a later change of
    // CHUNK_FLAG_TILED does not alter the record.
    if (chunk->FlagTest(CHUNK_FLAG_TILED))
        chunk->m_flags |= CHUNK_FLAG_PENDING_GEOSET_TILED;
    else
        chunk->m_flags &= ~CHUNK_FLAG_PENDING_GEOSET_TILED;
}

void TrnChunkSetMaterial(TrnChunk* chunk, HHandle material) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    ReplaceHandle(&chunk->m_pendingMaterial, material);
    if (chunk->FlagTest(CHUNK_FLAG_TILED))
        chunk->m_flags |= CHUNK_FLAG_PENDING_MATERIAL_TILED;
    else
        chunk->m_flags &= ~CHUNK_FLAG_PENDING_MATERIAL_TILED;
}

void TrnChunkSetTexture(TrnChunk* chunk, HHandle texture) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    ReplaceHandle(&chunk->m_pendingTexture, texture);
}

void TrnChunkLinkNeighbours(TrnChunkGrid* grid, Coord2u gridDims, Coord2u coord) {
    TrnChunk* chunk = TrnChunkGridGet(grid, coord);
    ASSERT_TEXT(chunk, "a linked chunk exists");
    // Directions come in opposite pairs, 0 and 1 along x, 2 and 3 along y, so d ^ 1 is the way
    // back.
    const int dx[4] = {-1, 1, 0, 0};
    const int dy[4] = {0, 0, -1, 1};
    for (uint32_t d = 0; d < 4; ++d) {
        // Unsigned wrap-around takes x - 1 at 0 outside the grid.
        Coord2u at{coord.x + uint32_t(dx[d]), coord.y + uint32_t(dy[d])};
        TrnChunk* n = nullptr;
        if (at.x < gridDims.x && at.y < gridDims.y)
            n = TrnChunkGridGet(grid, at);
        // A neighbour that is not built yet is skipped on both sides; the link is made when that
        // neighbour runs this function itself, provided this chunk is built by then.
        if (!n || !n->FlagTest(CHUNK_FLAG_BUILT)) {
            chunk->m_neighbours[d] = nullptr;
            continue;
        }
        uint32_t back = d ^ 1;
        chunk->m_neighbours[d] = n;
        n->m_neighbours[back] = chunk;
        // Pending splits are announced both ways. If this chunk has a list towards side 0, the
        // neighbour gets bit 1, its side facing back. Bits are only added here, never cleared.
        if (chunk->m_edgeLists[d].head)
            n->m_incomingSplits = uint8_t(n->m_incomingSplits | (1u << back));
        if (n->m_edgeLists[back].head)
            chunk->m_incomingSplits = uint8_t(chunk->m_incomingSplits | (1u << d));
    }
}

// --- Module facilities ---------------------------------------------------------------------

void TrnChunkStackAcquire(uint32_t index) {
    ASSERT_TEXT(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    // Each index has one user at a time; acquiring it again before its release would lose the
    // first allocation.
    ASSERT_TEXT(!s_stack[index], "!s_stack[index]");
    s_stack[index] = SpaceAlloc(TRN_CHUNK_STACK_BYTES, false);
}

void* TrnChunkStackGet(uint32_t index) {
    ASSERT_TEXT(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    ASSERT_TEXT(s_stack[index], "s_stack[index]");
    return s_stack[index];
}

void TrnChunkStackRelease(uint32_t index) {
    ASSERT_TEXT(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    ASSERT_TEXT(s_stack[index], "s_stack[index]");
    SpaceFree(s_stack[index]);
    s_stack[index] = nullptr;
}

void TrnChunkCellIndices(uint16_t* out) {
    for (uint32_t k = 0; k < TRN_CELLS; ++k) {
        const uint16_t base = uint16_t(k * 4);
        // Each cell has four vertices of its own and two triangles: cell 1 gives 4, 5, 6 and 6, 5,
        // 7. The shared edge runs in opposite directions, so both triangles have the same winding.
        // out needs room for 6 * TRN_CELLS entries.
        const uint16_t cell[6] = {base,
                                  uint16_t(base + 1),
                                  uint16_t(base + 2),
                                  uint16_t(base + 2),
                                  uint16_t(base + 1),
                                  uint16_t(base + 3)};
        std::memcpy(out + k * 6, cell, sizeof(cell));
    }
}

TrnEdgeNode* TrnChunkEdgeNodeAlloc() {
    // An empty pool grows by one slab, whose nodes are all pushed onto the free chain, so the last
    // node of the slab is handed out first.
    if (!s_freeEdgeNodes) {
        auto* slab = static_cast<TrnEdgeNode*>(MEM_ALLOC(EDGE_SLAB_NODES * sizeof(TrnEdgeNode), 0));
        s_edgeSlabs.Add(slab);
        for (uint32_t i = 0; i < EDGE_SLAB_NODES; ++i) {
            slab[i].next = s_freeEdgeNodes;
            s_freeEdgeNodes = &slab[i];
        }
    }
    TrnEdgeNode* node = s_freeEdgeNodes;
    s_freeEdgeNodes = node->next;
    // Cleared so that an appended node ends its list. The box value is not set here; the caller
    // fills it in.
    node->next = nullptr;
    return node;
}

void TrnChunkEdgeListAppend(TrnEdgeList* list, uint16_t box) {
    TrnEdgeNode* node = TrnChunkEdgeNodeAlloc();
    node->box = box;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
}

void TrnChunkEdgeListPush(TrnEdgeList* list, uint16_t box) {
    TrnEdgeNode* node = TrnChunkEdgeNodeAlloc();
    node->box = box;
    node->next = list->head;
    list->head = node;
    // In an empty list the new node is also the last one; without this a later append would
    // replace head and lose it.
    if (!list->tail)
        list->tail = node;
    ++list->count;
}

void TrnChunkEdgeListMove(TrnEdgeList* dest, TrnEdgeList* source) {
    // Moving over a filled list would drop its nodes without returning them to the pool. The live
    // count stays the same, since both lists remain live.
    ASSERT_TEXT(!dest->head, "a list moves into an empty one");
    *dest = *source;
    *source = TrnEdgeList{};
}

void TrnChunkEdgeListEmpty(TrnEdgeList* list) {
    EdgeListEmpty(list);
}

void TrnChunkEdgeListsAcquire(uint32_t count) {
    // For lists held outside chunks; each one counted here needs its own TrnChunkEdgeListRelease.
    s_liveEdgeLists += count;
}

void TrnChunkEdgeListRelease(TrnEdgeList* list) {
    // Emptied before the count drops, so the list no longer points at nodes if the pool is freed
    // below.
    EdgeListEmpty(list);
    ASSERT_TEXT(s_liveEdgeLists, "a live edge list is released");
    if (!--s_liveEdgeLists)
        EdgePoolFree();
}

uint32_t TrnChunkLiveEdgeListCount() {
    return s_liveEdgeLists;
}

void TrnChunkEdgePoolFree() {
    EdgePoolFree();
}

bool TrnChunkEdgePoolAllocated() {
    return s_edgeSlabs.Count() != 0;
}
