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
//
// The net client's connections (Vh/Net/Cli/GcApi.h) reach outside themselves through GcApiSetSeams:
// the host lookup (ExeAddrLookup), the event context's timers (goodbye close, keep-alive), the
// clock of the keep-alive and of the transactions' deadlines, the end of the game connection's
// transaction (default: the client's own transactions), the gamepad count of the platform report,
// and the client's small archive files (storeRead/storeWrite/storeDelete; default: archive-id paths
// through the runtime library's text store, so they reach Vh.dat once the file layer is up): the
// client id and the cached server in file 2, the chat-filter list the server sends in file 10,
// which the chat filter reads. Requests to the authentication server are transactions (GcTrans.h):
// one pending list, only its head runs, each has a deadline (GC_TRANS_DEADLINE_MS, error 7);
// results and notifications are net codes posted to the net client's event context. The account's
// preference blob goes through GcApiSetAccountData / GcApiGetAccountData. The saved login
// (GcApiReadSavedCredentials) hands the password to its caller's callback only, never to a post, a
// record or the log. Game start passes the file client's port (FileCliGetPort) to GcApiInitialize;
// the connection manager posts every socket event to its dispatcher on the event context (post
// target id "GcSv"), and the client flushes its send queue on every tick (EVENT_TIME) of that
// context.
#pragma once

#include "Base/Os/Lookup.h"
#include "Base/Rtl/Array.h"
#include "Engine/Event/Event.h"
#include "Net/Msg/Msg.h"
#include "Vh/Net/Cli/GcPortal.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t GC_PROTOCOL_GAME = 0;
constexpr uint32_t GC_PROTOCOL_AUTH = 3;
constexpr uint32_t GC_DEFAULT_PORT = 6112;

// Net codes the client posts (no handler) to the active event context; the
// first word of every request's result is its error (GC_TRANS_ERROR_...).
constexpr uint32_t GC_NET_AUTH_STATUS = 10;      // {u32 status}: the server's first message
constexpr uint32_t GC_NET_LOGIN = 14;            // GcLoginResult
constexpr uint32_t GC_NET_LOGIN_KIND = 15;       // {u32 login kind}
constexpr uint32_t GC_NET_CHANGE_NAME = 16;      // GcChangeNameResult
constexpr uint32_t GC_NET_RESEND_EMAIL = 17;     // {u32 error}
constexpr uint32_t GC_NET_RESET_PASSWORD = 18;   // GcNameResult
constexpr uint32_t GC_NET_CHANGE_PASSWORD = 19;  // GcNameResult
constexpr uint32_t GC_NET_ACCOUNT_DATA = 21;     // {u32 error}
constexpr uint32_t GC_NET_RIGHTS_UPDATED = 26;   // no data
constexpr uint32_t GC_NET_DISTRICT_COUNTS = 27;  // GcDistrictCounts
constexpr uint32_t GC_NET_MAP_CONNECT = 29;      // GcMapConnectResult
constexpr uint32_t GC_NET_GAME_CONNECT = 30;     // GcGameConnectResult
constexpr uint32_t GC_NET_GAME_CLOSED = 31;      // {u32 game error}
constexpr uint32_t GC_NET_CHAR_DELETE = 33;      // GcCharNameResult
constexpr uint32_t GC_NET_CHAR_PLAY = 35;        // GcPlayResult
constexpr uint32_t GC_NET_CHAR_SUMMARY = 36;     // GcSummaryResult
constexpr uint32_t GC_NET_CHAR_RENAME = 37;      // GcRenameResult
constexpr uint32_t GC_NET_FRIEND_UPDATE = 38;    // GcFriendUpdateResult
constexpr uint32_t GC_NET_FRIEND_LOOKUP = 39;    // GcFriendLookupResult
constexpr uint32_t GC_NET_PLAYER_NOTICE = 40;    // GcPlayerNotice
constexpr uint32_t GC_NET_PLAYER_NOTICE_2 = 41;  // GcPlayerNotice
constexpr uint32_t GC_NET_LOGGED_IN = 43;  // {u32 1 or 0}, or nothing when a connection was lost
constexpr uint32_t GC_NET_FRIEND_NOTICE = 44;    // GcFriendNotice
constexpr uint32_t GC_NET_WHISPER = 45;          // {u32 value, wide[20] name, text with terminator}
constexpr uint32_t GC_NET_SERVER_TEXT = 46;      // GcServerText
constexpr uint32_t GC_NET_ACCOUNT_MESSAGE = 48;  // {16-byte key}
constexpr uint32_t GC_NET_ACCOUNT_MESSAGES = 50;       // {u32 count}
constexpr uint32_t GC_NET_CHAT_FILTER = 51;            // no data: the chat-filter download ended
constexpr uint32_t GC_NET_SHOP_OPEN = 55;              // {u32 error}
constexpr uint32_t GC_NET_SHOP_CATALOG = 56;           // GcShopCatalog
constexpr uint32_t GC_NET_SHOP_CHECKOUT = 59;          // GcShopCheckoutResult
constexpr uint32_t GC_NET_SHOP_CLOSE = 62;             // {u32 error}
constexpr uint32_t GC_NET_PING = 162;                  // a round-trip sample arrived
constexpr uint32_t GC_NET_SHOP_BITS = 193;             // {u32 error, u32 bits}
constexpr uint32_t GC_NET_CHAR_PAID_RENAME = 203;      // GcRenameResult
constexpr uint32_t GC_NET_PORTAL_SECOND_FACTOR = 205;  // {u32 second-factor kind}
constexpr uint32_t GC_NET_CRED_SAVED = 211;            // {u32 0 stored, 255 failed}
constexpr uint32_t GC_NET_CRED_DELETED = 212;          // {u32 0 deleted, 256 failed}
constexpr uint32_t GC_NET_PLATFORM_LINK = 209;         // {u32 error, 24 bytes of zeros}
constexpr uint32_t GC_NET_PLATFORM_TICKET =
    213;  // {u32 0 ticket ready (GcPlatformGetAuthTicket), 250 none}

// Transaction errors besides the server's own and the connection errors.
constexpr uint32_t GC_TRANS_ERROR_NONE = 0;
constexpr uint32_t GC_TRANS_ERROR_CANCELLED = 1;
constexpr uint32_t GC_TRANS_ERROR_LOST = 7;  // connection lost or replaced, or no answer in time
constexpr uint32_t GC_TRANS_ERROR_CATALOG = 10;
constexpr uint32_t GC_TRANS_ERROR_LOGGED_OUT = 14;
// The gaming platform gave nothing: no web ticket, or no user id for a
// store checkout (refused before anything is sent).
constexpr uint32_t GC_ERROR_PLATFORM = 250;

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
// (default 6112) becomes the only authentication address. Null restores the
// lookup; anything else (host names included) leaves the lookup in place
// and returns false, so that the caller can say so.
bool GcApiSetAuthServer(const char16_t* text);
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
    // The clock of those timers and of the transactions' deadlines
    // (TimeGetMs). It goes with the timers: tests that drive the timers
    // themselves move this clock alone, since moving or stopping the process
    // clock would also hold back the message queue's flush of the
    // connection under test.
    uint32_t (*nowMs)();
    // The game connection's transaction ended (default: the transactions'
    // own completion, GcTransComplete).
    void (*transComplete)(uint32_t transId, uint32_t error);
    // Connected gamepads, 0..4 (the OS gamepad layer's first four).
    uint32_t (*gamepadCount)();
    // Small files of the data archive: the client id, the cached server and
    // the chat-filter list (default: the file layer's archive-id paths, which
    // reach the archive once the file layer is up). read replaces *data.
    bool (*storeRead)(uint32_t fileId, uint32_t stream, TArray<uint8_t>* data);
    bool (*storeWrite)(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes);
    void (*storeDelete)(uint32_t fileId);
};
void GcApiSetSeams(const GcSeams* seams);

// Archive files the client keeps.
constexpr uint32_t GC_FILE_CLIENT = 2;        // stream 1: client id, stream 2: cached server
constexpr uint32_t GC_FILE_CHAT_FILTER = 10;  // the chat-filter list, read by the chat filter
constexpr uint32_t GC_FILE_LICENSE = 382146;  // the licence text of the libraries used

// The chat-filter list the server sent last (file GC_FILE_CHAT_FILTER,
// through the store seam). False when there is none or it cannot be read.
bool GcApiReadChatFilterList(TArray<uint8_t>* data);

// Writes the licence text (archive file GC_FILE_LICENSE, through the store
// seam) into folder as GC_LICENSE_FILE_NAME, unless the file there already
// holds exactly that text. The write goes to a temporary file that takes the
// name when whole, so a failure leaves the old file or none, never part of
// one. False when the archive has no text or the write failed (logged);
// GcApiInitialize does this for the executable's folder.
constexpr const char16_t* GC_LICENSE_FILE_NAME = u"THIRD-PARTY-LICENSES.md";
bool GcWriteLicenseFile(const char16_t* folder);

// ---------------------------------------------------------------------------
// Requests, session and lists (GcSession.cpp). Requests never block: each
// queues a transaction; its result arrives as the net code named. Only one
// transaction runs at a time, in the order they were made; each has
// GC_TRANS_DEADLINE_MS from the moment it starts to end (error 7).

constexpr uint32_t GC_TRANS_DEADLINE_MS = 60000;

struct GcLoginResult {
    uint32_t error;
    char16_t provider[32];
    char16_t accountName[64];
    char16_t characterName[20];
    IoAddress serverAddress;
    uint32_t accountTerritory;
    uint16_t portalError[4];  // zero after a login
    uint32_t loginKind;
    uint32_t accountValue;
    uint32_t rightsRegion;
    uint8_t accountKey[16];
    uint8_t characterKey[16];
    uint32_t zero;
    uint64_t rights1;
    uint64_t rights2;
    uint8_t flag;
    uint8_t zero2[3];
    uint32_t counter;
    uint32_t value1;
    uint32_t value2;
};
static_assert(sizeof(GcLoginResult) == 352 && offsetof(GcLoginResult, rights1) == 320,
              "the login result's layout");

struct GcChangeNameResult {
    uint32_t error;
    char16_t oldName[64];
    char16_t newName[64];
};
static_assert(sizeof(GcChangeNameResult) == 260, "layout");
struct GcNameResult {
    uint32_t error;
    char16_t name[64];
};
static_assert(sizeof(GcNameResult) == 132, "layout");
struct GcCharNameResult {
    uint32_t error;
    char16_t name[20];
};
static_assert(sizeof(GcCharNameResult) == 44, "layout");
struct GcDistrictCounts {
    uint32_t error;
    uint32_t request[3];
    uint32_t total;
    uint32_t counts[11];
};
static_assert(sizeof(GcDistrictCounts) == 64, "layout");
struct GcMapConnectResult {
    uint32_t error;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint32_t territory;
    uint32_t value5;
    uint8_t key1[16];
    uint8_t key2[16];
    IoAddress address;
    uint32_t value6;
};
static_assert(sizeof(GcMapConnectResult) == 84, "layout");
struct GcGameConnectResult {
    uint32_t error;
    uint32_t value1;
    uint32_t value2;
    IoAddress address;
    uint32_t value3;
    uint32_t value4;
    uint32_t value5;
};
static_assert(sizeof(GcGameConnectResult) == 48, "layout");
struct GcPlayResult {
    uint32_t error;
    char16_t name[20];
    uint8_t characterKey[16];
    IoAddress address;
    uint32_t value;
};
static_assert(sizeof(GcPlayResult) == 88, "layout");
struct GcSummaryResult {
    uint32_t error;
    uint32_t bytes;
    char16_t name[20];
    uint8_t data[64];
};
static_assert(sizeof(GcSummaryResult) == 112, "layout");
struct GcRenameResult {
    uint32_t error;
    char16_t newName[20];
    char16_t oldName[20];
};
static_assert(sizeof(GcRenameResult) == 84, "layout");
struct GcFriendUpdateResult {
    uint32_t error;
    uint32_t state;
    uint8_t key[16];
    char16_t name1[20];
    char16_t name2[20];
};
static_assert(sizeof(GcFriendUpdateResult) == 104, "layout");
struct GcFriendLookupResult {
    uint32_t error;
    uint8_t key[16];
    char16_t name[20];
};
static_assert(sizeof(GcFriendLookupResult) == 60, "layout");
constexpr unsigned GC_SHOP_CATALOG_MAX = 128;
struct GcShopCatalog {
    uint32_t error;
    uint32_t value;
    uint32_t count;
    uint32_t ids[GC_SHOP_CATALOG_MAX];
    uint32_t words[4][GC_SHOP_CATALOG_MAX];
};
static_assert(sizeof(GcShopCatalog) == 2572, "layout");
struct GcShopCheckoutResult {
    uint32_t error;
    uint32_t status;
    uint32_t zero[7];
};
static_assert(sizeof(GcShopCheckoutResult) == 36, "layout");
struct GcShopBits {
    uint32_t error;
    uint32_t bits;
};
static_assert(sizeof(GcShopBits) == 8, "layout");
struct GcPlayerNotice {
    char16_t name[20];
    uint32_t a;
    uint32_t c;
    uint32_t d;
    uint32_t b;
};
static_assert(sizeof(GcPlayerNotice) == 56, "layout");
struct GcFriendNotice {
    uint8_t key[16];
    char16_t name1[20];
    char16_t name2[20];
    uint32_t value;
};
static_assert(sizeof(GcFriendNotice) == 100, "layout");

struct GcCharacter {
    uint32_t status;  // 3600 after a successful delete
    uint32_t summaryBytes;
    uint8_t key[16];
    char16_t name[20];
    uint8_t summary[64];
    uint32_t value;
};
static_assert(sizeof(GcCharacter) == 132, "layout");
struct GcAccountMessage {
    uint8_t key[16];
    uint32_t value;
    char16_t name1[20];
    char16_t name2[20];
    uint32_t reserved;
    uint64_t time;  // FILETIME
    char16_t text[256];
};
static_assert(sizeof(GcAccountMessage) == 624, "layout");
static_assert(offsetof(GcAccountMessage, name1) == 20, "the name starts at the 21st byte");

constexpr int32_t NET_PENDING = -1;
constexpr unsigned GC_ACCOUNT_DATA_MAX = 2048;
constexpr unsigned GC_CHAR_SUMMARY_MAX = 64;
constexpr int32_t GC_TERRITORY_CURRENT = -3;

// The account login (made by the web-portal or platform flow): the portal's
// user id and login token, the provider text ("Portal" for the web portal)
// and the character to select (may be empty).
void GcApiAccountLogin(const uint8_t portalUserId[16], const uint8_t loginToken[16],
                       const char16_t* provider, const char16_t* characterName,
                       const char16_t* portalLoginName, bool sendStatus1);
// The account's name and password changes carry a proof made from the
// current password and the server's session value, and the digest of the new
// name or password (password-equivalent, as the server needs it; kept only
// in the request and wiped with it).
void GcApiChangeAccountName(const char16_t* newName, const char16_t* password);
void GcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
void GcApiResendEmail();
void GcApiResetPassword(const char16_t* emailOrName);
// The account's preference blob on the server.
bool GcApiSetAccountData(uint32_t bytes, const void* data);
// The blob the last login delivered; empty before one did (no login yet, or
// a failed one: GcApiGetAccountDataError is then NET_PENDING).
void GcApiGetAccountData(TArray<uint8_t>* data);
int32_t GcApiGetAccountDataError();
void GcApiDeleteCharacter(const char16_t* name);
void GcApiPlayCharacter(const char16_t* name);
void GcApiSetCharacterSummary(const char16_t* name, const uint8_t key[16], uint32_t bytes,
                              const void* data);
void GcApiRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcApiPaidRenameCharacter(const char16_t* oldName, const char16_t* newName);
// The friend-update result (GC_NET_FRIEND_UPDATE) carries the character
// name in name1 and the friend name in name2 for both forms, as the friend
// list reads them; a non-empty text reply of the server replaces the friend
// name. The request by identifier names no character: name1 stays empty.
void GcApiFriendUpdate(const uint8_t key[16], const char16_t* friendName, uint32_t state);
void GcApiFriendUpdateByName(const char16_t* characterName, const char16_t* friendName,
                             uint32_t state);
void GcApiFriendLookup(const uint8_t key[16], const char16_t* name);
void GcApiQueryDistrictCounts(uint32_t value1, uint32_t value2, uint32_t value3);
void GcApiMapConnect(int32_t mapValue, uint32_t value2, uint32_t value3, int32_t territory,
                     const char16_t* characterName, const uint8_t characterKey[16],
                     const uint8_t key2[16], uint32_t value5);
void GcApiMapConnectDefault();
void GcApiGameConnect(uint32_t value1, uint32_t value2, const IoAddress& address, uint32_t value3,
                      uint32_t value4, uint32_t value5);
void GcApiShopInit();
void GcApiShopGetCatalog();
// For the gaming platform's user (GcPlatformGetUserId). Without one the
// checkout is refused at once: GC_NET_SHOP_CHECKOUT with GC_ERROR_PLATFORM.
void GcApiShopCheckout(uint32_t count, const uint32_t* array1, const uint32_t* array2,
                       uint32_t value);
void GcApiShopEnd();
void GcApiShopGetPromotionBits();
// kind 1 also cancels the running web-portal operation.
void GcApiCancel(uint32_t kind);
void GcApiLogout();

// ---------------------------------------------------------------------------
// Web-portal login (GcApiPortal.cpp). Outcomes: net code 14 (GcLoginResult)
// with the error and the portal's four error words, 205 when the portal asks
// for a second factor; a portal account with exactly one game account goes
// on to the account login (net code 14 again, from the server). After 205,
// and after error 245 with the aliases listed, the login waits for the
// player (GcApiPortalSubmitOtp, GcApiPortalSelectAccount); GcApiCancel with
// kind 1 then ends it with net code 14, error 1.

// Portal errors of net code 14 besides the portal's own.
constexpr uint32_t GC_PORTAL_LOGIN_NOT_STARTED = 248;      // the portal client is not initialised
constexpr uint32_t GC_PORTAL_LOGIN_NO_ACCOUNT = 244;       // no game account for the portal account
constexpr uint32_t GC_PORTAL_LOGIN_ACCOUNTS_FAILED = 249;  // the accounts reply carried an error
constexpr uint32_t GC_PORTAL_LOGIN_TOO_MANY = 245;         // more than one game account
constexpr char16_t GC_PORTAL_PRODUCT_CODE[] = u"vh1";

// Cancels every transaction but the game connection's, then logs in with
// the name and password (null name or password: asks for the token of the
// remembered account alias at once). characterName null: the selected
// character, and player status 1 is sent after the login. A portal
// operation still running is cancelled first.
void GcApiPortalLogin(const char16_t* name, const char16_t* password,
                      const char16_t* characterName);
// The platform client's login through the portal: its provider name,
// account-id text and web ticket (the ticket takes the password's place).
void GcApiPortalPlatformLogin(const char16_t* provider, const char16_t* accountIdText,
                              const char16_t* ticket, bool allowCreate, const char16_t* name);
// The platform login with the installed platform client's provider name,
// account id and web ticket (allowCreate: the portal may create a portal
// account for the platform user, named `name`). Without a platform ticket
// nothing is sent and net code 14 reports GC_ERROR_PLATFORM.
void GcApiPlatformLogin(bool allowCreate, const char16_t* name);
// Linking a platform account to a portal account: the portal has no such
// request, so net code GC_NET_PLATFORM_LINK reports error 253 at once (or
// GC_ERROR_PLATFORM without a platform ticket).
void GcApiPlatformAccountLink();
void GcApiPortalSubmitOtp(const char16_t* otp, bool allowlistIp);
// The aliases of the last game-accounts reply (replaces *out).
void GcApiPortalGetAccounts(TArray<GcPortalAlias>* out);
// The aliases the player may choose from: those of the last game-accounts
// reply in reply order, at most GC_API_PORTAL_ALIASES_MAX (more are left
// out with a log line); replaces *out.
constexpr uint32_t GC_API_PORTAL_ALIASES_MAX = 32;
void GcApiPortalGetAliases(TArray<GcPortalAlias>* out);
// Remembers the alias and asks for its token.
void GcApiPortalSelectAccount(const char16_t* alias);

void GcApiSetLanguage(uint32_t language);
void GcApiSetPlayerStatus(uint32_t status);
int32_t GcApiSendLoginChoice(uint32_t choice);
int32_t GcApiSendText(const char16_t* text);
int32_t GcApiQueryError();

// The number of character records the account holds (GcApiGetCharacter's
// indices run below it).
unsigned GcApiGetCharacterCount();
bool GcApiGetCharacter(unsigned index, GcCharacter* out);
void GcApiGetCharacterByName(const char16_t* name, GcCharacter* out);
bool GcApiGetAccountMessage(const uint8_t key[16], GcAccountMessage* out);
// The record the client keeps for an identifier (the account message of that
// key, whose sender's name is name1): true and a copy, false when the
// identifier is unknown (out untouched).
bool GcApiFindIdentity(const uint8_t key[16], GcAccountMessage* out);
int32_t GcApiGetLoginStatus(int32_t* detail);
uint32_t GcApiGetLoginProvider();
// The account kind word of the login reply (its login kind message).
uint32_t GcApiGetAccountKind();
uint32_t GcApiGetRightsRegion();
uint32_t GcApiGetTerritory();
uint32_t GcApiGetAccountTerritory();
uint32_t GcApiGetAccountCounter();
void GcApiIncAccountCounter();
int32_t GcApiGetChatFilterState();
uint64_t GcApiGetAccountRights(bool current);
uint64_t GcApiGetAccountRightsEx(bool current);
uint32_t GcApiGetAccountContentCount(uint32_t type);
// The paid renames used since the program started (content type 89 counts
// those bought); a paid rename that succeeds counts one more.
uint32_t GcApiGetRenamesUsed();
void GcApiAddRenameUsed();
void GcApiGetAccountName(char16_t* buffer, unsigned chars);
// The interface's account name for the connection (at most 64 units, null:
// none), kept as a UTF-8 copy of at most GC_ACCOUNT_NAME_NARROW_BYTES - 1
// bytes apart from the name the login reply sets.
constexpr unsigned GC_ACCOUNT_NAME_NARROW_BYTES = 256;
void GcApiSetAccountName(const char16_t* name);
void GcApiGetAccountNameNarrow(char* buffer, unsigned bytes);
void GcApiGetClientId(uint8_t out[16]);
bool GcApiIsCharacterLoggedIn();
void GcApiSetTerritory(int32_t territory);
void GcApiSetServerPerf(float value, int32_t count);
void GcApiGetServerPerf(float* value, int32_t* count);
void GcApiClearSession();

// Saved credentials of the login screen (the desktop's Secret Service; no
// clear-text fallback). The stored password reaches only the callback: it
// is never posted, logged or recorded, and the buffers are wiped after the
// call. error 0, or 254 with empty texts when nothing is stored.
struct GcSavedCredentials {
    uint32_t error;
    char16_t loginName[64];
    char16_t password[101];
};
using GcSavedCredentialsProc = void (*)(const GcSavedCredentials* credentials, uintptr_t param);
void GcApiReadSavedCredentials(GcSavedCredentialsProc callback, uintptr_t param);
void GcApiSaveCredentials(const char16_t* name, const char16_t* password);  // net code 211
void GcApiDeleteSavedCredentials();                                         // net code 212
