// The merchant's sell page (service CHAR_TRANSACTION_SELL, tab 1045): the
// player's own items through the inventory list (VnPlayerInventory.h), the
// selected item large in the detail with its sale price and a quantity
// edit, and the sell and exit buttons. Items worth keeping (customized,
// worn, in a weapon set, or flagged VN_SELL_ITEM_FLAGS_KEEP) are sold only
// after a confirmation (child VN_SELL_CHILD_CONFIRM). It follows the vendor
// frame's page contract (VnFrame.h): its error box is child
// VN_SELL_CHILD_ERROR, its success sound file 144761.
//
// Sell entry (VnSellItemProc), the list's rows and the page's detail: a
// CVnItem with the amount "Gold" (value × quantity); the detail offers the
// whole stack by default in its quantity edit, a row shows the stack size.
//
// Invariants:
// - The sale price is the item's value (a server value) times the
//   quantity, computed in 64 bits; a total above 0xFFFFFFFF or a value of
//   0 keeps "BtnSell" disabled, and no request carries such a total.
// - m_selectedItemId is the inventory list's selection (0: none); the
//   confirmation never outlives a change of it.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

enum EVnSellChild : uint32_t {
    VN_SELL_CHILD_EXIT = 0,
    VN_SELL_CHILD_SELL = 1,
    VN_SELL_CHILD_DETAIL = 2,
    VN_SELL_CHILD_INVENTORY = 3,
    VN_SELL_CHILD_HELP = 4,
    VN_SELL_CHILD_ERROR = 5,
    VN_SELL_CHILD_CONFIRM = 6,
};
enum EVnSellItemChild : uint32_t {
    VN_SELL_ITEM_CHILD_GOLD = 4,
    VN_SELL_ITEM_CHILD_TXT_QUANTITY = 5,
    VN_SELL_ITEM_CHILD_QUANTITY = 6,
};
constexpr uint32_t VN_SELL_ITEM_MSG_GET_QUANTITY = 93;  // p2 uint32_t*
constexpr uint32_t VN_SELL_ITEM_FLAGS_KEEP = 0x20010;
constexpr uint32_t VN_SELL_SOUND_DONE = 144761;
constexpr uint32_t VN_SELL_TEXT_CONFIRM = 36303;

// Whether selling the item needs the player's confirmation.
bool VnSellNeedsConfirmation(uint32_t itemId);

uint32_t VnSellPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnSellItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
