// Event contexts, the scheduler and the tick (see Event.h).
//
// Locks: the scheduler lock guards the scheduler queue, the context count,
// the quit flag, every wake time and the bound worker; each queue has its
// own lock; the raised sync signals have the context's signal lock. The
// scheduler never holds its lock while a tick runs, and no handler runs
// under any lock of this module.
//
// Waking: a worker leaves the scheduler only with a wish that covers the
// head of the queue as it saw it, and whatever makes the head due earlier
// afterwards (a start, a post, a timer, a quit) wakes the workers itself:
// the bound worker through its wake signal, the others through a
// queued wake-up of the executive (IoWakeIdle). Nobody polls; an idle
// client wakes for its ticks and timers only.
//
// Every event a tick handles is "processed": the input state is updated
// from it, the context's own state by its id (clock, timers, flags), it is
// appended to the record when the run is recorded and to the record sink's
// buffer, copied to the input queue of every listening context, and events
// below EVENTS are dispatched to the handlers. After the tick the sink's
// buffer is flushed and the listeners process their copies.
#include "Engine/Event/Event.h"

#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EventGraphics.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Payload sizes by id (part of the record format).
constexpr int32_t s_sizeof[EVENT_IDS] = {
    4, 4,  4,  12, -1, 4,  0, 16, 0,  0,  8, 4,  4,  16, 8, 8, -1, 0, -1, 12, 12, -1, 0, 12, -1,
    4, 12, 12, 0,  24, 24, 0, 24, 24, 24, 8, -1, -1, 8,  0, 8, 0,  8, 0,  20, 20, 20, 4, 8,
};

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

constexpr unsigned RECORD_FILE_CHARS = 260;

}  // namespace

struct EventContext : TPriQNodeP<SchedKey> {
    PropContext* m_prop = nullptr;  // the property context whose slot 3 holds this context
    // Posting threads read the kind bits while the context thread changes the dispatch bits.
    std::atomic<uint32_t> m_flags{0};
    CEvtDispatch m_dispatch;
    CEvtQueue m_input;   // OS input, posts, quit and sync signals
    CEvtQueue m_stream;  // recorded events waiting to be replayed
    CEvtTimerQueue m_timers;
    EventTickCheck m_check{};
    uint32_t m_sleepLimit = EVENT_NO_TIMER_MS;
    uint32_t m_lastRunMs = 0;
    uint32_t m_startMs = 0;
    uint32_t m_contextMs = 0;
    uint32_t m_createMs = 0;
    uint64_t m_lastPacedUs = 0;
    uint32_t m_mapId = 0;
    CEvtFile* m_playback = nullptr;
    std::mutex m_signalLock;
    TArray<uint32_t> m_signals;  // raised sync signals (bit array)
    uint32_t m_waitSignal = 0;
    uint32_t m_boundWorker = 0;  // the worker an interactive context is bound to
    CEvtRec* m_recorder = nullptr;
    char16_t m_recordFile[RECORD_FILE_CHARS] = {};
    IEventRecordSink* m_sink = nullptr;
    CEvtRec* m_sinkBuffer = nullptr;  // with m_sink
    // Listening contexts (never scheduled; each knows its source).
    TArray<EventContext*> m_listeners;
    EventContext* m_listenSource = nullptr;
    bool m_listenerDraining = false;
};

namespace {

struct CSchedQueue : TPriQ<EventContext, SchedKey, SchedBefore> {
    CSchedQueue() {
        SetBaseNode();
    }
};

std::mutex s_schedLock;
// The bound worker sleeps on it between ticks; a wake that makes the head
// earlier gives it.
CWakeSignal s_boundWake;
CSchedQueue s_schedQueue;
// The worker bound to the live interactive context: it serves the whole
// queue and never leaves the scheduler with a wish. 0 when none.
uint32_t s_boundWorker = 0;
std::atomic<void (*)(uint32_t)> s_checkHook{nullptr};
std::atomic<uint32_t> s_contextCount{0};  // read by the scheduler outside the lock
bool s_quit = false;
std::atomic<uint32_t> s_wakeSeq{0};
std::atomic<uint32_t> s_tickRate{0};
std::atomic<void (*)()> s_shutdownProc{nullptr};

// The context the calling thread is ticking, for the crash report.
thread_local EventContext* t_tickContext = nullptr;

uint32_t NextSeq() {
    return s_wakeSeq.fetch_add(1) + 1;
}

uint64_t PeriodUs() {
    uint32_t rate = s_tickRate.load();
    return rate ? 1000000u / rate : 0;
}

// Post targets with stable ids.
struct PostTarget {
    uint32_t id;
    EventHandler handler;
    uint32_t flags;
};
std::mutex s_targetLock;
TArray<PostTarget> s_targets;

}  // namespace

int32_t EventPayloadSize(uint32_t id) {
    ASSERT_TEXT(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    return s_sizeof[id];
}

// ---------------------------------------------------------------------------
// Crash report section

static const char* GameContextSection(char* text, unsigned bytes) {
    EventContext* context = t_tickContext;
    if (!context || !(context->m_flags & EVENT_FLAG_INTERACTIVE))
        return nullptr;
    uint32_t seconds = (context->m_lastRunMs - context->m_startMs) / 1000;
    std::snprintf(text, bytes, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
                  context->m_mapId, context->m_flags.load(), seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return "Game Context";
}

// ---------------------------------------------------------------------------
// Scheduler

// What a change of the queue asks of the workers.
enum EWakeNeed : uint32_t { WAKE_NONE = 0, WAKE_BOUND = 1, WAKE_ANY = 2 };

// After `context` (queued) was inserted or woken: the head became due
// earlier when it is the new head and `oldHead` (the head before, or null)
// was later, or was the context itself.
static uint32_t WakeNeedLocked(EventContext* context, const EventContext* oldHead,
                               uint32_t oldWake) {
    if (s_schedQueue.Top() != context)
        return WAKE_NONE;
    if (oldHead && ExeTimeDiff(context->m_priority.wake, oldWake) >= 0)
        return WAKE_NONE;
    // A bound worker runs the queue; only it needs to hear of the change
    // while it lives (its context at the head is its own).
    if ((context->m_flags & EVENT_FLAG_INTERACTIVE) && context->m_boundWorker &&
        context->m_boundWorker == s_boundWorker)
        return WAKE_BOUND;
    return s_boundWorker ? WAKE_BOUND | WAKE_ANY : WAKE_ANY;
}

// Outside the lock: tells the workers of an earlier head.
static void WakeWorkers(uint32_t need) {
    if (need & WAKE_BOUND)
        s_boundWake.Give();
    if (need & WAKE_ANY)
        IoWakeIdle();
}

// Makes the context due at `time` unless it is due earlier already. A
// context that is not queued is being ticked: its worker takes the new
// time into account when it queues it again.
static uint32_t WakeLocked(EventContext* context, uint32_t time) {
    if (ExeTimeDiff(time, context->m_priority.wake) > 0)
        return WAKE_NONE;
    SchedKey key{time, NextSeq()};
    if (!context->IsLinked()) {
        context->m_priority = key;
        return WAKE_NONE;
    }
    EventContext* oldHead = s_schedQueue.Top();
    uint32_t oldWake = oldHead ? oldHead->m_priority.wake : 0;
    s_schedQueue.SetPriority(context, key);
    return WakeNeedLocked(context, oldHead, oldWake);
}

static void Wake(EventContext* context, uint32_t time) {
    uint32_t need;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        need = WakeLocked(context, time);
    }
    WakeWorkers(need);
}

static uint32_t WakeAllLocked() {
    uint32_t now = ExeTimeGetMs();
    TArray<EventContext*> contexts;
    for (unsigned i = 0; i < s_schedQueue.Count(); ++i)
        contexts.Add(s_schedQueue[i]);
    uint32_t need = WAKE_NONE;
    for (EventContext* context : contexts)
        need |= WakeLocked(context, now);
    return need;
}

// Whether a queued context is bound to the bound worker.
static bool AnyBoundLocked() {
    for (unsigned i = 0; i < s_schedQueue.Count(); ++i)
        if (s_schedQueue[i]->m_boundWorker == s_boundWorker)
            return true;
    return false;
}

static void* EventContextCreate() {
    bool first;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        first = s_contextCount++ == 0;
        if (first)
            s_quit = false;
    }
    if (first) {
        ErrDumpSetThreadSectionProc(GameContextSection);
        IoAddIdleProc(EventScheduler);
    }
    auto* context = new EventContext;
    context->m_lastPacedUs = ExeTimeGetUs();
    return context;
}

static void EventContextDestroy(void* object) {
    auto* context = static_cast<EventContext*>(object);
    // Listeners end before their source (which may be the last context); a
    // listener leaves its source's list.
    while (context->m_listeners.Count())
        PropContextDestroy(context->m_listeners[context->m_listeners.Count() - 1]->m_prop);
    if (EventContext* source = context->m_listenSource) {
        TArray<EventContext*>& listeners = source->m_listeners;
        for (unsigned i = 0; i < listeners.Count(); ++i)
            if (listeners[i] == context) {
                listeners.Delete(i);
                break;
            }
    }
    if (context->m_flags & EVENT_FLAG_INTERACTIVE) {
        if (void (*proc)() = s_shutdownProc.exchange(nullptr))
            proc();
    }
    bool last;
    uint32_t need = WAKE_NONE;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        if ((context->m_flags & EVENT_FLAG_INTERACTIVE) && !s_quit) {
            s_quit = true;
            need = WakeAllLocked();
        }
        if (context->IsLinked())
            s_schedQueue.Remove(context);
        if (context->m_boundWorker && context->m_boundWorker == s_boundWorker &&
            !AnyBoundLocked()) {
            // The worker serves the queue no longer: the others must.
            s_boundWorker = 0;
            need |= WAKE_ANY;
        }
        ASSERT_TEXT(s_contextCount, "s_contextCount");
        last = --s_contextCount == 0;
        if (last)
            s_quit = false;
    }
    if (!last)
        WakeWorkers(need);
    bool interactive = context->m_flags & EVENT_FLAG_INTERACTIVE;
    delete context->m_playback;
    delete context->m_recorder;
    delete context->m_sink;
    delete context->m_sinkBuffer;
    delete context;
    if (interactive)
        EventRunGraphicsShutdownCallback();
    if (last) {
        IoRemoveIdleProc(EventScheduler);
        IoSignalExit();
    }
}

// The event context is the property context's slot-3 object: every property
// context created with module objects gets one.
static const TPropModule<PROP_SLOT_EVENT, EventContextCreate, EventContextDestroy> s_propModule;

// ---------------------------------------------------------------------------
// Processing

static bool SignalRaised(EventContext* context, uint32_t signal, bool clear) {
    std::lock_guard<std::mutex> lock(context->m_signalLock);
    unsigned word = signal / 32;
    uint32_t bit = 1u << (signal % 32);
    if (word >= context->m_signals.Count() || !(context->m_signals[word] & bit))
        return false;
    if (clear)
        context->m_signals[word] &= ~bit;
    return true;
}

// Appends an event to the record file's writer and the sink's buffer, and
// copies it to the listeners.
static void Record(EventContext* context, uint32_t id, uint32_t bytes, const void* payload,
                   bool source) {
    if (context->m_recorder)
        context->m_recorder->AppendEvent(id, bytes, payload, source);
    if (context->m_sinkBuffer)
        context->m_sinkBuffer->AppendEvent(id, bytes, payload, source);
    for (EventContext* listener : context->m_listeners)
        listener->m_input.Post(id, bytes, payload, source);
}

static void Process(EventContext* context, uint32_t id, const void* payload, uint32_t bytes,
                    bool copy, bool source, void* output = nullptr) {
    EventInputUpdate(id, payload);
    switch (id) {
        case EVENT_TIME: {
            uint32_t elapsed;
            std::memcpy(&elapsed, payload, sizeof(elapsed));
            // A damaged record could carry time before the context's creation.
            if (context->m_flags & EVENT_FLAG_CREATED)
                context->m_contextMs = TimeAdvance(elapsed);
            break;
        }
        case EVENT_FRAME:
            context->m_timers.Run(context->m_contextMs,
                                  (copy ? EVENT_INFO_COPY : 0) | (source ? EVENT_INFO_SOURCE : 0));
            context->m_sleepLimit = EVENT_NO_TIMER_MS;
            break;
        case EVENT_CREATE: {
            if (context->m_flags & EVENT_FLAG_CREATED) {
                LogMsg(LOG_ERROR, "Event context created twice; the second creation is ignored");
                return;
            }
            EventCreateHdr hdr;
            std::memcpy(&hdr, payload, sizeof(hdr));
            TimeStart(hdr.systemTime ? hdr.systemTime : 1, hdr.contextMs);
            context->m_flags |= EVENT_FLAG_CREATED;
            context->m_contextMs = context->m_createMs = hdr.contextMs;
            break;
        }
        case EVENT_QUIT:
            context->m_flags |= EVENT_FLAG_QUITTING;
            break;
        case EVENT_START:
            context->m_flags |= EVENT_FLAG_STARTED;
            break;
        case EVENT_TICK_CHECK:
            if (copy) {
                EventMismatch mismatch;
                std::memcpy(mismatch.recorded, payload, sizeof(mismatch.recorded));
                std::memcpy(mismatch.live, context->m_check.word, sizeof(mismatch.live));
                if (std::memcmp(mismatch.recorded, mismatch.live, sizeof(mismatch.live)) != 0)
                    context->m_dispatch.Dispatch(EVENT_INFO_COPY, EVENT_PLAYBACK_MISMATCH,
                                                 sizeof(mismatch), &mismatch, nullptr);
            }
            break;
        default:
            break;
    }
    Record(context, id, bytes, payload, source);
    if (id < EVENTS) {
        context->m_flags &= ~(EVENT_FLAG_DISPATCH_COPY | EVENT_FLAG_DISPATCH_SOURCE);
        context->m_flags |=
            (copy ? EVENT_FLAG_DISPATCH_COPY : 0) | (source ? EVENT_FLAG_DISPATCH_SOURCE : 0);
        context->m_dispatch.Dispatch(
            (copy ? EVENT_INFO_COPY : 0) | (source ? EVENT_INFO_SOURCE : 0), id, bytes, payload,
            output);
    }
}

// Processes every message the input queue holds now; messages queued
// meanwhile wait for the next drain.
static void DrainInput(EventContext* context) {
    CEvtQueueReader reader(&context->m_input);
    uint32_t id, bytes;
    bool source;
    while (const void* payload = reader.Next(&id, &bytes, &source))
        Process(context, id, payload, bytes, false, source);
}

static void ProcessFrame(EventContext* context, uint32_t elapsed, bool copy, bool source) {
    context->m_check = EventTickCheck{};
    Process(context, EVENT_FRAME, &elapsed, sizeof(elapsed), copy, source, &context->m_check);
}

// Replays the stream queue up to and including the next EVENT_FRAME.
static void Replay(EventContext* context, uint32_t now) {
    {
        CEvtQueueReader reader(&context->m_stream);
        uint32_t id, bytes;
        bool source;
        while (const void* payload = reader.Next(&id, &bytes, &source)) {
            if (id == EVENT_QUIT || id == EVENT_CONTEXT_INIT || id == EVENT_START)
                continue;
            if (id == EVENT_TIME && !(context->m_flags & EVENT_FLAG_UNPACED)) {
                uint32_t elapsed;
                std::memcpy(&elapsed, payload, sizeof(elapsed));
                uint32_t target = context->m_contextMs + elapsed - context->m_createMs;
                uint32_t real = now - context->m_startMs;
                if (int32_t(real - target) < 0) {
                    context->m_sleepLimit = target - real;
                    context->m_flags |= EVENT_FLAG_REPLAY_WAIT;
                    reader.PushBack();
                    break;
                }
            }
            context->m_flags &= ~EVENT_FLAG_REPLAY_WAIT;
            if (id == EVENT_SYNC) {
                uint32_t signal;
                std::memcpy(&signal, payload, sizeof(signal));
                if (!SignalRaised(context, signal, true)) {
                    context->m_waitSignal = signal;
                    reader.PushBack();
                    break;
                }
                context->m_waitSignal = 0;
            }
            if (id == EVENT_FRAME) {
                DrainInput(context);
                if (context->m_flags & EVENT_FLAG_QUITTING)
                    break;
                uint32_t elapsed;
                std::memcpy(&elapsed, payload, sizeof(elapsed));
                ProcessFrame(context, elapsed, true, source);
                break;
            }
            if (id == EVENT_POST && bytes >= sizeof(EventPostHdr)) {
                EventPostHdr hdr;
                std::memcpy(&hdr, payload, sizeof(hdr));
                if (!hdr.target && hdr.reserved) {
                    // Queued before its target was registered: resolved now.
                    TArray<uint8_t> post;
                    post.SetCount(bytes);
                    std::memcpy(post.Ptr(), payload, bytes);
                    hdr.target = EventPostTargetHandler(hdr.reserved);
                    hdr.reserved = 0;
                    std::memcpy(post.Ptr(), &hdr, sizeof(hdr));
                    Process(context, id, post.Ptr(), bytes, true, source);
                    if (context->m_flags & EVENT_FLAG_QUITTING)
                        break;
                    continue;
                }
            }
            Process(context, id, payload, bytes, true, source);
            if (context->m_flags & EVENT_FLAG_QUITTING)
                break;
        }
    }
    if (context->m_playback && !context->m_playback->Read(context->m_stream.UnreadBytes())) {
        delete context->m_playback;
        context->m_playback = nullptr;
    }
}

static void ProcessQuit(EventContext* context, bool source) {
    context->m_flags |= EVENT_FLAG_QUITTING;
    // Closes the input queue: the ending context refuses later posts.
    context->m_input.Post(EVENT_QUIT, 0, nullptr);
    Process(context, EVENT_QUIT, nullptr, 0, false, source);
}

// A listener processes the copies its source queued, its frames with their
// tick-check record; then its own sink and listeners follow.
static void DrainCopies(EventContext* listener) {
    CEvtQueueReader reader(&listener->m_input);
    uint32_t id, bytes;
    bool source;
    while (const void* payload = reader.Next(&id, &bytes, &source)) {
        if (id == EVENT_FRAME) {
            uint32_t elapsed;
            std::memcpy(&elapsed, payload, sizeof(elapsed));
            ProcessFrame(listener, elapsed, true, source);
        } else {
            Process(listener, id, payload, bytes, true, source);
        }
    }
}

// Flushes the context's sink and lets its listeners process their copies,
// each with its own property context current; the context's is current
// again afterwards.
static void AfterTick(EventContext* context) {
    if (context->m_sink)
        context->m_sinkBuffer->FlushTo(context->m_sink);
    for (unsigned i = 0; i < context->m_listeners.Count(); ++i) {
        EventContext* listener = context->m_listeners[i];
        PropContextSet(listener->m_prop);
        listener->m_listenerDraining = true;
        DrainCopies(listener);
        listener->m_listenerDraining = false;
        AfterTick(listener);
    }
    PropContextSet(context->m_prop);
}

static std::atomic<uint32_t> s_recordError{0};

static void CloseContext(EventContext* context) {
    if ((context->m_flags & EVENT_FLAG_INTERACTIVE) && context->m_recorder &&
        context->m_recordFile[0] && !context->m_recorder->WriteFile(context->m_recordFile))
        s_recordError = OsGetLastError() ? OsGetLastError() : OS_ERROR_ACCESS_DENIED;
    PropContextDestroy(context->m_prop);  // destroys the event context too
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
    EventContext* previousTick = t_tickContext;
    t_tickContext = context;

    bool playback = (context->m_flags & EVENT_FLAG_PLAYBACK) != 0;
    if ((context->m_flags & EVENT_FLAG_INTERACTIVE) && !playback)
        EventOsPoll(&context->m_input);
    bool quit;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        quit = s_quit;
    }
    if (quit) {
        ProcessQuit(context, !playback);
    } else if (context->m_playback || !context->m_stream.IsEmpty()) {
        Replay(context, now);
    } else if (context->m_flags & EVENT_FLAG_REPLAYING) {
        ProcessQuit(context, false);
    } else if (context->m_flags & EVENT_FLAG_CREATED) {
        Process(context, EVENT_TIME, &elapsed, sizeof(elapsed), false, true);
        DrainInput(context);
        if (!(context->m_flags & EVENT_FLAG_QUITTING)) {
            ProcessFrame(context, elapsed, false, true);
            // Recorded only, so a replay can compare its own frame results.
            Record(context, EVENT_TICK_CHECK, sizeof(context->m_check), &context->m_check, true);
        }
    } else {
        DrainInput(context);
    }
    AfterTick(context);

    t_tickContext = previousTick;
    PropContextSet(previous);
    if (context->m_flags & EVENT_FLAG_QUITTING) {
        CloseContext(context);
        return false;
    }
    return true;
}

// The next wake time of a context that lives on (scheduler lock held).
static uint32_t NextWake(EventContext* context, uint32_t now) {
    if (context->m_flags & EVENT_FLAG_INTERACTIVE) {
        uint64_t period = PeriodUs();
        if (!period)
            return now;
        uint64_t since = ExeTimeGetUs() - context->m_lastPacedUs;
        return since >= period ? now : now + uint32_t((period - since) / 1000);
    }
    if (s_quit)
        return now;
    if (context->m_flags & EVENT_FLAG_REPLAY_WAIT)
        return now + context->m_sleepLimit;
    if (context->m_waitSignal && !SignalRaised(context, context->m_waitSignal, false))
        return now + EVENT_NO_TIMER_MS;
    if (!context->m_stream.IsEmpty())
        return now;
    if (context->m_playback)
        return now + EVENT_NO_TIMER_MS;
    if (!context->m_input.IsEmpty())
        return now;
    uint32_t due;
    if (context->m_timers.PeekDue(&due)) {
        int32_t until = int32_t(due - context->m_contextMs);
        if (until < int32_t(context->m_sleepLimit))
            return now + uint32_t(until > 0 ? until : 0);
    }
    return now + context->m_sleepLimit;
}

EEventPace EventPaceDecide(uint64_t sinceUs, uint64_t periodUs) {
    if (sinceUs >= periodUs)
        return EVENT_PACE_RUN;
    return periodUs - sinceUs > EVENT_SPIN_US ? EVENT_PACE_SLEEP : EVENT_PACE_SPIN;
}

void EventSetSchedulerCheckHook(void (*hook)(uint32_t wish)) {
    s_checkHook.store(hook);
}

uint32_t EventScheduler(uint32_t nowMs, uint32_t workerId) {
    ASSERT_TEXT(workerId, "threadId");
    uint32_t first = s_wakeSeq.load() + 1;
    uint32_t result = IO_IDLE_NO_WISH;
    uint64_t sleepUs = 0;  // the bound worker's wait before it returns
    uint32_t now = nowMs;
    std::unique_lock<std::mutex> lock(s_schedLock);
    for (;;) {
        EventContext* head = s_schedQueue.Top();
        if (!head)
            break;
        bool interactive = (head->m_flags & EVENT_FLAG_INTERACTIVE) != 0;
        if (interactive) {
            // Interactive contexts share one worker, which serves the queue
            // and hears of every earlier head: this one has nothing to wait for.
            uint32_t owner = head->m_boundWorker ? head->m_boundWorker : s_boundWorker;
            if (owner && owner != workerId)
                break;
            head->m_boundWorker = workerId;
            s_boundWorker = workerId;
        } else {
            now = ExeTimeGetMs();
        }
        // A context queued again during this call waits for the next one.
        bool fresh = int32_t(first - head->m_priority.seq) > 0;
        uint64_t period = interactive ? PeriodUs() : 0;
        if (period) {
            // The pacing alone decides (the wake time in whole milliseconds
            // only orders the queue): one sleep per tick, then the spin.
            uint64_t since = ExeTimeGetUs() - head->m_lastPacedUs;
            EEventPace pace = EventPaceDecide(since, period);
            if (pace == EVENT_PACE_SLEEP) {
                result = 1;
                sleepUs = period - since - EVENT_SPIN_US;
                break;
            }
            if (!fresh) {
                result = 0;
                break;
            }
            while (pace == EVENT_PACE_SPIN)
                pace = EventPaceDecide(ExeTimeGetUs() - head->m_lastPacedUs, period);
            head->m_lastPacedUs = ExeTimeGetUs();
        } else if (!fresh || ExeTimeDiff(now, head->m_priority.wake) < 0) {
            int32_t until = ExeTimeDiff(head->m_priority.wake, now);
            if (until > 0 && !interactive) {
                result = uint32_t(until);
                sleepUs = uint64_t(until) * 1000;
            } else {
                result = 0;
            }
            break;
        }
        s_schedQueue.Remove(head);
        lock.unlock();
        bool alive = ContextTick(head, now);
        lock.lock();
        if (alive) {
            head->m_priority = SchedKey{NextWake(head, now), NextSeq()};
            s_schedQueue.Insert(head);
        }
    }
    bool bound = s_boundWorker == workerId;
    lock.unlock();
    if (bound) {
        // The bound worker never waits on the completion queue: it sleeps
        // here until the head is due, or a wake makes the head earlier (one
        // given since the look above is kept), and then comes back at once.
        if (sleepUs)
            s_boundWake.WaitUs(sleepUs);
        result = 0;
    }
    PropContextSet(nullptr);
    if (void (*hook)(uint32_t) = s_checkHook.load())
        hook(result);
    return result;
}

// ---------------------------------------------------------------------------
// Contexts

// Sets up a context on a new property context (current while it works).
static EventContext* ContextInit(uint32_t flags, EventHandler createHandler,
                                 const char16_t* recordFile) {
    PropContext* prop =
        PropContextCreate((flags & EVENT_FLAG_INTERACTIVE) ? PROP_CONTEXT_INTERACTIVE : 0);
    ASSERT_TEXT(prop, "property");
    auto* context = static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
    ASSERT_TEXT(context, "context");
    uint32_t now = ExeTimeGetMs();
    context->m_prop = prop;
    context->m_flags = flags;
    context->m_sleepLimit = EVENT_NO_TIMER_MS;
    context->m_lastRunMs = context->m_startMs = now;
    context->m_input.SetSource(!(flags & EVENT_FLAG_PLAYBACK));
    context->m_priority = SchedKey{now, NextSeq()};
    if (recordFile && recordFile[0]) {
        StrCopy(context->m_recordFile, recordFile, RECORD_FILE_CHARS);
        context->m_recorder = new CEvtRec;
    }
    context->m_dispatch.Add(EVENT_CREATE, createHandler, 0);
    return context;
}

static void Schedule(EventContext* context) {
    uint32_t need;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        // Even after a quit the context is scheduled: its first tick
        // processes the quit and ends it, so the exit follows.
        EventContext* oldHead = s_schedQueue.Top();
        uint32_t oldWake = oldHead ? oldHead->m_priority.wake : 0;
        s_schedQueue.Insert(context);
        need = WakeNeedLocked(context, oldHead, oldWake);
    }
    WakeWorkers(need);
}

void EventContextStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                       const char16_t* recordFile) {
    ASSERT_TEXT(!PropContextGet(), "!PropContextGet()");
    ASSERT_TEXT(createHandler, "createHandler");
    EventContext* context = ContextInit(EVENT_FLAG_INTERACTIVE, createHandler, recordFile);
    EventCreateHdr hdr{ExeTimeGetFileTime(), context->m_startMs, createBytes};
    context->m_input.Post(EVENT_CREATE, sizeof(hdr), &hdr, createBytes, createData);
    Schedule(context);
}

uint32_t EventTakeRecordError() {
    return s_recordError.exchange(0);
}

bool EventContextStartPlayback(EventHandler createHandler, const char16_t* recordFile, char* error,
                               unsigned errorBytes) {
    ASSERT_TEXT(!PropContextGet(), "PropIsDefault()");
    ASSERT_TEXT(createHandler, "createHandler");
    ASSERT_TEXT(recordFile, "recordFilename");
    auto* file = new CEvtFile;
    if (!file->Open(recordFile, error, errorBytes)) {
        delete file;
        return false;
    }
    EventContext* context =
        ContextInit(EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK | EVENT_FLAG_REPLAYING,
                    createHandler, nullptr);
    context->m_playback = file;
    file->Attach(context);
    // A file replays as fast as its records allow.
    context->m_flags |= EVENT_FLAG_UNPACED;
    Schedule(context);
    return true;
}

EventContext* EventContextGetActive() {
    PropContext* prop = PropContextGet();
    ASSERT_TEXT(prop, "PropContextGet()");
    if (prop == PROP_CONTEXT_FORBIDDEN)
        return nullptr;
    return static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
}

static EventContext* Active() {
    EventContext* context = EventContextGetActive();
    ASSERT_TEXT(context, "context");
    return context;
}

bool EventContextIsPlayback() {
    return (Active()->m_flags & EVENT_FLAG_PLAYBACK) != 0;
}

void EventContextSetMapId(uint32_t mapId) {
    Active()->m_mapId = mapId;
}

void EventContextSetUnpaced() {
    Active()->m_flags |= EVENT_FLAG_UNPACED;
}

void EventSetShutdownProc(void (*proc)()) {
    s_shutdownProc.store(proc);
}

EventContext* EventContextAddListener(EventHandler createHandler) {
    ASSERT_TEXT(createHandler, "createHandler");
    EventContext* source = Active();
    ASSERT_TEXT(!source->m_listenerDraining, "a listener adds no listener while it processes");
    PropContext* prop = PropContextCreate(0);
    ASSERT_TEXT(prop, "property");
    auto* listener = static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
    ASSERT_TEXT(listener, "context");
    const uint32_t now = ExeTimeGetMs();
    listener->m_prop = prop;
    listener->m_lastRunMs = listener->m_startMs = now;
    listener->m_listenSource = source;
    listener->m_dispatch.Add(EVENT_CREATE, createHandler, 0);
    EventCreateHdr hdr{ExeTimeGetFileTime(), source->m_contextMs, 0};
    listener->m_input.Post(EVENT_CREATE, sizeof(hdr), &hdr, false);
    source->m_listeners.Add(listener);
    return listener;
}

void EventContextRemoveListener(EventContext* listener) {
    ASSERT_TEXT(listener && listener->m_listenSource, "listener");
    ASSERT_TEXT(!listener->m_listenerDraining, "a listener is not removed while it processes");
    PropContextDestroy(listener->m_prop);  // leaves its source's list
}

void EventContextSetRecordSink(IEventRecordSink* sink) {
    EventContext* context = Active();
    delete context->m_sink;
    delete context->m_sinkBuffer;
    context->m_sink = sink;
    context->m_sinkBuffer = sink ? new CEvtRec : nullptr;
    if (sink)
        sink->Attach(context);
}

bool EventContextPushStream(EventContext* context, const void* data, size_t size, size_t* bytes) {
    ASSERT_TEXT(context, "context");
    size_t before = *bytes;
    bool ok =
        EvtRecWriteRecords(&context->m_stream, static_cast<const uint8_t*>(data), size, bytes);
    if (*bytes != before)
        Wake(context, ExeTimeGetMs());
    return ok;
}

// ---------------------------------------------------------------------------
// Handlers, posts, timers

static void CheckHandlerId(uint32_t id, EventHandler handler) {
    ASSERT_TEXT(id < EVENTS, "id < EVENTS");
    ASSERT_TEXT(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERT_TEXT(handler, "handler");
}

void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority) {
    EventContext* context = Active();
    CheckHandlerId(id, handler);
    context->m_dispatch.Add(id, handler, priority);
}

void EventUnregisterHandler(uint32_t id, EventHandler handler) {
    EventContext* context = Active();
    CheckHandlerId(id, handler);
    context->m_dispatch.Remove(id, handler);
}

bool EventPost(EventContext* context, EventHandler handler, uint32_t code, const void* data,
               uint32_t bytes) {
    ASSERT_TEXT(context, "context");
    ASSERT_TEXT(!bytes || data, "!bytes || data");
    if ((context->m_flags & EVENT_FLAG_PLAYBACK) && !handler)
        return true;
    if (bytes > EVENT_POST_MAX_DATA) {
        LogMsg(LOG_ERROR, "EventPost: %u data bytes refused; a post holds at most %u", bytes,
               EVENT_POST_MAX_DATA);
        return false;
    }
    EventPostHdr hdr{code, 0, handler, bytes, 0};
    if (!context->m_input.Post(EVENT_POST, sizeof(hdr), &hdr, bytes, data))
        return false;
    if (!(context->m_flags & EVENT_FLAG_INTERACTIVE))
        Wake(context, ExeTimeGetMs());
    return true;
}

void EventRegisterPostTarget(uint32_t targetId, EventHandler handler, uint32_t flags) {
    ASSERT_TEXT(targetId && handler, "targetId && handler");
    std::lock_guard<std::mutex> lock(s_targetLock);
    for (PostTarget& target : s_targets) {
        if (target.id == targetId || target.handler == handler) {
            ASSERT_TEXT(target.id == targetId && target.handler == handler,
                        "a post target has one stable id");
            target.flags = flags;
            return;
        }
    }
    s_targets.Add(PostTarget{targetId, handler, flags});
}

uint32_t EventPostTargetId(EventHandler handler, uint32_t* flags) {
    std::lock_guard<std::mutex> lock(s_targetLock);
    for (const PostTarget& target : s_targets) {
        if (target.handler == handler) {
            if (flags)
                *flags = target.flags;
            return target.id;
        }
    }
    if (flags)
        *flags = 0;
    return 0;
}

EventHandler EventPostTargetHandler(uint32_t targetId) {
    std::lock_guard<std::mutex> lock(s_targetLock);
    for (const PostTarget& target : s_targets)
        if (target.id == targetId)
            return target.handler;
    return nullptr;
}

void EventSignalSync(EventContext* context, uint32_t signalId) {
    ASSERT_TEXT(context, "context");
    if (context->m_flags & EVENT_FLAG_PLAYBACK) {
        uint32_t need = WAKE_NONE;
        {
            std::lock_guard<std::mutex> lock(context->m_signalLock);
            unsigned word = signalId / 32;
            while (context->m_signals.Count() <= word)
                context->m_signals.Add(0);
            context->m_signals[word] |= 1u << (signalId % 32);
        }
        {
            std::lock_guard<std::mutex> lock(s_schedLock);
            if (context->m_waitSignal == signalId)
                need = WakeLocked(context, ExeTimeGetMs());
        }
        WakeWorkers(need);
        return;
    }
    if (context->m_input.Post(EVENT_SYNC, sizeof(signalId), &signalId) &&
        !(context->m_flags & EVENT_FLAG_INTERACTIVE))
        Wake(context, ExeTimeGetMs());
}

void EventTimerAdd(float seconds, EventHandler handler, uint32_t userValue) {
    ASSERT_TEXT(handler, "handler");
    EventContext* context = Active();
    context->m_timers.Add(context->m_contextMs, seconds, handler, userValue);
    if (!(context->m_flags & (EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK))) {
        uint32_t due;
        ASSERT_TEXT(context->m_timers.PeekDue(&due), "timerValid");
        int32_t until = int32_t(due - context->m_contextMs);
        Wake(context, ExeTimeGetMs() + uint32_t(until > 0 ? until : 0));
    }
}

void EventTimerRemove(EventHandler handler, uint32_t userValue) {
    Active()->m_timers.Remove(handler, userValue);
}

void EventQuit() {
    PropContext* prop = PropContextGet();
    if (prop && prop != PROP_CONTEXT_FORBIDDEN) {
        auto* context = static_cast<EventContext*>(prop->slot[PROP_SLOT_EVENT]);
        if (context && (context->m_flags & EVENT_FLAG_PLAYBACK))
            return;
    }
    bool contexts;
    uint32_t need = WAKE_NONE;
    {
        std::lock_guard<std::mutex> lock(s_schedLock);
        contexts = s_contextCount != 0;
        if (contexts) {
            s_quit = true;
            need = WakeAllLocked();
        }
    }
    if (contexts)
        WakeWorkers(need);
    else
        IoSignalExit();
}

void EventContextQuit() {
    EventContext* context = Active();
    context->m_input.Post(EVENT_QUIT, 0, nullptr);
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

void EventMouseLock(uint32_t button) {
    EventContext* context = Active();
    if (context->m_flags & EVENT_FLAG_PLAYBACK)
        return;
    EventOsMouseLockButton(button, &context->m_input);
}
