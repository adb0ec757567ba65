// The quest log's entries and their groups: the tag that names an entry,
// the entry's key, and the group a tag belongs to (key, sort code and coded
// name). The mission entry and the current mission's quests share group 0,
// which sorts first; the other quests group by the hash of their group text,
// so texts of equal hash share one group (named after its first quest).
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

enum QuestType : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,  // a quest of the character
    QUEST_TYPE_MISSION = 1,    // the current mission
    QUEST_TYPE_NONE = 2,
};

struct QuestTag {
    uint32_t questType;
    uint32_t challengeCode;  // the quest id; 0xffffffff for the other types
};

constexpr uint32_t QUEST_ENTRY_KEY_FIRST = 0x80000000;
constexpr uint32_t QUEST_GROUP_TEXT_MISSION = 1123;  // {coded 1 the mission's name}
constexpr uint32_t QUEST_GROUP_TEXT_GROUP_1 = 1124;
constexpr uint32_t QUEST_GROUP_TEXT_GROUP_2 = 71288;  // {coded 1 the group text}
constexpr uint32_t QUEST_GROUP_TEXT_OTHER = 1125;     // {coded 1 the group text}

struct QuestGroup {
    uint32_t key;
    uint32_t sortCode;  // 0..3, groups sort by it first
};

// The entry's key in its group: 0 for the mission, the quest id above
// QUEST_ENTRY_KEY_FIRST for a quest. False for a tag of no entry.
bool QuestEntryKey(const QuestTag& tag, uint32_t* key);
// The group of a tag and its coded name (into *name). False for a tag of
// no entry or a quest not in the log.
bool QuestGroupOf(const QuestTag& tag, QuestGroup* group, TextBuffer* name);
