// The game connection with a capture on both ends: a keyed message
// connection of protocol 0 whose server side is a scripted peer's session
// (tests/TestUtil/NetPeer). Open makes it the connection the game modules'
// senders write to (CharMsgSetConn); Deliver hands it a server message as
// the peer packs it; Sent and SentPlain read back what the client sent.
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/Char/CharMsg.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CGameConn {
public:
    CGameConn() = default;
    ~CGameConn() {
        Close();
    }
    CGameConn(const CGameConn&) = delete;
    CGameConn& operator=(const CGameConn&) = delete;

    // A fresh connection, keyed with the peer (the old one is dropped).
    void Open(const CNetPeerTables& tables) {
        Close();
        m_written.clear();
        m_session = std::make_unique<CNetPeerSession>(tables);
        m_output = {Write, &m_written};
        uint32_t bytes = 0;
        const MsgDhParams* params = MsgDhGetParams(&bytes);
        m_conn = MsgConnCreateOutput(&m_output, CHAR_MSG_PROTOCOL, Callback, bytes, params, 0, nullptr);
        ASSERT_NE(m_conn, nullptr);
        std::string reply;
        ASSERT_TRUE(m_session->Accept(&m_written, &reply, "game session key 20b"));
        ASSERT_EQ(MsgConnReceive(m_conn, reply.data(), uint32_t(reply.size()), nullptr), 1u);
        m_plain.Init("game session key 20b");
        CharMsgSetConn(m_conn);
    }
    void Close() {
        if (!m_conn)
            return;
        if (CharMsgGetConn() == m_conn)
            CharMsgSetConn(nullptr);
        MsgConnDestroy(m_conn, false, 0);
        m_conn = nullptr;
    }
    // The server sends one message; the connection's answer.
    uint32_t Deliver(uint32_t id, const NetPeerValues& values) {
        const std::string bytes = m_session->Send(id, values);
        EXPECT_FALSE(bytes.empty()) << "the peer could not pack message " << id;
        return MsgConnReceive(m_conn, bytes.data(), uint32_t(bytes.size()), nullptr);
    }
    uint32_t DeliverPlain(const std::string& plain) {
        const std::string bytes = m_session->Encrypt(plain);
        return MsgConnReceive(m_conn, bytes.data(), uint32_t(bytes.size()), nullptr);
    }
    // The client's messages as the peer reads them.
    std::vector<NetPeerMsg> Sent() {
        MsgConnFlush(m_conn);
        std::vector<NetPeerMsg> out;
        std::string error;
        EXPECT_EQ(m_session->Receive(m_written, &out, &error), NET_PEER_UNPACK_OK) << error;
        m_written.clear();
        return out;
    }
    // The client's plain bytes since the last look (the peer's session reads
    // them too, so that its stream stays in step).
    std::string SentPlain() {
        MsgConnFlush(m_conn);
        std::string plain = m_written;
        m_plain.Crypt(&plain);
        std::vector<NetPeerMsg> ignored;
        std::string error;
        EXPECT_EQ(m_session->Receive(m_written, &ignored, &error), NET_PEER_UNPACK_OK) << error;
        m_written.clear();
        return plain;
    }

protected:
    static void Write(void* param, const void* data, uint32_t bytes) {
        static_cast<std::string*>(param)->append(static_cast<const char*>(data), bytes);
    }
    static uint32_t Callback(void*, uint32_t code) {
        return code == 0;
    }

    std::string m_written;
    MsgConnOutput m_output{};
    MsgConn* m_conn = nullptr;
    std::unique_ptr<CNetPeerSession> m_session;
    CNetPeerCipher m_plain;
};
