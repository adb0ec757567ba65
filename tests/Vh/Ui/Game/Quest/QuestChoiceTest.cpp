// The quest log's choices on the character client fed by scripted quests:
// the first selection, the requests a selection sends, and the abandon
// button by the quest's flags and the map.
#include "Vh/Ui/Game/Quest/QuestChoice.h"

#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/Vh/Ui/Game/Quest/QuestWorld.h"

#include <vector>

namespace {

class QuestChoice : public CQuestWorld {
protected:
    void AddQuest(uint32_t id, uint32_t flags) {
        Send({80, {id, flags, Coded(600), Coded(601), std::u16string(), 9u}});
    }
    void Activate(uint32_t id, bool marker) {
        if (marker)
            Send({83, {id, AgentMsgVec(1.0f, 2.0f), 3u, 8u}});
        else
            InWorld([id] { CharCliQuestSetActive(id); });
        SentIds();
    }
    QuestTag First(bool missionEntry) {
        QuestTag tag{};
        InWorld([&] { tag = QuestFirstSelection(missionEntry); });
        return tag;
    }
};

TEST_F(QuestChoice, TheFirstSelectionPrefersTheMissionWhenTheQuestHasNoMarker) {
    const QuestTag mission{QUEST_TYPE_MISSION, 0xffffffff};
    const QuestTag none{QUEST_TYPE_NONE, 0xffffffff};
    EXPECT_TRUE(First(false) == none);
    EXPECT_TRUE(First(true) == mission);
    AddQuest(5, 0);
    Activate(5, false);
    EXPECT_TRUE((First(false) == QuestTag{QUEST_TYPE_CHALLENGE, 5}));
    // An active quest without a marker and a mission with objectives: the
    // log opens on the mission entry, which the server is told to follow.
    EXPECT_TRUE(First(true) == mission);
    InWorld([] { QuestSelect(QuestFirstSelection(true)); });
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{19});
    // With a marker the active quest is selected, and nothing is sent.
    Activate(5, true);
    EXPECT_TRUE((First(true) == QuestTag{QUEST_TYPE_CHALLENGE, 5}));
    InWorld([] { QuestSelect(QuestFirstSelection(true)); });
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
}

TEST_F(QuestChoice, SelectingTheActiveQuestSendsNothingTheMissionEveryTime) {
    AddQuest(5, 0);
    AddQuest(6, 0);
    Activate(5, true);
    struct Case {
        QuestTag tag;
        std::vector<uint32_t> sent;
    };
    const Case cases[] = {
        {{QUEST_TYPE_CHALLENGE, 5}, {}},          {{QUEST_TYPE_CHALLENGE, 6}, {20}},
        {{QUEST_TYPE_CHALLENGE, 6}, {}},          {{QUEST_TYPE_MISSION, 0xffffffff}, {19}},
        {{QUEST_TYPE_MISSION, 0xffffffff}, {19}}, {{QUEST_TYPE_NONE, 0xffffffff}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        InWorld([&] { QuestSelect(cases[i].tag); });
        EXPECT_EQ(SentIds(), cases[i].sent) << "case " << i;
    }
}

TEST_F(QuestChoice, TheAbandonButtonFollowsTheFlagsAndTheMap) {
    AddQuest(1, 0);
    AddQuest(2, CHAR_CHALLENGE_FLAG_CURRENT);
    AddQuest(3, CHAR_CHALLENGE_FLAG_NO_ABANDON);
    struct Case {
        QuestTag tag;
        uint32_t map;
        QuestAbandonState state;
    };
    const Case cases[] = {
        {{QUEST_TYPE_CHALLENGE, 1}, MISSION_MAP_OUTPOST, {true, true, 0}},
        {{QUEST_TYPE_CHALLENGE, 1}, MISSION_MAP_GAME, {true, false, QUEST_ABANDON_TIP_OUTPOST}},
        {{QUEST_TYPE_CHALLENGE, 2}, MISSION_MAP_OUTPOST, {false, false, 0}},
        {{QUEST_TYPE_CHALLENGE, 3},
         MISSION_MAP_OUTPOST,
         {true, false, QUEST_ABANDON_TIP_NO_ABANDON}},
        {{QUEST_TYPE_MISSION, 0xffffffff}, MISSION_MAP_OUTPOST, {false, false, 0}},
        {{QUEST_TYPE_CHALLENGE, 9}, MISSION_MAP_OUTPOST, {false, false, 0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        QuestAbandonState state{};
        uint32_t quest = 0;
        bool pressed = false;
        InWorld([&] {
            m_world->Mission().map = cases[i].map;
            state = QuestAbandonStateOf(cases[i].tag);
            pressed = QuestAbandonPressed(cases[i].tag, &quest);
        });
        EXPECT_EQ(state.shown, cases[i].state.shown) << "case " << i;
        EXPECT_EQ(state.enabled, cases[i].state.enabled) << "case " << i;
        EXPECT_EQ(state.tip, cases[i].state.tip) << "case " << i;
        // A press where the button is not enabled (the map changed while
        // the log stayed open) does nothing.
        EXPECT_EQ(pressed, cases[i].state.enabled) << "case " << i;
    }
}

}  // namespace
