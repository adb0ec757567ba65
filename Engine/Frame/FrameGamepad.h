// Gamepad input: the pads' buttons and sticks as navigation actions, raw
// button and stick messages to the frames that ask for them, keys and
// commands emulated through key routing from per-modifier binding tables
// (tap and hold, modifier buttons, per-frame overrides while a frame has
// the gamepad focus), and the virtual cursor that drives the pointer in
// gamepad-cursor mode: the left stick moves it, A clicks (double-clicks
// within 400 ms), the right stick scrolls, a quick flick of the stick or the
// pad's arrows jump to the next frame in that direction, and the cursor
// snaps onto the frame that becomes the gamepad focus.
//
// Invariants:
// - Nothing here acts until FrameEnableGamepad(true); every call is a no-op
//   before that.
// - Pad, button and axis numbers from events are checked against the
//   tables (one logged line, then ignored); stick values are held to -1..1,
//   triggers to 0..1, NaN to 0. Binding tables of the wrong size are logged
//   and ignored.
// - A button whose press emulated a key releases exactly that key; a press
//   an action consumed swallows its release.
// - Cursor mode holds exactly when a cursor frame exists, the cursor is
//   wanted, gamepad input is active and a frame asked for the cursor (or it
//   is forced); leaving it clears the gamepad focus and restores the
//   default bindings.
// - Times are the input clock of the ticks (FrameMouseNow), so scripts
//   with the injected clock decide taps, holds and double-clicks.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Gamepad flags of a frame.
constexpr uint32_t FRAME_GAMEPAD_ACTIONS = 0x01;       // FRAME_MSG_GAMEPAD_ACTION
constexpr uint32_t FRAME_GAMEPAD_AXES = 0x02;          // FRAME_MSG_GAMEPAD_STICK
constexpr uint32_t FRAME_GAMEPAD_BUTTONS = 0x04;       // FRAME_MSG_GAMEPAD_BUTTON_DOWN, _UP
constexpr uint32_t FRAME_GAMEPAD_FOCUSABLE = 0x08;     // can be the gamepad focus
constexpr uint32_t FRAME_GAMEPAD_FLICK_TARGET = 0x10;  // a candidate of flick navigation
constexpr uint32_t FRAME_GAMEPAD_AUTO_SNAP = 0x20;     // the cursor snaps onto it
constexpr uint32_t FRAME_GAMEPAD_FLICK_SCOPE = 0x40;   // flicks search inside it
constexpr uint32_t FRAME_GAMEPAD_FLICK_SELF = 0x80;    // FRAME_MSG_GAMEPAD_FLICK first

// Buttons as the OS layer numbers them (0 and 17-20 carry none).
constexpr uint32_t GAMEPAD_BUTTON_COUNT = 21;
constexpr uint32_t FRAME_PAD_A = 1;
constexpr uint32_t FRAME_PAD_B = 2;
constexpr uint32_t FRAME_PAD_X = 3;
constexpr uint32_t FRAME_PAD_Y = 4;
constexpr uint32_t FRAME_PAD_START = 5;
constexpr uint32_t FRAME_PAD_BACK = 6;
constexpr uint32_t FRAME_PAD_LEFT_SHOULDER = 7;
constexpr uint32_t FRAME_PAD_RIGHT_SHOULDER = 8;
constexpr uint32_t FRAME_PAD_DOWN = 13;
constexpr uint32_t FRAME_PAD_LEFT = 14;
constexpr uint32_t FRAME_PAD_UP = 15;
constexpr uint32_t FRAME_PAD_RIGHT = 16;
// Axes: 0 left stick, 1 right stick, 2 left trigger, 3 right trigger.
constexpr uint32_t GAMEPAD_AXIS_COUNT = 6;

// Navigation actions (FRAME_MSG_GAMEPAD_ACTION).
constexpr uint32_t FRAME_GAMEPAD_ACTION_ACTIVATE = 1;  // A
constexpr uint32_t FRAME_GAMEPAD_ACTION_BACK = 2;      // B
constexpr uint32_t FRAME_GAMEPAD_ACTION_LEFT = 3;      // the pad's arrows
constexpr uint32_t FRAME_GAMEPAD_ACTION_RIGHT = 4;
constexpr uint32_t FRAME_GAMEPAD_ACTION_UP = 5;
constexpr uint32_t FRAME_GAMEPAD_ACTION_DOWN = 6;

// Modifier 0 is none; a button bound to modifier key 1 or 2 holds that
// modifier while it is down.
constexpr uint32_t FRAME_GAMEPAD_MODIFIER_NONE = 0;
constexpr uint32_t FRAME_GAMEPAD_MODIFIER_COUNT = 3;
constexpr uint32_t FRAME_GAMEPAD_TAP_HOLD_MS = 250;
constexpr uint32_t FRAME_GAMEPAD_DOUBLE_CLICK_MS = 400;

// A binding: a plain key, or a tap key (a press shorter than 250 ms) and a
// hold key (down after 250 ms, up with the button). A slot without a key
// holds FRAME_KEY_NONE (FrameKey.h; key code 0 is Alt).
struct FrameGamepadBinding {
    uint32_t key;
    uint32_t tapKey;
    uint32_t holdKey;
};
constexpr FrameGamepadBinding FRAME_GAMEPAD_UNBOUND = {0xfffffffe, 0xfffffffe, 0xfffffffe};
struct FrameGamepadOverride {
    uint32_t button;
    uint32_t key;
};

// p1 of the gamepad messages.
struct FrameMsgGamepadAction {
    uint32_t pad;
    uint32_t action;
    uint32_t zero;
};
struct FrameMsgGamepadButton {
    uint32_t pad;
    uint32_t button;
};
struct FrameMsgGamepadStick {
    uint32_t pad;
    uint32_t code;
    float x;
    float y;
};

void FrameEnableGamepad(bool enable);
bool FrameIsGamepadEnabled();
bool FrameGamepadIsActive();
int32_t FrameGamepadGetActivePad();  // -1 when inactive
bool FrameGamepadIsCursorMode();
// Whether the interface has used the pad: a frame asked for the gamepad
// focus since start-up.
bool FrameGamepadWasUsed();
// Sets the active state as pad input would (pad -1 with active false).
void FrameSetGamepadActive(bool active, int32_t pad);

void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetGamepadFlags(FrameId frameId);
// The frame wants the cursor (and the gamepad focus, served in cursor mode).
void FrameGamepadRequestFocus(FrameId frameId);
void FrameGamepadReleaseFocus(FrameId frameId);
FrameId FrameGetGamepadFocus();
// Copied. While the frame has the gamepad focus each entry replaces the
// modifier-0 binding of its button with a plain key.
void FrameSetGamepadOverrides(FrameId frameId, uint32_t count, const FrameGamepadOverride* entries);
void FrameSetGamepadSnapMargin(FrameId frameId, float margin);
// Enters the frame in the list offered raw buttons and sticks (again: to
// its end).
void FrameGamepadRegister(FrameId frameId);

// buttonCount must be GAMEPAD_BUTTON_COUNT and axisCount GAMEPAD_AXIS_COUNT.
void FrameSetGamepadBindings(uint32_t modifier, uint32_t buttonCount,
                             const FrameGamepadBinding* buttons, uint32_t axisCount,
                             const uint32_t* axisCodes);
// count must be FRAME_GAMEPAD_MODIFIER_COUNT (entry 0 is ignored).
void FrameSetGamepadModifierKeys(uint32_t count, const uint32_t* keys);
uint32_t FrameGetGamepadModifierKey(uint32_t modifier);
bool FrameGamepadIsModifierCurrent(uint32_t modifier);  // 0 always
void FrameSetGamepadStickyModifiers(bool sticky);
void FrameToggleGamepadForcedCursor();
// Walks the bindings that produce key, modifier layers outermost, then
// buttons, then the slots (0 plain, 1 tap, 2 hold; *slot when not null):
// *index starts at 0; false when none is left.
bool FrameEnumGamepadBindings(uint32_t key, uint32_t* index, uint32_t* button, uint32_t* modifier,
                              uint32_t* slot = nullptr);

// The cursor frame: art file (null: none) with its size and hot spot in
// pixels from the top-left; overlaySize (frame units) of its overlay child.
void FrameSetGamepadCursor(const char16_t* artFile, const uint32_t artDims[2],
                           const uint32_t hotSpot[2], float overlaySize);
FrameId FrameGetGamepadCursorFrame();
// Negative values become 0. Seconds for the longest flick.
void FrameSetGamepadFlickParams(float threshold, float longestSeconds, float maxSnapArea);
// Speed factor in frame units per millisecond at full deflection;
// acceleration in units per millisecond per second.
void FrameSetGamepadCursorSpeed(float factor, float acceleration);
void FrameSetGamepadDeadZones(float x, float y);
// Screen frame units; moves the pointer there at the next tick.
void FrameSetGamepadCursorPos(const float pos[2]);
void FrameGetGamepadCursorPos(float pos[2]);
