// The help guide's history. See GmHelpGuide.h.
#include "Vh/Ui/Game/GmHelpGuide.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/Const.h"

namespace {

// Most recent first; small enough that a move to the front is a shift.
struct HelpGuideContext {
    TArray<HelpGuideMission> missions;
    TArray<uint32_t> skills;
};

HelpGuideContext* s_helpGuideContext = nullptr;

template <typename T, typename Same>
void HelpGuideMoveToFront(TArray<T>* list, const T& value, uint32_t limit, Same same) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if (!same((*list)[i], value))
            continue;
        list->Delete(i);
        break;
    }
    if (list->Count() >= limit)
        list->Delete(list->Count() - 1);
    list->Insert(0, value);
}

}  // namespace

void HelpGuideContextCreate() {
    ASSERT_TEXT(!s_helpGuideContext, "!HelpGuide::s_context");
    s_helpGuideContext = new HelpGuideContext;
}

void HelpGuideContextClear() {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    s_helpGuideContext->missions.SetCount(0);
    s_helpGuideContext->skills.SetCount(0);
}

void HelpGuideContextDestroy() {
    delete s_helpGuideContext;
    s_helpGuideContext = nullptr;
}

bool HelpGuideHasContext() {
    return s_helpGuideContext != nullptr;
}

void HelpGuideAddMission(uint32_t missionId, uint32_t missionMap) {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    if (missionId >= MISSIONS) {
        LogMsg(LOG_DEBUG, "Help guide: mission %u ignored", missionId);
        return;
    }
    TArray<HelpGuideMission>& missions = s_helpGuideContext->missions;
    const HelpGuideMission node{missionId, missionMap};
    if (missions.Count() && missions[0].missionId == missionId &&
        missions[0].missionMap == missionMap)
        return;
    HelpGuideMoveToFront(&missions, node, HELP_GUIDE_MISSION_NODES,
                         [](const HelpGuideMission& a, const HelpGuideMission& b) {
                             return a.missionId == b.missionId && a.missionMap == b.missionMap;
                         });
    FrameBroadcastMsg(GM_HELP_GUIDE_UI_MISSIONS, 0, 0);
}

void HelpGuideAddSkill(uint32_t skillId) {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    if (skillId >= SKILLS) {
        LogMsg(LOG_DEBUG, "Help guide: skill %u ignored", skillId);
        return;
    }
    TArray<uint32_t>& skills = s_helpGuideContext->skills;
    if (skills.Count() && skills[0] == skillId)
        return;
    HelpGuideMoveToFront(&skills, skillId, HELP_GUIDE_SKILL_NODES,
                         [](uint32_t a, uint32_t b) { return a == b; });
    FrameBroadcastMsg(GM_HELP_GUIDE_UI_SKILLS, 0, 0);
}

void HelpGuideGetMissions(TArray<HelpGuideMission>* out) {
    out->SetCount(0);
    if (s_helpGuideContext)
        for (const HelpGuideMission& node : s_helpGuideContext->missions)
            out->Add(node);
}

void HelpGuideGetSkills(TArray<uint32_t>* out) {
    out->SetCount(0);
    if (s_helpGuideContext)
        for (uint32_t skill : s_helpGuideContext->skills)
            out->Add(skill);
}
