// The archive file layer: the process-wide lock, the open-files table, file
// buffers and their I/O, the completion procedure, and archive objects with
// the I/O procedures their engine works through.
//
// Invariants:
// - All state of the layer is touched only under s_lock; completions take
//   it too. The lock is left only by ExeWaitForCompletion, the throttle,
//   the unpacking of a locked stream (ExeArchiveStream.cpp) and the
//   compression of a pending write (ExeArchivePending.cpp). (A write packs
//   its data into a new buffer before taking the lock: that buffer is not
//   shared until it is stored; a read's completion checks the bytes of its
//   buffer before taking it: nobody else touches them until it is handled.)
// - An object lives while anything may still call back into it: each read
//   or write in flight holds a reference on its buffer's owner, each flush
//   or marker an I/O count (which holds one reference on the object).
// - A buffer is never read and written at once; a buffer being read is
//   never handed out before its read completed.
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Bounds the search in IoProcMoveAside: n runs from 0 to 999, so the names tried are ".bad", then
// ".bad.1" up to ".bad.999", 1000 in all.
constexpr unsigned EXE_ASIDE_MAX_NAMES = 1000;

// Held while objects, buffers and the tables are touched. s_waitMutex is separate and guards just
// s_generation, so a thread can go to sleep on s_waitCv after it has left s_lock.
CCritSect s_lock;
std::mutex s_waitMutex;
std::condition_variable s_waitCv;
// Counts signals. A waiter remembers the value it saw and sleeps until it differs, so a signal
// that comes between leaving s_lock and starting to wait is not lost.
uint64_t s_generation = 0;

// Sum of the requested bytes of buffer reads and writes whose completion is not handled yet.
// BufferBeginIo adds and BufferComplete subtracts; flushes, markers and synchronous transfers are
// not counted.
uint32_t s_bytesInFlight = 0;
// Limit that ExeThrottleWait compares with s_bytesInFlight; 0 turns throttling off.
uint32_t s_throttle = 0;

// Maps a path to its open object. The table holds no references: an object takes itself out in its
// destructor. The map is allocated once and never deleted, so it can still be used by objects that
// are destroyed while the process exits.
std::unordered_map<std::u16string, ExeObjectBase*>& OpenTable() {
    static auto* s_table = new std::unordered_map<std::u16string, ExeObjectBase*>;
    return *s_table;
}

// Wakes all waiters, because they may wait for different things. Each one checks its own condition
// again under s_lock and goes back to sleep if it does not hold yet.
void SignalCompletion() {
    {
        std::lock_guard<std::mutex> lock(s_waitMutex);
        ++s_generation;
    }
    s_waitCv.notify_all();
}

// A flush whose completion someone waits for (setSize, ExeFileFlushWait).
struct SyncFlush {
    bool done = false;
    uint32_t error = 0;
};
// SyncFlush holds a uint32_t and is therefore aligned to more than one byte, which leaves the low
// bit of its address free. A sync at 0x1000 travels as 0x1001; the engine's own flushes pass 0 and
// so have the bit clear.
constexpr uintptr_t SYNC_FLUSH_TAG = 1;  // low bit of a flush's parameter

}  // namespace

CCritSect& ExeLayerLock() {
    return s_lock;
}

void ExeSignalWaiters() {
    SignalCompletion();
}

void ExeWaitForCompletion() {
    IoAssertCanWait();
    ExeWaitForWakeUp();
}

// Called with s_lock held and returns with it held, but leaves it in between: whatever the caller
// read from the layer before may have changed. One signal of any kind ends the wait, so callers
// loop on their own condition.
void ExeWaitForWakeUp() {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(s_waitMutex);
        // The generation is read before s_lock is left. A completion changes state under s_lock
        // and signals afterwards, so whatever the caller has not seen yet will still raise the
        // number above this value.
        generation = s_generation;
    }
    s_lock.Leave();
    {
        std::unique_lock<std::mutex> lock(s_waitMutex);
        s_waitCv.wait(lock, [&] { return s_generation != generation; });
    }
    s_lock.Enter();
}

// Checks the bytes already in flight, not the request about to be made, so the limit can be passed
// by one request: with a limit of 1000 and 900 in flight, a read of 500 goes ahead and makes it
// 1400. The first pass sleeps 0, later ones 1. The lock is left during the sleep, so look up
// indexes and objects after this call.
void ExeThrottleWait() {
    for (uint32_t delay = 0; s_throttle && s_bytesInFlight >= s_throttle; delay = 1) {
        s_lock.Leave();
        IoSleep(delay);
        s_lock.Enter();
    }
}

void ExeSetThrottle(uint32_t bytes) {
    CCritSectLock lock(s_lock);
    s_throttle = bytes;
}

uint32_t ExeArchiveGetBytesInFlight() {
    CCritSectLock lock(s_lock);
    return s_bytesInFlight;
}

// Waits for the buffer transfers of all objects in the layer, not of one archive. Flushes and
// markers may still be outstanding when it returns, since they add nothing to s_bytesInFlight.
void ExeArchiveWaitIdle() {
    CCritSectLock lock(s_lock);
    while (s_bytesInFlight)
        ExeWaitForCompletion();
}

// --- Objects -----------------------------------------------------------------------

void ExeAddRef(ExeLayerObject* object) {
    ASSERT_TEXT(object->m_refCount, "a released object is not used again");
    ++object->m_refCount;
}

// The last release deletes the object at once, under the layer's lock. A caller must not touch the
// object afterwards unless it holds another reference.
void ExeRelease(ExeLayerObject* object) {
    ASSERT_TEXT(object->m_refCount, "every release pairs with a reference");
    if (!--object->m_refCount)
        delete object;
}

// Only the step from 0 to 1 takes a reference. With two flushes under way m_ioCount is 2 but they
// share one reference, which ObjectIoEnd gives back when the second one ends.
void ObjectIoBegin(ExeObjectBase* object) {
    if (!object->m_ioCount++)
        ExeAddRef(object);
}

// May delete the object, so it has to be the last thing a completion does with it.
void ObjectIoEnd(ExeObjectBase* object) {
    ASSERT_TEXT(object->m_ioCount, "I/O counts pair");
    if (!--object->m_ioCount)
        ExeRelease(object);
}

ExeObjectBase::~ExeObjectBase() {
    // m_path is set only once a connection was opened, so an object whose open failed has nothing
    // to remove or free here.
    if (m_path) {
        auto& table = OpenTable();
        auto it = table.find(m_path);
        // The entry may belong to another object with the same path, or this object may never have
        // been entered, as when its engine did not load. Only its own entry is erased.
        if (it != table.end() && it->second == this)
            table.erase(it);
        MemFree(m_path);
    }
}

// Returns a borrowed pointer. A caller that keeps the object adds its own reference before it
// leaves the lock.
ExeObjectBase* ExeFindOpen(const char16_t* path) {
    auto& table = OpenTable();
    auto it = table.find(path);
    return it == table.end() ? nullptr : it->second;
}

void ExeEnterOpenTable(ExeObjectBase* object) {
    OpenTable()[object->m_path] = object;
}

// On failure the object keeps neither connection nor path, and the caller releases it.
// EXE_OPEN_WRITE wins when both flags are given; with neither flag, ioFlags stays 0 and the result
// of the open decides whether the connection is read-only.
bool ExeObjectOpenConn(ExeObjectBase* object, const char16_t* path, uint32_t flags,
                       uint32_t* error) {
    uint32_t ioFlags = 0;
    if (flags & EXE_OPEN_WRITE)
        ioFlags = IO_FILE_OPEN_WRITE;
    else if (flags & EXE_OPEN_READ_ONLY)
        ioFlags = IO_FILE_OPEN_READ_ONLY;
    uint32_t openError = 0;
    // The object's address is the connection's user data; ExeNotifyProc turns it back into the
    // object for each completion.
    NtConn* conn =
        IoFileOpen(path, ExeNotifyProc, &openError, ioFlags, reinterpret_cast<uintptr_t>(object),
                   &object->m_size, &object->m_time);
    if (!conn) {
        *error = openError ? openError : FILE_ERROR_ACCESS;
        return false;
    }
    object->m_conn = conn;
    // A connection can come back together with an error code. Unless writing was asked for, that
    // code is kept and marks the connection read-only, and a later open for writing gets it as its
    // error.
    object->m_openError = (flags & EXE_OPEN_WRITE) ? 0 : openError;
    object->m_readOnlyConn =
        !(flags & EXE_OPEN_WRITE) && (openError || (flags & EXE_OPEN_READ_ONLY));
    object->m_path = StrDup(path);
    return true;
}

// --- Buffers -----------------------------------------------------------------------

FileBuffer* BufferNew(uint32_t bytes) {
    ASSERT_TEXT(bytes <= FILE_BUFFER_MAX_BYTES, "buffers stay below the allocator's limit");
    // The header and the contents share one block, with two extra bytes for the terminator: a
    // buffer of 10 bytes takes the header plus 12. Only the header is cleared, so the contents are
    // undefined until they are read or copied in.
    auto* buffer = static_cast<FileBuffer*>(MEM_ALLOC(sizeof(FileBuffer) + bytes + 2, 0));
    memset(buffer, 0, sizeof(FileBuffer));
    buffer->m_refCount = 1;
    buffer->m_allocBytes = bytes;
    BufferSetBytes(buffer, bytes);
    return buffer;
}

// The header sits directly in front of the contents, so stepping back one FileBuffer finds it.
// This holds only for the exact pointer that Data() gave, not for one moved into the contents.
FileBuffer* BufferFromData(const void* data) {
    return reinterpret_cast<FileBuffer*>(const_cast<void*>(data)) - 1;
}

// Changes the length within the existing allocation. The two zero bytes move with it, so the
// contents always end in a terminator wide enough for a char16_t string.
void BufferSetBytes(FileBuffer* buffer, uint32_t bytes) {
    ASSERT_TEXT(bytes <= buffer->m_allocBytes, "contents fit their buffer");
    buffer->m_totalBytes = bytes;
    buffer->Data()[bytes] = 0;
    buffer->Data()[bytes + 1] = 0;
}

void BufferAddRef(FileBuffer* buffer) {
    ASSERT_TEXT(buffer->m_refCount, "a freed buffer is not used again");
    ++buffer->m_refCount;
}

void BufferRelease(FileBuffer* buffer) {
    ASSERT_TEXT(buffer->m_refCount, "every release pairs with a reference");
    if (--buffer->m_refCount)
        return;
    // The last reference cannot go during I/O or while locked, since BufferBeginIo and the first
    // BufferLock each hold one of their own. Reaching this point in either state means a reference
    // was released twice.
    ASSERT_TEXT(buffer->m_op == OP_READY && !buffer->m_lockCount,
                "an idle, unlocked buffer is freed");
    MemFree(buffer);
}

// All locks together hold one reference, taken by the first and dropped by the last. Locked
// contents therefore stay in memory even after the stream object that owned the buffer is gone.
void BufferLock(FileBuffer* buffer) {
    if (!buffer->m_lockCount++)
        BufferAddRef(buffer);
}

void BufferUnlock(FileBuffer* buffer) {
    ASSERT_TEXT(buffer->m_lockCount > 0, "m_lockCount > 0");
    if (!--buffer->m_lockCount)
        BufferRelease(buffer);
}

// Takes the two references that BufferComplete gives back: one keeps the buffer's memory valid for
// the transfer, the other keeps the owner alive. Call it before issuing the I/O, so that both are
// in place whenever the completion arrives.
static void BufferBeginIo(FileBuffer* buffer, ExeLayerObject* owner, NtConn* conn, uint32_t bytes,
                          uint32_t op) {
    ASSERT_TEXT(buffer->m_op == OP_READY, "a buffer is read or written once at a time");
    BufferAddRef(buffer);
    ExeAddRef(owner);
    buffer->m_owner = owner;
    buffer->m_conn = conn;
    buffer->m_op = op;
    s_bytesInFlight += bytes;
}

void BufferStartRead(FileBuffer* buffer, ExeLayerObject* owner, NtConn* conn, uint64_t offset,
                     uint32_t bytes) {
    // ReadIsGood computes the CRC over m_totalBytes, so a read of only part of the buffer could
    // not be checked.
    ASSERT_TEXT(bytes == buffer->m_totalBytes, "reads fill the whole buffer");
    BufferBeginIo(buffer, owner, conn, bytes, OP_READING);
    // Forgets the result of an earlier read. m_crc is left alone on purpose of the check: the
    // opener has already put the expected value there.
    buffer->m_bad = false;
    buffer->m_ioId = IoFileRead(conn, offset, buffer->Data(), bytes, IO_FILE_RW_NOTIFY,
                                reinterpret_cast<uintptr_t>(buffer));
    ASSERT_TEXT(buffer->m_ioId, "m_ioId");
}

void BufferStartWrite(FileBuffer* buffer, ExeLayerObject* owner, NtConn* conn, uint64_t offset,
                      uint32_t dataOffset, uint32_t bytes, uintptr_t) {
    // The sum is formed in 64 bits so that it cannot wrap: an offset of 0xFFFFFFF0 plus 0x20 bytes
    // gives 0x100000010 and fails the test, where 32 bits would give 0x10 and pass.
    ASSERT_TEXT(uint64_t(dataOffset) + bytes <= buffer->m_totalBytes,
                "writes come from the buffer's contents");
    // A value in m_crc is the expectation of a read that has not completed; the completion of a
    // read sets it back to 0, while that of a write leaves it.
    ASSERT_TEXT(!buffer->m_crc, "!m_crc");
    BufferBeginIo(buffer, owner, conn, bytes, OP_WRITING);
    buffer->m_ioId = IoFileWrite(conn, offset, buffer->Data() + dataOffset, bytes,
                                 IO_FILE_RW_NOTIFY, reinterpret_cast<uintptr_t>(buffer));
    ASSERT_TEXT(buffer->m_ioId, "m_ioId");
}

// Whether a finished read produced what its buffer expects: all its bytes,
// and the CRC when one is set. Runs before the layer's lock is taken: until
// the completion is handled nobody else touches a buffer being read, and
// m_crc was set before the read was issued.
static bool ReadIsGood(const FileBuffer* buffer, const IoFileRwInfo* info) {
    if (info->bytesDone != info->bytes)
        return false;
    // An m_crc of 0 means that no value is expected, and the bytes are then accepted as they are.
    return !buffer->m_crc ||
           Crc32(0, const_cast<FileBuffer*>(buffer)->Data(), buffer->m_totalBytes) == buffer->m_crc;
}

static void BufferComplete(FileBuffer* buffer, uint32_t code, const IoFileRwInfo* info,
                           bool readGood) {
    ASSERT_TEXT(buffer->m_op == (code == NOTIFY_FILE_READ ? OP_READING : OP_WRITING),
                "the completion matches the buffer's operation");
    // The buffer becomes idle before any reference is dropped, because BufferRelease asserts
    // OP_READY when it frees.
    buffer->m_op = OP_READY;
    // Subtracts the bytes requested, not bytesDone. BufferBeginIo added the request, so a short
    // transfer would otherwise leave a remainder in the count for good and ExeArchiveWaitIdle
    // would never return.
    s_bytesInFlight -= info->bytes;
    if (code == NOTIFY_FILE_READ) {
        // A failed read leaves an empty buffer with m_bad set, so that no holder sees partial or
        // damaged contents. ExeArchiveFileIsCorrupt tells this case from a stream that really is
        // empty.
        if (!readGood) {
            buffer->m_bad = true;
            buffer->m_extraBytes = 0;
            BufferSetBytes(buffer, 0);
        }
        buffer->m_crc = 0;
    }
    ExeLayerObject* owner = buffer->m_owner;
    buffer->m_owner = nullptr;
    // Releasing the owner may destroy it, and a stream object then drops its own reference on this
    // buffer. The reference of the I/O is still held at that point and goes last.
    ExeRelease(owner);
    BufferRelease(buffer);
}

// --- Completion --------------------------------------------------------------------

uint32_t ExeNotifyProc(NtConn*, uint32_t code, void* info, uintptr_t* userData) {
    // The check of a read is the costly part of its completion; it runs
    // before the lock so that other threads of the layer go on meanwhile.
    bool readGood = true;
    if (code == NOTIFY_FILE_READ) {
        auto* rw = static_cast<IoFileRwInfo*>(info);
        readGood = ReadIsGood(reinterpret_cast<FileBuffer*>(rw->userParam), rw);
    }
    {
        CCritSectLock lock(s_lock);
        auto* object = reinterpret_cast<ExeObjectBase*>(*userData);
        switch (code) {
            case NOTIFY_FILE_READ:
            case NOTIFY_FILE_WRITE: {
                auto* rw = static_cast<IoFileRwInfo*>(info);
                auto* buffer = reinterpret_cast<FileBuffer*>(rw->userParam);
                // A standalone object hears of its write while the buffer still carries its I/O
                // state and both references; BufferComplete may drop the last ones below.
                if (code == NOTIFY_FILE_WRITE && object->m_kind == KIND_STANDALONE)
                    object->OnIo(code, info);
                if (object->m_kind == KIND_ARCHIVE) {
                    auto* archive = static_cast<ExeArchive*>(object);
                    // Counted down before BufferComplete, which may release the last reference to
                    // the stream and through it to the archive. The object must not be used after
                    // that call.
                    --archive->m_transfers;
                    // A short write goes back to the engine with its undo data and offset. This
                    // has to come before m_undo is cleared and the buffer is possibly freed.
                    if (code == NOTIFY_FILE_WRITE && rw->bytesDone != rw->bytes &&
                        archive->m_engine)
                        ArchiveEngineWriteFailed(archive->m_engine, &buffer->m_undo, rw->offset);
                }
                if (code == NOTIFY_FILE_WRITE)
                    buffer->m_undo = {};  // written once; a later write brings its own
                BufferComplete(buffer, code, rw, readGood);
                break;
            }
            case NOTIFY_FILE_FLUSH: {
                auto* flush = static_cast<IoFileFlushInfo*>(info);
                if (flush->userParam & SYNC_FLUSH_TAG) {
                    // Clears the tag to get back the SyncFlush on the stack of FlushAndWait. The
                    // waiter needs s_lock to see done, so it cannot return and invalidate the
                    // address before this case is finished.
                    auto* sync = reinterpret_cast<SyncFlush*>(flush->userParam & ~SYNC_FLUSH_TAG);
                    sync->error = flush->error;
                    sync->done = true;
                    ObjectIoEnd(object);
                } else {
                    object->OnIo(code, info);
                }
                break;
            }
            case NOTIFY_FILE_MARK:
                object->OnIo(code, info);
                break;
            default:
                FATAL_SWITCH(code);
        }
    }
    // Signals after s_lock is left, so that woken threads can take it right away. Only globals are
    // used here, as the object may already be deleted.
    SignalCompletion();
    return 0;
}

// A flush of object's file that the caller waits for; returns its FILE_* code.
static uint32_t FlushAndWait(ExeObjectBase* object, uint64_t truncateSize) {
    SyncFlush sync;
    ObjectIoBegin(object);
    IoFileFlush(object->m_conn, truncateSize, 1,
                reinterpret_cast<uintptr_t>(&sync) | SYNC_FLUSH_TAG);
    // Wake-ups come from any completion in the layer, so done is tested each time. Returning
    // earlier would leave the flush with the address of a dead stack variable.
    while (!sync.done)
        ExeWaitForCompletion();
    return sync.error;
}

// --- Archive I/O procedures --------------------------------------------------------

static ExeArchive* AsArchive(void* context) {
    return static_cast<ExeArchive*>(context);
}

// Starts a flush and returns. The count taken here is ended by ExeArchive::OnIo, after the engine
// was told; the parameter 0 leads ExeNotifyProc there instead of to a waiter.
static void IoProcFlush(void* context) {
    ExeArchive* archive = AsArchive(context);
    ObjectIoBegin(archive);
    IoFileFlush(archive->m_conn, IO_FILE_DONT_TRUNCATE, 1, 0);
}

// Queues a marker in the same way as a flush: its completion reaches the engine through OnIo,
// which also ends the count.
static void IoProcNotify(void* context) {
    ExeArchive* archive = AsArchive(context);
    ObjectIoBegin(archive);
    IoFileNotify(archive->m_conn, 1, 0);
}

static void IoProcReadAsync(void* context, uint64_t offset, void* buffer, uint32_t bytes) {
    ExeArchive* archive = AsArchive(context);
    ASSERT_TEXT(bytes, "bytes");
    // The engine knows only a data pointer, while a transfer needs the FileBuffer around it.
    // ExeArchiveFileOpen sets m_activeFile just for the call into the engine to make that link,
    // and the assertion catches reads to any other address.
    StreamObject* active = archive->m_activeFile;
    ASSERT_TEXT(active && active->m_buffer && buffer == active->m_buffer->Data(),
                "reads go into the active stream's buffer");
    ++archive->m_transfers;
    // The stream object is the owner of the read. It holds a reference on its archive, so the
    // archive outlives the transfer as well.
    BufferStartRead(active->m_buffer, active, archive->m_conn, offset, bytes);
}

static bool IoProcReadSync(void* context, uint64_t offset, void* buffer, uint32_t bytes) {
    ASSERT_TEXT(bytes, "bytes");
    return IoFileRead(AsArchive(context)->m_conn, offset, buffer, bytes, IO_FILE_RW_SYNC, 0) != 0;
}

static void IoProcWriteAsync(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchive* archive = AsArchive(context);
    ASSERT_TEXT(bytes, "bytes");
    StreamObject* active = archive->m_activeFile;
    ++archive->m_transfers;
    // Data that is the active stream's own buffer is written straight from it: the transfer holds
    // a reference on the buffer, so no copy is needed.
    if (active && active->m_buffer && data == active->m_buffer->Data()) {
        BufferStartWrite(active->m_buffer, active, archive->m_conn, offset, 0, bytes, 0);
        return;
    }
    // Other data may be gone or changed once this call returns, so it is copied. The copy starts
    // with one reference, the transfer makes it two, the release below leaves one, and the
    // completion frees it.
    FileBuffer* copy = BufferNew(bytes);
    memcpy(copy->Data(), data, bytes);
    BufferStartWrite(copy, archive, archive->m_conn, offset, 0, bytes, 0);
    BufferRelease(copy);
}

static bool IoProcWriteSync(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    ASSERT_TEXT(bytes, "bytes");
    return IoFileWrite(AsArchive(context)->m_conn, offset, data, bytes, IO_FILE_RW_SYNC, 0) != 0;
}

// The new size travels with a flush, and success is reported only after that flush completed. The
// engine must expect the lock to be left during this call.
static bool IoProcSetSize(void* context, uint64_t bytes) {
    return FlushAndWait(AsArchive(context), bytes) == FILE_SUCCESS;
}

// Renames the file to the first free name of "<path>.bad", "<path>.bad.1",
// ... (an older one is never replaced: it may be the only copy of someone's
// data) and goes on with a new, empty file at the original path.
static bool IoProcMoveAside(void* context) {
    ExeArchive* archive = AsArchive(context);
    std::u16string aside;
    for (unsigned n = 0;; ++n) {
        if (n == EXE_ASIDE_MAX_NAMES) {
            LogMsg(LOG_ERROR, "Archive '%S': no free name to keep it aside", archive->m_path);
            return false;
        }
        aside = archive->m_path;
        aside += u".bad";
        if (n) {
            char number[16];
            StrPrintf(number, sizeof(number), ".%u", n);
            for (const char* c = number; *c; ++c)
                aside += char16_t(*c);
        }
        // A name counts as free when its attributes cannot be read, so a directory of that name is
        // passed over like a file.
        if (OsGetFileAttributes(aside.c_str()) == INVALID_FILE_ATTRIBUTES)
            break;
    }
    if (!OsMoveFile(archive->m_path, aside.c_str())) {
        LogMsg(LOG_ERROR, "Archive '%S' could not be renamed to '%S'", archive->m_path,
               aside.c_str());
        return false;
    }
    uint32_t error = 0;
    uint64_t size = 0, time = 0;
    // The new connection gets the same completion procedure and the same object as the first, so
    // its I/O is handled like before.
    NtConn* conn = IoFileOpen(archive->m_path, ExeNotifyProc, &error, IO_FILE_OPEN_WRITE,
                              reinterpret_cast<uintptr_t>(archive), &size, &time);
    if (!conn) {
        LogMsg(LOG_ERROR, "Archive '%S' could not be created (error %u)", archive->m_path, error);
        return false;
    }
    // Closed without truncation, so the file that was set aside keeps its full length.
    IoFileClose(archive->m_conn, IO_FILE_DONT_TRUNCATE);
    archive->m_conn = conn;
    archive->m_time = time;
    archive->m_asidePath = aside;
    LogMsg(LOG_ERROR, "Archive '%S' was not usable; kept as '%S'", archive->m_path, aside.c_str());
    return true;
}

// --- Archive objects ---------------------------------------------------------------

StreamObject::StreamObject(ExeArchive* archive, uint32_t fileId, uint8_t stream)
    : m_archive(archive), m_fileId(fileId), m_stream(stream) {
    // Each stream object keeps its archive alive, so an archive can be destroyed only after the
    // last of its streams.
    ExeAddRef(archive);
}

StreamObject::~StreamObject() {
    // m_set tells whether the object was left in the table. The comparison with this matters
    // because ArchiveEnterStream may since have put another object under the same index.
    if (m_set) {
        auto it = m_archive->m_streams.find(m_uniqueId);
        if (it != m_archive->m_streams.end() && it->second == this)
            m_archive->m_streams.erase(it);
    }
    if (m_buffer)
        BufferRelease(m_buffer);
    // Comes last: it may destroy the archive, whose stream table was used above.
    ExeRelease(m_archive);
}

// Looks up by entry index alone, so file ids that lead to the same entry share one object and one
// buffer. No reference is added; the caller does that.
StreamObject* ArchiveFindStreamObject(ExeArchive* archive, uint32_t index, uint32_t, uint8_t) {
    auto it = archive->m_streams.find(index);
    return it == archive->m_streams.end() ? nullptr : it->second;
}

// The table takes no reference, and an object already entered under the index is simply replaced
// there. Its holders keep it, and its destructor leaves the new entry alone.
void ArchiveEnterStream(ExeArchive* archive, StreamObject* object, uint32_t index) {
    object->m_set = true;
    object->m_uniqueId = index;
    archive->m_streams[index] = object;
}

// After a delete or link: open streams whose entry no longer holds their
// stream leave the table, so that a reused entry index never reaches them.
// Their holders keep the contents they have.
static void PurgeDeletedStreams(ExeArchive* archive) {
    const TArray<MftEntry>& entries = archive->m_engine->m_entryArray;
    for (auto it = archive->m_streams.begin(); it != archive->m_streams.end();) {
        StreamObject* object = it->second;
        uint32_t index = it->first;
        // The stream number is compared too, because an index may already be in use again: if
        // entry 7 held stream 0 and now holds stream 1, the object opened for stream 0 must leave.
        bool alive = index < entries.Count() && (entries[index].flags & FLAG_ENTRY_USED) &&
                     entries[index].stream == object->m_stream;
        if (alive) {
            ++it;
            continue;
        }
        // Clearing m_set keeps the destructor from looking for an entry that is gone. Erasing
        // deletes no object, since the table holds no references.
        object->m_set = false;
        it = archive->m_streams.erase(it);
    }
}

ExeArchive::~ExeArchive() {
    // Streams hold references on the archive, so any left here mean that the references are out of
    // balance. They are listed for the error dump before the assertion stops the program.
    if (!m_streams.empty()) {
        std::string text;
        for (auto& [index, object] : m_streams) {
            char line[64];
            StrPrintf(line, sizeof(line), "File 0x%x:0x%x\n", object->m_fileId,
                      unsigned(object->m_stream));
            text += line;
        }
        ErrDumpAddSection("Open files", text.c_str());
        ASSERT_TEXT(false, "!m_hashTable.Head()");
    }
    uint64_t truncate = IO_FILE_DONT_TRUNCATE;
    // The engine is closed while m_conn is still open, since its I/O procedures work through it.
    // The end it returns becomes the file's length only if the archive was changed over a writable
    // connection; otherwise the length stays as it is.
    if (m_engine) {
        uint64_t end = ArchiveEngineClose(m_engine);
        if (m_changed && !m_readOnlyConn)
            truncate = end;
    }
    if (m_conn)
        IoFileClose(m_conn, truncate);
}

// The engine is told first and the count ended last, because that may delete this object. A marker
// carries no error and is passed on as 0.
void ExeArchive::OnIo(uint32_t code, void* info) {
    uint32_t error = code == NOTIFY_FILE_FLUSH ? static_cast<IoFileFlushInfo*>(info)->error : 0;
    ArchiveEngineOnIo(m_engine, code, error);
    ObjectIoEnd(this);
}

static bool CanWrite(const ExeArchive* archive) {
    return archive->m_engine && ArchiveIoCanWrite(archive->m_engine->m_io);
}

// An archive that is already open is shared: the caller gets the same object, its report from the
// first load, and no new load takes place. On failure the result is null and error holds the
// reason.
ExeArchive* ExeArchiveOpenEx(const char16_t* path, uint32_t flags, uint32_t* error,
                             ArchiveRepairProc progress, ArchiveOpenReport* report) {
    ASSERT_TEXT(path && *path, "path");
    uint32_t localError;
    if (!error)
        error = &localError;
    *error = FILE_SUCCESS;
    if (report)
        *report = {};
    CCritSectLock lock(s_lock);
    if (ExeObjectBase* found = ExeFindOpen(path)) {
        if (found->m_kind != KIND_ARCHIVE) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        // The existing connection cannot be upgraded to writing, so the request fails with the
        // code that made it read-only, or as a sharing error when read-only access was asked for.
        if ((flags & EXE_OPEN_WRITE) && found->m_readOnlyConn) {
            *error = found->m_openError ? found->m_openError : FILE_ERROR_SHARING;
            return nullptr;
        }
        auto* archive = static_cast<ExeArchive*>(found);
        ExeAddRef(archive);
        // Two counts are kept: m_refCount governs the object's life, m_userRefs counts only the
        // users' opens. In-flight I/O and open streams raise just the first, so the last user's
        // release can be recognised.
        ++archive->m_userRefs;
        if (report)
            *report = archive->m_report;
        return archive;
    }
    auto* archive = new ExeArchive;
    archive->m_kind = KIND_ARCHIVE;
    if (!ExeObjectOpenConn(archive, path, flags, error)) {
        ExeRelease(archive);
        return nullptr;
    }
    archive->m_writable = (flags & EXE_OPEN_WRITE) != 0;
    ArchiveIo io{};
    io.context = archive;
    io.readAsync = IoProcReadAsync;
    io.readSync = IoProcReadSync;
    // The ArchiveIo was cleared above, so on a read-only connection the writing procedures stay
    // null and the engine has no way to change the file.
    if (!archive->m_readOnlyConn) {
        io.flush = IoProcFlush;
        io.notify = IoProcNotify;
        io.writeAsync = IoProcWriteAsync;
        io.writeSync = IoProcWriteSync;
        io.setSize = IoProcSetSize;
        io.moveAside = IoProcMoveAside;
    }
    // The object enters the open-files table only with a loaded engine: a
    // load may wait for a flush, and nobody may find it half made.
    archive->m_engine =
        ArchiveEngineOpen(archive->m_size, archive->m_writable, io, progress, &archive->m_report);
    // Filled in before the engine is checked, so the caller gets the report of a failed load too.
    if (report)
        *report = archive->m_report;
    if (!archive->m_engine) {
        *error = EXE_ERROR_NOT_ARCHIVE;
        ExeRelease(archive);
        return nullptr;
    }
    ExeEnterOpenTable(archive);
    archive->m_userRefs = 1;
    return archive;
}

ExeArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                           ArchiveRepairProc progress) {
    return ExeArchiveOpenEx(path, flags, error, progress, nullptr);
}

void ExeArchiveAddRef(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    ExeAddRef(archive);
    ++archive->m_userRefs;
}

// Loops until the engine is clean and idle or its writing has failed. Changes made by other
// threads during a wait make it dirty again and lead to another commit, so on true nothing is left
// uncommitted in the engine. An archive that cannot write has nothing to do and returns true.
static bool FlushLocked(ExeArchive* archive) {
    if (!CanWrite(archive))
        return true;
    ArchiveEngine* engine = archive->m_engine;
    for (;;) {
        if (engine->m_writeState == STATE_FAILED)
            return false;
        if (engine->m_dirty && engine->m_writeState == STATE_READY)
            ArchiveEngineCommit(engine);
        // Tested again right after the commit, since waiting when nothing is under way could sleep
        // without anything to end it.
        if (!engine->m_dirty && engine->m_writeState == STATE_READY)
            return true;
        ExeWaitForCompletion();
    }
}

// The last user's release commits what is left and, when the caller may
// wait, lets every transfer finish, so that the file is closed when it
// returns and a new open reads it afresh.
void ExeArchiveRelease(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(archive->m_userRefs, "every release pairs with an open");
    if (!--archive->m_userRefs) {
        PendingStoreAll(archive);
        PendingStopPool(archive);
    }
    // Storing and stopping leave the lock: the archive may have been opened
    // again meanwhile.
    if (!archive->m_userRefs) {
        // A thread that may not wait only logs uncommitted changes. Transfers still under way hold
        // their own references, so the file is closed by the completion that drops the last one.
        if (!IoCanWait()) {
            if (archive->m_engine && archive->m_engine->m_dirty)
                LogMsg(LOG_ERROR, "Archive '%S' closed with changes that were not committed",
                       archive->m_path);
        } else {
            if (archive->m_engine && archive->m_engine->m_dirty)
                FlushLocked(archive);
            // m_transfers covers reads and writes, m_ioCount flushes and markers. Once both are 0
            // no I/O holds a reference on the archive any more.
            while (archive->m_transfers || archive->m_ioCount)
                ExeWaitForCompletion();
        }
    }
    // The caller's reference is held until here, which keeps the archive valid through all the
    // waits above.
    ExeRelease(archive);
}

bool ExeArchiveFlush(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    // Pending writes are not yet part of the engine's state, so it would not count as dirty for
    // them. They are stored first so that the commit includes them.
    PendingStoreAll(archive);
    return FlushLocked(archive);
}

// Appends to ids without clearing it. Pending writes are stored first so that they appear in the
// list with their final sizes.
void ExeArchiveGetIds(ExeArchive* archive, TArray<ExeArchiveIdInfo>* ids) {
    ASSERT_TEXT(archive && ids, "archive && ids");
    CCritSectLock lock(s_lock);
    PendingStoreAll(archive);
    const ArchiveEngine* engine = archive->m_engine;
    const CArchiveDirectory& directory = engine->m_directory;
    std::vector<ExeArchiveIdInfo> found;
    for (unsigned slot = 0; slot < directory.SlotCount(); ++slot) {
        const DirectoryRecord& record = directory.Record(slot);
        if (record.fileId == FILE_ID_UNUSED)
            continue;
        // One file's streams form a chain through nextStream, starting at the directory record's
        // entry; index 0 ends the chain.
        for (uint32_t index = record.mftIndex; index;
             index = engine->m_entryArray[index].nextStream) {
            const MftEntry& entry = engine->m_entryArray[index];
            found.push_back({record.fileId, entry.stream, entry.size, entry.extraBytes, entry.crc});
        }
    }
    // Slot order says nothing about ids, so the result is sorted by file id and then by stream:
    // (5,1), (3,0), (5,0) becomes (3,0), (5,0), (5,1).
    std::sort(found.begin(), found.end(), [](const ExeArchiveIdInfo& a, const ExeArchiveIdInfo& b) {
        return a.fileId != b.fileId ? a.fileId < b.fileId : a.stream < b.stream;
    });
    for (const ExeArchiveIdInfo& info : found)
        ids->Add(info);
}

bool ExeArchiveGetAsidePath(ExeArchive* archive, char16_t* path, unsigned chars) {
    ASSERT_TEXT(archive && path && chars, "archive && path");
    CCritSectLock lock(s_lock);
    // The terminating zero needs room as well: a path of 20 characters takes a buffer of 21. On
    // false the caller's buffer is left untouched.
    if (archive->m_asidePath.empty() || archive->m_asidePath.size() >= chars)
        return false;
    StrCopy(path, archive->m_asidePath.c_str(), chars);
    return true;
}

bool ExeArchiveIsHealthy(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    return archive->m_engine->m_writeState != STATE_FAILED;
}

// Never waits for I/O to finish, but moves the work on: it stores pending writes that are ready
// and starts a commit if the engine is dirty and idle. Calling it repeatedly therefore leads from
// pending to done or failed. An error code is given only for the failed state.
EExeCommitState ExeArchiveGetCommitState(ExeArchive* archive, uint32_t* error) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    if (error)
        *error = 0;
    if (!CanWrite(archive))
        return EXE_COMMIT_DONE;
    ArchiveEngine* engine = archive->m_engine;
    PendingStoreReady(archive);
    if (engine->m_writeState == STATE_FAILED) {
        if (error)
            *error = engine->m_failError;
        return EXE_COMMIT_FAILED;
    }
    if (engine->m_dirty && engine->m_writeState == STATE_READY)
        ArchiveEngineCommit(engine);
    return !archive->m_pendingHead && !engine->m_dirty && engine->m_writeState == STATE_READY
               ? EXE_COMMIT_DONE
               : EXE_COMMIT_PENDING;
}

// The answer means something once ExeArchiveFileIsReady returns true, because m_bad is cleared
// when a read starts and set only by its completion.
bool ExeArchiveFileIsCorrupt(ExeStream* opened) {
    ASSERT_TEXT(opened, "opened");
    CCritSectLock lock(s_lock);
    auto* object = static_cast<StreamObject*>(opened);
    return object->m_buffer && object->m_buffer->m_bad;
}

bool ExeArchiveIsWritable(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    return archive->m_writable;
}

uint64_t ExeArchiveGetTime(ExeArchive* archive) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    return archive->m_time;
}

bool ExeArchiveFileExists(ExeArchive* archive, uint32_t fileId, uint8_t stream) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    CCritSectLock lock(s_lock);
    uint32_t index;
    // A pending write is not in the engine's directory yet, so it is looked for first.
    return PendingFind(archive, fileId, stream) ||
           ArchiveEngineStreamExists(archive->m_engine, fileId, stream, &index);
}

bool ExeArchiveFileLink(ExeArchive* archive, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(linkFileId && existingFileId, "fileId");
    CCritSectLock lock(s_lock);
    PendingStoreAll(archive);
    // Set even if the link fails; it allows the destructor to cut the file to the end the engine
    // reports.
    archive->m_changed = true;
    bool linked = ArchiveEngineLink(archive->m_engine, linkFileId, existingFileId);
    PurgeDeletedStreams(archive);
    return linked;
}

bool ExeArchiveFileDelete(ExeArchive* archive, uint32_t fileId) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    CCritSectLock lock(s_lock);
    // Stored before deleting: a write still pending would otherwise reach the engine later and
    // bring the file back.
    PendingStoreAll(archive);
    archive->m_changed = true;
    bool deleted = ArchiveEngineDelete(archive->m_engine, fileId);
    PurgeDeletedStreams(archive);
    return deleted;
}

bool ExeArchiveFileQuery(ExeArchive* archive, uint32_t fileId, uint32_t* lowFileId,
                         uint32_t* highFileId) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(lowFileId && highFileId, "lowFileId && highFileId");
    CCritSectLock lock(s_lock);
    PendingStoreAll(archive);
    return ArchiveEngineQuery(archive->m_engine, fileId, lowFileId, highFileId);
}

void ExeArchiveSetAutoCommit(ExeArchive* archive, bool on) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(s_lock);
    if (CanWrite(archive))
        ArchiveEngineSetAutoCommit(archive->m_engine, on);
}

void ExeArchiveGetFiles(ExeArchive* archive, TArray<ArchiveFileInfo>* files) {
    ASSERT_TEXT(archive && files, "archive && files");
    CCritSectLock lock(s_lock);
    PendingStoreAll(archive);
    ArchiveEngineEnumerate(archive->m_engine, files);
}

// --- Streams -----------------------------------------------------------------------

bool ExeArchiveFileOpen(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                        ExeStream** opened) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(opened && !*opened, "opened must be 0");
    CCritSectLock lock(s_lock);
    PendingWrite* pending = PendingFind(archive, fileId, stream);
    if (!(flags & (EXE_OPEN_READ | EXE_OPEN_WRITE))) {
        uint32_t index;
        return pending || ArchiveEngineStreamExists(archive->m_engine, fileId, stream, &index);
    }
    if (!(flags & EXE_OPEN_READ))
        return true;
    if (pending)
        PendingStoreStream(PendingObject(pending));
    // Comes before the lookup because it may leave the lock: an index found earlier could belong
    // to another stream by now.
    ExeThrottleWait();
    uint32_t index, size;
    uint16_t extraBytes;
    // A missing stream is no failure when writing was asked for too: the result is true with
    // *opened still null.
    if (!ArchiveEngineFindStream(archive->m_engine, fileId, stream, &index, &size, &extraBytes))
        return (flags & EXE_OPEN_WRITE) != 0;
    StreamObject* object = ArchiveFindStreamObject(archive, index, fileId, stream);
    if (object) {
        // An open stream is shared with its buffer, which may still be waiting for its read.
        ExeAddRef(object);
    } else {
        object = new StreamObject(archive, fileId, stream);
        ArchiveEnterStream(archive, object, index);
        object->m_buffer = BufferNew(size);
        object->m_buffer->m_extraBytes = extraBytes;
        // An empty stream needs no read; its new buffer is already complete and ready.
        if (size) {
            // The expected CRC goes in before the read starts: its completion
            // checks it outside the lock.
            uint64_t offset;
            uint32_t entryBytes;
            uint16_t entryExtra;
            archive->m_engine->EntryInfo(index, &offset, &entryBytes, &entryExtra,
                                         &object->m_buffer->m_crc);
            // Set only around this call, so that IoProcReadAsync can find the buffer. Left set, it
            // would point to an object that may since have been deleted.
            archive->m_activeFile = object;
            ArchiveEngineReadStream(archive->m_engine, index, object->m_buffer->Data());
            archive->m_activeFile = nullptr;
        }
    }
    *opened = object;
    return true;
}

// A failed read counts as ready too, and so does a buffer being written, since its contents are
// there to be read.
bool ExeArchiveFileIsReady(ExeStream* opened) {
    ASSERT_TEXT(opened, "opened");
    CCritSectLock lock(s_lock);
    auto* object = static_cast<StreamObject*>(opened);
    return !object->m_buffer || object->m_buffer->m_op != OP_READING;
}

const uint8_t* ExeArchiveFileLock(ExeStream* opened, uint32_t* bytes) {
    ASSERT_TEXT(opened && bytes, "opened && bytes");
    CCritSectLock lock(s_lock);
    uint16_t extraBytes;
    return StreamLock(static_cast<StreamObject*>(opened), bytes, &extraBytes, false);
}

const uint8_t* ExeArchiveFileLockRaw(ExeStream* opened, uint32_t* bytes, uint16_t* extraBytes) {
    ASSERT_TEXT(opened && bytes && extraBytes, "opened && bytes && extraBytes");
    CCritSectLock lock(s_lock);
    return StreamLock(static_cast<StreamObject*>(opened), bytes, extraBytes, true);
}

// Sets the caller's pointer to null, so a second release does nothing and the pointer can be
// passed to ExeArchiveFileOpen again.
void ExeArchiveFileRelease(ExeArchive* archive, ExeStream** opened) {
    ASSERT_TEXT(archive && opened, "archive && opened");
    CCritSectLock lock(s_lock);
    if (*opened) {
        ExeRelease(*opened);
        *opened = nullptr;
    }
}

// Hands a prepared buffer (packed true) or plain bytes to compress to the
// archive's pending writes; with nothing pending, a prepared buffer is
// stored at once.
static void WriteBuffer(ExeArchive* archive, uint32_t fileId, uint8_t stream, FileBuffer* buffer,
                        bool packed, ExeStream** opened) {
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(CanWrite(archive), "writes need an archive opened for writing");
    ExeThrottleWait();
    // Only plain bytes have to wait for room among the pending writes; a packed buffer goes on
    // without it.
    if (!packed)
        PendingMakeRoom(archive, buffer->m_totalBytes);
    StreamObject* object = StreamObjectForWrite(archive, fileId, stream);
    // The caller gets a reference of its own only when it passed no stream. The one that came from
    // StreamObjectForWrite is dropped at the end of this function.
    if (!*opened) {
        *opened = object;
        ExeAddRef(object);
    }
    PendingWriteAdd(archive, fileId, stream, object, buffer, packed);
    ExeRelease(object);
}

// A copy of the caller's bytes for a packing thread.
static FileBuffer* PlainCopy(const void* data, uint32_t bytes) {
    FileBuffer* buffer = BufferNew(bytes);
    memcpy(buffer->Data(), data, bytes);
    return buffer;
}

// The result is always 0, as the data has not reached the file yet. Failed writing shows in
// ExeArchiveFlush and ExeArchiveGetCommitState.
uint32_t ExeArchiveFileWrite(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                             uint32_t bytes, uint32_t flags, ExeStream** opened) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(data || !bytes, "data");
    ASSERT_TEXT(opened, "opened");
    // Compressing is the slow part of a write: a packing thread does it, or
    // this thread before taking the lock, so that it does not hold up
    // completions or other threads.
    if (PendingUsePool(bytes, flags))
        WriteBuffer(archive, fileId, stream, PlainCopy(data, bytes), false, opened);
    else
        WriteBuffer(archive, fileId, stream, StreamPrepare(data, bytes, flags), true, opened);
    return 0;
}

uint32_t ExeArchiveFileWritePacked(ExeArchive* archive, uint32_t fileId, uint8_t stream,
                                   const void* data, uint32_t bytes, const void* packed,
                                   uint32_t packedBytes, ExeStream** opened) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(data || !bytes, "data");
    ASSERT_TEXT(packed || !packedBytes, "packed");
    ASSERT_TEXT(opened, "opened");
    // The caller's packed form is used if it is small enough to pay. If not, and the pool takes
    // writes of this size, the plain bytes are handed to a packing thread instead.
    if (!StreamPackedPays(bytes, packedBytes) && PendingUsePool(bytes, 0))
        WriteBuffer(archive, fileId, stream, PlainCopy(data, bytes), false, opened);
    else
        WriteBuffer(archive, fileId, stream, StreamPreparePacked(data, bytes, packed, packedBytes),
                    true, opened);
    return 0;
}

void ExeArchiveFileWriteRaw(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                            uint32_t bytes, uint16_t extraBytes) {
    ASSERT_TEXT(archive, "archive");
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(data || !bytes, "data");
    CCritSectLock lock(s_lock);
    ASSERT_TEXT(CanWrite(archive), "writes need an archive opened for writing");
    // Earlier writes are stored first, so that an older one of the same stream cannot land on top
    // of this one later.
    PendingStoreAll(archive);
    StreamStoreRaw(archive, fileId, stream, data, bytes, extraBytes);
}

// Takes the pointer exactly as the lock call returned it, because the buffer's header is found
// just in front of it. Null is accepted and does nothing.
void ExeFileUnlock(const void* data) {
    if (!data)
        return;
    CCritSectLock lock(s_lock);
    BufferUnlock(BufferFromData(data));
}

// --- Standalone flush (shared with ExeFileStandalone.cpp) ---------------------------

uint32_t ExeFlushAndWait(ExeObjectBase* object) {
    return FlushAndWait(object, IO_FILE_DONT_TRUNCATE);
}
