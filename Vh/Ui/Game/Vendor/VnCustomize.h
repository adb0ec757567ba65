// The customizer page (service CHAR_TRANSACTION_CUSTOMIZE, tab 977): the
// player's items that are customizable or already customized (the
// inventory list with VnCustomizeFilter), the customized ones greyed with
// text 979, the selected item large in the detail with the price, and the
// customize and exit buttons. The price is the service record's value; a
// request sends the whole item (no quantity list) with that gold. It
// follows the vendor frame's page contract (VnFrame.h): its error box is
// child VN_CUSTOMIZE_CHILD_ERROR, its success sound file 144762.
//
// Customize entry (VnCustomizeItemProc): a CVnItem that knows the price
// (control message VN_CUSTOMIZE_ITEM_MSG_SET_PRICE) and whether its item can
// be customized now: an item is shown, the carried gold covers the price and
// ItemCliCanCustomize holds. It re-evaluates on a new item, a new price and
// the carried-gold broadcast; the detail tells the page
// (VN_CUSTOMIZE_ITEM_NOTIFY_CAN) when the answer changes.
//
// Invariants: "BtnCustomize" is enabled only while an item is selected and
// the detail says it can be customized; at most one request is pending.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

enum EVnCustomizeChild : uint32_t {
    VN_CUSTOMIZE_CHILD_EXIT = 0,
    VN_CUSTOMIZE_CHILD_CUSTOMIZE = 1,
    VN_CUSTOMIZE_CHILD_DETAIL = 2,
    VN_CUSTOMIZE_CHILD_INVENTORY = 3,
    VN_CUSTOMIZE_CHILD_HELP = 4,
    VN_CUSTOMIZE_CHILD_ERROR = 5,
};
enum EVnCustomizeItemChild : uint32_t {
    VN_CUSTOMIZE_ITEM_CHILD_GOLD = 4,        // detail
    VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED = 5,  // list rows
};
constexpr uint32_t VN_CUSTOMIZE_ITEM_MSG_SET_PRICE = 93;  // p1 price
constexpr uint32_t VN_CUSTOMIZE_ITEM_NOTIFY_CAN = 10;     // p1 can customize
constexpr uint32_t VN_CUSTOMIZE_ITEM_FLAG_LISTED = 0x2000000;
constexpr uint32_t VN_CUSTOMIZE_TEXT_CUSTOMIZED = 979;
constexpr uint32_t VN_CUSTOMIZE_SOUND_DONE = 144762;
constexpr uint32_t VN_CUSTOMIZE_COLOR_CUSTOMIZED = 0xFFA0A0A0;
constexpr uint32_t VN_CUSTOMIZE_COLOR_PLAIN = 0xFFF0F0F0;

// Nonzero hides the item: listed are items with VN_CUSTOMIZE_ITEM_FLAG_LISTED
// that are customized or customizable.
uint32_t VnCustomizeFilter(uint32_t itemId, uintptr_t user);

uint32_t VnCustomizePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnCustomizeItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
