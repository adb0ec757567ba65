// The material storage page (page 14 of the storage window, InvAccount.h)
// and its material slots. The page shows the material bag (bag slot 5), one
// slot per crafting material of the element table, each with the material's
// icon and the stored quantity; an item dropped anywhere on the page goes
// into the slot of its material as a move request to the game view (the
// split dialog asked only for a stack of 2 or more). An item of no material,
// or of one the page does not show, is refused.
//
// Invariants:
// - The material bag holds one slot per element: slot index = element.
//   An element is shown when its row's flags lack INV_ELEMENT_FLAG_HIDDEN;
//   its slot frame is child (display position + 1), created in element
//   order and laid out in that order, three to a row from the top.
// - Two elements of one display position (a table fault) show only the
//   first; the page logs the others once when it is made.
// - At most one slot is highlighted: the one of the material being dragged
//   over the page (m_highlightElement, ITEM_ELEMENTS for none).
// - The three icon lists (normal, dimmed, bright) are shared by every
//   material slot: made with the first and released with the last (a count).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t INV_ELEMENT_BAG_SLOT = 5;
constexpr uint32_t INV_ELEMENT_FLAG_HIDDEN = 0x2;  // the element row's flags: not in storage
constexpr uint32_t INV_ELEMENT_ICONS = 38;
constexpr uint32_t INV_ELEMENT_ICON_SIZE = 16;
constexpr uint32_t INV_ELEMENT_ART_ICONS = 143027;  // 128 x 128: 8 icons a row
constexpr uint32_t INV_ELEMENT_ART_SLOT = 199313;   // 16 x 16, under every icon
constexpr uint32_t INV_ELEMENT_COLOR_HIGHLIGHT = 0xffffffff;
constexpr uint32_t INV_ELEMENT_COLOR_STORED = 0xffffeab8;
constexpr uint32_t INV_ELEMENT_COLOR_EMPTY = 0xffa0a0a0;
constexpr float INV_ELEMENT_SLOT_SIZE[2] = {60, 16};
constexpr float INV_ELEMENT_COLUMN_X[3] = {4, 74, 144};
constexpr float INV_ELEMENT_ROW_PITCH = 20;
constexpr float INV_ELEMENT_PAGE_WIDTH = 208;

// The material of an item the client knows in detail, or ITEM_ELEMENTS for
// none (also for an unknown item or a material beyond the table).
uint32_t InvElementOfItem(uint32_t itemId);
// Whether the page shows a slot for the element (ITEM_ELEMENTS: no).
bool InvElementIsShown(uint32_t element);

// The page: create parameter the bag slot (5). EX 86 (INV_BAG_MSG_MOVE_IN,
// p1 const InvBagMove*) moves an item into its material's slot (a drop on
// the page's tab); it notifies its parent INV_BAG_NOTIFY_DRAG_END when a
// slot's drag ended.
uint32_t InvElementBagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// EX of the page: p1 element, p2 FrameId* its slot frame (0 when not shown).
constexpr uint32_t INV_ELEMENT_BAG_MSG_GET_SLOT = FRAME_MSG_EX + 100;
// The slot frame of a shown element, or 0.
FrameId InvElementBagGetSlot(FrameId page, uint32_t element);

// The material slot: create parameter the element.
enum EInvElementSlotMsg : uint32_t {
    INV_ELEMENT_SLOT_MSG_ICON = FRAME_MSG_EX,           // 86: p1 icon index
    INV_ELEMENT_SLOT_MSG_HIGHLIGHT = FRAME_MSG_EX + 1,  // 87: p1 bool
    INV_ELEMENT_SLOT_MSG_ITEM = FRAME_MSG_EX + 2,       // 88: p1 item id (0: none stored)
    INV_ELEMENT_SLOT_MSG_INSPECT = FRAME_MSG_EX + 100,  // p2 InvElementSlotState* (tests)
};
enum EInvElementSlotNotify : uint32_t {
    INV_ELEMENT_SLOT_NOTIFY_CLICK = 7,  // p1 const float[2] in the parent
    INV_ELEMENT_SLOT_NOTIFY_DRAG_END = 10,
};
constexpr uint32_t INV_ELEMENT_SLOT_FLAG_DRAGGED = 0x1000;

// Which icon list a slot draws from.
enum EInvElementLook : uint32_t {
    INV_ELEMENT_LOOK_NORMAL = 0,  // some stored
    INV_ELEMENT_LOOK_DIMMED = 1,  // none stored
    INV_ELEMENT_LOOK_BRIGHT = 2,  // its material is being dragged over the page
};

struct InvElementSlotState {
    uint32_t element;
    uint32_t itemId;
    uint32_t quantity;  // as shown
    uint32_t color;     // of the quantity
    EInvElementLook look;
    bool highlight;
    uint32_t flags;
};

// The look and colour of a slot's quantity.
EInvElementLook InvElementSlotLook(bool highlight, uint32_t quantity);
uint32_t InvElementSlotColor(EInvElementLook look);

uint32_t InvElementSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
bool InvElementSlotGetState(FrameId slot, InvElementSlotState* state);
