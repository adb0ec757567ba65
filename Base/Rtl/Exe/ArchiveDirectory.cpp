// The archive directory (see ArchiveDirectory.h).
#include "Base/Rtl/Exe/ArchiveDirectory.h"

#include "Base/Os/ErrDump.h"

#include <bit>

// Keeps records in numbered slots and indexes each used slot twice: in a hash bucket by file id
// and in a doubly linked list of the slots sharing its head. Load and Add fill a slot and then
// call Link; Remove calls Unlink and then clears the slot, so a record must hold its id and head
// whenever either helper runs. Both helpers also keep m_used, from which Rehash sizes the buckets.
// Lookups go through FindSlot.
static constexpr uint32_t MIN_BUCKETS = 16;
static constexpr uint32_t BUCKET_SLACK = 512;

CArchiveDirectory::CArchiveDirectory() {
    Reset();
}

// Cuts the buckets back to 16, the one place where their number falls.
void CArchiveDirectory::Reset() {
    m_records.Trim(0);
    m_nodes.Trim(0);
    m_freeSlots.Trim(0);
    m_content.Trim(0);
    m_used = 0;
    m_buckets.SetCount(MIN_BUCKETS);
    for (uint32_t& bucket : m_buckets)
        bucket = NONE;
}

void CArchiveDirectory::Rehash() {
    // Rounding down leaves growth steps uneven: at 16 used records this gives bit_floor(528) = 512
    // buckets, but 1024 buckets stay until 1536 records are used, so a bucket can average more
    // than one record.
    uint32_t want = std::bit_floor(uint32_t(m_used + BUCKET_SLACK));
    if (want <= m_buckets.Count())
        return;
    m_buckets.SetCount(want);
    for (uint32_t& bucket : m_buckets)
        bucket = NONE;
    // Only the bucket links are rebuilt; the content lists hold slot numbers, which a new bucket
    // count doesn't change.
    for (unsigned slot = 0; slot < m_records.Count(); ++slot) {
        uint32_t fileId = m_records[slot].fileId;
        if (fileId == FILE_ID_UNUSED)
            continue;
        uint32_t& bucket = m_buckets[Bucket(fileId)];
        m_nodes[slot].nextInBucket = bucket;
        bucket = slot;
    }
}

unsigned CArchiveDirectory::FindSlot(uint32_t fileId) const {
    for (uint32_t slot = m_buckets[Bucket(fileId)]; slot != NONE;
         slot = m_nodes[slot].nextInBucket) {
        if (m_records[slot].fileId == fileId)
            return slot;
    }
    return NONE;
}

void CArchiveDirectory::Link(unsigned slot) {
    const DirectoryRecord& record = m_records[slot];
    Node& node = m_nodes[slot];
    uint32_t& bucket = m_buckets[Bucket(record.fileId)];
    node.nextInBucket = bucket;
    bucket = slot;

    // The content array is indexed by head, so head 40 with 20 elements present grows it to 41 and
    // zeroes elements 20 to 40.
    uint32_t head = record.mftIndex;
    if (head >= m_content.Count()) {
        unsigned old = m_content.Count();
        m_content.SetCount(head + 1);
        m_content.Zero(old, head + 1 - old);
    }
    Content& content = m_content[head];
    node.prevInContent = NONE;
    // A zeroed element has firstSlot 0, which is also a real slot, so the count decides whether
    // the list has a first member.
    node.nextInContent = content.refCount ? content.firstSlot : NONE;
    if (node.nextInContent != NONE)
        m_nodes[node.nextInContent].prevInContent = slot;
    content.firstSlot = slot;
    ++content.refCount;
    ++m_used;
}

void CArchiveDirectory::Unlink(unsigned slot) {
    const DirectoryRecord& record = m_records[slot];
    Node& node = m_nodes[slot];
    // Walking by pointer to the link lets one assignment remove the slot, whether the bucket
    // itself or another node points to it.
    uint32_t* link = &m_buckets[Bucket(record.fileId)];
    while (*link != slot) {
        ASSERT_TEXT(*link != NONE, "a used record is in its bucket");
        link = &m_nodes[*link].nextInBucket;
    }
    *link = node.nextInBucket;

    Content& content = m_content[record.mftIndex];
    if (node.prevInContent != NONE)
        m_nodes[node.prevInContent].nextInContent = node.nextInContent;
    else
        content.firstSlot = node.nextInContent;
    if (node.nextInContent != NONE)
        m_nodes[node.nextInContent].prevInContent = node.prevInContent;
    --content.refCount;
    --m_used;
}

bool CArchiveDirectory::Load(const DirectoryRecord* records, unsigned count, uint32_t indexLimit) {
    Reset();
    if (!count)
        return true;
    unsigned used = 0;
    for (unsigned slot = 0; slot < count; ++slot) {
        if (records[slot].fileId == FILE_ID_UNUSED)
            continue;
        // Link sizes m_content by the largest head, so this limit also bounds that array.
        ASSERT_TEXT(records[slot].mftIndex && records[slot].mftIndex < indexLimit,
                    "the caller drops records naming no possible entry");
        ++used;
    }
    // Size the buckets for every record while none is linked yet, so that
    // linking never rehashes.
    m_used = used;
    Rehash();
    m_used = 0;
    m_records.Append(records, count);
    m_nodes.SetCount(count);
    for (unsigned slot = 0; slot < count; ++slot) {
        DirectoryRecord& record = m_records[slot];
        if (record.fileId == FILE_ID_UNUSED) {
            record.mftIndex = 0;
            m_freeSlots.Add(slot);
            continue;
        }
        // Only earlier slots are linked yet, so a hit means the id occurred before.
        if (FindSlot(record.fileId) != NONE) {
            Reset();
            return false;
        }
        Link(slot);
    }
    return true;
}

uint32_t CArchiveDirectory::Find(uint32_t fileId) const {
    ASSERT_TEXT(fileId != FILE_ID_UNUSED, "file id 0 is never looked up");
    unsigned slot = FindSlot(fileId);
    return slot == NONE ? 0 : m_records[slot].mftIndex;
}

unsigned CArchiveDirectory::Add(uint32_t fileId, uint32_t head) {
    ASSERT_TEXT(fileId != FILE_ID_UNUSED, "file id 0 is never stored");
    ASSERT_TEXT(head, "a record names a chain head");
    ASSERT_TEXT(FindSlot(fileId) == NONE, "a file id is added once");
    // This must come before the record is filled: Rehash links every used record, and Link would
    // then enter the new one in its bucket a second time.
    if (m_used + 1 > m_buckets.Count())
        Rehash();
    unsigned slot;
    if (m_freeSlots.Count()) {
        slot = m_freeSlots.Top();
        m_freeSlots.Pop();
    } else {
        ASSERT_TEXT(m_records.Count() < ARCHIVE_MAX_DIRECTORY_RECORDS,
                    "the directory stays within its limit");
        slot = m_records.Count();
        m_records.AddCount(1);
        m_nodes.AddCount(1);
    }
    m_records[slot] = {fileId, head};
    Link(slot);
    return slot;
}

bool CArchiveDirectory::Remove(uint32_t fileId, uint32_t* deleteMftIndex) {
    ASSERT_TEXT(fileId != FILE_ID_UNUSED, "file id 0 is never looked up");
    *deleteMftIndex = 0;
    unsigned slot = FindSlot(fileId);
    if (slot == NONE)
        return false;
    // The head is read before the record is cleared, and Unlink still needs the record intact.
    uint32_t head = m_records[slot].mftIndex;
    Unlink(slot);
    if (!m_content[head].refCount)
        *deleteMftIndex = head;
    m_records[slot] = {FILE_ID_UNUSED, 0};
    // A last slot is dropped rather than listed as free, so the stored array shrinks. Free slots
    // just below it stay: with slot 3 free, removing slot 4 leaves four slots.
    if (slot + 1 == m_records.Count()) {
        m_records.Pop();
        m_nodes.Pop();
    } else {
        m_freeSlots.Add(slot);
    }
    return true;
}

void CArchiveDirectory::RemoveEntry(uint32_t head) {
    uint32_t deleteMftIndex;
    // Each removal changes firstSlot, so it is read afresh until the count reaches 0.
    while (RefCount(head)) {
        bool removed = Remove(m_records[m_content[head].firstSlot].fileId, &deleteMftIndex);
        ASSERT_TEXT(removed, "a content's ids are in the directory");
    }
}

uint32_t CArchiveDirectory::RefCount(uint32_t head) const {
    return head < m_content.Count() ? m_content[head].refCount : 0;
}

unsigned CArchiveDirectory::FirstSlotOf(uint32_t head) const {
    return RefCount(head) ? m_content[head].firstSlot : NONE;
}

// The slot must still be in use; after a Remove, start again from FirstSlotOf.
unsigned CArchiveDirectory::NextSlotOf(unsigned slot) const {
    return m_nodes[slot].nextInContent;
}

void CArchiveDirectory::Write(uint8_t* bytes) const {
    for (unsigned slot = 0; slot < m_records.Count(); ++slot)
        DirectoryRecordWrite(m_records[slot], bytes + size_t(slot) * DIRECTORY_RECORD_BYTES);
}

bool CArchiveDirectory::Validate() const {
    if (m_nodes.Count() != m_records.Count() || !std::has_single_bit(m_buckets.Count()))
        return false;
    unsigned used = 0;
    for (unsigned slot = 0; slot < m_records.Count(); ++slot) {
        const DirectoryRecord& record = m_records[slot];
        if (record.fileId == FILE_ID_UNUSED) {
            if (record.mftIndex)
                return false;
            continue;
        }
        ++used;
        // With a duplicated id FindSlot returns just one of the slots, so the other fails here.
        if (FindSlot(record.fileId) != slot || !RefCount(record.mftIndex))
            return false;
    }
    if (used != m_used || used + m_freeSlots.Count() != m_records.Count())
        return false;
    for (uint32_t slot : m_freeSlots) {
        if (slot >= m_records.Count() || m_records[slot].fileId != FILE_ID_UNUSED)
            return false;
    }
    unsigned counted = 0;
    for (uint32_t head = 0; head < m_content.Count(); ++head) {
        uint32_t n = 0;
        uint32_t prev = NONE;
        // Counting against the used total ends the walk even if the links form a loop.
        for (unsigned slot = FirstSlotOf(head); slot != NONE; slot = m_nodes[slot].nextInContent) {
            if (slot >= m_records.Count() || m_records[slot].mftIndex != head ||
                m_records[slot].fileId == FILE_ID_UNUSED || m_nodes[slot].prevInContent != prev ||
                ++n > used)
                return false;
            prev = slot;
        }
        if (n != m_content[head].refCount)
            return false;
        counted += n;
    }
    return counted == used;
}
