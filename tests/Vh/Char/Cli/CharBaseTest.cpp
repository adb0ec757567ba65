// The per-character object: becoming the controlled character, client-side
// moves along waypoints, turning a standing character and the turns sent to
// the server, status changes; and the scripted peer creating the controlled
// character that the client then moves.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <cmath>
#include <cstring>

namespace {

using Strings = std::vector<std::string>;

float FloatOf(const NetPeerValue& value) {
    float f;
    // The message value holds the float's bits in an integer. Copying the bytes reads them back
    // without a numeric conversion and without breaking the aliasing rules.
    std::memcpy(&f, &value.value, 4);
    return f;
}

// An open map whose traces follow the waypoints the test scripts.
class CScriptedMap final : public IMapServices {
public:
    std::vector<AgentPoint> trace;  // empty: the straight line to the target

    void GetRect(MapRectF* rect) const override {
        *rect = MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f};
    }
    bool IsWalkable(const MapPoint&) const override {
        return true;
    }
    bool LocatePoint(float, float) const override {
        return true;
    }
    float PathDistance(const MapPoint& from, const MapPoint& to, float limit, bool) const override {
        // The straight distance, cut off at limit + 1, so a target too far away still reads as
        // beyond the limit. With a limit of 100, a distance of 500 gives 101.
        return std::min(std::hypot(to.x - from.x, to.y - from.y), limit + 1.0f);
    }
    float QueryAltitude(float, float, uint32_t) const override {
        return 0.0f;
    }
    float QueryObstacleTime(const MapPoint&, const MapVec2&, float, const MapRectF&, MapVec2*,
                            float*) const override {
        // No obstacle is ever met, so moves in these tests end only at their waypoints or when
        // they are stopped.
        return AGENT_INF;
    }
    unsigned TraceMove(const MapPoint& from, const MapVec2& delta, unsigned, unsigned maxCount,
                       MapPoint* points) const override {
        // The delta is turned into a target on the same plane. A scripted trace ignores that
        // target, so both kinds of trace return the same waypoints.
        return Trace(MapPoint{from.x + delta.x, from.y + delta.y, from.plane, 0}, maxCount, points);
    }
    unsigned TracePath(const MapPoint&, const MapPoint& to, float, unsigned maxCount,
                       MapPoint* points) const override {
        return Trace(to, maxCount, points);
    }

private:
    unsigned Trace(const MapPoint& to, unsigned maxCount, MapPoint* points) const {
        if (trace.empty()) {
            // One point is written without looking at maxCount, so the caller must have room for
            // at least one.
            points[0] = to;
            return 1;
        }
        // A script longer than the caller's buffer is cut, keeping its first waypoints.
        const unsigned n = std::min(unsigned(trace.size()), maxCount);
        std::copy(trace.begin(), trace.begin() + n, points);
        return n;
    }
};

class CharBase : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        // The client reads the map through a global pointer to this member, so TearDown clears it
        // before the fixture goes away.
        MapSetCurrent(&m_map);
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        CCharCliFixture::TearDown();
    }
    static float Speed(uint32_t agent) {
        float x, y;
        AgentGetVelocity(&x, &y, agent);
        return std::hypot(x, y);
    }
    static AgentPoint Position(uint32_t agent) {
        AgentPoint point;
        AgentGetPosition(&point, agent);
        return point;
    }
    std::vector<std::vector<float>> Turns() {
        std::vector<std::vector<float>> out;
        // Message 64 carries the angle in radians and then the turn rate. Reading takes the
        // messages out of the record, so a second call returns only turns sent since the first.
        for (const NetPeerMsg& msg : SentOf(64))
            out.push_back({FloatOf(msg.values[0]), FloatOf(msg.values[1])});
        return out;
    }

    CScriptedMap m_map;
};

TEST_F(CharBase, PeerCreatesTheControlledCharacterAndTheClientMovesIt) {
    m_mission.playerId = 7;
    ASSERT_EQ(Deliver(31, {1000u}), 1u);
    ASSERT_EQ(Deliver(242, {uint32_t(TEAM)}), 1u);
    ASSERT_EQ(Deliver(89, {7u, 5u, 1u, 0u, 0u, 0u, std::u16string(u"Me")}), 1u);
    // The class id holds the player number in its low part, which is how the character is matched
    // to player 7 and shows up as 0x30000007.
    CreateChar(5, CHAR_CLASS_PLAYER_BASE + 7);
    EXPECT_EQ(m_av.Take(), (Strings{"SetPlayerInfo 5 0 0", "CreatePlayer 5 7 0x30000007"}));
    EXPECT_EQ(CharCliGetControlledChar(), nullptr) << "the player id is not known yet";

    // Control is given only now, after the player entry and the character exist. This message also
    // makes the player id known.
    ASSERT_EQ(Deliver(34, {5u, 3u}), 1u);
    CCharBase* self = CharCliGetControlledChar();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Agent(), 5u);
    EXPECT_EQ(CharCliGetPlayerId(), 7u);
    EXPECT_EQ(CharCliAgentGetControlled(), 5u);
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x13", "0x21 p1=7"}));
    EXPECT_EQ(m_av.Take(), Strings{"SetFocusAgent 5"});

    ASSERT_TRUE(self->MoveTo(AgentPoint{400.0f, 100.0f, 0, 0}));
    float destination[2];
    CharCliGetPlayerDestination(destination);
    EXPECT_EQ(destination[0], 400.0f);
    Run(2000);
    const AgentPoint there = Position(5);
    EXPECT_NEAR(there.x, 400.0f, 0.01f);
    EXPECT_NEAR(there.y, 100.0f, 0.01f);
    EXPECT_EQ(Speed(5), 0.0f);
    EXPECT_TRUE(Turns().empty()) << "it faced its way already";

    // Turning toward a new direction once it stands: a full-rate turn.
    self->SetTurnEnabled(true);
    // The direction (0, 1) is a quarter turn from the way it faces, so pi / 2 is expected. The
    // turn is looked for after 300 ms of running, not right after the call.
    self->SetDirection(MapVec2{0.0f, 1.0f});
    Run(300);
    const auto turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_NEAR(turns[0][0], 1.5707964f, 1e-6f);
    EXPECT_EQ(turns[0][1], 1.0f);

    ASSERT_EQ(Deliver(33, {5u}), 1u);
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(m_av.Take(), Strings{"Destroy 5"});
}

TEST_F(CharBase, TurnRateByAngle) {
    struct Case {
        float degrees;
        float t;  // 0: no turn
    };
    // The rate is the size of the angle over 60 degrees, at most 1: 15 gives 0.25, 30 gives 0.5,
    // and 60 and 150 give 1. At 5 degrees no turn is sent at all.
    const Case cases[] = {
        {30.0f, 0.5f}, {5.0f, 0.0f}, {60.0f, 1.0f}, {-150.0f, 1.0f}, {15.0f, 0.25f}};
    for (const Case& c : cases) {
        CCharBase* self = CreateControlled();
        ASSERT_NE(self, nullptr);
        self->SetTurnEnabled(true);
        const float radians = c.degrees * AGENT_PI / 180.0f;
        self->SetDirection(MapVec2{std::cos(radians), std::sin(radians)});
        Run(300);
        const auto turns = Turns();
        if (c.t == 0.0f) {
            EXPECT_TRUE(turns.empty()) << c.degrees;
        } else {
            ASSERT_EQ(turns.size(), 1u) << c.degrees;
            // The angle keeps its sign, so -150 degrees arrives as about -2.618, while the rate is
            // positive.
            EXPECT_NEAR(turns[0][0], radians, 1e-5f) << c.degrees;
            EXPECT_NEAR(turns[0][1], c.t, 1e-5f) << c.degrees;
        }
        // Destroying the character lets the next pass create agent 5 afresh, with its starting
        // direction and nothing left over from this turn.
        ASSERT_EQ(Deliver(33, {5u}), 1u);
    }
}

TEST_F(CharBase, WaypointsAndCookies) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    m_map.trace = {{100.5f, 100.0f, 0, 0},
                   {200.0f, 100.0f, 0, 0},
                   {200.0f, 300.0f, 0, 0},
                   {50.0f, 300.0f, 0, 0}};
    ASSERT_TRUE(self->MoveTo(AgentPoint{50.0f, 300.0f, 0, 0}));
    unsigned count = 0;
    const AgentPoint* path = self->Path(&count);
    // Of the four waypoints, (100.5, 100) is too close to the start and (200, 100) is being walked
    // to, so the path holds (200, 300) and (50, 300).
    ASSERT_EQ(count, 2u) << "the point within 1.0 is dropped, the first is under way";
    EXPECT_EQ(path[0].y, 300.0f);
    EXPECT_NEAR(Speed(5), 200.0f, 0.01f);

    const uint32_t cookie = self->MoveCookie();
    // The arrival is built by hand, so the path advances without running the clock. It must carry
    // the cookie of the move under way to be taken as its end.
    AgentNotifyInfo arrived{
        AGENT_NOTIFY_ARRIVED, 5, CHAR_CLI_AGENT_DEF, self, 0, 0, nullptr, cookie};
    CCharBase::OnNotify(&arrived);
    self->Path(&count);
    EXPECT_EQ(count, 1u);
    // Starting toward the next waypoint is a new move with a new cookie, so the same notice sent
    // again below no longer matches.
    EXPECT_EQ(self->MoveCookie(), cookie + 1);

    CCharBase::OnNotify(&arrived);  // an old cookie
    self->Path(&count);
    EXPECT_EQ(count, 0u) << "an arrival of an old move ends the path";

    // Nothing usable: the move keeps what it had.
    const AgentPoint here = Position(5);
    // The only waypoint is where the character already stands. It is dropped for being within 1.0,
    // and with none left MoveTo returns false.
    m_map.trace = {here};
    EXPECT_FALSE(self->MoveTo(AgentPoint{300.0f, 100.0f, 0, 0}));
}

TEST_F(CharBase, MoveByVectorSpeedFollowsTheFacing) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    struct Case {
        MapVec2 facing;
        MapVec2 move;
        uint32_t mode;
        float speed;
    };
    const Case cases[] = {
        {{1.0f, 0.0f}, {100.0f, 0.0f}, 1, 200.0f},           // straight ahead at the full fraction
        {{1.0f, 0.0f}, {-100.0f, 0.0f}, 1, 0.33f * 200.0f},  // behind: the lowest factor
        {{0.0f, 1.0f}, {0.0f, 100.0f}, 4, 0.66f * 200.0f},   // a slower mode
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(self->MoveToPoint(Position(5), c.facing, c.move, c.mode));
        // The expected speeds are 200, 66 and 132. The first two share mode 1 and differ only in
        // the angle between facing and movement; the third looks straight ahead, so its lower
        // speed comes from the mode.
        EXPECT_NEAR(Speed(5), c.speed, 0.5f) << c.move.x << " mode " << c.mode;
        EXPECT_FALSE(AgentPointIsValid(CharCliGetLastSentPosition()));
    }
    EXPECT_FALSE(self->MoveToPoint(Position(5), {1.0f, 0.0f}, {0.5f, 0.0f}, 1))
        << "no step beyond 1.0";
}

TEST_F(CharBase, MoveToItsOwnPositionOnlyMarksTheMovement) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    const uint32_t cookie = self->MoveCookie();
    EXPECT_TRUE(self->MoveTo(Position(5)));
    // An unchanged cookie shows that no agent move was started, although the call reports success.
    EXPECT_EQ(self->MoveCookie(), cookie);
    EXPECT_EQ(Speed(5), 0.0f);
    EXPECT_TRUE(self->IsLinked()) << "the track event of the marked movement";
    // Runs 200 ms past the 2000 ms window, so the last track event has passed and nothing
    // schedules another.
    Run(2200);
    EXPECT_FALSE(self->IsLinked()) << "track events stop 2000 ms after the last motion";
}

TEST_F(CharBase, DeathStopsRotationAndLifeSchedulesATurn) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    self->SetTurnEnabled(true);
    Run(300);
    self->Rotate(0.5f);
    // Rotate names no angle to stop at, so AGENT_INF is sent in its place together with the given
    // rate.
    EXPECT_EQ(Turns(), (std::vector<std::vector<float>>{{AGENT_INF, 0.5f}}));
    // Death ends the open rotation with a turn to the current facing, angle 0. It also takes away
    // the scheduled event, so nothing turns the character later.
    ASSERT_EQ(Deliver(240, {5u, CHAR_STATUS_DEAD}), 1u);
    EXPECT_EQ(Turns(), (std::vector<std::vector<float>>{{0.0f, 1.0f}})) << "stopped where it faced";
    EXPECT_EQ(m_av.Take(), Strings{"SetStatusFlags 5 0x10"});
    EXPECT_FALSE(self->IsLinked());
    self->Rotate(1.0f);
    EXPECT_TRUE(Turns().empty()) << "the dead do not turn";
    ASSERT_EQ(Deliver(241, {5u, 0u}), 1u);
    EXPECT_TRUE(self->IsLinked()) << "back to life, a turn is scheduled";
}

TEST_F(CharBase, ControlOnlyForThePlayersTeam) {
    ASSERT_EQ(Deliver(242, {uint32_t(TEAM)}), 1u);
    // The team 0x77 differs from the player's TEAM, and that alone must keep this character from
    // being controlled.
    CreateChar(6, CHAR_CLASS_PLAYER_BASE + 9, 0x77);
    CLogCapture log;
    ASSERT_EQ(Deliver(34, {6u, 1u}), 1u);
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(m_ui.TakeText(), Strings{}) << "no controlled-character message";
    CreateChar(20, CHAR_CLASS_MONSTER_BASE + 4);
    // The earlier Drain emptied the capture, so this counts only the line logged for the new
    // character.
    EXPECT_EQ(log.Drain().size(), 1u) << "a class the server has not described";
    EXPECT_EQ(CharCliAgentGetClassData(20), nullptr);
}

}  // namespace
