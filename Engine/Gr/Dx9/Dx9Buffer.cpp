// The Direct3D 9 back end's buffer allocator (see Dx9Buffer.h).
#include "Engine/Gr/Dx9/Dx9Buffer.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Geometry.h"

namespace {

// Carves vertex and index allocations out of larger device buffers and recycles their space by
// frame. A reservation finds or creates a block and places a record in it; the caller then locks,
// fills and unlocks the range, and the bind calls mark the block as used and skip redundant device
// calls. Releasing only queues a record: the end-of-frame pass frees the queue, rewinds dynamic
// blocks, empties sparse static ones and destroys idle ones. The allocator's frame counter drives
// both the lock flags and the retirement.
constexpr HRESULT DX9_E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr uint32_t DX9_BUFFER_USAGE = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr uint32_t DX9_USAGE_SOFTWAREPROCESSING = 0x10;

// The member pointers choose which pair of links is used, so one block can sit on the LRU list and
// a kind list at the same time.
void BufferListAppend(DxBufferList* list, DxBuffer* block, DxBuffer* DxBuffer::*prev,
                      DxBuffer* DxBuffer::*next) {
    block->*prev = list->tail;
    block->*next = nullptr;
    (list->tail ? list->tail->*next : list->head) = block;
    list->tail = block;
}

void ListPrepend(DxBufferList* list, DxBuffer* block, DxBuffer* DxBuffer::*prev,
                 DxBuffer* DxBuffer::*next) {
    block->*next = list->head;
    block->*prev = nullptr;
    (list->head ? list->head->*prev : list->tail) = block;
    list->head = block;
}

// The block must be on this very list: a missing neighbour is taken to mean that the block is the
// list's head or tail, which is then moved.
void ListUnlink(DxBufferList* list, DxBuffer* block, DxBuffer* DxBuffer::*prev,
                DxBuffer* DxBuffer::*next) {
    (block->*prev ? block->*prev->*next : list->head) = block->*next;
    (block->*next ? block->*next->*prev : list->tail) = block->*prev;
    block->*prev = block->*next = nullptr;
}

void LruAppend(DxBufferAllocator* a, DxBuffer* block) {
    BufferListAppend(&a->lru, block, &DxBuffer::lruPrev, &DxBuffer::lruNext);
}

void LruUnlink(DxBufferAllocator* a, DxBuffer* block) {
    ListUnlink(&a->lru, block, &DxBuffer::lruPrev, &DxBuffer::lruNext);
}

// Detaches every allocation of the block: their owners see a null block.
void DetachAll(DxBuffer* block) {
    // The ring is empty when its head points to itself. Records are only cut loose here, not
    // freed; they stay in the pool until their owners release them.
    while (block->ring.ringNext != &block->ring) {
        Dx9BufferAlloc* alloc = block->ring.ringNext;
        alloc->buffer = nullptr;
        Dx9BufferRingRemove(alloc);
    }
}

// The bind calls compare block pointers to skip work. Without this, a new block at the freed
// address could pass for the bound one and never reach the device.
void ForgetBinding(DxContext* context, const DxBuffer* block) {
    if (context->drawIndexBlock == block)
        context->drawIndexBlock = nullptr;
    if (context->drawStreamBlock == block) {
        context->drawStreamBlock = nullptr;
        context->drawStreamStride = 0;
    }
}

// Records outlive the block, so they are detached before it is deleted. The block must already be
// on both lists, which is why a failed CreateBlock does not come here.
void DestroyBlock(DxContext* context, DxBuffer* block) {
    DxBufferAllocator* a = context->bufferAllocator;
    if (block->index)
        block->index->Release();
    if (block->vertex)
        block->vertex->Release();
    DetachAll(block);
    ListUnlink(&a->kinds[block->kindList], block, &DxBuffer::kindPrev, &DxBuffer::kindNext);
    LruUnlink(a, block);
    ForgetBinding(context, block);
    --a->blocks;
    delete block;
}

// Static blocks are created with dynamic usage too, since the discard and no-overwrite lock flags
// are valid only on such buffers. Indices are 16 bits wide, and the vertex buffer is tied to no
// FVF code.
HRESULT CreateDeviceBuffer(DxContext* context, DxBuffer* block, bool isVertex, D3DPOOL pool) {
    uint32_t usage = DX9_BUFFER_USAGE;
    if (context->softwareVertexProcessing)
        usage |= DX9_USAGE_SOFTWAREPROCESSING;
    if (isVertex)
        return context->d3dDevice->CreateVertexBuffer(block->capacity, usage, 0, pool,
                                                      &block->vertex, nullptr);
    return context->d3dDevice->CreateIndexBuffer(block->capacity, usage, D3DFMT_INDEX16, pool,
                                                 &block->index, nullptr);
}

// A block of `bytes` on the given kind list (shared blocks at its head,
// dedicated ones at its tail); null when the device makes no buffer.
DxBuffer* CreateBlock(DxContext* context, bool isVertex, uint32_t bytes, bool dynamic,
                      bool dedicated) {
    DxBufferAllocator* a = context->bufferAllocator;
    if (!context->d3dDevice)
        return nullptr;  // a lost device that could not be made again
    auto* block = new DxBuffer;
    block->capacity = bytes;
    block->dynamic = dynamic;
    block->dedicated = dedicated;
    // A block counts as used when made: one filled now and first drawn later
    // is not retired at once.
    block->lastUseFrame = a->frame;
    block->ring.buffer = block;

    // Three attempts: video memory, again after evicting managed resources, then system memory. An
    // internal driver error ends them at once, as it is recorded on the context instead.
    HRESULT result = CreateDeviceBuffer(context, block, isVertex, D3DPOOL_DEFAULT);
    if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR) {
        context->d3dDevice->EvictManagedResources();
        result = CreateDeviceBuffer(context, block, isVertex, D3DPOOL_DEFAULT);
        if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR)
            result = CreateDeviceBuffer(context, block, isVertex, D3DPOOL_SYSTEMMEM);
    }
    if (FAILED(result)) {
        // The block is on no list and holds no records yet, so it is deleted directly.
        if (block->index)
            block->index->Release();
        if (block->vertex)
            block->vertex->Release();
        delete block;
        if (result == D3DERR_DRIVERINTERNALERROR)
            context->driverError = 1;
        else if (result == DX9_E_OUTOFMEMORY)
            MemReportOutOfMemory(__FILE__, __LINE__);
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: a %s buffer of %u bytes failed (0x%08x)",
                      isVertex ? "vertex" : "index", bytes, unsigned(result));
        return nullptr;
    }
    // Each dedicated list directly follows its shared list in the enum: a dedicated vertex block
    // gets 2 + 1 = 3. Putting shared blocks at the head makes the search in Dx9BufferReserve try
    // the newest first.
    block->kindList = (isVertex ? DX9_BUFFER_LIST_VERTEX_SHARED : DX9_BUFFER_LIST_INDEX_SHARED) +
                      (dedicated ? 1 : 0);
    DxBufferList* list = &a->kinds[block->kindList];
    if (dedicated)
        BufferListAppend(list, block, &DxBuffer::kindPrev, &DxBuffer::kindNext);
    else
        ListPrepend(list, block, &DxBuffer::kindPrev, &DxBuffer::kindNext);
    LruAppend(a, block);
    ++a->blocks;
    return block;
}

// The reserved size includes alignment padding, so live falls by exactly what it rose by when the
// record is freed.
void Place(Dx9BufferAlloc* alloc, DxBuffer* block, uint32_t offset, uint32_t reserved) {
    alloc->buffer = block;
    alloc->offset = offset;
    alloc->reserved = reserved;
    block->live += reserved;
    Dx9BufferRingInsert(block->ring.ringPrev, alloc);
}

// Locks `bytes` at `offset` of the block's device buffer.
HRESULT LockBlock(DxBuffer* block, uint32_t offset, uint32_t bytes, void** data, uint32_t flags) {
    if (block->index)
        return block->index->Lock(offset, bytes, data, flags);
    return block->vertex->Lock(offset, bytes, data, flags);
}

HRESULT UnlockBlock(DxBuffer* block) {
    return block->index ? block->index->Unlock() : block->vertex->Unlock();
}

}  // namespace

DxBufferAllocator* Dx9BufferAllocator(DxContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new DxBufferAllocator;
    return context->bufferAllocator;
}

Dx9BufferAlloc* Dx9BufferReserve(DxContext* context, bool isVertex, uint32_t stride, uint32_t count,
                                 bool dynamic) {
    // The product is taken in 64 bits so that it cannot wrap past the limit: 65536 x 65537 would
    // come out as 65536 in 32 bits.
    const uint64_t wide = uint64_t(stride) * count;
    if (!stride || !count || wide > DX9_BUFFER_MAX_BYTES) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: refused a buffer of %u x %u bytes", count, stride);
        return nullptr;
    }
    const uint32_t bytes = uint32_t(wide);
    DxBufferAllocator* a = Dx9BufferAllocator(context);
    Dx9BufferAlloc* alloc = Dx9BufferNewRecord(&a->pool);
    alloc->stride = stride;
    alloc->used = bytes;
    // A dynamic record is queued for release at birth, so its owner must reserve anew each frame.
    if (dynamic)
        Dx9BufferRelease(&a->pool, alloc);

    const uint32_t shared = isVertex ? DX9_BUFFER_LIST_VERTEX_SHARED : DX9_BUFFER_LIST_INDEX_SHARED;
    if (bytes < DX9_BUFFER_SHARE_BELOW) {
        for (DxBuffer* block = a->kinds[shared].head; block; block = block->kindNext) {
            // Dynamic blocks are rewound every frame, which would destroy static data placed in
            // them.
            if (block->dynamic != dynamic)
                continue;
            const uint32_t free = block->capacity - block->top;
            // Draws address elements from the start of the block, so the offset must be a multiple
            // of the stride. With top 100 and stride 32 the pad is 28 and the data starts at 128;
            // an aligned top gives 0.
            const uint32_t pad = (stride - block->top % stride) % stride;
            // The first test must come first: it keeps the unsigned subtraction in the second from
            // wrapping.
            if (free < bytes || free - bytes < pad)
                continue;
            Place(alloc, block, block->top + pad, bytes + pad);
            block->top += bytes + pad;
            return alloc;
        }
        // A request that shares is below 174762 bytes, so it fits a fresh block of 262144, and
        // offset 0 suits any stride.
        if (DxBuffer* block =
                CreateBlock(context, isVertex, DX9_BUFFER_CLASS_BYTES, dynamic, false)) {
            Place(alloc, block, 0, bytes);
            block->top = bytes;
            return alloc;
        }
    } else if (DxBuffer* block = CreateBlock(context, isVertex, bytes, dynamic, true)) {
        Place(alloc, block, 0, bytes);
        return alloc;
    }
    Dx9BufferFreeRecord(&a->pool, alloc);
    return nullptr;
}

void* Dx9BufferLock(DxContext* context, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc, "alloc");
    DxBuffer* block = Dx9BufferBlock(alloc);
    ASSERT_TEXT(block, "buffer");
    DxBufferAllocator* a = context->bufferAllocator;
    // The first lock of a dynamic block in a frame discards the old contents, so the device can
    // finish reading them while new storage is filled. Later locks promise not to touch data in
    // use, as do all locks of static blocks. A new block has lastLockFrame 0, which no frame
    // equals, so its first lock discards.
    uint32_t flags = block->dynamic && block->lastLockFrame != a->frame
                         ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                         : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (context->device.compatFlags & DX9_COMPAT_NO_LOCK_HINTS)
        flags = 0;
    void* data = nullptr;
    HRESULT result = LockBlock(block, alloc->offset, alloc->used, &data, flags);
    if (FAILED(result)) {
        if (result == D3DERR_DRIVERINTERNALERROR)
            context->driverError = 1;
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: a buffer lock failed (0x%08x)", unsigned(result));
        return nullptr;
    }
    // Set only after success, so a failed discard is asked for again by the next lock.
    block->lastLockFrame = a->frame;
    return data;
}

void Dx9BufferUnlock(Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc, "alloc");
    DxBuffer* block = Dx9BufferBlock(alloc);
    ASSERT_TEXT(block, "buffer");
    UnlockBlock(block);
}

// A record whose block is gone is ignored. The tail test saves relinking when successive draws use
// the same block.
void Dx9BufferTouch(DxContext* context, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc, "alloc");
    DxBuffer* block = Dx9BufferBlock(alloc);
    if (!block)
        return;
    DxBufferAllocator* a = context->bufferAllocator;
    block->lastUseFrame = a->frame;
    if (a->lru.tail != block) {
        LruUnlink(a, block);
        LruAppend(a, block);
    }
}

// The range stays intact until Dx9BufferEndFrame, so draws already issued this frame keep their
// data.
void Dx9BufferReleaseAlloc(DxContext* context, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(context->bufferAllocator, "context->bufferAllocator");
    Dx9BufferRelease(&context->bufferAllocator->pool, alloc);
}

// Offset 128, used 320 and stride 32 give first 4 and count 10. The divisions are exact because
// Dx9BufferReserve pads to the stride.
void Dx9BufferGetRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERT_TEXT(alloc->offset % alloc->stride == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERT_TEXT(alloc->used % alloc->stride == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void Dx9BufferSetIndices(DxContext* context, Dx9BufferAlloc* indexAlloc) {
    ASSERT_TEXT(indexAlloc->guard == DX9_BUFFER_GUARD,
                "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERT_TEXT(context->bufferAllocator, "context->bufferAllocator");
    // Touched before the early return, so a block that stays bound for many frames still counts as
    // used.
    Dx9BufferTouch(context, indexAlloc);
    DxBuffer* block = Dx9BufferBlock(indexAlloc);
    ASSERT_TEXT(block && block->index, "indexBuffer");
    if (context->drawIndexBlock == block)
        return;
    DX9_CHECK(context->d3dDevice->SetIndices(block->index));
    context->drawIndexBlock = block;
}

void Dx9BufferSetVertices(DxContext* context, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERT_TEXT(context->bufferAllocator, "context->bufferAllocator");
    Dx9BufferTouch(context, alloc);
    DxBuffer* block = Dx9BufferBlock(alloc);
    ASSERT_TEXT(block, "vertexBuffer");
    ASSERT_TEXT(block->vertex, "vertexBuffer->vertex");
    ASSERT_TEXT(alloc->fvf, "alloc->fvf");
    // The stride is compared as well, because allocations with different strides can share a
    // block.
    if (context->drawStreamBlock == block && context->drawStreamStride == alloc->stride)
        return;
    // The stream starts at byte 0 of the block; the allocation is reached through the first
    // element from Dx9BufferGetRange.
    DX9_CHECK(context->d3dDevice->SetStreamSource(0, block->vertex, 0, alloc->stride));
    context->drawStreamBlock = block;
    context->drawStreamStride = alloc->stride;
}

void Dx9BufferEndFrame(DxContext* context) {
    DxBufferAllocator* a = context->bufferAllocator;
    if (!a)
        return;
    // The queue is emptied before the blocks are examined, so the live counts below already
    // reflect this frame's releases.
    while (Dx9BufferAlloc* alloc = a->pool.releaseHead) {
        ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "alloc->guardValue == BUFFER_GUARD_VALUE");
        if (DxBuffer* block = Dx9BufferBlock(alloc)) {
            if (block->dedicated) {
                Dx9BufferRingRemove(alloc);
                DestroyBlock(context, block);
            } else {
                block->live -= alloc->reserved;
            }
        }
        Dx9BufferFreeRecord(&a->pool, alloc);
    }

    for (DxBuffer* block = a->lru.head; block;) {
        // Read now, because DestroyBlock may delete the block.
        DxBuffer* next = block->lruNext;
        // A block last used in frame 100 survives the pass of frame 700 and is destroyed in that
        // of frame 701. Unsigned subtraction keeps the age small when the counter wraps.
        if (a->frame - block->lastUseFrame > DX9_BUFFER_RETIRE_FRAMES) {
            DestroyBlock(context, block);
        } else if (block->dynamic) {
            // The loop above has freed all dynamic records, so the whole block can be handed out
            // again.
            block->top = block->live = 0;
        } else if (!block->dedicated && block->top > uint64_t(block->capacity) * 3 / 4 &&
                   block->live < block->capacity / 4) {
            // Mostly released: the few allocations left upload again.
            DetachAll(block);
            block->top = block->live = 0;
            void* data = nullptr;
            // A lock of size 0 covers the whole buffer. Discarding gives it new storage, so the
            // no-overwrite locks that refill it from offset 0 do not hit data the device may still
            // be reading.
            if (!FAILED(LockBlock(block, 0, 0, &data, D3DLOCK_DISCARD)))
                UnlockBlock(block);
        }
        block = next;
    }
    // The counter skips 0, which lastLockFrame uses for a block never locked.
    a->frame = a->frame == 0xFFFFFFFF ? 1 : a->frame + 1;
}

void Dx9BufferDestroyAll(DxContext* context) {
    ASSERT_TEXT(!context->drawInBatch, "!context->drawInBatch");
    if (DxBufferAllocator* a = context->bufferAllocator) {
        // Blocks go before records, because destroying a block writes to the records on its ring.
        // Afterwards no record pointer handed out earlier may be used.
        for (uint32_t list : {DX9_BUFFER_LIST_VERTEX_SHARED, DX9_BUFFER_LIST_INDEX_SHARED,
                              DX9_BUFFER_LIST_VERTEX_DEDICATED, DX9_BUFFER_LIST_INDEX_DEDICATED})
            while (DxBuffer* block = a->kinds[list].head)
                // DestroyBlock unlinks the block (head moves on) before it frees it.
                // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
                DestroyBlock(context, block);
        while (Dx9BufferAlloc* alloc = a->pool.all)
            Dx9BufferFreeRecord(&a->pool, alloc);
        Dx9BufferPoolDestroy(&a->pool);
        delete a;
        context->bufferAllocator = nullptr;
    }
    Dx9GeometryDestroyTables(context);
    // Cleared even when there was no allocator, so the next bind calls reach the device.
    context->drawIndexBlock = nullptr;
    context->drawStreamBlock = nullptr;
    context->drawStreamStride = 0;
    context->drawFvf = 0;
}
