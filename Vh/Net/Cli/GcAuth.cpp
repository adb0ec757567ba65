// The authentication connection's life: protocol 3's connection callback,
// the end of its key exchange, the server's first message that makes a
// connection the active one, and the keep-alive of the active connection.
// The requests and the rest of the protocol build on this.
#include "Vh/Net/Cli/GcInt.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

constexpr uint32_t FLAG_WAITING = 0x1;  // the server's first message has not arrived
constexpr uint32_t FLAG_LOGGED_IN = 0x4;

struct GcAuthConn {
    uint32_t connId;
    NtConn* socket;
    MsgConn* conn;
    uint32_t serverValue;
    uint32_t flags;
};

TArray<GcAuthConn*> s_conns;
unsigned s_waiting;
GcAuthConn* s_active;
IoAddress s_cached;

uint32_t Handshake(void* param, uint32_t error) {
    auto* auth = static_cast<GcAuthConn*>(param);
    if (error) {
        LogMsg(LOG_ERROR, "Authentication server refused the connection (code %u)", error);
        return 0;
    }
    MsgConnFlush(auth->conn);
    MsgConnSetDelay(auth->conn, false);
    MsgConnSetQueue(auth->conn, GcApiGetQueue());
    return 1;
}

void StopWaiting(GcAuthConn* auth) {
    if (auth->flags & FLAG_WAITING) {
        auth->flags &= ~FLAG_WAITING;
        --s_waiting;
    }
}

// The closing steps; `report` posts the lost login.
void Closing(GcAuthConn* auth, bool report) {
    StopWaiting(auth);
    if (auth == s_active) {
        s_active = nullptr;
        GcSeamsGet().timerRemove(GcAuthKeepAlive, auth->connId);
    }
    if (auth->flags & FLAG_LOGGED_IN) {
        auth->flags &= ~FLAG_LOGGED_IN;
        if (report) {
            LogMsg(LOG_DEBUG, "Login server connection lost");
            EventPost(EventContextGetActive(), nullptr, GC_NET_LOGGED_IN, nullptr, 0);
        }
    }
}

void SendKeepAlive(GcAuthConn* auth) {
    const uintptr_t args[2] = {0, GcSeamsGet().nowMs() | 1};
    MsgConnSendArgs(auth->conn, args, 2);
    GcSeamsGet().timerAdd(GC_AUTH_KEEP_ALIVE_SECONDS, GcAuthKeepAlive, auth->connId);
}

uint32_t OnFirst(const void* record, void* param) {
    auto* auth = static_cast<GcAuthConn*>(param);
    uint32_t words[3];
    std::memcpy(words, record, sizeof(words));
    auth->serverValue = words[1];
    if (!s_active) {
        s_active = auth;
        SendKeepAlive(auth);
        StopWaiting(auth);
    }
    const uint32_t status = words[2];
    EventPost(EventContextGetActive(), nullptr, GC_NET_AUTH_STATUS, &status, sizeof(status));
    return 1;
}

uint32_t OnKeepAliveAnswer(const void*, void*) {
    return 1;
}

const uint32_t SEND_KEEP_ALIVE[] = {0, MSG_FIELD_U32};
const uint32_t RECV_KEEP_ALIVE[] = {0, MSG_FIELD_U32};
const uint32_t RECV_FIRST[] = {1, MSG_FIELD_U32, MSG_FIELD_U32};

}  // namespace

const MsgSendDef GC_AUTH_SEND[GC_AUTH_SEND_COUNT] = {{SEND_KEEP_ALIVE, 2}};
const MsgRecvDef GC_AUTH_RECV[GC_AUTH_RECV_COUNT] = {{RECV_KEEP_ALIVE, 2, OnKeepAliveAnswer},
                                                     {RECV_FIRST, 3, OnFirst}};

void GcAuthInitialize() {
    MsgChannelRegister(GC_PROTOCOL_AUTH, 0, GC_AUTH_SEND, GC_AUTH_SEND_COUNT, GC_AUTH_RECV,
                       GC_AUTH_RECV_COUNT);
}

void GcAuthShutdown() {
    MsgChannelUnregister(GC_PROTOCOL_AUTH, 0);
}

uint32_t GcAuthConnCallback(uint32_t code, NtConn* socket, uint32_t bytes, const void* data,
                            void** user) {
    auto* auth = static_cast<GcAuthConn*>(*user);
    switch (code) {
        case GC_CB_CONNECT_FAILED:
            std::memset(&s_cached, 0, sizeof(s_cached));
            return 0;
        case GC_CB_CONNECTED: {
            if (s_active)
                return 0;
            const auto* notice = static_cast<const GcConnNotice*>(data);
            auth = new GcAuthConn{notice->connId, socket, nullptr, 0, FLAG_WAITING};
            uint32_t paramBytes = 0;
            const MsgDhParams* params = MsgDhGetParams(&paramBytes);
            auth->conn = MsgConnCreate(socket, GC_PROTOCOL_AUTH, Handshake, paramBytes, params,
                                       MSG_KEY_BYTES, notice->random);
            if (!auth->conn) {
                delete auth;
                return 0;
            }
            s_conns.Add(auth);
            ++s_waiting;
            *user = auth;
            s_cached = notice->address;
            return 1;
        }
        case GC_CB_CLOSED:
            if (auth)
                Closing(auth, true);
            return 0;
        case GC_CB_RELEASE:
            if (!auth)
                return 0;
            Closing(auth, false);
            MsgConnDestroy(auth->conn, false, 0);
            for (unsigned i = 0; i < s_conns.Count(); ++i)
                if (s_conns[i] == auth)
                    s_conns.DeleteUnordered(i);
            delete auth;
            *user = nullptr;
            return 0;
        case GC_CB_BYTES:
            if (!auth)
                return 0;
            if (!MsgConnReceive(auth->conn, data, bytes, auth)) {
                Closing(auth, true);
                return 0;
            }
            return 1;
        default:
            FATAL_SWITCH(code);
    }
}

void GcAuthKeepAlive(const EventInfo*, const void* payload) {
    EventTimerPayload timer;
    std::memcpy(&timer, payload, sizeof(timer));
    if (s_active && s_active->connId == timer.userValue)
        SendKeepAlive(s_active);
}

int32_t GcAuthQueryServerError(uint32_t* connId) {
    if (s_active) {
        *connId = s_active->connId;
        return 0;
    }
    if (s_waiting)
        return GC_CONN_PENDING;
    const int32_t error = GcConnGetError();
    ASSERT_TEXT(error != 0, "error");
    if (error != GC_CONN_PENDING)
        LogMsg(LOG_PERF, "%s returned %u", "Gc::GcAuthCmdQueryServerError", uint32_t(error));
    return error;
}

void GcAuthReconnect(uint32_t generation) {
    if (GcConnSelectAuthServer(generation, &s_cached) && s_active) {
        GcSeamsGet().timerRemove(GcAuthKeepAlive, s_active->connId);
        s_active = nullptr;
    }
}

uint32_t GcAuthGetActive() {
    return s_active ? s_active->connId : 0;
}

bool GcAuthIsLoggedIn() {
    return s_active && (s_active->flags & FLAG_LOGGED_IN);
}

void GcAuthGetCachedServer(IoAddress* out) {
    *out = s_cached;
}

MsgConn* GcAuthGetConn() {
    return s_active ? s_active->conn : nullptr;
}
