// The mission client on the network client's event context against the
// scripted authentication and game servers on loopback: a travel from the
// map-connect request through the game connect, the instance's description
// and the ready message (145, or 137 in a PvP instance), the map load and
// its acceptance (144) or refusal (140, the map's files deleted); the
// reconnect record written by the upkeep and kept through a lost
// connection, then the rejoin on a second game connection; a manifest and
// the background manifest requests.
#include "Vh/Mission/Cli/MissionCliContext.h"

#include "Base/Rtl/Program.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Gadget/Gadget.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Map/MapWorldLog.h"
#include "tests/TestUtil/Mission/ManifestBytes.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/TestUtil/NetPeer/GcClientHarness.h"

#include "tests/Vh/Mission/Cli/MissionCliTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint8_t PORTAL_ID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t TOKEN[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                           0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
constexpr uint32_t SERVER_VALUE = 61;
constexpr uint32_t KEY_VALUE = 63;

// The connection block of the map-connect reply: the game server's address
// (its port gives way to the client's default game port).
std::string LoopbackBlock() {
    std::string block(24, '\0');
    block[0] = 2;  // AF_INET
    block[4] = 0x7f;
    block[7] = 1;
    return block;
}

class MissionCliServerTest : public CGcClientTest {
protected:
    MissionCliServerTest() {
        m_ownTransactions = true;
        m_host.UseProgramNetwork();
        m_host.prefs[PREF_VALUE_LANGUAGE] = 3;
        m_host.prefs[PREF_VALUE_LANGUAGE_AUDIO] = 2;
    }
    void TearDown() override {
        if (m_started)
            Run([this] {
                MissionCliStop();
                MissionCliUninstall();
                m_ui.reset();
            });
        CGcClientTest::TearDown();
    }

    // The authentication server: the login, then one map connect answered
    // with the game server's block; held until the test ends.
    static CNetPeerScript AuthScript(uint32_t mission) {
        GcAuthPeerAccount account;
        CNetPeerScript script = GcAuthPeerScript();
        GcAuthPeerGreet(script, account);
        GcAuthPeerLogin(script, account).Expect(14, {1});
        script.Reply(41, [mission](const NetPeerMsg& m) {
            return std::vector<NetPeerMsg>{
                {9, {m.values[0].value, SERVER_VALUE, mission, LoopbackBlock(), KEY_VALUE}}};
        });
        return script.Hold();
    }
    void Describe(CNetPeerScript& script, uint32_t mission) {
        script.Send(409, {9u, mission, MISSION_MAP_GAME, 4u, 2u, 0u});
    }
    void Load(CNetPeerScript& script, uint32_t mission) {
        script.Send(420, {9u, mission, MISSION_MAP_GAME, 4u, 2u, 0u, 0x1234u,
                          MissionCliTestFloats(1.0f, 2.0f), 0u, 0u, 5u,
                          std::u16string(u"Iris Vale"), std::string(8, '\0')});
    }

    // Starts the client with the mission client on its context, logs in
    // and travels.
    void Travel(const CNetPeer& auth, uint16_t gamePort, bool acceptMaps) {
        m_authText = GcPeerAddressText(auth);
        Start(&m_authText, gamePort);
        Run([this, acceptMaps] {
            MissionCliInstall();
            MissionCliStart();
            m_ui = std::make_unique<CBroadcastRecorder>();
            m_ui->AcceptMapLoads(acceptMaps);
            GcApiAccountLogin(PORTAL_ID, TOKEN, u"Portal", u"", u"player@example.net", true);
        });
        ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();
        Run([] { MissionCliTravel(0); });
    }
    bool Connected() {
        return WaitOn([] { return MissionCliIsConnected(); });
    }
    std::vector<uint32_t> Sent(const CNetPeer& game) {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : game.Received())
            if (msg.id >= 136 && msg.id <= 150)
                ids.push_back(msg.id);
        return ids;
    }

    CMissionHostFake m_host;
    std::unique_ptr<CBroadcastRecorder> m_ui;
    std::u16string m_authText;
};

TEST_F(MissionCliServerTest, TravelDescribesLoadsAndAcceptsTheMap) {
    const uint32_t mission = MissionCliTestFindMission(true);
    ASSERT_LT(mission, MISSIONS);
    CNetPeer auth(GcAuthPeerTables(), AuthScript(mission));
    CNetPeerScript script = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
    Describe(script, mission);
    script.Expect(145, {3u, 2u});
    Load(script, mission);
    script.Send(405, {0x1234u, MissionCliTestFloats(3.0f, 4.0f), 0u, 0u, 1u, std::string(8, '\0')})
        .ExpectId(144)
        .Hold();
    CNetPeer game(GcGamePeerTables(), script);
    Travel(auth, game.Port(), true);
    ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
    EXPECT_EQ(game.Raw().substr(0, 24),
              Le({0x000C0500, BuildGetId(), 1, SERVER_VALUE, mission, KEY_VALUE}))
        << "the game connect carries the map connect's values";
    game.Release();
    ASSERT_TRUE(WaitFor([&] { return game.Received().size() >= 4; })) << game.Error();
    EXPECT_EQ(Sent(game), (std::vector<uint32_t>{145, 144}));
    uint8_t clientId[16];
    Run([&] { GcApiGetClientId(clientId); });
    EXPECT_EQ(game.Received().back().values[0].bytes,
              std::string(reinterpret_cast<char*>(clientId), 16));
    EXPECT_EQ(Get([] { return MissionCliGetMissionId(); }), mission);
    EXPECT_EQ(Get([] { return std::u16string(MissionCliGetCharacterName()); }), u"Iris Vale");
    game.Release();
    auth.Release();
    EXPECT_TRUE(game.Finish()) << game.Error();
}

TEST_F(MissionCliServerTest, PvpInstanceReadiesWith137AndARefusedMapIsFetchedAgain) {
    const uint32_t mission = MissionCliTestFindMission(true);
    CNetPeer auth(GcAuthPeerTables(), AuthScript(mission));
    CNetPeerScript script = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
    script.Send(393, {}).ExpectId(137);
    Load(script, mission);
    script.ExpectId(140).Hold();
    CNetPeer game(GcGamePeerTables(), script);
    m_host.idRanges[0x1234] = {0x1234, 0x1250};
    m_host.files[0x1234] = "map";
    m_host.files[0x1250] = "map part";
    Travel(auth, game.Port(), false);
    ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
    game.Release();
    ASSERT_TRUE(WaitFor([&] { return Sent(game).size() >= 2; })) << game.Error();
    EXPECT_EQ(Sent(game), (std::vector<uint32_t>{137, 140}));
    EXPECT_TRUE(Get([this] { return m_host.files.empty(); })) << "both of the map's files deleted";
    EXPECT_TRUE(Get([] { return MissionCliIsPvp(); }));
    game.Release();
    auth.Release();
    EXPECT_TRUE(game.Finish()) << game.Error();
}

// The texture adjustments of the props' team colouring, one transform each.
std::vector<std::vector<float>> s_serverTestAdjusted;
void RecordServerTestAdjust(HGrTexture, const float t[5]) {
    s_serverTestAdjusted.emplace_back(t, t + 5);
}

// Message 272 from the game server: over the game connection and the game
// protocol's tables it reaches the gadget client, which hands the map world
// the team colouring of the prop; the colouring takes the colour of the team
// the same server put in the mission client's team table (429).
TEST_F(MissionCliServerTest, APropTakesItsTeamColourFromTheGameServer) {
    constexpr uint32_t TEAM = 70;
    const uint32_t mission = MissionCliTestFindMission(true);
    ASSERT_LT(mission, MISSIONS);
    CNetPeer auth(GcAuthPeerTables(), AuthScript(mission));
    CNetPeerScript script = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
    Describe(script, mission);
    script.Expect(145, {3u, 2u});
    Load(script, mission);
    script.Send(405, {0x1234u, MissionCliTestFloats(3.0f, 4.0f), 0u, 0u, 1u, std::string(8, '\0')})
        .ExpectId(144)
        .Send(429, {3u, TEAM, 0u, 2u, 0u, std::u16string(u"Red")})
        .Send(272, {4u, TEAM})
        .Hold();
    CNetPeer game(GcGamePeerTables(), script);
    CMapWorldLog map;
    s_serverTestAdjusted.clear();
    GadgetCliSetTextureAdjustProc(RecordServerTestAdjust);
    Travel(auth, game.Port(), true);
    Run([] {
        GadgetMsgInstall();
        GadgetCliInstall();
    });
    ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
    game.Release();
    ASSERT_TRUE(WaitOn([&map] { return map.teamColorProc != nullptr; })) << game.Error();
    EXPECT_EQ(Get([&map] { return map.Take(); }),
              std::vector<std::string>{"PropTeamColoring 4 70"});
    const MapTeamColorProc colour = Get([&map] { return map.teamColorProc; });
    Run([colour] { colour(nullptr, TEAM, true); });  // no emblem: the colour's transform
    const float* red = ConstColorGetTeamTransform(2)->t;
    EXPECT_EQ(s_serverTestAdjusted, (std::vector<std::vector<float>>{{red, red + 5}}));
    Run([] {
        GadgetCliUninstall();
        for (uint32_t id = 263; id <= 277; ++id)  // the gadget messages
            CharMsgSetRecvHandler(id, nullptr);
    });
    GadgetCliSetTextureAdjustProc(nullptr);
    game.Release();
    auth.Release();
    EXPECT_TRUE(game.Finish()) << game.Error();
}

// The upkeep writes the record; the server drops the connection (reason 7),
// the game reset runs, the record stays; the rejoin connects to the recorded
// game server with the recorded values.
TEST_F(MissionCliServerTest, LostConnectionKeepsTheRecordForTheRejoin) {
    const uint32_t mission = MissionCliTestFindMission(true);
    CNetPeer auth(GcAuthPeerTables(), AuthScript(mission));
    std::vector<CNetPeerScript> scripts;
    CNetPeerScript first = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
    Describe(first, mission);
    first.ExpectId(145).Send(398, {}).Hold().Close();
    scripts.push_back(first);
    scripts.push_back(GcGamePeerScript().ExpectId(10).ExpectId(11).Hold());
    CNetPeer game(GcGamePeerTables(), scripts);
    m_host.ResetRecorders();
    Travel(auth, game.Port(), true);
    ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
    game.Release();
    ASSERT_TRUE(WaitOn([this] { return m_host.files.count(MISSION_RECONNECT_FILE_ID) == 1; }))
        << game.Error();
    Run([this] { m_host.Take(); });
    game.Release();  // the server closes
    ASSERT_TRUE(WaitOn([] { return !MissionCliIsConnected(); })) << game.Error();
    const std::vector<std::string> trace = Get([this] { return m_host.Take(); });
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "write 11") << "written once more on the way down";
    EXPECT_EQ(trace[1], "reset manifest");
    EXPECT_EQ(trace.back(), "reset trade");
    ASSERT_TRUE(Get([] { return MissionCliReconnect(); }));
    ASSERT_TRUE(WaitOn([] { return MissionCliIsConnected(); })) << game.Error();
    EXPECT_EQ(game.Accepted(), 2u);
    const std::string connect = Le({0x000C0500, BuildGetId(), 1, SERVER_VALUE, mission, KEY_VALUE});
    EXPECT_EQ(game.Raw().substr(64, 24), connect) << "the rejoin's connect data";
    game.Release();
    auth.Release();
    EXPECT_EQ(game.Error(), "");
}

// The game server sends the player on to another game server (421): the
// client says goodbye on the old connection and leaves the old instance
// without reporting a disconnect, connects to the new server with the
// redirect's values and loads the new instance's map from there. Either the
// old server closes its connection at once, or it keeps it open and the
// client closes it itself when its goodbye had its time.
class MissionCliRedirectTest : public MissionCliServerTest,
                               public testing::WithParamInterface<bool> {};

TEST_P(MissionCliRedirectTest, MovesThePlayerToTheNextGameServer) {
    constexpr uint32_t NEXT_SERVER = 71;
    constexpr uint32_t NEXT_KEY = 73;
    const uint32_t first = MissionCliTestFindMission(true);
    ASSERT_LT(first, MISSIONS);
    const uint32_t next = first == 1 ? 2 : 1;
    const bool serverCloses = GetParam();
    {
        CNetPeer auth(GcAuthPeerTables(), AuthScript(first));
        CNetPeerScript old = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
        Describe(old, first);
        old.Expect(145, {3u, 2u});
        Load(old, first);
        old.Hold().Send(421, {LoopbackBlock(), NEXT_SERVER, 253u /* territory kept */, next,
                              uint32_t(MISSION_MAP_GAME), NEXT_KEY});
        if (serverCloses)
            old.Close();
        else
            old.ExpectId(8).ExpectClose();
        CNetPeerScript fresh = GcGamePeerScript();  // no reports the second time
        Describe(fresh, next);
        fresh.Expect(145, {3u, 2u});
        Load(fresh, next);
        fresh.Hold();
        CNetPeer game(GcGamePeerTables(), {old, fresh});
        m_host.ResetRecorders();
        std::vector<uint32_t> loads;
        Travel(auth, game.Port(), true);
        Run([this, &loads] {
            m_ui->Answer(MISSION_UI_MAP_LOAD, [&loads](uintptr_t p1) {
                const auto* load = reinterpret_cast<const MissionCliMapLoad*>(p1);
                *load->accepted = 1;
                loads.push_back(load->mission);
            });
        });
        ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
        game.Release();
        ASSERT_TRUE(WaitOn([&loads] { return loads.size() == 1; })) << game.Error();
        Run([this] {
            m_ui->TakeIds();
            m_host.Take();
        });
        game.Release();  // the redirect
        if (!serverCloses) {
            ASSERT_TRUE(WaitFor([&] {
                const std::vector<NetPeerMsg> in = game.Received();
                return !in.empty() && in.back().id == 8;
            })) << game.Error();
            Fire(GcGameCloseTimer);
        }
        ASSERT_TRUE(WaitOn([&loads] { return loads.size() == 2; })) << game.Error();
        EXPECT_EQ(loads, (std::vector<uint32_t>{first, next}));
        EXPECT_EQ(game.Accepted(), 2u);
        EXPECT_EQ(game.Raw().substr(64, 24),
                  Le({0x000C0500, BuildGetId(), 1, NEXT_SERVER, next, NEXT_KEY}))
            << "the second connection opens with the redirect's values";
        EXPECT_TRUE(Get([] { return MissionCliIsConnected(); }));
        EXPECT_EQ(Get([] { return MissionCliGetMissionId(); }), next);
        const std::vector<uint32_t> ui = Get([this] { return m_ui->TakeIds(); });
        EXPECT_EQ(std::count(ui.begin(), ui.end(), MISSION_UI_DISCONNECTED), 0)
            << "the old connection's end is no disconnect";
        EXPECT_EQ(std::count(ui.begin(), ui.end(), MISSION_UI_CONNECTING), 1);
        const std::vector<std::string> trace = Get([this] { return m_host.Take(); });
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "reset trade"), 1)
            << "the old instance's state went with it";
        game.Release();
        auth.Release();
        EXPECT_TRUE(game.Finish()) << game.Error();
    }
}
INSTANTIATE_TEST_SUITE_P(OldConnection, MissionCliRedirectTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "ClosedByTheServer" : "ClosedByTheClient";
                         });

// The game map's manifest (408, 406, 407) is fetched and answered with 136
// once the downloads end; the mission values (415) start the background
// requests: 147 for the mission whose value changed, its manifest, then
// the mission mask (146) with every recorded mission.
TEST_F(MissionCliServerTest, ManifestIsAnsweredAndMissionValuesFetchedInTurn) {
    const uint32_t mission = MissionCliTestFindMission(true);
    CNetPeer auth(GcAuthPeerTables(), AuthScript(mission));
    CNetPeerScript script = GcGamePeerScript().ExpectId(10).ExpectId(11).Hold();
    Describe(script, mission);
    script.ExpectId(145)
        .Send(408, {0u})
        .Send(406, {ManifestBytes({10, 11, 400})})
        .Send(407, {0u, mission, 5u})
        .Hold()
        .ExpectId(136)
        .Send(415, {2u, 3u, 1u, 4u, 0u})
        .Expect(147, {3u})
        .Send(408, {0u})
        .Send(406, {ManifestBytes({12})})
        .Send(407, {3u, 3u, 1u})
        .Hold()
        .ExpectId(146)
        .Hold();
    CNetPeer game(GcGamePeerTables(), script);
    Travel(auth, game.Port(), true);
    ASSERT_TRUE(Connected()) << auth.Error() << game.Error();
    auto fetched = [this](const char* request) {
        return WaitOn([this, request] {
            for (const std::string& line : m_host.trace)
                if (line == request && !m_host.downloadCallbacks.empty())
                    return true;
            return false;
        });
    };
    game.Release();
    ASSERT_TRUE(fetched("download 3 10,11,400")) << game.Error();
    Run([this] {
        m_host.Take();
        m_host.EndDownloads();
    });
    game.Release();
    ASSERT_TRUE(fetched("download 9 12")) << game.Error();
    Run([this] { m_host.EndDownloads(); });
    game.Release();
    ASSERT_TRUE(WaitFor([&] { return Sent(game).size() >= 4; })) << game.Error();
    EXPECT_EQ(Sent(game), (std::vector<uint32_t>{145, 136, 147, 146}));
    const std::string mask = game.Received().back().values.at(0).bytes;
    ASSERT_EQ(mask.size(), MISSION_MASK_BYTES);
    std::vector<uint32_t> recorded;
    for (uint32_t bit = 0; bit < 8 * MISSION_MASK_BYTES; ++bit)
        if (uint8_t(mask[bit / 8]) & (1u << (bit % 8)))
            recorded.push_back(bit);
    std::vector<uint32_t> expected{3, 4, mission};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
    game.Release();
    auth.Release();
    EXPECT_TRUE(game.Finish()) << game.Error();
}

}  // namespace
