// Internals of the archive file layer shared by its files (ExeArchive.cpp,
// ExeArchiveStream.cpp, ExeArchiveCopy.cpp, ExeFileStandalone.cpp). Not for
// other modules. Everything here is touched only under ExeLayerLock(), but
// for the bytes of a buffer being read (checked by its completion before it
// takes the lock) or unpacked (see StreamLock).
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

// A reference-counted object of the layer; the last release destroys it.
struct ExeLayerObject {
    virtual ~ExeLayerObject() = default;
    uint32_t m_refCount = 1;
};
void ExeAddRef(ExeLayerObject* object);
void ExeRelease(ExeLayerObject* object);

enum EBufferOp : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };

// Whole contents of a stream or file; the data follow the record, then two
// zero bytes that are not part of the data.
struct alignas(16) FileBuffer {
    uint32_t m_refCount;    // holders, I/O in flight and the first lock
    bool m_bad;             // the contents failed their check
    uint32_t m_crc;         // what a read must produce, 0 for no check
    uint16_t m_extraBytes;  // trailer bytes at the end of the data
    NtConn* m_conn;         // of the I/O in flight
    uint32_t m_ioId;
    uint32_t m_lockCount;
    ExeLayerObject* m_owner;  // kept alive while the I/O is in flight
    uint32_t m_totalBytes;
    uint32_t m_op;
    uint32_t m_allocBytes;
    // A stream's bytes being written: what its entry held before, put back
    // when the write fails (ArchiveEngineWriteFailed).
    ArchiveStreamUndo m_undo;

    uint8_t* Data() {
        return reinterpret_cast<uint8_t*>(this + 1);
    }
};

// The largest buffer BufferNew makes (the allocator's limit less the header
// and the two zero bytes behind the data).
constexpr uint32_t FILE_BUFFER_MAX_BYTES = 0x7fffffff - sizeof(FileBuffer) - 3;
FileBuffer* BufferNew(uint32_t bytes);
FileBuffer* BufferFromData(const void* data);
void BufferAddRef(FileBuffer* buffer);
void BufferRelease(FileBuffer* buffer);
void BufferLock(FileBuffer* buffer);
void BufferUnlock(FileBuffer* buffer);
// Sets m_totalBytes and the two zero bytes behind the data.
void BufferSetBytes(FileBuffer* buffer, uint32_t bytes);
// Starts reading or writing bytes at offset of conn into or from the buffer
// (data = buffer data + dataOffset). param (may be null) is the notify
// parameter of the operation (its completion is called first).
void BufferStartRead(FileBuffer* buffer, ExeLayerObject* owner, NtConn* conn, uint64_t offset,
                     uint32_t bytes);
void BufferStartWrite(FileBuffer* buffer, ExeLayerObject* owner, NtConn* conn, uint64_t offset,
                      uint32_t dataOffset, uint32_t bytes, uintptr_t param);

enum EObjectKind : uint32_t { KIND_STANDALONE = 0, KIND_ARCHIVE = 1 };

// Fields common to archives and standalone files.
struct ExeObjectBase : ExeLayerObject {
    char16_t* m_path = nullptr;  // owned; the key of the open-files table
    NtConn* m_conn = nullptr;
    uint32_t m_openError = 0;  // why only a read-only open was possible, else 0
    uint32_t m_ioCount = 0;    // operations in flight that call back; > 0 holds a reference
    uint32_t m_kind = 0;
    uint64_t m_time = 0;
    uint64_t m_size = 0;  // at open
    bool m_readOnlyConn = false;

    ~ExeObjectBase() override;
    virtual void OnIo(uint32_t code, void* info) = 0;
};

void ObjectIoBegin(ExeObjectBase* object);
void ObjectIoEnd(ExeObjectBase* object);

struct StreamObject;
struct PendingWrite;
struct PackPool;

struct ExeArchive : ExeObjectBase {
    StreamObject* m_activeFile = nullptr;
    ArchiveEngine* m_engine = nullptr;
    bool m_writable = false;
    bool m_changed = false;
    std::unordered_map<uint32_t, StreamObject*> m_streams;  // by entry index
    ArchiveOpenReport m_report{};
    std::u16string m_asidePath;  // where the unusable old file was kept, empty when none
    uint32_t m_transfers = 0;    // stream reads and writes in flight
    uint32_t m_userRefs = 0;     // opens not yet released (the rest are the layer's own)
    // Writes not yet stored, in the order they were made (ExeArchivePending.cpp).
    PendingWrite* m_pendingHead = nullptr;
    PendingWrite* m_pendingTail = nullptr;
    uint32_t m_pendingCount = 0;
    uint64_t m_pendingBytes = 0;     // their plain bytes
    PackPool* m_packPool = nullptr;  // the packing threads, from the first write-behind

    ~ExeArchive() override;
    void OnIo(uint32_t code, void* info) override;
};

struct ExeStream : ExeLayerObject {};

struct StreamObject : ExeStream {
    bool m_set = false;  // m_uniqueId is valid and the object is in the stream table
    uint32_t m_uniqueId = 0;
    ExeArchive* m_archive = nullptr;  // a reference
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    uint32_t m_unpacking = 0;      // locks unpacking m_buffer outside the layer's lock
    uint32_t m_pendingWrites = 0;  // writes of the stream not yet stored
    FileBuffer* m_buffer = nullptr;

    StreamObject(ExeArchive* archive, uint32_t fileId, uint8_t stream);
    ~StreamObject() override;
    uint32_t GetUniqueStreamId() const {
        return m_uniqueId;
    }
};

// The open stream object of entry index for (fileId, stream), or null. An
// object left in the table by a stream deleted meanwhile (its entry now
// names another stream) leaves the table here.
StreamObject* ArchiveFindStreamObject(ExeArchive* archive, uint32_t index, uint32_t fileId,
                                      uint8_t stream);
void ArchiveEnterStream(ExeArchive* archive, StreamObject* object, uint32_t index);

struct QueuedWrite {
    uint64_t offset;
    uint32_t bytes;
    bool flushBeforeIssue;
    FileBuffer* buffer;  // null for a truncation
};

struct ExeFile : ExeObjectBase {
    FileBuffer* m_buffer = nullptr;
    uint32_t m_flushCount = 0;
    uint32_t m_writeCount = 0;
    std::deque<QueuedWrite> m_queue;
    uint64_t m_writtenExtent = 0;
    uint64_t m_logicalSize = 0;

    ~ExeFile() override;
    void OnIo(uint32_t code, void* info) override;
};

// The layer's lock.
CCritSect& ExeLayerLock();
// Leaves the lock (held once by the caller) until the next completion of the
// layer, then enters it again.
void ExeWaitForCompletion();
// As ExeWaitForCompletion on any thread, also one that may not wait: only
// for a wake-up that comes without I/O (a packing thread's compression).
void ExeWaitForWakeUp();
// Wakes every ExeWaitForCompletion, as a completion does: for state that
// changes outside a completion (an unpacking that finished). Called under
// the lock, after the change.
void ExeSignalWaiters();
// Waits while reads and writes in flight are at or above the throttle.
void ExeThrottleWait();
void ExeSetThrottle(uint32_t bytes);
// Flushes the object's file and waits for the flush; returns its FILE_* code.
uint32_t ExeFlushAndWait(ExeObjectBase* object);

// Open-files table.
ExeObjectBase* ExeFindOpen(const char16_t* path);
void ExeEnterOpenTable(ExeObjectBase* object);
// Opens the connection of a new object and enters it in the table.
bool ExeObjectOpenConn(ExeObjectBase* object, const char16_t* path, uint32_t flags,
                       uint32_t* error);

// The notify procedure of every connection of the layer.
uint32_t ExeNotifyProc(NtConn* conn, uint32_t code, void* info, uintptr_t* userData);

// Stream internals (ExeArchiveStream.cpp).
const uint8_t* StreamLock(StreamObject* object, uint32_t* bytes, uint16_t* extraBytes, bool raw);
// The buffer a write stores: the data packed by the store policy, or raw
// (with EXE_WRITE_PLAIN or when packing does not pay). Touches nothing but
// the caller's data and a new buffer, so it runs outside the layer's lock.
FileBuffer* StreamPrepare(const void* data, uint32_t bytes, uint32_t flags);
// The buffer a write of already packed data stores (see
// ExeArchiveFileWritePacked); outside the lock too.
FileBuffer* StreamPreparePacked(const void* data, uint32_t bytes, const void* packed,
                                uint32_t packedBytes);
// As StreamPrepare for a buffer holding the plain bytes, whose reference it
// takes: returns it when the bytes are stored raw (no copy), else the
// packed buffer; with scratch room for the bytes (scratchBytes, may be 0)
// the packed bytes replace the plain ones in the same buffer. Outside the
// lock (nobody else holds the buffer).
FileBuffer* StreamPrepareBuffer(FileBuffer* plain, uint8_t* scratch, uint32_t scratchBytes);
// Whether ExeArchiveFileWritePacked stores packed as given.
bool StreamPackedPays(uint32_t bytes, uint32_t packedBytes);
// The stream object a write of (fileId, stream) stores into, with a
// reference for the caller: the object of the stream's latest pending
// write, else the open object of the stored stream, else a new one (which
// enters the stream table when the write is stored).
StreamObject* StreamObjectForWrite(ExeArchive* archive, uint32_t fileId, uint8_t stream);
// Stores a buffer from StreamPrepare into object (from StreamObjectForWrite),
// taking the buffer's reference; the caller keeps its reference on object.
void StreamStore(ExeArchive* archive, uint32_t fileId, uint8_t stream, StreamObject* object,
                 FileBuffer* buffer);

// Pending writes (ExeArchivePending.cpp). Before a write of plain bytes is
// handed over, the oldest pending writes are stored (compressed by the
// caller when no packing thread has them) until bytes fit under the limit;
// this may leave the lock. A write hands its buffer over: plain bytes to
// compress (packed false) or a buffer ready to store; this does not leave
// the lock.
void PendingMakeRoom(ExeArchive* archive, uint32_t bytes);
void PendingWriteAdd(ExeArchive* archive, uint32_t fileId, uint8_t stream, StreamObject* object,
                     FileBuffer* buffer, bool packed);
// Whether a write of bytes should be handed to the packing threads.
bool PendingUsePool(uint32_t bytes, uint32_t flags);
// Stores every pending write of the archive / every one up to the last of
// the object's stream, compressing on the calling thread what no packing
// thread has started and waiting for what one has. The caller holds the
// layer's lock once; it is left while compressing or waiting.
void PendingStoreAll(ExeArchive* archive);
void PendingStoreStream(StreamObject* object);
// The pending write of (fileId, stream) made last, or null: of that file
// id, or of another id linked to the same content.
PendingWrite* PendingFind(ExeArchive* archive, uint32_t fileId, uint8_t stream);
StreamObject* PendingObject(PendingWrite* write);
// Stores what the archive's finished writes allow without waiting.
void PendingStoreReady(ExeArchive* archive);
// Ends the archive's packing threads (after PendingStoreAll); waits for
// them when the caller may wait.
void PendingStopPool(ExeArchive* archive);
void StreamStoreRaw(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                    uint32_t bytes, uint16_t extraBytes);
