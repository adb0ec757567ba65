// Routines the rendering back ends share.
#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include "Base/Rtl/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Transposes in place. The inner loop starts right of the diagonal, so each pair, such as m[1] and
// m[4], is swapped once; going over the full rows would swap it back.
void MatrixTranspose44(float m[16]) {
    for (int row = 0; row < 4; ++row)
        for (int column = row + 1; column < 4; ++column)
            std::swap(m[row * 4 + column], m[column * 4 + row]);
}

// ---------------------------------------------------------------------------
// Buffer allocation records.

Dx9BufferAlloc* Dx9BufferNewRecord(Dx9BufferPool* pool) {
    // Freed records are chained through allNext and reused before new ones are allocated. The
    // reset below clears whatever the last use left.
    Dx9BufferAlloc* alloc = pool->free;
    if (alloc)
        pool->free = alloc->allNext;
    else
        alloc = new Dx9BufferAlloc;
    *alloc = Dx9BufferAlloc{};
    // A ring of one points at itself, so inserting and removing need no null checks.
    alloc->ringNext = alloc->ringPrev = alloc;
    // Marks the record as live; Dx9BufferFreeRecord replaces the mark, so the asserts catch a
    // later release or a second free.
    alloc->guard = DX9_BUFFER_GUARD;
    alloc->allNext = pool->all;
    if (pool->all)
        pool->all->allPrev = alloc;
    pool->all = alloc;
    ++pool->live;
    return alloc;
}

// Only queues the record, oldest first. It stays in its ring and in the pool's list until
// Dx9BufferFreeRecord takes it out.
void Dx9BufferRelease(Dx9BufferPool* pool, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "a released allocation is live");
    // A second release is ignored; queuing the record twice would break the release list.
    if (alloc->released)
        return;
    alloc->released = true;
    alloc->releaseNext = nullptr;
    alloc->releasePrev = pool->releaseTail;
    if (pool->releaseTail)
        pool->releaseTail->releaseNext = alloc;
    else
        pool->releaseHead = alloc;
    pool->releaseTail = alloc;
}

// Puts the allocation directly after ring. It must be alone in its own ring, because its old links
// are overwritten without mending its former neighbours.
void Dx9BufferRingInsert(Dx9BufferAlloc* ring, Dx9BufferAlloc* alloc) {
    alloc->ringNext = ring->ringNext;
    alloc->ringPrev = ring;
    ring->ringNext->ringPrev = alloc;
    ring->ringNext = alloc;
}

// Leaves the record as a ring of one, so removing it again changes nothing.
void Dx9BufferRingRemove(Dx9BufferAlloc* alloc) {
    alloc->ringPrev->ringNext = alloc->ringNext;
    alloc->ringNext->ringPrev = alloc->ringPrev;
    alloc->ringNext = alloc->ringPrev = alloc;
}

// Takes the record out of the ring, the release queue and the full list, then puts it on the free
// list. Where it has no neighbour on one side, the pool's own head or tail pointer is updated
// instead.
void Dx9BufferFreeRecord(Dx9BufferPool* pool, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "an allocation is freed once");
    Dx9BufferRingRemove(alloc);
    // Only released records are in the queue; for others, null links here would wrongly overwrite
    // its head and tail.
    if (alloc->released) {
        (alloc->releasePrev ? alloc->releasePrev->releaseNext : pool->releaseHead) =
            alloc->releaseNext;
        (alloc->releaseNext ? alloc->releaseNext->releasePrev : pool->releaseTail) =
            alloc->releasePrev;
    }
    (alloc->allPrev ? alloc->allPrev->allNext : pool->all) = alloc->allNext;
    if (alloc->allNext)
        alloc->allNext->allPrev = alloc->allPrev;
    --pool->live;
    *alloc = Dx9BufferAlloc{};
    // Guard and free link are written after the reset, which would otherwise wipe them.
    alloc->guard = DX9_BUFFER_GUARD_FREED;
    alloc->allNext = pool->free;
    pool->free = alloc;
}

// Deletes live and free records alike, as both lists are chained through allNext, so pointers to
// allocations are invalid afterwards. The emptied pool can be used again.
void Dx9BufferPoolDestroy(Dx9BufferPool* pool) {
    for (Dx9BufferAlloc* list : {pool->all, pool->free}) {
        while (list) {
            Dx9BufferAlloc* next = list->allNext;
            delete list;
            list = next;
        }
    }
    *pool = Dx9BufferPool{};
}

uint32_t Dx9BufferGetFvf(const Dx9BufferAlloc* alloc) {
    return alloc->fvf;
}

// ---------------------------------------------------------------------------
// Texture memory estimate.

uint64_t Dx9TexBytesAtLod(uint32_t width, uint32_t height, uint32_t levels, uint32_t bitsPerPixel,
                          uint32_t level) {
    // A texture with one level has no smaller ones to drop to.
    if (levels <= 1)
        level = 0;
    // Shifting a 32-bit size by 32 or more is undefined.
    if (level > 31)
        level = 31;
    // A side never falls below one texel: 256 by 1 at level 2 is 64 by 1. The 64-bit type keeps
    // the product below from overflowing at 32 bits.
    uint64_t w = std::max(width >> level, 1u);
    uint64_t h = std::max(height >> level, 1u);
    uint64_t bytes = w * h * bitsPerPixel / 8;
    // Each smaller level takes about a quarter of the one above, so the chain adds up to about
    // 4/3: 256 by 256 at 32 bits is 262144 bytes, or 349525 with its levels.
    return levels > 1 ? bytes * 4 / 3 : bytes;
}

// ---------------------------------------------------------------------------
// Triangle depth sorting.

namespace {

// A float as a word that orders as the float does; NaN below everything.
uint32_t OrderedKey(float value) {
    // Even negative infinity gives a key above 0, so NaN has the lowest place to itself.
    if (std::isnan(value))
        return 0;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    if (bits == 0x80000000u)
        bits = 0;  // -0 equals +0
    // Positive values get the top bit, and negative ones are inverted because their bits grow as
    // they fall: -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// A NaN corner makes the sum and the minimum key 0, but the maximum ignores it unless all three
// are NaN.
template <ETriangleKey KEY>
uint32_t Key(const uint16_t* t, const float* depths) {
    float a = depths[t[0]], b = depths[t[1]], c = depths[t[2]];
    if constexpr (KEY == TRIANGLE_KEY_SUM)
        return OrderedKey(a + b + c);
    else if constexpr (KEY == TRIANGLE_KEY_MAX)
        return std::max(std::max(OrderedKey(a), OrderedKey(b)), OrderedKey(c));
    else
        return std::min(std::min(OrderedKey(a), OrderedKey(b)), OrderedKey(c));
}

bool IndicesLess(const uint16_t* a, const uint16_t* b) {
    if (a[0] != b[0])
        return a[0] < b[0];
    if (a[1] != b[1])
        return a[1] < b[1];
    return a[2] < b[2];
}

// Returns 1 when b belongs before a: the larger key goes first, and equal keys go by the smaller
// indices. Identical triangles give 0. TriangleSort must use the same order.
template <ETriangleKey KEY>
uint32_t Compare(const uint16_t* a, const uint16_t* b, const float* depths) {
    uint32_t keyA = Key<KEY>(a, depths), keyB = Key<KEY>(b, depths);
    if (keyB != keyA)
        return keyB > keyA ? 1 : 0;
    return IndicesLess(b, a) ? 1 : 0;
}

// Works out each key once instead of at every comparison, and copies the indices so that the
// source array can be overwritten later.
template <ETriangleKey KEY>
void Fill(TriangleSortEntry* entries, const uint16_t* indices, uint32_t count,
          const float* depths) {
    for (uint32_t i = 0; i < count; ++i, indices += 3) {
        entries[i].key = Key<KEY>(indices, depths);
        std::memcpy(entries[i].index, indices, sizeof(entries[i].index));
    }
}

}  // namespace

uint32_t TriangleCompareSum(const uint16_t* a, const uint16_t* b, const float* depths) {
    return Compare<TRIANGLE_KEY_SUM>(a, b, depths);
}
uint32_t TriangleCompareMax(const uint16_t* a, const uint16_t* b, const float* depths) {
    return Compare<TRIANGLE_KEY_MAX>(a, b, depths);
}
uint32_t TriangleCompareMin(const uint16_t* a, const uint16_t* b, const float* depths) {
    return Compare<TRIANGLE_KEY_MIN>(a, b, depths);
}

// Reorders whole triangles in place, largest key first; the corners within a triangle keep their
// order. depths must cover the highest index used.
void TriangleSort(uint16_t* indices, uint32_t triangleCount, const float* depths, ETriangleKey key,
                  TArray<TriangleSortEntry>* scratch) {
    if (triangleCount < 2)
        return;
    // The scratch array only grows, so a caller that keeps it avoids allocating on each sort.
    if (scratch->Count() < triangleCount)
        scratch->SetCount(triangleCount);
    TriangleSortEntry* entries = scratch->Ptr();
    switch (key) {
        case TRIANGLE_KEY_MIN:
            Fill<TRIANGLE_KEY_MIN>(entries, indices, triangleCount, depths);
            break;
        case TRIANGLE_KEY_SUM:
            Fill<TRIANGLE_KEY_SUM>(entries, indices, triangleCount, depths);
            break;
        case TRIANGLE_KEY_MAX:
            Fill<TRIANGLE_KEY_MAX>(entries, indices, triangleCount, depths);
            break;
    }
    // Keys and indices together order totally, so any correct sort gives the
    // one order the comparisons define.
    std::sort(entries, entries + triangleCount,
              [](const TriangleSortEntry& a, const TriangleSortEntry& b) {
                  if (a.key != b.key)
                      return a.key > b.key;
                  return IndicesLess(a.index, b.index);
              });
    // Writing over the input is possible because the entries hold their own copies of the indices.
    for (uint32_t i = 0; i < triangleCount; ++i)
        std::memcpy(indices + 3 * i, entries[i].index, sizeof(entries[i].index));
}
