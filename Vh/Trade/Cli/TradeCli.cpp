// The trade client's context, requests and receive handler. See
// Vh/Trade/Cli/TradeCli.h.
#include "Vh/Trade/Cli/TradeCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"

namespace {

constexpr unsigned OFFER_CHUNK = 32;

// One side's half of the trade. The partner's half is filled straight from server messages 3 and
// 4, the player's only when a pending request comes back as done.
struct TradeOffer {
    uint32_t gold = 0;
    TArray<TradeItem> items{OFFER_CHUNK};

    void Clear() {
        gold = 0;
        items.Trim(0);
    }
};

// pendingA and pendingB keep the arguments of the request in flight, because RecvResult reads
// nothing but a status from the answer and RecvResultDone needs them to apply the change.
// partnerName is an owned copy, freed with the context.
struct TradeCliContext {
    uint32_t flags = 0;
    uint32_t pending = TRADE_PENDING_NONE;
    uint32_t pendingA = 0;  // item id, or the gold of a submitted offer
    uint32_t pendingB = 0;  // quantity
    uint32_t partner = 0;
    TradeOffer playerOffer;
    TradeOffer partnerOffer;
    char16_t* partnerName = nullptr;

    ~TradeCliContext() {
        MemFree(partnerName);
    }
};

const TPropModule<PROP_SLOT_TRADE, PropObjectCreate<TradeCliContext>,
                  PropObjectDestroy<TradeCliContext>>
    s_propModule;

// Every entry point gets the state through this function. It creates the context on first use and
// stores it in the slot, so callers use the result without a null check.
TradeCliContext* Context() {
    auto* context = static_cast<TradeCliContext*>(PropGet(PROP_SLOT_TRADE));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<TradeCliContext*>(PropObjectCreate<TradeCliContext>());
        PropSet(PROP_SLOT_TRADE, context);
    }
    return context;
}

// Inclusive range of the message ids that the switch in TradeCliRecv handles. A new id needs both
// a case there and a wider range here: an id without a case ends in FATAL once a session is open.
constexpr uint32_t RECV_FIRST = 0;
constexpr uint32_t RECV_LAST = 9;

bool IsOpen(const TradeCliContext* context) {
    return context->flags & TRADE_FLAG_OPEN;
}

// A request may be made: a session is open and nothing waits.
bool CanRequest(const TradeCliContext* context) {
    return IsOpen(context) && context->pending == TRADE_PENDING_NONE;
}

// a and b default to 0, so going back to TRADE_PENDING_NONE also wipes the arguments of the
// request before.
void SetPending(TradeCliContext* context, uint32_t pending, uint32_t a = 0, uint32_t b = 0) {
    context->pending = pending;
    context->pendingA = a;
    context->pendingB = b;
}

// Sends the record's bytes as they lie in memory, so Record has to be a plain struct that starts
// with the message id.
template <class Record>
void Send(const Record& record) {
    CharMsgSendRecord(&record, sizeof(record));
}

// Index of the first matching entry, or -1. An item may stand in the offer more than once, so an
// exact match takes the quantity too. With entries {7, 3} and {7, 5}, item 7 with quantity 5 gives
// 1; with anyQuantity it gives 0.
int FindItem(const TradeOffer& offer, uint32_t itemId, uint32_t quantity, bool anyQuantity) {
    for (unsigned i = 0; i < offer.items.Count(); ++i)
        if (offer.items[i].itemId == itemId && (anyQuantity || offer.items[i].quantity == quantity))
            return int(i);
    return -1;
}

bool QuantityFits(uint32_t quantity) {
    return quantity >= 1 && quantity <= TRADE_QUANTITY_MAX;
}

// Ends the session: every own item is announced as removed, then the given
// message; both offers are emptied and nothing is pending any more.
void EndSession(TradeCliContext* context, uint32_t uiMsg) {
    // Has to run before the offers are cleared below, since it walks the list. The partner's items
    // are not announced one by one.
    for (const TradeItem& item : context->playerOffer.items)
        FrameBroadcastWords(TRADE_UI_ITEM_REMOVED, {item.itemId});
    FrameBroadcastWords(uiMsg, nullptr, 0);
    // partnerName is left in place at the end of a session; TradeCliReset is what drops it.
    context->flags = 0;
    context->partner = 0;
    SetPending(context, TRADE_PENDING_NONE);
    context->playerOffer.Clear();
    context->partnerOffer.Clear();
}

// Applies what the pending request asked for. Items and gold enter the own offer only here, so it
// holds nothing the server has not confirmed. Accept and cancel need no case: accept set its flag
// when it was sent, and a cancelled session ends through EndSession.
void RecvResultDone(TradeCliContext* context) {
    TradeOffer& offer = context->playerOffer;
    switch (context->pending) {
        case TRADE_PENDING_ADD_ITEM:
            // No room check is needed: TradeCliAddItem made it, and no other add can go out while
            // this one is pending.
            offer.items.Add({context->pendingA, context->pendingB});
            FrameBroadcastWords(TRADE_UI_ITEM_ADDED, {context->pendingA});
            break;
        case TRADE_PENDING_WITHDRAW_ACCEPT:
            // Taking back the acceptance also reopens the offer: with TRADE_FLAG_SUBMITTED gone,
            // TradeCliSubmitOffer is allowed again.
            context->flags &= ~(TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
            break;
        case TRADE_PENDING_REMOVE_ITEM: {
            // The entry may have gone meanwhile (a reset between the request
            // and its answer): then there is nothing to announce.
            const int at = FindItem(offer, context->pendingA, context->pendingB, false);
            if (at >= 0) {
                offer.items.Delete(unsigned(at));
                FrameBroadcastWords(TRADE_UI_ITEM_REMOVED, {context->pendingA});
            }
            break;
        }
        case TRADE_PENDING_WITHDRAW_OFFER:
            context->flags &= ~TRADE_FLAG_SUBMITTED;
            break;
        case TRADE_PENDING_SUBMIT_OFFER:
            offer.gold = context->pendingA;
            break;
        default:
            break;
    }
    // Comes after the switch, which still reads pendingA and pendingB, and before TRADE_UI_DONE,
    // so that whoever reacts to that message finds the client free for the next request.
    SetPending(context, TRADE_PENDING_NONE);
    FrameBroadcastWords(TRADE_UI_DONE, nullptr, 0);
}

// Takes back the flags that TradeCliAccept and TradeCliSubmitOffer set on sending. The other
// requests have changed nothing yet, so they only stop being pending.
void RecvResultRefused(TradeCliContext* context) {
    switch (context->pending) {
        case TRADE_PENDING_ACCEPT:
            context->flags &= ~TRADE_FLAG_ACCEPTED;
            break;
        case TRADE_PENDING_SUBMIT_OFFER:
            context->flags &= ~TRADE_FLAG_SUBMITTED;
            break;
        default:
            break;
    }
    SetPending(context, TRADE_PENDING_NONE);
    FrameBroadcastWords(TRADE_UI_REFUSED, nullptr, 0);
}

// Only done and refused answer a request. Session over and notice need none: the first drops a
// pending request along with the session, the second leaves it waiting, as an unknown status does.
void RecvResult(TradeCliContext* context, uint32_t status) {
    switch (status) {
        case TRADE_STATUS_DONE:
        case TRADE_STATUS_REFUSED:
            if (context->pending == TRADE_PENDING_NONE) {
                LogMsg(LOG_ERROR, "Trade: result %u with no request pending; dropped", status);
                return;
            }
            if (status == TRADE_STATUS_DONE)
                RecvResultDone(context);
            else
                RecvResultRefused(context);
            return;
        case TRADE_STATUS_SESSION_OVER:
            EndSession(context, TRADE_UI_SESSION_OVER);
            return;
        case TRADE_STATUS_NOTICE:
            FrameBroadcastWords(TRADE_UI_NOTICE, nullptr, 0);
            return;
        default:
            LogMsg(LOG_ERROR, "Trade: result status %u is unknown; dropped", status);
            return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Receiving

uint32_t TradeCliRecv(const void* record, void*) {
    TradeCliContext* context = Context();
    // Word 0 is the message id and the arguments start at word 1. Handled and dropped messages
    // both return 1.
    const uint32_t msgId = CharMsgRecU32(record, 0);
    const bool open = IsOpen(context);
    // Only the openers may come without a session.
    if (!open && msgId != 0 && msgId != 5) {
        LogMsg(LOG_ERROR, "Trade: message %u with no session open; dropped", msgId);
        return 1;
    }
    switch (msgId) {
        case 0:
        case 5: {
            const uint32_t partner = CharMsgRecU32(record, 1);
            // Tested before any write, so the running session keeps its partner, flags and offers.
            if (open) {
                LogMsg(LOG_ERROR,
                       "Trade: session with player %u offered while one with %u is open; dropped",
                       partner, context->partner);
                return 1;
            }
            // A plain assignment instead of an OR, so the new session starts neither submitted nor
            // accepted.
            context->flags = TRADE_FLAG_OPEN;
            context->partner = partner;
            // Message 0 is answered with the partner's id; message 5 opens the session without a
            // reply.
            if (msgId == 0)
                Send(CharMsgUp0{0, partner});
            FrameBroadcastWords(TRADE_UI_OPENED, {msgId == 0 ? 1u : 0u, partner});
            break;
        }
        case 1:
            RecvResult(context, CharMsgRecU32(record, 1));
            break;
        case 2: {
            const uint32_t status = CharMsgRecU32(record, 1);
            if (status != TRADE_STATUS_OFFER_COUNT) {
                LogMsg(LOG_ERROR, "Trade: offer count with status %u; dropped", status);
                return 1;
            }
            FrameBroadcastWords(TRADE_UI_OFFER_COUNT, {CharMsgRecU32(record, 2)});
            break;
        }
        case 3:
            // The broadcast carries no amount; a listener has to read it through
            // TradeCliGetPartnerOffer.
            context->partnerOffer.gold = CharMsgRecU32(record, 1);
            FrameBroadcastWords(TRADE_UI_PARTNER_GOLD, nullptr, 0);
            break;
        case 4: {
            const uint32_t itemId = CharMsgRecU32(record, 1);
            const uint32_t quantity = CharMsgRecU32(record, 2);
            TArray<TradeItem>& items = context->partnerOffer.items;
            // Item 0 and quantities such as 0 or 256 stop here, before the array is touched.
            if (!itemId || !QuantityFits(quantity)) {
                LogMsg(LOG_ERROR, "Trade: partner's item %u with quantity %u; dropped", itemId,
                       quantity);
                return 1;
            }
            // With 63 entries held a 64th still fits; a 65th is dropped.
            if (items.Count() >= TRADE_OFFER_MAX_ITEMS) {
                LogMsg(LOG_ERROR, "Trade: partner's offer already holds %u items; item %u dropped",
                       items.Count(), itemId);
                return 1;
            }
            // Entries are not merged: a second one for the same item stands on its own.
            items.Add({itemId, quantity});
            break;
        }
        case 6:
            // Changes no state; the partner's submission is only passed on.
            FrameBroadcastWords(TRADE_UI_PARTNER_SUBMIT, nullptr, 0);
            break;
        case 7:
            // A changed partner offer takes back the player's acceptance.
            context->partnerOffer.Clear();
            // TRADE_FLAG_SUBMITTED stays, since the player's own offer is unchanged.
            context->flags &= ~TRADE_FLAG_ACCEPTED;
            FrameBroadcastWords(TRADE_UI_PARTNER_CLEARED, nullptr, 0);
            break;
        case 8:
            // Unlike message 7, this leaves the player's acceptance standing.
            context->partnerOffer.Clear();
            FrameBroadcastWords(TRADE_UI_PARTNER_CLEARED, nullptr, 0);
            break;
        case 9:
            EndSession(context, TRADE_UI_CLOSED);
            break;
        default:
            FATAL("a trade message id");
    }
    return 1;
}

void TradeCliInstall() {
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        CharMsgSetRecvHandler(id, TradeCliRecv);
}

void TradeCliUninstall() {
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        CharMsgSetRecvHandler(id, nullptr);
}

// Clears the same fields as EndSession and the partner's name too, but broadcasts nothing.
void TradeCliReset() {
    TradeCliContext* context = Context();
    context->flags = 0;
    context->partner = 0;
    SetPending(context, TRADE_PENDING_NONE);
    context->playerOffer.Clear();
    context->partnerOffer.Clear();
    TradeCliSetPartnerName(nullptr);
}

// ---------------------------------------------------------------------------
// Requests

int TradeCliCancel() {
    TradeCliContext* context = Context();
    // With no session there is nothing left to cancel, which counts as success. A pending request,
    // in contrast, gives 0.
    if (!IsOpen(context))
        return 1;
    if (context->pending != TRADE_PENDING_NONE)
        return 0;
    Send(CharMsgUp1{1});
    // The session stays open until the server ends it through status 2 or message 9.
    SetPending(context, TRADE_PENDING_CANCEL);
    return 1;
}

int TradeCliAccept() {
    TradeCliContext* context = Context();
    if (!CanRequest(context))
        return 0;
    Send(CharMsgUp7{7});
    // Set without waiting for the answer; RecvResultRefused clears it again.
    context->flags |= TRADE_FLAG_ACCEPTED;
    SetPending(context, TRADE_PENDING_ACCEPT);
    return 1;
}

int TradeCliAddItem(uint32_t itemId, uint32_t quantity) {
    TradeCliContext* context = Context();
    if (!CanRequest(context) || !QuantityFits(quantity) ||
        context->playerOffer.items.Count() >= TRADE_OFFER_MAX_ITEMS)
        return 0;
    Send(CharMsgUp2{2, itemId, quantity});
    SetPending(context, TRADE_PENDING_ADD_ITEM, itemId, quantity);
    return 1;
}

int TradeCliWithdrawAccept() {
    TradeCliContext* context = Context();
    if (!CanRequest(context) || !(context->flags & TRADE_FLAG_ACCEPTED))
        return 0;
    Send(CharMsgUp4{4});
    SetPending(context, TRADE_PENDING_WITHDRAW_ACCEPT);
    return 1;
}

int TradeCliRemoveItem(uint32_t itemId) {
    TradeCliContext* context = Context();
    if (!CanRequest(context))
        return 0;
    const int at = FindItem(context->playerOffer, itemId, 0, true);
    if (at < 0)
        return 0;
    // The caller names only the item. The quantity found here goes to the server and into
    // pendingB, so that RecvResultDone deletes an entry of that same quantity. With {7, 3} and {7,
    // 5}, removing item 7 sends quantity 3.
    const uint32_t quantity = context->playerOffer.items[unsigned(at)].quantity;
    Send(CharMsgUp5{5, itemId, quantity});
    SetPending(context, TRADE_PENDING_REMOVE_ITEM, itemId, quantity);
    return 1;
}

int TradeCliWithdrawOffer() {
    TradeCliContext* context = Context();
    if (!CanRequest(context) || !(context->flags & TRADE_FLAG_SUBMITTED))
        return 0;
    Send(CharMsgUp6{6});
    SetPending(context, TRADE_PENDING_WITHDRAW_OFFER);
    return 1;
}

int TradeCliSubmitOffer(uint32_t gold) {
    TradeCliContext* context = Context();
    if (!CanRequest(context) || (context->flags & TRADE_FLAG_SUBMITTED))
        return 0;
    Send(CharMsgUp3{3, gold});
    context->flags |= TRADE_FLAG_SUBMITTED;
    // The gold waits in pendingA; playerOffer.gold keeps its old value until the result is done.
    SetPending(context, TRADE_PENDING_SUBMIT_OFFER, gold);
    return 1;
}

// ---------------------------------------------------------------------------
// Getters

bool TradeCliIsRequestPending() {
    return Context()->pending != TRADE_PENDING_NONE;
}

uint32_t TradeCliGetFlags() {
    return Context()->flags;
}

uint32_t TradeCliGetPartner() {
    return Context()->partner;
}

namespace {

// All three out pointers are written unchecked. items points into the live array, not at a copy.
void GetOffer(const TradeOffer& offer, uint32_t* gold, unsigned* itemCount,
              const TradeItem** items) {
    *gold = offer.gold;
    *itemCount = offer.items.Count();
    *items = offer.items.Ptr();
}

}  // namespace

void TradeCliGetPlayerOffer(uint32_t* gold, unsigned* itemCount, const TradeItem** items) {
    GetOffer(Context()->playerOffer, gold, itemCount, items);
}

void TradeCliGetPartnerOffer(uint32_t* gold, unsigned* itemCount, const TradeItem** items) {
    GetOffer(Context()->partnerOffer, gold, itemCount, items);
}

void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* context = Context();
    MemFree(context->partnerName);
    context->partnerName = name ? StrDup(name) : nullptr;
}

bool TradeCliIsPartner(const char16_t* name) {
    const TradeCliContext* context = Context();
    // False when no name is kept or name is null, so StrCmp gets two real strings.
    return context->partnerName && name && StrCmp(context->partnerName, name) == 0;
}
