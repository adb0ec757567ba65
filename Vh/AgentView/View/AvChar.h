// The character, gadget and item views in their least forms: the registry,
// the queries and the forwarding entries of the agent view API work on
// them; they draw nothing yet. The character view keeps its player,
// allegiance, state and status flags and class; its operations that the
// forwarding entries reach are virtual and do nothing until the character
// view is built.
#pragma once

#include "Vh/AgentView/View/AvAgent.h"

#include <cstdint>

namespace IAgentView {

constexpr uint32_t CHAR_STATE_FOCUS = 0x400000;

class CCharView : public CAgentView {
public:
    CCharView(uint32_t agentId, uint32_t classId, uint32_t allegiance, uint32_t playerId)
        : CAgentView(agentId, AV_TYPE_CHAR),
          m_classId(classId),
          m_allegiance(allegiance),
          m_playerId(playerId) {}
    ~CCharView() override = default;

    bool CollectModels(bool /*culled*/, float /*seconds*/,
                       TArray<HGrModel>* /*drawArray*/) override {
        return false;
    }

    // Emotes composed by the character events 22 to 28.
    // (the event's value, then the pending values of events 24 and 23, or
    // of event 25, 26 or 27).
    virtual void QueueEmote(uint32_t /*value*/, uint32_t /*v24*/, uint32_t /*v23*/) {}
    virtual void QueueProfessionEmote(uint32_t /*value*/, uint32_t /*v25*/) {}
    virtual void QueueGradedEmoteA(uint32_t /*value*/, uint32_t /*v26*/) {}
    virtual void QueueGradedEmoteB(uint32_t /*value*/, uint32_t /*v27*/) {}
    virtual void QueueEquip(uint32_t /*slot*/, uint32_t /*item*/) {}
    virtual void QueueUnequip(uint32_t /*slot*/) {}
    virtual void Transform(uint32_t /*model*/) {}
    virtual void Untransform() {}
    virtual void SetAttackSpeed(float /*speed*/) {}
    virtual void UpdateCounted() {}
    virtual void ScriptedEnd() {}

    uint32_t m_classId;
    uint32_t m_allegiance;
    uint32_t m_playerId;
    uint32_t m_stateFlags = 0;
    uint32_t m_statusFlags = 0;
};

class CGadgetView : public CAgentView {
public:
    CGadgetView(uint32_t agentId, uint32_t kind)
        : CAgentView(agentId, AV_TYPE_GADGET), m_kind(kind) {}
    bool CollectModels(bool /*culled*/, float /*seconds*/,
                       TArray<HGrModel>* /*drawArray*/) override {
        return false;
    }

    // Its flags: the open sequence plays (Play sets it, SetState clears
    // it), and the gadget takes no part in targeting (SetInert).
    static constexpr uint32_t FLAG_OPEN = 0x8000;
    static constexpr uint32_t FLAG_INERT = 0x20000;

    // The sequences wait for the gadget's model: the least forms keep the
    // flags only.
    virtual void Launch() {}
    virtual void Play(uint32_t /*mode*/) {
        SetFlags(FLAG_OPEN, true);
    }
    virtual void SetState(uint32_t /*mode*/) {
        SetFlags(FLAG_OPEN, false);
    }
    virtual void SetInert(bool inert) {
        SetFlags(FLAG_INERT, inert);
    }

    uint32_t m_kind;
    uint32_t m_team = 0;
    uint32_t m_value = 0;
};

// The item view's flag: a character is picking the item up.
constexpr uint32_t AV_FLAG_ITEM_TAKEN = 0x10000;

class CItemView : public CAgentView {
public:
    CItemView(uint32_t agentId, uint32_t itemId)
        : CAgentView(agentId, AV_TYPE_ITEM), m_itemId(itemId) {}

    virtual void SetOwner(uint32_t agentId) {
        m_ownerId = agentId;
    }
    virtual void Rebuild() {}
    // Destroyed (ManagerDestroy) unless a pick-up runs.
    virtual void Remove() {
        if (!(m_flags & AV_FLAG_ITEM_TAKEN))
            ManagerDestroy(this);
    }
    // The picker's pick-up animation hands the item over; until the
    // character view plays it, the least form ends the pick-up at once.
    virtual void StartPickUp(uint32_t /*pickerId*/) {
        Remove();
    }
    uint32_t m_ownerId = 0;

    bool CollectModels(bool /*culled*/, float /*seconds*/,
                       TArray<HGrModel>* /*drawArray*/) override {
        return false;
    }
    uint32_t m_itemId;
};

inline CCharView* AsChar(CAgentView* view) {
    return view && view->m_type == AV_TYPE_CHAR ? static_cast<CCharView*>(view) : nullptr;
}

}  // namespace IAgentView
