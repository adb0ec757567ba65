// Routines the rendering back ends share (Direct3D 9 and OpenGL ES 3 alike).
// Nothing here names a graphics API's types: the back ends hand plain
// floats and words in and convert to their API themselves.
//
// Invariants:
// - A buffer allocation record is in exactly one of two states: live (guard
//   DX9_BUFFER_GUARD, linked into its pool's list of all allocations, on
//   the release list at most once) or in the pool's free list (guard
//   DX9_BUFFER_GUARD_FREED, in no other list or ring).
// - The triangle keys order triangles totally: a larger key first, equal
//   keys by their indices, lexicographically ascending; NaN depths count as
//   the smallest key, so data from files cannot break the order.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Transposes a 4 x 4 float matrix in place (16 floats, row after row): the
// core's matrices go to shader constants in the other order.
void MatrixTranspose44(float m[16]);

// ---------------------------------------------------------------------------
// Buffer allocation records: a back end's buffer allocator hands out
// sub-ranges of its buffers as these records; the records, their lists and
// their pool are shared, the buffers are the back end's.

constexpr uint32_t DX9_BUFFER_GUARD = 0xBFFBB0F0;
constexpr uint32_t DX9_BUFFER_GUARD_FREED = 0xDEADBEEF;

struct Dx9BufferAlloc {
    // The ring of allocations of one buffer (a record alone is its own ring).
    Dx9BufferAlloc* ringNext = this;
    Dx9BufferAlloc* ringPrev = this;
    void* buffer = nullptr;  // the back end's buffer; null once evicted
    uint32_t fvf = 0;        // vertex format; 0 for index data
    uint32_t guard = DX9_BUFFER_GUARD_FREED;
    uint32_t offset = 0;    // bytes into the buffer
    uint32_t reserved = 0;  // used bytes plus the padding before them
    uint32_t stride = 0;
    uint32_t used = 0;      // count x stride
    bool released = false;  // on the release list
    Dx9BufferAlloc* releaseNext = nullptr;
    Dx9BufferAlloc* releasePrev = nullptr;
    Dx9BufferAlloc* allNext = nullptr;  // the pool's list of live records; free list when freed
    Dx9BufferAlloc* allPrev = nullptr;
};

// The records of one allocator: the live ones, the release list and the
// free records kept for reuse (a steady frame allocates no record).
struct Dx9BufferPool {
    Dx9BufferAlloc* all = nullptr;
    Dx9BufferAlloc* releaseHead = nullptr;
    Dx9BufferAlloc* releaseTail = nullptr;
    Dx9BufferAlloc* free = nullptr;
    uint32_t live = 0;
};

// A live record from the pool (guarded, zeroed fields, in no ring or
// release list), linked into the list of all allocations.
Dx9BufferAlloc* Dx9BufferNewRecord(Dx9BufferPool* pool);
// Moves a live allocation to the release list (once; a second call does
// nothing): the allocator frees it at the end of the frame.
void Dx9BufferRelease(Dx9BufferPool* pool, Dx9BufferAlloc* alloc);
// Unlinks a live allocation from its buffer's ring, the release list and the
// list of all allocations, marks it freed and returns it to the pool.
void Dx9BufferFreeRecord(Dx9BufferPool* pool, Dx9BufferAlloc* alloc);
// Frees every record of the pool, live or free.
void Dx9BufferPoolDestroy(Dx9BufferPool* pool);
// The allocation's vertex format (0 for index data).
uint32_t Dx9BufferGetFvf(const Dx9BufferAlloc* alloc);
// Links an allocation into a buffer's ring after `ring`, and unlinks one.
void Dx9BufferRingInsert(Dx9BufferAlloc* ring, Dx9BufferAlloc* alloc);
void Dx9BufferRingRemove(Dx9BufferAlloc* alloc);

// ---------------------------------------------------------------------------
// Texture memory estimate: the bytes of the level `level` (level 0 when the
// texture has one level), max(w >> l, 1) x max(h >> l, 1) x bits / 8, and
// 4/3 of that (rounded down) with more than one level for the mip chain.
uint64_t Dx9TexBytesAtLod(uint32_t width, uint32_t height, uint32_t levels, uint32_t bitsPerPixel,
                          uint32_t level);

// ---------------------------------------------------------------------------
// Depth sorting of transparent triangles. `a` and `b` point at three 16-bit
// indices each; `depths` holds one depth per vertex. A comparison answers 1
// when b sorts before a: b's key (sum, largest or smallest of its vertices'
// depths) is greater, or the keys are equal and b's indices are
// lexicographically smaller; else 0.
uint32_t TriangleCompareSum(const uint16_t* a, const uint16_t* b, const float* depths);
uint32_t TriangleCompareMax(const uint16_t* a, const uint16_t* b, const float* depths);
uint32_t TriangleCompareMin(const uint16_t* a, const uint16_t* b, const float* depths);

enum ETriangleKey : uint32_t {
    TRIANGLE_KEY_MIN,
    TRIANGLE_KEY_SUM,
    TRIANGLE_KEY_MAX,
};
// One triangle while it is sorted: its key as an ordered word and its
// indices.
struct TriangleSortEntry {
    uint32_t key;
    uint16_t index[3];
};
// Sorts triangleCount triangles (3 indices each) in place into the order of
// the comparison of `key`: each key is computed once, into `scratch` (grown
// as needed, never shrunk). Every index must be below the depth count the
// caller holds.
void TriangleSort(uint16_t* indices, uint32_t triangleCount, const float* depths, ETriangleKey key,
                  TArray<TriangleSortEntry>* scratch);
