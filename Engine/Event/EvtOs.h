// OS input to events: turns the platform's neutral input records into
// events of the interactive context, and keeps the input state as the
// processed events leave it.
//
// Two states are kept. The translation state follows the OS records (held
// keys and buttons, modifiers, the last pointer position, the mouse lock,
// tracked touches, pads) and decides which events a record makes. The event
// state follows the events as the context processes them, live or replayed,
// and answers EventIsKeyDown and the other getters, so it is right during a
// replay too.
//
// Positions are window units: 0..1 across the client area, y growing up.
//
// Invariants: everything runs on the interactive context's thread (its
// tick); the getters are for code of that thread.
#pragma once

#include "Engine/Event/Event.h"

#include <cstdint>

struct OsMsg;
struct OsGamepadState;
class CEvtQueue;

constexpr uint32_t EVENT_KEYS = 117;   // key codes 0..116
constexpr uint32_t EVENT_BUTTONS = 5;  // mouse buttons 0..4
constexpr uint32_t EVENT_BUTTON_NONE = 5;
constexpr uint32_t EVENT_PADS = 4;
// The key the OS reports only when it is released (Print Screen).
constexpr uint32_t EVENT_KEY_RELEASE_ONLY = 16;

// Modifier mask bits (key codes 0, 1, 2 hold them).
constexpr uint32_t EVENT_MOD_ALT = 0x1;
constexpr uint32_t EVENT_MOD_CTRL = 0x2;
constexpr uint32_t EVENT_MOD_SHIFT = 0x4;

// EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR, EVENT_IME_CHAR.
struct EventKeyPayload {
    uint32_t code;  // key code, or UTF-16 code unit for characters
    uint32_t repeat;
    uint32_t modifiers;
};
static_assert(sizeof(EventKeyPayload) == 12, "key payload");

// Mouse events; for the wheel `button` holds the delta as a float's bits.
struct EventMousePayload {
    uint32_t button;  // 0..4, EVENT_BUTTON_NONE for moves
    uint32_t click;   // 1 for a double click
    float x;
    float y;
    uint32_t held;  // held-button mask
    uint32_t modifiers;
};
static_assert(sizeof(EventMousePayload) == 24, "mouse payload");

struct EventTouchPayload {
    uint32_t id;
    float x;
    float y;
    uint32_t osWord;
    uint32_t tracked;  // tracked-touch mask after the event
};
static_assert(sizeof(EventTouchPayload) == 20, "touch payload");

struct EventPadStickPayload {
    uint32_t pad;
    uint32_t pair;  // 0 left stick, 1 right stick, 2 left trigger, 3 right trigger
    float x;
    float y;
};

// The platform calls the translation uses; tests install their own.
struct EventOsSource {
    uint32_t (*pump)(uint32_t* quit);                           // one window message; 0 when none
    uint32_t (*getRecord)(OsMsg* record);                       // 0 when none
    uint32_t (*padState)(unsigned pad, OsGamepadState* state);  // 0 when not connected
    uint32_t (*mouseLock)();                                    // 0 when the lock failed
    void (*mouseUnlock)();
    bool (*capsLock)();
};
// Null restores the platform's.
void EventOsSetSource(const EventOsSource* source);

// Takes the OS input that arrived since the last tick into the queue.
void EventOsPoll(CEvtQueue* queue);
// Translates one record into events on the queue (frees its payload).
void EventOsTranslate(const OsMsg* record, CEvtQueue* queue);
void EventOsPollGamepads(CEvtQueue* queue);
// Locks the mouse for relative movement while `button` is held (a
// replaying context does nothing).
void EventMouseLock(uint32_t button);
void EventOsMouseLockButton(uint32_t button, CEvtQueue* queue);
// Run by the tick for every event it processes.
void EventInputUpdate(uint32_t id, const void* payload);
// Both states back to nothing held (a new run, or a test).
void EventOsReset();

// Event-state getters.
bool EventIsKeyDown(uint32_t key);
bool EventIsButtonDown(uint32_t button);
uint32_t EventGetModifiers();
void EventGetPointer(float out[2]);
void EventGetDpi(uint32_t out[2]);
void EventGetWindowSize(uint32_t out[2]);
uint32_t EventGetImeOpen();
uint32_t EventGetImeMode();
// Stores the input method's state as a control that switches it sees it:
// words {-, open or language word, mode}; the two getters above answer them
// until the next state record or call.
void EventSetImeState(const uint32_t record[3]);
// Asks the OS directly; only the caps-lock toggle (key code 5).
bool EventGetKeyAsyncState(uint32_t key);
