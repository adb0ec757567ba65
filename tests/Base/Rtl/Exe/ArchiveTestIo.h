// Test support for the archive engine: an in-memory file behind ArchiveIo
// that remembers what is durable and what would be lost in a crash, a model
// of the contents an archive should show, and helpers that edit stored
// images the way damage would.
#pragma once

#include "Base/Rtl/Exe/ArchiveEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One write the file has accepted but not yet made durable.
struct MemWrite {
    uint64_t id;  // issue order
    uint64_t offset;
    Bytes data;
};

// An in-memory file. Reads see every write at once (`image`); a flush
// makes the writes issued before it durable (`durable`) when it is
// delivered. Completions wait in a queue until the test delivers them, so
// the test decides when commits advance.
class CArchiveMemIo {
public:
    explicit CArchiveMemIo(Bytes start = {});
    // A file only read: it keeps one copy of the bytes, since nothing
    // becomes durable (the crash checks open thousands of images).
    struct ReadOnly {};
    CArchiveMemIo(Bytes start, ReadOnly) : image(std::move(start)) {}

    // The procedures, bound to this file; read-only leaves the writers out.
    ArchiveIo Io(bool writable = true);
    // The engine that completions are delivered to.
    ArchiveEngine* engine = nullptr;

    // Opens an engine on this file and attaches it.
    ArchiveEngine* Open(bool writable, ArchiveOpenReport* report = nullptr,
                        ArchiveRepairProc progress = nullptr);

    bool HasCompletion() const {
        return !queue.empty();
    }
    // Delivers the oldest completion; returns its code.
    uint32_t DeliverOne();
    void DeliverAll();

    Bytes image;
    Bytes durable;
    std::vector<MemWrite> unflushed;

    struct Completion {
        uint32_t code;
        uint64_t flushUpTo;  // writes with a lower id become durable
        uint32_t error;
    };
    std::deque<Completion> queue;
    uint64_t nextWriteId = 0;

    // The sequence of the last commit whose marker was delivered.
    uint32_t lastCompleted = 0;

    // Faults: the read with this number (counted from 0) fails; the next
    // flush completes with an error; the synchronous procedures fail.
    int failReadAt = -1;
    unsigned reads = 0;
    bool failNextFlush = false;
    bool failWriteSync = false;
    bool failSetSize = false;
    bool failMoveAside = false;

    // moveAside: the bytes kept aside, and whether the file keeps its bytes
    // afterwards (a copy) or becomes empty (a rename).
    bool movedAside = false;
    Bytes aside;
    bool moveAsideKeepsBytes = false;

    // Called after every write has been recorded.
    std::function<void()> onWrite;
    unsigned writes = 0;

private:
    void Record(uint64_t offset, const void* data, uint32_t bytes);

    static void FlushProc(void* context);
    static void ReadAsyncProc(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    static bool ReadSyncProc(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    static void NotifyProc(void* context);
    static void WriteAsyncProc(void* context, uint64_t offset, const void* data, uint32_t bytes);
    static bool WriteSyncProc(void* context, uint64_t offset, const void* data, uint32_t bytes);
    static bool SetSizeProc(void* context, uint64_t bytes);
    static bool MoveAsideProc(void* context);
};

// Copies bytes into image at offset, growing it (zero-filled) as needed.
void ImagePut(Bytes* image, uint64_t offset, const uint8_t* data, size_t bytes);

// The contents an archive should show: file ids naming contents, each
// content a set of streams.
struct ModelStream {
    Bytes data;
    uint16_t extraBytes = 0;
    bool operator==(const ModelStream&) const = default;
};

struct Model {
    std::map<uint32_t, int> ids;                             // file id -> content
    std::map<int, std::map<uint8_t, ModelStream>> contents;  // content -> streams
    int nextContent = 1;

    void Write(uint32_t fileId, uint8_t stream, const Bytes& data, uint16_t extraBytes);
    bool Link(uint32_t linkFileId, uint32_t existingFileId);
    bool Delete(uint32_t fileId);
    // The lowest and highest id naming fileId's content.
    void Range(uint32_t fileId, uint32_t* low, uint32_t* high) const;
    size_t StreamCount() const;

private:
    void DropOrphans();
};

// Whether the engine shows exactly the model: every id of `universe` and
// every stream of `streams` present or absent as in the model with the same
// bytes, the same id ranges, and nothing else listed.
testing::AssertionResult EngineMatches(ArchiveEngine* engine, const Model& model,
                                       const std::set<uint32_t>& universe,
                                       const std::set<uint8_t>& streams);

// Deterministic test bytes.
Bytes SeededBytes(uint32_t seed, size_t bytes);

// Decoded view of the current table and directory of a stored image, for
// tests that damage an image on purpose. Write() stores both back (the
// directory where it was read, keeping its size; the table at the header's
// offset) with fresh checksums, so the damage passes every checksum and
// reaches the deeper checks.
struct StoredTables {
    ArchiveHeader header;
    std::vector<MftEntry> entries;
    std::vector<DirectoryRecord> records;
    uint64_t directoryOffset = 0;  // where Write puts the records back

    static StoredTables Read(const Bytes& image);
    void Write(Bytes* image) const;
};

ArchiveHeader ImageHeader(const Bytes& image);
void ImageSetHeader(Bytes* image, const ArchiveHeader& header);
