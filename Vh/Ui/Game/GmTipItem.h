// The item tooltips: the inside of the tooltip window that describes an
// item, a PvP item, a PvP unlock, an item element, two items side by side,
// an item at a given count, or an item with its stack arithmetic. A control
// shows one by FrameSetTip with the procedure and its create record (copied
// by the tip system); the element tooltip takes the element index itself as
// its create parameter (byte count 0).
//
// Every tooltip is a name block over a description block, both marked-up
// texts that the item client composes (GmTipItemSetText); the gap of 5
// between them is there only when a description exists, and the whole is
// wrapped at 400 units. Children: 1 name, 0 description; the comparison
// tooltip adds 3 and 2 for its second item, the stack tooltip 2 for its
// stack line.
//
// Invariants:
// - Every tooltip but the element's recomposes its texts on
//   UI_MSG_ITEM_CHANGED for one of its own ids (a PvP or unlock tooltip
//   listens to the same numeric id; the item client's message says nothing
//   of the kind).
// - An id that the item client no longer knows shows empty texts (items
//   leave while a tip is up); a zero id and a zero stack size are our
//   callers' contract (assertions).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>

constexpr uint32_t UI_MSG_ITEM_CHANGED = FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED;

constexpr uint32_t GM_TIP_ITEM_CHILD_DESCRIPTION = 0;
constexpr uint32_t GM_TIP_ITEM_CHILD_NAME = 1;
constexpr uint32_t GM_TIP_ITEM_CHILD_DESCRIPTION_B = 2;
constexpr uint32_t GM_TIP_ITEM_CHILD_NAME_B = 3;
constexpr uint32_t GM_TIP_ITEM_CHILD_STACK = 2;
// Tip style asking for the texts of the character that holds the item.
constexpr uint32_t GM_TIP_ITEM_STYLE_OWNER = 0x1000;
constexpr float GM_TIP_ITEM_WIDTH = 400;
constexpr float GM_TIP_ITEM_GAP = 5;
constexpr uint32_t GM_TIP_ITEM_TEXT_STACK_FULL = 1060;
constexpr uint32_t GM_TIP_ITEM_TEXT_STACK_PART = 1061;
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT = 2457;
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT_ALT = 2458;

// GmTipItemProc, GmTipItemPvpProc, GmTipItemUnlockProc.
struct GmTipItemCreate {
    uint32_t id;
    uint32_t textFlags;
};
struct GmTipItemCompareCreate {
    uint32_t itemA;
    uint32_t itemB;
    uint32_t textFlags;
};
struct GmTipItemCountCreate {
    uint32_t itemId;
    uint32_t count;
    uint32_t textFlags;
};
struct GmTipItemStackCreate {
    uint32_t itemId;
    uint32_t stackSize;
    uint32_t textFlags;
};

// What one item block shows.
enum EGmTipItemKind : uint32_t {
    GM_TIP_ITEM_KIND_ITEM = 0,
    GM_TIP_ITEM_KIND_PVP = 1,
    GM_TIP_ITEM_KIND_UNLOCK = 2,
};

uint32_t GmTipItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemPvpProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemElementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemCompareProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemCountProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTipItemStackProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Composes one item block into the frame's name and description children.
// owner: the frame has GM_TIP_ITEM_STYLE_OWNER (item kind only).
void GmTipItemSetText(FrameId frame, uint32_t id, uint32_t nameChild, uint32_t descriptionChild,
                      uint32_t count, uint32_t textFlags, bool owner, EGmTipItemKind kind);
// The coded stack line of an item for a stack size (valid until the next call).
const char16_t* GmTipItemStackLine(uint32_t itemId, uint32_t stackSize, uint32_t textFlags);
