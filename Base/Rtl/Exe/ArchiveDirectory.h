// CArchiveDirectory: the file-id -> chain-head map of an archive, kept as
// the record array exactly as stored plus an index for lookups.
//
// Invariants:
// - Every record with a non-zero file id (a used slot) is in the hash and
//   in the content list of its head; free slots (file id 0) are on the
//   free-slot list, used last-in first-out, and are all zero.
// - No two used records carry the same file id.
// - A content's reference count equals the number of records naming its
//   head; several ids naming one head share one content (links).
// - File id 0 is never looked up or stored as a used id.
// Index structures are parallel to the record slots (one node per slot), so
// nothing is allocated per record.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"

#include <cstdint>

class CArchiveDirectory {
public:
    static constexpr uint32_t NONE = 0xffffffff;

    CArchiveDirectory();

    // Empties the directory.
    void Reset();
    // Takes stored records. Records naming an index of 0 or at or above
    // indexLimit must have been dropped by the caller; fails (leaving the
    // directory empty) when a used file id occurs twice.
    bool Load(const DirectoryRecord* records, unsigned count, uint32_t indexLimit);

    // The head named by fileId, or 0.
    uint32_t Find(uint32_t fileId) const;
    // Adds a record for fileId (not present yet); returns its slot.
    unsigned Add(uint32_t fileId, uint32_t head);
    // Removes fileId; false when absent. *deleteMftIndex is the head when
    // this was its last reference, else 0.
    bool Remove(uint32_t fileId, uint32_t* deleteMftIndex);
    // Removes every id naming head.
    void RemoveEntry(uint32_t head);

    uint32_t RefCount(uint32_t head) const;
    // The ids naming head: the first, then the next after a given one (by
    // slot), NONE at the end.
    unsigned FirstSlotOf(uint32_t head) const;
    unsigned NextSlotOf(unsigned slot) const;
    // Heads named by at least one record lie below this.
    uint32_t HeadLimit() const {
        return m_content.Count();
    }

    // The stored form: every slot, free ones included.
    unsigned SlotCount() const {
        return m_records.Count();
    }
    const DirectoryRecord& Record(unsigned slot) const {
        return m_records[slot];
    }
    unsigned UsedCount() const {
        return m_used;
    }
    // Encodes every slot (SlotCount() x 8 bytes).
    void Write(uint8_t* bytes) const;

    // Checks every invariant above; false on a fault.
    bool Validate() const;

private:
    struct Node {
        uint32_t nextInBucket;
        uint32_t prevInContent;
        uint32_t nextInContent;
    };
    struct Content {
        uint32_t firstSlot;
        uint32_t refCount;
    };

    uint32_t Bucket(uint32_t fileId) const {
        return fileId & (m_buckets.Count() - 1);
    }
    unsigned FindSlot(uint32_t fileId) const;
    void Link(unsigned slot);
    void Unlink(unsigned slot);
    // Grows the bucket array to fit the used records and re-links every node.
    void Rehash();

    TArray<DirectoryRecord> m_records;
    TArray<Node> m_nodes;  // parallel to m_records
    TArray<uint32_t> m_freeSlots;
    TArray<uint32_t> m_buckets;  // a power of two of them, only growing
    TArray<Content> m_content;   // by head index
    unsigned m_used = 0;
};
