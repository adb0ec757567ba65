// Test helper: a registered agent view that draws one model of its own (the
// agent view's benchmarks' drawn agents). Each drawn graphics model goes
// into the list as a reference of its own, as the character views do, so
// the list's owner closes them after drawing; `collected` counts the
// collections that drew. Free of the test framework.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvAgent.h"

#include <cstdint>

class CAvDrawView : public IAgentView::CAgentView {
public:
    explicit CAvDrawView(uint32_t agentId) : CAgentView(agentId, AV_TYPE_CHAR) {}
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) override {
        if (culled || !m_model)
            return false;
        const unsigned first = drawArray->Count();
        ModelAnimate(m_model, seconds, drawArray, 0);
        for (unsigned i = first; i < drawArray->Count(); ++i)
            (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
        m_flags |= AV_FLAG_MODEL_DRAWN;
        ++collected;
        return true;
    }
    uint64_t collected = 0;
};
