// Internals of the completion-queue back end, shared with the file and
// socket layers (and the tests). Not for other modules.
//
// Records:
// - NtConn: one open file or socket. Its reference count is 1 for the
//   creator plus 1 for each operation that will reach a worker; at 0 the
//   record is destroyed by its type's destroy procedure.
// - NtOp: one operation. Operations of a conn that must complete in order
//   sit in the conn's opList; the worker that finishes the head completes it
//   and every finished operation behind it (ordered completion), so io ids
//   complete in issue order whatever order the transfers finish in.
// - NtSignal: a reference-counted manual-reset event a waiter hangs on an
//   operation; set when the operation leaves opList.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/List.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum ENtIoType : uint32_t {
    NT_FILE = 0,
    NT_SOCKET = 1,
    NT_DELETED = 2,
    NT_IO_TYPES = 2,  // types with a destroy procedure
};

enum ENtOpType : uint32_t {
    OP_SOCKET_CONNECT = 0,
    OP_SOCKET_WRITE = 1,
    OP_SOCKET_READ = 2,
    OP_FILE_READ = 3,
    OP_FILE_WRITE = 4,
    OP_CALLBACK = 5,
    OP_FILE_NOTIFY = 6,
    OP_FILE_FLUSH = 7,
    OP_QUEUED_SOCKET_WRITE = 8,
    OP_QUEUED_FILE_WRITE = 9,
    OP_QUEUED_FILE_READ = 10,
    OP_TYPES = 11,
};

constexpr uint32_t NT_BYTES_NONE = 0xffffffff;  // dispatched from ordered completion, no transfer

struct NtSignal {
    std::atomic<int32_t> m_refCount;
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_set;
};

NtSignal* NtSignalCreate();
void NtSignalAddRef(NtSignal* signal);
void NtSignalRelease(NtSignal* signal);
void NtSignalSet(NtSignal* signal);
// 1 when set, 0 when timeoutMs passed first (IO_INFINITE: no limit).
uint32_t NtSignalWait(NtSignal* signal, uint32_t timeoutMs);

struct NtOp {
    NtOp() = default;
    NtOp(const NtOp&) = delete;
    NtOp& operator=(const NtOp&) = delete;
    virtual ~NtOp() = default;

    uint32_t m_opType = 0;
    uint32_t m_ioId = 0;     // 0: takes no part in waiting
    uint32_t m_notify = 0;   // call the notify procedure when finished
    uint32_t m_pending = 0;  // 1 while outstanding; 0 once finished behind earlier ones
    NtSignal* m_signalComplete = nullptr;
    TLink<NtOp> m_link;  // in the conn's opList
};

struct NtConn {
    NtConn();
    NtConn(const NtConn&) = delete;
    NtConn& operator=(const NtConn&) = delete;
    virtual ~NtConn() = default;

    CCritSect m_lock;  // guards the fields that change and opList
    uint32_t m_ioType = NT_FILE;
    int m_handle = -1;  // file descriptor or socket; -1 once closed
    uintptr_t m_userData = 0;
    TList<NtOp> m_opList;
    uint32_t m_completedIoId = 0;
    uint32_t m_issuedIoId = 0;
    std::atomic<int32_t> m_refCount{1};
};

// What a worker does with a finished operation of a type (set by the layer
// that issues it). For OP_FILE_READ and OP_FILE_WRITE a true result runs the
// ordered completion; OP_SOCKET_WRITE, OP_FILE_NOTIFY and OP_FILE_FLUSH are
// always followed by it; the other types end the batch.
using NtOpHandler = bool (*)(NtConn* conn, NtOp* op, uint32_t bytes);
void NtSetOpHandler(uint32_t opType, NtOpHandler handler);
NtOpHandler NtGetOpHandler(uint32_t opType);
// Destroys a conn of a type whose last reference went.
using NtConnDestroyProc = void (*)(NtConn* conn);
void NtSetConnDestroyProc(uint32_t ioType, NtConnDestroyProc proc);
NtConnDestroyProc NtGetConnDestroyProc(uint32_t ioType);

// The file and socket layers' part in the executive's start and stop.
struct NtLayer {
    void (*start)();                    // after the workers started (creates its timers)
    void (*drain)(uint32_t timeoutMs);  // before the workers stop
    void (*stop)();                     // after the workers ended (deletes its timers)
};
enum ENtLayer : unsigned { NT_LAYER_FILE = 0, NT_LAYER_SOCKET = 1, NT_LAYERS = 2 };
void NtSetLayer(unsigned which, const NtLayer* layer);

// Back-end services of the file and socket layers.
bool NtAssociate(NtConn* conn);
void NtPost(NtConn* conn, NtOp* op, uint32_t bytes);
uint32_t NtNextIoId(NtConn* conn);  // with the conn locked
void NtRelease(NtConn* conn);

// A worker's handling of one completion packet (op non-null): dispatch by
// type, ordered completion, and dispatch of what that hands back.
void NtDispatch(NtConn* conn, NtOp* op, uint32_t bytes);
// Ordered completion of a finished op of conn; returns the operation to be
// dispatched next (with NT_BYTES_NONE) or null.
NtOp* NtCompleteOrdered(NtConn* conn, NtOp* op);

// Pool size: two workers per processor (of the process's affinity set, read
// at the executive's first start), at most 32; at most half of them
// (rounded toward zero) run idle procedures at the same time.
constexpr unsigned NT_MAX_WORKERS = 32;
unsigned NtCalcWorkerCount(unsigned processors);
int32_t NtCalcIdleCounterStart(unsigned workerCount);
// The processors the pool was sized for (1 before the first start). With
// one, a thread handing work to a worker only takes turns with it.
unsigned NtGetProcessorCount();

// Test seams and state.
void NtSetProcessorCount(unsigned processors);  // 0: the system's count
unsigned NtGetWorkerCount();
int32_t NtGetIdleCounter();
bool NtIsRunning();
