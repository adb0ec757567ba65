// The trade client: the state of one player-to-player trade session as the
// game server reports it (open or closed, the player's own offer, the
// partner's offer, the partner's name) and the one request of the trade
// window that may wait for the server's answer. The window changes it
// through the request functions; the server answers on the trade block of
// the game protocol (client messages 0..7, server messages 0..9), and every
// change is announced to the interface as a game UI message.
//
// Invariants:
// - One context per property context (slot PROP_SLOT_TRADE), used by the
//   game thread only; no locks.
// - At most one request waits for its result: a request made while one is
//   pending is refused locally and sends nothing. A refused request undoes
//   its optimistic flag change.
// - Offers hold item entries with quantities 1..255 (quantities travel as a
//   byte) and at most TRADE_OFFER_MAX_ITEMS entries each.
// - A server message that does not fit the session (a message for a session
//   that is not open, an open while one is, an entry of quantity 0, a result
//   no request waits for) is logged and dropped before it changes anything;
//   the connection stays up.
// - With no session open both offers are empty and no request is pending;
//   every request but a cancel (which then does nothing) is refused.
#pragma once

#include <cstdint>

// TradeCliContext.flags
constexpr uint32_t TRADE_FLAG_OPEN = 0x1;       // a session is open
constexpr uint32_t TRADE_FLAG_SUBMITTED = 0x2;  // the own offer is submitted
constexpr uint32_t TRADE_FLAG_ACCEPTED = 0x4;   // the player has accepted

// The request awaiting the server's result.
enum ETradePending : uint32_t {
    TRADE_PENDING_NONE = 0,
    TRADE_PENDING_CANCEL = 1,
    TRADE_PENDING_ACCEPT = 2,
    TRADE_PENDING_ADD_ITEM = 3,
    TRADE_PENDING_WITHDRAW_ACCEPT = 4,
    TRADE_PENDING_REMOVE_ITEM = 5,
    TRADE_PENDING_WITHDRAW_OFFER = 6,
    TRADE_PENDING_SUBMIT_OFFER = 7,
};

// Status of server message 1 (the pending request's result) and 2.
enum ETradeStatus : uint32_t {
    TRADE_STATUS_DONE = 0,
    TRADE_STATUS_REFUSED = 1,
    TRADE_STATUS_SESSION_OVER = 2,
    TRADE_STATUS_NOTICE = 3,
    TRADE_STATUS_OFFER_COUNT = 0,  // the only status of message 2
};

constexpr uint32_t TRADE_QUANTITY_MAX = 255;
constexpr unsigned TRADE_OFFER_MAX_ITEMS = 64;

// Game UI messages of the trade client (FRAME_MSG_GAME + N).
enum ETradeUiMsg : uint32_t {
    TRADE_UI_ITEM_ADDED = 0x104,       // {item id}: the item joined the own offer
    TRADE_UI_ITEM_REMOVED = 0x105,     // {item id}: the item left the own offer
    TRADE_UI_SESSION_OVER = 0x162,     // none: status 2 of a result
    TRADE_UI_PARTNER_GOLD = 0x163,     // none: the partner's gold changed
    TRADE_UI_CLOSED = 0x164,           // none: the server closed the session
    TRADE_UI_OPENED = 0x165,           // {asked, partner}: asked 1 when the partner asked
    TRADE_UI_PARTNER_SUBMIT = 0x166,   // none: server message 6
    TRADE_UI_PARTNER_CLEARED = 0x167,  // none: the partner's offer was emptied
    TRADE_UI_NOTICE = 0x168,           // none: status 3 of a result
    TRADE_UI_OFFER_COUNT = 0x169,      // {count}: server message 2
    TRADE_UI_REFUSED = 0x16a,          // none: the pending request was refused
    TRADE_UI_DONE = 0x16b,             // none: the pending request was done
};

struct TradeItem {
    uint32_t itemId;
    uint32_t quantity;
};

// ---------------------------------------------------------------------------
// Context

// Puts the trade client's handler into the game protocol's receive slots
// 0..9 (after CharMsgRegister); TradeCliUninstall empties them again.
void TradeCliInstall();
void TradeCliUninstall();
// Ends the session without a word to the server or the interface: both
// offers, the flags, the pending request and the partner's name are cleared
// (a step of the game reset).
void TradeCliReset();
// The receive handler (what TradeCliInstall puts in the slots), for fuzz
// targets that feed records directly.
uint32_t TradeCliRecv(const void* record, void* param);

// ---------------------------------------------------------------------------
// Requests: 1 when the request was sent, 0 when it was refused.

// 1 without sending anything when no session is open.
int TradeCliCancel();
int TradeCliAccept();
// Quantity 1..255.
int TradeCliAddItem(uint32_t itemId, uint32_t quantity);
// Only while accepted.
int TradeCliWithdrawAccept();
// Only an item of the own offer (its first entry).
int TradeCliRemoveItem(uint32_t itemId);
// Only while submitted.
int TradeCliWithdrawOffer();
// Only while not submitted.
int TradeCliSubmitOffer(uint32_t gold);

// ---------------------------------------------------------------------------
// Getters

bool TradeCliIsRequestPending();
uint32_t TradeCliGetFlags();
// The partner's player id as the server named it when the session opened
// (0 with no session).
uint32_t TradeCliGetPartner();
// An offer: its gold, its item count and its entries (valid until the next
// change of the trade state).
void TradeCliGetPlayerOffer(uint32_t* gold, unsigned* itemCount, const TradeItem** items);
void TradeCliGetPartnerOffer(uint32_t* gold, unsigned* itemCount, const TradeItem** items);
// Keeps a copy of the partner's name (null forgets it).
void TradeCliSetPartnerName(const char16_t* name);
// Whether a partner name is kept and equals name exactly.
bool TradeCliIsPartner(const char16_t* name);
