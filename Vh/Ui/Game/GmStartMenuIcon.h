// The start-menu icon: the 24 x 24 icon button of one start-menu item (one
// of START_MENU_ITEMS game windows or functions) in four states (normal,
// hovered, pressed, pressed and hovered), with the item's name as tooltip.
// Where the HUD allows it (preference PREF_FLAG_START_MENU_DRAGGING), an
// icon dragged off the start menu asks its parent to place a shortcut where
// it is dropped, and a shortcut dragged away asks to be removed; switching
// the preference off asks every shortcut to go.
//
// Invariants:
// - The icon image list is shared: made by the first icon, closed by the
//   last.
// - A press that moves less than START_ICON_DRAG_UNITS starts no drag.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Create parameter: the item (< START_MENU_ITEMS, asserted).
uint32_t GmStartMenuIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t START_ICON_STYLE_NO_TIP = 0x1000000;
constexpr uint32_t START_ICON_STYLE_GRAB_CURSOR = 0x2000000;
constexpr float START_ICON_SIZE = 24;
constexpr float START_ICON_DRAG_UNITS = 8;
constexpr uint32_t START_ICON_IMAGES_PER_GROUP = 4;
constexpr uint32_t START_ICON_ART = 143781;  // 72 images of 24 x 24 on 256 x 256 art
constexpr uint32_t PREF_FLAG_START_MENU_DRAGGING = 105;

// Drag code of an icon (its data is the item number itself) and the drop
// results: 9 the icon was dropped where it is removed, 10 where it is placed.
constexpr uint32_t START_ICON_DRAG_CODE = 10;
constexpr uint32_t START_ICON_DROP_REMOVE = 9;
constexpr uint32_t START_ICON_DROP_PLACE = 10;

enum GmStartMenuIconMsg : uint32_t {
    START_ICON_MSG_GET_MODEL = 97,      // p1 const GmStartMenuIconModel*, p2 HGrModel* out
    START_ICON_MSG_SET_HIGHLIGHT = 98,  // p1 highlight
};
struct GmStartMenuIconModel {
    float size[2];
    float offset[2];
};
// Notifications to the parent.
constexpr uint32_t START_ICON_NOTIFY_REMOVE = 10;  // remove this shortcut
constexpr uint32_t START_ICON_NOTIFY_HOVER = 11;   // p1 the hover flag
constexpr uint32_t START_ICON_NOTIFY_PLACE = 12;   // p1 const float[2] in the parent

// The icon group of an item (4 images each); items 13 and 14 share one.
uint32_t GmStartMenuIconGroup(uint32_t item);
