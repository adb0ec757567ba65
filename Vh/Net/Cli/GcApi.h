// The network client's connections: one connection to an authentication
// server (message protocol 3) and at most one to a game server (protocol 0).
//
// Three layers:
// - The connection manager (GcConn.cpp) runs on the I/O threads under one
//   lock: connection contexts, the authentication address list, host
//   lookups, non-blocking connects and their retries. It never touches game
//   state; every socket event becomes a post (codes 4-9) to the net
//   client's event context.
// - The dispatcher (GcSrv.cpp) takes those posts on the event context and
//   calls the protocol's connection callback.
// - The protocol callbacks (GcAuth.cpp, GcGame.cpp) own the message
//   connections, the game connection's reports, goodbye and ping.
//
// Invariants:
// - Everything except the connection manager runs on the event context that
//   was active in GcApiInitialize, and takes no lock.
// - A context lives from its connect until its last reference is released
//   (the socket notifications hold one, the dispatcher's record another);
//   shutdown waits for every context and for no host lookup: a lookup that
//   cannot be cancelled is abandoned and its late answer ignored.
// - Connection ids are never 0 and never repeat while the old one is alive.
// - Nothing the servers send sizes memory or indexes a table unchecked (the
//   message layer checks every message against its definition first).
#pragma once

#include "Base/Os/Lookup.h"
#include "Engine/Event/Event.h"
#include "Net/Msg/Msg.h"

#include <cstdint>

constexpr uint32_t GC_PROTOCOL_GAME = 0;
constexpr uint32_t GC_PROTOCOL_AUTH = 3;
constexpr uint32_t GC_DEFAULT_PORT = 6112;

// Net codes the client posts (no handler) to the active event context.
constexpr uint32_t GC_NET_AUTH_STATUS = 10;  // {u32 status}: the server's first message
constexpr uint32_t GC_NET_GAME_CLOSED = 31;  // {u32 game error}
constexpr uint32_t GC_NET_LOGGED_IN = 43;    // the logged-in state changed
constexpr uint32_t GC_NET_SERVER_TEXT = 46;  // GcServerText
constexpr uint32_t GC_NET_PING = 162;        // a round-trip sample arrived

// GcConnGetError.
constexpr int32_t GC_CONN_PENDING = -1;      // a lookup or the authentication connect is under way
constexpr int32_t GC_CONN_NO_ADDRESS = 26;   // nothing to connect to
constexpr int32_t GC_CONN_UNREACHABLE = 58;  // every address failed

// Game errors (GcGameGetError).
constexpr uint32_t GC_GAME_ERROR_NONE = 0;
constexpr uint32_t GC_GAME_ERROR_DISCONNECTED = 1;  // a normal disconnect
constexpr uint32_t GC_GAME_ERROR_CONNECT = 5;       // every connect attempt failed
constexpr uint32_t GC_GAME_ERROR_CLOSED = 7;        // the connection was lost

// Connect data: the bytes that open a connection, before the key exchange.
constexpr unsigned GC_AUTH_CONNECT_BYTES = 16;
constexpr unsigned GC_GAME_CONNECT_BYTES = 64;
constexpr uint32_t GC_AUTH_CONNECT_MAGIC = 0x000C0400;
constexpr uint32_t GC_GAME_CONNECT_MAGIC = 0x000C0500;

// What the game-connect request carries from the server's map-connect reply.
struct GcGameConnectValues {
    uint32_t value[5];
    uint8_t accountKey[16];
    uint8_t characterKey[16];
};
// Writes the connect data little-endian: {magic, build id, program id, 4}
// and {magic, build id, program id, values 1-3, account key, character key,
// values 4-5}.
void GcConnectDataAuth(uint8_t out[GC_AUTH_CONNECT_BYTES]);
void GcConnectDataGame(const GcGameConnectValues& values, uint8_t out[GC_GAME_CONNECT_BYTES]);

// Server text of net code 46 (game message 14).
struct GcServerText {
    uint32_t code;
    uint32_t value;
    char16_t text1[256];
    char16_t text2[256];
};

// ---------------------------------------------------------------------------
// Life cycle (on the event context that becomes the net client's)

// port: the default server port (the file client's, FileCliGetPort).
bool GcApiInitialize(uint32_t port);
void GcApiShutdown();
// Before GcApiInitialize: a dotted IPv4 address with an optional ":port"
// (default 6112) becomes the only authentication address; anything else
// (host names included) is ignored and the lookup stays in place.
void GcApiSetAuthServer(const char16_t* text);
// The send queue's flush interval; flushes at once when the queue is due.
// The client also checks the queue on every tick of its event context.
void GcApiSetMsgQueueFlushMs(uint32_t ms);
// The newest round-trip sample and the average of the leading non-zero
// samples (at most 10), in ms; 0 when there are none.
void GcApiGetPing(uint32_t* last, uint32_t* average);

// ---------------------------------------------------------------------------
// Authentication connection

// Chooses how the next authentication connection is found: a new
// generation closes the authentication connections and (unless the address
// is fixed) starts over with a lookup; generation 0 is the one that looks
// the name up. preferred (may be null) is tried first when listed. True
// when a new generation began.
bool GcConnSelectAuthServer(uint32_t generation, const IoAddress* preferred);
// Starts the authentication connect when none exists (a transaction that
// needs the connection calls it after a failure).
void GcConnStartAuth();
int32_t GcConnGetError();
// Connection id of the active authentication connection (0: none).
uint32_t GcAuthGetActive();
// What a request waiting for the authentication connection learns: 0 and
// *connId when an active connection exists; GC_CONN_PENDING while one is on
// its way (a connection waits for its first server message, or
// GcConnGetError says so); else GcConnGetError's answer, logged.
int32_t GcAuthQueryServerError(uint32_t* connId);
// Starts a new generation with the cached server preferred; the active
// connection is forgotten (its socket stays until it closes).
void GcAuthReconnect(uint32_t generation);
bool GcAuthIsLoggedIn();
// The server address the last connection reached (zero after a final
// connect failure).
void GcAuthGetCachedServer(IoAddress* out);
// The active connection's message connection (null: none).
MsgConn* GcAuthGetConn();

// ---------------------------------------------------------------------------
// Game connection

// Starts the game connection for transaction transId (non-zero; none may
// be in progress); the address's port becomes the default port.
void GcGameConnect(uint32_t transId, const IoAddress& address, const GcGameConnectValues& values);
// reason 0: goodbye (message 8) and close after 4 seconds; else at once.
void GcGameDisconnect(uint32_t reason);
bool GcGameIsConnecting();
uint32_t GcGameGetError();
MsgConn* GcGameGetConn();

// ---------------------------------------------------------------------------
// Seams: what the client reaches outside itself. Null members keep the
// program's own; set before GcApiInitialize.

struct GcSeams {
    // Host lookup (ExeAddrLookup / ExeAddrLookupCancel).
    void (*lookup)(uint32_t* cancelIdOut, ExeAddrLookupProc proc, const char16_t* name,
                   uint32_t port, uintptr_t userData);
    void (*lookupCancel)(ExeAddrLookupProc proc, uint32_t cancelId);
    // Timers of the event context (EventTimerAdd / EventTimerRemove).
    void (*timerAdd)(float seconds, EventHandler handler, uint32_t userValue);
    void (*timerRemove)(EventHandler handler, uint32_t userValue);
    // The process clock the keep-alive reports (ExeTimeGetMs).
    uint32_t (*nowMs)();
    // A transaction ended (the transactions are not part of this module yet).
    void (*transComplete)(uint32_t transId, uint32_t error);
    // Connected gamepads, 0..4 (the OS gamepad layer's first four).
    uint32_t (*gamepadCount)();
};
void GcApiSetSeams(const GcSeams* seams);
