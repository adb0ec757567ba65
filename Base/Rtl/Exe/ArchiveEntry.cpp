// The per-file side of the archive engine: stream chains in the entry
// table, and the operations the file layer calls for one file id.
//
// A content is one chain of entries (one per stream number, the head
// flagged FLAG_FIRST_STREAM) named by one or more directory records. A
// chain lives exactly as long as some record names its head. Every rewrite
// of an entry moves it to new space (EntrySet), so nothing the current
// table refers to is overwritten in place.
#include "Base/Rtl/Exe/ArchiveEngine.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Crc32.h"

#include <algorithm>

// Answers false for the fixed entries and for an index past the table, so callers may probe any
// number; ArchiveEngineValidate relies on this when the directory's head limit exceeds the table.
bool ArchiveEngine::EntryIsHead(uint32_t index) const {
    if (index < INDEX_FIRST_FILE || index >= m_entryArray.Count())
        return false;
    uint8_t flags = m_entryArray[index].flags;
    return (flags & FLAG_ENTRY_USED) && (flags & FLAG_FIRST_STREAM);
}

// Follows nextStream until it reaches 0. Index 0 belongs to the descriptor and is no stream's
// entry, so 0 can both end a chain and mean "not found"; a head of 0 also gives 0.
uint32_t ArchiveEngine::EntryFindStream(uint32_t head, uint8_t stream) const {
    for (uint32_t index = head; index; index = m_entryArray[index].nextStream) {
        if (m_entryArray[index].stream == stream)
            return index;
    }
    return 0;
}

// With head 0 this starts a new content whose first stream is its head; otherwise it adds a stream
// to an existing chain. The entry comes back with size 0, owning no space until EntrySet gives it
// some. A new head is not yet named by any directory record, so the caller must add one.
uint32_t ArchiveEngine::EntryNew(uint32_t head, uint8_t stream) {
    if (head) {
        ASSERT_TEXT(EntryIsHead(head), "streams are added to a used chain head");
        ASSERT_TEXT(!EntryFindStream(head, stream), "a chain holds each stream once");
    }
    uint32_t index;
    // Holes are reused before the table grows. Both cases leave every unused entry on
    // m_freeEntries, which ArchiveEngineValidate checks.
    if (m_freeEntries.Count()) {
        index = m_freeEntries.Top();
        m_freeEntries.Pop();
    } else {
        ASSERT_TEXT(m_entryArray.Count() < ARCHIVE_MAX_ENTRIES,
                    "the entry table stays within its limit");
        index = m_entryArray.Count();
        m_entryArray.AddCount(1);
    }
    // Taken only after AddCount, since growing the array may move its elements.
    MftEntry& entry = m_entryArray[index];
    entry = {};
    entry.stream = stream;
    // The new entry goes in right behind the head, so the head's index, which the directory
    // records hold, stays the same. Example: adding entry 20 to the chain 16 -> 18 gives 16 -> 20
    // -> 18.
    if (head) {
        entry.flags = FLAG_ENTRY_USED;
        entry.nextStream = m_entryArray[head].nextStream;
        m_entryArray[head].nextStream = index;
    } else {
        entry.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    }
    return index;
}

// Touches only table and space; records naming head must be removed by the caller, before or
// after, or they would name an unused entry. The contents' bytes are not overwritten here, as
// their space is merely given up.
void ArchiveEngine::EntryDeleteChain(uint32_t head) {
    ASSERT_TEXT(EntryIsHead(head), "only a used chain head is deleted");
    for (uint32_t index = head; index;) {
        MftEntry& entry = m_entryArray[index];
        // Read before the entry is cleared below, which would lose the rest of the chain.
        uint32_t next = entry.nextStream;
        if (entry.size)
            m_space.Free(entry.offset, entry.size);
        entry = {};
        // The last entry is dropped from the table, any other becomes a listed hole. Example: with
        // 20 entries and the chain 18 -> 19, entry 18 goes on the free list, then 19 is popped,
        // leaving 19 entries with the unused 18 as the last. A popped index was in use, so it is
        // never on the free list.
        if (index + 1 == m_entryArray.Count())
            m_entryArray.Pop();
        else
            m_freeEntries.Add(index);
        index = next;
    }
}

void ArchiveEngine::EntryInfo(uint32_t index, uint64_t* offset, uint32_t* size,
                              uint16_t* extraBytes, uint32_t* crc) const {
    const MftEntry& entry = m_entryArray[index];
    ASSERT_TEXT(entry.flags & FLAG_ENTRY_USED, "only used entries are asked about");
    // An empty stream owns no space; its offset is reported as all ones, which cannot be confused
    // with the real offset 0.
    if (!entry.size) {
        *offset = ~uint64_t(0);
        *size = 0;
        *extraBytes = 0;
        *crc = 0;
        return;
    }
    *offset = entry.offset;
    *size = entry.size;
    *extraBytes = entry.extraBytes;
    *crc = entry.crc;
}

uint64_t ArchiveEngine::EntrySet(uint32_t index, uint32_t size, uint16_t extraBytes, uint32_t crc) {
    ASSERT_TEXT(index != INDEX_DESCRIPTOR, "the descriptor owns no space");
    MftEntry& entry = m_entryArray[index];
    ASSERT_TEXT(entry.flags & FLAG_ENTRY_USED, "only used entries get space");
    ASSERT_TEXT(extraBytes <= size, "the trailer lies inside the stored bytes");
    ASSERT_TEXT(index != INDEX_HEADER || !crc, "the header's entry carries no checksum");
    // The old space is given up first, yet Alloc cannot hand it straight back: freed space becomes
    // available only after a commit completes. The bytes the durable table refers to therefore
    // survive the rewrite.
    if (entry.size)
        m_space.Free(entry.offset, entry.size);
    uint64_t offset = size ? m_space.Alloc(size) : 0;
    ASSERT_TEXT(index != INDEX_HEADER || !offset, "the header sits at offset 0");
    entry.offset = offset;
    entry.size = size;
    entry.extraBytes = extraBytes;
    entry.crc = crc;
    return offset;
}

// Drops all records of the content at once, whereas ArchiveEngineDelete removes a single id. It
// neither marks the engine dirty nor commits; that is left to the caller.
void ArchiveEngine::DeleteContent(uint32_t head) {
    m_directory.RemoveEntry(head);
    EntryDeleteChain(head);
}

// While a commit is in flight, or after a failure, this does nothing and leaves m_dirty set, so
// the change is not forgotten.
void ArchiveEngine::CommitIfReady() {
    if (m_dirty && m_autoCommit && m_writeState == STATE_READY)
        ArchiveEngineCommit(this);
}

static void MarkChanged(ArchiveEngine* engine) {
    if (!engine->m_dirty)
        ArchiveEngineMarkDirty(engine);
}

// The outputs are written only on success. An empty stream counts as found, with size 0, so
// callers must check the size before calling ArchiveEngineReadStream.
bool ArchiveEngineFindStream(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                             uint32_t* index, uint32_t* size, uint16_t* extraBytes) {
    ASSERT(engine);
    uint32_t head = engine->m_directory.Find(fileId);
    uint32_t found = head ? engine->EntryFindStream(head, stream) : 0;
    if (!found)
        return false;
    const MftEntry& entry = engine->m_entryArray[found];
    *index = found;
    *size = entry.size;
    *extraBytes = entry.extraBytes;
    return true;
}

bool ArchiveEngineStreamExists(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                               uint32_t* index) {
    uint32_t size;
    uint16_t extraBytes;
    return ArchiveEngineFindStream(engine, fileId, stream, index, &size, &extraBytes);
}

// Only starts the read: the buffer must hold the entry's full size, trailer included, and stay
// valid until the read completes. The returned checksum covers all those bytes, so it can be
// compared only then.
uint32_t ArchiveEngineReadStream(ArchiveEngine* engine, uint32_t index, void* buffer) {
    ASSERT(engine);
    ASSERT_TEXT(index >= INDEX_FIRST_FILE && index < engine->m_entryArray.Count(),
                "reads name a stream entry");
    const MftEntry& entry = engine->m_entryArray[index];
    ASSERT_TEXT(entry.flags & FLAG_ENTRY_USED, "reads name a used entry");
    ASSERT_TEXT(entry.size, "empty streams are not read");
    engine->m_io.readAsync(engine->m_io.context, entry.offset, buffer, entry.size);
    return entry.crc;
}

uint32_t ArchiveEngineWriteStream(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                                  const void* data, uint32_t size, uint16_t extraBytes,
                                  ArchiveStreamUndo* undo) {
    ASSERT(engine);
    ASSERT_TEXT(ArchiveIoCanWrite(engine->m_io), "writing needs the writing procedures");
    ASSERT_TEXT(fileId != FILE_ID_UNUSED, "file id 0 is never valid");
    ASSERT_TEXT(data || !size, "data comes with its bytes");
    MarkChanged(engine);
    uint32_t head = engine->m_directory.Find(fileId);
    // An unknown id gets a new content, with this stream as the head of its chain.
    if (!head) {
        head = engine->EntryNew(0, stream);
        engine->m_directory.Add(fileId, head);
    }
    uint32_t index = engine->EntryFindStream(head, stream);
    bool existed = index != 0;
    if (!index)
        index = engine->EntryNew(head, stream);
    if (undo) {
        *undo = {};
        undo->index = index;
        undo->existed = existed;
        if (existed)
            engine->EntryInfo(index, &undo->offset, &undo->size, &undo->extraBytes, &undo->crc);
    }
    uint32_t crc = size ? Crc32(0, data, size) : 0;
    // EntrySet overwrites the entry's old offset, size and checksum, so undo has to be filled
    // before this call.
    uint64_t offset = engine->EntrySet(index, size, extraBytes, crc);
    if (size)
        engine->m_io.writeAsync(engine->m_io.context, offset, data, size);
    // Comes after the data write has been issued, so that a commit started here flushes after it
    // and does not make a table durable ahead of the bytes it names.
    engine->CommitIfReady();
    return index;
}

bool ArchiveEngineLink(ArchiveEngine* engine, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERT(engine);
    ASSERT_TEXT(ArchiveIoCanWrite(engine->m_io), "changes need the writing procedures");
    ASSERT_TEXT(linkFileId != FILE_ID_UNUSED && existingFileId != FILE_ID_UNUSED,
                "file id 0 is never valid");
    uint32_t head = engine->m_directory.Find(existingFileId);
    if (!head)
        return false;
    // Without this check the Remove below could take away the content's last record and delete the
    // chain that is about to be linked.
    if (linkFileId == existingFileId)
        return true;
    uint32_t deleteMftIndex;
    // The link id gives up its former content, which is deleted if no other id names it. If it
    // already named head, the chain survives, because existingFileId still names it.
    engine->m_directory.Remove(linkFileId, &deleteMftIndex);
    if (deleteMftIndex)
        engine->EntryDeleteChain(deleteMftIndex);
    engine->m_directory.Add(linkFileId, head);
    MarkChanged(engine);
    engine->CommitIfReady();
    return true;
}

// Removes one id; the content stays as long as another id is linked to it. An unknown id returns
// false without marking anything changed.
bool ArchiveEngineDelete(ArchiveEngine* engine, uint32_t fileId) {
    ASSERT(engine);
    ASSERT_TEXT(ArchiveIoCanWrite(engine->m_io), "changes need the writing procedures");
    uint32_t deleteMftIndex;
    if (!engine->m_directory.Remove(fileId, &deleteMftIndex))
        return false;
    if (deleteMftIndex)
        engine->EntryDeleteChain(deleteMftIndex);
    MarkChanged(engine);
    engine->CommitIfReady();
    return true;
}

// Widens the range the caller passes in, so low and high must be set beforehand. Example: starting
// from 0xffffffff and 0, the ids 7, 3 and 12 give 7..7, then 3..7, then 3..12.
static void IdRange(const ArchiveEngine* engine, uint32_t head, uint32_t* low, uint32_t* high) {
    const CArchiveDirectory& directory = engine->m_directory;
    for (unsigned slot = directory.FirstSlotOf(head); slot != CArchiveDirectory::NONE;
         slot = directory.NextSlotOf(slot)) {
        uint32_t id = directory.Record(slot).fileId;
        *low = std::min(*low, id);
        *high = std::max(*high, id);
    }
}

bool ArchiveEngineQuery(ArchiveEngine* engine, uint32_t fileId, uint32_t* lowFileId,
                        uint32_t* highFileId) {
    ASSERT(engine);
    uint32_t head = engine->m_directory.Find(fileId);
    // Id 0 is never valid, so a range of 0..0 cannot be mistaken for a real one.
    if (!head) {
        *lowFileId = *highFileId = 0;
        return false;
    }
    *lowFileId = *highFileId = fileId;
    IdRange(engine, head, lowFileId, highFileId);
    return true;
}

void ArchiveEngineEnumerate(ArchiveEngine* engine, TArray<ArchiveFileInfo>* files) {
    ASSERT(engine);
    ASSERT(files);
    // Every content once: walk the heads that records name.
    for (uint32_t head = INDEX_FIRST_FILE; head < engine->m_directory.HeadLimit(); ++head) {
        // Indices no record names are skipped: unused entries and the later streams of a chain,
        // which are reached through their head below.
        if (!engine->m_directory.RefCount(head))
            continue;
        uint32_t low = 0xffffffff;
        uint32_t high = 0;
        IdRange(engine, head, &low, &high);
        // Adds one record per stream, all with the content's id range. Records are appended; what
        // files already held is kept.
        for (uint32_t index = head; index; index = engine->m_entryArray[index].nextStream) {
            const MftEntry& entry = engine->m_entryArray[index];
            ArchiveFileInfo info{};
            info.offset = entry.offset;
            info.bytes = entry.size + entry.extraBytes;
            info.stream = entry.stream;
            info.minFileId = low;
            info.maxFileId = high;
            files->Add(info);
        }
    }
}

uint32_t ArchiveEngineGetSequence(const ArchiveEngine* engine) {
    // The descriptor takes up an entry's place in the table, so that entry is converted before its
    // sequence is read.
    return MftDescriptorFromEntry(engine->m_entryArray[INDEX_DESCRIPTOR]).sequence;
}

// Every invariant of the table, the directory and the space at once: the
// table's fixed entries, each used entry in exactly one chain, the free
// entry list, the directory naming exactly the used heads, and every block
// below the archive end in exactly one place.
bool ArchiveEngineValidate(const ArchiveEngine* engine) {
    const TArray<MftEntry>& entries = engine->m_entryArray;
    unsigned count = entries.Count();
    // Must come first, since the fixed entries are indexed below without further checks.
    if (count < MFT_MIN_ENTRIES)
        return false;
    MftDescriptor descriptor = MftDescriptorFromEntry(entries[INDEX_DESCRIPTOR]);
    if (descriptor.signature != SIGNATURE || descriptor.zero)
        return false;
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        const MftEntry& e = entries[i];
        if ((e.flags & FLAG_FIXED_ENTRY) != FLAG_FIXED_ENTRY || e.stream || e.nextStream ||
            e.extraBytes)
            return false;
    }
    if (entries[INDEX_HEADER].offset || entries[INDEX_HEADER].size != ARCHIVE_HEADER_BYTES)
        return false;

    // Chains: heads walk their chains; every used entry is met exactly once.
    TArray<uint8_t> seen;
    // One mark per entry: 0 not met, 1 met in a chain, 2 met in the free list.
    seen.SetCount(count);
    seen.Zero(0, count);
    for (uint32_t head = INDEX_FIRST_FILE; head < count; ++head) {
        if (!engine->EntryIsHead(head))
            continue;
        // A set of 256 bits, one for each possible stream number. Stream 40, for example, is bit 8
        // of word 1.
        uint32_t streams[8] = {};
        for (uint32_t i = head; i; i = entries[i].nextStream) {
            // The range is tested before seen is indexed. The seen test rejects chains that share
            // an entry and also ends the walk on a chain that loops.
            if (i < INDEX_FIRST_FILE || i >= count || seen[i] ||
                !(entries[i].flags & FLAG_ENTRY_USED))
                return false;
            if (i != head && (entries[i].flags & FLAG_FIRST_STREAM))
                return false;
            uint8_t s = entries[i].stream;
            if (streams[s / 32] & (1u << (s % 32)))
                return false;
            streams[s / 32] |= 1u << (s % 32);
            seen[i] = 1;
        }
    }
    unsigned unused = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry& e = entries[i];
        if (e.flags & FLAG_ENTRY_USED) {
            // A used entry not met above hangs on no head and could never be reached or deleted.
            if (!seen[i] || e.extraBytes > e.size)
                return false;
        } else {
            // Unused entries must be entirely zero, the state EntryDeleteChain leaves them in.
            if (e.offset || e.size || e.extraBytes || e.flags || e.stream || e.nextStream || e.crc)
                return false;
            ++unused;
        }
    }
    // Equal counts, together with the loop below rejecting used, repeated and out-of-range
    // indices, prove that the list holds exactly the unused entries.
    if (unused != engine->m_freeEntries.Count())
        return false;
    for (uint32_t index : engine->m_freeEntries) {
        if (index < INDEX_FIRST_FILE || index >= count ||
            (entries[index].flags & FLAG_ENTRY_USED) || seen[index] == 2)
            return false;
        seen[index] = 2;
    }

    // Directory: exactly the used heads are named.
    const CArchiveDirectory& directory = engine->m_directory;
    if (!directory.Validate())
        return false;
    // Covers both sides, so a record naming an index past the table is caught too: EntryIsHead is
    // false there while the reference count is not 0.
    uint32_t limit = std::max<uint32_t>(count, directory.HeadLimit());
    for (uint32_t i = 0; i < limit; ++i) {
        if (engine->EntryIsHead(i) != (directory.RefCount(i) != 0))
            return false;
    }

    // Space: used, free, freed and pending extents tile [0, archive end).
    const CArchiveSpace& space = engine->m_space;
    if (!space.Validate())
        return false;
    TArray<ArchiveExtent> extents;
    // Starts after the descriptor, which owns no space. Sizes are rounded up because the tiling is
    // checked in the units the space is managed in, not in stored bytes.
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        if (entries[i].size)
            extents.Add({entries[i].offset, space.RoundUp(entries[i].size)});
    }
    space.GetFree(&extents);
    for (const ArchiveExtent& e : space.Freed())
        extents.Add(e);
    for (const ArchiveExtent& e : space.Pending())
        extents.Add(e);
    std::sort(extents.begin(), extents.end(),
              [](const ArchiveExtent& a, const ArchiveExtent& b) { return a.offset < b.offset; });
    uint64_t end = 0;
    // Sorted by offset, each extent must start where the previous one ended. Example: after 0..512
    // and 512..1024, an extent at 1536 reveals a lost gap and one at 768 an overlap; both differ
    // from the expected 1024.
    for (const ArchiveExtent& e : extents) {
        if (e.offset != end)
            return false;
        end = e.offset + e.size;
    }
    return end == space.ArchiveEnd();
}
