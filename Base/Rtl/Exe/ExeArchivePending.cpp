// Write-behind: an archive's pending writes and its packing threads.
//
// A write on a thread that may wait hands a copy of its bytes to the
// archive's pending list and returns; the packing threads (started at the
// archive's first such write, ended at its last release) compress them, and
// whoever finishes a compression stores every finished write at the head of
// the list. Callers that need a stream or the whole archive as written
// store the pending writes first (PendingStoreStream, PendingStoreAll),
// compressing themselves what no packing thread has started yet.
//
// Invariants:
// - Writes are stored in the order they were made: only the head of the
//   list is ever stored, and storing runs under the layer's lock without
//   leaving it (the engine's stream writes issue their I/O and return).
// - A pending write holds a reference on its stream object (which holds
//   one on the archive), so the archive lives until it is stored; the
//   object's m_pendingWrites counts its writes on the list.
// - m_pendingBytes (plain bytes on the list) stays at or below the pending
//   limit, except for a single write larger than the limit on an empty list.
// - Every structure here is touched under the layer's lock; the bytes of a
//   write being compressed belong to its compressing thread alone.
// - A packing thread waits on its own wake-up signal, without a time-out;
//   it is given when a write is added and the thread said it was idle, or
//   when the pool ends. Writes left queued while packing is held (tests)
//   are compressed by the next write's wake-up or by whoever stores them.
#include "Base/Os/Io.h"
#include "Base/Os/Lock.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <atomic>

enum EPendingState : uint32_t {
    PENDING_QUEUED = 0,  // plain bytes, nobody compresses them yet
    PENDING_PACKING = 1,
    PENDING_READY = 2,  // the buffer is what the store writes
};

struct PendingWrite {
    PendingWrite* m_next = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    uint32_t m_head = 0;               // the file id's content when the write was made, 0 for none
    StreamObject* m_object = nullptr;  // a reference
    FileBuffer* m_buffer = nullptr;    // plain bytes, then the buffer to store
    uint32_t m_plainBytes = 0;
    EPendingState m_state = PENDING_QUEUED;
};

struct PackSlot {
    PackPool* m_pool = nullptr;
    HThread m_thread = nullptr;
    CWakeSignal m_wake;
    bool m_idle = false;
};

struct PackPool {
    ExeArchive* m_archive = nullptr;  // a reference while any thread runs
    unsigned m_count = 0;
    unsigned m_running = 0;  // threads that have not left their loop
    bool m_stop = false;
    bool m_detached = false;  // the last thread to leave frees the pool
    PackSlot m_slots[EXE_PACK_THREADS_MAX];
};

namespace {

std::atomic<unsigned> s_packThreads{EXE_PACK_THREADS};
std::atomic<uint32_t> s_pendingLimit{EXE_PENDING_LIMIT_BYTES};
bool s_hold = false;  // under the layer's lock

PendingWrite* FirstQueued(ExeArchive* archive) {
    for (PendingWrite* write = archive->m_pendingHead; write; write = write->m_next)
        if (write->m_state == PENDING_QUEUED)
            return write;
    return nullptr;
}

// A packing thread's room to compress into, kept from write to write up
// to PACK_SCRATCH_MAX_BYTES (larger writes get a buffer of their own).
constexpr uint32_t PACK_SCRATCH_MAX_BYTES = 4u << 20;
struct PackScratch {
    uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    ~PackScratch() {
        MemFree(m_data);
    }
    void Fit(uint32_t bytes) {
        if (bytes <= m_bytes || bytes > PACK_SCRATCH_MAX_BYTES)
            return;
        MemFree(m_data);
        m_bytes = bytes < 0x10000 ? 0x10000 : bytes;
        m_data = static_cast<uint8_t*>(MEM_ALLOC(m_bytes, 0));
    }
};

// Compresses a queued write with the lock left (held once by the caller).
void Pack(PendingWrite* write, PackScratch* scratch) {
    write->m_state = PENDING_PACKING;
    FileBuffer* plain = write->m_buffer;
    CCritSect& lock = ExeLayerLock();
    lock.Leave();
    FileBuffer* stored;
    if (scratch) {
        scratch->Fit(plain->m_totalBytes);
        stored = StreamPrepareBuffer(plain, scratch->m_data, scratch->m_bytes);
    } else {
        stored = StreamPrepareBuffer(plain, nullptr, 0);
    }
    lock.Enter();
    write->m_buffer = stored;
    write->m_state = PENDING_READY;
}

uint32_t PackThreadProc(ThreadRecord* record) {
    auto* slot = reinterpret_cast<PackSlot*>(record->m_param);
    PackPool* pool = slot->m_pool;
    ExeArchive* archive = pool->m_archive;
    PackScratch scratch;
    CCritSect& lock = ExeLayerLock();
    lock.Enter();
    for (;;) {
        PendingWrite* write = s_hold || pool->m_stop ? nullptr : FirstQueued(archive);
        if (write) {
            Pack(write, &scratch);
            PendingStoreReady(archive);
            ExeSignalWaiters();
            continue;
        }
        if (pool->m_stop)
            break;
        slot->m_idle = true;
        lock.Leave();
        slot->m_wake.Wait();  // an idle archive wakes nobody
        lock.Enter();
    }
    bool last = !--pool->m_running;
    if (last && pool->m_detached)
        delete pool;
    ExeRelease(archive);  // may be the last reference
    lock.Leave();
    return 0;
}

void StartPool(ExeArchive* archive) {
    unsigned count = s_packThreads.load();
    if (count > EXE_PACK_THREADS_MAX)
        count = EXE_PACK_THREADS_MAX;
    auto* pool = new PackPool;
    pool->m_archive = archive;
    pool->m_count = count;
    pool->m_running = count;
    for (unsigned i = 0; i < count; ++i) {
        ExeAddRef(archive);  // the thread's
        pool->m_slots[i].m_pool = pool;
        pool->m_slots[i].m_thread = ThreadCreate(
            PackThreadProc, reinterpret_cast<uintptr_t>(&pool->m_slots[i]), u"ArchivePack");
    }
    archive->m_packPool = pool;
}

void WakeOneIdle(PackPool* pool) {
    for (unsigned i = 0; i < pool->m_count; ++i) {
        PackSlot& slot = pool->m_slots[i];
        if (slot.m_idle) {
            slot.m_idle = false;
            slot.m_wake.Give();
            return;
        }
    }
}

// One step towards storing the head: stores what is ready, else compresses
// the first queued write here, else waits for a packing thread. False when
// the list is empty.
bool StoreStep(ExeArchive* archive) {
    PendingStoreReady(archive);
    if (!archive->m_pendingHead)
        return false;
    if (PendingWrite* write = FirstQueued(archive)) {
        Pack(write, nullptr);
        PendingStoreReady(archive);
        ExeSignalWaiters();  // others may wait for what was stored
    } else if (IoCanWait()) {
        ExeWaitForCompletion();
    } else {
        ExeWaitForWakeUp();
    }
    return true;
}

}  // namespace

bool PendingUsePool(uint32_t bytes, uint32_t flags) {
    return bytes >= EXE_PACK_MIN_BYTES && !(flags & EXE_WRITE_PLAIN) && s_packThreads.load() &&
           IoCanWait();
}

// A write matches by its file id, or by the content it writes: ids linked
// to one content share its streams. Contents and their ids stay as they
// are while writes are pending (links and deletes store them first).
PendingWrite* PendingFind(ExeArchive* archive, uint32_t fileId, uint8_t stream) {
    if (!archive->m_pendingHead)
        return nullptr;
    uint32_t head = archive->m_engine->m_directory.Find(fileId);
    PendingWrite* found = nullptr;
    for (PendingWrite* write = archive->m_pendingHead; write; write = write->m_next)
        if (write->m_stream == stream &&
            (write->m_fileId == fileId || (head && write->m_head == head)))
            found = write;
    return found;
}

StreamObject* PendingObject(PendingWrite* write) {
    return write->m_object;
}

void PendingMakeRoom(ExeArchive* archive, uint32_t bytes) {
    uint64_t limit = s_pendingLimit.load();
    while (archive->m_pendingHead && archive->m_pendingBytes + bytes > limit)
        StoreStep(archive);
}

void PendingWriteAdd(ExeArchive* archive, uint32_t fileId, uint8_t stream, StreamObject* object,
                     FileBuffer* buffer, bool packed) {
    uint32_t plainBytes = buffer->m_totalBytes;
    if (!archive->m_pendingHead && packed) {
        // Nothing to wait for: stored at once, as a write without packing threads.
        StreamStore(archive, fileId, stream, object, buffer);
        return;
    }
    auto* write = new PendingWrite;
    write->m_fileId = fileId;
    write->m_stream = stream;
    write->m_head = archive->m_engine->m_directory.Find(fileId);
    write->m_object = object;
    ExeAddRef(object);
    ++object->m_pendingWrites;
    write->m_buffer = buffer;
    write->m_plainBytes = plainBytes;
    write->m_state = packed ? PENDING_READY : PENDING_QUEUED;
    if (archive->m_pendingTail)
        archive->m_pendingTail->m_next = write;
    else
        archive->m_pendingHead = write;
    archive->m_pendingTail = write;
    ++archive->m_pendingCount;
    archive->m_pendingBytes += plainBytes;
    if (packed) {
        PendingStoreReady(archive);
        return;
    }
    if (!archive->m_packPool)
        StartPool(archive);
    WakeOneIdle(archive->m_packPool);
}

void PendingStoreReady(ExeArchive* archive) {
    while (PendingWrite* write = archive->m_pendingHead) {
        if (write->m_state != PENDING_READY)
            return;
        archive->m_pendingHead = write->m_next;
        if (!archive->m_pendingHead)
            archive->m_pendingTail = nullptr;
        --archive->m_pendingCount;
        archive->m_pendingBytes -= write->m_plainBytes;
        StreamObject* object = write->m_object;
        --object->m_pendingWrites;
        StreamStore(archive, write->m_fileId, write->m_stream, object, write->m_buffer);
        ExeRelease(object);
        delete write;
    }
}

void PendingStoreAll(ExeArchive* archive) {
    while (StoreStep(archive)) {
    }
}

void PendingStoreStream(StreamObject* object) {
    ExeArchive* archive = object->m_archive;
    ExeAddRef(object);  // the steps leave the lock
    while (object->m_pendingWrites && StoreStep(archive)) {
    }
    ExeRelease(object);
}

void PendingStopPool(ExeArchive* archive) {
    PackPool* pool = archive->m_packPool;
    if (!pool)
        return;
    archive->m_packPool = nullptr;
    pool->m_stop = true;
    for (unsigned i = 0; i < pool->m_count; ++i)
        pool->m_slots[i].m_wake.Give();
    if (!IoCanWait()) {
        for (unsigned i = 0; i < pool->m_count; ++i)
            ThreadClose(pool->m_slots[i].m_thread);
        pool->m_detached = true;
        return;
    }
    CCritSect& lock = ExeLayerLock();
    lock.Leave();
    for (unsigned i = 0; i < pool->m_count; ++i)
        ThreadWaitAndClose(pool->m_slots[i].m_thread);
    lock.Enter();
    delete pool;
}

void ExeArchiveSetPackThreads(unsigned threads) {
    s_packThreads.store(threads);
}

void ExeArchiveSetPendingLimit(uint32_t bytes) {
    s_pendingLimit.store(bytes);
}

void ExeArchiveHoldPacking(bool hold) {
    CCritSectLock lock(ExeLayerLock());
    s_hold = hold;
}

uint32_t ExeArchiveGetPendingBytes(ExeArchive* archive, uint32_t* writes) {
    ASSERT_TEXT(archive, "archive");
    CCritSectLock lock(ExeLayerLock());
    if (writes)
        *writes = archive->m_pendingCount;
    return uint32_t(archive->m_pendingBytes);
}
