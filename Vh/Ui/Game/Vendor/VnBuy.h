// The merchant's buy page (service CHAR_TRANSACTION_BUY, tab 964): the
// merchant's stock as a selectable list of buy entries, the selected item
// large in the detail with its price and a quantity edit, the carried gold,
// and the buy and exit buttons. It follows the vendor frame's page contract
// (VnFrame.h): its error box is child VN_BUY_CHILD_ERROR, its success sound
// file 144759.
//
// Buy entry (VnBuyItemProc): a CVnItem with the amount "Gold" (shown
// against the carried gold) and, in the detail variant, the quantity edit.
// It asks its parent for the price factor (notification
// VN_BUY_NOTIFY_PRICE_FACTOR, p2 a float* preset to 1.0) and the detail
// tells it whether the chosen amount is affordable (notification
// VN_BUY_NOTIFY_AFFORDABLE, p1 0 or 1).
//
// Invariants:
// - Prices come from server values (item value, price factor): they are
//   computed in 64 bits from a factor taken as 0 when it is negative or not
//   finite; a unit price or total above 0xFFFFFFFF is unaffordable, and a
//   page whose factor was refused offers nothing for sale. No request ever
//   carries a wrapped or refused price.
// - The detail's quantity never exceeds its limit: carried gold / unit
//   price (at least 1; none for a free item), capped at 250 for stackable
//   items and 10 for the rest.
// - Stock rows are unique item ids the item client knows, at most the
//   record's count.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

enum EVnBuyChild : uint32_t {
    VN_BUY_CHILD_BUY = 0,
    VN_BUY_CHILD_EXIT = 1,
    VN_BUY_CHILD_LIST = 2,
    VN_BUY_CHILD_GOLD_INV = 3,
    VN_BUY_CHILD_DETAIL = 4,
    VN_BUY_CHILD_HELP = 5,
    VN_BUY_CHILD_TXT_GOLD = 6,
    VN_BUY_CHILD_ERROR = 7,
};
// The entry's own children.
enum EVnBuyItemChild : uint32_t {
    VN_BUY_ITEM_CHILD_GOLD = 4,
    VN_BUY_ITEM_CHILD_QUANTITY = 5,
};
constexpr uint32_t VN_BUY_ITEM_MSG_GET_QUANTITY = 93;  // p2 uint32_t*
constexpr uint32_t VN_BUY_NOTIFY_AFFORDABLE = 10;      // p1 0 or 1 (detail only)
constexpr uint32_t VN_BUY_NOTIFY_PRICE_FACTOR = 11;    // p2 float*
constexpr uint32_t VN_BUY_SOUND_DONE = 144759;
constexpr uint32_t VN_BUY_ITEM_FLAG_STACKABLE = 0x80000;
constexpr uint32_t VN_BUY_LIMIT_STACKABLE = 250;
constexpr uint32_t VN_BUY_LIMIT_SINGLE = 10;

// The unit price of an item of this value at this factor: round(2 × value ×
// factor) in 64 bits, the factor taken as 0 when negative or not finite;
// any price above 0xFFFFFFFF is given as 0x100000000.
uint64_t VnBuyGetUnitPrice(uint32_t value, float factor);
// Whether the merchant's price factor can be used (finite, not negative).
bool VnBuyIsPriceFactorValid(float factor);
// The detail's quantity limit for a unit price, carried gold and item flags.
uint32_t VnBuyGetQuantityLimit(uint64_t unitPrice, uint32_t gold, uint32_t itemFlags);

uint32_t VnBuyPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnBuyItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
