// The file layer of the completion-queue back end: files opened as NtConn
// records of type NT_FILE, transfers at 64-bit offsets run as pread/pwrite
// on the workers, in-order flushes (fdatasync, optional truncation) and
// notification markers, and the retry of transfers the system refused for
// lack of resources.
//
// Invariants:
// - Every operation of a file sits in its opList from issue to completion
//   and holds one reference on the file; the ordered completion of the back
//   end removes them in io-id order. Reads of one file run on up to two
//   workers at a time; its writes run one at a time, in the order they
//   were issued (or restarted).
// - A flush or marker runs only at the head of opList, so every operation
//   issued before it has finished: a flush's fdatasync covers them all.
// - While a flush is outstanding (queueWrites != 0) new writes are listed as
//   OP_QUEUED_FILE_WRITE and issued by the flush after it synced.
// - A transfer refused for resources becomes OP_QUEUED_FILE_READ/WRITE (cut
//   into NT_FILE_SPLIT_BYTES parts on its first refusal, parts listed before
//   it). Exactly one party restarts it: the retry timer when it was the head
//   of opList when refused (m_retryByTimer, and the file is in the pend list,
//   which holds a reference on it), else the worker whose ordered completion
//   reaches it, or the flush in front of it.
// - An asynchronous read of up to CACHED_READ_MAX bytes (of any size when
//   the process has one processor) whose data is all in the page cache is
//   copied by the caller (preadv2 with RWF_NOWAIT, which never waits for
//   the disk) and completed in place, the way a cached read completes at
//   once on other systems; its notification, if asked for, still runs on a
//   worker. Without a notification and with nothing earlier outstanding it
//   takes its io id already completed and leaves no record. Anything less
//   than the whole transfer goes to the workers as before, and so do larger
//   reads with more than one processor, whose copies then run on two
//   workers while the caller goes on.
//   Unbuffered files, and every transfer while a fault seam is installed,
//   always take the workers' path.
// - The descriptor stays open until the record is destroyed, so a transfer
//   still in flight after IoFileClose never touches a reused descriptor; a
//   truncation asked for at close while operations are in flight is done
//   then too, after the last of them.
// - s_fileLock and a file's lock are never held together; the retry timer
//   only tries s_fileLock. Notify procedures are called with no lock held.
#include "Base/Os/Linux/Exe/Nt/NtFile.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr unsigned NATIVE_PATH_CHARS = 4096;
constexpr int64_t FILE_TIME_EPOCH_SECONDS = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr uint32_t MAX_CHUNK = 0x40000000;                // per system call
constexpr long SPIN_NS = 30000;                           // IoFileWait's spin before it blocks
constexpr uint32_t CACHED_READ_MAX = 0x100000;            // the largest read a caller copies itself
constexpr unsigned CHAIN_READ = 0;
constexpr unsigned CHAIN_WRITE = 1;
constexpr unsigned MAX_RUNNERS[2] = {2, 1};  // workers running one file's reads / writes

enum EStage : uint32_t {
    STAGE_TO_PERFORM,  // posted: the worker that takes it performs the transfer
    STAGE_PERFORMED,   // performed; finishing it is next
    STAGE_FINISHED,    // its transfer finished and was counted; a split request waiting
                       // for its parts is posted once more in this stage
};

struct NtFileOpBase;

struct NtFile : NtConn {
    // The io id of the last operation completed, readable without the lock
    // (m_completedIoId is guarded by it): set as each operation is freed.
    std::atomic<uint32_t> m_doneIoId{0};
    IoNotifyProc m_notifyProc = nullptr;
    TLink<NtFile> m_openLink;
    TLink<NtFile> m_pendLink;
    uint32_t m_queueWrites = 0;  // flushes issued and not yet run
    // Transfers waiting for one of the workers running the file's reads
    // (CHAIN_READ) or writes (CHAIN_WRITE), in issue order.
    unsigned m_runners[2] = {};
    NtFileOpBase* m_chainHead[2] = {};
    NtFileOpBase* m_chainTail[2] = {};
    uint32_t m_sectorSizeMask = 0;  // unbuffered: sector size - 1
    int m_fd = -1;  // open until closed idle, else destroy (m_handle is -1 once closed)
    uint64_t m_closeTruncate = IO_FILE_DONT_TRUNCATE;
    // The errno of the first write that failed; every later flush reports
    // it, since the file no longer holds what was written.
    std::atomic<int> m_writeError{0};
    // Cleared when the file system refuses reads that must not wait.
    std::atomic<bool> m_cachedReads{true};
    char16_t m_path[MAX_PATH] = {};
};

// The ordered completion frees an operation right after it counted its io
// id as completed, so the destructor publishes that id for lock-free waits.
struct NtFileOpBase : NtOp {
    NtFile* m_file = nullptr;
    NtFileOpBase* m_chainNext = nullptr;
    // Set under the file's lock once the operation no longer touches the
    // descriptor (before its notification): a close then need not wait for
    // it to leave the list.
    bool m_fdDone = false;
    ~NtFileOpBase() override {
        if (m_ioId && m_file)
            m_file->m_doneIoId.store(m_ioId, std::memory_order_release);
    }
};

struct NtFileOp : NtFileOpBase {
    // Null for a plain transfer; the operation itself once split or retried;
    // for a part, the request it belongs to. A request that finished before
    // its parts sets it back to null.
    NtFileOp* m_parent = nullptr;
    uint32_t m_bytes = 0;  // this operation's own transfer
    uint32_t m_stage = STAGE_TO_PERFORM;
    bool m_retryByTimer = false;
    IoFileRwInfo m_info{};  // offset and buffer of this operation's own transfer
};

struct NtFlushOp : NtFileOpBase {
    IoFileFlushInfo m_info{};
    uint64_t m_truncateSize = IO_FILE_DONT_TRUNCATE;
};

struct NtMarkOp : NtFileOpBase {
    IoFileMarkInfo m_info{};
};

struct OpenRequest {
    bool read = true;
    bool write = false;
    bool create = false;     // create a missing file
    bool exclusive = false;  // fail when it exists
    bool truncate = false;   // empty an existing file once it is locked
    int lock = 0;            // LOCK_EX, LOCK_SH or 0
    bool direct = false;
};

}  // namespace

static std::mutex s_fileLock;  // the open-file list, the pend list, the retry timer
static TList<NtFile> s_openFiles(&NtFile::m_openLink);
static TList<NtFile> s_pendFiles(&NtFile::m_pendLink);
static ExeTimer* s_retryTimer = nullptr;
static std::atomic<int32_t> s_inOrderOps{0};  // flushes and markers not yet run
static std::atomic<NtFileFaultProc> s_faultProc{nullptr};

// ---------------------------------------------------------------------------
// Helpers

static NtFile* AsFile(NtConn* conn) {
    ASSERT_TEXT(conn, "file");
    ASSERT_TEXT(conn->m_ioType == NT_FILE, "file->ioType == NT_FILE");
    return static_cast<NtFile*>(conn);
}

static bool IsRead(uint32_t opType) {
    return opType == OP_FILE_READ || opType == OP_QUEUED_FILE_READ;
}

static bool IsQueued(uint32_t opType) {
    return opType == OP_QUEUED_FILE_READ || opType == OP_QUEUED_FILE_WRITE;
}

static uint32_t QueuedType(uint32_t opType) {
    return IsRead(opType) ? OP_QUEUED_FILE_READ : OP_QUEUED_FILE_WRITE;
}

static uint32_t ActiveType(uint32_t opType) {
    return IsRead(opType) ? OP_FILE_READ : OP_FILE_WRITE;
}

bool NtFileIsResourceError(int error) {
    return error == ENOMEM || error == ENOBUFS || error == EAGAIN;
}

static uint64_t FileFileTimeFromTimespec(const timespec& ts) {
    return uint64_t((int64_t(ts.tv_sec) + FILE_TIME_EPOCH_SECONDS) * 10000000 + ts.tv_nsec / 100);
}

static timespec TimespecFromFileTime(uint64_t fileTime) {
    timespec ts;
    ts.tv_sec = time_t(int64_t(fileTime / 10000000) - FILE_TIME_EPOCH_SECONDS);
    ts.tv_nsec = long(fileTime % 10000000) * 100;
    return ts;
}

static void SleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

static void Truncate(NtFile* file, uint64_t size) {
    if (ftruncate(file->m_fd, off_t(size)) != 0)
        LogMsg(LOG_ERROR, "File '%S': truncation to %llu failed (%d)", file->m_path,
               (unsigned long long)size, errno);
}

// ---------------------------------------------------------------------------
// Transfers

// Performs op's own transfer to its end. Returns 0 or the errno of the
// failure; *doneOut receives the bytes moved (short for a read that met the
// end of the file or failed).
static int Perform(NtFile* file, NtFileOp* op, uint32_t* doneOut) {
    bool read = IsRead(op->m_opType);
    uint32_t done = 0;
    int error = 0;
    if (NtFileFaultProc fault = s_faultProc.load())
        error = fault(file, read ? OP_FILE_READ : OP_FILE_WRITE, op->m_info.offset, op->m_bytes);
    char* buffer = static_cast<char*>(op->m_info.buffer);
    while (!error && done < op->m_bytes) {
        uint32_t chunk = op->m_bytes - done < MAX_CHUNK ? op->m_bytes - done : MAX_CHUNK;
        off_t offset = off_t(op->m_info.offset + done);
        ssize_t moved = read ? pread(file->m_fd, buffer + done, chunk, offset)
                             : pwrite(file->m_fd, buffer + done, chunk, offset);
        if (moved < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        if (moved == 0) {
            if (!read)
                error = EIO;  // a write that makes no progress would spin forever
            break;
        }
        done += uint32_t(moved);
    }
    // What a read could not fill is zeroed by the thread that performed it,
    // so a synchronous caller finds it so when the call returns.
    if (read && done < op->m_bytes && !NtFileIsResourceError(error))
        memset(buffer + done, 0, op->m_bytes - done);
    *doneOut = done;
    return error;
}

// A transfer failed for a reason other than resources (a full disk, a
// device error). It comes back to its caller as a short transfer; a failed
// write also fails every later flush of the file, so that a writer that
// only looks at its flushes still learns that its data did not all land.
static void TransferFailed(NtFile* file, NtFileOp* op, int error) {
    bool read = IsRead(op->m_opType);
    if (!read) {
        int none = 0;
        file->m_writeError.compare_exchange_strong(none, error);
    }
    LogMsg(LOG_ERROR, "File '%S': %s of %u bytes at %llu failed (%d)", file->m_path,
           read ? "read" : "write", op->m_bytes, (unsigned long long)op->m_info.offset, error);
}

// Cuts the request op into its first NT_FILE_SPLIT_BYTES and parts for the
// rest, written to parts (room for the request's count). Returns the count.
static unsigned MakeParts(NtFileOp* op, uint32_t partType, NtFileOp** parts) {
    uint32_t total = op->m_info.bytes;
    if (total <= NT_FILE_SPLIT_BYTES)
        return 0;
    op->m_bytes = NT_FILE_SPLIT_BYTES;
    unsigned count = 0;
    for (uint32_t pos = NT_FILE_SPLIT_BYTES; pos < total; pos += NT_FILE_SPLIT_BYTES) {
        NtFileOp* part = new NtFileOp;
        uint32_t bytes = total - pos < NT_FILE_SPLIT_BYTES ? total - pos : NT_FILE_SPLIT_BYTES;
        part->m_opType = partType;
        part->m_pending = 1;
        part->m_parent = op;
        part->m_bytes = bytes;
        part->m_info = {
            0, 0, op->m_info.offset + pos, static_cast<char*>(op->m_info.buffer) + pos, bytes, 0};
        parts[count++] = part;
    }
    return count;
}

static unsigned PartCount(uint32_t total) {
    return total <= NT_FILE_SPLIT_BYTES ? 0 : (total - 1) / NT_FILE_SPLIT_BYTES;
}

// Lists parts before op and gives each its reference; with the file locked.
static void LinkParts(NtFile* file, NtFileOp* op, NtFileOp** parts, unsigned count) {
    op->m_pending += count;
    for (unsigned i = 0; i < count; ++i)
        file->m_opList.Link(parts[i], LIST_LINK_BEFORE, op);
    file->m_refCount.fetch_add(int32_t(count));
}

// With the file locked: hands a transfer to the workers. A worker that
// takes a file's transfer goes on with the ones issued behind it, so a
// stream of transfers costs no wake-up each. Writes of one file run one at
// a time in issue order (concurrent writers of one file would only queue up
// inside the system); reads run on up to two workers
// (more would cost more wake-ups than they save).
static void IssueLocked(NtFile* file, NtFileOp* op) {
    op->m_opType = ActiveType(op->m_opType);
    op->m_stage = STAGE_TO_PERFORM;
    unsigned chain = op->m_opType == OP_FILE_WRITE ? CHAIN_WRITE : CHAIN_READ;
    if (file->m_runners[chain] >= MAX_RUNNERS[chain]) {
        op->m_chainNext = nullptr;
        if (file->m_chainTail[chain])
            file->m_chainTail[chain]->m_chainNext = op;
        else
            file->m_chainHead[chain] = op;
        file->m_chainTail[chain] = op;
        return;
    }
    ++file->m_runners[chain];
    NtPost(file, op, 0);
}

static void EnsureRetryTimer();

// Puts the file in the pend list (if not there yet) and has the retry timer
// run at once.
static void PendFile(NtFile* file) {
    std::lock_guard<std::mutex> lock(s_fileLock);
    if (!file->m_pendLink.IsLinked()) {
        file->m_refCount.fetch_add(1);  // the pend list's
        s_pendFiles.LinkTail(file);
    }
    EnsureRetryTimer();
    ExeTimerSet(s_retryTimer, 0, EXE_TIMER_FLAG_EARLIER);
}

// A worker's transfer of op was refused for resources: op (split on its
// first refusal) waits as a queued transfer until it is restarted.
static void RetryLater(NtFile* file, NtFileOp* op) {
    NtFileOp* local[16];
    NtFileOp** parts = local;
    unsigned count = 0;
    bool split = !op->m_parent;
    if (split) {
        op->m_parent = op;
        unsigned need = PartCount(op->m_info.bytes);
        if (need > 16)
            parts = new NtFileOp*[need];
        count = MakeParts(op, QueuedType(op->m_opType), parts);
    }
    bool pend = false;
    {
        CCritSectLock lock(file->m_lock);
        LinkParts(file, op, parts, count);
        op->m_opType = QueuedType(op->m_opType);
        op->m_stage = STAGE_TO_PERFORM;
        // Only the operations just queued are ours to hand to the timer; a
        // queued head of somebody else's is being restarted by its owner.
        NtFileOp* head = static_cast<NtFileOp*>(file->m_opList.Head());
        if (head == op || (count && head == parts[0])) {
            head->m_retryByTimer = true;
            pend = true;
        }
    }
    if (parts != local)
        delete[] parts;
    if (pend)
        PendFile(file);
}

// op finished its own transfer (or, STAGE_FINISHED, all its parts did).
// Returns true when it is to be completed now.
static bool TransferFinished(NtFile* file, NtFileOp* op, uint32_t bytes) {
    bool read = op->m_opType == OP_FILE_READ;
    if (op->m_stage != STAGE_FINISHED) {
        ASSERT_TEXT(read || bytes == op->m_bytes || file->m_writeError.load(),
                    "only reads and failed writes come back short");
        IoPerfCounterAdd(read ? IOPERF_FILE_BYTES_READING : IOPERF_FILE_BYTES_WRITING,
                         -int32_t(op->m_bytes));
        op->m_stage = STAGE_FINISHED;
        {
            CCritSectLock lock(file->m_lock);
            op->m_fdDone = true;
        }
        if (!op->m_parent) {
            op->m_info.bytesDone = bytes;
        } else {
            CCritSectLock lock(file->m_lock);
            NtFileOp* parent = op->m_parent;
            parent->m_info.bytesDone += bytes;
            if (parent != op) {
                // A part: the last one to finish lets a request that finished
                // before it complete now.
                if (--parent->m_pending == 1 && !parent->m_parent)
                    NtPost(file, parent, parent->m_bytes);
            } else if (op->m_pending != 1) {
                op->m_parent = nullptr;  // finished; its last part posts it again
                return false;
            }
        }
    }
    if (op->m_notify) {
        op->m_notify = 0;
        file->m_notifyProc(file, read ? NOTIFY_FILE_READ : NOTIFY_FILE_WRITE, &op->m_info,
                           &file->m_userData);
    }
    return true;
}

// Performs op and then every transfer waiting in its chain, completing each
// on this worker as soon as it is done (a nested dispatch: its waiters need
// not wait for another worker to wake).
static void RunChain(NtFile* file, NtFileOp* op, unsigned chain) {
    file->m_refCount.fetch_add(1);  // the last completion must not free the file under us
    while (op) {
        uint32_t done;
        int error = Perform(file, op, &done);
        if (error && NtFileIsResourceError(error)) {
            RetryLater(file, op);
        } else {
            if (error)
                TransferFailed(file, op, error);
            op->m_stage = STAGE_PERFORMED;
            NtDispatch(file, op, done);
        }
        CCritSectLock lock(file->m_lock);
        op = static_cast<NtFileOp*>(file->m_chainHead[chain]);
        if (op) {
            file->m_chainHead[chain] = op->m_chainNext;
            if (!file->m_chainHead[chain])
                file->m_chainTail[chain] = nullptr;
        } else {
            --file->m_runners[chain];
        }
    }
    NtRelease(file);
}

// Handler of OP_FILE_READ and OP_FILE_WRITE packets.
static bool OnTransfer(NtConn* conn, NtOp* baseOp, uint32_t bytes) {
    NtFile* file = static_cast<NtFile*>(conn);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    if (op->m_stage == STAGE_TO_PERFORM) {
        RunChain(file, op, op->m_opType == OP_FILE_WRITE ? CHAIN_WRITE : CHAIN_READ);
        return false;  // RunChain completed it
    }
    return TransferFinished(file, op, bytes);
}

// Handler of queued transfers reached by the ordered completion.
static bool OnQueued(NtConn* conn, NtOp* baseOp, uint32_t) {
    NtFile* file = static_cast<NtFile*>(conn);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    CCritSectLock lock(file->m_lock);
    if (IsQueued(op->m_opType) && !op->m_retryByTimer)
        IssueLocked(file, op);
    return false;
}

// Completes a transfer performed by its synchronous caller on the caller's
// thread, as a worker would (synchronous transfers never notify). What the
// ordered completion hands on (a flush, a marker, a queued transfer) goes to
// a worker: notify procedures run there, never inside a caller's call.
static void CompleteInPlace(NtFile* file, NtFileOp* op, uint32_t bytes) {
    op->m_stage = STAGE_PERFORMED;
    if (!TransferFinished(file, op, bytes))
        return;
    if (NtOp* next = NtCompleteOrdered(file, op))
        NtPost(file, next, NT_BYTES_NONE);
}

// Performs op on the calling thread, retrying refusals every 10 ms, and
// completes it. Returns the bytes moved.
static uint32_t PerformAndPost(NtFile* file, NtFileOp* op) {
    uint32_t done;
    for (;;) {
        int error = Perform(file, op, &done);
        if (!error)
            break;
        if (!NtFileIsResourceError(error)) {
            TransferFailed(file, op, error);
            break;
        }
        SleepMs(10);
    }
    CompleteInPlace(file, op, done);
    return done;
}

// A synchronous transfer: performed by the caller. Returns whether all of
// the request's bytes moved.
static bool PerformSync(NtFile* file, NtFileOp* op) {
    uint32_t total = op->m_info.bytes;
    uint32_t done;
    int error = Perform(file, op, &done);
    if (!error || !NtFileIsResourceError(error)) {
        if (error)
            TransferFailed(file, op, error);
        CompleteInPlace(file, op, done);
        return done == total;
    }
    // Refused for resources: cut it up and retry each part in place.
    unsigned need = PartCount(total);
    NtFileOp* local[16];
    NtFileOp** parts = need > 16 ? new NtFileOp*[need] : local;
    op->m_parent = op;
    unsigned count = MakeParts(op, op->m_opType, parts);
    {
        CCritSectLock lock(file->m_lock);
        LinkParts(file, op, parts, count);
    }
    uint32_t moved = PerformAndPost(file, op);
    for (unsigned i = 0; i < count; ++i)
        moved += PerformAndPost(file, parts[i]);
    if (parts != local)
        delete[] parts;
    return moved == total;
}

// Whether an asynchronous read of bytes is first tried on the caller's
// thread. Larger reads go to the workers, where two copy at once while the
// caller goes on; with one processor they would only take turns with the
// caller, so the caller copies any size.
static bool MayReadCached(NtFile* file, uint32_t bytes) {
    return !file->m_sectorSizeMask && file->m_cachedReads.load(std::memory_order_relaxed) &&
           !s_faultProc.load() &&
           (bytes <= CACHED_READ_MAX || (bytes <= MAX_CHUNK && NtGetProcessorCount() == 1));
}

// Copies a read on the caller's thread when the page cache holds every byte
// (nothing waits for the disk). Anything short (part of it is not cached,
// or the end of the file is near) is read again whole by a worker, which
// zero-fills what is missing.
static bool ReadCached(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes) {
    iovec vec{buffer, bytes};
    ssize_t moved;
    do
        moved = preadv2(file->m_fd, &vec, 1, off_t(offset), RWF_NOWAIT);
    while (moved < 0 && errno == EINTR);
    if (moved < 0 && (errno == EOPNOTSUPP || errno == EINVAL))
        file->m_cachedReads.store(false, std::memory_order_relaxed);
    return moved == ssize_t(bytes);
}

// A read the caller copied, not to be notified, with no earlier operation
// outstanding: it takes its io id and completes at once, with no record.
// Returns 0 when an earlier operation is outstanding (the read then
// completes behind it as a record).
static uint32_t CompleteCachedAtOnce(NtFile* file) {
    CCritSectLock lock(file->m_lock);
    if (!file->m_opList.IsEmpty())
        return 0;
    // Every io id issued before has completed, so this one is the next.
    uint32_t ioId = NtNextIoId(file);
    file->m_completedIoId = ioId;
    file->m_doneIoId.store(ioId, std::memory_order_release);
    return ioId;
}

static uint32_t StartTransfer(NtConn* conn, uint32_t opType, uint64_t offset, void* buffer,
                              uint32_t bytes, uint32_t flags, uintptr_t userParam) {
    NtFile* file = AsFile(conn);
    ASSERT_TEXT(file->m_handle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
    ASSERT_TEXT(
        (flags & (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC),
        "(flags & (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)");
    ASSERT_TEXT(!(uint32_t(offset) & file->m_sectorSizeMask), "! (offset & file->sectorSizeMask)");
    ASSERT_TEXT(!(bytes & file->m_sectorSizeMask), "! (bytes & file->sectorSizeMask)");
    ASSERT_TEXT(!(uintptr_t(buffer) & file->m_sectorSizeMask),
                "! ((unsigned_ptr) buffer & file->sectorSizeMask)");
    bool sync = (flags & IO_FILE_RW_SYNC) != 0;
    uint32_t notify = flags & IO_FILE_RW_NOTIFY;
    bool cached = opType == OP_FILE_READ && !sync && MayReadCached(file, bytes) &&
                  ReadCached(file, offset, buffer, bytes);
    if (cached && !notify) {
        if (uint32_t ioId = CompleteCachedAtOnce(file))
            return ioId;
    }
    NtFileOp* op = new NtFileOp;
    op->m_file = file;
    op->m_opType = opType;
    op->m_notify = notify;
    op->m_pending = 1;
    op->m_bytes = bytes;
    op->m_info = {userParam, 0, offset, buffer, bytes, 0};
    file->m_refCount.fetch_add(1);
    IoPerfCounterAdd(opType == OP_FILE_READ ? IOPERF_FILE_BYTES_READING : IOPERF_FILE_BYTES_WRITING,
                     int32_t(bytes));
    uint32_t ioId;
    bool queued = false;
    {
        CCritSectLock lock(file->m_lock);
        if (opType == OP_FILE_WRITE && file->m_queueWrites) {
            ASSERT_TEXT(!sync, "!file->queueWrites || !op->overlapped.hEvent");
            op->m_opType = OP_QUEUED_FILE_WRITE;
            queued = true;
        }
        ioId = NtNextIoId(file);
        op->m_ioId = ioId;
        op->m_info.ioId = ioId;
        file->m_opList.LinkTail(op);
        if (!queued && !sync && !cached)
            IssueLocked(file, op);
    }
    // A copied read completes in place, or, to notify, on a worker: notify
    // procedures never run inside a caller's call.
    if (cached && notify) {
        op->m_stage = STAGE_PERFORMED;
        NtPost(file, op, bytes);
    } else if (cached) {
        CompleteInPlace(file, op, bytes);
    }
    if (queued || !sync)
        return ioId;
    return PerformSync(file, op) ? ioId : 0;
}

static uint32_t FileRead(NtConn* file, uint64_t offset, void* buffer, uint32_t bytes,
                         uint32_t flags, uintptr_t userParam) {
    return StartTransfer(file, OP_FILE_READ, offset, buffer, bytes, flags, userParam);
}

static uint32_t FileWrite(NtConn* file, uint64_t offset, const void* buffer, uint32_t bytes,
                          uint32_t flags, uintptr_t userParam) {
    // The buffer is only read from; the operation record is shared with reads.
    return StartTransfer(file, OP_FILE_WRITE, offset, const_cast<void*>(buffer), bytes, flags,
                         userParam);
}

// ---------------------------------------------------------------------------
// Retry timer

static int32_t RetryProc(uintptr_t) {
    std::unique_lock<std::mutex> lock(s_fileLock, std::try_to_lock);
    if (!lock.owns_lock())
        return 10;
    NtFile* file = s_pendFiles.Head();
    if (!file)
        return EXE_TIMER_STOP;
    s_pendFiles.Unlink(file);
    lock.unlock();

    NtFileOp* head = nullptr;
    {
        CCritSectLock fileLock(file->m_lock);
        head = static_cast<NtFileOp*>(file->m_opList.Head());
        ASSERT_TEXT(head, "file->opList.Head()");
        ASSERT_TEXT(IsQueued(head->m_opType),
                    "(file->opList.Head()->opType == OP_QUEUED_FILE_READ) || "
                    "(file->opList.Head()->opType == OP_QUEUED_FILE_WRITE)");
        ASSERT_TEXT(head->m_retryByTimer, "the timer restarts the head it was given");
        head->m_retryByTimer = false;
        IssueLocked(file, head);
    }
    NtRelease(file);  // the pend list's reference
    return 0;
}

// With s_fileLock held.
static void EnsureRetryTimer() {
    if (!s_retryTimer)
        ExeTimerCreate(&s_retryTimer, RetryProc, EXE_TIMER_STOP, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Flushes and markers

static uint32_t QueueInOrder(NtFile* file, NtOp* op, uint32_t* infoIoId, bool flush) {
    s_inOrderOps.fetch_add(1);
    file->m_refCount.fetch_add(1);
    uint32_t ioId;
    bool post;
    {
        CCritSectLock lock(file->m_lock);
        if (flush)
            ++file->m_queueWrites;
        ioId = NtNextIoId(file);
        op->m_ioId = ioId;
        *infoIoId = ioId;
        file->m_opList.LinkTail(op);
        post = file->m_opList.Head() == op;
    }
    if (post)
        NtPost(file, op, 0);
    return ioId;
}

static uint32_t FileFlush(NtConn* conn, uint64_t truncateSize, uint32_t notify,
                          uintptr_t userParam) {
    NtFile* file = AsFile(conn);
    ASSERT_TEXT(file->m_handle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
    ASSERT_TEXT(
        truncateSize == IO_FILE_DONT_TRUNCATE || !(uint32_t(truncateSize) & file->m_sectorSizeMask),
        "(truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask)");
    NtFlushOp* op = new NtFlushOp;
    op->m_file = file;
    op->m_opType = OP_FILE_FLUSH;
    op->m_notify = notify;
    op->m_pending = 1;
    op->m_truncateSize = truncateSize;
    op->m_info.userParam = userParam;
    return QueueInOrder(file, op, &op->m_info.ioId, true);
}

static uint32_t FileNotify(NtConn* conn, uint32_t notify, uintptr_t userParam) {
    NtFile* file = AsFile(conn);
    NtMarkOp* op = new NtMarkOp;
    op->m_file = file;
    op->m_fdDone = true;  // a marker never touches the descriptor
    op->m_opType = OP_FILE_NOTIFY;
    op->m_notify = notify;
    op->m_pending = 1;
    op->m_info.userParam = userParam;
    return QueueInOrder(file, op, &op->m_info.ioId, false);
}

// The flush at the head of opList: every earlier operation has finished.
// The truncation comes first so that the sync covers the new size too.
static bool OnFlush(NtConn* conn, NtOp* baseOp, uint32_t) {
    NtFile* file = AsFile(conn);
    NtFlushOp* op = static_cast<NtFlushOp*>(baseOp);
    int error = 0;
    if (NtFileFaultProc fault = s_faultProc.load())
        error = fault(file, OP_FILE_FLUSH, op->m_truncateSize, 0);
    if (!error)
        error = file->m_writeError.load();
    if (!error) {
        if (op->m_truncateSize != IO_FILE_DONT_TRUNCATE)
            Truncate(file, op->m_truncateSize);
        if (fdatasync(file->m_fd) != 0)
            error = errno;
    }
    op->m_info.error = error ? IoMapError(error) : FILE_SUCCESS;
    if (error)
        LogMsg(LOG_ERROR, "File '%S': flush failed (%d)", file->m_path, error);
    {
        CCritSectLock lock(file->m_lock);
        op->m_fdDone = true;
        --file->m_queueWrites;
        for (NtOp* next = file->m_opList.Next(op); next; next = file->m_opList.Next(next)) {
            if (next->m_opType == OP_FILE_FLUSH)
                break;
            if (next->m_opType == OP_QUEUED_FILE_WRITE)
                IssueLocked(file, static_cast<NtFileOp*>(next));
        }
    }
    if (op->m_notify) {
        op->m_notify = 0;
        file->m_notifyProc(file, NOTIFY_FILE_FLUSH, &op->m_info, &file->m_userData);
    }
    s_inOrderOps.fetch_sub(1);
    return true;
}

static bool OnMark(NtConn* conn, NtOp* baseOp, uint32_t) {
    NtFile* file = AsFile(conn);
    NtMarkOp* op = static_cast<NtMarkOp*>(baseOp);
    if (op->m_notify) {
        op->m_notify = 0;
        file->m_notifyProc(file, NOTIFY_FILE_MARK, &op->m_info, &file->m_userData);
    }
    s_inOrderOps.fetch_sub(1);
    return true;
}

// ---------------------------------------------------------------------------
// Waiting

static uint32_t FileWait(NtConn* conn, uint32_t ioId, uint32_t timeoutMs) {
    ASSERT_TEXT(ioId, "ioId");
    NtFile* file = AsFile(conn);
    ASSERT_TEXT(file->m_handle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
    IoAssertCanWait();
    if (int32_t(file->m_doneIoId.load(std::memory_order_acquire) - ioId) >= 0)
        return 1;
    if (!timeoutMs)
        return 0;
    // Transfers from the page cache take microseconds; a short spin saves
    // the two thread wake-ups of a blocking wait. With one processor the
    // spin would only hold off the worker it waits for.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (unsigned spin = 1; NtGetProcessorCount() > 1; ++spin) {
        if (int32_t(file->m_doneIoId.load(std::memory_order_acquire) - ioId) >= 0)
            return 1;
        __builtin_ia32_pause();
        if (!(spin & 63)) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) > SPIN_NS)
                break;
        }
    }
    NtSignal* signal = nullptr;
    {
        CCritSectLock lock(file->m_lock);
        if (int32_t(file->m_completedIoId - ioId) >= 0)
            return 1;
        if (!timeoutMs)
            return 0;
        NtOp* found = nullptr;
        for (NtOp* op : file->m_opList) {
            if (op->m_ioId == ioId) {
                found = op;
                break;
            }
        }
        if (!found)
            return 1;
        if (!found->m_signalComplete)
            found->m_signalComplete = NtSignalCreate();
        signal = found->m_signalComplete;
        NtSignalAddRef(signal);
    }
    uint32_t result = NtSignalWait(signal, timeoutMs);
    NtSignalRelease(signal);
    return result;
}

// ---------------------------------------------------------------------------
// Opening

static void SyncFolderOf(const char* native) {
    char folder[NATIVE_PATH_CHARS];
    StrCopy(folder, native, sizeof(folder));
    char* slash = strrchr(folder, '/');
    if (!slash)
        return;
    slash[slash == folder ? 1 : 0] = 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (fsync(fd) != 0)
        LogMsg(LOG_ERROR, "Folder '%s': sync failed (%d)", folder, errno);
    close(fd);
}

static int OpenOnce(const char* native, const OpenRequest& request, int flags, bool* created) {
    for (unsigned attempt = 0;; ++attempt) {
        if (request.create) {
            int fd = open(native, flags | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                *created = true;
                return fd;
            }
            if (errno != EEXIST || request.exclusive)
                return -1;
        }
        int fd = open(native, flags);
        // Deleted between the two attempts: create it after all.
        if (fd >= 0 || errno != ENOENT || !request.create || attempt >= 8)
            return fd;
    }
}

// One open attempt. Returns the descriptor, locked and blocking, or -1 with
// *errorOut set; *notDiskOut tells that the path is no regular file.
static int OpenNative(const char* native, const OpenRequest& request, uint32_t* errorOut,
                      bool* notDiskOut) {
    *notDiskOut = false;
    // Non-blocking so that opening a FIFO never waits for its other end.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= request.write ? (request.read ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool created = false;
    int fd = OpenOnce(native, request, flags | (request.direct ? O_DIRECT : 0), &created);
    if (fd < 0 && request.direct && errno == EINVAL)
        fd = OpenOnce(native, request, flags, &created);  // a file system without direct I/O
    if (fd < 0) {
        int error = errno;
        // A missing folder is a bad path, a missing file in an existing one is not found.
        bool badPath =
            error == ENOENT && OsErrorFromErrno(error, native) == OS_ERROR_PATH_NOT_FOUND;
        *errorOut = badPath ? FILE_ERROR_PATH : IoMapError(error);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *errorOut = IoMapLastError();
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *errorOut = FILE_ERROR_NOT_FOUND;
        *notDiskOut = true;
        close(fd);
        return -1;
    }
    if (request.lock && flock(fd, request.lock | LOCK_NB) != 0) {
        *errorOut = IoMapLastError();
        close(fd);
        return -1;
    }
    if (request.truncate && !created && ftruncate(fd, 0) != 0) {
        *errorOut = IoMapLastError();
        close(fd);
        return -1;
    }
    int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags != -1)
        fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    if (created)
        SyncFolderOf(native);  // the new name must survive a crash like its data
    *errorOut = FILE_SUCCESS;
    return fd;
}

// Builds the record around an open descriptor.
static NtConn* FinishOpen(const char16_t* path, int fd, bool direct, IoNotifyProc notifyProc,
                          uint32_t* errorOut, uintptr_t userData, uint64_t* sizeOut,
                          uint64_t* timeOut) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *errorOut = IoMapLastError();
        close(fd);
        return nullptr;
    }
    NtFile* file = new NtFile;
    file->m_notifyProc = notifyProc;
    file->m_ioType = NT_FILE;
    file->m_handle = fd;
    file->m_fd = fd;
    file->m_userData = userData;
    IoPerfCounterAdd(IOPERF_FILES_ALIVE, 1);
    if (direct) {
        // Direct transfers must be aligned to the device's logical block; the
        // file system's block is a multiple of it.
        uint32_t sectorSize = uint32_t(st.st_blksize);
        ASSERT_TEXT(sectorSize && !(sectorSize & (sectorSize - 1)), "MathIsPow2(sectorSize)");
        file->m_sectorSizeMask = sectorSize - 1;
    }
    StrCopy(file->m_path, path, MAX_PATH);
    if (!NtAssociate(file)) {
        *errorOut = FILE_ERROR_NOT_FOUND;
        file->m_notifyProc = nullptr;
        NtRelease(file);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(s_fileLock);
        s_openFiles.LinkTail(file);
    }
    if (sizeOut)
        *sizeOut = uint64_t(st.st_size);
    if (timeOut)
        *timeOut = FileFileTimeFromTimespec(st.st_mtim);
    return file;
}

static NtConn* FileOpen(const char16_t* path, IoNotifyProc notifyProc, uint32_t* errorOut,
                        uint32_t flags, uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut) {
    ASSERT_TEXT((flags & (IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY)) !=
                    (IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY),
                "(flags & FLAGS) != FLAGS");
    char native[NATIVE_PATH_CHARS];
    if (!OsPathToNative(path, native, sizeof(native))) {
        *errorOut = FILE_ERROR_PATH;
        return nullptr;
    }
    bool direct = (flags & IO_FILE_OPEN_UNBUFFERED) != 0;
    bool notDisk = false;
    int fd = -1;
    if (!(flags & IO_FILE_OPEN_READ_ONLY)) {
        OpenRequest readWrite;
        readWrite.write = true;
        readWrite.create = (flags & IO_FILE_OPEN_WRITE) && !(flags & IO_FILE_OPEN_EXISTING);
        readWrite.lock = LOCK_EX;
        readWrite.direct = direct;
        fd = OpenNative(native, readWrite, errorOut, &notDisk);
    } else {
        *errorOut = FILE_ERROR_SHARING;
    }
    if (fd < 0) {
        if (notDisk || (flags & IO_FILE_OPEN_WRITE))
            return nullptr;
        OpenRequest readOnly;
        readOnly.lock = LOCK_SH;
        readOnly.direct = direct;
        uint32_t error;
        fd = OpenNative(native, readOnly, &error, &notDisk);
        if (fd < 0) {
            *errorOut = error;
            return nullptr;
        }
        // *errorOut keeps the reason the read-write attempt failed.
    }
    return FinishOpen(path, fd, direct, notifyProc, errorOut, userData, sizeOut, timeOut);
}

static NtConn* FileOpenEx(const char16_t* path, IoNotifyProc notifyProc, uint32_t* errorOut,
                          uint32_t access, uint32_t creation, uint32_t share, uint32_t attributes,
                          uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut) {
    ASSERT_TEXT(path, "path");
    ASSERT_TEXT(notifyProc, "notifyProc");
    ASSERT_TEXT(errorOut, "error");
    OpenRequest request;
    request.write = (access & IO_FILE_ACCESS_WRITE) != 0;
    request.read = (access & IO_FILE_ACCESS_READ) != 0 || !request.write;
    switch (creation) {
        case IO_FILE_CREATE_NEW:
            request.create = request.exclusive = true;
            break;
        case IO_FILE_CREATE_ALWAYS:
            request.create = request.truncate = true;
            break;
        case IO_FILE_OPEN_EXISTING_ONLY:
            break;
        case IO_FILE_OPEN_ALWAYS:
            request.create = true;
            break;
        case IO_FILE_TRUNCATE_EXISTING:
            request.truncate = true;
            break;
        default:
            *errorOut = FILE_ERROR_PATH;
            return nullptr;
    }
    // Whole-file locks have two strengths: a reader that lets others read
    // shares its lock; anything else excludes the others.
    bool shareRead = (share & IO_FILE_SHARE_READ) != 0;
    bool shareWrite = (share & IO_FILE_SHARE_WRITE) != 0;
    if (shareRead && shareWrite)
        request.lock = 0;
    else if (shareRead && !request.write)
        request.lock = LOCK_SH;
    else
        request.lock = LOCK_EX;
    request.direct = (attributes & IO_FILE_ATTRIBUTE_NO_BUFFERING) != 0;
    char native[NATIVE_PATH_CHARS];
    if (!OsPathToNative(path, native, sizeof(native))) {
        *errorOut = FILE_ERROR_PATH;
        return nullptr;
    }
    bool notDisk;
    int fd = OpenNative(native, request, errorOut, &notDisk);
    if (fd < 0)
        return nullptr;
    return FinishOpen(path, fd, request.direct, notifyProc, errorOut, userData, sizeOut, timeOut);
}

// ---------------------------------------------------------------------------
// Closing and the rest of the slots

static void FileClose(NtConn* conn, uint64_t truncateSize) {
    NtFile* file = AsFile(conn);
    {
        CCritSectLock lock(file->m_lock);
        bool idle = true;  // no operation will touch the descriptor again
        for (NtOp* op : file->m_opList) {
            ASSERT_TEXT(!(op->m_pending && op->m_notify), "IoFileClose");
            idle &= static_cast<NtFileOpBase*>(op)->m_fdDone;
        }
        ASSERT_TEXT(file->m_handle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
        if (truncateSize != IO_FILE_DONT_TRUNCATE) {
            if (idle)
                Truncate(file, truncateSize);
            else
                file->m_closeTruncate = truncateSize;  // after the transfers still in flight
        }
        // With nothing in flight the descriptor (and its whole-file lock)
        // goes now, also while completed operations are still leaving the
        // list: the caller may open the file again at once.
        if (idle) {
            close(file->m_fd);
            file->m_fd = -1;
        }
        file->m_handle = -1;
    }
    {
        std::lock_guard<std::mutex> lock(s_fileLock);
        file->m_openLink.Unlink();
    }
    NtRelease(file);
}

static void FileDestroy(NtConn* conn) {
    NtFile* file = static_cast<NtFile*>(conn);
    {
        std::lock_guard<std::mutex> lock(s_fileLock);
        file->m_openLink.Unlink();
        file->m_pendLink.Unlink();
    }
    {
        CCritSectLock lock(file->m_lock);
        if (file->m_fd != -1) {
            if (file->m_closeTruncate != IO_FILE_DONT_TRUNCATE)
                Truncate(file, file->m_closeTruncate);
            close(file->m_fd);  // also drops the whole-file lock
        }
        file->m_fd = -1;
        file->m_handle = -1;
        file->m_opList.UnlinkAll();
    }
    IoPerfCounterAdd(IOPERF_FILES_ALIVE, -1);
    delete file;
}

static uint32_t FileSectorSize(NtConn* conn) {
    NtFile* file = AsFile(conn);
    ASSERT_TEXT(file->m_sectorSizeMask, "file->sectorSizeMask");
    return file->m_sectorSizeMask + 1;
}

static bool FileSetTime(NtConn* conn, uint64_t lastWriteTime) {
    NtFile* file = AsFile(conn);
    CCritSectLock lock(file->m_lock);
    ASSERT_TEXT(file->m_handle != -1, "file->fileHandle != INVALID_HANDLE_VALUE");
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = TimespecFromFileTime(lastWriteTime);
    return futimens(file->m_fd, times) == 0;
}

// ---------------------------------------------------------------------------
// Start and stop

// Waits until no file operation is outstanding; a file still open then is a
// fault of its owner.
static void FileDrain(uint32_t) {
    for (;;) {
        bool pending;
        {
            std::lock_guard<std::mutex> lock(s_fileLock);
            pending = !s_pendFiles.IsEmpty();
        }
        pending = pending || s_inOrderOps.load() || IoGetPerfCounter(IOPERF_FILE_BYTES_READING) ||
                  IoGetPerfCounter(IOPERF_FILE_BYTES_WRITING);
        if (!pending)
            break;
        SleepMs(10);
    }
    // An owner may close its file from the completion of its last operation,
    // which can still be running on a worker: give such closes a moment before
    // a file that is still open counts as leaked.
    for (int waited = 0; waited < 2000; waited += 10) {
        {
            std::lock_guard<std::mutex> lock(s_fileLock);
            if (s_openFiles.IsEmpty())
                break;
        }
        SleepMs(10);
    }
    std::unique_lock<std::mutex> lock(s_fileLock);
    if (NtFile* file = s_openFiles.Head()) {
        file->m_openLink.Unlink();
        lock.unlock();
        char text[516];
        StrPrintf(text, sizeof(text), "Error: file '%S' still open", file->m_path);
        ErrDumpAssert(text, __FILE__, __LINE__);
    }
}

static void FileStop() {
    ExeTimer* timer;
    {
        std::lock_guard<std::mutex> lock(s_fileLock);
        timer = s_retryTimer;
        s_retryTimer = nullptr;
    }
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
}

static const NtLayer s_fileLayer = {nullptr, FileDrain, FileStop};

void NtFileRegister() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        NtSetOpHandler(OP_FILE_READ, OnTransfer);
        NtSetOpHandler(OP_FILE_WRITE, OnTransfer);
        NtSetOpHandler(OP_QUEUED_FILE_READ, OnQueued);
        NtSetOpHandler(OP_QUEUED_FILE_WRITE, OnQueued);
        NtSetOpHandler(OP_FILE_FLUSH, OnFlush);
        NtSetOpHandler(OP_FILE_NOTIFY, OnMark);
        NtSetConnDestroyProc(NT_FILE, FileDestroy);
        NtSetLayer(NT_LAYER_FILE, &s_fileLayer);
        s_api.fileOpen = FileOpen;
        s_api.fileOpenEx = FileOpenEx;
        s_api.fileClose = FileClose;
        s_api.fileRead = FileRead;
        s_api.fileWrite = FileWrite;
        s_api.fileFlush = FileFlush;
        s_api.fileSectorSize = FileSectorSize;
        s_api.fileWait = FileWait;
        s_api.fileNotify = FileNotify;
        s_api.fileSetTime = FileSetTime;
    });
}

// ---------------------------------------------------------------------------
// Test seams

void NtFileSetFaultProc(NtFileFaultProc proc) {
    s_faultProc.store(proc);
}

unsigned NtFileGetOpTypes(NtConn* conn, uint32_t* types, unsigned maxTypes) {
    NtFile* file = AsFile(conn);
    CCritSectLock lock(file->m_lock);
    unsigned count = 0;
    for (NtOp* op : file->m_opList) {
        if (count < maxTypes)
            types[count] = op->m_opType;
        ++count;
    }
    return count;
}
