// The event system: event contexts, their handlers and input queues, and
// the scheduler that runs them on idle I/O workers.
//
// A context owns a handler table (one list per event id), an input queue of
// messages that any thread may post to, and its place in the scheduler
// queue. The scheduler is an idle procedure of the I/O executive: it keeps
// the started contexts in a priority queue by wake time and runs the due
// ones, one thread per context at a time. Running a context is a tick:
// EVENT_TIME, the queued messages in order, then EVENT_FRAME.
//
// Invariants:
// - An event context is the slot-3 object of a property context; handlers
//   run only on the thread that runs its tick, with that property context
//   current, so EventContextGetActive finds it.
// - Once EVENT_QUIT is queued a context refuses further messages; it ends
//   after the tick that processed EVENT_QUIT. When the last context ends the
//   scheduler leaves the idle list and the program's exit is signalled.
// - Wake times are compared by their signed 32-bit difference.
#pragma once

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
constexpr uint32_t EVENTS = 47;  // ids that can have handlers

// Context flags.
constexpr uint32_t EVENT_FLAG_INTERACTIVE = 0x1;
constexpr uint32_t EVENT_FLAG_PLAYBACK = 0x4;
constexpr uint32_t EVENT_FLAG_CREATED = 0x40;
constexpr uint32_t EVENT_FLAG_QUITTING = 0x80;

constexpr uint32_t EVENT_NO_TIMER_MS = 600000;       // nothing scheduled
constexpr uint32_t EVENT_SCHEDULER_MAX_SLEEP_MS = 16;

struct EventContext;

struct EventInfo {
    uint32_t flags;   // bit 0: a copy (replayed or from a listener); bit 1: carries the source flag
    uint32_t id;
    uint32_t bytes;   // payload bytes
    uint32_t* stop;   // a handler sets *stop = 1 to hide the event from the remaining handlers
    void* output;     // the tick-check record for EVENT_FRAME, else null
};

using EventHandler = void (*)(const EventInfo* info, const void* payload);

// Payload of EVENT_POST: this header, then `bytes` bytes of data.
struct EventPostHdr {
    uint32_t code;
    EventHandler target;  // the handler given to EventPost, or null
    uint32_t bytes;
};

// Payload of EVENT_CREATE: this header, then `extraBytes` bytes.
struct EventCreateHdr {
    uint64_t systemTime;  // file time (100-ns units since 1601)
    uint32_t contextMs;
    uint32_t extraBytes;
};

// Starts the interactive context from the start-up thread (no context may
// be active there): createHandler receives EVENT_CREATE on the context's
// first tick. recordFile names an event record to write; recording is not
// built yet, so a non-empty name is logged and ignored.
void EventContextStart(EventHandler createHandler, uint32_t createBytes, const void* createData,
                       const char16_t* recordFile);

// The event context of the calling thread's property context (null when
// that context has none); asserts when the thread has no property context.
EventContext* EventContextGetActive();

// Registers a handler on the active context (asserts one). Handlers of
// higher priority run first; equal priorities run in registration order.
void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority);
void EventUnregisterHandler(uint32_t id, EventHandler handler);

// From any thread: queues EVENT_POST {code, handler, bytes} + a copy of the
// data. Returns false when the context is closing (EVENT_QUIT queued).
bool EventPost(EventContext* context, EventHandler handler, uint32_t code, const void* data,
               uint32_t bytes);
// From any thread: raises synchronisation signal signalId on the context
// (queued as EVENT_SYNC).
void EventSignalSync(EventContext* context, uint32_t signalId);

// Ends every context (they quit on their next tick); with no context,
// signals the program's exit at once.
void EventQuit();
// Queues EVENT_QUIT on the active context.
void EventContextQuit();

// The tick rate of interactive contexts (0: no pacing).
void EventSetTickRate(uint32_t hz);
uint32_t EventGetTickRate();

// The idle procedure of the I/O workers that runs due contexts.
uint32_t EventScheduler(uint32_t nowMs, uint32_t workerId);

// The number of live contexts.
uint32_t EventContextCount();
