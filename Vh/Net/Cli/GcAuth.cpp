// The authentication connection's life and protocol 3: the connection
// callback, the handshake after the key exchange (user and computer name,
// build and client id, language), the server's first message that makes a
// connection the active one, the keep-alive of the active connection (its
// answers checked, a silent server dropped), every request message and
// every server message with its handler, the chat-filter download and the
// cached server address.
//
// Server messages are checked against their definitions by the message
// layer; what the definitions cannot bound (the chat-filter total, the
// district numbers) is checked here before it touches any state.
#include "Vh/Net/Cli/GcAuthCmd.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Compress/Cmp.h"
#include "Base/Os/Identity.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GameLib.h"

#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t FLAG_WAITING = 0x1;  // the server's first message has not arrived
constexpr uint32_t FLAG_LOGGED_IN = 0x4;
constexpr uint32_t FLAG_ENDED = 0x8;     // the client ended it for a logged cause
constexpr uint32_t FLAG_REFUSED = 0x10;  // the server ended the key exchange with a code (logged)

// Error lines of one kind a connection writes before it only counts them.
constexpr uint32_t REPEAT_LINES = 3;
constexpr unsigned REPEAT_KINDS = 4;

constexpr uint32_t CACHE_MAX_AGE_SECONDS = 43199;
constexpr uint32_t CHAT_FILTER_MAX_BYTES = 0x8000;
constexpr uint32_t CHAT_FILTER_MAX_DOWNLOAD = 8 + CHAT_FILTER_MAX_BYTES;
constexpr uint32_t CLIENT_ID_MAX_CHANGES = 3;
constexpr unsigned DISTRICTS = 11;

struct GcAuthConn {
    uint32_t connId;
    NtConn* socket;
    MsgConn* conn;
    uint32_t serverValue;
    uint32_t flags;
    uint32_t pingSent;       // the keep-alive value not yet answered (0: none)
    bool heardSincePing;     // anything arrived since the last keep-alive went out
    TArray<uint8_t> filter;  // chat-filter bytes collected so far
    bool filterOverflow;
    struct {
        const char* kind;  // the line's format
        uint32_t count;
    } repeats[REPEAT_KINDS];
};

TArray<GcAuthConn*> s_authConns;
unsigned s_waiting;
GcAuthConn* s_active;

// Chat filter.
uint32_t s_filterCrc;
bool s_filterCrcKnown;

// Client id.
uint8_t s_clientId[16];
bool s_clientIdDone;

// Cached server.
IoAddress s_cached;
bool s_cacheLoaded;

// ---------------------------------------------------------------------------
// Small files

void AuthPutU32(uint8_t* out, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void MakeClientId() {
    s_clientIdDone = true;
    char16_t computer[257];
    OsGetComputerName(257, computer);
    const uint32_t hash = StrHashI(computer, 256);
    TArray<uint8_t> record;
    uint32_t count = 0;
    if (GcSeamsGet().storeRead(GC_FILE_CLIENT, 1, &record) && record.Count() == 24) {
        count = GetU32(record.Ptr() + 16);
        if (GetU32(record.Ptr() + 20) == hash || count >= CLIENT_ID_MAX_CHANGES) {
            std::memcpy(s_clientId, record.Ptr(), 16);
            return;
        }
    }
    GUID guid;
    if (!OsCreateGuid(&guid)) {
        std::memset(s_clientId, 0, sizeof(s_clientId));
        return;
    }
    static_assert(sizeof(guid) == 16, "a GUID is 16 bytes");
    std::memcpy(s_clientId, &guid, 16);
    uint8_t out[24];
    std::memcpy(out, s_clientId, 16);
    AuthPutU32(out + 16, count + 1);
    AuthPutU32(out + 20, hash);
    GcSeamsGet().storeWrite(GC_FILE_CLIENT, 1, out, sizeof(out));
}

void LoadFilterCrc() {
    if (s_filterCrcKnown)
        return;
    s_filterCrcKnown = true;
    TArray<uint8_t> data;
    s_filterCrc = GcSeamsGet().storeRead(GC_FILE_CHAT_FILTER, 0, &data)
                      ? Crc32(0, data.Ptr(), data.Count())
                      : 0;
}

// ---------------------------------------------------------------------------
// Connections

// Whether a server-caused error line of this kind (its format) is still
// written on this connection: the first REPEAT_LINES are, the rest counted
// and reported when the connection ends (a flood of stray messages writes a
// few lines, not one per message).
bool Say(GcAuthConn* auth, const char* kind) {
    for (auto& repeat : auth->repeats) {
        if (!repeat.kind)
            repeat.kind = kind;
        if (repeat.kind == kind)
            return ++repeat.count <= REPEAT_LINES;
    }
    return true;
}

void ReportRepeats(GcAuthConn* auth) {
    for (auto& repeat : auth->repeats)
        if (repeat.kind && repeat.count > REPEAT_LINES)
            LogMsg(LOG_ERROR, "Authentication connection %u: %u more lines like \"%s\" left out",
                   auth->connId, repeat.count - REPEAT_LINES, repeat.kind);
}

#define AUTH_LOG(auth, format, ...)                   \
    do {                                              \
        if (Say((auth), format))                      \
            LogMsg(LOG_ERROR, format, ##__VA_ARGS__); \
    } while (0)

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
            GcPost(GC_NET_LOGGED_IN, nullptr, 0);
        }
    }
}

uint32_t Handshake(void* param, uint32_t error) {
    auto* auth = static_cast<GcAuthConn*>(param);
    if (error) {
        LogMsg(LOG_ERROR, "Authentication server refused the connection (code %u)", error);
        auth->flags |= FLAG_REFUSED;
        return 0;
    }
    // Host and login names can be longer than their fields (cloud machines
    // have 40-character host names): they are cut to fit.
    char16_t user[64], computer[64];
    OsGetUserName(64, user);
    OsGetComputerName(64, computer);
    const uintptr_t hello[3] = {1, uintptr_t(user), uintptr_t(computer)};
    MsgConnSendArgsCut(auth->conn, hello, 3);
    uint8_t clientId[16];
    GcApiGetClientId(clientId);
    const uintptr_t build[3] = {2, BuildGetId(), uintptr_t(clientId)};
    MsgConnSendArgs(auth->conn, build, 3);
    if (const uint32_t language = GcSession().language) {
        const uintptr_t args[2] = {22, language};
        MsgConnSendArgs(auth->conn, args, 2);
    }
    MsgConnFlush(auth->conn);
    MsgConnSetDelay(auth->conn, false);
    MsgConnSetQueue(auth->conn, GcApiGetQueue());
    return 1;
}

// Sends on the connection (a stand-in without a message connection sends
// nothing).
void SendOn(GcAuthConn* auth, std::initializer_list<uintptr_t> args) {
    if (auth->conn)
        MsgConnSendArgs(auth->conn, args.begin(), unsigned(args.size()));
}

void SendKeepAlive(GcAuthConn* auth) {
    auth->pingSent = GcSeamsGet().nowMs() | 1;
    auth->heardSincePing = false;
    SendOn(auth, {0, auth->pingSent});
    GcSeamsGet().timerAdd(GC_AUTH_KEEP_ALIVE_SECONDS, GcAuthKeepAlive, auth->connId);
}

// ---------------------------------------------------------------------------
// Receive records: the id word, then the fields in definition order.

class CRecord {
public:
    explicit CRecord(const void* record) : m_at(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t U32() {
        uint32_t value;
        std::memcpy(&value, m_at, 4);
        m_at += 4;
        return value;
    }
    uint64_t U64() {
        uint64_t value;
        std::memcpy(&value, m_at, 8);
        m_at += 8;
        return value;
    }
    IoAddress Address() {
        IoAddress address;
        std::memcpy(&address, Bytes(sizeof(address)), sizeof(address));
        return address;
    }
    const uint8_t* Bytes(unsigned bytes) {
        const uint8_t* at = m_at;
        m_at += bytes;
        return at;
    }
    // A string slot of `units` (the message layer terminates it); copied into
    // dest of at most destUnits.
    void Text(unsigned units, char16_t* dest, unsigned destUnits) {
        StrCopy(dest, reinterpret_cast<const char16_t*>(Bytes(units * 2)), destUnits);
    }
    // A byte array of at most `max` bytes: its count, then the slot.
    const uint8_t* Array(unsigned max, uint32_t* count) {
        *count = U32();
        return Bytes(max);
    }

private:
    const uint8_t* m_at;
};

template <size_t N>
void ReadText(CRecord& r, unsigned units, char16_t (&dest)[N]) {
    r.Text(units, dest, unsigned(N));
}

GcAuthConn* Conn(void* param) {
    return static_cast<GcAuthConn*>(param);
}

uint32_t OnKeepAliveAnswer(const void* record, void* param) {
    GcAuthConn* auth = Conn(param);
    CRecord r(record);
    const uint32_t value = r.U32();
    if (!auth->pingSent || value != auth->pingSent) {
        AUTH_LOG(auth, "Authentication server: keep-alive answer %u does not match", value);
        return 1;
    }
    auth->pingSent = 0;
    return 1;
}

uint32_t OnFirst(const void* record, void* param) {
    GcAuthConn* auth = Conn(param);
    CRecord r(record);
    auth->serverValue = r.U32();
    const uint32_t status = r.U32();
    if (!s_active && (auth->flags & FLAG_WAITING)) {
        s_active = auth;
        SendKeepAlive(auth);
        LoadFilterCrc();
        SendOn(auth, {35, s_filterCrc});
        StopWaiting(auth);
    }
    GcSession().loginStatus = 0;
    GcSession().loginDetail = int32_t(status);
    GcPost(GC_NET_AUTH_STATUS, &status, sizeof(status));
    return 1;
}

uint32_t AuthOnTransResult(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    GcTransComplete(trans, r.U32());
    return 1;
}

uint32_t OnTransText(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    GcTransRecvText(trans, reinterpret_cast<const char16_t*>(r.Bytes(2048 * 2)));
    return 1;
}

uint32_t OnCharacter(const void* record, void* param) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint8_t* key = r.Bytes(16);
    const uint32_t value = r.U32();
    char16_t name[20];
    ReadText(r, 20, name);
    uint32_t bytes = 0;
    const uint8_t* summary = r.Array(GC_CHAR_SUMMARY_MAX, &bytes);
    if (!Gc::GcTransFindWaiting(trans, Gc::TRANS_ACCOUNT_LOGIN))
        return 1;
    if (!name[0]) {
        AUTH_LOG(Conn(param), "Authentication server: character without a name refused");
        return 1;
    }
    GcCharacter probe;
    GcApiGetCharacterByName(name, &probe);
    if (!probe.name[0] && GcSession().characters.Count() >= GC_CHARACTERS_MAX) {
        AUTH_LOG(Conn(param), "Authentication server: more than %u characters refused",
                 GC_CHARACTERS_MAX);
        return 1;
    }
    GcCharacter* entry = GcSessionFindOrAddCharacter(name);
    entry->status = 0;
    entry->summaryBytes = bytes;
    std::memset(entry->summary, 0, sizeof(entry->summary));
    std::memcpy(entry->summary, summary, bytes);
    std::memcpy(entry->key, key, 16);
    entry->value = value;
    return 1;
}

uint32_t OnAddressReply(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t value = r.U32();
    const IoAddress address = r.Address();
    GcTransRecvReply(trans, value, address, r.U32());
    return 1;
}

uint32_t OnMapConnect(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t value1 = r.U32();
    const uint32_t value2 = r.U32();
    const IoAddress address = r.Address();
    const uint32_t value3 = r.U32();
    if (Gc::GcTrans* t = Gc::GcTransFind(trans); t && t->Kind() == Gc::TRANS_MAP_CONNECT) {
        t->OnMapConnect(value1, value2, address, value3);
        t->m_state = Gc::TRANS_STATE_COMPLETE;
    }
    return 1;
}

uint32_t OnFriendState(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    GcFriendUpdateResult result{};
    result.state = r.U32();
    std::memcpy(result.key, r.Bytes(16), 16);
    ReadText(r, 20, result.name2);
    if (Gc::GcTrans* t = Gc::GcTransFind(trans); t && t->m_state == Gc::TRANS_STATE_SENT)
        GcPost(GC_NET_FRIEND_UPDATE, &result, sizeof(result));
    return 1;
}

uint32_t OnFriendNotice(const void* record, void*) {
    CRecord r(record);
    GcFriendNotice notice{};
    notice.value = r.U32();
    std::memcpy(notice.key, r.Bytes(16), 16);
    ReadText(r, 20, notice.name1);
    ReadText(r, 20, notice.name2);
    GcPost(GC_NET_FRIEND_NOTICE, &notice, sizeof(notice));
    return 1;
}

uint32_t OnWhisper(const void* record, void*) {
    CRecord r(record);
    struct {
        uint32_t value;
        char16_t name[20];
        char16_t text[256];
    } notice{};
    notice.value = r.U32();
    ReadText(r, 20, notice.name);
    ReadText(r, 256, notice.text);
    const uint32_t bytes = 4 + 40 + 2 * (StrLen(notice.text) + 1);
    GcPost(GC_NET_WHISPER, &notice, bytes);
    return 1;
}

uint32_t AuthOnServerText(const void* record, void*) {
    CRecord r(record);
    GcServerText text{};
    text.code = r.U32();
    text.value = r.U32();
    ReadText(r, 256, text.text1);
    ReadText(r, 256, text.text2);
    GcPost(GC_NET_SERVER_TEXT, &text, sizeof(text));
    return 1;
}

// False (logged) when the list is full: the server sizes no memory unchecked.
bool AddAccountMessage(CRecord& r, GcAccountMessage* out) {
    *out = GcAccountMessage{};
    out->value = r.U32();
    out->time = OsTimeFromDayMinute(r.U32());
    std::memcpy(out->key, r.Bytes(16), 16);
    ReadText(r, 20, out->name1);
    ReadText(r, 20, out->name2);
    ReadText(r, 256, out->text);
    if (out->text[0] && !TextValidateCoded(out->text)) {
        LogMsg(LOG_ERROR, "Authentication server: account message with a malformed text refused");
        return false;
    }
    if (GcSession().messages.Count() >= GC_ACCOUNT_MESSAGES_MAX) {
        LogMsg(LOG_ERROR, "Authentication server: more than %u account messages refused",
               GC_ACCOUNT_MESSAGES_MAX);
        return false;
    }
    GcSession().messages.Add(*out);
    return true;
}

uint32_t OnAccountMessage(const void* record, void*) {
    CRecord r(record);
    GcAccountMessage message;
    AddAccountMessage(r, &message);
    return 1;
}

uint32_t OnAccountMessageAdded(const void* record, void*) {
    CRecord r(record);
    GcAccountMessage message;
    if (AddAccountMessage(r, &message))
        GcPost(GC_NET_ACCOUNT_MESSAGE, message.key, sizeof(message.key));
    return 1;
}

uint32_t OnAccountMessagesEnd(const void* record, void*) {
    CRecord r(record);
    const uint32_t value = r.U32();
    if (value) {
        GcServerText text{};
        text.code = value;
        GcPost(GC_NET_SERVER_TEXT, &text, sizeof(text));
    } else if (const uint32_t count = GcSession().messages.Count()) {
        GcPost(GC_NET_ACCOUNT_MESSAGES, &count, sizeof(count));
    }
    return 1;
}

uint32_t OnAccountInfo(const void* record, void* param) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    Gc::GcAccountInfo info{};
    info.territory = r.U32();
    info.value = r.U32();
    info.rights1 = r.U64();
    info.rights2 = r.U64();
    std::memcpy(info.accountKey, r.Bytes(16), 16);
    std::memcpy(info.characterKey, r.Bytes(16), 16);
    info.rightsRegion = r.U32();
    info.content = r.Array(4 * GC_CONTENT_MAX * 1, &info.contentBytes);
    info.flag = r.U32();
    info.counter = r.U32();
    if (Gc::GcTrans* t = Gc::GcTransFind(trans))
        t->OnAccountInfo(info);
    Conn(param)->flags |= FLAG_LOGGED_IN;
    return 1;
}

uint32_t OnLoginKind(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t kind = r.U32();
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(trans, Gc::TRANS_ACCOUNT_LOGIN)) {
        t->OnLoginKind(kind);
        GcSession().loginKind = kind;
        GcPost(GC_NET_LOGIN_KIND, &kind, sizeof(kind));
    }
    return 1;
}

uint32_t OnAccountData(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    uint32_t bytes = 0;
    const uint8_t* data = r.Array(GC_ACCOUNT_DATA_MAX, &bytes);
    if (Gc::GcTransFindWaiting(trans, Gc::TRANS_ACCOUNT_LOGIN)) {
        GcSession().accountData.SetCount(0);
        GcSession().accountData.Append(data, bytes);
        GcSession().accountDataError = 0;
    }
    return 1;
}

void EndChatFilter(GcAuthConn* auth) {
    const TArray<uint8_t>& got = auth->filter;
    if (auth->filterOverflow) {
        LogMsg(LOG_ERROR, "Chat-filter download of more than %u bytes refused",
               CHAT_FILTER_MAX_DOWNLOAD);
    } else if (got.Count() >= 8) {
        const uint32_t size = GetU32(got.Ptr());
        const uint32_t crc = GetU32(got.Ptr() + 4);
        const uint32_t packed = got.Count() - 8;
        TArray<uint8_t> plain;
        plain.SetCount(size <= CHAT_FILTER_MAX_BYTES ? size : 0);
        if (size > CHAT_FILTER_MAX_BYTES || packed > size) {
            LogMsg(LOG_ERROR, "Chat-filter download of %u bytes refused", size);
        } else if (size && !CmpDecompress(plain.Ptr(), size, got.Ptr() + 8, packed, nullptr, 0)) {
            LogMsg(LOG_ERROR, "Chat-filter download is corrupt");
        } else if (Crc32(0, plain.Ptr(), size) != crc) {
            LogMsg(LOG_ERROR, "Chat-filter download fails its check");
        } else {
            if (size)
                GcSeamsGet().storeWrite(GC_FILE_CHAT_FILTER, 0, plain.Ptr(), size);
            else
                GcSeamsGet().storeDelete(GC_FILE_CHAT_FILTER);
            s_filterCrc = crc;
            s_filterCrcKnown = true;
        }
    }
    GcSession().chatFilterState = 0;
    auth->filter.SetCount(0);
    auth->filterOverflow = false;
    GcPost(GC_NET_CHAT_FILTER, nullptr, 0);
}

uint32_t OnChatFilter(const void* record, void* param) {
    GcAuthConn* auth = Conn(param);
    CRecord r(record);
    uint32_t bytes = 0;
    const uint8_t* chunk = r.Array(4096, &bytes);
    if (!bytes) {
        EndChatFilter(auth);
    } else if (auth->filterOverflow || auth->filter.Count() + bytes > CHAT_FILTER_MAX_DOWNLOAD) {
        auth->filterOverflow = true;  // refused, logged once at its end
        auth->filter.SetCount(0);
    } else {
        auth->filter.Append(chunk, bytes);
    }
    return 1;
}

uint32_t OnRightsUpdated(const void* record, void*) {
    CRecord r(record);
    r.U32();
    const uint64_t rights1 = r.U64();
    const uint64_t rights2 = r.U64();
    uint32_t bytes = 0;
    const uint8_t* content = r.Array(4 * GC_CONTENT_MAX, &bytes);
    LogMsg(LOG_PERF, "%s", "Gc::RecvAuthSrv_AccountRightsUpdated");
    GcSessionSetRights(rights1, rights2);
    GcSessionSetContent(content, bytes);
    GcPost(GC_NET_RIGHTS_UPDATED, nullptr, 0);
    return 1;
}

uint32_t OnDistrictCounts(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t pairs = r.U32();
    uint32_t items[2 * DISTRICTS];
    std::memcpy(items, r.Bytes(sizeof(items)), sizeof(items));  // each byte field is a record word
    if (Gc::GcTrans* t = Gc::GcTransFind(trans); t && t->Kind() == Gc::TRANS_DISTRICT_COUNTS) {
        t->OnDistrictCounts(pairs, items);
        t->m_state = Gc::TRANS_STATE_COMPLETE;
    }
    return 1;
}

uint32_t OnCompletion(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t value1 = r.U32();
    const uint32_t value2 = r.U32();
    const uint32_t error = r.U32();
    if (Gc::GcTrans* t = Gc::GcTransFind(trans); t && t->m_state == Gc::TRANS_STATE_SENT) {
        t->OnCompletionValues(value1, value2);
        GcTransComplete(trans, error);
    }
    return 1;
}

uint32_t OnShopStatus(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t status = r.U32();
    LogMsg(LOG_PERF, "%s", "Gc::RecvAuthSrv_ShopStatusResponse");
    LogMsg(LOG_PERF, "%s trans %u statusNum %u", "Gc::IGcApiAuth_RecvShopStatus", trans, status);
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(trans, Gc::TRANS_SHOP_CHECKOUT))
        t->OnShopStatus(status);
    return 1;
}

uint32_t OnShopCatalogEnd(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t value = r.U32();
    LogMsg(LOG_PERF, "%s", "Gc::RecvAuthSrv_ShopCatalogGenResponse");
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(trans, Gc::TRANS_SHOP_STATUS)) {
        t->OnShopValue(value);
        t->m_state = Gc::TRANS_STATE_COMPLETE;
    }
    return 1;
}

uint32_t PostPlayerNotice(const void* record, uint32_t code) {
    CRecord r(record);
    GcPlayerNotice notice{};
    notice.a = r.U32();
    notice.b = r.U32();
    notice.c = r.U32();
    notice.d = r.U32();
    ReadText(r, 20, notice.name);
    GcPost(code, &notice, sizeof(notice));
    return 1;
}
uint32_t OnPlayerNotice(const void* record, void*) {
    return PostPlayerNotice(record, GC_NET_PLAYER_NOTICE);
}
uint32_t OnPlayerNotice2(const void* record, void*) {
    return PostPlayerNotice(record, GC_NET_PLAYER_NOTICE_2);
}

uint32_t OnCatalogEntry(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t entryId = r.U32();
    const uint8_t* value = r.Bytes(16);
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(trans, Gc::TRANS_SHOP_STATUS))
        t->OnCatalogEntry(entryId, value);
    return 1;
}

uint32_t OnPromotionBits(const void* record, void*) {
    CRecord r(record);
    const uint32_t trans = r.U32();
    const uint32_t bits = r.U32();
    if (Gc::GcTrans* t = Gc::GcTransFindWaiting(trans, Gc::TRANS_SHOP_PROMOTION_BITS))
        t->OnPromotionBits(bits);
    return 1;
}

// ---------------------------------------------------------------------------
// Definitions

constexpr uint32_t U8 = MSG_FIELD_U8;
constexpr uint32_t U16 = MSG_FIELD_U16;
constexpr uint32_t U32 = MSG_FIELD_U32;
constexpr uint32_t U64 = MSG_FIELD_U64;
constexpr uint32_t Blob(uint32_t n) {
    return MsgFieldWord(MSG_FIELD_BYTES, 0, n);
}
constexpr uint32_t Wide(uint32_t n) {
    return MsgFieldString(n);
}
// A counted array of `count` elements of 1 << code bytes (two words).
constexpr uint32_t ArrayCount(uint32_t count, unsigned code = 0) {
    return MsgFieldWord(MSG_FIELD_VAR_COUNT, code, count);
}
constexpr uint32_t ARRAY_DATA = MsgFieldWord(MSG_FIELD_VAR_BYTES, 0, 0);

#define GC_DEF(name, ...) const uint32_t name[] = {__VA_ARGS__}
#define GC_SEND(name) \
    { name, uint32_t(std::size(name)) }
#define GC_RECV(name, handler) \
    { name, uint32_t(std::size(name)), handler }

// Client to server.
GC_DEF(UP_KEEP_ALIVE, 0, U32);
GC_DEF(UP_HELLO, 1, Wide(32), Wide(32));
GC_DEF(UP_BUILD, 2, U32, Blob(16));
GC_DEF(UP_SHOP_INIT, 4, U32);
GC_DEF(UP_CHANGE_NAME, 5, U32, U32, Blob(20), Blob(20), Wide(64));
GC_DEF(UP_CHAR_DELETE, 7, U32, Wide(20));
GC_DEF(UP_CHAR_SUMMARY, 9, U32, Wide(20), ArrayCount(64), ARRAY_DATA);
GC_DEF(UP_CHAR_PLAY, 10, U32, Wide(20));
GC_DEF(UP_DISTRICT_COUNTS, 11, U32, U32, U32, U32);
GC_DEF(UP_FRIEND_UPDATE, 12, U32, U32, Blob(16));
GC_DEF(UP_LOGOUT, 13, U32);
GC_DEF(UP_PLAYER_STATUS, 14, U32);
GC_DEF(UP_TEXT, 17, Wide(256));
GC_DEF(UP_LANGUAGE, 22, U32);
GC_DEF(UP_RESEND_EMAIL, 23, U32);
GC_DEF(UP_RESET_PASS, 24, U32, Wide(64));
GC_DEF(UP_CHANGE_PASS, 25, U32, U32, Blob(20), Blob(20));
GC_DEF(UP_FRIEND_BY_NAME, 26, U32, U32, Wide(20), Wide(20));
GC_DEF(UP_FRIEND_LOOKUP, 27, U32, Blob(16), Wide(20));
GC_DEF(UP_DATA_CHUNK, 32, U32, ArrayCount(512), ARRAY_DATA);
GC_DEF(UP_DATA_BEGIN, 33, U32, U32);
GC_DEF(UP_FILTER_CRC, 35, U32);
GC_DEF(UP_MAP_KEYED, 37, U32, U32, U32, U32, U32, Blob(16));
GC_DEF(UP_LOGIN_CHOICE, 38, U8);
GC_DEF(UP_SHOP_CATALOG, 39, U32);
GC_DEF(UP_MAP_CONNECT, 41, U32, U32, U32, U32, U32, U32);
GC_DEF(UP_CHAR_RENAME, 42, U32, Wide(20), Wide(20));
GC_DEF(UP_SHOP_CHECKOUT, 44, U32, U64, U32, ArrayCount(128, 2), ARRAY_DATA, ArrayCount(128, 2),
       ARRAY_DATA);
GC_DEF(UP_SHOP_END, 45, U32);
GC_DEF(UP_PROMOTION_BITS, 53, U32);
GC_DEF(UP_CHAR_PAID_RENAME, 55, U32, Wide(20), Wide(20));
GC_DEF(UP_LOGIN, 56, U32, Blob(16), Blob(16), Wide(20), Wide(32));

// Server to client.
GC_DEF(DOWN_KEEP_ALIVE, 0, U32);
GC_DEF(DOWN_FIRST, 1, U32, U32);
GC_DEF(DOWN_RESULT, 3, U32, U32);
GC_DEF(DOWN_TEXT, 4, U32, Wide(2048));
GC_DEF(DOWN_CHARACTER, 7, U32, Blob(16), U32, Wide(20), ArrayCount(64), ARRAY_DATA);
GC_DEF(DOWN_ADDRESS, 8, U32, U32, Blob(24), U32);
GC_DEF(DOWN_MAP_CONNECT, 9, U32, U32, U32, Blob(24), U32);
GC_DEF(DOWN_FRIEND_STATE, 10, U32, U32, Blob(16), Wide(20));
GC_DEF(DOWN_FRIEND_NOTICE, 11, U32, Blob(16), Wide(20), Wide(20));
GC_DEF(DOWN_WHISPER, 12, U32, Wide(20), Wide(256));
GC_DEF(DOWN_SERVER_TEXT, 13, U32, U32, Wide(256), Wide(256));
GC_DEF(DOWN_ACCOUNT_MESSAGE, 16, U32, U32, Blob(16), Wide(20), Wide(20), Wide(256));
GC_DEF(DOWN_ACCOUNT_INFO, 17, U32, U32, U32, U64, U64, Blob(16), Blob(16), U32, ArrayCount(200),
       ARRAY_DATA, U8, U32);
GC_DEF(DOWN_ACCOUNT_MESSAGE_ADDED, 18, U32, U32, Blob(16), Wide(20), Wide(20), Wide(256));
GC_DEF(DOWN_ACCOUNT_MESSAGES_END, 19, U32);
GC_DEF(DOWN_LOGIN_KIND, 20, U32, U32);
GC_DEF(DOWN_ACCOUNT_DATA, 22, U32, ArrayCount(2048), ARRAY_DATA);
GC_DEF(DOWN_CHAT_FILTER, 23, ArrayCount(4096), ARRAY_DATA);
GC_DEF(DOWN_RIGHTS, 24, U32, U64, U64, ArrayCount(200), ARRAY_DATA);
GC_DEF(DOWN_DISTRICTS, 26, U32, MsgFieldWord(MSG_FIELD_STRUCT, 0, DISTRICTS), U8, U8);
GC_DEF(DOWN_COMPLETION, 27, U32, U32, U32, U32);
GC_DEF(DOWN_SHOP_STATUS, 28, U32, U32);
GC_DEF(DOWN_SHOP_CATALOG_END, 29, U32, U32, U32);
GC_DEF(DOWN_PLAYER_NOTICE, 32, U32, U16, U8, U8, Wide(20));
GC_DEF(DOWN_PLAYER_NOTICE_2, 33, U32, U16, U8, U8, Wide(20));
GC_DEF(DOWN_CATALOG_ENTRY, 35, U32, U32, Blob(16));
GC_DEF(DOWN_PROMOTION_BITS, 38, U32, U32);

}  // namespace

const MsgSendDef GC_AUTH_SEND[GC_AUTH_SEND_COUNT] = {GC_SEND(UP_KEEP_ALIVE),
                                                     GC_SEND(UP_HELLO),
                                                     GC_SEND(UP_BUILD),
                                                     GC_SEND(UP_SHOP_INIT),
                                                     GC_SEND(UP_CHANGE_NAME),
                                                     GC_SEND(UP_CHAR_DELETE),
                                                     GC_SEND(UP_CHAR_SUMMARY),
                                                     GC_SEND(UP_CHAR_PLAY),
                                                     GC_SEND(UP_DISTRICT_COUNTS),
                                                     GC_SEND(UP_FRIEND_UPDATE),
                                                     GC_SEND(UP_LOGOUT),
                                                     GC_SEND(UP_PLAYER_STATUS),
                                                     GC_SEND(UP_TEXT),
                                                     GC_SEND(UP_LANGUAGE),
                                                     GC_SEND(UP_RESEND_EMAIL),
                                                     GC_SEND(UP_RESET_PASS),
                                                     GC_SEND(UP_CHANGE_PASS),
                                                     GC_SEND(UP_FRIEND_BY_NAME),
                                                     GC_SEND(UP_FRIEND_LOOKUP),
                                                     GC_SEND(UP_DATA_CHUNK),
                                                     GC_SEND(UP_DATA_BEGIN),
                                                     GC_SEND(UP_FILTER_CRC),
                                                     GC_SEND(UP_MAP_KEYED),
                                                     GC_SEND(UP_LOGIN_CHOICE),
                                                     GC_SEND(UP_SHOP_CATALOG),
                                                     GC_SEND(UP_MAP_CONNECT),
                                                     GC_SEND(UP_CHAR_RENAME),
                                                     GC_SEND(UP_SHOP_CHECKOUT),
                                                     GC_SEND(UP_SHOP_END),
                                                     GC_SEND(UP_PROMOTION_BITS),
                                                     GC_SEND(UP_CHAR_PAID_RENAME),
                                                     GC_SEND(UP_LOGIN)};

const MsgRecvDef GC_AUTH_RECV[GC_AUTH_RECV_COUNT] = {
    GC_RECV(DOWN_KEEP_ALIVE, OnKeepAliveAnswer),
    GC_RECV(DOWN_FIRST, OnFirst),
    GC_RECV(DOWN_RESULT, AuthOnTransResult),
    GC_RECV(DOWN_TEXT, OnTransText),
    GC_RECV(DOWN_CHARACTER, OnCharacter),
    GC_RECV(DOWN_ADDRESS, OnAddressReply),
    GC_RECV(DOWN_MAP_CONNECT, OnMapConnect),
    GC_RECV(DOWN_FRIEND_STATE, OnFriendState),
    GC_RECV(DOWN_FRIEND_NOTICE, OnFriendNotice),
    GC_RECV(DOWN_WHISPER, OnWhisper),
    GC_RECV(DOWN_SERVER_TEXT, AuthOnServerText),
    GC_RECV(DOWN_ACCOUNT_MESSAGE, OnAccountMessage),
    GC_RECV(DOWN_ACCOUNT_INFO, OnAccountInfo),
    GC_RECV(DOWN_ACCOUNT_MESSAGE_ADDED, OnAccountMessageAdded),
    GC_RECV(DOWN_ACCOUNT_MESSAGES_END, OnAccountMessagesEnd),
    GC_RECV(DOWN_LOGIN_KIND, OnLoginKind),
    GC_RECV(DOWN_ACCOUNT_DATA, OnAccountData),
    GC_RECV(DOWN_CHAT_FILTER, OnChatFilter),
    GC_RECV(DOWN_RIGHTS, OnRightsUpdated),
    GC_RECV(DOWN_DISTRICTS, OnDistrictCounts),
    GC_RECV(DOWN_COMPLETION, OnCompletion),
    GC_RECV(DOWN_SHOP_STATUS, OnShopStatus),
    GC_RECV(DOWN_SHOP_CATALOG_END, OnShopCatalogEnd),
    GC_RECV(DOWN_PLAYER_NOTICE, OnPlayerNotice),
    GC_RECV(DOWN_PLAYER_NOTICE_2, OnPlayerNotice2),
    GC_RECV(DOWN_CATALOG_ENTRY, OnCatalogEntry),
    GC_RECV(DOWN_PROMOTION_BITS, OnPromotionBits)};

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
        case GC_CB_CONNECT_FAILED: {
            const IoAddress none{};
            GcAuthSaveCachedServer(none);
            return 0;
        }
        case GC_CB_CONNECTED: {
            if (s_active)
                return 0;
            const auto* notice = static_cast<const GcConnNotice*>(data);
            auth = new GcAuthConn{notice->connId, socket, nullptr, 0, FLAG_WAITING, 0,
                                  false,          {},     false,   {}};
            uint32_t paramBytes = 0;
            const MsgDhParams* params = MsgDhGetParams(&paramBytes);
            auth->conn = MsgConnCreate(socket, GC_PROTOCOL_AUTH, Handshake, paramBytes, params,
                                       MSG_KEY_BYTES, notice->random);
            if (!auth->conn) {
                delete auth;
                return 0;
            }
            s_authConns.Add(auth);
            ++s_waiting;
            *user = auth;
            GcAuthSaveCachedServer(notice->address);
            return 1;
        }
        case GC_CB_CLOSED:
            if (auth) {
                if (!(auth->flags & (FLAG_LOGGED_IN | FLAG_ENDED)))
                    LogMsg(LOG_ERROR, "Authentication server closed or reset connection %u %s",
                           auth->connId,
                           auth->flags & FLAG_WAITING ? "before it answered the key exchange"
                                                      : "while not logged in");
                Closing(auth, true);
            }
            return 0;
        case GC_CB_RELEASE:
            if (!auth)
                return 0;
            Closing(auth, false);
            ReportRepeats(auth);
            MsgConnDestroy(auth->conn, false, 0);
            for (unsigned i = 0; i < s_authConns.Count(); ++i)
                if (s_authConns[i] == auth)
                    s_authConns.DeleteUnordered(i);
            delete auth;
            *user = nullptr;
            return 0;
        case GC_CB_BYTES:
            if (!auth || (auth->flags & FLAG_ENDED))
                return 0;  // bytes queued behind a bad message: reported once
            auth->heardSincePing = true;
            if (!MsgConnReceive(auth->conn, data, bytes, auth)) {
                auth->flags |= FLAG_ENDED;
                // A refusal was logged with the server's code: the failed
                // receive it ends in is no bad message.
                if (!(auth->flags & FLAG_REFUSED))
                    LogMsg(LOG_ERROR, "Authentication server sent a bad message (code %u)",
                           MsgConnGetError(auth->conn));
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
    GcAuthConn* auth = s_active;
    if (!auth || auth->connId != timer.userValue)
        return;
    if (auth->pingSent && !auth->heardSincePing) {
        // A whole keep-alive period without a word: the server is gone.
        LogMsg(LOG_ERROR, "Authentication server silent for %u s; connection dropped",
               uint32_t(GC_AUTH_KEEP_ALIVE_SECONDS));
        auth->flags |= FLAG_ENDED;
        Closing(auth, true);
        IoSocketDisconnect(auth->socket, 0);
        return;
    }
    SendKeepAlive(auth);
}

void GcAuthDropWaiting() {
    if (s_active)
        return;
    for (GcAuthConn* auth : s_authConns)
        if (auth->flags & FLAG_WAITING) {
            LogMsg(LOG_ERROR,
                   "Authentication server accepted connection %u but never answered; dropped",
                   auth->connId);
            StopWaiting(auth);
            auth->flags |= FLAG_ENDED;
        }
    GcConnDropAuthConnect();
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
    IoAddress cached;
    GcAuthGetCachedServer(&cached);
    if (GcConnSelectAuthServer(generation, &cached) && s_active) {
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

void GcAuthSetLoggedIn(bool on) {
    if (!s_active)
        return;
    if (on)
        s_active->flags |= FLAG_LOGGED_IN;
    else
        s_active->flags &= ~FLAG_LOGGED_IN;
}

uint32_t GcAuthGetServerValue() {
    return s_active ? s_active->serverValue : 0;
}

void GcAuthGetCachedServer(IoAddress* out) {
    if (!s_cacheLoaded) {
        std::memset(&s_cached, 0, sizeof(s_cached));
        TArray<uint8_t> record;
        if (GcSeamsGet().storeRead(GC_FILE_CLIENT, 2, &record) && record.Count() == 28 &&
            uint32_t(TimeGetSeconds() - GetU32(record.Ptr() + 24)) <= CACHE_MAX_AGE_SECONDS)
            std::memcpy(&s_cached, record.Ptr(), sizeof(s_cached));
    }
    *out = s_cached;
}

void GcAuthSaveCachedServer(const IoAddress& address) {
    if (s_cacheLoaded && !std::memcmp(&s_cached, &address, sizeof(address)))
        return;
    uint8_t record[28];
    std::memcpy(record, &address, sizeof(address));
    AuthPutU32(record + 24, TimeGetSeconds());
    GcSeamsGet().storeWrite(GC_FILE_CLIENT, 2, record, sizeof(record));
    s_cached = address;
    s_cacheLoaded = true;
}

MsgConn* GcAuthGetConn() {
    return s_active ? s_active->conn : nullptr;
}

void GcApiGetClientId(uint8_t out[16]) {
    ASSERT_TEXT(out, "guid");
    if (!s_clientIdDone)
        MakeClientId();
    std::memcpy(out, s_clientId, 16);
}

void GcAuthFuzzReceive(const MsgRecvDef& def, const void* record) {
    static GcAuthConn standIn{1, nullptr, nullptr, 0, 0, 0, false, {}, false, {}};
    if (!s_active)
        s_active = &standIn;
    def.handler(record, s_active);
}

void GcAuthFuzzReset() {
    if (s_active && !s_active->conn) {
        s_active->filter.SetCount(0);
        s_active->filterOverflow = false;
        for (auto& repeat : s_active->repeats)
            repeat = {};
        s_active = nullptr;
    }
    GcSession().messages.SetCount(0);
    GcSession().content.SetCount(0);
    GcSession().characters.SetCount(0);
}

// Tests: the next process state of the files.
void GcAuthForgetFiles() {
    s_clientIdDone = false;
    s_cacheLoaded = false;
    s_filterCrcKnown = false;
    s_filterCrc = 0;
}

// ---------------------------------------------------------------------------
// Senders

namespace {

// Names and texts come from the player or the server: each is cut to its
// field rather than refused by the packer.
void SendArgs(std::initializer_list<uintptr_t> args) {
    if (MsgConn* conn = GcAuthGetConn())
        MsgConnSendArgsCut(conn, args.begin(), unsigned(args.size()));
}

void LogSender(const char* name) {
    LogMsg(LOG_PERF, "%s", name);
}

uintptr_t P(const void* p) {
    return uintptr_t(p);
}

}  // namespace

void GcAuthCmdSendShopInit(uint32_t trans) {
    SendArgs({4, trans});
}
void GcAuthCmdSendAccountChangeName(uint32_t trans, const uint8_t oldHash[20],
                                    const uint8_t newHash[20], const char16_t* newName) {
    LogSender("Gc::GcAuthCmdSendAccountChangeName");
    uint32_t nonce = 0;
    RandomPoolGet(sizeof(nonce), &nonce);
    uint8_t proof[LOGIN_DIGEST_BYTES];
    HashLoginProof(nonce, GcAuthGetServerValue(), oldHash, proof);
    SendArgs({5, trans, nonce, P(proof), P(newHash), P(newName)});
}
void GcAuthCmdSendCharacterDelete(uint32_t trans, const char16_t* name) {
    SendArgs({7, trans, P(name)});
}
void GcAuthCmdSendCharacterSummary(uint32_t trans, const char16_t* name, uint32_t bytes,
                                   const uint8_t* data) {
    SendArgs({9, trans, P(name), bytes, P(data)});
}
void GcAuthCmdSendCharacterPlay(uint32_t trans, const char16_t* name) {
    SendArgs({10, trans, P(name)});
}
void GcAuthCmdSendDistrictCounts(uint32_t trans, uint32_t value1, uint32_t value2,
                                 uint32_t value3) {
    SendArgs({11, trans, value1, value3, value2});
}
void GcAuthCmdSendFriendUpdate(uint32_t trans, uint32_t state, const uint8_t key[16]) {
    // The friend's identifier stays out of the log.
    LogMsg(LOG_DEBUG, "GcAuthCmdSendFriendUpdate trans %u; new state %u", trans, state);
    SendArgs({12, trans, state, P(key)});
}
void GcAuthCmdSendLogout() {
    SendArgs({13, 0});
}
void GcAuthCmdSendPlayerStatus(uint32_t status) {
    SendArgs({14, status});
}
void GcAuthCmdSendText(const char16_t* text) {
    SendArgs({17, P(text)});
}
void GcAuthCmdSendLanguage(uint32_t language) {
    SendArgs({22, language});
}
void GcAuthCmdSendAccountResendEmail(uint32_t trans) {
    LogSender("Gc::GcAuthCmdSendAccountResendEmail");
    SendArgs({23, trans});
}
void GcAuthCmdSendAccountResetPass(uint32_t trans, const char16_t* emailOrName) {
    LogSender("Gc::GcAuthCmdSendAccountResetPass");
    SendArgs({24, trans, P(emailOrName)});
}
void GcAuthCmdSendAccountChangePass(uint32_t trans, const uint8_t oldHash[20],
                                    const uint8_t newHash[20]) {
    LogSender("Gc::GcAuthCmdSendAccountChangePass");
    uint32_t nonce = 0;
    RandomPoolGet(sizeof(nonce), &nonce);
    uint8_t proof[LOGIN_DIGEST_BYTES];
    HashLoginProof(nonce, GcAuthGetServerValue(), oldHash, proof);
    SendArgs({25, trans, nonce, P(proof), P(newHash)});
}
void GcAuthCmdSendFriendUpdateByName(uint32_t trans, uint32_t state, const char16_t* name1,
                                     const char16_t* name2) {
    SendArgs({26, trans, state, P(name1), P(name2)});
}
void GcAuthCmdSendFriendLookup(uint32_t trans, const uint8_t key[16], const char16_t* name) {
    SendArgs({27, trans, P(key), P(name)});
}
void GcAuthCmdSendAccountData(uint32_t trans, uint32_t bytes, const uint8_t* data) {
    SendArgs({33, trans, bytes});
    for (uint32_t at = 0; at < bytes; at += MSG_FIELD_BYTES_SMALL) {
        const uint32_t chunk =
            bytes - at < MSG_FIELD_BYTES_SMALL ? bytes - at : MSG_FIELD_BYTES_SMALL;
        SendArgs({32, trans, chunk, P(data + at)});
    }
}
void GcAuthCmdSendMapConnectKeyed(uint32_t trans, uint32_t mapValue, uint32_t value2,
                                  uint32_t value3, uint32_t territory, const uint8_t key2[16]) {
    SendArgs({37, trans, mapValue, value2, value3, territory, P(key2)});
}
void GcAuthCmdSendLoginChoice(uint32_t choice) {
    SendArgs({38, choice & 0xff});
}
void GcAuthCmdSendShopCatalog(uint32_t trans) {
    SendArgs({39, trans});
}
void GcAuthCmdSendMapConnect(uint32_t trans, uint32_t mapValue, uint32_t value2, uint32_t value3,
                             uint32_t territory, uint32_t value5) {
    SendArgs({41, trans, mapValue, value2, value3, territory, value5});
}
void GcAuthCmdSendCharacterRename(uint32_t trans, const char16_t* oldName,
                                  const char16_t* newName) {
    LogSender("Gc::GcAuthCmdSendCharacterRename");
    SendArgs({42, trans, P(oldName), P(newName)});
}
void GcAuthCmdSendShopCheckout(uint32_t trans, uint64_t platformUserId, uint32_t value,
                               uint32_t count, const uint32_t* array1, const uint32_t* array2) {
    LogMsg(LOG_PERF, "%s transId %u", "Gc::GcAuthCmdSendShopCheckout", trans);
    SendArgs({44, trans, P(&platformUserId), value, count, P(array1), count, P(array2)});
}
void GcAuthCmdSendShopEnd(uint32_t trans) {
    LogSender("Gc::GcAuthCmdSendShopEnd");
    SendArgs({45, trans});
}
void GcAuthCmdSendShopGetPromotionBits(uint32_t trans) {
    LogSender("Gc::GcAuthCmdSendShopGetPromotionBits");
    SendArgs({53, trans});
}
void GcAuthCmdSendCharacterPaidRename(uint32_t trans, const char16_t* oldName,
                                      const char16_t* newName) {
    LogSender("Gc::GcAuthCmdSendCharacterPaidRename");
    SendArgs({55, trans, P(oldName), P(newName)});
}
void GcAuthCmdSendAccountLogin(uint32_t trans, const uint8_t portalUserId[16],
                               const uint8_t loginToken[16], const char16_t* characterName,
                               const char16_t* provider) {
    SendArgs({56, trans, P(portalUserId), P(loginToken), P(characterName), P(provider)});
}
