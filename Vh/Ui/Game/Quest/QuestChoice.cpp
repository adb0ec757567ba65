// The quest log's choices. See QuestChoice.h.
#include "Vh/Ui/Game/Quest/QuestChoice.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentTypes.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Mission/MissionCli.h"

namespace {

// Answers the quest log's questions from the client's quest state and stores nothing of its own.
// Opening asks for a first tag, a selection passes its tag back to be followed, and the abandon
// button is worked out from the quest's flags and the map. A press runs that same check again
// before it hands out a quest id.
constexpr QuestTag QUEST_TAG_NONE{QUEST_TYPE_NONE, 0xffffffff};
constexpr QuestTag QUEST_TAG_MISSION{QUEST_TYPE_MISSION, 0xffffffff};

bool QuestChoiceInLog(uint32_t quest) {
    uint32_t index = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END;
         id = CharCliQuestEnum(&index))
        if (id == quest)
            return true;
    return false;
}

}  // namespace

bool QuestMissionHasObjectives() {
    uint32_t index = 0;
    return CharCliTaskEnum(&index) != CHAR_QUEST_ENUM_END;
}

QuestTag QuestFirstSelection(bool missionEntry) {
    uint32_t active = 0;
    AgentPoint marker{};
    if (CharCliQuestGetActive(&active, &marker, nullptr)) {
        // An active quest without a valid marker gives way to the mission entry, but only if the
        // log shows one; otherwise the quest is still selected.
        if (AgentPointIsValid(marker) || !missionEntry)
            return QuestTag{QUEST_TYPE_CHALLENGE, active};
        return QUEST_TAG_MISSION;
    }
    return missionEntry ? QUEST_TAG_MISSION : QUEST_TAG_NONE;
}

void QuestSelect(const QuestTag& tag) {
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE: {
            uint32_t active = 0;
            const bool hasActive = CharCliQuestGetActive(&active, nullptr, nullptr);
            // A tag can outlive its quest, so an id no longer in the log is dropped here.
            if ((!hasActive || active != tag.challengeCode) && QuestChoiceInLog(tag.challengeCode))
                CharCliQuestSetActive(tag.challengeCode);
            break;
        }
        case QUEST_TYPE_MISSION:
            // Clears the active quest and tells the server to follow the
            // mission.
            CharCliQuestSetActiveNone();
            break;
        default:
            break;
    }
}

QuestAbandonState QuestAbandonStateOf(const QuestTag& selected) {
    if (selected.questType != QUEST_TYPE_CHALLENGE || !QuestChoiceInLog(selected.challengeCode))
        return QuestAbandonState{false, false, 0};
    const uint32_t flags = CharCliQuestGetInfo(selected.challengeCode).flags;
    // Tested before the no-abandon flag: a quest with both flags hides the button instead of
    // greying it with a tip.
    if (flags & CHAR_CHALLENGE_FLAG_CURRENT)
        return QuestAbandonState{false, false, 0};
    if (flags & CHAR_CHALLENGE_FLAG_NO_ABANDON)
        return QuestAbandonState{true, false, QUEST_ABANDON_TIP_NO_ABANDON};
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return QuestAbandonState{true, false, QUEST_ABANDON_TIP_OUTPOST};
    return QuestAbandonState{true, true, 0};
}

bool QuestAbandonPressed(const QuestTag& selected, uint32_t* quest) {
    const QuestAbandonState state = QuestAbandonStateOf(selected);
    if (!state.enabled) {
        LogMsg(LOG_ERROR, "Quest abandon pressed where it is not possible");
        // *quest stays unwritten here, so callers must test the result.
        return false;
    }
    *quest = selected.challengeCode;
    return true;
}
