// Space management of an archive image (see ArchiveSpace.h).
#include "Base/Rtl/Exe/ArchiveSpace.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"

// Hands out and takes back block-aligned extents of an archive image. The same free extents sit in
// two trees: the one ordered by size serves the best-fit search, the one ordered by offset finds
// neighbours to merge and the tail to cut off. Space given up reaches the trees only through
// MoveFreedToPending and then ReleasePending, and Rebuild sends the gaps of a loaded table down
// the same path. The block size starts at 0, so Reset or Rebuild must run before anything that
// rounds.
static int Compare64(uint64_t a, uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// The offset breaks ties, so among equal sizes the lowest offset is chosen, and each free extent
// has a key of its own for removal.
static int CompareSizeOffset(const void* a, const void* b, void*) {
    auto* x = static_cast<const ArchiveExtent*>(a);
    auto* y = static_cast<const ArchiveExtent*>(b);
    if (int c = Compare64(x->size, y->size))
        return c;
    return Compare64(x->offset, y->offset);
}

static int CompareOffsetSize(const void* a, const void* b, void*) {
    auto* x = static_cast<const ArchiveExtent*>(a);
    auto* y = static_cast<const ArchiveExtent*>(b);
    if (int c = Compare64(x->offset, y->offset))
        return c;
    return Compare64(x->size, y->size);
}

// Free extents never overlap, so ordering by end agrees with ordering by
// offset: the key's end against the stored extent's end.
static int CompareEnd(const void* a, const void* b, void*) {
    // Serves a search by end position alone: the key {0, 4096} matches the extent {3072, 1024}.
    auto* x = static_cast<const ArchiveExtent*>(a);
    auto* y = static_cast<const ArchiveExtent*>(b);
    return Compare64(x->offset + x->size, y->offset + y->size);
}

static int CompareOffset(const void* a, const void* b, void*) {
    return Compare64(static_cast<const ArchiveExtent*>(a)->offset,
                     static_cast<const ArchiveExtent*>(b)->offset);
}

CArchiveSpace::CArchiveSpace()
    : m_bySize(CompareSizeOffset, sizeof(ArchiveExtent)),
      m_byOffset(CompareOffsetSize, sizeof(ArchiveExtent)) {}

void CArchiveSpace::Reset(uint32_t blockSize) {
    // RoundUp and the alignment tests mask with blockSize - 1, which works only for a power of
    // two.
    ASSERT_TEXT(ArchiveBlockSizeIsValid(blockSize),
                "block size must be a power of two up to 64 KB");
    m_blockSize = blockSize;
    m_archiveEnd = 0;
    m_freed.Trim(0);
    m_pending.Trim(0);
    m_bySize.Clear();
    m_byOffset.Clear();
}

uint64_t CArchiveSpace::RoundUp(uint64_t bytes) const {
    return ArchiveRoundUp(bytes, m_blockSize);
}

void CArchiveSpace::TreeInsert(const ArchiveExtent& extent) {
    m_bySize.Insert(&extent);
    m_byOffset.Insert(&extent);
}

// The extent must match the stored one in both offset and size, since both tree orders compare
// both fields.
void CArchiveSpace::TreeRemove(const ArchiveExtent& extent) {
    ArchiveExtent copy = extent;  // the caller's reference may point into a tree
    bool bySize = m_bySize.Remove(&copy);
    bool byOffset = m_byOffset.Remove(&copy);
    ASSERT_TEXT(bySize && byOffset, "a free extent is in both trees");
}

uint64_t CArchiveSpace::Alloc(uint32_t bytes) {
    ASSERT_TEXT(bytes, "allocations are never empty");
    // With 512-byte blocks, a request for 700 bytes becomes 1024.
    uint64_t rounded = RoundUp(bytes);
    // The first extent in (size, offset) order not smaller than the request
    // is the smallest that fits.
    ArchiveExtent key{0, rounded};
    // The key's offset 0 sorts no later than any extent of the same size, so an exact fit is not
    // passed over.
    auto* found =
        static_cast<ArchiveExtent*>(m_bySize.LowerBound(&key, CompareSizeOffset, nullptr));
    if (!found) {
        uint64_t offset = m_archiveEnd;
        m_archiveEnd += rounded;
        return offset;
    }
    // Copied because found points into the tree that the removal is about to change.
    ArchiveExtent candidate = *found;
    TreeRemove(candidate);
    // Taking 1024 bytes from {4096, 2048} returns 4096 and puts {5120, 1024} back. The remainder
    // needs no merging, as the extent it came from had no free neighbour.
    if (candidate.size > rounded)
        TreeInsert({candidate.offset + rounded, candidate.size - rounded});
    return candidate.offset;
}

void CArchiveSpace::Free(uint64_t offset, uint32_t bytes) {
    ASSERT_TEXT(bytes, "only extents that own space are freed");
    ASSERT_TEXT(!(offset & (m_blockSize - 1)), "extents start on block boundaries");
    m_freed.Add({offset, RoundUp(bytes)});
}

// Finds only a whole extent as Free recorded it: the same offset and the same rounded size. Part
// of an extent is not found.
bool CArchiveSpace::Reclaim(uint64_t offset, uint32_t bytes) {
    uint64_t size = RoundUp(bytes);
    for (TArray<ArchiveExtent>* list : {&m_freed, &m_pending}) {
        for (unsigned i = 0; i < list->Count(); ++i) {
            const ArchiveExtent& extent = (*list)[i];
            if (extent.offset == offset && extent.size == size) {
                // The order of either list carries no meaning, because ReleaseOne merges extents
                // in whatever order they arrive.
                list->DeleteUnordered(i);
                return true;
            }
        }
    }
    return false;
}

// Appends to what is already pending, and ReleasePending frees the whole list at once. Begin a new
// commit only after the previous one has been released, or its extents would become free too
// early.
void CArchiveSpace::MoveFreedToPending() {
    if (m_freed.Count())
        m_pending.Append(m_freed.Ptr(), m_freed.Count());
    m_freed.Trim(0);
}

void CArchiveSpace::ReleaseOne(const ArchiveExtent& extent) {
    ASSERT_TEXT(extent.offset < m_archiveEnd, "released space lies inside the archive");
    // Space at the tail shortens the archive and does not enter the trees. With the end at 8192
    // and {4096, 2048} free, releasing {6144, 2048} moves the end to 6144 and then, through the
    // free tail, to 4096.
    if (extent.offset + extent.size >= m_archiveEnd) {
        m_archiveEnd = extent.offset;
        // Free extents are merged with their neighbours, so at most one free
        // extent can end exactly where the archive now ends.
        BTreeIter it(false);
        auto* last = static_cast<ArchiveExtent*>(it.Last(&m_byOffset));
        if (last && last->offset + last->size == m_archiveEnd) {
            ArchiveExtent tail = *last;
            // The iterator lets go of the tree before the removal changes it; tail was copied out
            // for the same reason.
            it.Reset();
            TreeRemove(tail);
            m_archiveEnd = tail.offset;
        }
        return;
    }
    ASSERT_TEXT(!(extent.size & (m_blockSize - 1)), "free extents are whole blocks");
    // Neighbours are taken out before the merged extent goes in, so the trees never hold
    // overlapping or adjacent extents. Releasing {1024, 512} between free {512, 512} and {1536,
    // 1024} leaves the single extent {512, 2048}.
    ArchiveExtent merged = extent;
    ArchiveExtent key{0, merged.offset};  // an extent ending where this one starts
    if (auto* before = static_cast<ArchiveExtent*>(m_byOffset.Find(&key, CompareEnd, nullptr))) {
        ArchiveExtent front = *before;
        TreeRemove(front);
        merged.offset = front.offset;
        merged.size += front.size;
    }
    key = {extent.offset + extent.size, 0};  // an extent starting where this one ends
    if (auto* after = static_cast<ArchiveExtent*>(m_byOffset.Find(&key, CompareOffset, nullptr))) {
        ArchiveExtent back = *after;
        TreeRemove(back);
        merged.size += back.size;
    }
    TreeInsert(merged);
}

void CArchiveSpace::ReleasePending() {
    for (const ArchiveExtent& extent : m_pending)
        ReleaseOne(extent);
    m_pending.Trim(0);
}

// On failure the archive end and the freed list keep what was gathered so far, so the object needs
// another Reset or Rebuild before use.
bool CArchiveSpace::Rebuild(uint32_t blockSize, const ArchiveExtent* used, unsigned count,
                            uint64_t fileSize) {
    Reset(blockSize);
    uint64_t end = 0;
    for (unsigned i = 0; i < count; ++i) {
        const ArchiveExtent& extent = used[i];
        // An empty entry may carry offset 0, which would fail the order test below.
        if (!extent.size)
            continue;
        // Testing the offset against fileSize first keeps the subtraction from wrapping. The
        // unrounded size is compared, so the file may stop partway through the last block.
        if (extent.offset < end || extent.offset > fileSize ||
            extent.size > fileSize - extent.offset)
            return false;
        if (extent.offset & (blockSize - 1))
            return false;
        if (extent.offset > end)
            m_freed.Add({end, extent.offset - end});
        // With 512-byte blocks, {0, 32} ends at 512; a following {1536, 700} then records the gap
        // {512, 1024} and moves the end to 2560.
        end = extent.offset + RoundUp(extent.size);
        m_archiveEnd = end;
    }
    // Every gap lies below the last used extent, so releasing them fills the trees and leaves the
    // archive end alone.
    MoveFreedToPending();
    ReleasePending();
    return true;
}

// Appends to out without clearing it.
void CArchiveSpace::GetFree(TArray<ArchiveExtent>* out) const {
    BTreeIter it(true);
    for (void* e = it.First(&m_byOffset); e; e = it.Next())
        out->Add(*static_cast<ArchiveExtent*>(e));
}

bool CArchiveSpace::Validate() const {
    if (m_bySize.Count() != m_byOffset.Count() || !m_bySize.Validate() || !m_byOffset.Validate())
        return false;
    TArray<ArchiveExtent> extents;
    GetFree(&extents);
    uint64_t prevEnd = 0;
    bool first = true;
    for (const ArchiveExtent& e : extents) {
        if (!e.size || (e.offset | e.size) & (m_blockSize - 1))
            return false;
        // The first extent is exempt because it may start at 0, which equals the initial prevEnd.
        if (!first && e.offset <= prevEnd)  // overlapping, or adjacent and not merged
            return false;
        // Equal counts, plus finding each extent of one tree in the other, show that both hold the
        // same set.
        if (e.offset + e.size > m_archiveEnd || !m_bySize.Find(&e))
            return false;
        prevEnd = e.offset + e.size;
        first = false;
    }
    return true;
}
