// The Direct3D 9 back end's buffer allocator: one per device context, made on
// first use. It creates device vertex and index buffers in blocks, hands out
// stride-aligned sub-ranges of them as shared allocation records
// (Engine/Gr/BackEnd), recycles per-frame (dynamic) space at every end of
// frame, compacts static blocks that are mostly released and destroys blocks
// not drawn from for more than 600 frames.
//
// Invariants:
// - A record's offset and used bytes are multiples of its stride, and
//   offset + reserved never exceeds its block's capacity.
// - A dynamic record is on the release list from its creation: it lives until
//   the next end of frame.
// - A block is on the LRU list (least recently drawn first) and on exactly one
//   kind list: shared blocks newest first, dedicated blocks oldest first.
// - A record whose block went away (retired, compacted, destroyed) has a null
//   block; its owner releases it and allocates again.
#pragma once

#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include <cstdint>

struct DxContext;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;

constexpr uint32_t DX9_BUFFER_CLASS_BYTES = 0x40000;
// Requests below two thirds of the class share blocks; larger ones get a
// block of their own.
constexpr uint32_t DX9_BUFFER_SHARE_BELOW = 2 * DX9_BUFFER_CLASS_BYTES / 3;
constexpr uint32_t DX9_BUFFER_RETIRE_FRAMES = 600;
// The largest request served: the stride and count of geometry read from
// files cannot ask the device for more.
constexpr uint32_t DX9_BUFFER_MAX_BYTES = 32u << 20;

struct DxBuffer {
    IDirect3DIndexBuffer9* index = nullptr;
    IDirect3DVertexBuffer9* vertex = nullptr;
    uint32_t top = 0;   // bytes handed out (shared blocks)
    uint32_t live = 0;  // bytes of allocations not yet freed
    bool dynamic = false;
    bool dedicated = false;
    uint32_t lastUseFrame = 0;
    uint32_t lastLockFrame = 0;
    uint32_t capacity = 0;
    DxBuffer* lruPrev = nullptr;
    DxBuffer* lruNext = nullptr;
    DxBuffer* kindPrev = nullptr;
    DxBuffer* kindNext = nullptr;
    uint32_t kindList = 0;  // DX9_BUFFER_LIST_*
    Dx9BufferAlloc ring;    // head of the ring of the block's allocations
};

// The kind lists: shared and dedicated blocks of index and vertex buffers.
enum : uint32_t {
    DX9_BUFFER_LIST_INDEX_SHARED,
    DX9_BUFFER_LIST_INDEX_DEDICATED,
    DX9_BUFFER_LIST_VERTEX_SHARED,
    DX9_BUFFER_LIST_VERTEX_DEDICATED,
    DX9_BUFFER_LISTS,
};

struct DxBufferList {
    DxBuffer* head = nullptr;
    DxBuffer* tail = nullptr;
};

struct DxBufferAllocator {
    Dx9BufferPool pool;  // the records: all live ones, the release list, spares
    DxBufferList lru;
    DxBufferList kinds[DX9_BUFFER_LISTS];
    uint32_t frame = 1;  // advanced at each end of frame, never 0
    uint32_t blocks = 0;
};

// The allocator of the context, made on first use.
DxBufferAllocator* Dx9BufferAllocator(DxContext* context);
// Reserves stride x count bytes; null when the request is empty, too large
// or no block could be made (logged).
Dx9BufferAlloc* Dx9BufferReserve(DxContext* context, bool isVertex, uint32_t stride, uint32_t count,
                                 bool dynamic);
// The block of an allocation, null once it went away.
inline DxBuffer* Dx9BufferBlock(const Dx9BufferAlloc* alloc) {
    return static_cast<DxBuffer*>(alloc->buffer);
}
// Locks the allocation's bytes for writing; null on failure.
void* Dx9BufferLock(DxContext* context, Dx9BufferAlloc* alloc);
void Dx9BufferUnlock(Dx9BufferAlloc* alloc);
// Records that the allocation is about to be drawn.
void Dx9BufferTouch(DxContext* context, Dx9BufferAlloc* alloc);
// Hands the allocation back: freed at the next end of frame.
void Dx9BufferReleaseAlloc(DxContext* context, Dx9BufferAlloc* alloc);
// The first element and element count of the allocation in its block.
void Dx9BufferGetRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count);
// Binds the allocation's block as the index buffer, or as stream 0 with the
// allocation's stride, unless it is bound already.
void Dx9BufferSetIndices(DxContext* context, Dx9BufferAlloc* indexAlloc);
void Dx9BufferSetVertices(DxContext* context, Dx9BufferAlloc* alloc);
// The end-of-frame maintenance (after Present).
void Dx9BufferEndFrame(DxContext* context);
// Destroys the allocator with every block and record, and forgets the bound
// index buffer, stream and vertex format.
void Dx9BufferDestroyAll(DxContext* context);
