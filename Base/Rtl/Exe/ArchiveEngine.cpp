// Opening, checking, repairing, creating and committing an archive image
// (see ArchiveEngine.h for the promise and the rules that keep it).
//
// The commit state machine:
//   READY --commit: directory + table written, flush--> TABLE_WRITTEN
//   TABLE_WRITTEN --flush done: header pointer written, flush, marker--> HEADER_WRITTEN
//   HEADER_WRITTEN --marker done: pending space released--> READY
//     (then: dirty -> commit again with auto-commit on; clean -> the
//     "modifying" flag is cleared with one header write)
//   TABLE_WRITTEN / HEADER_WRITTEN --flush failed--> FAILED (for good)
// Changes arriving during a commit only mark the engine dirty; their data go
// to free space, and the next commit carries them.
//
// What a crash leaves: before the first flush completes the header still
// names the previous table; between the flushes it names either table, both
// of them intact; after the second flush the new one. A header torn between
// the two is found by the repair's table scan, which takes the valid table
// with the highest sequence.
#include "Base/Rtl/Exe/ArchiveEngine.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>

namespace {

constexpr uint32_t SCAN_CHUNK_BYTES = 1024 * 1024;
constexpr uint32_t SCAN_MIN_FILE_STEPS = 10;

enum ELoad : unsigned {
    LOAD_OK,
    LOAD_BAD,  // the stored bytes are no usable table or directory
    LOAD_IO_ERROR,
};

// A heap buffer that frees itself.
class CBuffer {
public:
    explicit CBuffer(size_t bytes)
        : m_data(static_cast<uint8_t*>(MEM_ALLOC(bytes ? bytes : 1, 0))) {}
    ~CBuffer() {
        MemFree(m_data);
    }
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    uint8_t* Ptr() {
        return m_data;
    }

private:
    uint8_t* m_data;
};

struct Repair {
    ArchiveRepairProc progress;
    uint32_t done;
    uint32_t total;
    uint32_t fileSteps;

    void Step() {
        if (progress)
            progress(done, total);
        ++done;
    }
};

}  // namespace

static bool ReadSync(ArchiveEngine* engine, uint64_t offset, void* buffer, uint32_t bytes) {
    return engine->m_io.readSync(engine->m_io.context, offset, buffer, bytes);
}

static void WriteHeaderMutable(ArchiveEngine* engine) {
    uint8_t bytes[ARCHIVE_HEADER_MUTABLE_BYTES];
    ArchiveHeaderWriteMutable(engine->m_header, bytes);
    engine->m_io.writeAsync(engine->m_io.context, ARCHIVE_HEADER_MUTABLE_OFFSET, bytes,
                            sizeof(bytes));
    engine->m_corruptOnDisk = (engine->m_header.flags & HEADER_FLAG_CORRUPT) != 0;
}

ArchiveEngine::ArchiveEngine(const ArchiveIo& io, bool writable) : m_io(io), m_writable(writable) {
    ASSERT_TEXT(io.readAsync && io.readSync, "every archive is readable");
    ASSERT_TEXT(!writable || ArchiveIoCanWrite(io),
                "a writable archive has the writing procedures");
    m_space.Reset(ARCHIVE_BLOCK_SIZE);
}

// --- Loading ---------------------------------------------------------------

static bool ExtentFits(uint64_t offset, uint64_t bytes, uint64_t fileSize) {
    return offset <= fileSize && bytes <= fileSize - offset;
}

static bool FixedEntryIsValid(const MftEntry& entry) {
    return !entry.extraBytes && (entry.flags & FLAG_FIXED_ENTRY) == FLAG_FIXED_ENTRY &&
           !entry.stream && !entry.nextStream;
}

// Chains of file entries, as the format allows them: every link stays in
// 16..count-1 and no walk along the links loops. A chain is what a head
// reaches; a chain may not reach an unused entry, another head or an entry
// another chain reaches, nor hold a stream twice. Used entries no head
// reaches (left over from an interrupted change) are valid but mean
// nothing: they are returned in orphans, to be dropped.
static bool ChainsAreValid(const TArray<MftEntry>& entries, TArray<uint32_t>* orphans) {
    unsigned count = entries.Count();
    // Loops: colour each walk (1 on the walk in progress, 2 known to end).
    TArray<uint8_t> colour;
    colour.SetCount(count);
    colour.Zero(0, count);
    for (uint32_t start = INDEX_FIRST_FILE; start < count; ++start) {
        if (colour[start] || !(entries[start].flags & FLAG_ENTRY_USED))
            continue;
        uint32_t i = start;
        while (i && !colour[i] && (entries[i].flags & FLAG_ENTRY_USED)) {
            colour[i] = 1;
            uint32_t next = entries[i].nextStream;
            if (next && (next < INDEX_FIRST_FILE || next >= count))
                return false;
            i = next;
        }
        if (i && colour[i] == 1)
            return false;
        for (i = start; i && colour[i] == 1; i = entries[i].nextStream)
            colour[i] = 2;
    }
    TArray<uint32_t> owner;  // by entry: the head whose chain reaches it
    owner.SetCount(count);
    owner.Zero(0, count);
    TArray<uint32_t> streamOwner;  // by stream number: the head whose chain holds it
    streamOwner.SetCount(256);
    streamOwner.Zero(0, 256);
    for (uint32_t head = INDEX_FIRST_FILE; head < count; ++head) {
        const MftEntry& entry = entries[head];
        if (!(entry.flags & FLAG_ENTRY_USED) || !(entry.flags & FLAG_FIRST_STREAM))
            continue;
        for (uint32_t i = head; i; i = entries[i].nextStream) {
            const MftEntry& member = entries[i];
            if (!(member.flags & FLAG_ENTRY_USED) || owner[i] ||
                (i != head && (member.flags & FLAG_FIRST_STREAM)))
                return false;
            if (streamOwner[member.stream] == head)
                return false;
            streamOwner[member.stream] = head;
            owner[i] = head;
        }
    }
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if ((entries[i].flags & FLAG_ENTRY_USED) && !owner[i])
            orphans->Add(i);
    }
    return true;
}

// Loads the table at (offset, bytes) into the engine and rebuilds the space
// from it. Checks, in order: the table's size and place in the file, the
// descriptor and the fixed entries (read first, before the rest of the
// table is even allocated), the checksum, each extent inside the file and
// block-aligned, trailers inside their streams, the chains, and extents not
// overlapping.
static ELoad MftLoad(ArchiveEngine* engine, uint64_t offset, uint32_t bytes, uint64_t fileSize,
                     uint32_t* sequence) {
    uint32_t blockSize = engine->m_header.blockSize;
    if (!bytes || bytes % MFT_ENTRY_BYTES || bytes / MFT_ENTRY_BYTES < MFT_MIN_ENTRIES ||
        bytes / MFT_ENTRY_BYTES > ARCHIVE_MAX_ENTRIES || !ExtentFits(offset, bytes, fileSize) ||
        (offset & (blockSize - 1)))
        return LOAD_BAD;
    unsigned count = bytes / MFT_ENTRY_BYTES;

    uint8_t head[MFT_HEAD_BYTES];
    if (!ReadSync(engine, offset, head, MFT_HEAD_BYTES))
        return LOAD_IO_ERROR;
    MftEntry fixed[INDEX_MFT + 1];
    for (uint32_t i = 0; i <= INDEX_MFT; ++i)
        MftEntryRead(head + i * MFT_ENTRY_BYTES, &fixed[i]);
    MftDescriptor descriptor = MftDescriptorFromEntry(fixed[INDEX_DESCRIPTOR]);
    if (descriptor.signature != SIGNATURE || descriptor.zero || descriptor.entryCount != count)
        return LOAD_BAD;
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        if (!FixedEntryIsValid(fixed[i]))
            return LOAD_BAD;
    }
    if (fixed[INDEX_HEADER].offset || fixed[INDEX_HEADER].size != ARCHIVE_HEADER_BYTES)
        return LOAD_BAD;
    if (fixed[INDEX_MFT].offset != offset || fixed[INDEX_MFT].size != bytes)
        return LOAD_BAD;

    CBuffer table(bytes);
    MemCopy(table.Ptr(), head, MFT_HEAD_BYTES);
    if (bytes > MFT_HEAD_BYTES && !ReadSync(engine, offset + MFT_HEAD_BYTES,
                                            table.Ptr() + MFT_HEAD_BYTES, bytes - MFT_HEAD_BYTES))
        return LOAD_IO_ERROR;
    if (MftTableCalcCrc(table.Ptr(), count) != fixed[INDEX_MFT].crc)
        return LOAD_BAD;

    TArray<MftEntry>& entries = engine->m_entryArray;
    entries.SetCountExact(count);
    for (unsigned i = 0; i < count; ++i)
        MftEntryRead(table.Ptr() + size_t(i) * MFT_ENTRY_BYTES, &entries[i]);

    engine->m_freeEntries.Trim(0);
    engine->m_cutEntries.Trim(0);
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        // Unused entries own nothing, whatever bytes they hold.
        if (!(entries[i].flags & FLAG_ENTRY_USED)) {
            entries[i] = {};
            engine->m_freeEntries.Add(i);
        }
    }
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        MftEntry& entry = entries[i];
        if (entry.extraBytes > entry.size)
            return LOAD_BAD;
        if (!entry.size)
            continue;
        if (entry.offset & (blockSize - 1))
            return LOAD_BAD;
        if (!ExtentFits(entry.offset, entry.size, fileSize)) {
            // A stream the file no longer holds (a cut file): it owns no
            // space from now on, and the verification removes its content.
            if (i < INDEX_FIRST_FILE)
                return LOAD_BAD;
            engine->m_cutEntries.Add(i);
            entry.offset = 0;
            entry.size = 0;
            entry.extraBytes = 0;
        }
    }
    TArray<uint32_t> orphans;
    if (!ChainsAreValid(entries, &orphans))
        return LOAD_BAD;

    TArray<ArchiveExtent> used;
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        if (entries[i].size)
            used.Add({entries[i].offset, entries[i].size});
    }
    std::sort(used.begin(), used.end(),
              [](const ArchiveExtent& a, const ArchiveExtent& b) { return a.offset < b.offset; });
    if (!engine->m_space.Rebuild(blockSize, used.Ptr(), used.Count(), fileSize))
        return LOAD_BAD;
    // Orphans are dropped; their space is reused only after the next
    // commit, since the table on disk still lists them.
    for (uint32_t i : orphans) {
        LogMsg(LOG_ERROR, "Archive entry %u is in no chain; dropped", i);
        if (entries[i].size)
            engine->m_space.Free(entries[i].offset, entries[i].size);
        entries[i] = {};
        engine->m_freeEntries.Add(i);
    }
    if (orphans.Count())
        std::sort(engine->m_freeEntries.begin(), engine->m_freeEntries.end());
    *sequence = descriptor.sequence;
    return LOAD_OK;
}

static void LogDirectoryOnly(uint32_t index) {
    LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", index);
}

// Loads the directory the loaded table names and reconciles the two: heads
// no record names and records naming no head are dropped.
static ELoad DirectoryLoad(ArchiveEngine* engine) {
    TArray<MftEntry>& entries = engine->m_entryArray;
    bool anyFile = false;
    for (uint32_t i = INDEX_FIRST_FILE; i < entries.Count() && !anyFile; ++i)
        anyFile = entries[i].flags & FLAG_ENTRY_USED;
    if (!anyFile) {
        engine->m_directory.Reset();
        return LOAD_OK;
    }

    const MftEntry dirEntry = entries[INDEX_DIRECTORY];
    if (!dirEntry.size || dirEntry.extraBytes || dirEntry.size % DIRECTORY_RECORD_BYTES ||
        dirEntry.size / DIRECTORY_RECORD_BYTES > ARCHIVE_MAX_DIRECTORY_RECORDS)
        return LOAD_BAD;
    CBuffer bytes(dirEntry.size);
    if (!ReadSync(engine, dirEntry.offset, bytes.Ptr(), dirEntry.size))
        return LOAD_IO_ERROR;
    if (Crc32(0, bytes.Ptr(), dirEntry.size) != dirEntry.crc)
        return LOAD_BAD;

    unsigned count = dirEntry.size / DIRECTORY_RECORD_BYTES;
    TArray<DirectoryRecord> records;
    records.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        DirectoryRecordRead(bytes.Ptr() + size_t(i) * DIRECTORY_RECORD_BYTES, &records[i]);

    // A file id stored twice (among records naming an entry) is a damaged
    // directory, whatever the entries named.
    TArray<uint32_t> ids;
    for (const DirectoryRecord& record : records) {
        if (record.fileId != FILE_ID_UNUSED && int32_t(record.mftIndex) > 0)
            ids.Add(record.fileId);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return LOAD_BAD;

    // Records naming no possible entry are dropped before anything is sized by them.
    uint32_t entryCount = entries.Count();
    for (DirectoryRecord& record : records) {
        if (record.fileId != FILE_ID_UNUSED &&
            (int32_t(record.mftIndex) <= 0 || record.mftIndex >= entryCount)) {
            LogDirectoryOnly(record.mftIndex);
            record = {FILE_ID_UNUSED, 0};
        }
    }
    if (!engine->m_directory.Load(records.Ptr(), count, entryCount))
        return LOAD_BAD;

    for (uint32_t i = 0; i < std::max<uint32_t>(entries.Count(), engine->m_directory.HeadLimit());
         ++i) {
        bool head = engine->EntryIsHead(i);
        bool named = engine->m_directory.RefCount(i) != 0;
        if (head && !named) {
            LogMsg(LOG_ERROR, "Entry %u exists in mft but not directory", i);
            engine->EntryDeleteChain(i);
        } else if (named && !head) {
            LogDirectoryOnly(i);
            engine->m_directory.RemoveEntry(i);
        }
    }
    return LOAD_OK;
}

// Scans read the file in chunks of 1 MB, or all of a smaller file at once.
static uint32_t ScanBufferBytes(uint64_t fileSize) {
    return uint32_t(std::min<uint64_t>(fileSize, SCAN_CHUNK_BYTES));
}

// Table and directory at (offset, bytes) together.
static ELoad LoadTable(ArchiveEngine* engine, uint64_t offset, uint32_t bytes, uint64_t fileSize,
                       uint32_t* sequence) {
    ELoad result = MftLoad(engine, offset, bytes, fileSize, sequence);
    return result == LOAD_OK ? DirectoryLoad(engine) : result;
}

// Looks at every block boundary of the file for a table descriptor and
// keeps the loadable table with the highest sequence (compared as a signed
// difference, so the sequence may wrap); on a tie the first found stays.
static ELoad TableScan(ArchiveEngine* engine, uint64_t fileSize, Repair* repair) {
    uint32_t blockSize = engine->m_header.blockSize;
    CBuffer chunk(ScanBufferBytes(fileSize));
    bool found = false;
    bool bestIsLoaded = false;
    uint64_t bestOffset = 0;
    uint32_t bestBytes = 0;
    uint32_t bestSequence = 0;
    for (uint64_t chunkOffset = 0; chunkOffset < fileSize; chunkOffset += SCAN_CHUNK_BYTES) {
        repair->Step();
        uint32_t length = uint32_t(std::min<uint64_t>(SCAN_CHUNK_BYTES, fileSize - chunkOffset));
        if (!ReadSync(engine, chunkOffset, chunk.Ptr(), length))
            return LOAD_IO_ERROR;
        for (uint32_t pos = 0; pos < length && length - pos >= MFT_ENTRY_BYTES; pos += blockSize) {
            const uint8_t* p = chunk.Ptr() + pos;
            uint32_t entryCount = ArchiveGetU32(p + 12);
            if (ArchiveGetU32(p) != SIGNATURE || ArchiveGetU32(p + 8) ||
                entryCount < MFT_MIN_ENTRIES || entryCount > ARCHIVE_MAX_ENTRIES)
                continue;
            uint64_t offset = chunkOffset + pos;
            uint32_t bytes = entryCount * MFT_ENTRY_BYTES;
            if (!ExtentFits(offset, bytes, fileSize))
                continue;
            uint32_t sequence = 0;
            ELoad result = LoadTable(engine, offset, bytes, fileSize, &sequence);
            if (result == LOAD_IO_ERROR)
                return result;
            bestIsLoaded = false;
            if (result != LOAD_OK)
                continue;
            if (!found || int32_t(sequence - bestSequence) > 0) {
                found = true;
                bestIsLoaded = true;
                bestOffset = offset;
                bestBytes = bytes;
                bestSequence = sequence;
            }
        }
    }
    if (!found)
        return LOAD_BAD;
    if (!bestIsLoaded) {
        uint32_t sequence;
        ELoad result = LoadTable(engine, bestOffset, bestBytes, fileSize, &sequence);
        if (result != LOAD_OK)
            return result;
    }
    engine->m_header.mftOffset = bestOffset;
    engine->m_header.mftBytes = bestBytes;
    return LOAD_OK;
}

// Reads every used stream and removes each content one of whose streams
// fails its checksum, with every id naming it. A read error ends the scan
// without removing anything more: it says nothing about the bytes.
static ELoad VerifyScan(ArchiveEngine* engine, uint64_t fileSize, Repair* repair,
                        ArchiveOpenReport* report) {
    TArray<MftEntry>& entries = engine->m_entryArray;
    uint32_t count = entries.Count();
    TArray<uint8_t> cut;  // entries whose stream the file no longer holds
    cut.SetCount(count);
    cut.Zero(0, count);
    for (uint32_t i : engine->m_cutEntries)
        cut[i] = 1;
    TArray<uint32_t> previous;  // the entry linking to each entry
    previous.SetCount(count);
    previous.Zero(0, count);
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if ((entries[i].flags & FLAG_ENTRY_USED) && entries[i].nextStream)
            previous[entries[i].nextStream] = i;
    }
    CBuffer chunk(ScanBufferBytes(fileSize));
    uint32_t steps = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < entries.Count(); ++i) {
        if (!(entries[i].flags & FLAG_ENTRY_USED))
            continue;
        if (uint64_t(i) * 65536 / count >= uint64_t(steps) * 65536 / repair->fileSteps) {
            repair->Step();
            ++steps;
        }
        const MftEntry entry = entries[i];
        uint32_t crc = 0;
        if (cut[i]) {
            LogMsg(LOG_ERROR,
                   "Archive entry %u lies past the end of the file; its content is removed", i);
            ++report->cutStreams;
        } else if (entry.size && ExtentFits(entry.offset, entry.size, fileSize)) {
            for (uint32_t done = 0; done < entry.size;) {
                uint32_t piece = std::min(entry.size - done, SCAN_CHUNK_BYTES);
                if (!ReadSync(engine, entry.offset + done, chunk.Ptr(), piece))
                    return LOAD_IO_ERROR;
                crc = Crc32(crc, chunk.Ptr(), piece);
                done += piece;
            }
        }
        if (!cut[i] && crc == entry.crc)
            continue;
        uint32_t head = i;
        while (!(entries[head].flags & FLAG_FIRST_STREAM)) {
            ASSERT_TEXT(previous[head], "the loaded chains hang from heads");
            head = previous[head];
        }
        if (!cut[i])
            LogMsg(LOG_ERROR, "Archive entry %u failed its check; its content is removed", i);
        CArchiveDirectory& directory = engine->m_directory;
        for (unsigned slot; (slot = directory.FirstSlotOf(head)) != CArchiveDirectory::NONE;) {
            uint32_t fileId = directory.Record(slot).fileId;
            LogMsg(LOG_ERROR, "Archive file %u removed", fileId);
            if (report->removedIdCount < ARCHIVE_REPORT_MAX_IDS)
                report->removedIds[report->removedIdCount] = fileId;
            ++report->removedIdCount;
            uint32_t unused;
            directory.Remove(fileId, &unused);
        }
        engine->EntryDeleteChain(head);
        ++report->chainsDeleted;
    }
    engine->m_cutEntries.Trim(0);
    return LOAD_OK;
}

static ELoad RunRepair(ArchiveEngine* engine, uint64_t fileSize, bool tableScan,
                       ArchiveRepairProc progress, ArchiveOpenReport* report) {
    LogMsg(LOG_PERF, "Repairing corrupt archive");
    report->repaired = true;
    report->tableScanned = tableScan;
    uint32_t megabytes = uint32_t((fileSize + SCAN_CHUNK_BYTES - 1) / SCAN_CHUNK_BYTES);
    Repair repair{progress, 0, 0, std::max(megabytes, SCAN_MIN_FILE_STEPS)};
    repair.total = (tableScan ? megabytes : 0) + repair.fileSteps;

    uint64_t namedOffset = engine->m_header.mftOffset;
    ELoad result = tableScan ? TableScan(engine, fileSize, &repair) : LOAD_OK;
    if (result == LOAD_OK) {
        report->olderTable = tableScan && engine->m_header.mftOffset != namedOffset;
        report->sequence = ArchiveEngineGetSequence(engine);
        result = VerifyScan(engine, fileSize, &repair, report);
    }
    if (progress)
        progress(repair.total, repair.total);
    if (result == LOAD_OK && engine->m_writable) {
        if (report->headerRebuilt) {
            // Bytes 0..15 never change, so they are put back at once; the
            // table pointer follows with the commit.
            uint8_t bytes[ARCHIVE_HEADER_BYTES];
            ArchiveHeaderWrite(engine->m_header, bytes);
            if (!engine->m_io.writeSync(engine->m_io.context, 0, bytes,
                                        ARCHIVE_HEADER_MUTABLE_OFFSET))
                return LOAD_IO_ERROR;
        }
        ArchiveEngineMarkDirty(engine);
        ArchiveEngineCommit(engine);
    }
    return result;
}

static ELoad Load(ArchiveEngine* engine, uint64_t fileSize, ArchiveRepairProc progress,
                  ArchiveOpenReport* report) {
    if (fileSize < ARCHIVE_HEADER_BYTES)
        return LOAD_BAD;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    if (!ReadSync(engine, 0, bytes, ARCHIVE_HEADER_BYTES))
        return LOAD_IO_ERROR;
    ArchiveHeader& header = engine->m_header;
    ArchiveHeaderRead(bytes, &header);
    bool headerBad = !ArchiveHeaderIsValid(header);
    if (headerBad && ArchiveHeaderIsForeign(header))
        return LOAD_BAD;
    if (headerBad) {
        // Bytes 0..15 hold nothing but constants: a damaged copy is made
        // anew (with the block size this program uses), and whatever table
        // the file holds decides whether it is an archive at all.
        LogMsg(LOG_ERROR, "Archive header is damaged; looking for the archive's table");
        ArchiveHeader rebuilt = ArchiveHeaderMake(ARCHIVE_BLOCK_SIZE, header.flags);
        rebuilt.mftOffset = header.mftOffset;
        rebuilt.mftBytes = header.mftBytes;
        header = rebuilt;
        report->headerRebuilt = true;
    }
    bool verify = headerBad || !ExtentFits(header.mftOffset, header.mftBytes, fileSize) ||
                  (header.flags & HEADER_FLAG_CORRUPT);
    header.flags &= ~(HEADER_FLAG_MODIFYING | HEADER_FLAG_CORRUPT);

    ELoad result = LOAD_BAD;
    if (header.mftBytes) {
        result = LoadTable(engine, header.mftOffset, header.mftBytes, fileSize, &report->sequence);
        if (result == LOAD_IO_ERROR)
            return result;
    }
    if (result == LOAD_OK && !verify && !engine->m_cutEntries.Count())
        return LOAD_OK;
    return RunRepair(engine, fileSize, result != LOAD_OK, progress, report);
}

// A new, empty archive in place of whatever the file held: the old contents
// are kept aside first (unless the file is empty) and the file is cut to 0,
// so no stale table of older contents can ever be mistaken for ours.
static ELoad Create(ArchiveEngine* engine, uint64_t fileSize, ArchiveOpenReport* report) {
    const ArchiveIo& io = engine->m_io;
    if (fileSize) {
        LogMsg(LOG_ERROR, "Archive is not usable; keeping it aside and creating a new one");
        if (!io.moveAside(io.context))
            return LOAD_IO_ERROR;
        report->movedAside = true;
    }
    if (!io.setSize(io.context, 0))
        return LOAD_IO_ERROR;

    TArray<MftEntry>& entries = engine->m_entryArray;
    entries.SetCountExact(MFT_MIN_ENTRIES);
    entries.Zero(0, MFT_MIN_ENTRIES);
    MftDescriptor descriptor{};
    descriptor.signature = SIGNATURE;
    descriptor.entryCount = MFT_MIN_ENTRIES;
    entries[INDEX_DESCRIPTOR] = MftDescriptorToEntry(descriptor);
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i)
        entries[i].flags = FLAG_FIXED_ENTRY;
    engine->m_freeEntries.Trim(0);
    engine->m_directory.Reset();
    engine->m_space.Reset(ARCHIVE_BLOCK_SIZE);
    engine->m_header = ArchiveHeaderMake(ARCHIVE_BLOCK_SIZE, HEADER_FLAG_MODIFYING);
    engine->EntrySet(INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);

    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(engine->m_header, bytes);
    if (!io.writeSync(io.context, 0, bytes, ARCHIVE_HEADER_BYTES))
        return LOAD_IO_ERROR;
    report->created = true;
    report->headerRebuilt = false;
    engine->m_dirty = true;
    ArchiveEngineCommit(engine);
    report->sequence = ArchiveEngineGetSequence(engine);
    return LOAD_OK;
}

ArchiveEngine* ArchiveEngineOpen(uint64_t fileSize, bool writable, const ArchiveIo& io,
                                 ArchiveRepairProc progress, ArchiveOpenReport* report) {
    ArchiveOpenReport localReport;
    if (!report)
        report = &localReport;
    *report = {};
    auto* engine = new ArchiveEngine(io, writable);
    ELoad result = Load(engine, fileSize, progress, report);
    if (result == LOAD_BAD && writable)
        result = Create(engine, fileSize, report);
    if (result == LOAD_OK)
        return engine;
    if (result == LOAD_IO_ERROR)
        LogMsg(LOG_ERROR, "Archive could not be %s", writable ? "read or written" : "read");
    report->error = result == LOAD_IO_ERROR ? ARCHIVE_OPEN_IO_ERROR : ARCHIVE_OPEN_NOT_ARCHIVE;
    delete engine;
    return nullptr;
}

uint64_t ArchiveEngineClose(ArchiveEngine* engine) {
    ASSERT(engine);
    ASSERT_TEXT(engine->m_writeState == STATE_READY || engine->m_writeState == STATE_FAILED,
                "an archive is closed only after its commits completed");
    // A corrupt mark no commit carried to the file goes there now, so the
    // next open verifies the streams.
    if ((engine->m_header.flags & HEADER_FLAG_CORRUPT) && !engine->m_corruptOnDisk &&
        engine->m_writeState == STATE_READY && engine->m_writable) {
        uint8_t bytes[ARCHIVE_HEADER_MUTABLE_BYTES];
        ArchiveHeaderWriteMutable(engine->m_header, bytes);
        if (!engine->m_io.writeSync(engine->m_io.context, ARCHIVE_HEADER_MUTABLE_OFFSET, bytes,
                                    sizeof(bytes)))
            LogMsg(LOG_ERROR, "Archive corrupt mark could not be written");
    }
    uint64_t end = engine->m_space.ArchiveEnd();
    delete engine;
    return end;
}

// --- Committing ------------------------------------------------------------

void ArchiveEngineMarkDirty(ArchiveEngine* engine) {
    ASSERT(engine);
    ASSERT_TEXT(!engine->m_dirty, "a change marks the engine dirty once");
    ASSERT_TEXT(ArchiveIoCanWrite(engine->m_io), "changes need the writing procedures");
    engine->m_dirty = true;
    if (engine->m_writeState != STATE_READY)
        return;  // a commit in flight keeps the flag set, or writing has stopped
    ASSERT_TEXT(!(engine->m_header.flags & HEADER_FLAG_MODIFYING),
                "an idle, clean archive is not marked modifying");
    engine->m_header.flags |= HEADER_FLAG_MODIFYING;
    WriteHeaderMutable(engine);
}

void ArchiveEngineCommit(ArchiveEngine* engine) {
    ASSERT(engine);
    ASSERT_TEXT(engine->m_dirty, "a commit carries changes");
    ASSERT_TEXT(engine->m_writeState == STATE_READY, "one commit at a time");
    ASSERT_TEXT(engine->m_header.flags & HEADER_FLAG_MODIFYING,
                "changes were announced in the header");
    const ArchiveIo& io = engine->m_io;
    engine->m_dirty = false;
    engine->m_space.MoveFreedToPending();

    CArchiveDirectory& directory = engine->m_directory;
    uint32_t dirBytes = directory.SlotCount() * DIRECTORY_RECORD_BYTES;
    {
        CBuffer bytes(dirBytes);
        directory.Write(bytes.Ptr());
        uint32_t crc = dirBytes ? Crc32(0, bytes.Ptr(), dirBytes) : 0;
        uint64_t offset = engine->EntrySet(INDEX_DIRECTORY, dirBytes, 0, crc);
        if (dirBytes)
            io.writeAsync(io.context, offset, bytes.Ptr(), dirBytes);
    }

    TArray<MftEntry>& entries = engine->m_entryArray;
    MftDescriptor descriptor = MftDescriptorFromEntry(entries[INDEX_DESCRIPTOR]);
    ASSERT_TEXT(descriptor.signature == SIGNATURE, "the descriptor is in place");
    if (!++descriptor.sequence)
        descriptor.sequence = 1;
    descriptor.entryCount = entries.Count();
    entries[INDEX_DESCRIPTOR] = MftDescriptorToEntry(descriptor);

    uint32_t count = entries.Count();
    uint32_t tableBytes = count * MFT_ENTRY_BYTES;
    CBuffer table(tableBytes);
    MftTableWrite(entries.Ptr(), count, table.Ptr());
    uint32_t crc = MftTableCalcCrc(table.Ptr(), count);
    uint64_t offset = engine->EntrySet(INDEX_MFT, tableBytes, 0, crc);
    MftEntryWrite(entries[INDEX_MFT], table.Ptr() + INDEX_MFT * MFT_ENTRY_BYTES);
    io.writeAsync(io.context, offset, table.Ptr(), tableBytes);

    engine->m_header.mftOffset = offset;
    engine->m_header.mftBytes = tableBytes;
    engine->m_writeState = STATE_TABLE_WRITTEN;
    io.flush(io.context);
}

void ArchiveEngineOnIo(ArchiveEngine* engine, uint32_t code, uint32_t error) {
    ASSERT(engine);
    const ArchiveIo& io = engine->m_io;
    EArchiveWriteState state = engine->m_writeState;
    // The first failed flush names the cause of the failure (a flush after
    // a failed write fails with the write's cause).
    if (code == ARCHIVE_IO_FLUSH && error && !engine->m_failError)
        engine->m_failError = error;
    if (code == ARCHIVE_IO_FLUSH && error &&
        (state == STATE_TABLE_WRITTEN || state == STATE_HEADER_WRITTEN)) {
        // The disk may hold less than was written. The header on disk still
        // names the last completed commit, and nothing that commit or the
        // one in flight refers to is reused from now on.
        LogMsg(LOG_ERROR, "Archive flush failed (error %u); further changes are not committed",
               error);
        engine->m_writeState = STATE_FAILED;
        return;
    }
    if (state == STATE_TABLE_WRITTEN && code == ARCHIVE_IO_FLUSH) {
        WriteHeaderMutable(engine);
        engine->m_writeState = STATE_HEADER_WRITTEN;
        io.flush(io.context);
        io.notify(io.context);
    } else if (state == STATE_HEADER_WRITTEN && code == ARCHIVE_IO_MARK) {
        engine->m_space.ReleasePending();
        engine->m_writeState = STATE_READY;
        if (engine->m_dirty) {
            if (engine->m_autoCommit)
                ArchiveEngineCommit(engine);
        } else {
            engine->m_header.flags &= ~HEADER_FLAG_MODIFYING;
            WriteHeaderMutable(engine);
        }
    }
}

// Puts back the entries of failed rewrites that point at their failed
// bytes, one after the other: an entry put back onto an earlier rewrite
// that failed too goes back further.
static void UndoFailedRewrites(ArchiveEngine* engine) {
    TArray<ArchiveFailedRewrite>& failed = engine->m_failedRewrites;
    for (unsigned i = 0; i < failed.Count();) {
        const ArchiveFailedRewrite rewrite = failed[i];
        const ArchiveStreamUndo& undo = rewrite.undo;
        MftEntry* entry =
            undo.index < engine->m_entryArray.Count() ? &engine->m_entryArray[undo.index] : nullptr;
        if (!entry || !(entry->flags & FLAG_ENTRY_USED)) {
            failed.DeleteUnordered(i);  // deleted since: nothing to put back
            continue;
        }
        if (!entry->size || entry->offset != rewrite.failedOffset) {
            ++i;  // rewritten since: the later bytes stand unless they fail too
            continue;
        }
        failed.DeleteUnordered(i);
        if (undo.size && !engine->m_space.Reclaim(undo.offset, undo.size)) {
            LogMsg(LOG_ERROR, "Archive entry %u keeps its failed bytes: its old space is gone",
                   undo.index);
            continue;
        }
        engine->m_space.Free(entry->offset, entry->size);
        entry->offset = undo.offset;
        entry->size = undo.size;
        entry->extraBytes = undo.extraBytes;
        entry->crc = undo.crc;
        i = 0;  // it may now point at an earlier failed rewrite
    }
}

void ArchiveEngineWriteFailed(ArchiveEngine* engine, const ArchiveStreamUndo* undo,
                              uint64_t failedOffset) {
    ASSERT(engine);
    if (!engine->m_writable)
        return;
    if (undo && undo->existed) {
        engine->m_failedRewrites.Add({*undo, failedOffset});
        UndoFailedRewrites(engine);
    }
    if (engine->m_writeState == STATE_FAILED)
        return;
    LogMsg(LOG_ERROR, "Archive write failed; further changes are not committed");
    engine->m_writeState = STATE_FAILED;
    engine->m_io.flush(engine->m_io.context);
}

void ArchiveEngineSetAutoCommit(ArchiveEngine* engine, bool on) {
    ASSERT(engine);
    engine->m_autoCommit = on;
    if (engine->m_dirty && engine->m_writeState == STATE_READY)
        ArchiveEngineCommit(engine);
}

void ArchiveEngineMarkCorrupt(ArchiveEngine* engine) {
    ASSERT(engine);
    engine->m_header.flags |= HEADER_FLAG_CORRUPT;
    if (ArchiveIoCanWrite(engine->m_io) && engine->m_writeState == STATE_READY)
        WriteHeaderMutable(engine);
}
