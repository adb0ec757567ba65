// Transactions: every request to the authentication server, and the one
// that opens a game connection, waits for its connection, sends one
// request, collects the replies by its id, posts one result and deletes
// itself.
//
// Invariants:
// - All live transactions sit in one pending list in creation order; only
//   the head runs, so requests go out strictly one after another.
// - A transaction id is never 0 and comes from one counter (the value after
//   0xFFFFFFFF is 1).
// - Every transaction posts its result exactly once (cancelled ones too),
//   except at shutdown, which deletes them silently.
// - A transaction that does not finish within GC_TRANS_DEADLINE_MS of
//   starting at the head ends with error 7, so one unanswered request never
//   blocks the ones behind it.
// - Replies find their transaction by id and are ignored when it is absent
//   or not waiting for a reply.
#pragma once

#include "Base/Rtl/List.h"
#include "Vh/Net/Cli/GcInt.h"

#include <cstdint>

namespace Gc {

constexpr uint32_t TRANS_TYPE_ANY = 0x80000000;
constexpr uint32_t TRANS_TYPE_GAME_SESSION = 0x40000000;
constexpr uint32_t TRANS_TYPE_POST_LOGGED_IN = 0x10000000;  // post net code 43 after the result
constexpr uint32_t TRANS_KIND_MASK = 0xffff;

enum ETransKind : uint32_t {
    TRANS_ACCOUNT_LOGIN = 1,
    TRANS_ACCOUNT_CHANGE_NAME = 2,
    TRANS_ACCOUNT_RESEND_EMAIL = 3,
    TRANS_ACCOUNT_RESET_PASS = 4,
    TRANS_ACCOUNT_CHANGE_PASS = 5,
    TRANS_ACCOUNT_SET_DATA = 7,
    TRANS_CHARACTER_DELETE = 12,
    TRANS_DISTRICT_COUNTS = 14,
    TRANS_MAP_CONNECT = 15,
    TRANS_GAME_CONNECT = 16,
    TRANS_CHARACTER_PLAY = 17,
    TRANS_CHARACTER_SUMMARY = 18,
    TRANS_CHARACTER_RENAME = 19,
    TRANS_FRIEND_UPDATE = 22,
    TRANS_FRIEND_LOOKUP = 24,
    TRANS_SHOP_INIT = 28,
    TRANS_SHOP_STATUS = 29,
    TRANS_SHOP_CHECKOUT = 30,
    TRANS_SHOP_END = 31,
    TRANS_SHOP_PROMOTION_BITS = 32,
};

enum ETransState : uint32_t {
    TRANS_STATE_NEW = 0,
    TRANS_STATE_COMPLETE = 1,
    TRANS_STATE_READY = 2,
    TRANS_STATE_SENT = 3,
};

// Account information of message 17.
struct GcAccountInfo {
    uint32_t territory;
    uint32_t value;
    uint64_t rights1;
    uint64_t rights2;
    uint8_t accountKey[16];
    uint8_t characterKey[16];
    uint32_t rightsRegion;
    uint32_t contentBytes;
    const uint8_t* content;
    uint32_t flag;
    uint32_t counter;
};

class GcTrans {
public:
    // result: the derived class's result area, whose first word is the error.
    GcTrans(uint32_t type, uint32_t netCode, void* result, uint32_t resultBytes,
            uint32_t protocol = GC_PROTOCOL_AUTH);
    virtual ~GcTrans();
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    // False: the connection is not there yet; try again later.
    virtual bool Begin();
    virtual void Send() = 0;
    virtual void OnPostEvent();
    virtual void OnRecvText(const char16_t* text);
    virtual void OnRecvReply(const IoAddress& address, uint32_t value);
    // Kind-specific replies; the handlers check the state where it matters.
    virtual void OnAccountInfo(const GcAccountInfo& info);
    virtual void OnLoginKind(uint32_t kind);
    virtual void OnCompletionValues(uint32_t value1, uint32_t value2);
    virtual void OnDistrictCounts(uint32_t pairs, const uint32_t* districtAndCount);
    virtual void OnMapConnect(uint32_t value1, uint32_t value2, const IoAddress& address,
                              uint32_t value3);
    virtual void OnShopStatus(uint32_t status);
    virtual void OnShopValue(uint32_t value);
    virtual void OnCatalogEntry(uint32_t entryId, const uint8_t value[16]);
    virtual void OnPromotionBits(uint32_t bits);

    // Runs the state machine; true when the transaction ended and is gone.
    bool Update();

    uint32_t Kind() const {
        return m_type & TRANS_KIND_MASK;
    }

    TLink<GcTrans> m_link;
    uint32_t m_type;
    uint32_t m_protocol;
    uint32_t m_state = TRANS_STATE_NEW;
    uint32_t m_error = 0;
    uint32_t m_session = 0;
    uint32_t m_transId;

protected:
    void PostResult();

private:
    uint32_t m_netCode;
    void* m_result;
    uint32_t m_resultBytes;
    bool m_started = false;
    uint32_t m_startMs = 0;
};

// Links a fully made transaction at the tail of the pending list, which owns
// it from then on (it deletes itself when it ends).
void GcTransQueue(GcTrans* trans);
// The pending transaction with this id, or null.
GcTrans* GcTransFind(uint32_t transId);
// The pending transaction with this id when it is of the kind and waiting
// for a reply (state 3), or null.
GcTrans* GcTransFindWaiting(uint32_t transId, uint32_t kind);
// The next transaction id (tests set the counter to see it wrap).
uint32_t GcTransNextId();
void GcTransSetIdCounter(uint32_t value);
// Deletes every pending transaction without posting (shutdown).
void GcTransDeleteAll();
unsigned GcTransPendingCount();

}  // namespace Gc

// Completion helpers of the receive handlers; each does nothing when the id
// is not pending.
bool GcTransComplete(uint32_t transId, uint32_t error);
void GcTransRecvText(uint32_t transId, const char16_t* text);
void GcTransRecvReply(uint32_t transId, uint32_t value, const IoAddress& address, uint32_t error);
// Runs the head of the pending list until it waits or the list is empty.
void GcApiUpdateTransactions();
// Sets error 1 on every pending transaction whose type shares a bit with the
// mask's high half, or whose kind equals the mask's low half; bit 29 also
// drops the game connection.
void GcApiCancelMatching(uint32_t mask);
// A web-portal login that waits for the player (a one-time code or a choice
// of game account) ends: net code 14 reports it cancelled. Nothing happens
// when no portal login waits.
void GcApiPortalEndWaiting();
