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
    std::string Run(const std::vector<Step>& script, uint32_t ticks) {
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
                trace << ' ' << id << '=' << HexF(p.x) << ',' << HexF(p.y) << '/' << HexF(fx) << ',' << HexF(fy);
            }
            trace << '\n';
            for (const std::string& line : Log())
                trace << line << '\n';
            Log().clear();
        }
        return trace.str();
    }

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
        {0, [] {
             ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
             ASSERT_TRUE(AgentSrvCreate(Standing(2, 3000.0f, 3000.0f)));
             AgentCreateInfo info = Standing(3, 1900.0f, 500.0f);
             info.agentDef = 2;
             ASSERT_TRUE(AgentSrvCreate(info));
         }},
        {2, [] {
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
        {0, [] {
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
        {1, [] {
             Move(4, 4000.0f, 5000.0f, 1.0f, 41);
             AgentRotate(6, -3.0f, 1.0f, 61);
         }},
        {40, [] { Move(4, 4000.0f, 5001.0f, 0.25f, 42); }},
    };
    Compare("ClockWrap", Run(script, 50));
}

}  // namespace
