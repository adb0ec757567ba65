// The trade cart: the row of seven item slots in which one side of a trade
// offers items, with a one-line summary of them above. The player fills it
// by dragging items from the inventory (a stack asks for an amount first,
// through the item split dialog), removes items by double-clicking them or
// dragging them out; the owning window fills, empties, locks and greys it.
//
// Invariants:
// - Items occupy the first used-count slots; removing one moves the later
//   items down. No item is in the cart twice; an eighth item is refused.
// - The cart never asserts on server data: an item or quantity the trade
//   window passes on from the server (message 86) that names no known item
//   or a quantity of 0 leaves the slot empty, with one log line.
// - While locked nothing is removed; while disabled the player can neither
//   add nor remove (a player add while disabled is our own fault, asserted).
// - An item the item client no longer knows is removed when the cart hears
//   of a change to it.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t TRADE_CART_SLOTS = 7;
constexpr uint32_t TRADE_CART_STYLE_DISABLED = 0x1000;

enum ETradeCartMsg : uint32_t {
    TRADE_CART_MSG_ADD = 86,           // p1 const TradeCartItem*: not by the player
    TRADE_CART_MSG_KEEP = 87,          // clear the player-added flag
    TRADE_CART_MSG_EMPTY = 88,         // remove all, each with notification 8
    TRADE_CART_MSG_REMOVE_LAST = 89,   // silently
    TRADE_CART_MSG_SET_DISABLED = 90,  // p1 flag
    TRADE_CART_MSG_SET_LOCKED = 91,    // p1 flag
    TRADE_CART_MSG_INSPECT = 92,       // p2 TradeCartState* (tests)
};

constexpr uint32_t TRADE_CART_NOTIFY_ADDED = 7;    // p1 const TradeCartItem*
constexpr uint32_t TRADE_CART_NOTIFY_REMOVED = 8;  // p1 const TradeCartItem*

struct TradeCartItem {
    uint32_t itemId;
    uint32_t quantity;
    bool operator==(const TradeCartItem&) const = default;
};

enum ETradeCartChild : uint32_t {
    TRADE_CART_CHILD_SUMMARY = 0,
    TRADE_CART_CHILD_LIST = 1,
    TRADE_CART_CHILD_SPLIT = 2,
};

// Drag codes: items from inventories (data: the item id), and an item
// dragged out of a cart (data: the item id).
constexpr uint32_t TRADE_CART_DRAG_ITEM = 5;
constexpr uint32_t TRADE_CART_DRAG_ITEM_BAG = 6;
constexpr uint32_t TRADE_CART_DRAG_OUT = 7;
constexpr uint32_t TRADE_CART_DROP_ACCEPT = 3;
constexpr uint32_t TRADE_CART_DROP_REMOVE = 5;

constexpr uint32_t TRADE_CART_TEXT_SPLIT_OK = 1097;
constexpr uint32_t TRADE_CART_TEXT_SPLIT_PROMPT = 1098;
constexpr uint32_t TRADE_CART_TEXT_ONE = 75295;
constexpr uint32_t TRADE_CART_TEXT_SEPARATOR = 8;
constexpr uint32_t TRADE_CART_TEXT_START = 1;

// The items an item's record flag keeps out of trades.
constexpr uint32_t TRADE_CART_ITEM_FLAG_NO_TRADE = 0x100;

struct TradeCartState {
    uint32_t used;
    bool playerAdded;
    bool locked;
    bool disabled;
    TradeCartItem items[TRADE_CART_SLOTS];
};

uint32_t GmTradeCartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// One slot (an item picture below it).
uint32_t GmTradeCartSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

bool GmTradeCartGetState(FrameId cart, TradeCartState* state);
