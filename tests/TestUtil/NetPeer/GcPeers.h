// The authentication and game servers as scripted peers, for tests of the
// network client and of everything built on its connections.
//
// The peers' tables are the server side of what the client registers:
// protocol 3 as the net client registers it, protocol 0 as every game module,
// the agent block and the net client register it. A client opens each connection with its
// connect data (16 bytes to the authentication server, 64 to a game
// server); the scripts made here start by taking those bytes (CNetPeer::Raw)
// and answering the key exchange.
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Net/Cli/GcInt.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <cstring>
#include <string>
#include <vector>

inline const CNetPeerTables& GcAuthPeerTables() {
    static const CNetPeerTables tables(GC_PROTOCOL_AUTH, GC_AUTH_RECV, GC_AUTH_RECV_COUNT,
                                       GC_AUTH_SEND, GC_AUTH_SEND_COUNT);
    return tables;
}

inline const CNetPeerTables& GcGamePeerTables() {
    static const std::vector<MsgRecvDef> recv = [] {
        std::vector<MsgRecvDef> all(GC_GAME_RECV, GC_GAME_RECV + GC_GAME_RECV_COUNT);
        all.insert(all.end(), AGENT_MSG_RECV, AGENT_MSG_RECV + AGENT_MSG_RECV_COUNT);
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.recv, m.recv + m.recvCount);
        return all;
    }();
    static const std::vector<MsgSendDef> send = [] {
        std::vector<MsgSendDef> all(GC_GAME_SEND, GC_GAME_SEND + GC_GAME_SEND_COUNT);
        all.insert(all.end(), AGENT_MSG_SEND, AGENT_MSG_SEND + AGENT_MSG_SEND_COUNT);
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.send, m.send + m.sendCount);
        return all;
    }();
    static const CNetPeerTables tables(GC_PROTOCOL_GAME, recv.data(), unsigned(recv.size()),
                                       send.data(), unsigned(send.size()));
    return tables;
}

// A script that takes the connect data, completes the key exchange and
// takes the client's hello (user and computer name, build and client id).
inline CNetPeerScript GcAuthPeerScript() {
    CNetPeerScript script;
    script.ExpectRaw(GC_AUTH_CONNECT_BYTES).Handshake().ExpectId(1).ExpectId(2);
    return script;
}
inline CNetPeerScript GcGamePeerScript() {
    CNetPeerScript script;
    script.ExpectRaw(GC_GAME_CONNECT_BYTES).Handshake();
    return script;
}

// The game server's round-trip sample (message 13, in ms): the client keeps
// the last GC_PING_SAMPLES samples of at most GC_PING_MAX_MS (GcApiGetPing).
constexpr uint32_t GC_GAME_PEER_PING_ID = 13;
inline NetPeerMsg GcGamePeerPing(uint32_t ms) {
    return {GC_GAME_PEER_PING_ID, {ms}};
}

// The net client's own game messages registered on the game protocol unless
// they are already; true when this call registered them. They cannot be
// taken away alone: the caller that registered them unregisters the
// protocol's channel (the register-once helpers look again on every call).
inline bool GcGameRegisterOnce() {
    CMsgChannel* channel = MsgChannelAcquire(GC_PROTOCOL_GAME, 0, nullptr);
    const bool found = channel && MsgChannelFindRecvDef(channel, GC_GAME_PEER_PING_ID);
    if (channel)
        MsgChannelRelease(channel);
    if (found)
        return false;
    GcGameInitialize();
    return true;
}

// "127.0.0.1:PORT" of a peer, as GcApiSetAuthServer takes it.
inline std::u16string GcPeerAddressText(const CNetPeer& peer) {
    std::string text = "127.0.0.1:" + std::to_string(peer.Port());
    return std::u16string(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// The scripted authentication server's login: what it tells the client.

struct GcAuthPeerCharacter {
    std::u16string name;
    std::string summary;  // at most 64 bytes
    std::string key = std::string(16, 'c');
    uint32_t value = 0;
};

struct GcAuthPeerAccount {
    uint32_t serverValue = 0x5eed;
    uint32_t status = 0;
    uint32_t territory = 2;
    uint32_t accountValue = 9;
    uint64_t rights1 = 0x0102030405060708;
    uint64_t rights2 = 0x1112131415161718;
    std::string accountKey = std::string(16, 'a');
    std::string characterKey = std::string(16, 'k');
    uint32_t rightsRegion = 3;
    std::vector<std::pair<uint16_t, uint16_t>> content;  // (type, count), in wire order
    uint32_t flag = 1;
    uint32_t counter = 4;
    uint32_t loginKind = 1;
    std::vector<GcAuthPeerCharacter> characters;
    std::string accountData;
    uint32_t value1 = 31;
    uint32_t value2 = 32;
    uint32_t error = 0;  // the login's error (message 27)
};

inline std::string GcPeerU64(uint64_t value) {
    std::string out;
    for (unsigned i = 0; i < 8; ++i)
        out.push_back(char(value >> (8 * i)));
    return out;
}

// The first server message; the client answers with its keep-alive and its
// chat-filter checksum.
inline CNetPeerScript& GcAuthPeerGreet(CNetPeerScript& script, const GcAuthPeerAccount& account) {
    return script.Send(1, {account.serverValue, account.status}).ExpectId(0).ExpectId(35);
}

// The login request (56) answered with account information (17), login
// kind (20), one message 7 per character, the account data (22) and the end
// of the login (27).
inline CNetPeerScript& GcAuthPeerLogin(CNetPeerScript& script, const GcAuthPeerAccount& account) {
    return script.Reply(56, [account](const NetPeerMsg& request) {
        const uint32_t trans = request.values[0].value;
        std::string content;
        for (const auto& [type, count] : account.content)
            for (uint32_t word = uint32_t(type) | uint32_t(count) << 16, i = 0; i < 4; ++i)
                content.push_back(char(word >> (8 * i)));
        std::vector<NetPeerMsg> out;
        out.push_back({17,
                       {trans, account.territory, account.accountValue, GcPeerU64(account.rights1),
                        GcPeerU64(account.rights2), account.accountKey, account.characterKey,
                        account.rightsRegion, content, account.flag, account.counter}});
        out.push_back({20, {trans, account.loginKind}});
        for (const GcAuthPeerCharacter& c : account.characters)
            out.push_back({7, {trans, c.key, c.value, c.name, c.summary}});
        out.push_back({22, {trans, account.accountData}});
        out.push_back({27, {trans, account.value1, account.value2, account.error}});
        return out;
    });
}

// A request answered by message 3 with the given error.
inline CNetPeerScript& GcAuthPeerResult(CNetPeerScript& script, uint32_t id, uint32_t error) {
    return script.Reply(id, [error](const NetPeerMsg& request) {
        return std::vector<NetPeerMsg>{{3, {request.values[0].value, error}}};
    });
}

// ---------------------------------------------------------------------------
// The scripted authentication server's shop: the store opens (4, answered
// by message 3), asks for the catalogue (39: one message 35 per item with
// its product code and four amounts, one per currency slot, then 29 with
// the currency in force; its third word is unused) and closes (45).

struct GcAuthPeerShopItem {
    uint32_t productCode = 0;
    float amounts[4] = {};
};

inline CNetPeerScript& GcAuthPeerShopOpen(CNetPeerScript& script, uint32_t error = 0) {
    return GcAuthPeerResult(script, 4, error);
}

inline CNetPeerScript& GcAuthPeerShopCatalog(CNetPeerScript& script,
                                             std::vector<GcAuthPeerShopItem> items,
                                             uint32_t currency = 0) {
    return script.Reply(39, [items = std::move(items), currency](const NetPeerMsg& m) {
        const uint32_t trans = m.values[0].value;
        std::vector<NetPeerMsg> out;
        for (const GcAuthPeerShopItem& item : items) {
            std::string amounts(sizeof item.amounts, '\0');
            std::memcpy(amounts.data(), item.amounts, sizeof item.amounts);
            out.push_back({35, {trans, item.productCode, amounts}});
        }
        out.push_back({29, {trans, currency, 0u}});
        return out;
    });
}

inline CNetPeerScript& GcAuthPeerShopEnd(CNetPeerScript& script) {
    return GcAuthPeerResult(script, 45, 0);
}
