// Array growth and storage, the bit set, the block allocator and the ring.
#include "Base/Rtl/Array.h"

#include <algorithm>
#include <bit>

// Picks the new capacity for a request and may raise the caller's chunk. The first allocation and
// a request of at least both chunk and twice alloc get exactly what they ask for. With alloc 100
// and chunk 16, a request of 101 gives 116, and 120 is rounded up to 128.
unsigned ArrayCalcGrowth(unsigned requested, unsigned alloc, unsigned& chunk) {
    ASSERT_TEXT(chunk, "chunk");
    if (!alloc)
        return requested;
    // 64-bit intermediates: doubling a large allocation must not wrap.
    uint64_t req = requested;
    uint64_t twice = uint64_t(alloc) * 2;
    if (req >= std::max<uint64_t>(twice, chunk))
        return requested;
    // Below one chunk the capacity doubles, so 4 grows to 8 for a request of 5; the maximum covers
    // a request beyond the double, such as 10.
    if (req < chunk)
        return unsigned(std::max<uint64_t>(twice, req));
    if (req >= uint64_t(alloc) + chunk) {
        uint64_t rounded = (req + chunk - 1) / chunk * chunk;
        return rounded > UINT32_MAX ? requested : unsigned(rounded);
    }
    // Steps grow with the array: alloc 300, chunk 16 and a request of 301 raise chunk to 32 and
    // give 332.
    if (req >= uint64_t(chunk) * 16)
        chunk *= 2;
    uint64_t grown = uint64_t(alloc) + chunk;
    return grown > UINT32_MAX ? requested : unsigned(grown);
}

// Returns oldData when the block could be resized where it lies. Otherwise the result is a new
// block, and oldData is neither copied nor freed here, so the caller must compare the pointers.
void* ArrayRealloc(void* oldData, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (oldData && MemRealloc(oldData, bytes, MEM_FLAG_IN_PLACE, nullptr, 0))
        return oldData;
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// CBitArray

void CBitArray::TrimFrom(unsigned count) {
    // Drops zero words from the end, so the last stored word is non-zero or the set is empty.
    ASSERT_TEXT(count <= this->m_count, "count <= this->m_count");
    while (count && !m_data[count - 1])
        --count;
    m_count = count;
}

void CBitArray::GrowZeroed(unsigned count) {
    unsigned old = m_count;
    if (old >= count)
        return;
    SetCount(count);
    Zero(old, count - old);
}

void CBitArray::SetBytes(const void* bytes, unsigned byteCount) {
    // Rounds up to whole words in 64 bits, since byteCount * 8 can exceed 32 bits; 5 bytes take 2
    // words.
    unsigned words = unsigned((uint64_t(byteCount) * 8 + 31) / 32);
    GrowZeroed(words);
    ASSERT_TEXT(Bytes() >= byteCount, "Bytes() >= bytes");
    if (byteCount) {
        // Bits of the last word beyond the given bytes are cleared, so the
        // set holds exactly the given bytes.
        m_data[words - 1] = 0;
        std::memcpy(m_data, bytes, byteCount);
    }
    // Also cuts off words of a longer previous content, which GrowZeroed leaves in place.
    TrimFrom(words);
}

void CBitArray::Or(const CBitArray& other) {
    GrowZeroed(other.m_count);
    for (unsigned i = 0; i < other.m_count; ++i)
        m_data[i] |= other.m_data[i];
    TrimFrom(m_count);
}

int CBitArray::FindNextSet(unsigned wordIndex, uint32_t firstMask) const {
    uint32_t mask = firstMask;
    // firstMask hides bits before the start in the first word only; later words are searched
    // whole. From bit 37, wordIndex is 1 and the mask clears the low 5 bits.
    for (unsigned word = wordIndex; word < m_count; ++word, mask = ~0u) {
        uint32_t bits = m_data[word] & mask;
        if (bits)
            return int(32 * word + unsigned(std::countr_zero(bits)));
    }
    return -1;
}

// Searches stored words only: -1 means none of them has a clear bit from the start on, although
// bits past m_count count as zero.
int CBitArray::FindNextClear(unsigned wordIndex, uint32_t firstMask) const {
    uint32_t mask = firstMask;
    for (unsigned word = wordIndex; word < m_count; ++word, mask = ~0u) {
        uint32_t bits = ~m_data[word] & mask;
        if (bits)
            return int(32 * word + unsigned(std::countr_zero(bits)));
    }
    return -1;
}

// Mask of `count` bits (1 to 32) starting at bit 0.
static uint32_t LowMask(unsigned count) {
    ASSERT_TEXT(count <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a separate case.
    return count == 32 ? ~0u : (1u << count) - 1;
}

// Writes the low count bits of value at bit start, across at most two words. With start 28, count
// 8 and value 0xAB, the low digit B goes to bits 28-31 of word 0 and A to bits 0-3 of word 1.
void CBitArray::SetBits(unsigned start, unsigned count, uint32_t value) {
    ASSERT_TEXT((count == 8 * sizeof(value)) || !(value >> count),
                "(count == 8 * sizeof(value)) || !(value >> count)");
    if (!count)
        return;
    uint64_t lastBit = uint64_t(start) + count - 1;
    unsigned lastWord = unsigned(lastBit / 32);
    GrowZeroed(lastWord + 1);

    unsigned word = start / 32;
    unsigned shift = start % 32;
    unsigned first = std::min(count, 32 - shift);
    uint32_t mask = LowMask(first) << shift;
    m_data[word] = (m_data[word] & ~mask) | ((value << shift) & mask);
    if (first < count) {
        unsigned rest = count - first;
        uint32_t restMask = LowMask(rest);
        m_data[word + 1] = (m_data[word + 1] & ~restMask) | ((value >> first) & restMask);
    }
    // Only a write to the last stored word can leave a zero word at the end.
    if (lastWord + 1 == m_count)
        TrimFrom(m_count);
}

// ---------------------------------------------------------------------------
// CBlockAlloc

// Pushed in address order: the chunk's highest block is handed out first.
static void PushChunk(unsigned char* chunk, size_t count, unsigned blockBytes, void** freeList) {
    unsigned char* block = chunk + CBlockAlloc::CHUNK_HEADER;
    for (size_t i = 0; i < count; ++i, block += blockBytes) {
        *reinterpret_cast<void**>(block) = *freeList;
        *freeList = block;
    }
}

// Pops a block from the free list, adding a chunk when it is empty. The list does not record
// sizes, so blockBytes must round to the same size on each call until FreeAll. The block is not
// cleared: its first bytes still hold the list link.
void* CBlockAlloc::Alloc(unsigned blockBytes, const char* tag) {
    // Free blocks hold a pointer, and pointers in blocks must be aligned.
    unsigned b = (std::max<unsigned>(blockBytes, sizeof(void*)) + alignof(void*) - 1) &
                 ~unsigned(alignof(void*) - 1);
    if (!m_freeList) {
        unsigned minimum = std::max(1u, 256 / b);
        unsigned maximum = std::max(512u, 32768 / b);
        // Each chunk doubles the block count within limits: 24-byte blocks start at 10, then 20,
        // up to 1365.
        unsigned n = std::clamp(2 * m_blocksPerChunk, minimum, maximum);
        auto* chunk =
            static_cast<unsigned char*>(MemAlloc(CHUNK_HEADER + size_t(n) * b, 0, tag, 0));
        reinterpret_cast<void**>(chunk)[0] = m_chunkList;
        reinterpret_cast<uintptr_t*>(chunk)[1] = n;
        m_chunkList = chunk;
        m_blocksPerChunk = n;
        m_blockBytes = b;
        PushChunk(chunk, n, b, &m_freeList);
    }
    void* block = m_freeList;
    m_freeList = *static_cast<void**>(block);
    return block;
}

// Overwrites the block's first bytes with the link and keeps the memory for the next Alloc.
// Freeing a block twice would make the list loop.
void CBlockAlloc::Free(void* block) {
    if (!block)
        return;
    *static_cast<void**>(block) = m_freeList;
    m_freeList = block;
}

void CBlockAlloc::Recycle() {
    // Blocks already free are pushed again below, so the old list must be dropped first. Blocks
    // still in use become free too, without any destructor being run.
    m_freeList = nullptr;
    for (void* chunk = m_chunkList; chunk; chunk = static_cast<void**>(chunk)[0])
        PushChunk(static_cast<unsigned char*>(chunk), static_cast<uintptr_t*>(chunk)[1],
                  m_blockBytes, &m_freeList);
}

void CBlockAlloc::FreeAll() {
    void* chunk = m_chunkList;
    while (chunk) {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        void* previous = *static_cast<void**>(chunk);
        MemFree(chunk);
        chunk = previous;
    }
    m_freeList = nullptr;
    m_chunkList = nullptr;
    m_blocksPerChunk = 0;
    m_blockBytes = 0;
}

// ---------------------------------------------------------------------------
// CRing

void CRing::Link(CRing* ring) {
    ASSERT_TEXT(ring && ring != this, "ring && ring != this");
    // Must come before ring->m_prev is read, as this member may be that neighbour. The member then
    // goes in just before ring.
    Unlink();
    m_prev = ring->m_prev;
    m_next = ring;
    m_prev->m_next = this;
    ring->m_prev = this;
}

void CRing::Unlink() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_prev = m_next = this;
}

void CRing::SetOwner(void* owner) {
    CRing* member = this;
    do {
        member->m_owner = owner;
        member = member->m_next;
    } while (member != this);
}

void CRing::DetachAll() {
    if (IsAlone())
        return;
    CRing* member = this;
    do {
        // Saved first, because the member is about to point to itself.
        CRing* next = member->m_next;
        member->m_prev = member->m_next = member;
        member->m_owner = nullptr;
        member = next;
    } while (member != this);
}
