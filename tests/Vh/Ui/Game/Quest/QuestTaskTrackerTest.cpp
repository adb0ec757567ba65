// What the task tracker follows, on the character client fed by scripted
// quest and objective messages: objectives before the active quest, at most
// three open lines, completed ones never counted.
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "tests/Vh/Ui/Game/Quest/QuestWorld.h"

#include <string>
#include <vector>

namespace {

// Feeds quest and objective messages to the character client and checks the functions that decide
// what the tracker shows, without creating a tracker window. The builders only make messages; a
// test passes them to Send and then asks for the pick, the open objectives or a quest's presence
// inside InWorld, because those answers come from the client's state. Splitting a step text needs
// no client state and is called directly.
NetPeerMsg QuestTrAdd(uint32_t id) {
    return {80,
            {id, 0u, std::u16string(TextEncodeId(600)), std::u16string(TextEncodeId(601)),
             std::u16string(), 9u}};
}
NetPeerMsg QuestTrActivate(uint32_t id) {
    return {83, {id, AgentMsgVec(1.0f, 2.0f), 3u, 8u}};
}
// A null text stands for the coded text 604.
NetPeerMsg QuestTrObjective(uint32_t id, uint32_t flags, const char16_t* text = nullptr) {
    return {187, {id, flags, std::u16string(text ? text : TextEncodeId(604))}};
}
NetPeerMsg QuestTrDone(uint32_t id) {
    return {188, {id}};
}

class QuestTaskTracker : public CQuestWorld {};

TEST_F(QuestTaskTracker, ObjectivesComeBeforeTheActiveQuest) {
    struct Case {
        const char* name;
        std::vector<NetPeerMsg> msgs;
        uint32_t quest;
        uint32_t objective;
    };
    // The rows build on each other, as the world is not reset between them. The fourth completes
    // objective 3 sent by the third, which moves the pick to 4, and the fifth completes 4 as well.
    const Case cases[] = {
        {"nothing", {}, QUEST_TRACKER_NONE, QUEST_TRACKER_NONE},
        {"an active quest", {QuestTrAdd(5), QuestTrActivate(5)}, 5, QUEST_TRACKER_NONE},
        {"objectives and an active quest",
         {QuestTrAdd(5), QuestTrActivate(5), QuestTrObjective(3, 1), QuestTrObjective(4, 0)},
         QUEST_TRACKER_NONE,
         3},
        {"the first objective done", {QuestTrDone(3)}, QUEST_TRACKER_NONE, 4},
        // Every objective done: neither, though a quest is active.
        {"every objective done", {QuestTrDone(4)}, QUEST_TRACKER_NONE, QUEST_TRACKER_NONE},
    };
    for (const Case& c : cases) {
        for (const NetPeerMsg& msg : c.msgs)
            Send(msg);
        uint32_t objective = 0, quest = 0;
        InWorld([&] { quest = QuestTrackerPick(&objective); });
        EXPECT_EQ(quest, c.quest) << c.name;
        EXPECT_EQ(objective, c.objective) << c.name;
    }
}

TEST_F(QuestTaskTracker, AtMostThreeOpenObjectivesInOrder) {
    // Sent out of order, so the result cannot simply be the order of arrival. With 1 and 3 done,
    // 2, 5, 7, 8 and 9 stay open, and the three lowest ids are kept.
    for (uint32_t id : {9u, 2u, 7u, 5u, 1u, 8u, 3u})
        Send(QuestTrObjective(id, 0));
    Send(QuestTrDone(1));
    Send(QuestTrDone(3));
    uint32_t ids[QUEST_TRACKER_LINES] = {};
    uint32_t count = 0;
    InWorld([&] { count = QuestTrackerOpenObjectives(ids); });
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 3), (std::vector<uint32_t>{2, 5, 7}));
}

TEST_F(QuestTaskTracker, AtMostThreeOpenStepsOfTheQuest) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> steps;
    };
    const Case cases[] = {
        // Five open steps and two completed ones: the first three open.
        {u"{sc}x{s}a{s}b{sc}y{s}c{s}d{s}e", {u"a", u"b", u"c"}},
        {u"{sc}x{sc}y", {}},
        {u"only{sc}done", {u"only"}},
    };
    for (const Case& c : cases) {
        QuestStep steps[QUEST_TRACKER_LINES] = {};
        const uint32_t count = QuestTrackerOpenSteps(c.text, steps);
        std::vector<std::u16string> got;
        // A step is a pointer with a length, so both are needed to cut out its text.
        for (uint32_t i = 0; i < count; ++i)
            got.emplace_back(steps[i].text, steps[i].length);
        EXPECT_EQ(got, c.steps);
    }
}

TEST_F(QuestTaskTracker, OnlyQuestsOfTheLogBelowTheLimitAreFollowed) {
    Send(QuestTrAdd(5));
    // This quest is sent too, so its refusal below comes from the limit, while quest 6 is refused
    // because it was never added.
    Send(QuestTrAdd(QUEST_TRACKER_QUEST_LIMIT));
    InWorld([] {
        EXPECT_TRUE(QuestTrackerIsInLog(5));
        EXPECT_FALSE(QuestTrackerIsInLog(6));
        EXPECT_FALSE(QuestTrackerIsInLog(QUEST_TRACKER_QUEST_LIMIT));
        EXPECT_FALSE(QuestTrackerIsInLog(QUEST_TRACKER_NONE));
    });
}

}  // namespace
