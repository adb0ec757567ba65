// The quest log's groups. See QuestGroups.h.
#include "Vh/Ui/Game/Quest/QuestGroups.h"

#include "Vh/Ui/Game/Quest/Quest.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"

namespace {

// Maps a tag to the key of its entry and to the group that holds it. Groups are worked out from
// the client's quest log at each call and not remembered, so a quest's group can change when its
// flags or group text do. Callers must test for false, which leaves the outputs unwritten.
constexpr uint32_t QUEST_GROUP_KEY_CURRENT = 0;
constexpr uint32_t QUEST_GROUP_KEY_GROUP_1 = 1;

bool QuestInLog(uint32_t quest) {
    uint32_t index = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END;
         id = CharCliQuestEnum(&index))
        if (id == quest)
            return true;
    return false;
}

void QuestMissionGroupName(TextBuffer* name) {
    const uint32_t mission = MissionCliGetMissionId();
    // An id beyond the mission table, or one without a row, falls back to text 1, the empty text.
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    const uint32_t missionName = row ? row->nameTextId : 1;
    TextEncodeFormatBuf(name, QUEST_GROUP_TEXT_MISSION,
                        {TextCoded(TEXT_PARAM_CODED1, TextEncodeId(missionName))});
}

}  // namespace

bool QuestEntryKey(const QuestTag& tag, uint32_t* key) {
    switch (tag.questType) {
        case QUEST_TYPE_MISSION:
            *key = 0;
            return true;
        case QUEST_TYPE_CHALLENGE:
            // Id 5 becomes 0x80000005. The largest id let through is 0x7ffffffe; without the
            // bound, id 0x80000000 would wrap to 0, the mission's key.
            if (tag.challengeCode >= 0xffffffffu - QUEST_ENTRY_KEY_FIRST) {
                LogMsg(LOG_ERROR, "Quest id %u out of range", tag.challengeCode);
                return false;
            }
            *key = tag.challengeCode + QUEST_ENTRY_KEY_FIRST;
            return true;
        default:
            return false;
    }
}

bool QuestGroupOf(const QuestTag& tag, QuestGroup* group, TextBuffer* name) {
    if (tag.questType == QUEST_TYPE_MISSION) {
        *group = QuestGroup{QUEST_GROUP_KEY_CURRENT, 0};
        QuestMissionGroupName(name);
        return true;
    }
    if (tag.questType != QUEST_TYPE_CHALLENGE || !QuestInLog(tag.challengeCode))
        return false;
    const CharQuestInfo info = CharCliQuestGetInfo(tag.challengeCode);
    // The current-mission flag wins over both group flags, so such a quest sits beside the mission
    // entry.
    if (info.flags & CHAR_CHALLENGE_FLAG_CURRENT) {
        *group = QuestGroup{QUEST_GROUP_KEY_CURRENT, 0};
        QuestMissionGroupName(name);
    } else if (info.flags & CHAR_CHALLENGE_FLAG_GROUP_1) {
        *group = QuestGroup{QUEST_GROUP_KEY_GROUP_1, 1};
        TextEncodeIdBuf(name, QUEST_GROUP_TEXT_GROUP_1);
    } else {
        // The key is the hash alone; sort code 2 or 3 takes no part in telling groups apart.
        const bool second = info.flags & CHAR_CHALLENGE_FLAG_GROUP_2;
        *group = QuestGroup{StrHash(info.text2), second ? 2u : 3u};
        TextEncodeFormatBuf(
            name, second ? QUEST_GROUP_TEXT_GROUP_2 : QUEST_GROUP_TEXT_OTHER,
            {TextCoded(TEXT_PARAM_CODED1, QuestCodedText(info.text2, "a quest's group text"))});
    }
    return true;
}
