// CAgTrack: the client's movement track. It keeps the predicted world close
// to the server world and runs the predicted clock.
//
// For every agent the server moves it records the server copy's movements
// as a short history of timed straight segments; each tick it finds the
// point of that history that belongs to the predicted clock and steers the
// predicted copy toward the history's target when it is within
// TRACK_MATCH_RADIUS of it, or places it there when it is further. Agents
// the client moves itself are not reconciled: a server movement of such an
// agent is accepted when it lies within TRACK_CONTROLLED_TOLERANCE of the
// prediction with a clear straight line, and otherwise every predicted agent
// is reset from its server twin.
//
// The clock runs at the rate the server's time messages allow (faster while
// behind, slower while ahead, slowing down and then standing still while
// they stop); the stall and resume messages go out as the gap crosses 1250 ms.
//
// Invariants:
// - The remainder of the scaled clock is below AGENT_RATE_DENOM.
// - A stall message is followed by at most one resume message before the
//   next stall message.
// - A controlled agent has no history; nothing is recorded while it is.
// - History nodes live in chunks of TRACK_CHUNK_NODES, oldest chunk first;
//   a chunk is reused once its newest node is TRACK_CHUNK_RECYCLE_MS old
//   (or later than now, after the server set its clock back), and every
//   pointer into it is cut then, so no history reaches a reused node.
// - Histories are linked newest to oldest with times not increasing; a
//   record earlier than the newest node drops the history first.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

struct AgentContext;

constexpr uint32_t TRACK_CHUNK_NODES = 256;
constexpr uint32_t TRACK_TOLERANCE_MS = 250;
constexpr float TRACK_MATCH_RADIUS = 25.0f;
constexpr uint32_t TRACK_HISTORY_REFRESH_MS = 3333;
constexpr uint32_t TRACK_SAME_NODE_MS = 2500;
constexpr uint32_t TRACK_CHUNK_RECYCLE_MS = 5001;
constexpr float TRACK_CONTROLLED_TOLERANCE = 300.0f;

// One recorded movement: where the server copy was at a time and how it
// moved from there.
struct TrackNode {
    uint32_t time;
    TrackNode* next;  // the next older node, or null
    AgentPoint point;
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    uint32_t facingMode;
};

struct TrackChunk {
    TLink<TrackChunk> link;
    uint32_t count = 0;
    TrackNode nodes[TRACK_CHUNK_NODES];
};

struct TrackState {
    uint32_t clientControlled;
    TrackNode* history;   // newest node, or null
    AgentPoint endPoint;  // where the newest movement ends
    uint32_t endTime;
};

// The point of a history that belongs to a time: the node it lies on, the
// point, and the target of that movement (invalid when it stands).
struct TrackMatch {
    TrackNode* node;
    AgentPoint point;
    AgentPoint target;
};

class CAgTrack final : public IAgentTrack {
public:
    explicit CAgTrack(AgentContext& context) : m_context(context) {}
    ~CAgTrack() override;
    CAgTrack(const CAgTrack&) = delete;
    CAgTrack& operator=(const CAgTrack&) = delete;

    uint32_t ScaleElapsed(uint32_t elapsedMs) override;
    void Reconcile(uint32_t asyncTime) override;
    void RegisterAgent(const CAgent& agent) override;
    void ReleaseAgent(const CAgent& agent) override;
    void MovementChanged(const CAgent& agent) override;
    void MarkControlled(uint32_t agent) override;
    void ReleaseControl(uint32_t agent) override;
    uint32_t ControlledAgent() const override {
        return m_controlledAgent;
    }
    bool IsControlled(uint32_t agent) const override;

    // The agent's history (null: none), for tests and tools.
    const TrackNode* History(uint32_t agent) const;
    // History chunks in use.
    unsigned ChunkCount() const;
    // The point of the agent's history that belongs to asyncTime for a
    // predicted copy at asyncPos; cuts the history older than the match.
    TrackMatch FindHistoryPoint(uint32_t agent, uint32_t asyncTime, const AgentPoint& asyncPos,
                                bool asyncMoving);

private:
    void Record(TrackState& state, const CAgent& copy);
    TrackNode* AllocNode(uint32_t time);
    bool CheckControlled(const CAgent& sync);
    void ResyncAll();
    void FreeHistory();

    AgentContext& m_context;
    uint32_t m_agentCount = 0;
    uint32_t m_remainder = 0;
    TList<TrackChunk> m_chunks{&TrackChunk::link};  // oldest first
    uint32_t m_controlledAgent = 0;
    uint32_t m_previousStall = 0;
    TArray<TrackState> m_states{9};  // indexed by agent id
};
