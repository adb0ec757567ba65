// Growable arrays and the small containers beside them: the bit set
// CBitArray, the fixed-size block allocator CBlockAlloc and the owner ring
// CRing.
//
// TArray invariants:
// - m_count <= m_alloc; storage is null exactly when m_alloc is 0.
// - Growth follows ArrayCalcGrowth: small arrays double, large ones grow by
//   a step that itself doubles as the array gets large. Storage is first
//   resized where it stands (MEM_FLAG_IN_PLACE), so a growing array usually
//   keeps its address and copies nothing.
// - Elements of trivial types are raw bytes: new elements are left
//   uninitialised and removed ones are not destroyed. Other element types are
//   constructed in place, destroyed when removed, and moved (move
//   construction, then destruction) when the storage moves.
// - TFArray is the same array without the growth step, for storage that is
//   always sized exactly (the slot array of a hash table).
#pragma once

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

constexpr unsigned ARRAY_DEFAULT_CHUNK = 64;

// The growth rule: the allocation (in elements) to make for `requested`
// elements when `alloc` are allocated; may double `chunk` for large arrays.
unsigned ArrayCalcGrowth(unsigned requested, unsigned alloc, unsigned& chunk);

// Resizes array storage: in place when the heap can, else a new block (the
// caller moves the kept elements and frees the old block when the result
// differs). 0 bytes gives null.
void* ArrayRealloc(void* oldData, size_t bytes);

template <class T>
class TFArray {
    static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks are max_align_t aligned");

public:
    static constexpr bool RAW = std::is_trivial_v<T>;

    TFArray() = default;
    TFArray(const TFArray&) = delete;
    TFArray& operator=(const TFArray&) = delete;
    TFArray(TFArray&& other) noexcept
        : m_data(other.m_data), m_alloc(other.m_alloc), m_count(other.m_count) {
        other.m_data = nullptr;
        other.m_alloc = other.m_count = 0;
    }
    TFArray& operator=(TFArray&& other) noexcept {
        if (this != &other) {
            Destroy();
            m_data = other.m_data;
            m_alloc = other.m_alloc;
            m_count = other.m_count;
            other.m_data = nullptr;
            other.m_alloc = other.m_count = 0;
        }
        return *this;
    }
    ~TFArray() {
        Destroy();
    }

    unsigned Count() const {
        return m_count;
    }
    unsigned Alloc() const {
        return m_alloc;
    }
    size_t Bytes() const {
        return size_t(m_count) * sizeof(T);
    }
    T* Ptr() {
        return m_data;
    }
    const T* Ptr() const {
        return m_data;
    }
    T* begin() {
        return m_data;
    }
    T* end() {
        return m_data + m_count;
    }
    const T* begin() const {
        return m_data;
    }
    const T* end() const {
        return m_data + m_count;
    }

    T& operator[](unsigned index) {
        ASSERT_TEXT(index < m_count, "index < m_count");
        return m_data[index];
    }
    const T& operator[](unsigned index) const {
        ASSERT_TEXT(index < m_count, "index < m_count");
        return m_data[index];
    }
    T* At(unsigned index) {
        ASSERT_TEXT(index < m_count, "index < m_count");
        return m_data + index;
    }
    const T* At(unsigned index) const {
        ASSERT_TEXT(index < m_count, "index < m_count");
        return m_data + index;
    }
    T& Top() {
        ASSERT_TEXT(m_count, "m_count");
        return m_data[m_count - 1];
    }
    const T& Top() const {
        ASSERT_TEXT(m_count, "m_count");
        return m_data[m_count - 1];
    }

    void Pop() {
        ASSERT_TEXT(this->m_count, "this->m_count");
        DestroyElements(m_count - 1, 1);
        --m_count;
    }

    // Removes one element, moving the following ones down.
    void Delete(unsigned index) {
        ASSERT_TEXT(index < this->m_count, "index < this->m_count");
        ShiftDown(index, 1);
    }

    // Removes one element by moving the last one into its place.
    void DeleteUnordered(unsigned index) {
        ASSERT_TEXT(index < this->m_count, "index < this->m_count");
        unsigned last = m_count - 1;
        if (index != last) {
            if constexpr (RAW)
                m_data[index] = m_data[last];
            else
                m_data[index] = std::move(m_data[last]);
        }
        DestroyElements(last, 1);
        m_count = last;
    }

    // Copies count elements from sourceIndex to destIndex; the ranges may
    // overlap.
    void Move(unsigned destIndex, unsigned sourceIndex, unsigned count) {
        static_assert(std::is_trivially_copyable_v<T>, "Move copies raw elements");
        ASSERT_TEXT(uint64_t(destIndex) + count <= this->m_count,
                    "destIndex + count <= this->m_count");
        ASSERT_TEXT(uint64_t(sourceIndex) + count <= this->m_count,
                    "sourceIndex + count <= this->m_count");
        if (count)
            std::memmove((void*)(m_data + destIndex), (const void*)(m_data + sourceIndex),
                         size_t(count) * sizeof(T));
    }

    void Zero(unsigned index, unsigned count) {
        static_assert(std::is_trivially_copyable_v<T>, "Zero writes raw elements");
        ASSERT_TEXT(uint64_t(index) + count <= m_count, "index + count <= m_count");
        if (count)
            // T may itself be a pointer: its own size is the one meant.
            // NOLINTNEXTLINE(bugprone-sizeof-expression)
            std::memset((void*)(m_data + index), 0, size_t(count) * sizeof(T));
    }

    // Drops the elements from count on; the storage stays.
    void Trim(unsigned count) {
        ASSERT_TEXT(count <= this->m_count, "count <= this->m_count");
        DestroyElements(count, m_count - count);
        m_count = count;
    }

    // Storage of exactly `alloc` elements (0 releases it), count elements in use.
    void SetAlloc(unsigned alloc, unsigned count) {
        ASSERT_TEXT(count <= alloc, "count <= alloc");
        if (count < m_count)
            Trim(count);
        Reallocate(alloc);
        Grow(count);
    }
    void SetCountExact(unsigned count) {
        SetAlloc(count, count);
    }

    // Takes a MemAlloc block holding `count` elements as the storage.
    void Attach(void* block, unsigned count) {
        Destroy();
        m_data = static_cast<T*>(block);
        m_alloc = block ? unsigned(MemSize(block) / sizeof(T)) : 0;
        m_count = count;
        ASSERT_TEXT(m_alloc >= m_count, "m_alloc >= m_count");
    }
    // Hands the storage to the caller (a MemAlloc block) and leaves the array empty.
    T* Detach() {
        T* data = m_data;
        m_data = nullptr;
        m_alloc = m_count = 0;
        return data;
    }

    // Destroys the elements and frees the storage.
    void Destroy() {
        DestroyElements(0, m_count);
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = m_count = 0;
    }

    // This array becomes an exact copy of source.
    void Copy(const TFArray& source) {
        if (&source == this)
            return;
        Trim(0);
        SetAlloc(source.m_count, 0);
        for (unsigned i = 0; i < source.m_count; ++i)
            new (m_data + i) T(source.m_data[i]);
        m_count = source.m_count;
    }

protected:
    void DestroyElements(unsigned first, unsigned count) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (unsigned i = first + count; i-- > first;)
                m_data[i].~T();
        }
    }

    // Raises the count, constructing the new elements (storage must hold them).
    void Grow(unsigned count) {
        if constexpr (!RAW) {
            for (unsigned i = m_count; i < count; ++i)
                new (m_data + i) T;
        }
        if (count > m_count)
            m_count = count;
    }

    void Reallocate(unsigned alloc) {
        if (alloc == m_alloc)
            return;
        T* source = m_data;
        // T may itself be a pointer. NOLINTNEXTLINE(bugprone-sizeof-expression)
        T* dest = static_cast<T*>(ArrayRealloc(source, size_t(alloc) * sizeof(T)));
        if (dest != source && source) {
            unsigned count = m_count;
            ASSERT_TEXT((dest + count <= source) || (source + count <= dest),
                        "(dest + count <= source) || (source + count <= dest)");
            if constexpr (std::is_trivially_copyable_v<T>) {
                if (count)  // NOLINTNEXTLINE(bugprone-sizeof-expression)
                    std::memcpy((void*)dest, (const void*)source, size_t(count) * sizeof(T));
            } else {
                for (unsigned i = 0; i < count; ++i) {
                    new (dest + i) T(std::move(source[i]));
                    source[i].~T();
                }
            }
            MemFree(source);
        }
        m_data = dest;
        m_alloc = alloc;
    }

    // Removes `count` elements at index, moving the following ones down.
    void ShiftDown(unsigned index, unsigned count) {
        unsigned tail = m_count - index - count;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (tail)
                // T may itself be a pointer: its own size is the one meant.
                std::memmove((void*)(m_data + index), (const void*)(m_data + index + count),
                             size_t(tail) * sizeof(T));  // NOLINT(bugprone-sizeof-expression)
        } else {
            for (unsigned i = 0; i < tail; ++i)
                m_data[index + i] = std::move(m_data[index + count + i]);
        }
        DestroyElements(m_count - count, count);
        m_count -= count;
    }

    T* m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
};

template <class T>
class TArray : public TFArray<T> {
    using Base = TFArray<T>;

public:
    TArray() = default;
    explicit TArray(unsigned chunkSize) : m_chunkSize(chunkSize) {}
    // The base moves only its own members: m_chunkSize is still the other's.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    TArray(TArray&& other) noexcept : Base(std::move(other)), m_chunkSize(other.m_chunkSize) {}
    TArray& operator=(TArray&& other) noexcept {
        m_chunkSize = other.m_chunkSize;
        Base::operator=(std::move(other));
        return *this;
    }

    unsigned ChunkSize() const {
        return m_chunkSize;
    }
    void SetChunkSize(unsigned chunkSize) {
        ASSERT_TEXT(chunkSize, "chunkSize");
        m_chunkSize = chunkSize;
    }

    // Storage for at least minAlloc elements (by the growth rule), count
    // elements in use. A smaller count keeps the storage.
    void SetCount(unsigned minAlloc, unsigned count) {
        if (minAlloc < count)
            minAlloc = count;
        if (count < this->m_count)
            this->Trim(count);
        if (this->m_alloc < minAlloc)
            this->Reallocate(ArrayCalcGrowth(minAlloc, this->m_alloc, m_chunkSize));
        this->Grow(count);
    }
    void SetCount(unsigned count) {
        SetCount(count, count);
    }

    // Appends one element; returns its index.
    unsigned Add(const T& element) {
        T copy(element);  // the element may live in this array's storage
        unsigned index = this->m_count;
        Reserve(index + 1);
        new (this->m_data + index) T(std::move(copy));
        this->m_count = index + 1;
        return index;
    }

    // Appends n copies of elements (which must not lie in this array); returns the old count.
    unsigned Append(const T* elements, unsigned n) {
        ASSERT_TEXT(!n || elements + n <= this->m_data || this->m_data + this->m_alloc <= elements,
                    "elements outside the array");
        unsigned old = this->m_count;
        Reserve(old + n);
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (n)
                std::memcpy((void*)(this->m_data + old), (const void*)elements,
                            // T may be a pointer: n of them are copied.
                            // NOLINTNEXTLINE(bugprone-sizeof-expression)
                            size_t(n) * sizeof(T));
        } else {
            for (unsigned i = 0; i < n; ++i)
                new (this->m_data + old + i) T(elements[i]);
        }
        this->m_count = old + n;
        return old;
    }

    // Grows the count by n; returns the first new element.
    T* AddCount(unsigned n) {
        unsigned old = this->m_count;
        SetCount(old + n);
        return this->m_data + old;
    }

    // Inserts element at index (at most the count), moving the tail up.
    void Insert(unsigned index, const T& element) {
        ASSERT_TEXT(index <= this->m_count, "index <= this->m_count");
        T copy(element);
        unsigned count = this->m_count;
        Reserve(count + 1);
        T* data = this->m_data;
        if constexpr (std::is_trivially_copyable_v<T>) {
            // sizeof(T) is the element's size, a pointer's too for arrays of pointers.
            std::memmove((void*)(data + index + 1), (const void*)(data + index),
                         size_t(count - index) * sizeof(T));  // NOLINT(bugprone-sizeof-expression)
            new (data + index) T(std::move(copy));
        } else {
            if (index == count) {
                new (data + count) T(std::move(copy));
            } else {
                new (data + count) T(std::move(data[count - 1]));
                for (unsigned i = count - 1; i > index; --i)
                    data[i] = std::move(data[i - 1]);
                data[index] = std::move(copy);
            }
        }
        this->m_count = count + 1;
    }

    // Lower-bound search of an array of unsigned values in ascending order:
    // *outIndex receives the index of the first element not below key (the
    // count when every element is below it); the result is that element when
    // it equals key, else null.
    const T* FindSorted(const T& key, unsigned* outIndex) const {
        static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>,
                      "FindSorted compares unsigned values");
        unsigned low = 0;
        unsigned high = this->m_count;
        while (low < high) {
            unsigned mid = low + (high - low) / 2;
            if (this->m_data[mid] < key)
                low = mid + 1;
            else
                high = mid;
        }
        if (outIndex)
            *outIndex = low;
        return low < this->m_count && this->m_data[low] == key ? this->m_data + low : nullptr;
    }

private:
    // Storage for at least count elements, without changing the count.
    void Reserve(unsigned count) {
        if (this->m_alloc < count)
            this->Reallocate(ArrayCalcGrowth(count, this->m_alloc, m_chunkSize));
    }

    unsigned m_chunkSize = ARRAY_DEFAULT_CHUNK;
};

// Bit set: bit i is bit (i % 32) of word (i / 32). Trailing zero words are
// dropped from the count after every operation that can clear high words.
class CBitArray : public TArray<uint32_t> {
public:
    // Storage bytes in use (4 per word).
    unsigned Bytes() const {
        return 4 * m_count;
    }

    bool BitTest(unsigned bit) const {
        unsigned word = bit / 32;
        return word < m_count && ((m_data[word] >> (bit % 32)) & 1);
    }

    // The set becomes the given little-endian bytes.
    void SetBytes(const void* bytes, unsigned byteCount);

    // Adds every bit of other.
    void Or(const CBitArray& other);

    // Lowest set (clear) bit from word wordIndex on, the first word masked
    // with firstMask; -1 when the stored words hold none.
    int FindNextSet(unsigned wordIndex, uint32_t firstMask) const;
    int FindNextClear(unsigned wordIndex, uint32_t firstMask) const;

    // Writes the low `count` bits of value at bit `start`.
    void SetBits(unsigned start, unsigned count, uint32_t value);
    void SetBit(unsigned bit, bool value) {
        SetBits(bit, 1, value ? 1 : 0);
    }

    // Drops trailing zero words.
    void Trim() {
        TrimFrom(m_count);
    }

private:
    // Count becomes at most count, less any zero words below it.
    void TrimFrom(unsigned count);
    // At least count words, the new ones zero.
    void GrowZeroed(unsigned count);
};

// Pool of fixed-size blocks: blocks come from chunks, go back to a free list
// and are never returned to the heap one by one. A chunk is one heap block:
// a header word linking the chunks, then its blocks; chunks double in size
// from max(1, 256 / block bytes) blocks up to max(512, 32768 / block bytes).
class CBlockAlloc {
public:
    CBlockAlloc() = default;
    CBlockAlloc(const CBlockAlloc&) = delete;
    CBlockAlloc& operator=(const CBlockAlloc&) = delete;
    ~CBlockAlloc() {
        FreeAll();
    }

    // A block of blockBytes (the same on every call); tag names the chunks
    // in heap reports (a type name, e.g. "BTreeSpare").
    void* Alloc(unsigned blockBytes, const char* tag);
    void Free(void* block);
    void Free(void* block, unsigned /*blockBytes*/) {
        Free(block);
    }
    // Frees every chunk; blocks still handed out become invalid.
    void FreeAll();
    void FreeAll(const char* /*tag*/) {
        FreeAll();
    }
    // Takes every block back, keeping the chunks for the next Alloc (of the
    // same size); blocks still handed out become invalid. A pool reused this
    // way asks the heap for nothing until it outgrows its chunks.
    void Recycle();

    // Blocks in the newest chunk (0 before the first).
    unsigned BlocksPerChunk() const {
        return m_blocksPerChunk;
    }

    // Chunk header size: the previous chunk and the chunk's block count, two
    // words, keeping the blocks pointer-aligned.
    static constexpr unsigned CHUNK_HEADER = 2 * sizeof(void*);

private:
    void* m_freeList = nullptr;     // each free block's first word: the next
    void* m_chunkList = nullptr;    // the newest chunk; its first word: the previous
    unsigned m_blocksPerChunk = 0;  // of the last chunk allocated
    unsigned m_blockBytes = 0;      // the rounded block size of the chunks
};

// A member of a ring of members sharing one owner pointer. A member alone
// is a ring of its own. Destroying a member takes it out of its ring.
class CRing {
public:
    CRing() = default;
    explicit CRing(void* owner) : m_owner(owner) {}
    CRing(const CRing&) = delete;
    CRing& operator=(const CRing&) = delete;
    ~CRing() {
        Unlink();
    }

    // Moves this member into ring's ring, just before ring (at its end when
    // ring is the head). The owner is left as it is.
    void Link(CRing* ring);
    // Takes this member out of its ring; its owner stays.
    void Unlink();

    bool IsAlone() const {
        return m_next == this;
    }
    CRing* Next() const {
        return m_next;
    }
    CRing* Prev() const {
        return m_prev;
    }
    void* Owner() const {
        return m_owner;
    }
    template <class T>
    T* Owner() const {
        return static_cast<T*>(m_owner);
    }

    // Stores owner in every member of the ring.
    void SetOwner(void* owner);
    // Every member of the ring becomes a ring of its own with no owner; a
    // member already alone keeps its owner.
    void DetachAll();

private:
    CRing* m_prev = this;
    CRing* m_next = this;
    void* m_owner = nullptr;
};
