// The framework's own messages and notifications: ids 0 to 85 and notify
// ids 0 to 6, with the records their parameters point at.
//
// Ids below FRAME_MSG_EX are sent only by the framework itself; control
// classes number their messages from FRAME_MSG_EX and their notifications
// from FRAME_NOTIFY_EX; the game interface's messages are FRAME_MSG_GAME + n.
// Unless a record says otherwise p2 is 0 and the result is ignored. Words
// that may carry a pointer or an owner's value are pointer-sized.
#pragma once

#include <cstdint>

using FrameId = uint32_t;

enum EFrameMsg : uint32_t {
    FRAME_MSG_DRAW_ELEMENT = 1,  // p1 FrameMsgDrawElement
    FRAME_MSG_ACTIVATE = 2,      // p1 1 became the active popup, 0 stopped being it
    FRAME_MSG_CHAR = 3,          // p1 FrameMsgChar
    FRAME_MSG_CLASS_CREATE = 4,  // to the procedure alone: p1 FrameClassCreate
    FRAME_MSG_PROC_INITIALIZE = 5,
    FRAME_MSG_PROC_SHUTDOWN = 6,
    FRAME_MSG_CLOSE = 7,   // p2 uint32_t* handled
    FRAME_MSG_DRAW = 8,    // p1 FrameMsgDraw
    FRAME_MSG_CREATE = 9,  // to each class, base first: p1 uintptr_t* create parameter
    FRAME_MSG_POST_CREATE = 10,
    FRAME_MSG_DESTROY = 11,              // to each class, most derived first
    FRAME_MSG_ENABLE = 12,               // p1 the new enabled flag
    FRAME_MSG_GAMEPAD_CONNECT = 13,      // broadcast: p1 uint32_t* pad
    FRAME_MSG_GAMEPAD_DISCONNECT = 14,   // broadcast: p1 uint32_t* pad
    FRAME_MSG_GAMEPAD_ACTION = 15,       // p2 uint32_t* handled
    FRAME_MSG_GAMEPAD_STICK = 16,        // p2 uint32_t* handled
    FRAME_MSG_GAMEPAD_BUTTON_DOWN = 17,  // p2 uint32_t* handled
    FRAME_MSG_GAMEPAD_BUTTON_UP = 18,    // p2 uint32_t* handled
    FRAME_MSG_GAMEPAD_TARGET = 19,       // p1 float[2] point, p2 FrameMsgGamepadTarget
    FRAME_MSG_GAMEPAD_FLICK = 20,        // p1 FrameMsgGamepadFlick, p2 uint32_t* handled
    FRAME_MSG_GET_MARGINS = 21,          // p2 FrameMargins, zeroed by the sender
    FRAME_MSG_HIT_TEST_CLIENT = 22,      // p1 FrameMsgHitTest
    FRAME_MSG_HIT_TEST = 23,             // p1 FrameMsgHitTest
    FRAME_MSG_IME_CANDIDATE_CHANGE = 24,
    FRAME_MSG_IME_CANDIDATE_CLOSE = 25,
    FRAME_MSG_IME_CANDIDATE_OPEN = 26,
    FRAME_MSG_INPUT_LANGUAGE = 27,
    FRAME_MSG_IME_READING_CLOSE = 28,
    FRAME_MSG_IME_READING = 29,
    FRAME_MSG_IME_COMPOSITION_CURSOR = 30,
    FRAME_MSG_IME_COMPOSITION = 31,  // p1 FrameMsgImeComposition
    FRAME_MSG_KEY_DOWN = 32,         // p1 FrameMsgKey
    FRAME_MSG_KEY_FOCUS = 33,        // p1 1 gained, 0 lost
    FRAME_MSG_KEY_UP = 34,           // p1 FrameMsgKey (repeat: 1 released, 0 withdrawn)
    FRAME_MSG_OPACITY = 35,          // p1 float* opacity
    FRAME_MSG_MOUSE_DOWN = 36,
    FRAME_MSG_MOUSE_FOCUS = 37,  // p1 1 gained, 0 lost
    FRAME_MSG_DRAG_END = 38,
    FRAME_MSG_DRAG_MOVE = 39,
    FRAME_MSG_DROP = 40,
    FRAME_MSG_DRAG_TARGET = 41,  // p1 1 became the drop target, 0 stopped
    FRAME_MSG_DRAG_OVER = 42,
    FRAME_MSG_NONCLIENT_STATE = 43,  // p1 FrameMsgNonclientState
    FRAME_MSG_MOUSE_MOVE = 44,
    FRAME_MSG_MOUSE_MOVE_RELATIVE = 45,
    FRAME_MSG_MOUSE_UP = 46,
    FRAME_MSG_MOUSE_WHEEL = 47,
    FRAME_MSG_SCROLL_X = 48,
    FRAME_MSG_NOTIFY = 49,            // to the parent: p1 FrameMsgNotify; result to the notifier
    FRAME_MSG_NOTIFY_SELF = 50,       // to the notifier: p1 FrameMsgNotify, p2 uint32_t* handled
    FRAME_MSG_NONCLIENT_TOGGLE = 51,  // p1 FrameMsgNonclientToggle
    FRAME_MSG_PLACED = 52,            // p1 FrameMsgPlaced
    FRAME_MSG_RENDER_3D = 53,         // p1 FrameMsgRender3d
    FRAME_MSG_SHOW = 54,              // p1 the new shown flag
    FRAME_MSG_LAYOUT = 55,            // p1 FrameMsgLayout
    FRAME_MSG_CALC_SIZE = 56,         // p1 FrameMsgCalcSize
    FRAME_MSG_TEXT_STYLE = 57,
    FRAME_MSG_TEXT_DECODED = 58,  // p1 FrameMsgTextDecoded
    FRAME_MSG_TIMER = 59,         // p1 FrameMsgTimer
    FRAME_MSG_TOUCH_CANCEL = 60,
    FRAME_MSG_TOUCH_DOWN = 61,
    FRAME_MSG_TOUCH_MOVE = 62,
    FRAME_MSG_TOUCH_UP = 63,
    FRAME_MSG_MOVE_BEGIN = 64,
    FRAME_MSG_MOVE_END = 65,
    FRAME_MSG_RESIZE_BEGIN = 66,
    FRAME_MSG_RESIZE_END = 67,
    // Broadcasts: only frames registered for the id (FrameRegisterMsg) get them.
    FRAME_MSG_FRAME = 68,                // p1 FrameMsgFrame
    FRAME_MSG_TICK = 69,                 // p1 FrameMsgTick
    FRAME_MSG_GAMEPAD_MODE = 70,         // p1 FrameMsgGamepadMode
    FRAME_MSG_GAMEPAD_CURSOR_MODE = 71,  // p1 1 entered, 0 left
    FRAME_MSG_GAMEPAD_BINDINGS = 72,
    FRAME_MSG_GAMEPAD_MODIFIER = 73,        // p1 FrameMsgPair {modifier, pressed}
    FRAME_MSG_INPUT_LANGUAGE_CHANGED = 74,  // p1 FrameMsgPair {previous, new}
    FRAME_MSG_KEY_BINDINGS = 75,
    FRAME_MSG_LANGUAGE = 76,             // p1 FrameMsgPair {language, flag}
    FRAME_MSG_CURSOR_SHOW = 77,          // p1 1 shown, 0 hidden
    FRAME_MSG_MOUSE_FOCUS_CHANGED = 78,  // p1 uint32_t[2] {new frame id or 0, old or 0}
    FRAME_MSG_POST = 79,                 // p1 FrameMsgPost
    FRAME_MSG_TEXT_INPUT = 80,           // p1 FrameMsgTextInput
    FRAME_MSG_KEYBOARD_DISMISSED = 81,   // p1 FrameMsgPair {value, 0}
    FRAME_MSG_PREPARE = 82,              // p1 float* frame elapsed seconds (at most 1)
    FRAME_MSG_FRAME_DONE = 83,
    FRAME_MSG_SCREEN_CHANGED = 84,
    FRAME_MSG_TIP_SHOW = 85,  // p1 FrameMsgTipShow
    FRAME_MSG_EX = 86,        // the first id a class may define
};
constexpr uint32_t FRAME_MSG_GAME = 0x10000000;  // the game interface's messages: + n

enum EFrameNotify : uint32_t {
    FRAME_NOTIFY_CLOSE = 1,  // p2 uint32_t* handled; setting it keeps the frame
    FRAME_NOTIFY_CREATE = 2,
    FRAME_NOTIFY_DESTROY = 3,
    FRAME_NOTIFY_RECT_CHANGED = 4,
    FRAME_NOTIFY_MOUSE_DOWN = 5,  // p1 the press's mouse record
    FRAME_NOTIFY_TOUCH_DOWN = 6,  // p1 the press's touch record
    FRAME_NOTIFY_EX = 7,          // the first id a class may define
};

// A parameter that carries a 32-bit index where -1 means none.
inline int32_t FrameParamIndex(uintptr_t param) {
    return int32_t(uint32_t(param));
}

struct FrameMsgDrawElement {
    uint32_t element;
    uint32_t param;
    float rect[4];   // local coordinates
    uint32_t layer;  // below FRAME_CONTENT_LAYERS
    void* outModel;  // may be null
};

struct FrameMsgChar {
    uint32_t character;  // UTF-16 unit
    uint32_t repeat;
    uint32_t modifiers;  // bit 0 Alt, bit 1 Ctrl, bit 2 Shift
};

struct FrameMsgKey {
    uint32_t key;
    uint32_t repeat;  // key up: 1 released, 0 withdrawn
    uint32_t modifiers;
};

struct FrameMsgDraw {
    uint32_t invalidLayers;
    float clientWidth;
    float clientHeight;
    float client[4];
    float frame[4];
};

struct FrameMsgGamepadTarget {
    FrameId redirect;
    float x;
    float y;
    uint32_t handled;
    uint32_t askedAsAncestor;
    uint32_t claimFlags;  // bit 0: an ancestor takes the request
};

constexpr uint32_t FLICK_DIR_COUNT = 4;
struct FrameMsgGamepadFlick {
    float x;
    float y;
    float dirX;
    float dirY;
};

struct FrameMargins {
    float left;
    float bottom;
    float right;
    float top;
};

struct FrameMsgHitTest {
    float x;
    float y;
    float width;
    float height;
    uint32_t* result;
};

struct FrameMsgImeComposition {
    uint32_t caret;
    uint32_t anchor;
    uint32_t word2;
    uint32_t composing;
    uint32_t target;
    const char16_t* text;
    uint32_t textLength;      // UTF-16 units
    const uint32_t* clauses;  // {start, end, attribute} each; null when none
    uint32_t clauseCount;
};

// p1 of FRAME_MSG_IME_CANDIDATE_OPEN and _CHANGE: the candidate record's
// eight header words (column flag, count, first label, selected or -1, page
// start, page size, candidates on the page, unused), then its strings, each
// zero-terminated, in stringUnits UTF-16 units (readers stay inside them).
struct FrameMsgImeCandidate {
    uint32_t words[8];
    const char16_t* strings;
    uint32_t stringUnits;
};

// p1 of FRAME_MSG_IME_READING: row flag, string count, selected index,
// unused; then the strings as in FrameMsgImeCandidate.
struct FrameMsgImeReading {
    uint32_t words[4];
    const char16_t* strings;
    uint32_t stringUnits;
};

struct FrameMsgNonclientState {
    uint32_t eventFlags;
    uint32_t changed;
    uint32_t clickElement;
    uint32_t trackElement;
};

struct FrameMsgNotify {
    FrameId childFrameId;
    uint32_t childCode;
    uint32_t notifyId;
    uintptr_t notifyData;   // the notification's p1
    uintptr_t notifyParam;  // its p2
};

struct FrameMsgNonclientToggle {
    FrameId frameId;
    uint32_t state;
};

struct FrameMsgPlaced {
    float x;
    float y;
    float width;
    float height;
    float parentClientWidth;
    float parentClientHeight;
};

struct FrameMsgRender3d {
    float elapsed;  // seconds, at most 1
    float viewport[4];
};

struct FrameMsgLayout {
    float clientWidth;
    float clientHeight;
    float frame[4];  // relative to the client origin
};

struct FrameMsgCalcSize {
    float availableWidth;
    float availableHeight;
    float* outSize;  // preset to (0, 0)
};

struct FrameMsgTextDecoded {
    uintptr_t tag;
    const char16_t* text;
};

struct FrameMsgTimer {
    uint32_t code;
    float time;
};

struct FrameMsgFrame {
    float elapsed;
    float rawElapsed;
    uintptr_t param;  // the frame event's check record
};

struct FrameMsgTick {
    float elapsed;
    float rawElapsed;
};

struct FrameMsgGamepadMode {
    int32_t pad;  // -1 when inactive
    uint32_t active;
};

struct FrameMsgPair {
    uintptr_t first;
    uintptr_t second;
};

struct FrameMsgPost {
    uintptr_t handler;
    uint32_t code;
    uint32_t bytes;
    const void* data;
};

struct FrameMsgTextInput {
    uint32_t requestId;
    const char16_t* text;
};

struct FrameMsgTipShow {
    FrameId frameId;
    uintptr_t tipProc;
    uintptr_t createParam;
    uint32_t* handled;
};
