// The transactions' pending list, their state machine, cancelling and the
// completion helpers. See GcTrans.h for the invariants.
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Net/Cli/GcSession.h"

#include <cstring>

namespace Gc {
namespace {

// Transactions wait in a first-in, first-out list, and only the head advances: it starts its
// connection, waits for it, sends, and then waits for a reply. Reply handlers find a transaction
// by id and only record the outcome in it. The next GcApiUpdateTransactions posts the result,
// deletes the transaction and goes on with the new head. Cancelling works the same way, by setting
// an error that the update later delivers.
TList<GcTrans> s_pending(&GcTrans::m_link);
uint32_t s_lastId;
bool s_updating;

// Asks the transaction's connection: 0 with its id, -1 to wait, else an error.
int32_t QueryConnection(uint32_t protocol, uint32_t* session) {
    switch (protocol) {
        case GC_PROTOCOL_AUTH:
            return GcAuthQueryServerError(session);
        // The game connection reports no id, so 0 is used both at sending and later; only an error
        // can show that it was lost.
        case GC_PROTOCOL_GAME:
            *session = 0;
            return int32_t(GcGameGetError());
        default:
            FATAL_SWITCH(protocol);
    }
}

}  // namespace

// The id is taken at construction, before queueing. The result is kept as a pointer, so its memory
// must last until PostResult has run.
GcTrans::GcTrans(uint32_t type, uint32_t netCode, void* result, uint32_t resultBytes,
                 uint32_t protocol)
    : m_type(type | TRANS_TYPE_ANY),
      m_protocol(protocol),
      m_transId(GcTransNextId()),
      m_netCode(netCode),
      m_result(result),
      m_resultBytes(resultBytes) {
    ASSERT_TEXT(resultBytes >= 4, "a result begins with its error");
}

GcTrans::~GcTrans() = default;  // the link unlinks itself

// This default serves the auth protocol only. Returning true moves the transaction on to wait for
// the connection; false would leave it new, to be called again by the next update.
bool GcTrans::Begin() {
    ASSERT_TEXT(m_protocol == GC_PROTOCOL_AUTH, "No valid case for switch variable 'protocol'");
    IoAddress cached;
    GcAuthGetCachedServer(&cached);
    GcConnSelectAuthServer(1, &cached);
    return true;
}

void GcTrans::OnPostEvent() {
    PostResult();
}

void GcTrans::PostResult() {
    // The error overwrites the first four bytes of the result, which is why the constructor
    // demands at least that many.
    std::memcpy(m_result, &m_error, sizeof(m_error));
    GcPost(m_netCode, m_result, m_resultBytes);
}

// Empty defaults: a reply the transaction has no use for is dropped.
void GcTrans::OnRecvText(const char16_t*) {}
void GcTrans::OnRecvReply(const IoAddress&, uint32_t) {}
void GcTrans::OnAccountInfo(const GcAccountInfo&) {}
void GcTrans::OnLoginKind(uint32_t) {}
void GcTrans::OnCompletionValues(uint32_t, uint32_t) {}
void GcTrans::OnDistrictCounts(uint32_t, const uint32_t*) {}
void GcTrans::OnMapConnect(uint32_t, uint32_t, const IoAddress&, uint32_t) {}
void GcTrans::OnShopStatus(uint32_t) {}
void GcTrans::OnShopValue(uint32_t) {}
void GcTrans::OnCatalogEntry(uint32_t, const uint8_t*) {}
void GcTrans::OnPromotionBits(uint32_t) {}

// Returns false while waiting and true once the transaction has posted its result and deleted
// itself, so the caller must not touch it after true. With a ready connection, one call goes from
// new through ready to sent.
bool GcTrans::Update() {
    const uint32_t now = GcSeamsGet().nowMs();
    // The clock starts at the first update, so time spent queued behind other transactions does
    // not count towards the deadline.
    if (!m_started) {
        m_started = true;
        m_startMs = now;
    }
    for (;;) {
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x100 is 512
        // ms. The deadline covers the wait for the connection as well as the wait for the reply,
        // but is noticed only when an update runs.
        if (!m_error && m_state != TRANS_STATE_COMPLETE &&
            now - m_startMs >= GC_TRANS_DEADLINE_MS) {
            LogMsg(LOG_ERROR, "Transaction %u (kind %u) got no answer in time", m_transId, Kind());
            m_error = GC_TRANS_ERROR_LOST;
            // Still waiting for a connection: the one that never answered
            // would hold back every later request.
            if (m_protocol == GC_PROTOCOL_AUTH && m_state == TRANS_STATE_READY)
                GcAuthDropWaiting();
        }
        // An error set from outside, such as a cancel, ends the loop here, before anything more is
        // sent.
        if (m_error || m_state == TRANS_STATE_COMPLETE)
            break;
        const uint32_t oldState = m_state;
        switch (m_state) {
            case TRANS_STATE_NEW:
                if (!Begin())
                    return false;
                m_state = TRANS_STATE_READY;
                break;
            case TRANS_STATE_READY: {
                const int32_t result = QueryConnection(m_protocol, &m_session);
                if (result == GC_CONN_PENDING)
                    return false;
                if (result) {
                    m_error = uint32_t(result);
                } else {
                    // The query above stored the id of the connection the request leaves on, and
                    // the sent state compares against it.
                    Send();
                    m_state = TRANS_STATE_SENT;
                }
                break;
            }
            case TRANS_STATE_SENT: {
                uint32_t session = 0;
                // The connection the request went out on is gone, whatever
                // the manager says of the next one: the reply is lost.
                const int32_t result = QueryConnection(m_protocol, &session);
                // With id 5 at sending and 6 now, the connection was replaced and the reply cannot
                // come. A pending answer counts as lost too.
                if (result == 0 && session == m_session)
                    return false;
                if (m_protocol == GC_PROTOCOL_GAME && result > 0)
                    m_error = uint32_t(result);
                else
                    m_error = GC_TRANS_ERROR_LOST;
                break;
            }
            default:
                FATAL_SWITCH(m_state);
        }
        // A pass that changed neither would repeat forever, as nothing in the loop waits.
        ASSERT_TEXT(m_error || m_state != oldState, "m_error || (m_state != oldState)");
    }
    // The result is posted before the login state, and both before the delete, since they read
    // this object's fields.
    OnPostEvent();
    if (m_error == GC_TRANS_ERROR_LOGGED_OUT || (m_type & TRANS_TYPE_POST_LOGGED_IN)) {
        const uint32_t loggedIn = GcApiIsCharacterLoggedIn() ? 1 : 0;
        GcPost(GC_NET_LOGGED_IN, &loggedIn, sizeof(loggedIn));
    }
    delete this;
    return true;
}

GcTrans* GcTransFind(uint32_t transId) {
    for (GcTrans* t = s_pending.Head(); t; t = s_pending.Next(t))
        if (t->m_transId == transId)
            return t;
    return nullptr;
}

GcTrans* GcTransFindWaiting(uint32_t transId, uint32_t kind) {
    GcTrans* t = GcTransFind(transId);
    // The kind is checked as well as the id, so a reply of another kind cannot reach the wrong
    // transaction type.
    return t && t->Kind() == kind && t->m_state == TRANS_STATE_SENT ? t : nullptr;
}

void GcTransQueue(GcTrans* trans) {
    ASSERT_TEXT(!trans->m_link.IsLinked(), "a transaction is queued once");
    s_pending.LinkTail(trans);
}

uint32_t GcTransNextId() {
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1, so 0 is never handed out as an
    // id.
    if (++s_lastId == 0)
        s_lastId = 1;
    return s_lastId;
}

void GcTransSetIdCounter(uint32_t value) {
    s_lastId = value;
}

void GcTransDeleteAll() {
    // Each delete unlinks the head, which is what ends the loop. No results are posted.
    while (GcTrans* t = s_pending.Head())
        delete t;
}

unsigned GcTransPendingCount() {
    unsigned count = 0;
    for (GcTrans* t = s_pending.Head(); t; t = s_pending.Next(t))
        ++count;
    return count;
}

}  // namespace Gc

using namespace Gc;

// A reply for an unknown id, or for a transaction not waiting for one, changes nothing. The return
// value depends on the error alone, not on whether a transaction was found.
bool GcTransComplete(uint32_t transId, uint32_t error) {
    if (GcTrans* t = GcTransFind(transId); t && t->m_state == TRANS_STATE_SENT) {
        t->m_state = TRANS_STATE_COMPLETE;
        t->m_error = error;
    }
    return error == 0;
}

void GcTransRecvText(uint32_t transId, const char16_t* text) {
    if (GcTrans* t = GcTransFind(transId); t && t->m_state == TRANS_STATE_SENT)
        t->OnRecvText(text);
}

void GcTransRecvReply(uint32_t transId, uint32_t value, const IoAddress& address, uint32_t error) {
    if (GcTrans* t = GcTransFind(transId); t && t->m_state == TRANS_STATE_SENT) {
        // The hook runs even when the reply carries an error, and before the state changes. Unlike
        // a text, a reply also completes the transaction.
        t->OnRecvReply(address, value);
        t->m_state = TRANS_STATE_COMPLETE;
        t->m_error = error;
    }
}

void GcApiUpdateTransactions() {
    if (s_updating)
        return;  // the running update goes on with the next head itself
    s_updating = true;
    // Stops at the first head that must wait, so a cancelled transaction further back is delivered
    // only once it becomes the head.
    while (GcTrans* head = s_pending.Head()) {
        if (!head->Update())
            break;
    }
    s_updating = false;
}

void GcApiCancelMatching(uint32_t mask) {
    const uint32_t high = mask & 0xffff0000;
    const uint32_t kind = mask & TRANS_KIND_MASK;
    // A transaction matches if it shares a high type bit with the mask or its kind equals the low
    // part. An error already set is kept, so the first cause is the one reported.
    for (GcTrans* t = s_pending.Head(); t; t = s_pending.Next(t))
        if (((t->m_type & high) || t->Kind() == kind) && !t->m_error)
            t->m_error = GC_TRANS_ERROR_CANCELLED;
    if (mask & 0x20000000)
        GcGameDisconnect(0);
}
