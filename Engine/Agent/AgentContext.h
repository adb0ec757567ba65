// The agent module's state for one property context (slot 2): both agent
// worlds and the module's scratch sets. Every property context created with
// module objects holds one; agent code reaches it through PropContextGet.
//
// Invariants:
// - The record is created zeroed with every array empty, and destroyed with
//   everything it owns.
// - World 0 is the server-authoritative world, world 1 the client-predicted
//   one; both hold the same agent ids.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CAgent;

constexpr unsigned WORLD_SYNC = 0;
constexpr unsigned WORLD_ASYNC = 1;
constexpr unsigned AGENT_WORLDS = 2;

struct AgentWorld {
    TArray<CAgent*> agentArray{64};  // indexed by agent id; freed slots hold null
};

struct AgentWorldDims {
    float x0, y0, x1, y1;
};

struct AgentContext {
    CBitArray scratchSetA;        // agent-id set of straight-line tests
    uint32_t apiClearing;         // nesting count of a running clear-all
    CBitArray scratchSetB;        // agent-id set of neighbour queries
    AgentWorld world[AGENT_WORLDS];
    AgentWorldDims worldDims;
    int32_t lagMs;                // sync time minus async time at the last server time
    uint32_t stallMs;             // local ms since the last server time
    uint32_t pathingOutOfSync;    // non-zero once the pathing data differed from the server's
};

// Slot-2 procedures of the property context, registered before program entry.
void* AgentContextCreate();
void AgentContextDestroy(void* object);

// The calling thread's agent context (its property context's slot 2).
AgentContext* AgentContextGet();
