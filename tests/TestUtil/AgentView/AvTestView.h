// Test double of the agent view: a base view that draws nothing, records
// the triggers it is given and answers a scripted label.
#pragma once

#include "Vh/AgentView/View/AvAgent.h"

#include <cstdint>
#include <functional>
#include <vector>

class CAvTestView : public IAgentView::CAgentView {
public:
    // agentId 0 reads nothing of the agent world; SetAgentId then names the
    // agent the registry and the broadcasts use.
    explicit CAvTestView(uint32_t agentId = 0, uint32_t type = AV_TYPE_CHAR)
        : CAgentView(agentId, type) {}
    ~CAvTestView() override = default;

    void SetAgentId(uint32_t agentId) {
        m_agentId = agentId;
    }

    // Draws its model (when it has one) unless culled, as new references.
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) override {
        ++m_collects;
        m_culled = culled;
        if (culled || !m_model)
            return false;
        // The manager owns what a view appends: references of its own.
        const unsigned first = drawArray->Count();
        ModelAnimate(m_model, seconds, drawArray, 0);
        for (unsigned i = first; i < drawArray->Count(); ++i)
            (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
        m_flags |= AV_FLAG_MODEL_DRAWN;
        return true;
    }
    uint32_t Matches(uint32_t filterMask, float* bias) override {
        *bias = m_bias;
        return filterMask & m_type;
    }
    void GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) override {
        if (label)
            *label = m_label;
        if (detail)
            *detail = m_detail;
    }
    void OnTrigger(IAgentView::CTrigger* trigger) override {
        m_triggers.push_back(
            {trigger->m_type, trigger->m_value1, trigger->m_value2, trigger->m_fired});
        if (m_onTrigger)
            m_onTrigger(trigger);
    }

    struct Received {
        uint32_t type;
        uintptr_t value1;
        uint32_t value2;
        bool fired;
        bool operator==(const Received&) const = default;
    };
    std::vector<Received> m_triggers;
    std::function<void(IAgentView::CTrigger*)> m_onTrigger;
    AvLabelInfo m_label{};
    unsigned m_collects = 0;
    bool m_culled = false;  // the last collection's
    float m_bias = 0;
    AvLabelDetail m_detail{};
};
