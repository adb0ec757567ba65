// The dispatcher: turns the connection manager's posts into calls of the
// protocol callbacks, on the net client's event context.
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

// Every live connection has one heap record, found by its id when a post arrives. A connected post
// creates the record, byte posts are handed to its protocol callback, and a closed post tells the
// callback and then posts a release, which frees the record in a later event. A callback that
// returns false for a connect or for bytes gets its socket disconnected, but the record stays
// until its release. After each post handled here the transactions are updated, so they see a
// changed connection or a new reply at once.
struct GcSrvConn {
    uint32_t connId;
    NtConn* socket;
    GcConnContext* context;
    void* user;
    GcProtocolCallback callback;
};

// Owns the records; SrvFree is the one place that deletes them. Holding pointers keeps each record
// at a fixed address when the array changes, as the callbacks are given the address of its user
// field.
TArray<GcSrvConn*> s_conns;

// An unknown protocol is fatal here, so values from a post must pass KnownProtocol first.
GcProtocolCallback CallbackOf(uint32_t protocol) {
    switch (protocol) {
        case GC_PROTOCOL_AUTH:
            return GcAuthConnCallback;
        case GC_PROTOCOL_GAME:
            return GcGameConnCallback;
        default:
            FATAL_SWITCH(protocol);
    }
}

// Returns the count when the id is not held, so callers must compare before indexing.
unsigned FindIndex(uint32_t connId) {
    for (unsigned i = 0; i < s_conns.Count(); ++i)
        if (s_conns[i]->connId == connId)
            return i;
    return s_conns.Count();
}

GcSrvConn* Find(uint32_t connId) {
    const unsigned index = FindIndex(connId);
    return index < s_conns.Count() ? s_conns[index] : nullptr;
}

void SrvFree(unsigned index) {
    GcSrvConn* conn = s_conns[index];
    // The callback runs first, while the socket and the context are still held, so it can let go
    // of its user data. The record leaves the list before it is deleted, so no lookup can find a
    // dead one.
    conn->callback(GC_CB_RELEASE, conn->socket, 0, nullptr, &conn->user);
    if (conn->context)
        GcConnRelease(conn->context);
    s_conns.Delete(index);
    delete conn;
}

uint32_t ReadId(const uint8_t* data, uint32_t bytes) {
    if (bytes < 4)
        return 0;
    // The lowest byte comes first: 01 02 00 00 gives 513. Fewer than four bytes give 0. The casts
    // keep the shift by 24 out of signed arithmetic.
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

bool KnownProtocol(uint32_t protocol) {
    return protocol == GC_PROTOCOL_AUTH || protocol == GC_PROTOCOL_GAME;
}

// Disconnects a connection's socket; a replayed connection has none (its
// close comes from the record).
void Disconnect(const GcSrvConn* conn) {
    if (conn->socket)
        IoSocketDisconnect(conn->socket, 0);
}

// Posts of a replayed event record are outside input: a damaged one is
// refused, not asserted. A replayed notice names a connection of the run
// that was recorded: its record gets neither socket nor connection context
// (what the connection sends goes nowhere; what it received comes from the
// record), and its key is the recorded one, so the recorded bytes decode as
// they did.
void Connected(const uint8_t* data, uint32_t bytes, bool replayed) {
    GcConnNotice notice;
    if (bytes != sizeof(notice)) {
        LogMsg(LOG_ERROR, "GcSrvCallback: connection notice of %u bytes refused", bytes);
        return;
    }
    std::memcpy(&notice, data, sizeof(notice));
    if (!KnownProtocol(notice.protocol)) {
        LogMsg(LOG_ERROR, "GcSrvCallback: connection notice of protocol %u refused",
               notice.protocol);
        return;
    }
    GcConnContext* context = nullptr;
    if (replayed) {
        // Lookups stop at the first match, so a second record with the same id could not be
        // reached by its posts.
        if (Find(notice.connId)) {
            LogMsg(LOG_ERROR, "GcSrvCallback: connection notice of held connection %u refused",
                   notice.connId);
            return;
        }
    } else {
        // A claimed context belongs to the record from here on and is given back in SrvFree.
        context = GcConnClaim(notice.connId);
        if (!context)
            return;  // shut down meanwhile: the manager released it
    }
    auto* conn = new GcSrvConn{notice.connId, context ? GcConnGetSocket(context) : nullptr, context,
                               nullptr, CallbackOf(notice.protocol)};
    // Added before the callback runs, so a GcSrvDisconnect from inside it finds the connection.
    s_conns.Add(conn);
    // Refusal closes the socket but does not free the record; that follows with the closed and
    // release posts.
    if (!conn->callback(GC_CB_CONNECTED, conn->socket, sizeof(notice), &notice, &conn->user))
        Disconnect(conn);
}

}  // namespace

void GcSrvCallback(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    // Posts for other targets pass on untouched. For its own, the stop flag is set at once, and
    // the default case takes it back for an unknown code.
    if (hdr->target != GcSrvCallback)
        return;
    *info->stop = 1;
    const auto* data = reinterpret_cast<const uint8_t*>(hdr + 1);
    switch (hdr->code) {
        case GC_POST_CONNECT_FAILED: {
            const uint32_t protocol = ReadId(data, hdr->bytes);
            // The id is read before the size is checked, which is harmless as a short payload
            // reads as 0; the size test then refuses it.
            if (hdr->bytes != 4 || !KnownProtocol(protocol)) {
                LogMsg(LOG_ERROR, "GcSrvCallback: connect failure of protocol %u refused",
                       protocol);
                break;
            }
            if ((info->flags & EVENT_INFO_COPY) && protocol == GC_PROTOCOL_AUTH)
                GcConnReplayAuthEnded();
            GcProtocolCallback callback = CallbackOf(protocol);
            // A failed connect never got a record, so the callback gets a temporary user slot, and
            // nothing stored in it survives the call.
            void* user = nullptr;
            callback(GC_CB_CONNECT_FAILED, nullptr, 0, nullptr, &user);
            break;
        }
        case GC_POST_CONNECTED:
            Connected(data, hdr->bytes, (info->flags & EVENT_INFO_COPY) != 0);
            break;
        case GC_POST_CLOSED: {
            const uint32_t connId = ReadId(data, hdr->bytes);
            if (GcSrvConn* conn = Find(connId)) {
                // Only a replayed connection has no context, so this takes the place of the flag
                // test used in the other cases.
                if (!conn->context && conn->callback == GcAuthConnCallback)
                    GcConnReplayAuthEnded();
                conn->callback(GC_CB_CLOSED, conn->socket, 0, nullptr, &conn->user);
                // The record is freed by its own later event, not here, so it remains valid for
                // the rest of this one.
                EventPost(EventContextGetActive(), GcSrvCallback, GC_POST_RELEASE, &connId,
                          sizeof(connId));
            }
            break;
        }
        case GC_POST_RELEASE: {
            // An id no longer held is ignored, so a second release of the same connection does
            // nothing.
            const unsigned index = FindIndex(ReadId(data, hdr->bytes));
            if (index < s_conns.Count())
                SrvFree(index);
            break;
        }
        case GC_POST_BYTES: {
            // The payload starts with the connection id, so a post of 20 bytes carries 16 received
            // ones. Without this test the subtraction below would wrap to a huge length.
            if (hdr->bytes < 4) {
                LogMsg(LOG_ERROR, "GcSrvCallback: received bytes without a connection refused");
                break;
            }
            GcSrvConn* conn = Find(ReadId(data, hdr->bytes));
            if (conn &&
                !conn->callback(GC_CB_BYTES, conn->socket, hdr->bytes - 4, data + 4, &conn->user))
                Disconnect(conn);
            break;
        }
        case GC_POST_LOOKUP_DONE:
            // The recorded run's lookup found nothing: nothing was connected.
            if ((info->flags & EVENT_INFO_COPY) && hdr->bytes == 4 && ReadId(data, 4) == 0)
                GcConnReplayAuthEnded();
            break;
        default:
            *info->stop = 0;
            return;
    }
    // Reached after refused posts too, since those cases also break out of the switch.
    GcApiUpdateTransactions();
}

void GcSrvInitialize() {
    EventRegisterPostTarget(GC_POST_TARGET_ID, GcSrvCallback);
    EventRegisterHandler(EVENT_POST, GcSrvCallback, 1);
}

// Closes sockets only; the records stay listed until their closed and release posts arrive.
void GcSrvDisconnectAll() {
    for (GcSrvConn* conn : s_conns)
        Disconnect(conn);
}

void GcSrvDisconnect(uint32_t connId) {
    if (const GcSrvConn* conn = Find(connId))
        Disconnect(conn);
}

void GcSrvShutdown() {
    // Each SrvFree shortens the list, so the count is read anew every time. The callbacks get the
    // release call here without a closed call before it.
    while (s_conns.Count())
        SrvFree(s_conns.Count() - 1);
    EventUnregisterHandler(EVENT_POST, GcSrvCallback);
}
