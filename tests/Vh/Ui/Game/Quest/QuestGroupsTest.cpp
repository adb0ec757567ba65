// The quest log's groups on the character client fed by scripted quests.
#include "Vh/Ui/Game/Quest/QuestGroups.h"

#include "Vh/Char/Cli/CharQuest.h"
#include "tests/Vh/Ui/Game/Quest/QuestWorld.h"

#include <string>

namespace {

// The quest's name and group text are coded texts; the group text is
// string `group`.
NetPeerMsg QuestGrAdd(uint32_t id, uint32_t flags, uint32_t group) {
    return {80,
            {id, flags, std::u16string(TextEncodeId(600)), std::u16string(TextEncodeId(group)),
             std::u16string(), 9u}};
}

class QuestGroups : public CQuestWorld {};

TEST_F(QuestGroups, QuestsGroupByFlagsThenByTheirGroupText) {
    Send(QuestGrAdd(1, 0, 500));
    Send(QuestGrAdd(2, 0, 500));
    Send(QuestGrAdd(3, 0, 501));
    Send(QuestGrAdd(4, CHAR_CHALLENGE_FLAG_GROUP_2, 501));
    Send(QuestGrAdd(5, CHAR_CHALLENGE_FLAG_GROUP_1 | CHAR_CHALLENGE_FLAG_GROUP_2, 501));
    Send(QuestGrAdd(6, CHAR_CHALLENGE_FLAG_CURRENT | CHAR_CHALLENGE_FLAG_GROUP_1, 501));
    struct Case {
        QuestTag tag;
        uint32_t sortCode;
        uint32_t sameKeyAs;  // index into the table, itself when new
    };
    const Case cases[] = {
        {{QUEST_TYPE_CHALLENGE, 1}, 3, 0},
        {{QUEST_TYPE_CHALLENGE, 2}, 3, 0},  // equal group texts: one group
        {{QUEST_TYPE_CHALLENGE, 3}, 3, 2},
        {{QUEST_TYPE_CHALLENGE, 4}, 2, 2},  // the same text: the same key, another sort code
        {{QUEST_TYPE_CHALLENGE, 5}, 1, 4},
        {{QUEST_TYPE_CHALLENGE, 6}, 0, 5},
        {{QUEST_TYPE_MISSION, 0xffffffff}, 0, 5},  // with the current mission's quests
    };
    QuestGroup groups[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool found = false;
        unsigned nameLength = 0;
        InWorld([&] {
            TextBuffer name;
            found = QuestGroupOf(cases[i].tag, &groups[i], &name);
            nameLength = name.Count();
        });
        ASSERT_TRUE(found) << i;
        EXPECT_GT(nameLength, 0u) << i;
        EXPECT_EQ(groups[i].sortCode, cases[i].sortCode) << i;
        EXPECT_EQ(groups[i].key, groups[cases[i].sameKeyAs].key) << i;
    }
    EXPECT_NE(groups[0].key, groups[2].key);
    EXPECT_EQ(groups[4].key, 1u);
    EXPECT_EQ(groups[5].key, 0u);
    // A quest not in the log and a tag of no entry have no group.
    InWorld([] {
        TextBuffer name;
        QuestGroup group{};
        EXPECT_FALSE(QuestGroupOf({QUEST_TYPE_CHALLENGE, 7}, &group, &name));
        EXPECT_FALSE(QuestGroupOf({QUEST_TYPE_NONE, 0xffffffff}, &group, &name));
    });
}

TEST_F(QuestGroups, EntryKeysKeepTheMissionApartFromEveryQuest) {
    uint32_t key = 1;
    ASSERT_TRUE(QuestEntryKey({QUEST_TYPE_MISSION, 0xffffffff}, &key));
    EXPECT_EQ(key, 0u);
    ASSERT_TRUE(QuestEntryKey({QUEST_TYPE_CHALLENGE, 0}, &key));
    EXPECT_EQ(key, QUEST_ENTRY_KEY_FIRST);
    EXPECT_FALSE(QuestEntryKey({QUEST_TYPE_CHALLENGE, 0x7fffffff}, &key));
    EXPECT_FALSE(QuestEntryKey({QUEST_TYPE_NONE, 0xffffffff}, &key));
}

}  // namespace
