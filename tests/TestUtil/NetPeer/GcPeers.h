// The authentication and game servers as scripted peers, for tests of the
// network client and of everything built on its connections.
//
// The peers' tables are the server side of what the client registers:
// protocol 3 as the net client registers it, protocol 0 as every game module
// and the net client register it. A client opens each connection with its
// connect data (16 bytes to the authentication server, 64 to a game
// server); the scripts made here start by taking those bytes (CNetPeer::Raw)
// and answering the key exchange.
#pragma once

#include "Vh/Char/CharMsg.h"
#include "Vh/Net/Cli/GcInt.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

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
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.recv, m.recv + m.recvCount);
        return all;
    }();
    static const std::vector<MsgSendDef> send = [] {
        std::vector<MsgSendDef> all(GC_GAME_SEND, GC_GAME_SEND + GC_GAME_SEND_COUNT);
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.send, m.send + m.sendCount);
        return all;
    }();
    static const CNetPeerTables tables(GC_PROTOCOL_GAME, recv.data(), unsigned(recv.size()),
                                       send.data(), unsigned(send.size()));
    return tables;
}

// A script that takes the connect data and completes the key exchange.
inline CNetPeerScript GcAuthPeerScript() {
    CNetPeerScript script;
    script.ExpectRaw(GC_AUTH_CONNECT_BYTES).Handshake();
    return script;
}
inline CNetPeerScript GcGamePeerScript() {
    CNetPeerScript script;
    script.ExpectRaw(GC_GAME_CONNECT_BYTES).Handshake();
    return script;
}

// "127.0.0.1:PORT" of a peer, as GcApiSetAuthServer takes it.
inline std::u16string GcPeerAddressText(const CNetPeer& peer) {
    std::string text = "127.0.0.1:" + std::to_string(peer.Port());
    return std::u16string(text.begin(), text.end());
}
