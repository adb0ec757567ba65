// The character action button: a button that opens a small menu of the
// actions offered for a character (up to CHAR_ACTIONS), each labelled with
// a text that names the character. The player either clicks the button and
// then an entry, or presses the button, drags onto an entry and releases;
// the chosen action's index goes to the parent. The button shows checked
// while the menu is open.
//
// Invariants:
// - The menu (child 0) exists only while open and holds one entry per
//   offered action, child code = action index, in index order.
// - A press that moves less than CHAR_ACTION_DRAG_UNITS chooses nothing.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: const GmCharActionCreate* (none: the button is made
// disabled).
uint32_t GmCharActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCharActionEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t CHAR_ACTIONS = 6;
constexpr uint32_t CHAR_ACTION_NONE = CHAR_ACTIONS;
constexpr uint32_t CHAR_ACTION_NAME_CHARS = 20;
constexpr uint32_t CHAR_ACTION_MASK_ALL = (1u << CHAR_ACTIONS) - 1;
constexpr float CHAR_ACTION_DRAG_UNITS = 4;
constexpr uint32_t CHAR_ACTION_CHILD_MENU = 0;
// The text of each action; the character's name is its literal parameter.
constexpr uint32_t CHAR_ACTION_TEXT[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
constexpr uint32_t CHAR_ACTION_COLOR_HOVER = 0xffffeab8;
constexpr uint32_t CHAR_ACTION_COLOR = 0xfff0f0f0;

struct GmCharActionCreate {
    uint32_t mask;         // bits 0..5: the actions offered
    const char16_t* name;  // plain text; the first CHAR_ACTION_NAME_CHARS are kept
};
struct GmCharActionEntryCreate {
    uint32_t action;
    const char16_t* name;
};

// Notification to the parent: an action was chosen (p1 its index).
constexpr uint32_t CHAR_ACTION_NOTIFY_CHOSEN = 10;
// The entry's own: set hovered (p1 flag); it notifies its parent with
// CHAR_ACTION_ENTRY_NOTIFY_CLICK when released on with the first button.
constexpr uint32_t CHAR_ACTION_ENTRY_MSG_HOVER = FRAME_MSG_EX;
constexpr uint32_t CHAR_ACTION_ENTRY_NOTIFY_CLICK = 7;
