// The player's inventory list of the vendor pages that take the player's
// own items (sell, trader sell, customize): the equipped items and the five
// basic bags, each group a header and a section of rows made by the page's
// row procedure (a CVnItem), with a bar of bag buttons (VnBagSelectProc)
// that shows or hides whole groups. It keeps one row selected and follows
// the item client's broadcasts for the player's inventory, so that the
// list is always current; the page's filter hides items its service cannot
// take.
//
// Groups in display order: g = 0 the equipped items (bag slot
// ITEM_BAG_SLOTS, header 1042), g = 1..5 the basic bags 0..4 (header the
// bag item's name). Header code g, section code VN_INV_SECTION_CODE + g. A
// header whose section shows no row reads text 1041 with the name.
//
// Invariants:
// - m_selectedItemId is 0 exactly when m_selectedBag is -1; otherwise the
//   row of that item exists in that group's section.
// - Items of type 6 are never listed; a group holds at most one row per
//   item id.
// - Broadcasts of other inventories are ignored.
//
// Bag select bar: a check button per group (child code = bag slot: 21, 0,
// 1, 2, 3, 4). A basic bag's check is remembered in its preference flag
// (PREF_FLAG_VENDOR_SHOW_BAG0..4, Vendor.h); the equipped group's button
// starts checked only with the bar style VN_BAG_SELECT_STYLE_EQUIPPED. A
// bag that leaves the inventory disables (and unchecks) its button; one
// that arrives enables and checks it. The list hears 7 (shown) and 8
// (hidden) with the bag slot.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

// (item id, user word) → nonzero to hide the item.
using VnInventoryFilterFn = uint32_t (*)(uint32_t itemId, uintptr_t user);

// The list's create record.
struct VnInventoryDesc {
    uint32_t bagBarStyles;
    VnInventoryFilterFn filter;  // may be null
    uintptr_t user;
    FrameProcFn rowProc;  // a CVnItem subclass; created with {item id}
};

enum EVnInventoryChild : uint32_t {
    VN_INV_CHILD_BAG_SELECT = 0,
    VN_INV_CHILD_GOLD_INV = 1,
    VN_INV_CHILD_LIST = 2,
    VN_INV_CHILD_TXT_GOLD = 3,
};
constexpr uint32_t VN_INV_GROUPS = 6;
constexpr uint32_t VN_INV_SECTION_CODE = 7;
constexpr uint32_t VN_INV_TEXT_EMPTY = 1041;
constexpr uint32_t VN_INV_TEXT_EQUIPPED = 1042;
constexpr uint32_t VN_INV_ITEM_TYPE_HIDDEN = 6;

constexpr uint32_t VN_INV_MSG_GET_ROW = FRAME_MSG_EX;  // p1 item id, p2 FrameId* (0: none)
constexpr uint32_t VN_INV_MSG_IS_SHOWN = 87;           // p1 item id, p2 uint32_t*
enum EVnInventoryNotify : uint32_t {
    VN_INV_NOTIFY_DOUBLE_CLICKED = 7,  // p1 item id
    VN_INV_NOTIFY_ADDED = 8,           // p1 item id
    VN_INV_NOTIFY_SELECTED = 9,        // p1 const VnItemInfo* or 0
};

constexpr uint32_t VN_BAG_SELECT_STYLE_EQUIPPED = 0x1000;
constexpr uint32_t VN_BAG_SELECT_MSG_IS_CHECKED = FRAME_MSG_EX;  // p1 bag slot, p2 uint32_t*
enum EVnBagSelectNotify : uint32_t {
    VN_BAG_SELECT_NOTIFY_SHOWN = 7,  // p1 bag slot
    VN_BAG_SELECT_NOTIFY_HIDDEN = 8,
};

// The bag slot of a group and the group of a bag slot (VN_INV_GROUPS for
// none).
uint32_t VnInventoryGroupBag(uint32_t group);
uint32_t VnInventoryBagGroup(uint32_t bagSlot);
// A bag button's image in the shared sheet: 4 × the bag's image + state.
uint32_t VnBagSelectImageIndex(uint32_t bagSlot, bool disabled, bool pressed, bool checked);

uint32_t VnPlayerInventoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnBagSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
