// The item unlock page (service CHAR_TRANSACTION_UNLOCK_ITEM, tab 1071):
// the account unlocks upgrade components with reward points. A row of
// twelve filter buttons picks an item kind (a dialogue answer, type |
// VN_UNLOCK_ITEM_ANSWER); the server offers that kind's components (UI
// 0x100000b8), which the page lists in groups by profession; the selected
// component is shown large with its price (ItemCliGetUnlockValue; 0 means
// already unlocked) and the unlock button buys it (a purchase of service
// 15 receiving the component). After an unlock the server replaces the
// component (UI 0x100000bc), which keeps its place and selection. It
// follows the vendor frame's page contract (VnFrame.h): error box
// VN_UNLOCK_ITEM_CHILD_ERROR, success sound 144759.
//
// Four procedures: the page (VnUnlockItemProc), a filter button
// (VnUnlockItemTypeButtonProc: 32 x 32 art by item type, a tooltip naming
// the kind's upgrades), a profession group (VnUnlockItemGroupProc: an
// optional group header over a selecting list of components; item code in
// the page's list = its key, 0 or a profession) and a component entry
// (VnUnlockItemEntryProc: a vendor item entry that marks unlocked
// components with the tag "TxtTag").
//
// Invariants:
// - At most one request is in flight; the unlock button is enabled only
//   without one, with a component selected whose price is not 0 and which
//   the points pay.
// - Offered ids come from the server: ids the item client does not know
//   in detail, and items that are not upgrade components, are skipped with
//   a log line; a component aimed at a target type the price rule does not
//   list gets no price (unlock type 4, one log line) and cannot be
//   unlocked.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnUnlockItemChild : uint32_t {
    VN_UNLOCK_ITEM_CHILD_UNLOCK = 1,
    VN_UNLOCK_ITEM_CHILD_CLOSE = 2,
    VN_UNLOCK_ITEM_CHILD_ERROR = 3,
    VN_UNLOCK_ITEM_CHILD_DETAIL = 4,
    VN_UNLOCK_ITEM_CHILD_LIST = 5,
    VN_UNLOCK_ITEM_CHILD_POINTS = 6,
    VN_UNLOCK_ITEM_CHILD_PRICE = 7,
    VN_UNLOCK_ITEM_CHILD_HELP = 8,
    VN_UNLOCK_ITEM_CHILD_FILTER_FIRST = 9,  // ..20
    VN_UNLOCK_ITEM_CHILD_FILTER_LAST = 20,
};
enum EVnUnlockItemGroupChild : uint32_t {
    VN_UNLOCK_ITEM_GROUP_CHILD_HEADER = 0,
    VN_UNLOCK_ITEM_GROUP_CHILD_LIST = 1,
};
constexpr uint32_t VN_UNLOCK_ITEM_ENTRY_CHILD_TAG = 4;  // "TxtTag"

// Filter button messages.
constexpr uint32_t VN_UNLOCK_ITEM_TYPE_MSG_GET = FRAME_MSG_EX + 11;  // 97: p2 uint32_t*
constexpr uint32_t VN_UNLOCK_ITEM_TYPE_MSG_SET = FRAME_MSG_EX + 12;  // 98: p1 item type
// Group messages and notifications.
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_MSG_DESELECT = FRAME_MSG_EX;  // 86
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_MSG_ADD = FRAME_MSG_EX + 2;   // 88: p1 const uint32_t*
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTION = FRAME_MSG_EX + 4;  // 90: p2 uint32_t*
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECT_REQUEST = 8;
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_NOTIFY_ACTIVATE = 9;
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED = 10;
constexpr uint32_t VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED = 11;  // p1 item id
// Header choices (the group's create parameter points at one).
constexpr uint32_t VN_UNLOCK_ITEM_HEADER_NONE = 11;
constexpr uint32_t VN_UNLOCK_ITEM_HEADER_GENERAL = 0;  // text 61766; else the profession

constexpr uint32_t VN_UNLOCK_ITEM_ANSWER = 0x0F000000;
constexpr uint32_t VN_UNLOCK_ITEM_FILTERS = 12;
constexpr uint32_t VN_UNLOCK_ITEM_TEXT_GENERAL = 61766;
constexpr uint32_t VN_UNLOCK_ITEM_TEXT_TIP_ONE = 54505;  // coded 10
constexpr uint32_t VN_UNLOCK_ITEM_TEXT_TIP_TWO = 54506;  // coded 10 and 11
constexpr uint32_t VN_UNLOCK_ITEM_TEXT_TAG = 1076;
constexpr uint32_t VN_UNLOCK_ITEM_TIP_FLAGS = 95;
constexpr uint32_t VN_UNLOCK_ITEM_SOUND_DONE = 144759;
constexpr uint32_t VN_UNLOCK_ITEM_ART_BACKGROUNDS = 152635;  // 24 images, 256 x 128
constexpr uint32_t VN_UNLOCK_ITEM_ART_CHECK = 152641;
constexpr uint32_t VN_UNLOCK_ITEM_ART_HIGHLIGHT = 152636;
constexpr float VN_UNLOCK_ITEM_BUTTON_SIZE = 32;

// The item type of a filter button's child code (asserted 9..20).
uint32_t VnUnlockItemFilterType(uint32_t childCode);
// The background image of an item type, the next while pushed (a type
// without art asserts and gets 24).
uint32_t VnUnlockItemTypeImage(uint32_t itemType, bool pushed);
// The unlock type of a component's upgrade target type: 0 for 0, 1 for the
// listed weapon and item kinds, VN_REWARD_POINTS_NO_PRICE (4) for others.
uint32_t VnUnlockItemTargetUnlockType(uint32_t targetType);
// The coded tooltip of a filter button's item type (a scratch buffer).
const char16_t* VnUnlockItemTypeTip(uint32_t itemType);

uint32_t VnUnlockItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockItemGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockItemEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
