// Shared state and seams of the Linux input layer (Base/Os/Linux/Input).
//
// The translation (InputQueue.cpp) reads neutral window messages and calls
// the window through OsInputWindowOps, so it runs without SDL in tests; the
// SDL side (InputSdl.cpp) installs the real operations and makes the
// messages from SDL events.
#pragma once

#include "Base/Os/Input.h"

#include <cstdint>

union SDL_Event;

// Window operations the translation needs.
struct OsInputWindowOps {
    // The close request was honoured (the window goes away; the loop ends).
    void (*destroyWindow)(uintptr_t hwnd);
    void (*setCapture)(uintptr_t hwnd);
    void (*releaseCapture)();
    // Asks for a leave notification; true when it will come.
    bool (*trackLeave)(uintptr_t hwnd);
    // Screen to client coordinates in place; false when the window is gone.
    bool (*screenToClient)(uintptr_t hwnd, int32_t* x, int32_t* y);
};
// Null restores the SDL operations.
void OsInputSetWindowOps(const OsInputWindowOps* ops);
const OsInputWindowOps& OsInputGetWindowOps();

// The translation of one queued message; 1 when it wrote a record.
uint32_t OsInputTranslate(const OsQueuedMsg& msg, OsMsg* osMsg);

// Input state shared by the queue, relative motion and the SDL side.
struct OsInputState {
    uint32_t heldButtons;  // bit per EOsMouseButton
    bool trackingLeave;
    bool relative;
    int32_t screenWidth;
    int32_t screenHeight;
};
OsInputState& OsInputGetState();

// Forgets the queue (freeing payloads), the touch slots and the input state.
void OsInputReset();
// Queue inspection for tests: messages queued, read position, close index.
unsigned OsInputQueueCount();
unsigned OsInputQueueReadPos();
int OsInputQueueCloseIndex();
const OsQueuedMsg* OsInputQueueAt(unsigned index);

// Key tables.
constexpr uint32_t VK_EXTENDED = 0x80000000u;
constexpr uint32_t VK_PRINT_SCREEN = 0x2C;
constexpr uint32_t VK_PROCESSKEY = 229;
// PC scan code (set 1, 0..0x7F) -> virtual key of the US-English layout, 0 for none.
uint32_t OsInputScanToUsVk(uint32_t scanCode);
// The reverse, for a virtual key without the extended flag; 0 for none.
uint32_t OsInputUsVkToScan(uint32_t vk);
// Virtual key with VK_EXTENDED -> key code, OS_KEY_UNKNOWN when not listed.
uint32_t OsInputVkToKey(uint32_t vkWithFlag);
// Key code -> virtual key with flag of its first table entry, 0 when absent.
uint32_t OsInputKeyToVk(uint32_t key);
// Key code from the scan-code bits of a key message's lParam (bits 16-23,
// extended bit 24) and its wParam.
uint32_t OsInputKeyFromMessage(uint32_t wParam, uint32_t lParam);

// SDL scancode <-> PC scan code (bit 8 = extended), 0 when none.
uint32_t OsInputSdlScancodeToPc(int sdlScancode);
int OsInputPcToSdlScancode(uint32_t pcScan);

// Character of an SDL scancode on the current layout (0 for none). A seam so
// tests can stand in another keyboard layout; null restores SDL's keymap.
using OsInputLayoutProc = uint32_t (*)(int sdlScancode);
void OsInputSetLayoutProc(OsInputLayoutProc proc);

// Turns one SDL event into window messages handed to OsInputWindowMessage
// (touch through OsInputTouch). Sets *quit for a quit request.
//
// Text editing (the system input method's composition) becomes a queued
// WM_IME_COMPOSITION with the string as payload, and text input while a
// composition is shown its commit (GCS_RESULTSTR, see Base/Os/Ime.h); other
// text input is one WM_CHAR per unit. Commits longer than one SDL event come
// as a run of text events: the whole run is the commit. Without an
// input-method layer, text input is always characters.
//
// SDL hands the text of SDL_TEXTEDITING_EXT to whoever takes the event off
// its queue; this function frees it, so a caller that polls events itself
// passes that event here and does not free it again.
void OsInputSdlEvent(const SDL_Event& event, uint32_t* quit);

// As OsInputSdlEvent, but the window messages go to sink instead of the
// game window's queue (touch events are dropped). For the native dialog
// windows, which translate and deliver their own messages.
using OsInputMessageSink = void (*)(void* context, uintptr_t hwnd, uint32_t message,
                                    uint32_t wParam, uint32_t lParam);
void OsInputSdlEventTo(const SDL_Event& event, uint32_t* quit, OsInputMessageSink sink,
                       void* context);

// Whether an input-method layer is installed (OsInputSetImeLayer).
bool OsInputHasImeLayer();

// The game ended the composition itself (Base/Os/Linux/Ime): the SDL side
// forgets it, and text the system input method then commits for it (on the
// reset that follows) is dropped. count 0: forget only.
void OsInputSdlEndComposition(const char16_t* text, unsigned count);

// Whether the watchdog's key chord (Ctrl+Shift+Alt+D+L) is held; any thread.
bool OsInputIsChordHeld();

// The touch slots (for tests): count and {active, id} of a slot.
void OsInputTouchReset();
unsigned OsInputTouchSlotCount();
bool OsInputTouchSlotActive(unsigned slot);
