// Keyboard focus and key routing: the one key focus frame, the modal stack
// that confines input, the registrations through which frames claim keys
// (hot keys and bound commands) and typed characters whatever the focus, the
// table binding OS keys to key codes, and which frame got each held key.
//
// Receivers, in order of preference for a key: a registration with
// FRAME_KEY_OVERRIDE_FOCUS, the key focus frame, other registrations (for F1
// to F12 any registration before the focus frame). Between equal
// registrations the exact modifier requirement beats FRAME_KEY_ANY_MODIFIERS,
// then the frame drawn on top wins, then the earlier registration. While a
// modal frame is open only frames inside the top modal frame (and the focus
// frame) receive keys and characters.
//
// Invariants:
// - The frame that got a key down gets its key up (with the code delivered
//   at the press), or a withdrawal (released word 0) when it is disabled or
//   destroyed first; never both, never twice.
// - The focus frame always receives the OS key code; the remap table only
//   selects registrations.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The keys the routing treats specially; others are OS key codes below
// FRAME_KEYS or any 32-bit command code the remap table gives.
constexpr uint32_t FRAME_KEYS = 117;
constexpr uint32_t FRAME_KEY_CHAR = 0xffffffff;  // the key word of a character registration
// No key, where a key word may hold none (a gamepad binding's slots, a
// modifier key): key code 0 is Alt (OS_KEY_ALT), so 0 is a key like any other.
constexpr uint32_t FRAME_KEY_NONE = 0xfffffffe;

// Modifier bits of key, character and mouse payloads.
constexpr uint32_t FRAME_MOD_ALT = 0x1;
constexpr uint32_t FRAME_MOD_CTRL = 0x2;
constexpr uint32_t FRAME_MOD_SHIFT = 0x4;

// Registration flags.
constexpr uint32_t FRAME_KEY_OVERRIDE_FOCUS = 0x01;
constexpr uint32_t FRAME_KEY_ALT = 0x02;
constexpr uint32_t FRAME_KEY_ANY_MODIFIERS = 0x04;
constexpr uint32_t FRAME_KEY_CTRL = 0x08;
constexpr uint32_t FRAME_KEY_REPEAT = 0x10;
constexpr uint32_t FRAME_KEY_SHIFT = 0x20;
constexpr uint32_t FRAME_KEY_REGISTERED = 0x40;  // added to every key registration

// frameId 0 clears the focus. A hidden frame does not take it.
void FrameSetKeyFocus(FrameId frameId);
FrameId FrameGetKeyFocus();
void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags);
// Removes the frame's registrations of the key made with exactly these flags.
void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags);
// Replaces the frame's character registration.
void FrameRegisterCharInput(FrameId frameId, uint32_t flags);
void FrameUnregisterCharInput(FrameId frameId);
void FrameUnregisterAllKeys(FrameId frameId);
// count must be FRAME_KEYS. Setting broadcasts FRAME_MSG_KEY_BINDINGS.
void FrameSetKeyRemap(uint32_t count, const uint32_t* table);
void FrameGetKeyRemap(uint32_t count, uint32_t* table);
// The preferences' key-binding receiver: a table of another size is logged
// and ignored.
void FrameApplyKeyBindings(const uint32_t* keys, uint32_t count);
// The next OS key from *enumIndex on bound to the key code; false when none is left.
bool FrameEnumOsKey(uint32_t key, uint32_t* enumIndex, uint32_t* osKey);
// The modifier word of the last key or character event.
uint32_t FrameGetKeyModifiers();
