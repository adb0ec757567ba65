// The trader's sell page (service CHAR_TRANSACTION_TRADE_SELL, tab 1056):
// the player's items that this trader buys (the inventory list of
// VnPlayerInventory.h filtered by VnTradeSellFilter on the trader kind),
// each with the server's estimate of its price, and the sale of the
// selected item at a quote obtained for it. A trader buys in lots (the
// record's lot size, at least 1): an item can be quoted only while the
// player holds one lot of it. It follows the vendor frame's page contract
// (VnFrame.h): its error box is child VN_TRADE_SELL_CHILD_ERROR, its
// success sound file VN_TRADE_SOUND_DONE.
//
// Estimates: every row the list shows is asked for from the server
// (estimate requests of at most CHAR_MAX_TRANSACT_ITEM_COUNT ids, the
// pending ids taken from the end); the answers (UI VN_TRADE_UI_PRICES of
// this service) set the rows' prices.
//
// Trade sell entry (VnTradeSellItemProc): a CVnItem with "Gold", its lot
// size (VN_TRADE_SELL_ITEM_MSG_SET_LOT) and, in the list variant, the
// number of lots the stack makes ("TxtQuantity", red below one lot) and
// "TxtGoldUnknown" for an unknown price.
//
// States (m_state; numbered apart from the buy page's): INIT while the
// page is made; IDLE; REQUESTING_QUOTE; HAVE_QUOTE; SELLING. Every way
// from REQUESTING_QUOTE or HAVE_QUOTE back to IDLE, and the page's
// destruction in them, cancels the quote with the server. A sale completes
// with the server's answer or when the sold item leaves the bags or drops
// below one lot, whichever comes first.
//
// Invariants:
// - m_quoteItemId is 0 exactly in IDLE (and INIT); "BtnSell" is enabled
//   only in HAVE_QUOTE.
// - The pending estimate array holds ids of listed rows not yet asked for;
//   an item that leaves the bags leaves it too.
// - m_selectedItemId is the inventory list's selection (0: none).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

enum EVnTradeSellChild : uint32_t {
    VN_TRADE_SELL_CHILD_QUOTE_BACKGROUND = 0,
    VN_TRADE_SELL_CHILD_EXIT = 1,
    VN_TRADE_SELL_CHILD_REQUEST_QUOTE = 2,
    VN_TRADE_SELL_CHILD_SELL = 3,
    VN_TRADE_SELL_CHILD_ERROR = 4,
    VN_TRADE_SELL_CHILD_DETAIL = 5,
    VN_TRADE_SELL_CHILD_INVENTORY = 6,
    VN_TRADE_SELL_CHILD_HELP = 7,
    VN_TRADE_SELL_CHILD_HELP_QUOTE = 8,
};
enum EVnTradeSellState : uint32_t {
    VN_TRADE_SELL_STATE_HAVE_QUOTE = 0,
    VN_TRADE_SELL_STATE_IDLE = 1,
    VN_TRADE_SELL_STATE_REQUESTING_QUOTE = 2,
    VN_TRADE_SELL_STATE_SELLING = 3,
    VN_TRADE_SELL_STATE_INIT = 4,
};
// The entry's children beyond the trade entries' (VnTradeBuy.h).
constexpr uint32_t VN_TRADE_SELL_ITEM_CHILD_QUANTITY = 7;
constexpr uint32_t VN_TRADE_SELL_ITEM_MSG_SET_LOT = 94;  // p1 lot size
constexpr uint32_t VN_TRADE_SELL_LOTS_COLOR_SHORT = 0xfffc423b;
constexpr uint32_t VN_TRADE_SELL_LOTS_COLOR = 0xffffeab8;

// The list's filter: nonzero hides the item from a trader of this kind.
uint32_t VnTradeSellFilter(uint32_t itemId, uintptr_t traderKind);

uint32_t VnTradeSellPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnTradeSellItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
