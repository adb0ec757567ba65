// The equipment colour step: child 5 "ItemColor" of the character creation
// root, shown in the body state. Five slot frames (children 0-4: head,
// torso, legs, hands, feet) each show a picture of the item the server gave
// the creation agent for that slot (GmCtlItemImage.h) and a colour picker of
// the eight creation dyes (GmCtlColorPick.h); their labels are children
// 5-9. Picking a dye sets the slot's colour in the creation context, which
// asks the server to dye the item one request at a time; a head dye also
// checks show-head, so that the dyed head item shows on the model. A head
// item of type 6 or 9 takes no dye: its slot shows the picture alone. One
// slot at a time is lit (opacity 1), the others dimmed to 0.1; the pointer
// moving onto a slot lights it.
//
// Invariants:
// - The create parameter is the creation context (asserted); a slot
//   frame's create parameter is its slot, below CR_EQUIPMENT_SLOTS.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t CR_ITEM_COLOR_SLOTS = 5;
constexpr uint32_t CR_ITEM_COLOR_DYES = 8;
constexpr uint32_t CR_ITEM_COLOR_CHILD_SHOW_HEAD = 0;
constexpr uint32_t CR_ITEM_COLOR_CHILD_ICON = 1;
constexpr uint32_t CR_ITEM_COLOR_CHILD_COLORS = 2;
constexpr float CR_ITEM_COLOR_DIMMED = 0.1f;
constexpr float CR_ITEM_COLOR_FADE = 0.25f;

// Slot frame messages.
enum ECrItemColorSlotMsg : uint32_t {
    CR_ITEM_COLOR_SLOT_MSG_SET_DYE = FRAME_MSG_EX,       // p1 packed dye
    CR_ITEM_COLOR_SLOT_MSG_SET_ITEM = FRAME_MSG_EX + 1,  // p1 item id
    CR_ITEM_COLOR_SLOT_MSG_REDRAW = FRAME_MSG_EX + 2,
};
// Slot frame notifications to the group.
constexpr uint32_t CR_ITEM_COLOR_NOTIFY_SHOW_HEAD = FRAME_NOTIFY_EX;  // p1 on
constexpr uint32_t CR_ITEM_COLOR_NOTIFY_DYE = FRAME_NOTIFY_EX + 1;    // p1 slot, p2 dye index

uint32_t CrItemColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrItemColorSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The creation dye list, in its order.
const uint32_t* CrItemColorDyes();
