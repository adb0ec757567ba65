// The completion-queue back end of the I/O executive: the queue of
// completion packets, the "NtWorker" pool that serves it, the ordered
// completion of file and socket operations, posted callbacks, the exit event
// and the page allocator.
//
// Invariants:
// - A packet is {bytes, conn, op}; a packet without op is a wake-up.
// - Of the workers that find the queue empty, at most workerCount / 2 run
//   idle procedures at a time: s_idleCounter starts at -(workerCount / 2)
//   and a worker holds an idle slot while its increment left it <= 0.
// - After every batch a worker polls the queue once more (time-out 0)
//   before it considers idle work.
// - A wake-up is never lost to the idle limit: a worker that takes one but
//   finds every idle slot held raises s_idleMissed, and the next worker to
//   give a slot back runs the idle procedures once more instead of waiting.
// - Each conn's lock guards its opList, pending flags and completed io id;
//   no notify or idle procedure is called with a conn lock held.
#include "Base/Os/Linux/Exe/Nt/Nt.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

struct NtPacket {
    uint32_t bytes;
    NtConn* conn;
    NtOp* op;
};

// The completion queue: a ring of packets under one mutex; waiting workers
// sleep on a condition variable. Wake-ups are chained: a post wakes a
// sleeper only when no notified worker is on its way, and a worker that
// takes a packet and leaves more behind wakes the next sleeper, so a burst
// of posts costs the poster one wake-up and the pool grows as fast as the
// backlog asks. Every queued packet thus has a notified worker coming for
// it (or all workers are busy and take it when they come back). Workers
// never spin for the next packet: on a machine whose cores are all busy a
// spinning worker takes the time slice the work itself needs.
class CNtPort {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = false;
        m_head = m_count = 0;
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_open;
    }

    void Post(const NtPacket& packet) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_count == m_ring.Count())
                Grow();
            m_ring[(m_head + m_count) & (m_ring.Count() - 1)] = packet;
            ++m_count;
            wake = m_waiters && !m_wakesPending;
            if (wake)
                ++m_wakesPending;
        }
        if (wake)
            m_cond.notify_one();
    }

    // Takes the oldest packet, waiting up to timeoutMs (0: poll only).
    bool Get(NtPacket* packet, uint32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        std::chrono::steady_clock::time_point deadline;
        if (!m_count && timeoutMs && timeoutMs != IO_INFINITE)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!m_count && timeoutMs) {
            ++m_waiters;
            while (!m_count) {
                bool timedOut = false;
                if (timeoutMs == IO_INFINITE)
                    m_cond.wait(lock);
                else
                    timedOut = m_cond.wait_until(lock, deadline) == std::cv_status::timeout;
                // Every wake-up settles one notification (or none, when it
                // was spurious or a time-out: the next post then notifies
                // once more than needed, which is harmless).
                if (m_wakesPending)
                    --m_wakesPending;
                if (timedOut)
                    break;
            }
            --m_waiters;
        }
        if (!m_count)
            return false;
        *packet = m_ring[m_head];
        m_head = (m_head + 1) & (m_ring.Count() - 1);
        --m_count;
        bool wake = m_count > m_wakesPending && m_waiters > m_wakesPending;
        if (wake)
            ++m_wakesPending;
        lock.unlock();
        if (wake)
            m_cond.notify_one();
        return true;
    }

private:
    void Grow() {
        unsigned size = m_ring.Count();
        unsigned newSize = size ? 2 * size : 256;
        TArray<NtPacket> ring;
        ring.SetCountExact(newSize);
        for (unsigned i = 0; i < m_count; ++i)
            ring[i] = m_ring[(m_head + i) & (size - 1)];
        m_ring = std::move(ring);
        m_head = 0;
    }

    std::mutex m_lock;
    std::condition_variable m_cond;
    TArray<NtPacket> m_ring;  // power-of-two size
    unsigned m_head = 0;
    unsigned m_count = 0;
    unsigned m_waiters = 0;
    unsigned m_wakesPending = 0;  // notified waiters that have not woken yet
    bool m_open = false;
};

// A manual-reset event that can be closed (waiters then return).
class CExitEvent {
public:
    void Create() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_exists = true;
        m_set = false;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_exists = false;
        m_cond.notify_all();
    }
    bool Set() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_exists)
            return false;
        m_set = true;
        m_cond.notify_all();
        return true;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait(lock, [this] { return m_set || !m_exists; });
    }
    bool Exists() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_exists;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_exists = false;
    bool m_set = false;
};

struct NtOpCallback : NtOp {
    IoCallbackProc m_proc = nullptr;
    void* m_param = nullptr;
};

}  // namespace

static std::atomic<bool> s_running{false};
static CExitEvent s_exitEvent;
static CNtPort s_port;
static unsigned s_workerCount = 0;
static std::atomic<unsigned> s_processorCount{1};
static HThread s_workers[NT_MAX_WORKERS];
static std::atomic<int32_t> s_idleCounter{0};
static std::atomic<bool> s_idleMissed{false};
static size_t s_pageSizeMask = 0;
static unsigned s_processorsOverride = 0;
static NtOpHandler s_opHandlers[OP_TYPES];
static NtConnDestroyProc s_destroyProcs[NT_IO_TYPES];
static const NtLayer* s_layers[NT_LAYERS];

NtConn::NtConn() {
    m_opList.SetLinkOffset(ListMemberOffset(&NtOp::m_link));
}

// ---------------------------------------------------------------------------
// Signals

NtSignal* NtSignalCreate() {
    NtSignal* signal = new NtSignal;
    signal->m_refCount.store(1);
    signal->m_set = false;
    return signal;
}

void NtSignalAddRef(NtSignal* signal) {
    signal->m_refCount.fetch_add(1);
}

void NtSignalRelease(NtSignal* signal) {
    if (signal->m_refCount.fetch_sub(1) == 1)
        delete signal;
}

void NtSignalSet(NtSignal* signal) {
    std::lock_guard<std::mutex> lock(signal->m_lock);
    signal->m_set = true;
    signal->m_cond.notify_all();
}

uint32_t NtSignalWait(NtSignal* signal, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(signal->m_lock);
    if (timeoutMs == IO_INFINITE) {
        signal->m_cond.wait(lock, [signal] { return signal->m_set; });
        return 1;
    }
    return signal->m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [signal] { return signal->m_set; })
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------
// Registration by the layers

void NtSetOpHandler(uint32_t opType, NtOpHandler handler) {
    ASSERT_TEXT(opType < OP_TYPES && opType != OP_CALLBACK, "opType < OP_TYPES");
    s_opHandlers[opType] = handler;
}

NtOpHandler NtGetOpHandler(uint32_t opType) {
    ASSERT_TEXT(opType < OP_TYPES, "opType < OP_TYPES");
    return s_opHandlers[opType];
}

void NtSetConnDestroyProc(uint32_t ioType, NtConnDestroyProc proc) {
    ASSERT_TEXT(ioType < NT_IO_TYPES, "ioType < NT_IO_TYPES");
    s_destroyProcs[ioType] = proc;
}

NtConnDestroyProc NtGetConnDestroyProc(uint32_t ioType) {
    ASSERT_TEXT(ioType < NT_IO_TYPES, "ioType < NT_IO_TYPES");
    return s_destroyProcs[ioType];
}

void NtSetLayer(unsigned which, const NtLayer* layer) {
    ASSERT_TEXT(which < NT_LAYERS, "which < NT_LAYERS");
    s_layers[which] = layer;
}

// ---------------------------------------------------------------------------
// Back-end services

bool NtAssociate(NtConn* conn) {
    // Every conn's completions reach the one queue through NtPost; the
    // layers watch their descriptors themselves.
    return conn && s_port.IsOpen();
}

void NtPost(NtConn* conn, NtOp* op, uint32_t bytes) {
    s_port.Post(NtPacket{bytes, conn, op});
}

uint32_t NtNextIoId(NtConn* conn) {
    if (++conn->m_issuedIoId == 0)
        conn->m_issuedIoId = 1;
    return conn->m_issuedIoId;
}

void NtRelease(NtConn* conn) {
    if (conn->m_refCount.fetch_sub(1) != 1)
        return;
    uint32_t type = conn->m_ioType;
    NtConnDestroyProc destroy = type < NT_IO_TYPES ? s_destroyProcs[type] : nullptr;
    if (destroy)
        destroy(conn);
    else
        LogMsg(LOG_ERROR, "NtConnCompleteOp %p %u", (void*)conn, type);
}

// ---------------------------------------------------------------------------
// Completion

NtOp* NtCompleteOrdered(NtConn* conn, NtOp* op) {
    NtOp* dispatchNext = nullptr;
    conn->m_lock.Enter();
    if (conn->m_opList.Head() != op) {
        // Finished ahead of earlier operations: the worker that completes
        // the one before it completes this one too.
        op->m_pending = 0;
        conn->m_lock.Leave();
        return nullptr;
    }
    for (;;) {
        NtSignal* signal = op->m_signalComplete;
        op->m_signalComplete = nullptr;
        if (op->m_ioId) {
            if (++conn->m_completedIoId == 0)
                conn->m_completedIoId = 1;
        }
        NtOp* next = conn->m_opList.Next(op);
        ASSERT_TEXT(!op->m_signalComplete, "!signalComplete");
        conn->m_opList.Unlink(op);
        delete op;
        if (signal) {
            NtSignalSet(signal);
            NtSignalRelease(signal);
        }
        if (!next)
            break;
        if (!next->m_pending) {
            conn->m_refCount.fetch_sub(1);  // next's reference; ours keeps the conn alive
            op = next;
            continue;
        }
        if (next->m_opType >= OP_FILE_NOTIFY)
            dispatchNext = next;
        break;
    }
    conn->m_lock.Leave();
    NtRelease(conn);
    return dispatchNext;
}

static void RunCallback(NtOp* op) {
    NtOpCallback* callback = static_cast<NtOpCallback*>(op);
    if (callback->m_proc)
        callback->m_proc(callback->m_param);
    ASSERT_TEXT(!op->m_signalComplete, "!signalComplete");
    delete callback;
}

void NtDispatch(NtConn* conn, NtOp* op, uint32_t bytes) {
    for (;;) {
        uint32_t opType = op->m_opType;
        if (opType == OP_CALLBACK) {
            RunCallback(op);
            return;
        }
        if (opType >= OP_TYPES)
            FATAL_SWITCH(opType);
        if (opType >= OP_SOCKET_WRITE && opType <= OP_FILE_WRITE)
            ASSERT_TEXT(bytes != NT_BYTES_NONE, "bytes != (dword) -1");
        NtOpHandler handler = s_opHandlers[opType];
        ASSERT_TEXT(handler, "a layer handles this operation type");
        bool ordered = handler(conn, op, bytes);
        switch (opType) {
            case OP_SOCKET_WRITE:
            case OP_FILE_NOTIFY:
            case OP_FILE_FLUSH:
                ordered = true;
                break;
            case OP_FILE_READ:
            case OP_FILE_WRITE:
                break;
            default:
                ordered = false;
                break;
        }
        if (!ordered)
            return;
        op = NtCompleteOrdered(conn, op);
        if (!op)
            return;
        bytes = NT_BYTES_NONE;
    }
}

// ---------------------------------------------------------------------------
// Workers

unsigned NtCalcWorkerCount(unsigned processors) {
    unsigned count = 2 * (processors ? processors : 1);
    return count > NT_MAX_WORKERS ? NT_MAX_WORKERS : count;
}

int32_t NtCalcIdleCounterStart(unsigned workerCount) {
    return -int32_t(workerCount / 2);
}

// Takes an idle slot. When every slot is held, the miss is noted before a
// second try, so either this worker gets a slot or a holder that gives its
// slot back later sees the note (sequentially consistent operations).
static bool TakeIdleSlot() {
    if (s_idleCounter.fetch_add(1) + 1 <= 0)
        return true;
    s_idleCounter.fetch_sub(1);
    s_idleMissed.store(true);
    if (s_idleCounter.fetch_add(1) + 1 <= 0)
        return true;
    s_idleCounter.fetch_sub(1);
    return false;
}

static uint32_t NtWorkerProc(ThreadRecord* record) {
    IoSetNoWait(true);
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    uint32_t workerId = uint32_t(record->m_param) + 1;
    bool holdsIdleSlot = false;
    uint32_t timeout = IO_INFINITE;
    while (s_running.load(std::memory_order_acquire)) {
        NtPacket packet;
        if (!s_port.Get(&packet, timeout) || !packet.op) {
            if (!holdsIdleSlot && !TakeIdleSlot()) {
                timeout = IO_INFINITE;
                continue;
            }
            holdsIdleSlot = true;
            uint32_t delay = IoRunIdleProcs(ExeTimePerfClockGetMs(&clock), workerId);
            if (delay) {
                s_idleCounter.fetch_sub(1);
                holdsIdleSlot = false;
                // A wake-up met full slots meanwhile: its idle run is this one's.
                if (s_idleMissed.exchange(false))
                    delay = 0;
            }
            timeout = delay;
            continue;
        }
        NtDispatch(packet.conn, packet.op, packet.bytes);
        timeout = 0;
    }
    if (holdsIdleSlot)
        s_idleCounter.fetch_sub(1);
    IoSetNoWait(false);
    return 0;
}

// The processors this process may run on: its affinity set (a program
// started under taskset or in a container limited to one core gets one),
// else every online processor.
static unsigned ProcessorCount() {
    if (s_processorsOverride)
        return s_processorsOverride;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

// ---------------------------------------------------------------------------
// Table slots

static void NtInitialize() {
    if (s_running.load())
        return;
    s_running.store(true);
    s_exitEvent.Create();
    if (!s_pageSizeMask) {
        s_pageSizeMask = size_t(sysconf(_SC_PAGESIZE)) - 1;
        s_processorCount.store(ProcessorCount(), std::memory_order_relaxed);
        s_workerCount = NtCalcWorkerCount(s_processorCount.load(std::memory_order_relaxed));
        s_idleCounter.store(NtCalcIdleCounterStart(s_workerCount));
    }
    // Opening the queue publishes the pool size to threads that post wake-ups.
    s_port.Open();
    for (unsigned i = 0; i < s_workerCount; ++i)
        s_workers[i] = ThreadCreate(NtWorkerProc, i, u"NtWorker");
    for (const NtLayer* layer : s_layers)
        if (layer && layer->start)
            layer->start();
}

static void NtShutdown(uint32_t timeoutMs) {
    for (const NtLayer* layer : s_layers)
        if (layer && layer->drain)
            layer->drain(timeoutMs);
    s_running.store(false);
    if (s_port.IsOpen()) {
        for (unsigned i = 0; i < s_workerCount; ++i)
            NtPost(nullptr, nullptr, 0);
        for (unsigned i = 0; i < s_workerCount; ++i) {
            if (s_workers[i] && ThreadWaitTimed(s_workers[i], timeoutMs))
                s_workers[i] = nullptr;
            else if (s_workers[i]) {
                ThreadClose(s_workers[i]);
                s_workers[i] = nullptr;
            }
        }
        // Workers stop at the first look after s_running drops, so callbacks
        // posted before the shutdown may still be queued: they are dropped
        // unrun, with their packets.
        NtPacket left;
        while (s_port.Get(&left, 0))
            if (left.op && left.op->m_opType == OP_CALLBACK)
                delete static_cast<NtOpCallback*>(left.op);
        s_port.Close();
    }
    s_exitEvent.Close();
    for (const NtLayer* layer : s_layers)
        if (layer && layer->stop)
            layer->stop();
}

static bool NtSignalExitSlot() {
    return s_exitEvent.Set();
}

void NtWakeWorkers() {
    if (s_port.IsOpen()) {
        for (unsigned i = 0; i < s_workerCount; ++i)
            NtPost(nullptr, nullptr, 0);
    }
}

void NtWakeOne() {
    if (s_port.IsOpen())
        NtPost(nullptr, nullptr, 0);
}

static uint32_t NtWaitForExit() {
    NtWakeWorkers();
    if (s_exitEvent.Exists())
        s_exitEvent.Wait();
    return 0;
}

static void NtSleep(uint32_t ms) {
    IoAssertCanWait();
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

static bool NtPostCallback(IoCallbackProc proc, void* param) {
    NtOpCallback* op = new NtOpCallback;
    op->m_opType = OP_CALLBACK;
    op->m_proc = proc;
    op->m_param = param;
    NtPost(nullptr, op, 0);
    return true;
}

// A page block keeps its size in a leading page so it can be released whole.
static void* NtPageAlloc(size_t bytes) {
    ASSERT_TEXT(s_pageSizeMask, "s_pageSizeMask");
    size_t size = ((bytes + s_pageSizeMask) & ~s_pageSizeMask) + s_pageSizeMask + 1;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        MemReportOutOfMemory(__FILE__, __LINE__);
    *static_cast<size_t*>(block) = size;
    return static_cast<char*>(block) + s_pageSizeMask + 1;
}

static void NtPageFree(void* ptr) {
    if (!ptr)
        return;
    char* block = static_cast<char*>(ptr) - (s_pageSizeMask + 1);
    munmap(block, *reinterpret_cast<size_t*>(block));
}

void NtFillApi(IoApi* api) {
    api->signalExit = NtSignalExitSlot;
    api->waitForExit = NtWaitForExit;
    api->initialize = NtInitialize;
    api->shutdown = NtShutdown;
    api->sleep = NtSleep;
    api->postCallback = NtPostCallback;
    api->pageAlloc = NtPageAlloc;
    api->pageFree = NtPageFree;
}

// ---------------------------------------------------------------------------
// Test seams

void NtSetProcessorCount(unsigned processors) {
    ASSERT_TEXT(!s_running.load(), "the executive is stopped");
    s_processorsOverride = processors;
    s_pageSizeMask = 0;  // the next start sizes the pool again
}

unsigned NtGetProcessorCount() {
    return s_processorCount.load(std::memory_order_relaxed);
}

unsigned NtGetWorkerCount() {
    return s_workerCount;
}

int32_t NtGetIdleCounter() {
    return s_idleCounter.load();
}

bool NtIsRunning() {
    return s_running.load();
}
