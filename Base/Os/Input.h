// OS input records: keyboard, mouse, touch and window traffic of the game
// window, and the input listeners of other layers.
//
// Window traffic arrives as neutral window messages (OsQueuedMsg: window,
// message number, two parameters, payload). On Linux the SDL event pump
// (OsInputPump) makes them from SDL events and hands each to
// OsInputWindowMessage, which appends it to the process's message queue.
// OsInputGetMsg translates queued messages one by one into OsMsg records;
// OsInputEndFrame trims the queue once per presented frame.
//
// Key codes name key positions (the US-English meaning of the key), never
// the characters of the user's layout: SDL scancodes become PC scan codes,
// the scan codes become US virtual keys, and those become key codes through
// a fixed table.
//
// Invariants:
// - Everything here runs on the game window's thread, except the live key
//   state (OsInputIsKeyDown, the watchdog's key chord), which any thread may
//   read.
// - A message stays queued until it has been read, but never beyond two
//   frame trims; a payload of a message dropped unread is freed.
// - The held-button mask is non-empty exactly while the window holds the
//   mouse capture.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Records

// One OS input record. A translation writes only the fields its kind lists;
// readers use only those. `payload`, when set, belongs to the record: the
// reader frees it with MemFree.
struct OsMsg {
    uint32_t kind;
    int32_t x;
    int32_t y;
    uint32_t value;
    uint32_t flags;
    void* payload;
};

enum EOsMsgKind : uint32_t {
    OS_MSG_CHAR = 0,
    OS_MSG_DEVICE_CHANGE = 1,
    OS_MSG_DRIVER_ERROR = 2,
    OS_MSG_DEVICE_RESET = 3,
    OS_MSG_DPI_CHANGED = 4,
    // 5, 6, 7, 9, 10, 11, 12, 13: input-method records (Base/Os/Ime.h).
    OS_MSG_IME_CHAR = 8,
    OS_MSG_KEY_DOWN = 14,
    OS_MSG_KEY_UP = 15,
    OS_MSG_FOCUS_LOST = 16,
    OS_MSG_MOUSE_MOVE_RAW = 17,
    OS_MSG_MOUSE_DOWN = 18,
    OS_MSG_MOUSE_LEAVE = 19,
    OS_MSG_MOUSE_MOVE = 20,
    OS_MSG_MOUSE_UP = 21,
    OS_MSG_CAPTURE_LOST = 22,
    OS_MSG_MOUSE_WHEEL = 23,
    OS_MSG_WINDOW_MOVE = 24,
    OS_MSG_OSK_DONE = 26,  // made by input listeners: value = the keyboard request id
    OS_MSG_APP_ACTIVATE = 27,
    OS_MSG_WINDOW_ACTIVATE = 28,
    OS_MSG_FOCUS_GAINED = 29,
    OS_MSG_WINDOW_SIZE = 30,
    OS_MSG_TIMER = 31,
    OS_MSG_TOUCH_DOWN = 33,
    OS_MSG_TOUCH_MOVE = 34,
    OS_MSG_TOUCH_UP = 35,
};

constexpr uint32_t OS_MSG_FLAG_REPEAT = 0x4000;  // key or character: the key was already down

// Mouse buttons (value of OS_MSG_MOUSE_DOWN / OS_MSG_MOUSE_UP).
enum EOsMouseButton : uint32_t {
    OS_MOUSE_LEFT = 0,
    OS_MOUSE_MIDDLE = 1,
    OS_MOUSE_RIGHT = 2,
    OS_MOUSE_X1 = 3,
    OS_MOUSE_X2 = 4,
};

// A queued window message. `hwnd` names the window (on Linux its SDL
// window id). `payload` is 0 unless a block allocated with MemAlloc is
// handed over with the message.
struct OsQueuedMsg {
    uintptr_t hwnd;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
    void* payload;
};

// Window message numbers the translation reads (the numbering of the
// neutral records; the values of the classic window messages).
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_INPUTLANGCHANGE = 0x0051;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_INPUT = 0x00FF;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_IME_SETCONTEXT = 0x0281;
constexpr uint32_t WM_IME_NOTIFY = 0x0282;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t WM_DPICHANGED = 0x02E0;

// Private message numbers (queued like window messages).
constexpr uint32_t OS_WM_DRIVER_ERROR = 0x8000;
constexpr uint32_t OS_WM_DEVICE_RESET = 0x8001;
constexpr uint32_t OS_WM_IME_NOTIFY = 0x8002;
constexpr uint32_t OS_WM_IME_CHAR = 0x8003;      // wParam the character, lParam as WM_CHAR
constexpr uint32_t OS_WM_PREPARED_MSG = 0x8004;  // payload: a complete OsMsg, copied out
constexpr uint32_t OS_WM_IME_FIRST = 0x8005;     // 0x8005..0x800A: input-method records
constexpr uint32_t OS_WM_IME_LAST = 0x800A;
constexpr uint32_t OS_WM_MOUSE_RAW = 0x800B;   // lParam: x motion low half, y high half
constexpr uint32_t OS_WM_TOUCH_DOWN = 0x800C;  // wParam slot, lParam client x | y << 16
constexpr uint32_t OS_WM_TOUCH_UP = 0x800D;
constexpr uint32_t OS_WM_TOUCH_MOVE = 0x800E;

// WM_SYSCOMMAND wParam: the window was maximised.
constexpr uint32_t OS_SC_MAXIMIZE = 0xF030;

// WM_DEVICECHANGE wParam values that yield records.
constexpr uint32_t OS_DEVICE_ARRIVAL = 0x8000;
constexpr uint32_t OS_DEVICE_REMOVE_COMPLETE = 0x8004;

// ---------------------------------------------------------------------------
// Key codes (the program's own key numbers)

enum EOsKey : uint32_t {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_QUOTE = 3,
    OS_KEY_BACKSLASH = 4,
    OS_KEY_CAPS_LOCK = 5,
    OS_KEY_COMMA = 6,
    OS_KEY_MINUS = 7,
    OS_KEY_EQUALS = 8,
    OS_KEY_ESC = 9,
    OS_KEY_LEFT_BRACKET = 10,
    OS_KEY_NUM_LOCK = 11,
    OS_KEY_PERIOD = 12,
    OS_KEY_RIGHT_BRACKET = 13,
    OS_KEY_SEMICOLON = 14,
    OS_KEY_SLASH = 15,
    OS_KEY_PRINT_SCREEN = 16,
    OS_KEY_GRAVE = 17,
    OS_KEY_BACKSPACE = 18,
    OS_KEY_DELETE = 19,
    OS_KEY_ENTER = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_TAB = 22,
    OS_KEY_END = 23,
    OS_KEY_HOME = 24,
    OS_KEY_INSERT = 25,
    OS_KEY_PAGE_DOWN = 26,
    OS_KEY_PAGE_UP = 27,
    OS_KEY_DOWN = 28,
    OS_KEY_LEFT = 29,
    OS_KEY_RIGHT = 30,
    OS_KEY_UP = 31,
    OS_KEY_F1 = 32,  // F1..F12 = 32..43
    OS_KEY_F4 = 35,
    OS_KEY_0 = 48,  // digits 48..57
    OS_KEY_A = 65,  // letters 65..90
    OS_KEY_PAD_PLUS = 91,
    OS_KEY_PAD_DECIMAL = 92,
    OS_KEY_PAD_DIVIDE = 93,
    OS_KEY_PAD_MULTIPLY = 94,
    OS_KEY_PAD_0 = 95,  // keypad digits 95..104
    OS_KEY_PAD_ENTER = 105,
    OS_KEY_PAD_MINUS = 106,
    OS_KEY_KANA = 112,
    OS_KEY_KANJI = 113,
    OS_KEY_RIGHT_ALT = 114,
    OS_KEY_RIGHT_CTRL = 115,
    OS_KEY_UNKNOWN = 116,
};

// ---------------------------------------------------------------------------
// Queue and translation

// Hands one window message of the game window to the input layer: it is
// queued for OsInputGetMsg. Returns non-zero when the message is consumed
// (the input-method pre-filter took it).
uint32_t OsInputWindowMessage(uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam);
// The game window's procedure: while one is installed, the window messages
// the pump makes go to it instead of straight to OsInputWindowMessage, and
// it hands on (to OsInputWindowMessage) those it does not finish itself.
// Null removes it.
using OsInputWindowProc = void (*)(void* context, uintptr_t hwnd, uint32_t message, uint32_t wParam,
                                   uint32_t lParam);
void OsInputSetWindowProc(OsInputWindowProc proc, void* context);
// Appends a prepared message (payload ownership passes to the queue); returns 1.
uint32_t OsInputPostMessage(const OsQueuedMsg& msg);
// One step of the event loop: takes one SDL event, sets *quit when it asks
// the program to end, otherwise turns it into window messages. Returns 0
// when no event was waiting, else 1.
uint32_t OsInputPump(uint32_t* quit);
// Translates queued messages in order until one yields a record; 1 with the
// record, 0 when the queue is exhausted.
uint32_t OsInputGetMsg(OsMsg* osMsg);
// The once-per-frame trim of the queue.
void OsInputEndFrame(uintptr_t hwnd);

// ---------------------------------------------------------------------------
// Key state

// Live state of key codes OS_KEY_ALT, _CTRL, _SHIFT, _SPACE and _RIGHT; any
// thread. Other codes assert.
bool OsInputIsKeyDown(uint32_t key);
// State as of the last message taken by OsInputPump; OS_KEY_SHIFT only.
bool OsInputIsKeyDownSync(uint32_t key);
// Toggle state; OS_KEY_CAPS_LOCK only.
bool OsInputIsKeyToggled(uint32_t key);
// The character the key types on the user's current layout (upper case for
// letters), 0 when none. For key names in the user interface.
char16_t OsInputKeyToChar(uint32_t key);
// Synthesise a key-down (only) of Page Down or Page Up.
void OsInputPressPageDown();
void OsInputPressPageUp();

// ---------------------------------------------------------------------------
// Input-method layer (installed by that layer; without one, input-method
// messages yield no record and nothing is forwarded).

struct OsInputImeLayer {
    // Looks at each message before it is queued; non-zero consumes it.
    uint32_t (*preFilter)(uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam);
    // Translates an input-method message; 1 when it wrote a record. Owns msg.payload.
    uint32_t (*translate)(const OsQueuedMsg& msg, OsMsg* osMsg);
    void (*focusChanged)(uintptr_t hwnd, bool gained);
    void (*setText)(const char16_t* text, unsigned count);
    void (*setCaretRect)(int left, int top, int right, int bottom);
    void (*setSelection)(unsigned caret, unsigned end, unsigned otherEnd);
};
void OsInputSetImeLayer(const OsInputImeLayer* layer);

void OsInputImeSetText(const char16_t* text, unsigned count);
void OsInputImeSetCaretRect(int left, int top, int right, int bottom);
void OsInputImeSetSelection(unsigned caret, unsigned end, unsigned otherEnd);

// ---------------------------------------------------------------------------
// Raw mouse and touch

// Records the screen size; called when the game window is created.
void OsInputRegisterRawMouse();
// Relative (raw) mouse motion on / off (mouse look). Begin returns 1 when
// on, 0 when the window does not have the focus.
uint32_t OsInputBeginRelative();
void OsInputEndRelative();
bool OsInputIsRelative();

// One touch point, already in client coordinates.
enum EOsTouchFlag : uint32_t {
    OS_TOUCH_DOWN = 1,
    OS_TOUCH_UP = 2,
    OS_TOUCH_MOVE = 4,
};
struct OsTouchPoint {
    uint32_t flags;  // EOsTouchFlag
    int64_t id;      // the system's id of the finger
    int32_t x;
    int32_t y;
    bool mapped;  // false: the position could not be mapped into the window
};
// Turns touch points into queued touch messages with small stable slot
// numbers (slots are reused lowest first). Returns 1, or 0 for no points.
uint32_t OsInputTouch(uintptr_t hwnd, const OsTouchPoint* points, unsigned count);

// ---------------------------------------------------------------------------
// Input listeners

using OsInputDeliverProc = void (*)(const OsMsg* osMsg, void* context);

// An input source of another layer. Slot order matters to no caller here,
// but is kept: Poll, IsOskAvailable, ShowOsk, HideOsk.
class OsInputListener {
public:
    virtual void Poll(OsInputDeliverProc deliver, void* context) = 0;
    virtual bool IsOskAvailable() = 0;
    // mode 0..4 (the edit control's kind of text), the control's text and two
    // of its values, its rectangle {left, top, right, bottom} in window
    // pixels; *id receives a request id. Non-zero on success.
    virtual uint32_t ShowOsk(uint32_t mode, const char16_t* text, uint32_t first, uint32_t second,
                             const float rect[4], uint32_t* id) = 0;
    virtual void HideOsk() = 0;

protected:
    ~OsInputListener() = default;
};

// Inserts after every listener of equal or higher priority.
void OsInputAddListener(OsInputListener* listener, uint32_t priority);
// Removes the first node of that listener; nothing when it is not listed.
void OsInputRemoveListener(OsInputListener* listener);
void OsInputPollListeners(OsInputDeliverProc deliver, void* context);
uint32_t OsInputOskShow(uint32_t mode, const char16_t* text, uint32_t first, uint32_t second,
                        const float rect[4], uint32_t* id);
void OsInputOskHide();

// ---------------------------------------------------------------------------
// Start-up

// Starts SDL's event handling for the input layer (and the live key state
// the watchdog's key chord reads). The game window's video start-up may come
// before or after. Returns false when SDL cannot start its events.
bool OsInputStartup();
// Whether OsInputStartup succeeded (and no shutdown followed).
bool OsInputIsStarted();
void OsInputShutdown();
