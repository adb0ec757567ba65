// Golden traces of the agent worlds: scripted creations, moves, turns and
// removals advanced in 60 Hz ticks; every tick's predicted positions (f32
// bits in hex) and the notifications delivered are compared with the
// checked-in trace, and the worlds' invariants are checked after each step.
// VH_UPDATE_GOLDEN=1 in the environment rewrites the traces instead.
#include "tests/Engine/Agent/AgentTestWorld.h"
#include "tests/TestUtil/Golden.h"

#include <functional>
#include <sstream>

using namespace agenttest;

namespace {

struct Step {
    uint32_t tick;  // run before this tick's advance
    std::function<void()> action;
};

class AgentGolden : public AgentWorldTest {
protected:
    // Runs the script for `ticks` ticks of 16 or 17 ms (60 Hz) and returns the trace.
    // `extra`, when set, adds its text to every tick's line.
    std::string Run(const std::vector<Step>& script, uint32_t ticks,
                    const std::function<std::string()>& extra = nullptr) {
        std::ostringstream trace;
        size_t next = 0;
        for (uint32_t tick = 0; tick < ticks; ++tick) {
            while (next < script.size() && script[next].tick == tick) {
                script[next++].action();
                CheckInvariants();
                if (HasFatalFailure())
                    return trace.str();
            }
            uint32_t elapsed = tick % 3 == 2 ? 18 : 16;  // 50 ms per three ticks
            if (m_serverClock == ServerClock::Messages)
                EXPECT_TRUE(AgentSrvTime(elapsed)) << "tick " << tick;
            else if (m_serverClock == ServerClock::Direct)
                AgentSrvAdvanceTime(elapsed);
            AgentAdvanceTime(elapsed);
            CheckInvariants();
            if (HasFatalFailure())
                return trace.str();
            char head[32];
            std::snprintf(head, sizeof(head), "t=%08x", AgentGetClientTime());
            trace << head;
            for (uint32_t id = 1; id < Context().world[WORLD_ASYNC].agentArray.Count(); ++id) {
                if (!AgentIsValid(id))
                    continue;
                AgentPoint p;
                AgentGetPosition(&p, id);
                float fx, fy;
                AgentGetFacing(&fx, &fy, id);
                trace << ' ' << id << '=' << HexF(p.x) << ',' << HexF(p.y) << '/' << HexF(fx) << ','
                      << HexF(fy);
            }
            if (extra)
                trace << extra();
            trace << '\n';
            for (const std::string& line : Log())
                trace << line << '\n';
            Log().clear();
        }
        return trace.str();
    }

    // How the server clock moves each tick: directly, by a time message each
    // tick (the track's rate and lag rules apply), or only by the script.
    enum class ServerClock { Direct, Messages, Script };
    ServerClock m_serverClock = ServerClock::Direct;

    void Compare(const char* name, const std::string& trace) {
        GoldenCompare(GoldenPath("tests/Engine/Agent/Golden", name), trace);
    }

    static void Move(uint32_t id, float x, float y, float speed, uint32_t cookie) {
        AgentMoveToPoint(id, AgentPoint{x, y, 0, 0}, speed, 1, cookie);
    }
};

// Moves that arrive (one of a single unit, which ends after 1 ms), a move
// that crosses cells and is served in 64-ms slots, a stop, turns, a team
// change and a removal.
TEST_F(AgentGolden, MovesArrivalsAndTurns) {
    std::vector<Step> script = {
        {0,
         [] {
             ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
             ASSERT_TRUE(AgentSrvCreate(Standing(2, 3000.0f, 3000.0f)));
             AgentCreateInfo info = Standing(3, 1900.0f, 500.0f);
             info.agentDef = 2;
             ASSERT_TRUE(AgentSrvCreate(info));
         }},
        {2,
         [] {
             Move(1, 1100.0f, 1000.0f, 1.0f, 11);
             Move(2, 3001.0f, 3000.0f, 1.0f, 21);
             Move(3, 2300.0f, 700.0f, 0.5f, 31);
         }},
        {5, [] { AgentRotate(2, 1.5f, 3.0f, 22); }},
        {12, [] { AgentStopMovement(3, 32); }},
        {14, [] { Move(3, 2100.0f, 900.0f, 1.0f, 33); }},
        {20, [] { AgentRotate(1, -AGENT_INF, 1.0f, 12); }},
        {30, [] { AgentStopRotation(1, 13); }},
        {32, [] { Context().world[WORLD_ASYNC].agentArray[2]->SetTeamToken(7); }},
        {36, [] { ASSERT_TRUE(AgentSrvDestroy(2)); }},
    };
    Compare("MovesArrivalsAndTurns", Run(script, 48));
}

// The clocks run across the 2^32 wrap while agents move and turn; a create
// whose movement has already ended stands at its target.
TEST_F(AgentGolden, ClockWrap) {
    std::vector<Step> script = {
        {0,
         [] {
             for (AgentWorld& world : Context().world)
                 world.timerQueue.SetTime(0xfffffe00u);
             ASSERT_TRUE(AgentSrvCreate(Standing(4, 5000.0f, 5000.0f)));
             AgentCreateInfo moving = Standing(5, 6000.0f, 6000.0f);
             moving.stopTime = 0xffffff00u;
             moving.velocityX = 100.0f;
             moving.targetPoint = AgentPoint{6100.0f, 6000.0f, 0, 0};
             moving.segmentPoint = moving.targetPoint;
             ASSERT_TRUE(AgentSrvCreate(moving));
             AgentCreateInfo arrived = Standing(6, 7000.0f, 7000.0f);
             arrived.stopTime = 0xfffffd00u;  // already past
             arrived.velocityY = 100.0f;
             arrived.targetPoint = AgentPoint{7000.0f, 7100.0f, 0, 0};
             arrived.segmentPoint = arrived.targetPoint;
             ASSERT_TRUE(AgentSrvCreate(arrived));
         }},
        {1,
         [] {
             Move(4, 4000.0f, 5000.0f, 1.0f, 41);
             AgentRotate(6, -3.0f, 1.0f, 61);
         }},
        {40, [] { Move(4, 4000.0f, 5001.0f, 0.25f, 42); }},
    };
    Compare("ClockWrap", Run(script, 50));
}

// The same worlds with the client's collision code on an open map.
class AgentGoldenCollision : public AgentGolden {
protected:
    void SetUp() override {
        AgentGolden::SetUp();
        InstallCollision();
    }
};

// Two agents walk at each other along one line: the contact is predicted,
// both step aside when they touch, pass, and arrive at their targets.
TEST_F(AgentGoldenCollision, HeadOnContactDetourArrival) {
    std::vector<Step> script = {
        {0,
         [] {
             ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
             ASSERT_TRUE(AgentSrvCreate(Sized(2, 1300.0f, 1000.0f, 2, 30.0f)));
         }},
        {1,
         [] {
             Move(1, 1400.0f, 1000.0f, 0.5f, 11);
             Move(2, 900.0f, 1000.0f, 0.5f, 21);
         }},
    };
    Compare("HeadOnContactDetourArrival", Run(script, 330));
}

// A staircase of small standing agents: every detour runs into the next
// one before it reaches its point, and the seventh contact in a row ends
// the move (kind 4) where it happens.
TEST_F(AgentGoldenCollision, SixDetoursThenBlocked) {
    std::vector<Step> script = {
        {0,
         [] {
             ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 6.0f)));
             const float chain[][2] = {{1050, 1000}, {1045, 1012}, {1057, 1006}, {1051, 1018},
                                       {1063, 1012}, {1058, 1025}, {1070, 1019}};
             uint32_t id = 2;
             for (const auto& pebble : chain)
                 ASSERT_TRUE(AgentSrvCreate(Sized(id++, pebble[0], pebble[1], 2, 2.0f)));
             Move(1, 3000.0f, 1000.0f, 0.25f, 12);
         }},
    };
    // The mover's detours in a row.
    auto detours = [] {
        return " detours=" + std::to_string(Context().Find(WORLD_ASYNC, 1)->m_detourCount);
    };
    Compare("SixDetoursThenBlocked", Run(script, 120, detours));
}

// The client as it plays: collision code and movement track, the server
// clock driven by time messages.
class AgentGoldenTrack : public AgentGoldenCollision {
protected:
    void SetUp() override {
        AgentGoldenCollision::SetUp();
        InstallTrack();
        m_serverClock = ServerClock::Messages;
    }
    // The controlled agent's mark, for the trace.
    std::string Marks() const {
        return std::string(" controlled=") + (m_track->IsControlled(1) ? "1" : "0") +
               (m_track->IsControlled(2) ? "1" : "0");
    }
};

// The player's agent 1 walks ahead of the server: a server movement 200
// units behind the prediction is accepted, one 400 units behind resets
// every predicted agent from the server world (agent 2, which the client
// also moved, included). Agent 3 is moved by the server only and followed.
TEST_F(AgentGoldenTrack, ControlledAgentAcceptedThenResynced) {
    std::vector<Step> script = {
        {0,
         [] {
             ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
             ASSERT_TRUE(AgentSrvCreate(Standing(2, 5000.0f, 1000.0f)));
             ASSERT_TRUE(AgentSrvCreate(Standing(3, 9000.0f, 1000.0f)));
             Move(1, 1000.0f, 3000.0f, 1.0f, 11);
             Move(2, 5000.0f, 3000.0f, 1.0f, 21);
             ASSERT_TRUE(AgentSrvMoveTo(3, AgentPoint{9000.0f, 1500.0f, 0, 0}, 0, 0));
         }},
        // 1 s: the prediction is 200 ahead; the server's move is accepted.
        {60,
         [] {
             ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1000.0f, 1100.0f, 0, 0}, 0, 0));
         }},
        // 2.5 s: 400 ahead of the server copy, which moves on: resync.
        {150,
         [] {
             ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1000.0f, 1150.0f, 0, 0}, 0, 0));
         }},
    };
    Compare("ControlledAgentAcceptedThenResynced", Run(script, 180, [this] { return Marks(); }));
}

// The predicted clock against irregular time messages: 1001 ms behind it
// jumps; 10001 ms ahead it runs out its timers; without time messages it
// sends the stall message at 1250 ms, runs at half speed at 2250 ms, stands
// still from 3250 ms, and sends the resume message after the next one.
class AgentGoldenClock : public AgentGolden {
protected:
    void SetUp() override {
        AgentGolden::SetUp();
        InstallTrack();
        AgentSetConnection(&RecordSend, &m_sent);
        m_serverClock = ServerClock::Script;
    }
    static void RecordSend(void* user, uint32_t msgId) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(msgId);
    }
    std::string Clocks() {
        std::string text = " server=" + std::to_string(AgentGetServerTime()) +
                           " stall=" + std::to_string(Context().stallMs);
        for (uint32_t id : m_sent)
            text += " sent=" + std::to_string(id);
        m_sent.clear();
        return text;
    }

    std::vector<uint32_t> m_sent;
};

TEST_F(AgentGoldenClock, LagAndStall) {
    std::vector<Step> script = {
        {0,
         [] {
             ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
             Move(1, 60000.0f, 1000.0f, 1.0f, 11);
         }},
        {3, [] { ASSERT_TRUE(AgentSrvTime(50)); }},
        {6, [] { ASSERT_TRUE(AgentSrvTime(1051)); }},  // 1001 behind: the predicted clock jumps
        {9, [] { ASSERT_TRUE(AgentSrvTime(50)); }},
        {12,
         [] {
             // The predicted clock ran 10001 ms ahead (a frozen server):
             // every timer runs out.
             Context().world[WORLD_ASYNC].timerQueue.Advance(AgentGetServerTime() + 10001 -
                                                             AgentGetClientTime());
             ASSERT_TRUE(AgentSrvTime(0));
         }},
        {13, [] { ASSERT_TRUE(AgentSrvTime(0)); }},
        {14, [] { Move(1, 1000.0f, 1000.0f, 1.0f, 12); }},
        // No time message for 300 ticks (5 s): stall, slow down, stand still.
        {315, [] { ASSERT_TRUE(AgentSrvTime(5000)); }},
    };
    Compare("LagAndStall", Run(script, 320, [this] { return Clocks(); }));
}

}  // namespace
