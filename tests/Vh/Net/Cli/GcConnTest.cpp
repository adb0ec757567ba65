// The network client's connections against the scripted authentication and
// game server peers on loopback: connect data, key exchange, the first
// messages both ways, server faults, unreachable servers and lookups, the
// goodbye with its close timer, reconnecting, and the keep-alive on an
// injected clock. The client runs on a real event context; the test thread
// reaches it only through posts.
#include "Vh/Net/Cli/GcApi.h"

#include "Base/Rtl/Program.h"
#include "Engine/Event/EvtRec.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/NetPeer/GcClientHarness.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GcConnTest = CGcClientTest;

// Drives the network client through its API while scripted peers on loopback play the servers,
// then compares what both ends saw. A script lists what its peer sends and expects; Hold keeps it
// waiting until Release, and Finish tells whether the script was met. The test makes its calls on
// the client's context with Run and Get, then waits for posts, finished transactions or a changed
// state before it checks anything. Timers, lookups and the clock are held by the harness in m_h,
// so the test decides when a timer fires or a lookup is answered. The last tests bypass the
// servers and hand the dispatcher damaged or recorded posts.
TEST_F(GcConnTest, ConnectsToBothServersEndToEnd) {
    CNetPeer auth(GcAuthPeerTables(), GcAuthPeerScript().Send(1, {77, 3}).Expect(0, {1001}).Hold());
    // The client must send its two reports, 10 and 11, before the peer goes on. The three 13
    // messages are pings around the sample limit, {33, 0} ends transaction 33 without error, and
    // 14 is the server text read back below.
    CNetPeer game(GcGamePeerTables(),
                  GcGamePeerScript()
                      .ExpectId(10)
                      .ExpectId(11)
                      .Send(12, {})
                      .Expect(9, {40, 0})
                      .Send(13, {5001})
                      .Send(13, {5000})
                      .Send(13, {120})
                      .Send(10, {33, 0})
                      .Send(14, {7, 8, std::u16string(u"hello"), std::u16string(u"")})
                      .Hold());
    const std::u16string authText = GcPeerAddressText(auth);
    Start(&authText, game.Port());

    // The authentication server's first message makes the connection active.
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    // The status is the second value of the message {77, 3}.
    EXPECT_EQ(Posts(GC_NET_AUTH_STATUS)[0], Le({3}));
    // A result of 0 means no error and fills in the id of the active connection. With an error the
    // id is left as it was, which the unreachable-server test checks.
    uint32_t connId = 0;
    EXPECT_EQ(Get([&] { return GcAuthQueryServerError(&connId); }), 0);
    EXPECT_NE(connId, 0u);
    EXPECT_EQ(Get([] { return GcAuthGetActive(); }), connId);
    EXPECT_EQ(auth.Raw(), Le({0x000C0400, BuildGetId(), 1, 4}));
    EXPECT_TRUE(m_h.state.Read([&] { return m_h.lookups.empty(); }))
        << "a fixed server needs no lookup";

    Run([] { GcGameConnect(5, Loopback(), VALUES); });
    EXPECT_TRUE(Get([] { return GcGameIsConnecting(); }));
    // Starts at a value that no outcome here gives, so the 0 below must come from the finished
    // transaction.
    uint32_t error = 99;
    ASSERT_TRUE(WaitForTrans(5, &error)) << game.Error();
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(Get([] { return GcGameIsConnecting(); }));
    EXPECT_NE(Get([] { return GcGameGetConn(); }), nullptr);

    // All three pings are posted, also the 5001 that the average leaves out.
    ASSERT_TRUE(WaitForPost(GC_NET_PING, 3)) << game.Error();
    ASSERT_TRUE(WaitForTrans(33, &error));
    ASSERT_TRUE(WaitForPost(GC_NET_SERVER_TEXT)) << game.Error();
    uint32_t last = 0, average = 0;
    // Run returns only after the call was made on the client's context, so the locals it fills can
    // be read right away.
    Run([&] { GcApiGetPing(&last, &average); });
    EXPECT_EQ(last, 120u);
    // Only 5000 and 120 count, which gives 2560; with 5001 included it would be another number.
    EXPECT_EQ(average, (5000u + 120u) / 2) << "5001 ms is no sample";
    GcServerText text{};
    const std::string posted = Posts(GC_NET_SERVER_TEXT)[0];
    // The size is asserted first because the copy below reads sizeof(text) bytes from the post.
    ASSERT_EQ(posted.size(), sizeof(text));
    std::memcpy(&text, posted.data(), sizeof(text));
    EXPECT_EQ(text.code, 7u);
    EXPECT_EQ(text.value, 8u);
    EXPECT_EQ(std::u16string(text.text1), u"hello");

    // The connect data, from the wire description.
    std::string keys;
    for (uint8_t b : VALUES.accountKey)
        keys.push_back(char(b));
    for (uint8_t b : VALUES.characterKey)
        keys.push_back(char(b));
    // The account key and then the character key go out as plain bytes between the numbers 13 and
    // 14.
    EXPECT_EQ(game.Raw(), Le({0x000C0500, BuildGetId(), 1, 11, 12, 13}) + keys + Le({14, 15}));

    // The reports carry one process GUID (version 4) and nothing personal.
    const std::vector<NetPeerMsg> got = game.Received();
    // Asserted, not just expected, because got[0] and got[1] are read next.
    ASSERT_GE(got.size(), 2u);
    const std::string guid = got[0].values[0].bytes;
    EXPECT_EQ(got[1].values[0].bytes, guid);
    EXPECT_EQ(guid.size(), 16u);
    // The GUID's third field is stored low byte first, so the version sits in the upper half of
    // byte 7 and not of byte 6.
    EXPECT_EQ(uint8_t(guid[7]) >> 4, 4);
    EXPECT_EQ(got[1].values[1], NetPeerValue(0u)) << "no platform, so no handheld";
    EXPECT_EQ(got[1].values[2], NetPeerValue(2u)) << "gamepads";
    EXPECT_EQ(got[1].values[5].text, u"Linux");
    EXPECT_EQ(
        got[1].values[6].text, u"Vh/" + [] {
            std::string n = std::to_string(BuildGetId());
            return std::u16string(n.begin(), n.end());
        }() + u".0 (Linux)");

    // Both scripts stop at Hold, so each peer must be released before Finish can see its script
    // end.
    auth.Release();
    game.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
    EXPECT_TRUE(game.Finish()) << game.Error();
}

TEST_F(GcConnTest, GoodbyeWaitsForItsTimerAndAReconnectSendsNoReports) {
    std::vector<CNetPeerScript> scripts;
    scripts.push_back(
        GcGamePeerScript().ExpectId(10).ExpectId(11).Expect(8, {}).Hold().ExpectClose());
    // The second connection's script has nothing but the close: no reports and no goodbye may come
    // before it.
    scripts.push_back(GcGamePeerScript().ExpectClose());
    CNetPeer game(GcGamePeerTables(), std::move(scripts));
    // Keeps the authentication side from ever connecting, so only the game connection takes part.
    CRefusingPort noAuth;
    const std::u16string authText = noAuth.Text();
    Start(&authText, game.Port());

    uint32_t error = 99;
    Run([] { GcGameConnect(1, Loopback(), VALUES); });
    ASSERT_TRUE(WaitForTrans(1, &error)) << game.Error();
    ASSERT_EQ(error, 0u);

    Run([] {
        GcGameDisconnect(0);
        GcGameDisconnect(0);
    });
    // The error is set with the goodbye, while the connection itself is still there.
    EXPECT_EQ(Get([] { return GcGameGetError(); }), GC_GAME_ERROR_DISCONNECTED);
    EXPECT_EQ(m_h.state.Read([&] {
        return std::count_if(m_h.timers.begin(), m_h.timers.end(),
                             [](const TimerCall& t) { return t.handler == GcGameCloseTimer; });
    }),
              1)
        << "one close timer for two goodbyes";
    // The close timer is the last one that was set, and it runs for 4 seconds; the test fires it
    // by hand and does not wait.
    EXPECT_EQ(m_h.state.Read([&] { return m_h.timers.back().seconds; }), 4.0f);
    EXPECT_NE(Get([] { return GcGameGetConn(); }), nullptr) << "the socket stays until the timer";
    // Lets the peer move on to ExpectClose before the timer closes the socket.
    game.Release();

    Fire(GcGameCloseTimer);
    ASSERT_TRUE(WaitOn([] { return GcGameGetConn() == nullptr; }));
    ASSERT_TRUE(WaitForPost(GC_NET_GAME_CLOSED));
    // The post carries the reason stored at the goodbye, not the CLOSED that an error disconnect
    // leaves further down.
    EXPECT_EQ(Posts(GC_NET_GAME_CLOSED)[0], Le({GC_GAME_ERROR_DISCONNECTED}));

    // The second connection sends no reports; an error disconnect says no
    // goodbye and closes at once.
    Run([] { GcGameConnect(2, Loopback(), VALUES); });
    ASSERT_TRUE(WaitForTrans(2, &error)) << game.Error();
    EXPECT_EQ(error, 0u);
    // A new connection clears the error of the one before.
    EXPECT_EQ(Get([] { return GcGameGetError(); }), GC_GAME_ERROR_NONE);
    Run([] { GcGameDisconnect(1); });
    EXPECT_TRUE(game.Finish()) << game.Error();
    ASSERT_TRUE(WaitOn([] { return GcGameGetConn() == nullptr; }));
    EXPECT_EQ(Get([] { return GcGameGetError(); }), GC_GAME_ERROR_CLOSED);
    std::vector<uint32_t> ids;
    for (const NetPeerMsg& msg : game.Received())
        ids.push_back(msg.id);
    // Message 8 appears once although the goodbye was asked for twice, and the second connection
    // added nothing to the list.
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 11, 8}));
}

// Each case is one connection: the peer serves its scripts in order, so script i answers
// transaction 10 + i.
TEST_F(GcConnTest, ServerFaultsEndTheGameConnection) {
    struct Case {
        const char* name;
        CNetPeerScript script;
        uint32_t transError;
    };
    const NetPeerValues text = {7, 8, std::u16string(u"cut"), std::u16string(u"off")};
    std::vector<Case> cases;
    // The reply holds zero bytes, so its length of 6 is given; without it the string would end
    // after three bytes. The 9 in the reply is the error that the transaction ends with.
    cases.push_back({"refused key exchange",
                     CNetPeerScript()
                         .ExpectRaw(GC_GAME_CONNECT_BYTES)
                         .HandshakeReply(std::string("\x02\x06\x09\0\0\0", 6)),
                     9});
    // The transaction succeeds because the connection is up before the peer breaks off, 9 bytes
    // into message 14.
    cases.push_back({"closed in the middle of a message",
                     GcGamePeerScript().ExpectId(10).ExpectId(11).SendPartial(14, text, 9).Close(),
                     0});
    std::vector<CNetPeerScript> scripts;
    for (const Case& c : cases)
        scripts.push_back(c.script);
    CNetPeer game(GcGamePeerTables(), scripts);
    CRefusingPort noAuth;
    const std::u16string authText = noAuth.Text();
    Start(&authText, game.Port());

    for (uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint32_t transId = 10 + i;
        Run([&] { GcGameConnect(transId, Loopback(), VALUES); });
        uint32_t error = 99;
        ASSERT_TRUE(WaitForTrans(transId, &error)) << game.Error();
        EXPECT_EQ(error, cases[i].transError);
        // Both are read in one call on the client's context. The null connection alone would not
        // prove that the loss has been recorded, so the error is waited for too.
        ASSERT_TRUE(WaitOn([] { return GcGameGetConn() == nullptr && GcGameGetError() != 0; }));
        EXPECT_EQ(Get([] { return GcGameGetError(); }), GC_GAME_ERROR_CLOSED);
    }
    EXPECT_TRUE(game.Finish()) << game.Error();
    // Of the two cases only the second got as far as a working connection.
    EXPECT_EQ(Posts(GC_NET_GAME_CLOSED).size(), 1u)
        << "only a connection that was up reports its loss";
    EXPECT_TRUE(Posts(GC_NET_SERVER_TEXT).empty()) << "half a message is no message";
}

TEST_F(GcConnTest, UnreachableServersAreReportedAfterTheirRetries) {
    CRefusingPort refusing;
    const std::u16string authText = refusing.Text();
    // Must be in place before Start, or the first retry lines could be missed.
    CLogCapture log;
    Start(&authText, refusing.port);

    ASSERT_TRUE(WaitOn([] { return GcConnGetError() == GC_CONN_UNREACHABLE; }));
    uint32_t connId = 99;
    EXPECT_EQ(Get([&] { return GcAuthQueryServerError(&connId); }), GC_CONN_UNREACHABLE);
    // The failed query did not touch the id.
    EXPECT_EQ(connId, 99u);
    IoAddress cached{};
    Run([&] { GcAuthGetCachedServer(&cached); });
    EXPECT_EQ(cached.address, 0u) << "a server that failed is not remembered";

    Run([] { GcGameConnect(3, Loopback(), VALUES); });
    ASSERT_TRUE(WaitOn([] { return !GcGameIsConnecting(); }));
    EXPECT_EQ(Get([] { return GcGameGetError(); }), GC_GAME_ERROR_CONNECT);

    const std::vector<std::u16string> lines = log.DrainText();
    // The authentication server gets one retry and the game server two; a change to either limit
    // shows here.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Retrying auth server connection"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Retrying game server connection"), 2);
}

TEST_F(GcConnTest, AuthServerIsLookedUpWhenNoValidAddressIsGiven) {
    CNetPeer auth(GcAuthPeerTables(), GcAuthPeerScript().Send(1, {1, 0}).Hold());
    const std::u16string hostName = u"auth.example.net";  // names are not taken as a fixed server
    Start(&hostName, 4321);

    ASSERT_TRUE(m_h.state.WaitUntil([&] { return m_h.lookups.size() == 1; }));
    LookupCall first = m_h.state.Read([&] { return m_h.lookups[0]; });
    EXPECT_EQ(first.port, 4321u);
    // The lookup uses a name of the client's own that begins with "Auth"; of what Start was given,
    // only the port 4321 carries over. Searching backwards from position 0 makes this a test of
    // the beginning only.
    EXPECT_EQ(first.name.rfind(u"Auth", 0), 0u)
        << std::string(first.name.begin(), first.name.end());
    // As long as the lookup is unanswered, the state is pending and not an error.
    EXPECT_EQ(Get([] { return GcConnGetError(); }), GC_CONN_PENDING);

    // A failed lookup leaves nothing to connect to; asking again looks up
    // again, and the preferred server goes first when the answer lists it.
    first.proc(first.user, first.name.c_str(), 0, nullptr);
    ASSERT_TRUE(WaitOn([] { return GcConnGetError() == GC_CONN_NO_ADDRESS; }));
    // The refusing address is listed first and the live peer second. Taken in list order, the
    // client would hit the refusing one and log a retry, so the lack of such a line proves that
    // the preferred server went first.
    IoAddress found[2] = {};
    CRefusingPort down;
    const std::u16string peerText = GcPeerAddressText(auth);
    ASSERT_TRUE(ExeAddrFromString(&found[0], down.Text().c_str(), 0));
    ASSERT_TRUE(ExeAddrFromString(&found[1], peerText.c_str(), 0));
    // Asking for a server after the failure starts the second lookup and names the live peer as
    // the preferred one.
    Run([&] { GcConnSelectAuthServer(0, &found[1]); });
    ASSERT_TRUE(m_h.state.WaitUntil([&] { return m_h.lookups.size() == 2; }));
    const LookupCall second = m_h.state.Read([&] { return m_h.lookups[1]; });
    CLogCapture log;
    second.proc(second.user, second.name.c_str(), 2, found);
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    EXPECT_EQ(auth.Raw().size(), GC_AUTH_CONNECT_BYTES);
    for (const std::u16string& line : log.DrainText())
        EXPECT_EQ(line.find(u"Retrying"), std::u16string::npos)
            << "the server that is down was tried";
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

TEST_F(GcConnTest, ShutdownAbandonsALookupThatCannotBeCancelled) {
    Start(nullptr, GC_DEFAULT_PORT);
    ASSERT_TRUE(m_h.state.WaitUntil([&] { return m_h.lookups.size() == 1; }));
    // A copy, so that its callback and user value can still be used after the shutdown.
    const LookupCall lookup = m_h.state.Read([&] { return m_h.lookups[0]; });
    Run([] { GcApiShutdown(); });
    // The count is back to 0 although the lookup has not answered: the shutdown lets go of it
    // without waiting.
    EXPECT_EQ(GcConnOutstanding(), 0u);
    // Its answer comes after all and finds nobody waiting.
    IoAddress found{};
    ExeAddrFromString(&found, "127.0.0.1:1", 0);
    // The late answer even lists an address, yet it must not start a connection or change the
    // count.
    lookup.proc(lookup.user, lookup.name.c_str(), 1, &found);
    EXPECT_EQ(GcConnOutstanding(), 0u);
}

TEST_F(GcConnTest, AuthKeepAliveRunsOnTheInjectedClock) {
    // The peer answers the first keep-alive with its own 1001 and then repeats the status, so the
    // second status post marks the answer as received. After Hold it closes the connection itself.
    CNetPeer auth(GcAuthPeerTables(), GcAuthPeerScript()
                                          .Send(1, {5, 0})
                                          .Expect(0, {1001})
                                          .ExpectId(35)
                                          .Send(0, {1001})
                                          .Send(1, {5, 0})
                                          .Expect(0, {5001})
                                          .Hold()
                                          .Close());
    const std::u16string authText = GcPeerAddressText(auth);
    Start(&authText, GC_DEFAULT_PORT);
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    const uint32_t active = Get([] { return GcAuthGetActive(); });
    // The timer may be recorded a little after the status is posted, so the test waits for it
    // before reading the list.
    ASSERT_TRUE(m_h.state.WaitUntil([&] { return !m_h.timers.empty(); }));
    const TimerCall timer = m_h.state.Read([&] { return m_h.timers[0]; });
    EXPECT_EQ(timer.handler, GcAuthKeepAlive);
    // The timer carries the connection's id, which ties it to this one connection.
    EXPECT_EQ(timer.user, active);
    // The interval is a hair over 120 seconds, hence a narrow range and no exact value.
    EXPECT_GT(timer.seconds, 120.0f);
    EXPECT_LT(timer.seconds, 120.001f);

    // The answer has arrived once the second status is posted.
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS, 2)) << auth.Error();
    // The clock is moved before the timer fires because the message carries the time plus one:
    // 5000 gives the 5001 that the script expects.
    m_h.now = 5000;
    Fire(GcAuthKeepAlive);
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
    // The closed connection takes its keep-alive timer with it.
    ASSERT_TRUE(WaitOn([] { return GcAuthGetActive() == 0; }));
    EXPECT_FALSE(m_h.state.Read([&] { return m_h.timers.back().live; }));
}

}  // namespace

// Posts to the dispatcher come back from event records on replay, so a
// damaged one is refused with a log line.
TEST_F(GcConnTest, DamagedDispatcherPostsAreRefused) {
    CLogCapture log;
    Start(nullptr, GC_DEFAULT_PORT);
    // Read before the damaged posts, to show afterwards that none of them changed the game
    // connection's state.
    const uint32_t gameError = Get([] { return GcGameGetError(); });
    // Three kinds of damage: a notice of only 2 bytes, a failure for the unknown protocol 7, and a
    // notice of the right size that names protocol 7. Size and content both have to be checked.
    Run([] {
        const uint32_t protocol = 7;
        EventPost(EventContextGetActive(), GcSrvCallback, GC_POST_CONNECTED, "xx", 2);
        EventPost(EventContextGetActive(), GcSrvCallback, GC_POST_CONNECT_FAILED, &protocol,
                  sizeof(protocol));
        GcConnNotice notice{};
        notice.protocol = 7;
        EventPost(EventContextGetActive(), GcSrvCallback, GC_POST_CONNECTED, &notice,
                  sizeof(notice));
    });
    // Each drain empties the log, so the refusals are gathered over several polls until all three
    // have come.
    std::vector<std::u16string> lines;
    ASSERT_TRUE(WaitFor([&] {
        for (std::u16string& line : log.DrainText())
            if (line.find(u"refused") != std::u16string::npos)
                lines.push_back(line);
        return lines.size() >= 3;
    }));
    EXPECT_EQ(Get([] { return GcGameGetError(); }), gameError);
    EXPECT_EQ(Get([] { return GcGameGetConn(); }), nullptr);
}

// A replayed event record brings back the connections of the recorded run:
// the manager holds none of them, so a replayed notice gives its connection
// a record without socket (its key is the recorded one), and the recorded
// close reaches the protocol as it did: here the authentication
// connection's, before any answer to its key exchange.
TEST_F(GcConnTest, ReplayedConnectionNoticeOpensTheRecordedConnection) {
    CLogCapture log;
    Start(nullptr, GC_DEFAULT_PORT);
    const uint32_t connId = 4242;
    // Builds what the dispatcher gets from a record, a post header followed by its data, and calls
    // the callback directly with it, so no real connection is involved.
    const auto replay = [](uint32_t code, const void* data, uint32_t bytes) {
        std::vector<uint8_t> payload(sizeof(EventPostHdr) + bytes);
        const EventPostHdr hdr{code, 0, GcSrvCallback, bytes, 0};
        std::memcpy(payload.data(), &hdr, sizeof(hdr));
        std::memcpy(payload.data() + sizeof(hdr), data, bytes);
        uint32_t stop = 0;
        const EventInfo info{EVENT_INFO_COPY, EVENT_POST, uint32_t(payload.size()), &stop, nullptr};
        GcSrvCallback(&info, payload.data());
    };
    // Both posts are handled in one call on the client's context, so nothing can come between the
    // opening and the close.
    Run([&] {
        GcConnNotice notice{};
        notice.protocol = GC_PROTOCOL_AUTH;
        // The manager never handed out this id; the notice alone must create the record that the
        // close then finds.
        notice.connId = connId;
        for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
            notice.random[i] = uint8_t(i + 1);
        replay(GC_POST_CONNECTED, &notice, sizeof(notice));
        replay(GC_POST_CLOSED, &connId, sizeof(connId));
    });
    // The text names 4242, which shows that the close was matched to the recorded connection and
    // that its key exchange was still open.
    const std::u16string closed =
        u"Authentication server closed or reset connection 4242 before it answered the key "
        u"exchange";
    // Kept across polls, since a line that was drained once does not come back.
    bool seen = false;
    EXPECT_TRUE(WaitFor([&] {
        for (const std::u16string& line : log.DrainText())
            seen = seen || line.find(closed) != std::u16string::npos;
        return seen;
    })) << "the recorded connection opened and closed";
}

// A replay never talks to the servers with the account's credentials: the
// authentication server, fixed or looked up, and a game server are neither
// looked up nor connected. What they did comes from the record: the replay
// waits where the recorded run was connecting, and ends that wait as the
// recorded failure or empty lookup ended it.
TEST_F(GcConnTest, AReplayOpensNoConnectionAndLooksNothingUp) {
    struct Case {
        const char* name;
        bool fixed;
        uint32_t postCode;  // 0: the record holds no post
        uint32_t postValue;
        int32_t error;  // GcConnGetError at the end of the replay
    };
    static const Case cases[] = {
        {"fixed server, connecting", true, 0, 0, GC_CONN_PENDING},
        {"fixed server, connect failed", true, GC_POST_CONNECT_FAILED, GC_PROTOCOL_AUTH,
         GC_CONN_UNREACHABLE},
        {"looked-up server, looking up", false, 0, 0, GC_CONN_PENDING},
        {"looked-up server, nothing found", false, GC_POST_LOOKUP_DONE, 0, GC_CONN_NO_ADDRESS}};
    // The handlers given to the playback capture nothing, so they reach the test through statics.
    static bool s_ended;
    static int32_t s_error;
    static CTestState* s_state;
    // The recorded posts name GcSrvCallback as their target, so it is registered before a record
    // is written or played.
    EventRegisterPostTarget(GC_POST_TARGET_ID, GcSrvCallback);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection made during the replay would wait in this listener's queue even though
        // nobody accepts it, so the check at the end can find it.
        CLoopbackListener server;
        const std::string hostPort = server.HostPort();
        // Held in a member because m_h.authServer points into it for the whole playback.
        m_authText = std::u16string(hostPort.begin(), hostPort.end());
        m_h.authServer = c.fixed ? m_authText.c_str() : nullptr;
        m_h.port = server.port;
        m_h.lookups.clear();

        CEvtRec record;
        const EventCreateHdr create{132223104000000000ull, 1000, 0};
        record.Append(EVENT_CREATE, sizeof(create), &create, false);
        if (c.postCode) {
            // The payload is the post header and one 4-byte value, which is also the length that
            // the header gives.
            uint8_t payload[sizeof(EventPostHdr) + 4];
            const EventPostHdr hdr{c.postCode, 0, GcSrvCallback, 4, 0};
            std::memcpy(payload, &hdr, sizeof(hdr));
            std::memcpy(payload + sizeof(hdr), &c.postValue, 4);
            record.AppendEvent(EVENT_POST, sizeof(payload), payload, true);
        }
        const std::string path = ::testing::TempDir() + "vh-gcconn-replay.rtve";
        std::remove(path.c_str());
        const std::u16string file(path.begin(), path.end());
        ASSERT_TRUE(record.WriteFile(file.c_str()));
        CTestState state;
        s_state = &state;
        // The statics outlive a case, so they are reset before each playback.
        s_ended = false;
        s_error = 0;
        char error[256] = "";
        // After the usual start, the first handler asks for an authentication server and a game
        // connection, just what a replay has to keep off the network.
        ASSERT_TRUE(EventContextStartPlayback(
            [](const EventInfo* info, const void* payload) {
                OnCreate(info, payload);
                IoAddress cached{};
                GcConnSelectAuthServer(1, &cached);  // what a transaction does
                IoAddress game{};
                ExeAddrFromString(&game, "127.0.0.1:1", 0);
                GcGameConnect(3, game, VALUES);
                EventRegisterHandler(
                    EVENT_QUIT,
                    [](const EventInfo*, const void*) {
                        // Read before the shutdown, so it is the state the record ended in. The
                        // flag is raised last, so the waiting test finds the error already stored.
                        s_error = GcConnGetError();
                        GcApiShutdown();
                        s_state->Change([] { s_ended = true; });
                    },
                    -1);
            },
            file.c_str(), error, sizeof(error)))
            << error;
        EXPECT_TRUE(state.WaitUntil([] { return s_ended; }));
        // The network threads are brought to an end before the counts are read and before the
        // local state that s_state points to goes away.
        IoWaitForExit();
        IoShutdown();
        EXPECT_EQ(GcConnOutstanding(), 0u);
        EXPECT_EQ(s_error, c.error);
        EXPECT_TRUE(m_h.lookups.empty()) << "a host was looked up";
        // With a timeout of 0 the poll only looks: the listener is readable exactly when a
        // connection is waiting.
        pollfd pending{server.fd, POLLIN, 0};
        EXPECT_EQ(poll(&pending, 1, 0), 0) << "a server was connected";
        // The context of this playback is over, so the harness must not go on using the pointer in
        // the next case.
        m_h.context = nullptr;
        std::remove(path.c_str());
    }
}
