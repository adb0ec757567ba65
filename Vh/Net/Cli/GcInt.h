// Internals shared by the files of the network client's connections.
#pragma once

#include "Vh/Net/Cli/GcApi.h"

#include <cstddef>
#include <cstdint>

struct NtConn;
struct GcConnContext;

// Posted codes, from the connection manager to the dispatcher.
constexpr uint32_t GC_POST_CONNECT_FAILED = 4;  // u32 protocol
constexpr uint32_t GC_POST_CONNECTED = 5;       // GcConnNotice
constexpr uint32_t GC_POST_CLOSED = 6;          // u32 connection id
constexpr uint32_t GC_POST_RELEASE = 7;         // u32 connection id
constexpr uint32_t GC_POST_BYTES = 8;           // u32 connection id, then the bytes
constexpr uint32_t GC_POST_LOOKUP_DONE = 9;     // u32 addresses found (older records: none)

// The stable post-target id of the dispatcher in event records.
constexpr uint32_t GC_POST_TARGET_ID = 0x47635376;  // "GcSv"

// Callback codes of a protocol callback.
constexpr uint32_t GC_CB_CONNECT_FAILED = 0;
constexpr uint32_t GC_CB_CONNECTED = 1;  // data: the GcConnNotice
constexpr uint32_t GC_CB_CLOSED = 2;
constexpr uint32_t GC_CB_RELEASE = 3;
constexpr uint32_t GC_CB_BYTES = 4;

// The record of a new connection (code 5). The socket and context are
// pointer-sized in memory; only the connection id identifies the context to
// the dispatcher, which claims it from the manager.
struct GcConnNotice {
    NtConn* socket;
    GcConnContext* context;
    IoAddress address;
    uint32_t protocol;
    uint32_t connId;
    uint8_t random[MSG_KEY_BYTES];
};
static_assert(offsetof(GcConnNotice, random) == 2 * sizeof(void*) + 24 + 8,
              "the notice's fields are back to back");

// (code, socket, bytes, data, the connection's user pointer) -> 0 refuses
// codes 1 and 4 (the dispatcher then disconnects).
using GcProtocolCallback = uint32_t (*)(uint32_t code, NtConn* socket, uint32_t bytes,
                                        const void* data, void** user);

// The send queue every encrypted connection joins.
MsgQueue* GcApiGetQueue();
// The net client's event context (null before GcApiInitialize).
EventContext* GcApiGetContext();

// Seams in force (defaults filled in).
const GcSeams& GcSeamsGet();

// The portal login's results as posts (event context).
void GcApiPortalInitialize();
void GcApiPortalShutdown();

// Connection manager (any thread).
void GcConnInitialize(EventContext* context, uint32_t port);
void GcConnShutdown();
void GcConnWaitIdle();
void GcConnSetFixedAuthServer(const IoAddress* address);  // null: none
void GcConnConnectGame(const IoAddress& address, const void* data, uint32_t bytes);
void GcConnClose(uint32_t protocol);
// Closes the authentication connection being made or waited on, if any, so
// that the next request connects anew.
void GcConnDropAuthConnect();
// In a replay: the recorded run's authentication connect ended (failed, or
// its connection closed), so the replay no longer waits for it.
void GcConnReplayAuthEnded();
// Takes over the reference the manager took for a code-5 post; null when the
// context is gone (shutdown released it).
GcConnContext* GcConnClaim(uint32_t connId);
void GcConnRelease(GcConnContext* context);
NtConn* GcConnGetSocket(GcConnContext* context);
// Outstanding contexts and lookups (tests).
uint32_t GcConnOutstanding();

// Dispatcher (event context). A replayed post (EVENT_INFO_COPY) of a
// connection notice gives the recorded connection a record of its own
// without socket or connection context: the replayed run's connections
// come from the record, their keys with them.
void GcSrvCallback(const EventInfo* info, const void* payload);
void GcSrvInitialize();
void GcSrvDisconnectAll();
// Disconnects one connection's socket (none: nothing).
void GcSrvDisconnect(uint32_t connId);
void GcSrvShutdown();

// Protocols.
void GcAuthInitialize();
void GcAuthShutdown();
uint32_t GcAuthConnCallback(uint32_t code, NtConn* socket, uint32_t bytes, const void* data,
                            void** user);
void GcAuthKeepAlive(const EventInfo* info, const void* payload);
// A request's deadline passed before any connection became active: the
// connection that never answered is dropped (logged), so the next request
// connects anew rather than waiting on it.
void GcAuthDropWaiting();
void GcGameInitialize();
void GcGameShutdown();
uint32_t GcGameConnCallback(uint32_t code, NtConn* socket, uint32_t bytes, const void* data,
                            void** user);
// User value 1 closes every game connection; 2 only those that a new game
// connect replaced.
void GcGameCloseTimer(const EventInfo* info, const void* payload);
// A new game connect replaces the game connection (a redirect to another
// game server): the old one stops serving the game modules, says goodbye
// and closes after the goodbye's time, or earlier when its server closes
// it; its end is no lost connection (no net code 31).
void GcGameReplace();
// Tests: the next game connection is the process's first again (reports).
void GcGameForgetGuid();
// The game connection's transaction ended (through the seam).
void GcTransNotifyComplete(uint32_t transId, uint32_t error);
void GcAuthSaveCachedServer(const IoAddress& address);
// Tests: forgets what was read of the client's files (a new process).
void GcAuthForgetFiles();
// Fuzzing: hands a received protocol-3 record to its handler on a stand-in
// active connection that sends nothing; the reset forgets it and the lists.
void GcAuthFuzzReceive(const MsgRecvDef& def, const void* record);
void GcAuthFuzzReset();

// The protocols' tables as the client registers them (the test peers serve
// the other side).
constexpr unsigned GC_AUTH_SEND_COUNT = 32;
constexpr unsigned GC_AUTH_RECV_COUNT = 27;
extern const MsgSendDef GC_AUTH_SEND[GC_AUTH_SEND_COUNT];
extern const MsgRecvDef GC_AUTH_RECV[GC_AUTH_RECV_COUNT];
constexpr unsigned GC_GAME_SEND_COUNT = 2;  // ids 8, 9
constexpr unsigned GC_GAME_RECV_COUNT = 5;  // ids 10..14
extern const MsgSendDef GC_GAME_SEND[GC_GAME_SEND_COUNT];
extern const MsgRecvDef GC_GAME_RECV[GC_GAME_RECV_COUNT];

constexpr float GC_AUTH_KEEP_ALIVE_SECONDS = 120.0000076f;  // one float step above 120
constexpr float GC_GAME_CLOSE_SECONDS = 4.0f;
constexpr uint32_t GC_PING_SAMPLES = 10;
constexpr uint32_t GC_PING_MAX_MS = 5000;
