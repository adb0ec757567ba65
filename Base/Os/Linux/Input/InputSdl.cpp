// The SDL side of the input layer: SDL events -> neutral window messages,
// the event pump, key state, relative motion and the window operations.
//
// Key messages carry the PC scan code of the SDL scancode in lParam (bits
// 16-23, extended flag bit 24), the repeat state in bit 30 and the release
// in bit 31, as the translation expects. Characters come from text input,
// one WM_CHAR per UTF-16 unit, except while the system input method shows a
// composition: then text editing and its commit become WM_IME_COMPOSITION
// messages for the input-method layer. Touch-synthesised mouse events and
// mouse-synthesised touch events are ignored.
//
// The live key state is kept by an SDL event watch (it sees each event as it
// enters SDL's queue) in atomics, so the watchdog thread may read it.
#include "Base/Os/Linux/Input/InputInternal.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<uint8_t> s_liveKeys[SDL_NUM_SCANCODES];
uint8_t s_syncKeys[SDL_NUM_SCANCODES];
bool s_lastKeyRepeat = false;  // the key-down that precedes a text event
bool s_started = false;
int32_t s_savedX = 0;  // cursor position when relative motion began
int32_t s_savedY = 0;
uint32_t s_savedWindow = 0;
OsInputLayoutProc s_layoutProc = nullptr;

// The system input method's composition as the SDL events show it.
struct SdlComposition {
    bool preedit;    // a non-empty composition is shown
    bool commitRun;  // text events since a commit continue it
    // Text the game already ended on its own, which a reset input method may
    // still commit: dropped while the text events match it.
    char16_t drop[IME_MAX_COMPOSITION];
    unsigned dropCount;
    unsigned dropPos;
};
SdlComposition s_comp{};

void ForgetDrop() {
    s_comp.dropCount = s_comp.dropPos = 0;
}

// Window operations on SDL windows.
void SdlDestroyWindow(uintptr_t) {
    // The game window's close ends the event loop: the pump reports quit.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}
void SdlSetCapture(uintptr_t) {
    SDL_CaptureMouse(SDL_TRUE);
}
void SdlReleaseCapture() {
    SDL_CaptureMouse(SDL_FALSE);
}
bool SdlTrackLeave(uintptr_t) {
    return true;  // SDL reports every leave
}
bool SdlScreenToClient(uintptr_t hwnd, int32_t* x, int32_t* y) {
    SDL_Window* window = SDL_GetWindowFromID(static_cast<uint32_t>(hwnd));
    if (!window)
        return false;
    int left, top;
    SDL_GetWindowPosition(window, &left, &top);
    *x -= left;
    *y -= top;
    return true;
}

constexpr OsInputWindowOps s_sdlOps = {SdlDestroyWindow, SdlSetCapture, SdlReleaseCapture,
                                       SdlTrackLeave, SdlScreenToClient};
const OsInputWindowOps* s_ops = &s_sdlOps;

uint32_t Pack(int32_t low, int32_t high) {
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
}

// Where the messages of the event being turned go: the game window's queue,
// or a native dialog window's own handling (OsInputSdlEventTo).
OsInputMessageSink s_sink = nullptr;
void* s_sinkContext = nullptr;

// The game window's procedure (OsInputSetWindowProc).
OsInputWindowProc s_windowProc = nullptr;
void* s_windowProcContext = nullptr;

void Send(uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (s_sink)
        s_sink(s_sinkContext, hwnd, message, wParam, lParam);
    else if (s_windowProc)
        s_windowProc(s_windowProcContext, hwnd, message, wParam, lParam);
    else
        OsInputWindowMessage(hwnd, message, wParam, lParam);
}

int SDLCALL WatchKeys(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        int scancode = event->key.keysym.scancode;
        if (scancode >= 0 && scancode < SDL_NUM_SCANCODES)
            s_liveKeys[scancode].store(event->type == SDL_KEYDOWN, std::memory_order_relaxed);
    }
    return 1;
}

bool Live(SDL_Scancode a, SDL_Scancode b = SDL_SCANCODE_UNKNOWN) {
    return s_liveKeys[a].load(std::memory_order_relaxed) ||
           (b != SDL_SCANCODE_UNKNOWN && s_liveKeys[b].load(std::memory_order_relaxed));
}

}  // namespace

bool OsInputIsChordHeld() {
    return Live(SDL_SCANCODE_D) && Live(SDL_SCANCODE_L) &&
           Live(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT) &&
           Live(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT) &&
           Live(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
}

namespace {

void KeyEvent(const SDL_KeyboardEvent& key) {
    bool down = key.type == SDL_KEYDOWN;
    int scancode = key.keysym.scancode;
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES)
        s_syncKeys[scancode] = down;
    uint32_t pc = OsInputSdlScancodeToPc(scancode);
    uint32_t scan = pc & 0xFF;
    uint32_t vk = scancode == SDL_SCANCODE_PRINTSCREEN ? VK_PRINT_SCREEN : OsInputScanToUsVk(scan);
    // Keys typed with Alt held (and F10) are system keys.
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    bool system = alt || scancode == SDL_SCANCODE_F10;
    uint32_t lParam = 1 | scan << 16;
    if (pc & 0x100)
        lParam |= 1u << 24;
    if (alt)
        lParam |= 1u << 29;
    uint32_t message;
    if (down) {
        if (!s_sink) {
            s_comp.commitRun = false;
            ForgetDrop();
        }
        s_lastKeyRepeat = key.repeat != 0;
        if (key.repeat)
            lParam |= 1u << 30;
        message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    } else {
        lParam |= 1u << 30 | 1u << 31;  // was down, goes up
        message = system ? WM_SYSKEYUP : WM_KEYUP;
    }
    Send(key.windowID, message, vk, lParam);
}

// Whether the units continue the text expected from a reset input method.
bool DropCommitted(const char16_t* units, unsigned count) {
    if (s_comp.dropPos >= s_comp.dropCount)
        return false;
    if (count > s_comp.dropCount - s_comp.dropPos ||
        MemCmp(units, s_comp.drop + s_comp.dropPos, count * sizeof(char16_t)) != 0) {
        ForgetDrop();
        return false;
    }
    s_comp.dropPos += count;
    if (s_comp.dropPos == s_comp.dropCount)
        ForgetDrop();
    return true;
}

void PostComposition(uint32_t windowId, uint32_t flags, uint32_t caret, const char16_t* units,
                     unsigned count) {
    char16_t* text = nullptr;
    if (count) {
        text = static_cast<char16_t*>(MEM_ALLOC((count + 1) * sizeof(char16_t), 0));
        MemCopy(text, units, count * sizeof(char16_t));
        text[count] = 0;
    }
    OsInputPostMessage(OsQueuedMsg{windowId, WM_IME_COMPOSITION, flags, caret, text});
}

// SDL counts the caret in characters; the records count UTF-16 units.
unsigned CaretUnits(const char16_t* units, unsigned count, int32_t chars) {
    if (chars < 0)
        return count;
    unsigned i = 0;
    for (; i < count && chars > 0; --chars) {
        bool pair = i + 1 < count && units[i] >= 0xD800 && units[i] <= 0xDBFF &&
                    units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
    }
    return i;
}

void EditEvent(uint32_t windowId, const char* text, size_t bytes, int32_t caret) {
    if (s_sink)
        return;  // the native dialogs show no compositions
    s_comp.commitRun = false;
    ForgetDrop();
    char16_t units[IME_MAX_COMPOSITION + 1];
    unsigned count =
        Utf8ToStrN(units, text, IME_MAX_COMPOSITION + 1, bytes > 0xFFFF ? 0xFFFF : unsigned(bytes));
    if (!count && !s_comp.preedit)
        return;  // nothing shown, nothing to take away
    s_comp.preedit = count != 0;
    PostComposition(windowId, GCS_COMPSTR | GCS_CURSORPOS, CaretUnits(units, count, caret), units,
                    count);
}

// UTF-8 text -> one WM_CHAR per UTF-16 unit (code points above 0xFFFF as
// surrogate pairs), by the runtime library's strict decoding; or the commit
// of the composition shown.
void TextEvent(const SDL_TextInputEvent& text) {
    uint32_t lParam = 1 | (s_lastKeyRepeat ? 1u << 30 : 0);
    // Every byte gives at most one unit.
    char16_t units[sizeof(text.text) + 1];
    unsigned count =
        Utf8ToStrN(units, text.text, unsigned(sizeof(units)), unsigned(sizeof(text.text)));
    if (!s_sink && count) {
        if (DropCommitted(units, count))
            return;
        if (OsInputHasImeLayer() && (s_comp.preedit || s_comp.commitRun)) {
            s_comp.preedit = false;
            s_comp.commitRun = true;
            PostComposition(text.windowID, GCS_RESULTSTR, 0, units, count);
            return;
        }
    }
    for (unsigned i = 0; i < count; ++i)
        Send(text.windowID, WM_CHAR, units[i], lParam);
}

void ButtonEvent(const SDL_MouseButtonEvent& button) {
    if (button.which == SDL_TOUCH_MOUSEID)
        return;
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    // Every second click of a run is a double click (as the system counts).
    bool dbl = down && button.clicks >= 2 && button.clicks % 2 == 0;
    uint32_t message;
    uint32_t wParam = 0;
    switch (button.button) {
        case SDL_BUTTON_LEFT:
            message = !down ? WM_LBUTTONUP : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
            break;
        case SDL_BUTTON_RIGHT:
            message = !down ? WM_RBUTTONUP : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
            break;
        case SDL_BUTTON_MIDDLE:
            message = !down ? WM_MBUTTONUP : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
            break;
        default:
            message = !down ? WM_XBUTTONUP : dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN;
            wParam = (button.button == SDL_BUTTON_X1 ? 1u : 2u) << 16;
            break;
    }
    Send(button.windowID, message, wParam, Pack(button.x, button.y));
}

void MotionEvent(const SDL_MouseMotionEvent& motion) {
    if (motion.which == SDL_TOUCH_MOUSEID)
        return;
    if (OsInputGetState().relative)
        Send(motion.windowID, OS_WM_MOUSE_RAW, 0, Pack(motion.xrel, motion.yrel));
    else
        Send(motion.windowID, WM_MOUSEMOVE, 0, Pack(motion.x, motion.y));
}

void WheelEvent(const SDL_MouseWheelEvent& wheel) {
    if (wheel.which == SDL_TOUCH_MOUSEID)
        return;
    float amount = wheel.preciseY;
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        amount = -amount;
    long delta = std::lround(amount * 120.0f);  // one notch is 120
    if (!delta)
        return;
    if (delta > 32767)
        delta = 32767;
    if (delta < -32768)
        delta = -32768;
    // The message carries screen coordinates; the translation maps them back.
    int32_t x = wheel.mouseX;
    int32_t y = wheel.mouseY;
    if (SDL_Window* window = SDL_GetWindowFromID(wheel.windowID)) {
        int left, top;
        SDL_GetWindowPosition(window, &left, &top);
        x += left;
        y += top;
    }
    Send(wheel.windowID, WM_MOUSEWHEEL, static_cast<uint32_t>(delta) << 16, Pack(x, y));
}

void FingerEvent(const SDL_TouchFingerEvent& finger) {
    if (finger.touchId == SDL_MOUSE_TOUCHID)
        return;
    OsTouchPoint point{};
    point.flags = finger.type == SDL_FINGERDOWN ? OS_TOUCH_DOWN
                  : finger.type == SDL_FINGERUP ? OS_TOUCH_UP
                                                : OS_TOUCH_MOVE;
    // Finger ids are per device; fold the device in so two screens cannot clash.
    point.id = static_cast<int64_t>(static_cast<uint64_t>(finger.fingerId) ^
                                    (static_cast<uint64_t>(finger.touchId) << 32));
    SDL_Window* window = SDL_GetWindowFromID(finger.windowID);
    if (window) {
        int width, height;
        SDL_GetWindowSize(window, &width, &height);
        point.x = static_cast<int32_t>(std::floor(finger.x * static_cast<float>(width)));
        point.y = static_cast<int32_t>(std::floor(finger.y * static_cast<float>(height)));
        point.mapped = true;
    }
    OsInputTouch(finger.windowID, &point, 1);
}

uint32_t WindowDpi(uint32_t windowId) {
    float hdpi = 0, vdpi = 0;
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, &vdpi) != 0 || hdpi <= 0 ||
        vdpi <= 0)
        hdpi = vdpi = 96;
    return Pack(static_cast<int32_t>(std::lround(hdpi)), static_cast<int32_t>(std::lround(vdpi)));
}

void WindowEvent(const SDL_WindowEvent& window) {
    uintptr_t hwnd = window.windowID;
    switch (window.event) {
        case SDL_WINDOWEVENT_MOVED:
            Send(hwnd, WM_MOVE, 0, Pack(window.data1, window.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Send(hwnd, WM_SIZE, 0, Pack(window.data1, window.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            Send(hwnd, WM_SIZE, 1, 0);  // minimised: an empty client area
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            Send(hwnd, WM_SYSCOMMAND, OS_SC_MAXIMIZE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Send(hwnd, WM_ACTIVATEAPP, 1, 0);
            Send(hwnd, WM_ACTIVATE, 1, 0);
            Send(hwnd, WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (!s_sink)
                s_comp = SdlComposition{};  // the input method resets on its own
            // Another window takes the mouse with the focus.
            Send(hwnd, WM_CAPTURECHANGED, 0, 0);
            Send(hwnd, WM_ACTIVATE, 0, 0);
            Send(hwnd, WM_ACTIVATEAPP, 0, 0);
            Send(hwnd, WM_KILLFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            Send(hwnd, WM_MOUSELEAVE, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Send(hwnd, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            Send(hwnd, WM_DPICHANGED, WindowDpi(window.windowID), 0);
            break;
        default:
            break;
    }
}

void DisplayEvent() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        Send(0, WM_DISPLAYCHANGE, 32, Pack(mode.w, mode.h));
}

void PressKey(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    event.key.windowID = focus ? SDL_GetWindowID(focus) : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = static_cast<uint16_t>(SDL_GetModState());
    SDL_PushEvent(&event);
}

uint32_t SdlLayoutChar(int sdlScancode) {
    SDL_Keycode sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sdlScancode));
    if (sym <= 0 || (sym & SDLK_SCANCODE_MASK))
        return 0;
    return static_cast<uint32_t>(sym);
}

}  // namespace

void OsInputSdlEndComposition(const char16_t* text, unsigned count) {
    s_comp.preedit = false;
    s_comp.commitRun = false;
    if (count > IME_MAX_COMPOSITION)
        count = IME_MAX_COMPOSITION;
    if (count)
        MemCopy(s_comp.drop, text, count * sizeof(char16_t));
    s_comp.dropCount = count;
    s_comp.dropPos = 0;
}

void OsInputSetWindowOps(const OsInputWindowOps* ops) {
    s_ops = ops ? ops : &s_sdlOps;
}

const OsInputWindowOps& OsInputGetWindowOps() {
    return *s_ops;
}

void OsInputSetWindowProc(OsInputWindowProc proc, void* context) {
    s_windowProc = proc;
    s_windowProcContext = context;
}

void OsInputSetLayoutProc(OsInputLayoutProc proc) {
    s_layoutProc = proc;
}

void OsInputSdlEventTo(const SDL_Event& event, uint32_t* quit, OsInputMessageSink sink,
                       void* context) {
    // Touch points go to the game window's slots only; dialogs take the mouse.
    if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERUP ||
        event.type == SDL_FINGERMOTION)
        return;
    s_sink = sink;
    s_sinkContext = context;
    OsInputSdlEvent(event, quit);
    s_sink = nullptr;
    s_sinkContext = nullptr;
}

void OsInputSdlEvent(const SDL_Event& event, uint32_t* quit) {
    switch (event.type) {
        case SDL_QUIT:
            *quit = 1;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            KeyEvent(event.key);
            break;
        case SDL_TEXTINPUT:
            TextEvent(event.text);
            break;
        case SDL_TEXTEDITING:
            EditEvent(event.edit.windowID, event.edit.text,
                      strnlen(event.edit.text, sizeof(event.edit.text)), event.edit.start);
            break;
        case SDL_TEXTEDITING_EXT:
            if (event.editExt.text) {
                EditEvent(event.editExt.windowID, event.editExt.text,
                          SDL_strlen(event.editExt.text), event.editExt.start);
                SDL_free(event.editExt.text);
            }
            break;
        case SDL_MOUSEMOTION:
            MotionEvent(event.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ButtonEvent(event.button);
            break;
        case SDL_MOUSEWHEEL:
            WheelEvent(event.wheel);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            FingerEvent(event.tfinger);
            break;
        case SDL_WINDOWEVENT:
            WindowEvent(event.window);
            break;
        case SDL_DISPLAYEVENT:
            DisplayEvent();
            break;
        case SDL_CONTROLLERDEVICEADDED:
            Send(0, WM_DEVICECHANGE, OS_DEVICE_ARRIVAL, 0);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            Send(0, WM_DEVICECHANGE, OS_DEVICE_REMOVE_COMPLETE, 0);
            break;
        default:
            break;
    }
}

uint32_t OsInputPump(uint32_t* quit) {
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return 0;
    OsInputSdlEvent(event, quit);
    return 1;
}

bool OsInputIsKeyDown(uint32_t key) {
    switch (key) {
        case OS_KEY_ALT:
            return Live(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
        case OS_KEY_CTRL:
            return Live(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
        case OS_KEY_SHIFT:
            return Live(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
        case OS_KEY_SPACE:
            return Live(SDL_SCANCODE_SPACE);
        case OS_KEY_RIGHT:
            return Live(SDL_SCANCODE_RIGHT);
        default:
            FATAL_SWITCH(key);
    }
}

bool OsInputIsKeyDownSync(uint32_t key) {
    if (key != OS_KEY_SHIFT)
        FATAL_SWITCH(key);
    return s_syncKeys[SDL_SCANCODE_LSHIFT] || s_syncKeys[SDL_SCANCODE_RSHIFT];
}

bool OsInputIsKeyToggled(uint32_t key) {
    if (key != OS_KEY_CAPS_LOCK)
        FATAL_SWITCH(key);
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}

char16_t OsInputKeyToChar(uint32_t key) {
    uint32_t vk = OsInputKeyToVk(key);
    if (!vk)
        return 0;
    uint32_t scan = OsInputUsVkToScan(vk & ~VK_EXTENDED);
    if (!scan)
        return 0;
    int sdlScancode = OsInputPcToSdlScancode(scan);
    if (sdlScancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    uint32_t ch = s_layoutProc ? s_layoutProc(sdlScancode) : SdlLayoutChar(sdlScancode);
    if (ch >= 0x10000)
        return 0;
    if (ch >= 'a' && ch <= 'z')
        ch -= 'a' - 'A';
    return static_cast<char16_t>(ch);
}

void OsInputPressPageDown() {
    PressKey(SDL_SCANCODE_PAGEDOWN);
}

void OsInputPressPageUp() {
    PressKey(SDL_SCANCODE_PAGEUP);
}

void OsInputRegisterRawMouse() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        OsInputGetState().screenWidth = mode.w;
        OsInputGetState().screenHeight = mode.h;
    }
}

uint32_t OsInputBeginRelative() {
    OsInputState& state = OsInputGetState();
    if (state.relative)
        return 1;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    if (!focus)
        return 0;
    int x, y;
    SDL_GetMouseState(&x, &y);
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
        return 0;
    s_savedX = x;
    s_savedY = y;
    s_savedWindow = SDL_GetWindowID(focus);
    state.relative = true;
    return 1;
}

void OsInputEndRelative() {
    OsInputState& state = OsInputGetState();
    if (!state.relative)
        return;
    state.relative = false;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    if (SDL_Window* window = SDL_GetWindowFromID(s_savedWindow))
        SDL_WarpMouseInWindow(window, s_savedX, s_savedY);
}

bool OsInputIsRelative() {
    return OsInputGetState().relative;
}

bool OsInputIsStarted() {
    return s_started;
}

bool OsInputStartup() {
    if (s_started)
        return true;
    // The program handles its own signals (SDL would turn them into quits).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return false;
    for (auto& key : s_liveKeys)
        key.store(0, std::memory_order_relaxed);
    SDL_AddEventWatch(WatchKeys, nullptr);
    ThreadWatchdogSetChordProc(OsInputIsChordHeld);
    s_started = true;
    return true;
}

void OsInputShutdown() {
    if (!s_started)
        return;
    ThreadWatchdogSetChordProc(nullptr);
    SDL_DelEventWatch(WatchKeys, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    s_started = false;
}
