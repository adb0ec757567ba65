// The event system: event contexts, their handlers, queues and timers, the
// scheduler that runs them on idle I/O workers, and the recording and replay
// of whole runs.
//
// A context owns a handler table (one list per event id), an input queue of
// messages that any thread may post to, a timer queue and a clock of its
// own. The scheduler is an idle procedure of the I/O executive: it keeps the
// started contexts in a priority queue by wake time and runs the due ones,
// one thread per context at a time; workers wake for due contexts only, never
// to poll. Running a context is a tick: OS input is
// taken, EVENT_TIME advances the context's clock, the queued messages are
// dispatched in order, EVENT_FRAME runs the due timers and lets the frame
// handlers draw. The context's clock moves only through EVENT_TIME, so the
// recorded event stream of a run replays the whole run.
//
// Invariants:
// - An event context is the slot-3 object of a property context; handlers
//   run only on the thread that runs its tick, with that property context
//   current, so EventContextGetActive finds it. The interactive context is
//   bound to the first worker that runs it.
// - Once EVENT_QUIT is queued a context refuses further messages; it ends
//   after the tick that processed EVENT_QUIT. When the last context ends the
//   scheduler leaves the idle list and the program's exit is signalled.
// - Wake times and timer due times are compared by their signed 32-bit
//   difference.
// - No handler runs under a lock of this module.
#pragma once

#include <cstddef>
#include <cstdint>

enum EEventId : uint32_t {
    EVENT_APP_ACTIVATE = 0,
    EVENT_TIME = 1,
    EVENT_FRAME = 2,
    EVENT_CHAR = 3,
    EVENT_CREATE = 4,
    EVENT_MOUSE_LOCK = 5,
    EVENT_QUIT = 6,
    EVENT_PLAYBACK_MISMATCH = 7,
    EVENT_DRIVER_ERROR = 8,
    EVENT_DEVICE_RESET = 9,
    EVENT_DPI_CHANGED = 10,
    EVENT_GAMEPAD_CONNECT = 11,
    EVENT_GAMEPAD_DISCONNECT = 12,
    EVENT_GAMEPAD_STICK = 13,
    EVENT_GAMEPAD_BUTTON_DOWN = 14,
    EVENT_GAMEPAD_BUTTON_UP = 15,
    EVENT_IME_CANDIDATE_CHANGE = 16,
    EVENT_IME_CANDIDATE_CLOSE = 17,
    EVENT_IME_CANDIDATE_OPEN = 18,
    EVENT_IME_CHAR = 19,
    EVENT_IME_STATE = 20,
    EVENT_IME_PRIVATE = 21,
    EVENT_IME_COMPOSITION_END = 22,
    EVENT_IME_COMPOSITION_START = 23,
    EVENT_IME_COMPOSITION = 24,
    EVENT_CONTEXT_INIT = 25,
    EVENT_KEY_DOWN = 26,
    EVENT_KEY_UP = 27,
    EVENT_FOCUS_LOST = 28,
    EVENT_MOUSE_MOVE_RAW = 29,
    EVENT_MOUSE_DOWN = 30,
    EVENT_MOUSE_LEAVE = 31,
    EVENT_MOUSE_MOVE = 32,
    EVENT_MOUSE_UP = 33,
    EVENT_MOUSE_WHEEL = 34,
    EVENT_WINDOW_MOVE = 35,
    EVENT_POST = 36,
    EVENT_TEXT_INPUT = 37,
    EVENT_KEYBOARD_DISMISSED = 38,
    EVENT_FOCUS_GAINED = 39,
    EVENT_WINDOW_SIZE = 40,
    EVENT_START = 41,
    EVENT_TIMER = 42,
    EVENT_TOUCH_CANCEL = 43,
    EVENT_TOUCH_DOWN = 44,
    EVENT_TOUCH_MOVE = 45,
    EVENT_TOUCH_UP = 46,
    EVENT_SYNC = 47,
    EVENT_TICK_CHECK = 48,
};
constexpr uint32_t EVENTS = 47;     // ids that can have handlers
constexpr uint32_t EVENT_IDS = 49;  // every id, those of queues and records included

// Payload bytes of an event id; EVENT_SIZE_VARIABLE for variable payloads.
// Part of the event record format.
constexpr int32_t EVENT_SIZE_VARIABLE = -1;
int32_t EventPayloadSize(uint32_t id);

// Context flags.
constexpr uint32_t EVENT_FLAG_INTERACTIVE = 0x1;
constexpr uint32_t EVENT_FLAG_PLAYBACK = 0x4;
constexpr uint32_t EVENT_FLAG_REPLAYING = 0x10;  // ends when its stream is exhausted
constexpr uint32_t EVENT_FLAG_CREATED = 0x40;
constexpr uint32_t EVENT_FLAG_QUITTING = 0x80;
constexpr uint32_t EVENT_FLAG_DISPATCH_COPY = 0x100;
constexpr uint32_t EVENT_FLAG_DISPATCH_SOURCE = 0x200;
constexpr uint32_t EVENT_FLAG_REPLAY_WAIT = 0x400;
constexpr uint32_t EVENT_FLAG_STARTED = 0x800;
constexpr uint32_t EVENT_FLAG_UNPACED = 0x1000;

constexpr uint32_t EVENT_NO_TIMER_MS = 600000;  // nothing scheduled
// The interactive context spins for at most the last this many microseconds
// of a tick period; before that it sleeps.
constexpr uint32_t EVENT_SPIN_US = 250;

// EventInfo flags.
constexpr uint32_t EVENT_INFO_COPY = 0x1;    // replayed, not live
constexpr uint32_t EVENT_INFO_SOURCE = 0x2;  // produced by this run's own input

struct EventContext;

struct EventInfo {
    uint32_t flags;  // EVENT_INFO_*
    uint32_t id;
    uint32_t bytes;  // payload bytes
    uint32_t* stop;  // a handler sets *stop = 1 to hide the event from the remaining handlers
    void* output;    // the tick-check record for EVENT_FRAME, else null
};

// payload is null when the event has no payload bytes.
using EventHandler = void (*)(const EventInfo* info, const void* payload);

// Payload of EVENT_POST: this header, then `bytes` bytes of data. The data
// starts 8-byte aligned. In an event record the target is written as its
// stable id (EventRegisterPostTarget), 12 bytes {code, target id, bytes}.
struct EventPostHdr {
    uint32_t code;
    uint32_t reserved;    // 0
    EventHandler target;  // the handler given to EventPost, or null
    uint32_t bytes;
    uint32_t reserved2;  // 0
};
static_assert(offsetof(EventPostHdr, target) == 8 &&
                  offsetof(EventPostHdr, bytes) == 8 + sizeof(void*) &&
                  sizeof(EventPostHdr) == 16 + sizeof(void*),
              "the post header holds a pointer-sized target");

// Payload of EVENT_CREATE: this header, then `extraBytes` bytes.
struct EventCreateHdr {
    uint64_t systemTime;  // file time (100-ns units since 1601)
    uint32_t contextMs;
    uint32_t extraBytes;
};
static_assert(sizeof(EventCreateHdr) == 16, "EVENT_CREATE header is 16 bytes");

// Payload of EVENT_TIMER.
struct EventTimerPayload {
    uint32_t userValue;
    float seconds;  // since the timer was set
};

// The tick-check record EVENT_FRAME handlers may fill (zeroed before each
// EVENT_FRAME); a replay compares it with the recorded one.
struct EventTickCheck {
    uint32_t word[2];
};

// Payload of EVENT_PLAYBACK_MISMATCH.
struct EventMismatch {
    uint32_t recorded[2];
    uint32_t live[2];
};

// ---------------------------------------------------------------------------
// Contexts

// Starts the interactive context from the start-up thread (no context may
// be active there): createHandler receives EVENT_CREATE {EventCreateHdr +
// createData} on the context's first tick. A non-empty recordFile makes the
// context record every event it processes and write the record file (mode
// 0600) when it ends.
void EventContextStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                       const char16_t* recordFile);
// The system error code (OsGetLastError) of the last record file that could
// not be written when its context ended, 0 when none failed; taking it
// clears it.
uint32_t EventTakeRecordError();
// Starts a context that replays the record file instead of live input. A
// file that cannot be read, is not an event record, was written by another
// build or is cut off or damaged is refused: false, with `error` (at most
// errorBytes, terminated) naming the file and the cause; nothing starts.
bool EventContextStartPlayback(EventHandler createHandler, const char16_t* recordFile, char* error,
                               unsigned errorBytes);

// The event context of the calling thread's property context (null when
// that context has none); asserts when the thread has no property context.
EventContext* EventContextGetActive();
bool EventContextIsPlayback();
// Shown in crash reports of the context's thread.
void EventContextSetMapId(uint32_t mapId);
// A replaying context stops waiting for real time between its ticks.
void EventContextSetUnpaced();
// Called once when an interactive context ends (the graphics layer frees
// its device here).
void EventSetShutdownProc(void (*proc)());

// ---------------------------------------------------------------------------
// Handlers, posts, timers (on the active context unless a context is named)

// Handlers of higher priority run first; equal priorities run in
// registration order. Not for EVENT_TIMER, whose events go to the timer's
// own handler.
void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority);
void EventUnregisterHandler(uint32_t id, EventHandler handler);

// From any thread: queues EVENT_POST {code, handler, bytes} + a copy of the
// data. Returns false when the context is closing (EVENT_QUIT queued) or the
// data is larger than one message can hold (logged). A post without a
// handler to a replaying context is dropped and reported as success.
bool EventPost(EventContext* context, EventHandler handler, uint32_t code, const void* data,
               uint32_t bytes);
constexpr uint32_t EVENT_POST_MAX_DATA = 0xffff - sizeof(EventPostHdr);

// Gives a post target a stable id for event records (a handler's address
// means nothing in another run). Ids are chosen by the registering module
// and must be non-zero and unique; registering a pair again is harmless.
// The data of posts to a secret target (login keys) is recorded as zeros.
constexpr uint32_t EVENT_POST_TARGET_SECRET = 0x1;
void EventRegisterPostTarget(uint32_t targetId, EventHandler handler, uint32_t flags = 0);
// 0 when not registered; *flags (may be null) receives the target's flags.
uint32_t EventPostTargetId(EventHandler handler, uint32_t* flags = nullptr);
EventHandler EventPostTargetHandler(uint32_t targetId);  // null when unknown

// Typed input is recorded as typed, except while it is secret: the key
// focus is a password field. Then every character becomes
// EVENT_SECRET_PLACEHOLDER and every typing key the key of that letter
// (editing, moving and modifier keys stay), so a replay types as many
// characters without the record ever holding the secret. The control that
// knows installs the question (the controls do, when a password field is
// made); null means nothing typed is secret.
constexpr char16_t EVENT_SECRET_PLACEHOLDER = u'x';
using EventSecretInputProc = bool (*)();
void EventSetSecretInputProc(EventSecretInputProc proc);
EventSecretInputProc EventGetSecretInputProc();

// From any thread: raises synchronisation signal signalId on the context.
// A live context queues EVENT_SYNC; a replaying one releases a recorded
// EVENT_SYNC that waits for it.
void EventSignalSync(EventContext* context, uint32_t signalId);

// A timer on the active context, due after `seconds` of context time
// (truncated to whole milliseconds); its handler gets EVENT_TIMER.
void EventTimerAdd(float seconds, EventHandler handler, uint32_t userValue);
// Removes the first timer with this handler and user value.
void EventTimerRemove(EventHandler handler, uint32_t userValue);

// Ends every context (they quit on their next tick); with no context,
// signals the program's exit at once. Ignored inside a replaying context.
void EventQuit();
// Queues EVENT_QUIT on the active context.
void EventContextQuit();

// The tick rate of interactive contexts (0: no pacing).
void EventSetTickRate(uint32_t hz);
uint32_t EventGetTickRate();

// ---------------------------------------------------------------------------
// Listeners and record sinks

// A listening context is a context of its own (property context, handlers,
// timers, clock) that the scheduler never runs: after every tick of the
// context it listens to, it processes a copy (EVENT_INFO_COPY, the original
// source flag) of each event that context processed in the tick, in order,
// with its own property context current, its EVENT_TICK_CHECK copies
// included (a difference from its own frame handlers' check dispatches
// EVENT_PLAYBACK_MISMATCH to it). It starts with an EVENT_CREATE of its own
// for createHandler (context time: the listened-to context's) and ends with
// the context it listens to, or by EventContextRemoveListener.
//
// On the thread that runs the active context, outside the listener's own
// handlers: adds a listener to the active context and returns it.
EventContext* EventContextAddListener(EventHandler createHandler);
void EventContextRemoveListener(EventContext* listener);

// A record sink receives the event record of a context while it runs: the
// record file's header first, then after every tick the records of the
// events that tick processed from the moment the sink was given (the bytes
// a record file holds, secret input and secrets masked the same way; a sink
// given after EVENT_CREATE does not see it).
class IEventRecordSink {
public:
    virtual ~IEventRecordSink() = default;
    // Called once, when the sink is given to its context.
    virtual void Attach(EventContext* context) = 0;
    virtual void Write(const void* data, size_t bytes) = 0;
};
// Gives the active context a record sink (owned by the context from now
// on; destroyed with it or by the next call). Null removes the sink.
void EventContextSetRecordSink(IEventRecordSink* sink);

// ---------------------------------------------------------------------------
// Scheduler

// The idle procedure of the I/O workers that runs due contexts; returns the
// milliseconds until it wants to run again (IO_IDLE_NO_WISH when nothing is
// queued, or when the interactive context's worker serves the queue). The
// worker bound to the interactive context sleeps inside it until the next
// tick and always returns 0. A wake that makes a context due earlier than a
// returned wish wakes a worker itself, so the wishes need no cap.
uint32_t EventScheduler(uint32_t nowMs, uint32_t workerId);
// Test seam: called on the worker after every scheduler call released its
// lock, with the wish it is about to return (the window in which a wake
// must not be lost). Null removes it.
void EventSetSchedulerCheckHook(void (*hook)(uint32_t wish));

// The pacing rule of the interactive context, given the microseconds since
// its last paced tick and the tick period: run the tick now, sleep (more
// than EVENT_SPIN_US remain) or spin until the period has passed.
enum EEventPace : uint32_t { EVENT_PACE_RUN = 0, EVENT_PACE_SLEEP = 1, EVENT_PACE_SPIN = 2 };
EEventPace EventPaceDecide(uint64_t sinceUs, uint64_t periodUs);

// The number of live contexts.
uint32_t EventContextCount();

// Appends complete event records to a replaying context's stream and wakes
// it; *bytes grows by the bytes taken (a record cut off at the end stays).
// Returns false when the context's stream refused a record.
bool EventContextPushStream(EventContext* context, const void* data, size_t size, size_t* bytes);
