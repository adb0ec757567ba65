// The start menu button on the HUD (the game view's child 122) and its
// popup: one row per listed start menu item with its icon, label and bound
// key. Choosing a row asks the game view to open the item (notification 11,
// p1 the item); dragging a row out leaves a shortcut icon where it is
// dropped (notification 10, p1 {item, x, y} as words, the point in the game
// view's coordinates).
//
// Invariants:
// - The popup (the button's child 0) exists only between an opening press
//   (or GmStartMenuToggle) and the next press, toggle, chosen enabled item,
//   close action or drop; its destruction unchecks the button.
// - A disabled row is listed greyed; choosing it keeps the popup open.
// - The button's face image list is shared: made by the first button, closed
//   by the last.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmStartMenuBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the item.
uint32_t GmStartMenuRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Messages of the button, the popup and the row.
constexpr uint32_t START_MENU_MSG_CHOOSE_AT = FRAME_MSG_EX;     // popup: p1 const float[2]
constexpr uint32_t START_MENU_MSG_HOVER_AT = FRAME_MSG_EX + 1;  // popup: p1 const float[2]
constexpr uint32_t START_MENU_MSG_SELECT = FRAME_MSG_EX;        // row: p1 0 or 1
constexpr uint32_t START_MENU_MSG_TOGGLE = FRAME_MSG_EX + 11;   // button: 97
// The button's notifications to the game view.
constexpr uint32_t START_MENU_NOTIFY_PLACE = 10;
constexpr uint32_t START_MENU_NOTIFY_OPEN = 11;
// The popup's width at least, and a row's height.
constexpr float START_MENU_POPUP_MIN_WIDTH = 180;
constexpr float START_MENU_ROW_HEIGHT = 24;
constexpr uint32_t START_MENU_BAR_LABEL = 842;

// Opens the popup under the button, towards the middle of the button's
// parent; the popup's child code.
void GmStartMenuOpenPopup(FrameId button, uint32_t popupCode);
void GmStartMenuToggle(FrameId button);
// A rectangle (left, bottom, right, top) mirrored for the frame's place in
// its parent: left and right exchanged when its centre is right of the
// middle, bottom and top when its centre is in the upper half.
void GmStartMenuMirrorRect(FrameId frameId, float rect[4]);
// The item of the popup's row under the point (popup coordinates);
// START_MENU_NONE over a divider or no row.
uint32_t GmStartMenuHitTest(FrameId popup, const float point[2]);
