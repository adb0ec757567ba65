// The agent module's state for one property context (slot 2): both agent
// worlds with their agent arrays, cell maps and timer queues, the
// definitions, the notification queue and the scratch sets. Agent code of a
// thread reaches it through the thread's current property context
// (AgentContextGet); the agent objects keep a reference to their own.
//
// Invariants:
// - The record is created with every array empty and destroyed with
//   everything it owns (remaining agents included).
// - World 0 is the server-authoritative world, world 1 the client-predicted
//   one; both hold the same agent ids, and a slot holds null exactly when
//   its id has no agent.
// - Every agent position lies inside worldDims.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Agent/AgentCellMap.h"
#include "Engine/Agent/AgentNotify.h"
#include "Engine/Agent/AgentTimer.h"
#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

class CAgent;

struct AgentWorld {
    TArray<CAgent*> agentArray{64};  // indexed by agent id; freed slots hold null
    CAgMap cellMap;
    CAgTimerQueue timerQueue;
};

struct AgentWorldDims {
    float x0, y0, x1, y1;
};

struct AgentDef {
    AgentClassFactory classFactoryFunc;
    float spacing;
};

struct AgentContext {
    AgentContext();
    ~AgentContext();
    AgentContext(const AgentContext&) = delete;
    AgentContext& operator=(const AgentContext&) = delete;

    // The agent with this id in a world, null when none.
    CAgent* Find(uint32_t world, uint32_t agent) const;
    uint32_t Time(uint32_t w) const {
        return world[w].timerQueue.Time();
    }

    CBitArray scratchSetA;     // agent-id set of straight-line tests
    uint32_t apiClearing = 0;  // nesting count of a running clear-all
    AgentDef def[AGENT_MAX_DEF_COUNT] = {};
    CBitArray scratchSetB;  // agent-id set of neighbour queries
    CAgNotify notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    AgentWorldDims worldDims = {};
    int32_t lagMs = 0;                 // sync time minus async time at the last server time
    uint32_t stallMs = 0;              // local ms since the last server time
    uint32_t pathingOutOfSync = 0;     // non-zero once the pathing data differed from the server's
    AgentSendProc sendProc = nullptr;  // the game connection's send (null: nothing is sent)
    void* sendUser = nullptr;
    IAgentTrack* track;          // never null (the built-in one until another is set)
    IAgentCollision* collision;  // never null
};

// The built-in track (no history, no control, rate 1) and collision code
// (no obstacle or contact is ever predicted) every context starts with.
IAgentTrack* AgentTrackBuiltIn();
IAgentCollision* AgentCollisionBuiltIn();

// Slot-2 procedures of the property context, registered before program entry.
void* AgentContextCreate();
void AgentContextDestroy(void* object);

// The calling thread's agent context (its property context's slot 2).
AgentContext* AgentContextGet();
