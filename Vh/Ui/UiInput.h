// Which picture shows the input that triggers a key command: the glyph of
// the keyboard key bound to it or, while a gamepad is the active input, the
// glyph of the gamepad button bound to it; and which gamepad family is
// active. Tooltips, hints, the skill bar and the key binding page ask it.
//
// The glyph lists are made from the interface art on first use and kept
// until UiInputReleaseArt (UI shutdown): one keyboard list (22 glyphs of
// 24 x 24) and one list per gamepad family (32 glyphs of 64 x 64; both
// families show the same art).
//
// On Linux every pad is read through the controller layer, so the active
// family is the standard one; the alternate family keeps its list for the
// tables' sake.
#pragma once

#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"

#include <cstdint>

constexpr uint32_t GAMEPAD_FAMILY_NONE = 0;
constexpr uint32_t GAMEPAD_FAMILY_STANDARD = 1;
constexpr uint32_t GAMEPAD_FAMILY_ALTERNATE = 2;
constexpr uint32_t GAMEPAD_FAMILY_COUNT = 3;
constexpr uint32_t GAMEPAD_BUTTON_NONE = 0;

// The kind of glyph found.
constexpr uint8_t UI_INPUT_KIND_NONE = 0;
constexpr uint8_t UI_INPUT_KIND_KEY = 1;
constexpr uint8_t UI_INPUT_KIND_GAMEPAD = 2;

// The gamepad binding a glyph shows.
struct UiInputBinding {
    uint32_t key;     // the command
    uint32_t button;  // 0..GAMEPAD_BUTTON_COUNT-1
    uint32_t layer;   // modifier layer 0..2
    uint32_t slot;    // 0 plain, 1 tap, 2 hold
};

// GAMEPAD_FAMILY_NONE while no pad is the active input.
uint32_t UiGetGamepadFamily();
// The glyph of the input bound to a command: the first key bound to it with
// the keyboard active, the first pad binding (layers, then buttons, then
// slots) with a pad active. False (list null, index 0, kind none) when
// nothing is bound or the key has no glyph. osKey, binding and kind may be
// null; the list stays owned by this module.
bool UiInputGetCommandArt(uint32_t key, HFrameImageList* list, uint32_t* index, uint32_t* osKey,
                          UiInputBinding* binding, uint8_t* kind);
// The glyph of a pad button (asserts a button below GAMEPAD_BUTTON_COUNT).
void UiInputGetButtonArt(uint32_t button, HFrameImageList* list, uint32_t* index);
// Closes every glyph list (UI shutdown); the next ask makes them again.
void UiInputReleaseArt();
