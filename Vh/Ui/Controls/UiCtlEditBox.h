// The game's edit box skin: pushed over the engine's edit control (the
// game's edit box UiCtlEditProc and the auto-complete edit skin name it),
// it draws the field background (the idle look without the keyboard focus
// or while read-only, the focused look otherwise), the caret, the selection
// and the input method's mode indicator, colours the text (the disabled
// grey while disabled) and names the game's tooltip, candidate window,
// reading window and scroll bar to the engine. Editing itself is the
// engine's.
//
// The indicator reads the system input method's state from the event
// layer (EventGetImeMode, EventGetImeOpen): none without the keyboard
// focus, under no language or language 5; the language's image while the
// state word is below 0x10000 and non-zero, image 0 while it is zero; a
// high half h is a conversion mode of the two Chinese input methods, image
// h + 4 (traditional) or h + 15 (simplified). A high half under any other
// language is outside data: no indicator, logged once.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The indicator image of an input-method language and state word, or
// UI_CTL_EDIT_BOX_NO_INDICATOR.
constexpr uint32_t UI_CTL_EDIT_BOX_NO_INDICATOR = 0xffffffff;
uint32_t UiCtlEditBoxIndicatorImage(uint32_t language, uint32_t state);

constexpr uint32_t UI_CTL_EDIT_BOX_CARET_COLOR = 0xfff0f0f0;
constexpr uint32_t UI_CTL_EDIT_BOX_SELECTION_COLOR = 0x60a096dc;
constexpr uint32_t UI_CTL_EDIT_BOX_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t UI_CTL_EDIT_BOX_TEXT_COLOR_DISABLED = 0xffa0a0a0;
// The tooltip's text id (the caps-lock warning of password boxes).
constexpr uint32_t UI_CTL_EDIT_BOX_TIP_TEXT = 42;
// Art: the two field looks (32 x 16, sliced in thirds) and the indicator
// images (24 of 17 x 17 in one 128 x 128 file).
constexpr uint32_t UI_CTL_EDIT_BOX_ART_IDLE = 219442;
constexpr uint32_t UI_CTL_EDIT_BOX_ART_FOCUSED = 219443;
constexpr uint32_t UI_CTL_EDIT_BOX_ART_IME = 219444;
constexpr uint32_t UI_CTL_EDIT_BOX_IME_IMAGES = 24;
