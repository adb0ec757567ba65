// The player trade dialog: the game view's floating dialog in which two
// players exchange items and gold. Invited, it first shows a prompt (the
// partner's name, View, Decline); the trade panel shows the partner's offer
// (gold and a read-only cart) and the player's own (a gold entry and a
// cart), with Cancel, Modify (submit, take back, withdraw the acceptance)
// and Accept. The trade client (Vh/Trade/Cli/TradeCli.h) holds the trade
// and its one outstanding request; the dialog starts requests, keeps the
// request it waits for, and follows the trade client's game UI messages.
//
// Invariants:
// - At most one transaction of the dialog is outstanding; while one is, the
//   player's controls are disabled and the cart is locked.
// - Removing anything from a submitted offer first takes the offer back
//   (or the acceptance), then revokes the queued items one by one in the
//   order they left the cart; gold entries (0) in the queue need no request.
// - Accept is enabled only in TRADE_STATE_OFFERED while the partner's offer
//   is shown.
// - A request the trade client refuses for its own state is logged and ends
//   as a failed transaction (controls back, the refused item out of the
//   cart, the refused revoke out of the queue); it never ends the program.
// - Partner offers name items the item client may not know: such items are
//   left out of the cart and the texts, with a log line.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create parameter: {invited flag, partner player id} (the trade
// client's TRADE_UI_OPENED record).
struct GmTradeCreate {
    uint32_t invited;
    uint32_t partner;
};

enum ETradeDlgState : uint32_t {
    TRADE_STATE_NONE = 0,  // the invitation prompt
    TRADE_STATE_EDIT = 1,
    TRADE_STATE_OFFERED = 2,
    TRADE_STATE_ACCEPTED = 3,
    TRADE_STATE_COMPLETING = 4,
    TRADE_STATE_CLOSING = 5,
};

enum ETradeDlgTransact : uint32_t {
    TRADE_TRANSACT_NONE = 0,
    TRADE_TRANSACT_CANCEL = 1,
    TRADE_TRANSACT_ACCEPT = 2,
    TRADE_TRANSACT_UNACCEPT = 3,
    TRADE_TRANSACT_ADD_ITEM = 4,
    TRADE_TRANSACT_REMOVE_ITEM = 5,
    TRADE_TRANSACT_SUBMIT = 6,
    TRADE_TRANSACT_RETRACT = 7,
};

enum ETradeDlgChild : uint32_t {
    TRADE_CHILD_BTN_MODIFY = 0,
    TRADE_CHILD_BTN_CANCEL = 1,
    TRADE_CHILD_BTN_ACCEPT = 2,
    TRADE_CHILD_TXT_PARTNER_OFFER = 3,
    TRADE_CHILD_TXT_PARTNER_MODIFYING = 4,
    TRADE_CHILD_TXT_WARN_MODIFIED = 5,
    TRADE_CHILD_TXT_PLAYER_OFFER = 6,
    TRADE_CHILD_CART_PARTNER = 7,
    TRADE_CHILD_CART_PLAYER = 8,
    TRADE_CHILD_GOLD_PARTNER = 9,
    TRADE_CHILD_GOLD_EDIT_PLAYER = 10,
    TRADE_CHILD_ACCEPT_WARNING = 11,
    TRADE_CHILD_TXT_PROMPT = 12,
    TRADE_CHILD_BTN_DECLINE = 13,
    TRADE_CHILD_BTN_VIEW = 14,
};

// Partner flags.
constexpr uint32_t TRADE_PARTNER_WITHDREW = 0x1;  // withdrew an offer at least once
constexpr uint32_t TRADE_PARTNER_OFFERED = 0x2;   // the offer is submitted and shown

// Control messages (the game view's questions).
constexpr uint32_t TRADE_MSG_VIEW = 86;     // press View when the prompt shows
constexpr uint32_t TRADE_MSG_TRADING = 87;  // answer (and p2 uint32_t*): state is not NONE
constexpr uint32_t TRADE_MSG_PARTNER = 88;  // answer (and p2 uint32_t*): the partner player id
constexpr uint32_t TRADE_MSG_INSPECT = 89;  // p2 GmTradeInspect* (tests)

// Notifications to the parent.
constexpr uint32_t TRADE_NOTIFY_CLOSED = 7;  // the dialog ends after the panel was open
constexpr uint32_t TRADE_NOTIFY_VIEWED = 8;  // the player opened the panel from the prompt

// Texts.
constexpr uint32_t TRADE_TEXT_UNNAMED = 3;  // a partner without a name
constexpr uint32_t TRADE_TEXT_LIST_SEPARATOR = 2;
constexpr uint32_t TRADE_TEXT_SUMMARY_SEPARATOR = 9;
constexpr uint32_t TRADE_TEXT_CANCEL = 24;
constexpr uint32_t TRADE_TEXT_DECLINE = 19;
constexpr uint32_t TRADE_TEXT_ACCEPT = 35;
constexpr uint32_t TRADE_TEXT_WARNING_YES = 25;
constexpr uint32_t TRADE_TEXT_WARNING_NO = 26;
constexpr uint32_t TRADE_TEXT_TITLE = 1099;
constexpr uint32_t TRADE_TEXT_RECEIVED = 1100;
constexpr uint32_t TRADE_TEXT_GIVEN = 1101;
constexpr uint32_t TRADE_TEXT_MODIFY_OFFERED = 1102;
constexpr uint32_t TRADE_TEXT_PARTNER_SUBMIT = 1103;
constexpr uint32_t TRADE_TEXT_PARTNER_OFFER = 1104;
constexpr uint32_t TRADE_TEXT_PARTNER_WITHDREW = 1105;
constexpr uint32_t TRADE_TEXT_PLAYER_OFFER = 1106;
constexpr uint32_t TRADE_TEXT_MODIFY_EDIT = 1107;
constexpr uint32_t TRADE_TEXT_PROMPT = 1108;
constexpr uint32_t TRADE_TEXT_VIEW = 1109;
constexpr uint32_t TRADE_TEXT_CUSTOMIZED = 1110;
constexpr uint32_t TRADE_TEXT_CANCELLED = 1113;
constexpr uint32_t TRADE_TEXT_WARN_MODIFIED = 40466;
constexpr uint32_t TRADE_TEXT_PARTNER_MODIFYING = 73528;
constexpr uint32_t TRADE_TEXT_FLAGGED = 77619;
constexpr uint32_t TRADE_TEXT_ACCEPT_QUESTION = 77620;
constexpr uint32_t TRADE_TEXT_MODIFY_NONE = 100298;

constexpr uint32_t TRADE_CHAT_CHANNEL = 10;
constexpr uint32_t TRADE_SOUND_CANCELLED = 134907;
constexpr uint32_t TRADE_SOUND_DONE = 134909;

// Item flags the dialog reads.
constexpr uint32_t TRADE_ITEM_FLAG_WARN = 0x40000000;  // listed before accepting
constexpr uint32_t TRADE_ITEM_FLAG_STACK = 0x80000;    // named with its quantity

// Floating dialog 54 of the game view.
uint32_t TradeDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// What a trade dialog holds (tests).
struct GmTradeInspect {
    uint32_t state;
    uint32_t transaction;
    uint32_t partnerFlags;
    uint32_t partnerCount;
    uint32_t partner;
    uint32_t modifyText;  // BtnModify's text id (0 while the prompt shows)
    uint32_t queue[8];    // the revoke queue's first entries
    uint32_t queueCount;
};
bool GmTradeGetInspect(FrameId dialog, GmTradeInspect* out);
