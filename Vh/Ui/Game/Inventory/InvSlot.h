// The item slot: the control behind every item square of the inventory (a
// slot of a bag view, a bag button, an equipment slot). It shows one item
// through the item picture (GmCtlItemImageProc, the class below it), draws
// an empty-slot silhouette, starts drags of its item, answers drag queries
// and drops with a drop effect, turns clicks and double clicks into
// notifications to its parent, and runs the targeting modes in which a
// tool, dye or upgrade component is applied to the item under the cursor.
//
// Invariants:
// - A press becomes a drag at 3 units of movement (squared distance >= 9);
//   a drag started here marks the slot (INV_SLOT_FLAG_DRAGGED) until the
//   framework ends it (FRAME_MSG_DRAG_END) or its item leaves.
// - One targeting drag at a time: EX 93 while the overlay texture of the
//   previous one is still held is our callers' fault (asserted).
// - The silhouettes are one image list shared by every slot, made with the
//   first slot and released with the last (a count).
// - Interface thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);

// Slot flags (EX 96; 0x400 and 0x1000 the slot sets itself).
constexpr uint32_t INV_SLOT_FLAG_TAKES_EMPTY_BAG = 0x1;
constexpr uint32_t INV_SLOT_FLAG_TAKES_FULL_BAG = 0x2;
constexpr uint32_t INV_SLOT_FLAG_TAKES_ITEMS = 0x4;
constexpr uint32_t INV_SLOT_FLAG_UNAVAILABLE = 0x8;
constexpr uint32_t INV_SLOT_FLAG_MARKED = 0x20;
constexpr uint32_t INV_SLOT_FLAG_PICTURE_40 = 0x40;
constexpr uint32_t INV_SLOT_FLAG_TIP_ABOVE = 0x80;
constexpr uint32_t INV_SLOT_FLAG_FIXED = 0x100;  // no drag out, no equip drop
constexpr uint32_t INV_SLOT_FLAG_NO_WORN_SWAP = 0x200;
constexpr uint32_t INV_SLOT_FLAG_SELECTED = 0x400;
constexpr uint32_t INV_SLOT_FLAG_COUNT = 0x800;
constexpr uint32_t INV_SLOT_FLAG_DRAGGED = 0x1000;

// Silhouettes: 20 images; 15 is none, 13 and 16 are drawn over an item too.
constexpr uint32_t INV_SLOT_SILHOUETTES = 20;
constexpr uint32_t INV_SLOT_SILHOUETTE_NONE = 15;
constexpr uint32_t INV_SLOT_ART_SILHOUETTES = 157726;      // the player's appearance 6 set
constexpr uint32_t INV_SLOT_ART_SILHOUETTES_ALT = 157728;  // otherwise

// Drag kinds (FrameMsgDrag::value) and drop effects.
enum EInvDragKind : uint32_t {
    INV_DRAG_BOOK_PAGE = 1,
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG = 6,
    INV_DRAG_UPGRADE = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_IDENTIFY = 13,
    INV_DRAG_SALVAGE = 14,
    INV_DRAG_TYPE_21 = 15,
};
enum EInvDropEffect : uint32_t {
    INV_EFFECT_NONE = 0,
    INV_EFFECT_UPGRADE = 2,
    INV_EFFECT_STORE = 3,
    INV_EFFECT_DESTROY = 4,
    INV_EFFECT_MOVE = 5,
    INV_EFFECT_EQUIP = 6,
    INV_EFFECT_DYE = 7,
    INV_EFFECT_BLOCKED = 8,
    INV_EFFECT_SALVAGE = 11,
    INV_EFFECT_SALVAGE_ALT = 12,
    INV_EFFECT_IDENTIFY = 13,
};

// EX messages of the slot.
enum EInvSlotMsg : uint32_t {
    INV_SLOT_MSG_TARGET = FRAME_MSG_EX + 7,      // 93: p1 const InvSlotTarget*
    INV_SLOT_MSG_SILHOUETTE = FRAME_MSG_EX + 8,  // 94: p1 index
    INV_SLOT_MSG_EQUIP_MASK = FRAME_MSG_EX + 9,  // 95: p1 mask
    INV_SLOT_MSG_FLAGS = FRAME_MSG_EX + 10,      // 96: p1 flags
    INV_SLOT_MSG_HOTKEY = FRAME_MSG_EX + 11,     // 97: p1 OS key index
    INV_SLOT_MSG_ITEM = FRAME_MSG_EX + 12,       // 98: p1 item id
    INV_SLOT_MSG_OFFERED = FRAME_MSG_EX + 13,    // 99: p1 bool
    INV_SLOT_MSG_INSPECT = FRAME_MSG_EX + 100,   // p2 InvSlotState* (tests)
};

// Notifications to the parent.
enum EInvSlotNotify : uint32_t {
    INV_SLOT_NOTIFY_PAGE = 7,    // p1 the drag's data {book item, page}
    INV_SLOT_NOTIFY_CLICK = 8,   // p1 const float[2] in the parent
    INV_SLOT_NOTIFY_DOUBLE = 9,  // p1 const float[2] in the parent
    INV_SLOT_NOTIFY_HOVER = 10,  // p1 item id
    INV_SLOT_NOTIFY_STORE = 11,  // p1 const InvSlotStore*
    INV_SLOT_NOTIFY_EQUIP = 12,  // p1 item id
    INV_SLOT_NOTIFY_DRAG_END = 13,
};

// EX 93: a targeting drag of the mode with the cursor texture (may be null;
// the slot keeps its own handle).
struct InvSlotTarget {
    uint32_t mode;
    HGrTexture texture;
};
// Notify 11.
struct InvSlotStore {
    uint32_t itemId;
    uint32_t split;
};

// What a slot holds, for tests.
struct InvSlotState {
    uint32_t itemId;
    uint32_t flags;
    uint32_t background;
    uint32_t equipMask;
    uint32_t pictureFlags;  // as last sent to the picture
    bool dropHover;
    bool offered;
    bool overlay;  // a targeting texture is held
};

// The item picture's display flags for the slot's state.
uint32_t InvSlotPictureFlags(uint32_t slotFlags, uint32_t background, uint32_t itemId,
                             bool dropHover, bool offered);
// An upgrade's mode (0..3) from its item flags, and the sound (archive file)
// of applying it to an item type in that mode.
uint32_t InvSlotUpgradeMode(uint32_t itemFlags);
uint32_t InvSlotUpgradeSound(uint32_t targetType, uint32_t mode);

uint32_t InvSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
bool InvSlotGetState(FrameId slot, InvSlotState* state);
