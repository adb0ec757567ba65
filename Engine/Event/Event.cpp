// Event contexts, their input queues and handler tables, and the scheduler.
//
// Locks: the scheduler lock guards the scheduler queue, the context count,
// the quit flag and every wake time; each context's queue lock guards its
// input queue. The scheduler never holds its lock while a tick runs, and no
// handler runs under any lock of this module.
#include "Engine/Event/Event.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

struct SchedKey {
    uint32_t wake;  // ExeTimeGetMs scale
    uint32_t seq;   // wake sequence number: equal wake times run in wake order
    bool operator==(const SchedKey& other) const {
        return wake == other.wake && seq == other.seq;
    }
};

struct SchedBefore {
    bool operator()(const SchedKey& a, const SchedKey& b) const {
        int32_t d = ExeTimeDiff(a.wake, b.wake);
        return d < 0 || (d == 0 && int32_t(a.seq - b.seq) < 0);
    }
};

struct HandlerEntry {
    EventHandler handler;
    int32_t priority;
};

struct MsgHdr {
    uint32_t id;
    uint32_t bytes;
};

constexpr size_t MSG_ALIGN = 8;

size_t AlignUp(size_t n) {
    return (n + MSG_ALIGN - 1) & ~(MSG_ALIGN - 1);
}

}  // namespace

struct EventContext : TPriQNodeP<SchedKey> {
    PropContext* m_prop = nullptr;  // the property context whose slot holds this context
    uint32_t m_flags = 0;
    uint32_t m_lastRunMs = 0;
    uint32_t m_startMs = 0;
    pthread_t m_boundThread{};
    bool m_bound = false;
    TArray<HandlerEntry> m_handlers[EVENTS];

    std::mutex m_queueLock;
    TArray<uint8_t> m_queue{4096};
    bool m_quitQueued = false;
};

namespace {
struct CSchedQueue : TPriQ<EventContext, SchedKey, SchedBefore> {
    CSchedQueue() {
        SetBaseNode();
    }
};
}  // namespace

static std::mutex s_schedLock;
static CSchedQueue s_schedQueue;
static uint32_t s_contextCount = 0;
static bool s_quit = false;
static std::atomic<uint32_t> s_wakeSeq{0};
static std::atomic<uint32_t> s_tickRate{0};

// The event context is the property context's slot-3 object: every property
// context created with module objects gets one.
static void* EventContextCreate();
static void EventContextDestroy(void* object);
static const TPropModule<PROP_SLOT_EVENT, EventContextCreate, EventContextDestroy> s_propModule;

// ---------------------------------------------------------------------------
// Input queue

// Appends a message; false once EVENT_QUIT was queued.
static bool QueueWrite(EventContext* context, uint32_t id, const void* head, uint32_t headBytes,
                       const void* data, uint32_t dataBytes) {
    std::lock_guard<std::mutex> lock(context->m_queueLock);
    if (context->m_quitQueued)
        return false;
    uint32_t bytes = headBytes + dataBytes;
    size_t at = context->m_queue.Count();
    context->m_queue.SetCount(unsigned(at + sizeof(MsgHdr) + AlignUp(bytes)));
    uint8_t* p = context->m_queue.Ptr() + at;
    MsgHdr hdr{id, bytes};
    std::memcpy(p, &hdr, sizeof(hdr));
    if (headBytes)
        std::memcpy(p + sizeof(hdr), head, headBytes);
    if (dataBytes)
        std::memcpy(p + sizeof(hdr) + headBytes, data, dataBytes);
    if (id == EVENT_QUIT)
        context->m_quitQueued = true;
    return true;
}

static bool QueueIsEmpty(EventContext* context) {
    std::lock_guard<std::mutex> lock(context->m_queueLock);
    return context->m_queue.Count() == 0;
}

// ---------------------------------------------------------------------------
// Scheduler

static void InsertScheduled(EventContext* context, uint32_t wake) {
    context->m_priority = SchedKey{wake, s_wakeSeq.fetch_add(1) + 1};
    s_schedQueue.Insert(context);
}

// Makes the context due at `time` unless it is due earlier already.
static void Wake(EventContext* context, uint32_t time) {
    std::lock_guard<std::mutex> lock(s_schedLock);
    if (ExeTimeDiff(time, context->m_priority.wake) > 0)
        return;
    SchedKey key{time, s_wakeSeq.fetch_add(1) + 1};
    if (context->IsLinked())
        s_schedQueue.SetPriority(context, key);
    else
        context->m_priority = key;
}

// Makes every scheduled context due now (scheduler lock held).
static void WakeAllLocked() {
    uint32_t now = ExeTimeGetMs();
    TArray<EventContext*> contexts;
    for (unsigned i = 0; i < s_schedQueue.Count(); ++i)
        contexts.Add(s_schedQueue[i]);
    for (EventContext* context : contexts)
        s_schedQueue.SetPriority(context, SchedKey{now, s_wakeSeq.fetch_add(1) + 1});
}

static void Dispatch(EventContext* context, uint32_t id, const void* payload, uint32_t bytes) {
    if (id >= EVENTS)
        return;
    // Handlers may register and unregister handlers while they run: walk a
    // copy, and skip entries removed before they are reached.
    TArray<HandlerEntry>& list = context->m_handlers[id];
    if (!list.Count())
        return;
    TArray<HandlerEntry> copy;
    copy.Copy(list);
    uint32_t stop = 0;
    EventInfo info{0, id, bytes, &stop, nullptr};
    for (const HandlerEntry& entry : copy) {
        bool present = false;
        for (const HandlerEntry& live : list)
            present |= live.handler == entry.handler;
        if (!present)
            continue;
        entry.handler(&info, bytes ? payload : nullptr);
        if (stop)
            break;
    }
}

static void Process(EventContext* context, uint32_t id, const void* payload, uint32_t bytes) {
    switch (id) {
    case EVENT_CREATE:
        context->m_flags |= EVENT_FLAG_CREATED;
        break;
    case EVENT_QUIT:
        context->m_flags |= EVENT_FLAG_QUITTING;
        break;
    default:
        break;
    }
    Dispatch(context, id, payload, bytes);
}

static void DrainQueue(EventContext* context) {
    TArray<uint8_t> taken;
    {
        std::lock_guard<std::mutex> lock(context->m_queueLock);
        taken = std::move(context->m_queue);
        context->m_queue.SetChunkSize(4096);
    }
    size_t at = 0;
    while (at < taken.Count()) {
        MsgHdr hdr;
        std::memcpy(&hdr, taken.Ptr() + at, sizeof(hdr));
        Process(context, hdr.id, taken.Ptr() + at + sizeof(hdr), hdr.bytes);
        at += sizeof(hdr) + AlignUp(hdr.bytes);
    }
}

static void* EventContextCreate() {
    bool first;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        first = s_contextCount++ == 0;
        if (first)
            s_quit = false;
    }
    if (first)
        IoAddIdleProc(EventScheduler);
    return new EventContext;
}

static void EventContextDestroy(void* object) {
    EventContext* context = static_cast<EventContext*>(object);
    bool last;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        if ((context->m_flags & EVENT_FLAG_INTERACTIVE) && !s_quit) {
            s_quit = true;
            WakeAllLocked();
        }
        if (context->IsLinked())
            s_schedQueue.Remove(context);
        ASSERT_TEXT(s_contextCount, "s_contextCount");
        last = --s_contextCount == 0;
        if (last)
            s_quit = false;
    }
    delete context;
    if (last) {
        IoRemoveIdleProc(EventScheduler);
        IoSignalExit();
    }
}

// Runs one tick; false when the context ended.
static bool ContextTick(EventContext* context, uint32_t now) {
    uint32_t elapsed = now - context->m_lastRunMs;
    if (int32_t(elapsed) < 1)
        elapsed = 0;
    else if (elapsed > EVENT_NO_TIMER_MS - 1)
        elapsed = EVENT_NO_TIMER_MS;
    context->m_lastRunMs = now;
    PropContext* previous = PropContextGet();
    PropContextSet(context->m_prop);

    bool quit;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        quit = s_quit;
    }
    if (quit) {
        context->m_flags |= EVENT_FLAG_QUITTING;
        {
            std::lock_guard<std::mutex> lock(context->m_queueLock);
            context->m_quitQueued = true;
        }
        Process(context, EVENT_QUIT, nullptr, 0);
    } else if (context->m_flags & EVENT_FLAG_CREATED) {
        Process(context, EVENT_TIME, &elapsed, sizeof(elapsed));
        DrainQueue(context);
        if (!(context->m_flags & EVENT_FLAG_QUITTING))
            Process(context, EVENT_FRAME, &elapsed, sizeof(elapsed));
    } else {
        DrainQueue(context);
    }

    PropContextSet(previous);
    if (context->m_flags & EVENT_FLAG_QUITTING) {
        PropContextDestroy(context->m_prop);  // destroys the event context too
        return false;
    }
    return true;
}

static uint32_t NextWake(EventContext* context, uint32_t now) {
    if (s_quit || !QueueIsEmpty(context))
        return now;
    // An interactive context ticks at the tick rate; without one it ticks
    // every millisecond rather than spinning a worker.
    uint32_t rate = s_tickRate.load();
    if (context->m_flags & EVENT_FLAG_INTERACTIVE)
        return now + (rate ? 1000 / rate : 1);
    return now + EVENT_NO_TIMER_MS;
}

uint32_t EventScheduler(uint32_t, uint32_t workerId) {
    ASSERT_TEXT(workerId, "threadId");
    uint32_t first = s_wakeSeq.load() + 1;
    uint32_t result = IO_IDLE_NO_WISH;
    std::unique_lock<std::mutex> lock(s_schedLock);
    for (;;) {
        EventContext* head = s_schedQueue.Top();
        if (!head)
            break;
        uint32_t now = ExeTimeGetMs();
        int32_t until = ExeTimeDiff(head->m_priority.wake, now);
        // A context re-queued during this call waits for the next one.
        if (until > 0 || int32_t(first - head->m_priority.seq) <= 0) {
            result = until > 0 ? uint32_t(until) : 0;
            break;
        }
        s_schedQueue.Pop();
        head->m_bound = true;
        head->m_boundThread = pthread_self();
        lock.unlock();
        bool alive = ContextTick(head, now);
        lock.lock();
        if (alive) {
            head->m_bound = false;
            InsertScheduled(head, NextWake(head, ExeTimeGetMs()));
        }
    }
    if (s_contextCount && result > EVENT_SCHEDULER_MAX_SLEEP_MS)
        result = EVENT_SCHEDULER_MAX_SLEEP_MS;
    lock.unlock();
    PropContextSet(nullptr);
    return result;
}

// ---------------------------------------------------------------------------
// Public calls

void EventContextStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                       const char16_t* recordFile) {
    ASSERT_TEXT(!PropContextGet(), "!PropContextGet()");
    ASSERT_TEXT(createHandler, "createHandler");
    if (recordFile && recordFile[0])
        LogMsg(LOG_ERROR, "Event recording is not available; the run is not recorded");

    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    ASSERT_TEXT(prop, "property");
    EventContext* context = static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
    ASSERT_TEXT(context, "context");
    uint32_t now = ExeTimeGetMs();
    context->m_prop = prop;
    context->m_flags = EVENT_FLAG_INTERACTIVE;
    context->m_lastRunMs = now;
    context->m_startMs = now;
    context->m_handlers[EVENT_CREATE].Add(HandlerEntry{createHandler, 0});
    EventCreateHdr hdr{ExeTimeGetFileTime(), now, createBytes};
    QueueWrite(context, EVENT_CREATE, &hdr, sizeof(hdr), createData, createBytes);

    std::lock_guard<std::mutex> lock(s_schedLock);
    // Even after a quit the context is scheduled: its first tick processes
    // the quit and ends it, so the exit follows.
    InsertScheduled(context, now);
}

EventContext* EventContextGetActive() {
    PropContext* prop = PropContextGet();
    ASSERT_TEXT(prop, "PropContextGet()");
    if (prop == PROP_CONTEXT_FORBIDDEN)
        return nullptr;
    return static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
}

// The active context's handler list of event id, for adding or removing handler.
static TArray<HandlerEntry>& ActiveHandlers(uint32_t id, EventHandler handler) {
    EventContext* context = EventContextGetActive();
    ASSERT_TEXT(context, "context");
    ASSERT_TEXT(id < EVENTS, "id < EVENTS");
    ASSERT_TEXT(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERT_TEXT(handler, "handler");
    return context->m_handlers[id];
}

void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority) {
    TArray<HandlerEntry>& list = ActiveHandlers(id, handler);
    unsigned at = 0;
    while (at < list.Count() && list[at].priority >= priority)
        ++at;
    list.Insert(at, HandlerEntry{handler, priority});
}

void EventUnregisterHandler(uint32_t id, EventHandler handler) {
    TArray<HandlerEntry>& list = ActiveHandlers(id, handler);
    for (unsigned i = 0; i < list.Count(); ++i) {
        if (list[i].handler == handler) {
            list.Delete(i);
            return;
        }
    }
}

bool EventPost(EventContext* context, EventHandler handler, uint32_t code, const void* data,
               uint32_t bytes) {
    ASSERT_TEXT(context, "context");
    EventPostHdr hdr{code, handler, bytes};
    if (!QueueWrite(context, EVENT_POST, &hdr, sizeof(hdr), data, bytes))
        return false;
    if (!(context->m_flags & EVENT_FLAG_INTERACTIVE))
        Wake(context, ExeTimeGetMs());
    return true;
}

void EventSignalSync(EventContext* context, uint32_t signalId) {
    ASSERT_TEXT(context, "context");
    if (QueueWrite(context, EVENT_SYNC, &signalId, sizeof(signalId), nullptr, 0) &&
        !(context->m_flags & EVENT_FLAG_INTERACTIVE))
        Wake(context, ExeTimeGetMs());
}

void EventQuit() {
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        if (s_contextCount) {
            s_quit = true;
            WakeAllLocked();
            return;
        }
    }
    IoSignalExit();
}

void EventContextQuit() {
    EventContext* context = EventContextGetActive();
    ASSERT_TEXT(context, "context");
    QueueWrite(context, EVENT_QUIT, nullptr, 0, nullptr, 0);
    Wake(context, ExeTimeGetMs());
}

void EventSetTickRate(uint32_t hz) {
    s_tickRate.store(hz);
}

uint32_t EventGetTickRate() {
    return s_tickRate.load();
}

uint32_t EventContextCount() {
    std::lock_guard<std::mutex> lock(s_schedLock);
    return s_contextCount;
}
