// The trader's buy page (service CHAR_TRANSACTION_TRADE_BUY, tab 1049). A
// trader's prices move with supply and demand, so a listed price is only
// the last one known: the player selects an item, asks the server for a
// quote, and buys only at the quoted price while the quote is held. The
// list with its prices comes from the server (UI VN_TRADE_UI_PRICES); a
// rune trader (kind VN_TRADER_KIND_BY_PROFESSION) adds a row of profession
// buttons (VnProfessionButton.h) that filter it. It follows the vendor
// frame's page contract (VnFrame.h): its error box is child
// VN_TRADE_BUY_CHILD_ERROR, its success sound file VN_TRADE_SOUND_DONE.
//
// Trade entry (VnTradeBuyItemProc): a CVnItem with the amount "Gold"; the
// list variant shows "TxtGoldUnknown" instead for a price of 0 (unknown).
// Control message VN_TRADE_ITEM_MSG_SET_GOLD sets the amount.
//
// States (m_state): VN_TRADE_BUY_STATE_INIT until the first reset; IDLE;
// REQUESTING_QUOTE (a quote asked for m_quoteItemId); HAVE_QUOTE
// (m_quotePrice is the server's quote for it); BUYING (the purchase at that
// price is sent). Every way from REQUESTING_QUOTE or HAVE_QUOTE back to
// IDLE, and the page's destruction in them, cancels the quote with the
// server; leaving BUYING does not.
//
// Invariants:
// - m_quoteItemId is 0 exactly in IDLE (and INIT); "BtnBuy" is enabled
//   only in HAVE_QUOTE while the carried gold covers m_quotePrice.
// - List rows are unique item ids the item client knows, at most the
//   record's count; prices are shown as received (32-bit).
// - A quote for another item or in another state, and answers of other
//   services or out of their states, change nothing.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

enum EVnTradeBuyChild : uint32_t {
    VN_TRADE_BUY_CHILD_QUOTE_BACKGROUND = 0,
    VN_TRADE_BUY_CHILD_BUY = 1,
    VN_TRADE_BUY_CHILD_EXIT = 2,
    VN_TRADE_BUY_CHILD_PROFESSION = 3,  // "profBtn0".."profBtn10": 3..13
    VN_TRADE_BUY_CHILD_REQUEST_QUOTE = 14,
    VN_TRADE_BUY_CHILD_ERROR = 15,
    VN_TRADE_BUY_CHILD_GOLD_INV = 16,
    VN_TRADE_BUY_CHILD_DETAIL = 17,
    VN_TRADE_BUY_CHILD_LIST = 18,
    VN_TRADE_BUY_CHILD_TXT_GOLD = 19,
    VN_TRADE_BUY_CHILD_HELP = 20,
    VN_TRADE_BUY_CHILD_HELP_QUOTE = 21,
};
constexpr uint32_t VN_TRADE_BUY_PROFESSION_BUTTONS = 11;

enum EVnTradeBuyState : uint32_t {
    VN_TRADE_BUY_STATE_HAVE_QUOTE = 0,
    VN_TRADE_BUY_STATE_IDLE = 1,
    VN_TRADE_BUY_STATE_BUYING = 2,
    VN_TRADE_BUY_STATE_REQUESTING_QUOTE = 3,
    VN_TRADE_BUY_STATE_INIT = 4,
};

// The trade entries' own children and message (buy and sell pages).
enum EVnTradeItemChild : uint32_t {
    VN_TRADE_ITEM_CHILD_GOLD = 4,
    VN_TRADE_ITEM_CHILD_GOLD_LABEL = 5,
    VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN = 6,
};
constexpr uint32_t VN_TRADE_ITEM_MSG_SET_GOLD = 93;  // p1 gold, 0 unknown

// The trader kinds the pages know; the service record's words[0].
constexpr uint32_t VN_TRADER_KIND_BY_PROFESSION = 257;
constexpr uint32_t VN_TRADER_KIND_OWN_HELP = 14;
// What the trader pages hear of the server.
constexpr uint32_t VN_TRADE_UI_PRICES =
    FRAME_MSG_GAME + 0xb9;                                     // CharUiLists {service, ids, prices}
constexpr uint32_t VN_TRADE_UI_QUOTE = FRAME_MSG_GAME + 0xbd;  // CharUiValues3 {item, price, 0}
constexpr uint32_t VN_TRADE_ERROR_NOT_OFFERED = 10;
constexpr uint32_t VN_TRADE_SOUND_DONE = 144759;

// The profession of the k-th button ("profBtn"k).
uint32_t VnTradeBuyButtonProfession(uint32_t k);
// Whether a row of an item of this profession shows under the filter p.
bool VnTradeBuyShows(uint32_t filter, uint32_t itemProfession);

uint32_t VnTradeBuyPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
