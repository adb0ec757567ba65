// The game connection: protocol 0's connection callback, the key exchange's
// end (no-delay, the send queue, the agent layer, the first connection's
// reports), goodbye with its close timer, and the server's small messages
// (transaction results, errors, keep-alive questions, ping samples, texts).
// At most one connection serves the game (s_conn); connections that a new
// game connect replaced (a redirect) wait in s_replaced for their close,
// which nobody is told of.
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcPlatform.h"

#include "Base/Os/Identity.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Char/CharMsg.h"

#include <cstring>

namespace {

// Runs protocol 0's connection through variables shared by the calls from the game, the connection
// callback and the close timer. GcGameConnect stores the transaction id, the connected code
// creates the MsgConn and puts it in the user pointer, and HandshakeDone answers the transaction
// and hands the connection to the agent and character senders. Received bytes go through
// MsgConnReceive to the handlers of GC_GAME_RECV. A close only records the error and tells the
// game; the later release destroys the object and resets the state. GcGameReplace must free s_conn
// before another connection can be accepted.
MsgConn* s_conn;
uint32_t s_connId;
// Nonzero while a connect is pending: cleared by the handshake's end, a failed connect, a release
// or the shutdown.
uint32_t s_transId;
// Keeps the first error: it is written only while unset, so a later close cannot hide the cause.
// GcGameConnect resets it.
uint32_t s_error;
bool s_connected;
// Set when the handshake succeeds and cleared by the first disconnect, so a connection says
// goodbye at most once.
bool s_maySayGoodbye;
bool s_closeTimerPending;
GUID s_guid;
// Newest sample first; a 0 ends the filled part.
uint32_t s_ping[GC_PING_SAMPLES];

// User values that let GcGameCloseTimer serve two independent timers, each with its own pending
// flag.
constexpr uint32_t CLOSE_TIMER_ALL = 1;
constexpr uint32_t CLOSE_TIMER_REPLACED = 2;

// The timer disconnects by connId, while the connection callback finds the entry by conn, its user
// pointer.
struct ReplacedConn {
    MsgConn* conn;
    uint32_t connId;
};
// Owns its connections: an entry lives until its release code arrives and ReleaseReplaced destroys
// it.
TArray<ReplacedConn> s_replaced;
bool s_replacedTimerPending;

// Returns Count() when nothing matches, so compare with that before using the index.
unsigned FindReplaced(const void* user) {
    for (unsigned i = 0; i < s_replaced.Count(); ++i)
        if (s_replaced[i].conn == user)
            return i;
    return s_replaced.Count();
}

void ReleaseReplaced(unsigned index) {
    MsgConnDestroy(s_replaced[index].conn, false, 0);
    s_replaced.Delete(index);
    if (!s_replaced.Count() && s_replacedTimerPending) {
        GcSeamsGet().timerRemove(GcGameCloseTimer, CLOSE_TIMER_REPLACED);
        s_replacedTimerPending = false;
    }
}

// Widens narrow text into a wide field, cut to leave its terminator.
template <size_t N>
void Widen(char16_t (&dest)[N], const char* src, size_t srcBytes) {
    // Stops at N - 1 units, at srcBytes or at a zero, so src needs no terminator and dest has room
    // for its own.
    size_t i = 0;
    // Going through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; i + 1 < N && i < srcBytes && src[i]; ++i)
        dest[i] = char16_t(uint8_t(src[i]));
    dest[i] = 0;
}

template <size_t N>
void GameCopy(char16_t (&dest)[N], const char16_t* src) {
    StrCopy(dest, src, unsigned(N));
}

// Sends over s_conn, so it runs only after HandshakeDone has set the connection up. Both records
// start zeroed, which leaves the unused ends of their texts zero.
void SendReports() {
    OsSysInfo info{};
    OsGetSysInfoQuick(&info);

    CharMsgUp10 report{};
    report.id = 10;
    std::memcpy(report.f1, &s_guid, sizeof(report.f1));
    report.f2 = info.osMajor;
    report.f3 = info.osMinor;
    report.f4 = info.osBuild;
    std::memcpy(report.f5, info.processorVendor, sizeof(report.f5));
    // Keeps the low 12 bits: 0x906EA becomes 0x6EA.
    report.f6 = info.processorSignature & 0xfff;
    report.f7 = info.processors;
    report.f8 = info.physicalMemoryMb;
    report.f9 = info.directXLevel;
    report.f10 = info.adapterVendorId;
    report.f11 = info.adapterDeviceId;
    report.f12 = info.adapterVideoMemoryMb;
    Widen(report.f13, info.adapterDescription, sizeof(info.adapterDescription));
    Widen(report.f14, info.adapterDriverVersion, sizeof(info.adapterDriverVersion));
    MsgConnSend(s_conn, sizeof(report), &report);

    GcPlatformClientInfo client;
    GcPlatformGetClientInfo(&client);
    CharMsgUp11 platform{};
    platform.id = 11;
    std::memcpy(platform.f1, &s_guid, sizeof(platform.f1));
    platform.f2 = GcPlatformIsSteamDeck() ? 1 : 0;
    platform.f3 = GcSeamsGet().gamepadCount();
    platform.f4 = client.physicalMemoryMb;
    platform.f5 = client.processors;
    GameCopy(platform.f6, client.platformName);
    GameCopy(platform.f7, client.userAgent);
    MsgConnSend(s_conn, sizeof(platform), &platform);
}

// Clears s_transId before notifying, so that a connect started from the notification would pass
// GcGameConnect's assertion. On an error nothing is set up and s_connected stays false.
uint32_t HandshakeDone(void*, uint32_t error) {
    const uint32_t transId = s_transId;
    s_transId = 0;
    if (transId)
        GcTransNotifyComplete(transId, error);
    if (error)
        return 0;
    MsgConnSetDelay(s_conn, false);
    MsgConnSetQueue(s_conn, GcApiGetQueue());
    s_connected = true;
    s_maySayGoodbye = true;
    AgentMsgSetConnection(s_conn);
    CharMsgSetConn(s_conn);
    // A zero id means that no handshake has succeeded in this process yet, or that
    // GcGameForgetGuid ran. Later connections keep the id and send no reports.
    static const GUID none{};
    if (!std::memcmp(&s_guid, &none, sizeof(s_guid))) {
        OsCreateGuid(&s_guid);
        SendReports();
    }
    return 1;
}

struct Recv2 {
    uint32_t id;
    uint32_t a;
    uint32_t b;
};
struct Recv1 {
    uint32_t id;
    uint32_t a;
};

uint32_t OnTransResult(const void* record, void*) {
    Recv2 msg;
    std::memcpy(&msg, record, sizeof(msg));
    GcTransNotifyComplete(msg.a, msg.b);
    return 1;
}

// Only stores the code. When the connection then closes, GC_CB_CLOSED posts this error instead of
// GC_GAME_ERROR_CLOSED.
uint32_t OnError(const void* record, void*) {
    Recv1 msg;
    std::memcpy(&msg, record, sizeof(msg));
    if (!s_error)
        s_error = msg.a;
    return 1;
}

uint32_t OnKeepAlive(const void*, void*) {
    const uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY);
    // Answers with the frame time in milliseconds, taking the counter as frames per second: 50
    // frames give 1000 / 50 = 20. With no frames counted it sends 40 rather than divide by zero.
    const uintptr_t args[3] = {9, frames ? 1000 / frames : 40, 0};
    MsgConnSendArgs(s_conn, args, 3);
    return 1;
}

uint32_t OnPing(const void* record, void*) {
    Recv1 msg;
    std::memcpy(&msg, record, sizeof(msg));
    // A sample above 5000 ms is not stored, though the event is still posted. Any other shifts the
    // array by one place and drops the oldest.
    if (msg.a <= GC_PING_MAX_MS) {
        std::memmove(s_ping + 1, s_ping, sizeof(s_ping) - sizeof(s_ping[0]));
        s_ping[0] = msg.a;
    }
    EventPost(EventContextGetActive(), nullptr, GC_NET_PING, nullptr, 0);
    return 1;
}

uint32_t OnServerText(const void* record, void*) {
    GcServerText text;
    std::memcpy(&text, static_cast<const uint8_t*>(record) + 4, sizeof(text));
    // The sender may have filled all 256 units, so the last one is overwritten to give readers a
    // terminator.
    text.text1[255] = 0;
    text.text2[255] = 0;
    EventPost(EventContextGetActive(), nullptr, GC_NET_SERVER_TEXT, &text, sizeof(text));
    return 1;
}

// Each array is a record's layout, its id and then one word per field. Recv1, Recv2 and
// GcServerText must match these layouts, as the handlers copy records straight into them.
const uint32_t SEND_GOODBYE[] = {8};
const uint32_t SEND_FRAME_TIME[] = {9, MSG_FIELD_U32, MSG_FIELD_U32};
const uint32_t RECV_TRANS_RESULT[] = {10, MSG_FIELD_U32, MSG_FIELD_U32};
const uint32_t RECV_ERROR[] = {11, MSG_FIELD_U32};
const uint32_t RECV_KEEP_ALIVE[] = {12};
const uint32_t RECV_PING[] = {13, MSG_FIELD_U32};
const uint32_t RECV_SERVER_TEXT[] = {14, MSG_FIELD_U32, MSG_FIELD_U32, MsgFieldString(256),
                                     MsgFieldString(256)};

template <size_t N>
constexpr MsgSendDef Send(const uint32_t (&words)[N]) {
    return {words, uint32_t(N)};
}
template <size_t N>
constexpr MsgRecvDef Recv(const uint32_t (&words)[N], MsgRecvHandler handler) {
    return {words, uint32_t(N), handler};
}

}  // namespace

const MsgSendDef GC_GAME_SEND[GC_GAME_SEND_COUNT] = {Send(SEND_GOODBYE), Send(SEND_FRAME_TIME)};
const MsgRecvDef GC_GAME_RECV[GC_GAME_RECV_COUNT] = {
    Recv(RECV_TRANS_RESULT, OnTransResult), Recv(RECV_ERROR, OnError),
    Recv(RECV_KEEP_ALIVE, OnKeepAlive),     Recv(RECV_PING, OnPing),
    Recv(RECV_SERVER_TEXT, OnServerText),
};
// OnServerText copies the fields over the struct in one piece, so padding or a changed size would
// shift the texts. The sum is 8 + 1024 = 1032 bytes.
static_assert(sizeof(GcServerText) == 8 + 2 * 512,
              "the server text is two words and two 256-unit texts");

void GcGameInitialize() {
    MsgChannelRegister(GC_PROTOCOL_GAME, 0, GC_GAME_SEND, GC_GAME_SEND_COUNT, GC_GAME_RECV,
                       GC_GAME_RECV_COUNT);
}

void GcGameShutdown() {
    MsgChannelUnregister(GC_PROTOCOL_GAME, 0);
    s_transId = 0;  // a connect still pending ends with the client
}

// The user pointer tells whose event this is: null before acceptance, s_conn while serving, an
// entry of s_replaced after a redirect. Checking it keeps late events of an old connection from
// resetting the current one.
uint32_t GcGameConnCallback(uint32_t code, NtConn* socket, uint32_t bytes, const void* data,
                            void** user) {
    switch (code) {
        case GC_CB_CONNECT_FAILED:
            if (!s_error)
                s_error = GC_GAME_ERROR_CONNECT;
            s_transId = 0;
            return 0;
        case GC_CB_CONNECTED: {
            // An error recorded since the connect, such as that of a GcGameDisconnect made
            // meanwhile, refuses the connection, and so does one that already serves.
            if (s_error || s_conn)
                return 0;
            const auto* notice = static_cast<const GcConnNotice*>(data);
            uint32_t paramBytes = 0;
            const MsgDhParams* params = MsgDhGetParams(&paramBytes);
            s_conn = MsgConnCreate(socket, GC_PROTOCOL_GAME, HandshakeDone, paramBytes, params,
                                   MSG_KEY_BYTES, notice->random);
            if (!s_conn)
                return 0;
            s_connId = notice->connId;
            *user = s_conn;
            return 1;
        }
        case GC_CB_CLOSED:
            if (!*user || *user != s_conn)
                return 0;  // a replaced connection ends quietly
            if (!s_error)
                s_error = GC_GAME_ERROR_CLOSED;
            // Before the handshake's end the game has no connection to lose, so only s_error keeps
            // the reason.
            if (s_connected)
                EventPost(EventContextGetActive(), nullptr, GC_NET_GAME_CLOSED, &s_error,
                          sizeof(s_error));
            return 0;
        case GC_CB_RELEASE: {
            const unsigned replaced = FindReplaced(*user);
            if (*user && replaced < s_replaced.Count()) {
                ReleaseReplaced(replaced);
                *user = nullptr;
                return 0;
            }
            if (!*user || *user != s_conn)
                return 0;
            // The senders of the game modules stop writing to it first.
            if (CharMsgGetConn() == s_conn)
                CharMsgSetConn(nullptr);
            MsgConnDestroy(s_conn, false, 0);
            s_conn = nullptr;
            s_connId = 0;
            s_transId = 0;
            s_connected = false;
            s_maySayGoodbye = false;
            // Left running, the timer would fire into whatever game connection came next.
            if (s_closeTimerPending) {
                GcSeamsGet().timerRemove(GcGameCloseTimer, CLOSE_TIMER_ALL);
                s_closeTimerPending = false;
            }
            AgentMsgSetConnection(nullptr);
            *user = nullptr;
            return 0;
        }
        case GC_CB_BYTES:
            // Returning 0 here would make the dispatcher disconnect the old connection before its
            // goodbye time is over.
            if (*user && FindReplaced(*user) < s_replaced.Count())
                return 1;  // the old server's last words: nobody listens
            if (!s_conn || *user != s_conn)
                return 0;
            return MsgConnReceive(s_conn, data, bytes, nullptr);
        default:
            FATAL_SWITCH(code);
    }
}

// Allows one pending connect at a time; the outcome arrives through GcGameConnCallback. It leaves
// s_conn alone, so call GcGameReplace first if a connection still serves, or the new one is
// refused.
void GcGameConnect(uint32_t transId, const IoAddress& address, const GcGameConnectValues& values) {
    ASSERT_TEXT(!s_transId, "!s_transId");
    ASSERT_TEXT(transId, "a transaction id is never 0");
    s_transId = transId;
    s_error = GC_GAME_ERROR_NONE;
    std::memset(s_ping, 0, sizeof(s_ping));
    uint8_t data[GC_GAME_CONNECT_BYTES];
    GcConnectDataGame(values, data);
    GcConnConnectGame(address, data, sizeof(data));
}

// Reason 0 is a polite leave: goodbye goes out and the server gets GC_GAME_CLOSE_SECONDS to close
// first. Any other reason, or having no connection, closes at once.
void GcGameDisconnect(uint32_t reason) {
    if (!s_error)
        s_error = reason == 0 ? GC_GAME_ERROR_DISCONNECTED : GC_GAME_ERROR_CLOSED;
    if (s_maySayGoodbye) {
        s_maySayGoodbye = false;
        if (reason == 0 && s_conn) {
            const uintptr_t args[1] = {8};
            MsgConnSendArgs(s_conn, args, 1);
            MsgConnFlush(s_conn);
        }
    }
    if (s_conn && reason == 0) {
        // A repeated call keeps the first timer, so asking again does not lengthen the wait.
        if (!s_closeTimerPending) {
            GcSeamsGet().timerAdd(GC_GAME_CLOSE_SECONDS, GcGameCloseTimer, CLOSE_TIMER_ALL);
            s_closeTimerPending = true;
        }
    } else {
        GcConnClose(GC_PROTOCOL_GAME);
    }
}

void GcGameCloseTimer(const EventInfo* info, const void* payload) {
    // Without a complete payload the call counts as the timer for all connections.
    EventTimerPayload timer{CLOSE_TIMER_ALL, 0.0f};
    if (info && payload && info->bytes >= sizeof(timer))
        std::memcpy(&timer, payload, sizeof(timer));
    if (timer.userValue == CLOSE_TIMER_REPLACED) {
        s_replacedTimerPending = false;
        // Entries are not removed here; each leaves s_replaced on its own release code.
        for (const ReplacedConn& replaced : s_replaced)
            GcSrvDisconnect(replaced.connId);
        return;
    }
    s_closeTimerPending = false;
    GcConnClose(GC_PROTOCOL_GAME);
}

// Moves the connection to s_replaced without destroying it, since its socket still has events to
// come. The game modules' senders are detached before the goodbye, so nothing of theirs follows
// it.
void GcGameReplace() {
    if (!s_conn)
        return;
    if (CharMsgGetConn() == s_conn)
        CharMsgSetConn(nullptr);
    AgentMsgSetConnection(nullptr);
    if (s_maySayGoodbye) {
        const uintptr_t args[1] = {8};
        MsgConnSendArgs(s_conn, args, 1);
        MsgConnFlush(s_conn);
    }
    // Its close timer would close the new connection too.
    if (s_closeTimerPending) {
        GcSeamsGet().timerRemove(GcGameCloseTimer, CLOSE_TIMER_ALL);
        s_closeTimerPending = false;
    }
    s_replaced.Add(ReplacedConn{s_conn, s_connId});
    // One timer serves all entries: a connection replaced 3 seconds after the first is closed 1
    // second later, when the 4 seconds are up.
    if (!s_replacedTimerPending) {
        GcSeamsGet().timerAdd(GC_GAME_CLOSE_SECONDS, GcGameCloseTimer, CLOSE_TIMER_REPLACED);
        s_replacedTimerPending = true;
    }
    s_conn = nullptr;
    s_connId = 0;
    s_connected = false;
    s_maySayGoodbye = false;
}

void GcGameForgetGuid() {
    std::memset(&s_guid, 0, sizeof(s_guid));
}

bool GcGameIsConnecting() {
    return s_transId != 0;
}

uint32_t GcGameGetError() {
    return s_error;
}

// Non-null from acceptance to release or replacement, so also while the handshake is still
// running.
MsgConn* GcGameGetConn() {
    return s_conn;
}

// Averages from the newest sample up to the first 0 or the tenth. Samples 40, 50 and 61 give last
// 40 and average 151 / 3 = 50, rounded down; with no samples both are 0. Either pointer may be
// null.
void GcApiGetPing(uint32_t* last, uint32_t* average) {
    uint32_t sum = 0;
    uint32_t count = 0;
    while (count < GC_PING_SAMPLES && s_ping[count])
        sum += s_ping[count++];
    if (last)
        *last = s_ping[0];
    if (average)
        *average = count ? sum / count : 0;
}
