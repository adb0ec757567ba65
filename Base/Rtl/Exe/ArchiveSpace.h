// CArchiveSpace: where every byte of an archive image belongs, and the
// best-fit allocator that hands out free extents.
//
// Every block of the image is in exactly one place: used by an entry, free
// (in both trees), on the freed list, on the pending list, or at or beyond
// the archive end. Free extents are whole blocks, never overlap, and are
// merged with free neighbours as they enter the trees.
//
// Space given up travels freed -> pending -> free: the freed list collects
// what the changes of the current commit gave up; a commit moves it to the
// pending list; the pending list becomes free only when that commit is
// durable. So nothing the last completed commit or the one in flight refers
// to is ever handed out again.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BTree.h"

#include <cstdint>

struct ArchiveExtent {
    uint64_t offset;
    uint64_t size;  // bytes; 64-bit since merged free extents can pass 4 GB
};

class CArchiveSpace {
public:
    CArchiveSpace();
    CArchiveSpace(const CArchiveSpace&) = delete;
    CArchiveSpace& operator=(const CArchiveSpace&) = delete;

    // Empties everything; the archive end becomes 0.
    void Reset(uint32_t blockSize);

    // The offset of a best-fit extent of bytes (not 0) rounded up to whole
    // blocks: the smallest free extent that fits, its front; else taken at
    // the archive end, which grows.
    uint64_t Alloc(uint32_t bytes);
    // Gives an extent up onto the freed list.
    void Free(uint64_t offset, uint32_t bytes);
    // Takes an extent given up by Free back from the freed or pending list
    // (its bytes are untouched: nothing there is handed out again); false
    // when neither holds it.
    bool Reclaim(uint64_t offset, uint32_t bytes);
    // A commit begins: what was freed so far waits for it.
    void MoveFreedToPending();
    // The commit is durable: pending extents become free (or shorten the
    // archive end when they end it).
    void ReleasePending();

    // Rebuilds from the used extents of a table, sorted by offset (size-0
    // entries may be among them and are skipped). Fails when an extent
    // starts before the previous one ends (in whole blocks) or ends beyond
    // the file. Gaps become free.
    bool Rebuild(uint32_t blockSize, const ArchiveExtent* used, unsigned count, uint64_t fileSize);

    uint32_t BlockSize() const {
        return m_blockSize;
    }
    uint64_t ArchiveEnd() const {
        return m_archiveEnd;
    }
    uint64_t RoundUp(uint64_t bytes) const;

    // Diagnostics (tests and the engine's self-check).
    unsigned FreeCount() const {
        return m_bySize.Count();
    }
    void GetFree(TArray<ArchiveExtent>* out) const;  // in offset order
    const TArray<ArchiveExtent>& Freed() const {
        return m_freed;
    }
    const TArray<ArchiveExtent>& Pending() const {
        return m_pending;
    }
    // Both trees hold the same extents, in their orders, none overlapping,
    // none adjacent, all inside the archive end.
    bool Validate() const;

private:
    void TreeInsert(const ArchiveExtent& extent);
    void TreeRemove(const ArchiveExtent& extent);
    void ReleaseOne(const ArchiveExtent& extent);

    uint32_t m_blockSize = 0;
    uint64_t m_archiveEnd = 0;
    TArray<ArchiveExtent> m_freed;
    TArray<ArchiveExtent> m_pending;
    mutable BTree m_bySize;    // (size, offset)
    mutable BTree m_byOffset;  // (offset, size)
};
