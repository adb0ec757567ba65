// Message connections over loopback sockets of the I/O executive against the
// scripted peer: round trips, and every fault the peer can stage.
#include "Net/Msg/Msg.h"

#include "Base/Os/Io.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/Net/Msg/MsgTestUtil.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// The client side: a socket of the executive feeding one connection. All
// connection calls run under the state's lock, so the test thread's sends
// and the workers' receives never overlap.
struct Client {
    CTestState state;
    NtConn* sock = nullptr;
    MsgConn* conn = nullptr;
    MsgCollector collector;
    bool connected = false;
    bool failed = false;  // a receive failed
    bool closed = false;
};

// The Client pointer reaches the first notification in the socket info, as the value given to
// IoSocketConnect, and is then stored through userData, where the read and close notifications
// find it. Changes to the client go through state.Change, so they are serialized with the test
// thread and its waits can see them.
uint32_t Notify(NtConn* sock, uint32_t code, void* info, uintptr_t* userData) {
    switch (code) {
        // Only closed is set: Connect's wait ends with connected still false, so its last
        // assertion fails, and TearDown's wait for closed passes although there is no socket to
        // disconnect.
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            auto* client = reinterpret_cast<Client*>(static_cast<IoSocketInfo*>(info)->userData);
            client->state.Change([&] { client->closed = true; });
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            auto* client = reinterpret_cast<Client*>(static_cast<IoSocketInfo*>(info)->userData);
            *userData = reinterpret_cast<uintptr_t>(client);
            // Socket, flag and connection are set in one locked step, so a test thread woken by
            // connected finds conn already filled in.
            client->state.Change([&] {
                client->sock = sock;
                client->connected = true;
                client->conn =
                    MsgConnCreate(sock, SAMPLE_PROTOCOL, SampleHandshake, MSG_DH_PARAMS_BYTES,
                                  MsgDhGetParams(nullptr), 0, nullptr);
            });
            return 1;
        }
        case NOTIFY_SOCKET_READ: {
            auto* client = reinterpret_cast<Client*>(*userData);
            auto* read = static_cast<IoSocketReadInfo*>(info);
            uint32_t result = 0;
            // The whole buffer is reported as consumed whatever the outcome, so the connection
            // itself has to keep the start of a record that ends in a later read. Once a test has
            // destroyed conn, further bytes give result 0 and count as a failed receive.
            client->state.Change([&] {
                read->consumed = read->bytes;
                result = client->conn ? MsgConnReceive(client->conn, read->buffer, read->bytes,
                                                       &client->collector)
                                      : 0;
                if (!result) {
                    client->failed = true;
                    IoSocketDisconnect(sock, 0);
                }
            });
            return result;
        }
        case NOTIFY_SOCKET_WRITTEN:
            return 1;
        case NOTIFY_SOCKET_CLOSED: {
            auto* client = reinterpret_cast<Client*>(*userData);
            // Dropping conn and setting closed in one step keeps a thread woken by closed from
            // seeing a stale connection. The client's sock keeps its old value after the delete
            // below, which is why TearDown looks at closed before using it.
            client->state.Change([&] {
                MsgConnDestroy(client->conn, false, 0);
                client->conn = nullptr;
                client->closed = true;
            });
            IoSocketDelete(sock);
            return 0;
        }
        default:
            return 0;
    }
}

class MsgLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        SampleRegister();
    }
    // The notifications hold a pointer to m_client, a member of the fixture, so the close must
    // have arrived before the fixture goes away and the executive stops. A test that never
    // connected skips the wait, since nothing would set closed.
    void TearDown() override {
        if (m_started) {
            m_client.state.Change([&] {
                if (m_client.sock && !m_client.closed)
                    IoSocketDisconnect(m_client.sock, 0);
            });
            EXPECT_TRUE(m_client.state.WaitUntil([&] { return m_client.closed; }));
        }
        IoShutdown();
    }

    // The outcome arrives through Notify, so this waits for connected or closed, whichever comes
    // first. Flags left from an earlier connection would end the wait at once; a test that
    // connects again must reset them first.
    void Connect(const CNetPeer& peer) {
        IoAddress addr{};
        addr.family = AF_INET;
        addr.port = htons(peer.Port());
        addr.address = htonl(INADDR_LOOPBACK);
        uint32_t cancelId = 0;
        IoSocketConnect(&cancelId, &addr, Notify, 0, reinterpret_cast<uintptr_t>(&m_client),
                        nullptr, 0, 0, 0, 0, 0);
        m_started = true;
        ASSERT_TRUE(
            m_client.state.WaitUntil([&] { return m_client.connected || m_client.closed; }));
        ASSERT_TRUE(m_client.connected);
    }
    // True only for exactly one handshake callback, with code 0. A server code of 7 leaves codes
    // at {7} and gives false, as does a close before the callback.
    bool WaitKeyed() {
        return m_client.state.WaitUntil([&] {
            return !m_client.collector.codes.empty() || m_client.closed;
        }) && m_client.state.Read([&] {
            return m_client.collector.codes == std::vector<uint32_t>{0};
        });
    }
    // The wait ends at count or more, but the result asks for equality: with 3 messages present,
    // WaitMessages(2) is false. Use it where the script cannot have sent more yet. An early close
    // also ends the wait, and the number collected then decides.
    bool WaitMessages(size_t count) {
        return m_client.state.WaitUntil([&] {
            return m_client.collector.messages.size() >= count || m_client.closed;
        }) && m_client.state.Read([&] { return m_client.collector.messages.size() == count; });
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        const std::string record = ValuesToRecord(id, values);
        m_client.state.Change([&] {
            // A fatal assertion returns from the lambda alone; that skips MsgConnSend for a null
            // connection, while the caller of Send runs on.
            ASSERT_NE(m_client.conn, nullptr);
            MsgConnSend(m_client.conn, uint32_t(record.size()), record.data());
        });
    }
    void Flush() {
        m_client.state.Change([&] {
            if (m_client.conn)
                MsgConnFlush(m_client.conn);
        });
    }
    // The copy is taken under the lock, so a test can index it while receives go on.
    std::vector<NetPeerMsg> Messages() {
        return m_client.state.Read([&] { return m_client.collector.messages; });
    }

    Client m_client;
    bool m_started = false;
};

const NetPeerValues TEXT_VALUES = {std::u16string(u"over the wire")};
// The third value, 2, is the group's item count; the items follow flat as (x, 1) and (yz, 2).
const NetPeerValues ROSTER_VALUES = {5u, std::u16string(u"ab"), 2u, std::u16string(u"x"),
                                     1u, std::u16string(u"yz"), 2u};

}  // namespace

TEST_F(MsgLoopbackTest, MessagesRoundTrip) {
    CNetPeerScript script;
    script.Handshake()
        .Send(SAMPLE_DOWN_INTS, {1u, 2u, 3u})
        .Send(SAMPLE_DOWN_TEXT, TEXT_VALUES)
        .Expect(SAMPLE_UP_HELLO, {42u, std::u16string(u"hi")})
        .Expect(SAMPLE_UP_PAIRS, {1u, 9u, 0x1234u})
        .Send(SAMPLE_DOWN_ROSTER, ROSTER_VALUES)
        .Send(SAMPLE_DOWN_KB, {std::string(1024, 'k')})
        .ExpectClose();
    CNetPeer peer(SampleTables(), script);
    Connect(peer);
    ASSERT_TRUE(WaitKeyed());
    // The count rests at exactly 2 because the script's next sends stand behind two Expects, which
    // are met only by the sends below.
    ASSERT_TRUE(WaitMessages(2));
    Send(SAMPLE_UP_HELLO, {42u, std::u16string(u"hi")});
    Send(SAMPLE_UP_PAIRS, {1u, 9u, 0x1234u});
    Flush();
    ASSERT_TRUE(WaitMessages(4));
    // The script ends by expecting a close, and TearDown's disconnect would come only after
    // Finish, so the close has to come from here. Clearing conn under the same lock keeps a later
    // notification from using the destroyed connection.
    m_client.state.Change([&] {
        MsgConnDestroy(m_client.conn, true, 0);
        m_client.conn = nullptr;
    });
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    const auto messages = Messages();
    EXPECT_EQ(messages[1], (NetPeerMsg{SAMPLE_DOWN_TEXT, TEXT_VALUES}));
    EXPECT_EQ(messages[2], (NetPeerMsg{SAMPLE_DOWN_ROSTER, ROSTER_VALUES}));
    EXPECT_EQ(peer.Received().size(), 2u);
}

TEST_F(MsgLoopbackTest, SplitAndHeldWritesArriveWhole) {
    CNetPeerScript script;
    script.SplitWrites(1)
        .Handshake()
        .Send(SAMPLE_DOWN_ROSTER, ROSTER_VALUES)
        .Hold()
        .SplitWrites(7)
        .Send(SAMPLE_DOWN_TEXT, TEXT_VALUES)
        .Send(SAMPLE_DOWN_GROUP, {3u, 1u, 4u, 5u})
        .ExpectClose();
    CNetPeer peer(SampleTables(), script);
    Connect(peer);
    // Hold keeps the last two records back until Release, so the count can be checked at exactly
    // 1. The split of 1 covers the handshake and the roster, the split of 7 the records after the
    // hold.
    ASSERT_TRUE(WaitMessages(1));
    peer.Release();
    ASSERT_TRUE(WaitMessages(3));
    m_client.state.Change([&] { IoSocketDisconnect(m_client.sock, 0); });
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    EXPECT_EQ(Messages()[2], (NetPeerMsg{SAMPLE_DOWN_GROUP, {3u, 1u, 4u, 5u}}));
}

TEST_F(MsgLoopbackTest, CloseInTheMiddleOfARecordDeliversNothingOfIt) {
    CNetPeerScript script;
    script.Handshake()
        .Send(SAMPLE_DOWN_INTS, {1u, 2u, 3u})
        .SendPartial(SAMPLE_DOWN_TEXT, TEXT_VALUES, 9)
        .Close();
    CNetPeer peer(SampleTables(), script);
    Connect(peer);
    ASSERT_TRUE(m_client.state.WaitUntil([&] { return m_client.closed; }));
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    // Only the integers arrive as a message. The cut text record is no error either: its receive
    // still returns nonzero, so failed stays false and the close alone ends the connection.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_FALSE(m_client.state.Read([&] { return m_client.failed; }));
}

TEST_F(MsgLoopbackTest, GarbageEndsTheConnectionWithOneLine) {
    struct Case {
        const char* name;
        std::function<void(CNetPeerScript&)> stage;
        // Codes the handshake callback is expected to have seen: {0} when keying succeeded before
        // the garbage, none when the reply itself was rejected, {7} when the server sent a code.
        std::vector<uint32_t> codes;
    };
    // Replies with zero bytes need the explicit length: without it the six-byte one would end at
    // its first zero, after three bytes.
    const Case cases[] = {
        {"encrypted garbage",
         [](CNetPeerScript& s) { s.Handshake().SendRaw("\xff\x7f garbage", true); },
         {0}},
        {"plain garbage",
         [](CNetPeerScript& s) {
             s.Handshake("fixed session key!!!").SendRaw(std::string(40, '\x5a'));
         },
         {0}},
        {"bad handshake record",
         [](CNetPeerScript& s) { s.HandshakeReply(std::string("\x07\x02", 2)); },
         {}},
        {"server code",
         [](CNetPeerScript& s) { s.HandshakeReply(std::string("\x02\x06\x07\x00\x00\x00", 6)); },
         {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        // One fixture serves all the cases, so the last round's results must go before Connect
        // waits on the flags again. The previous round waited for closed, by which time the close
        // handler had already cleared conn.
        m_client.collector = {};
        m_client.connected = m_client.closed = m_client.failed = false;
        m_client.sock = nullptr;
        CNetPeerScript script;
        c.stage(script);
        script.ExpectClose();
        CNetPeer peer(SampleTables(), script);
        Connect(peer);
        ASSERT_TRUE(m_client.state.WaitUntil([&] { return m_client.closed; }));
        EXPECT_TRUE(peer.Finish()) << peer.Error();
        // The failure comes from the receive and not from the callback, which returns 1 here
        // because accept is true, even for code 7.
        EXPECT_TRUE(m_client.state.Read([&] { return m_client.failed; }));
        EXPECT_EQ(m_client.state.Read([&] { return m_client.collector.codes; }), c.codes);
        // The capture is created anew in each round, so the single line is counted per case.
        EXPECT_EQ(log.DrainText().size(), 1u);
    }
}
