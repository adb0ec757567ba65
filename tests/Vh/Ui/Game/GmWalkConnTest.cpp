// The movement controller through the character client to the game
// connection: what a held key, a click and turning in place put on the
// wire. The camera, the agent view's presence, the pointer ray and the key
// state are scripted; the character client, the agents and the connection
// are the product's. The fixture runs on a property context of its own, so
// the binary's game thread stops first and its exit is cleared afterwards.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Engine/Agent/AgentApi.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/TestClock.h"

namespace {

class GmWalkConn : public CCharCliFixture {
protected:
    void SetUp() override {
        CGameThread::Stop();
        CCharCliFixture::SetUp();
        m_mission.playerId = 7;
        m_mission.map = MISSION_MAP_GAME;
        MapSetCurrent(&m_map);
        GmWalkRestoreForTest();
        GmWalkServices services = GmWalkGetDefaultServices();
        services.camSetMode = [](uint32_t, uint32_t) {};
        services.camGetLook = [] { return Coord3f{1.0f, 0.0f, 0.5f}; };
        services.camIsFreeLook = [] { return false; };
        services.camSetStick = [](const Coord2f&) {};
        services.camClearTurnInput = [] {};
        services.avIsPresent = [](uint32_t agent) { return AgentIsValid(agent); };
        services.avSetWalkDirection = [](const Coord2f&) {};
        services.avShowTargetCursor = [](const AgentPoint&) {};
        services.castRay = [](const float*, AgentPoint* hit) {
            *hit = AgentPoint{200.0f, 300.0f, 0, 0};
            return true;
        };
        services.enumOsKey = [](uint32_t, uint32_t*, uint32_t*) { return false; };
        services.timerAdd = [](float, uint32_t) {};
        services.timerRemove = [](uint32_t) {};
        GmWalkSetServices(&services);
        ASSERT_NE(CreateControlled(), nullptr);
        Send({89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Me")}});  // player 7 is agent 5
        Sent();
        GmWalkSetPlayer(7);
    }
    void TearDown() override {
        GmWalkRestoreForTest();
        GmWalkSetServices(nullptr);
        MapSetCurrent(nullptr);
        CCharCliFixture::TearDown();
        CGameThread::EndAfterOwnContext();
    }
    // `frames` frames of 60 Hz: the clocks move, then the controller ticks.
    void Frames(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            const uint32_t ms = i % 3 == 2 ? 16 : 17;
            m_clock.Advance(ms);
            AgentAdvanceTime(ms);
            GmWalkTick(float(ms) / 1000.0f);
        }
    }
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : Sent())
            ids.push_back(msg.id);
        return ids;
    }

    CTestClock m_clock{10000};
    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}};
};

TEST_F(GmWalkConn, HoldingForwardForASecondSendsOneMoveWithDirectionCode1) {
    bool handled = false;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    Frames(60);
    const std::vector<NetPeerMsg> moves = SentOf(61);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].values.back().value, 1u) << NetPeerDescribe(moves[0]);
    AgentPoint position{};
    AgentGetPosition(&position, 5);
    EXPECT_GT(position.x, 100.0f) << "the predicted character walked";
}

TEST_F(GmWalkConn, AClickSendsTheGroundPoint) {
    const float screen[2] = {320.0f, 240.0f};
    GmWalkClickMove(screen);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{62});
}

TEST_F(GmWalkConn, TurningInPlaceSendsTheTurn) {
    bool handled = false;
    GmWalkKeyDown(GM_WALK_KEY_TURN_LEFT, &handled);
    Frames(1);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{64});
}

}  // namespace
