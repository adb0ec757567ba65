// ArchiveEngine: the in-memory side of one open archive image. It loads and
// checks the image, repairs or replaces it when damaged, hands out space,
// keeps the entry table and the directory, and commits changes.
//
// The promise: whatever interrupts a write (crash, kill, power cut), the
// image opens afterwards as the last completed commit or the one in flight,
// never a mixture, and nothing committed is lost. It rests on three rules:
// - Copy-on-write: data, directory and table always go to free space; space
//   given up passes freed -> pending -> free (see ArchiveSpace.h), so nothing
//   the durable table or the table in flight refers to is overwritten.
// - A commit writes directory and table, flushes, and only then rewrites
//   the header's table pointer (bytes 16..31), flushes again and waits for
//   a marker before it releases the space the previous table held.
// - A failed flush stops all further header writes for the engine's life;
//   the image on disk stays at the last completed commit.
//
// The engine performs no I/O of its own: everything goes through ArchiveIo.
// It has no lock; the file layer calls it under its critical section, also
// for ArchiveEngineOnIo from completion threads.
//
// Stored values are never trusted: everything read from the file is checked
// against the file before it sizes an allocation or indexes an array; a
// damaged image is repaired or rejected, never a crash.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ArchiveDirectory.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ArchiveIo.h"
#include "Base/Rtl/Exe/ArchiveSpace.h"

#include <cstdint>

enum EArchiveWriteState : unsigned {
    STATE_READY = 0,
    STATE_TABLE_WRITTEN = 1,   // table written, first flush outstanding
    STATE_HEADER_WRITTEN = 2,  // header written, second flush and marker outstanding
    STATE_FAILED = 3,          // a write or flush failed: nothing more is committed
};

enum EArchiveOpenError : unsigned {
    ARCHIVE_OPEN_OK = 0,
    ARCHIVE_OPEN_IO_ERROR = 1,     // the file could not be read or written
    ARCHIVE_OPEN_NOT_ARCHIVE = 2,  // no usable archive (read-only open), nothing changed
};

constexpr unsigned ARCHIVE_REPORT_MAX_IDS = 16;

// What an open found and did.
struct ArchiveOpenReport {
    EArchiveOpenError error;
    bool repaired;       // the repair ran
    bool tableScanned;   // ... starting with the scan for a table
    bool headerRebuilt;  // the fixed header bytes were damaged and made anew
    bool olderTable;  // the table the header named was unusable; another one found by the scan was
                      // taken
    bool movedAside;  // the old file was kept aside before a new archive was made
    bool created;     // a new, empty archive was made
    unsigned chainsDeleted;   // contents the verification scan removed
    unsigned cutStreams;      // streams that ended past the end of the file (among those removed)
    unsigned removedIdCount;  // file ids removed with those contents
    uint32_t removedIds[ARCHIVE_REPORT_MAX_IDS];  // the first of them
    uint32_t sequence;  // the loaded table's sequence, before any commit of the open
};

// Repair progress, (done, total) steps.
using ArchiveRepairProc = void (*)(uint32_t done, uint32_t total);

// One stream of a content, as ArchiveEngineEnumerate lists it (memory only).
struct ArchiveFileInfo {
    uint64_t offset;
    uint32_t bytes;  // the entry's size plus its extraBytes
    uint8_t stream;
    uint8_t copyFlags;
    uint16_t zero;
    uint32_t minFileId;
    uint32_t maxFileId;
};
static_assert(sizeof(ArchiveFileInfo) == 24, "listed records are 24 bytes");

// What a stream's entry held before ArchiveEngineWriteStream moved it to
// new space, so that the entry can go back there when the write fails.
struct ArchiveStreamUndo {
    uint32_t index;  // the stream's entry
    bool existed;    // the stream was there before the write
    uint16_t extraBytes;
    uint32_t size;
    uint32_t crc;
    uint64_t offset;
};

// A rewrite whose bytes failed to reach the file, waiting until its entry
// points at them (a later write of the stream may fail after it).
struct ArchiveFailedRewrite {
    ArchiveStreamUndo undo;
    uint64_t failedOffset;
};

struct ArchiveEngine {
    explicit ArchiveEngine(const ArchiveIo& io, bool writable);
    ArchiveEngine(const ArchiveEngine&) = delete;
    ArchiveEngine& operator=(const ArchiveEngine&) = delete;

    // Entries and chains.
    uint32_t EntryNew(uint32_t head, uint8_t stream);
    void EntryDeleteChain(uint32_t head);
    uint32_t EntryFindStream(uint32_t head, uint8_t stream) const;
    void EntryInfo(uint32_t index, uint64_t* offset, uint32_t* size, uint16_t* extraBytes,
                   uint32_t* crc) const;
    // Moves entry index to new space of size bytes (none for 0); returns the offset.
    uint64_t EntrySet(uint32_t index, uint32_t size, uint16_t extraBytes, uint32_t crc);
    bool EntryIsHead(uint32_t index) const;

    // Removes every id naming head, then the chain.
    void DeleteContent(uint32_t head);
    // Commits at once when idle with auto-commit on.
    void CommitIfReady();

    ArchiveIo m_io;
    bool m_writable;
    CArchiveSpace m_space;
    ArchiveHeader m_header{};
    TArray<MftEntry> m_entryArray;
    TArray<uint32_t> m_freeEntries;  // indices from 16 on, last-in first-out
    CArchiveDirectory m_directory;
    bool m_autoCommit = true;
    bool m_dirty = false;
    bool m_corruptOnDisk = false;  // the corrupt flag has reached the file
    EArchiveWriteState m_writeState = STATE_READY;
    uint32_t m_failError = 0;       // once failed: the FILE_* code of the first failed flush
    TArray<uint32_t> m_cutEntries;  // loaded entries that ended past the file (own nothing now)
    TArray<ArchiveFailedRewrite> m_failedRewrites;  // not yet undone (ArchiveEngineWriteFailed)
};

// Opens the image of a file of fileSize bytes. Loads it, repairing it when
// damaged: a damaged fixed header is rebuilt from a table the scan finds,
// streams cut off by a short file are dropped and the rest kept. When
// nothing loadable is found: a read-only open fails with
// ARCHIVE_OPEN_NOT_ARCHIVE; a writable one keeps the old file aside
// (io.moveAside, unless the file is empty), truncates and creates a new
// archive. A read or write failure fails the open with ARCHIVE_OPEN_IO_ERROR
// and changes nothing. report may be null.
ArchiveEngine* ArchiveEngineOpen(uint64_t fileSize, bool writable, const ArchiveIo& io,
                                 ArchiveRepairProc progress, ArchiveOpenReport* report);
// Frees the engine; returns the archive end (the file may be cut there).
uint64_t ArchiveEngineClose(ArchiveEngine* engine);

void ArchiveEngineMarkDirty(ArchiveEngine* engine);
void ArchiveEngineCommit(ArchiveEngine* engine);
// Completion of a flush (ARCHIVE_IO_FLUSH) or marker (ARCHIVE_IO_MARK) the
// engine issued; error is the flush's FILE_* code (0 on success).
void ArchiveEngineOnIo(ArchiveEngine* engine, uint32_t code, uint32_t error);
void ArchiveEngineSetAutoCommit(ArchiveEngine* engine, bool on);
void ArchiveEngineMarkCorrupt(ArchiveEngine* engine);
// A write the engine or its file layer issued failed (a full disk, a device
// error): from now on nothing is committed; the file stays at the last
// completed commit. A flush follows to learn the cause (m_failError).
// undo (may be null): the failed write was the bytes of a stream written to
// failedOffset by ArchiveEngineWriteStream. A stream that existed before
// goes back to the bytes it held (the rewrite only freed their space, and
// freed space is handed out again only after a commit completes, which none
// does after a failure), so the same process reads its old bytes instead of
// bytes that never reached the file; a new stream stays as it is and reads
// as damaged.
void ArchiveEngineWriteFailed(ArchiveEngine* engine, const ArchiveStreamUndo* undo = nullptr,
                              uint64_t failedOffset = 0);

// Per-file operations (file id 0 is never valid).
bool ArchiveEngineFindStream(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                             uint32_t* index, uint32_t* size, uint16_t* extraBytes);
bool ArchiveEngineStreamExists(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                               uint32_t* index);
// Starts reading entry index (size not 0) into buffer; returns its crc.
uint32_t ArchiveEngineReadStream(ArchiveEngine* engine, uint32_t index, void* buffer);
// Returns the stream's entry index; undo (may be null) receives what the
// entry held before, filled before the write is issued.
uint32_t ArchiveEngineWriteStream(ArchiveEngine* engine, uint32_t fileId, uint8_t stream,
                                  const void* data, uint32_t size, uint16_t extraBytes,
                                  ArchiveStreamUndo* undo = nullptr);
bool ArchiveEngineLink(ArchiveEngine* engine, uint32_t linkFileId, uint32_t existingFileId);
bool ArchiveEngineDelete(ArchiveEngine* engine, uint32_t fileId);
bool ArchiveEngineQuery(ArchiveEngine* engine, uint32_t fileId, uint32_t* lowFileId,
                        uint32_t* highFileId);
void ArchiveEngineEnumerate(ArchiveEngine* engine, TArray<ArchiveFileInfo>* files);

// The sequence of the current table (the one a commit in flight is writing).
uint32_t ArchiveEngineGetSequence(const ArchiveEngine* engine);
// Checks every invariant of table, directory and space; false on a fault.
bool ArchiveEngineValidate(const ArchiveEngine* engine);
