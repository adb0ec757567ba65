// The HUD task tracker end to end: quest and objective messages from the
// scripted game peer go through the product's character client to the
// tracker's container, which follows them and asks the peer for missing
// quest details once per refresh. The client runs on the frame harness's
// game thread in a property context of its own.
#include "tests/Vh/Ui/Game/Quest/QuestWorld.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"
#include "tests/TestUtil/LogCapture.h"

#include <string>
#include <vector>

namespace {

class QuestTaskTrackerConn : public CQuestWorld {
protected:
    void SetUp() override {
        CQuestWorld::SetUp();
        InWorld(
            [this] { m_container = FrameCreate(0, 0, 124, TaskTrackerProc, 0, u"TaskTracker"); });
        SentIds();
    }
    void TearDown() override {
        InWorld([this] { FrameDestroy(m_container); });
        CQuestWorld::TearDown();
    }
    std::pair<uint32_t, uint32_t> Followed() {
        std::pair<uint32_t, uint32_t> followed;
        InWorld([&] {
            const FrameId tracker = FrameGetChild(m_container, QUEST_TRACKER_CODE);
            followed = {QuestTaskTrackerGetQuest(tracker), QuestTaskTrackerGetObjective(tracker)};
        });
        return followed;
    }

    FrameId m_container = 0;
};

NetPeerMsg QuestTrcAdd(uint32_t id) {
    return {80,
            {id, 0u, std::u16string(TextEncodeId(600)), std::u16string(TextEncodeId(601)),
             std::u16string(), 9u}};
}

constexpr std::pair<uint32_t, uint32_t> kQuestTrcNothing{QUEST_TRACKER_NONE, QUEST_TRACKER_NONE};

// An active quest without details is followed and its details asked for
// once; mission objectives then win; a quest whose details arrive later is
// filled in without a second request.
TEST_F(QuestTaskTrackerConn, FollowsTheActiveQuestUntilTheMissionHasObjectives) {
    EXPECT_EQ(Followed(), kQuestTrcNothing);
    Send(QuestTrcAdd(5));
    EXPECT_EQ(Followed(), kQuestTrcNothing);
    Send({83, {5u, AgentMsgVec(1.0f, 2.0f), 3u, 8u}});
    EXPECT_EQ(Followed(), std::make_pair(5u, QUEST_TRACKER_NONE));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{18}) << "the details, asked for once";
    Send({76, {5u, std::u16string(TextEncodeId(602)), std::u16string(TextEncodeId(603))}});
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    Send({187, {3u, 1u, std::u16string(TextEncodeId(604))}});
    EXPECT_EQ(Followed(), std::make_pair(QUEST_TRACKER_NONE, 3u));
    // The last objective done: nothing left to pick, and the tracker keeps
    // what it shows.
    Send({188, {3u}});
    EXPECT_EQ(Followed(), std::make_pair(QUEST_TRACKER_NONE, 3u));
    // An empty objective text is the server's: logged, not refused.
    CLogCapture log;
    Send({187, {4u, 0u, std::u16string()}});
    EXPECT_EQ(Followed(), std::make_pair(QUEST_TRACKER_NONE, 4u));
    size_t lines = 0;
    for (const std::u16string& text : log.DrainText())
        lines += text.find(u"Objective 4 has no text") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(QuestTaskTrackerConn, AHiddenTrackerKeepsFollowing) {
    InWorld([] { PrefSetWindowVisible(QUEST_TRACKER_PREF_WINDOW, false); });
    bool shown = true;
    Run([&] { shown = FrameIsShown(FrameGetChild(m_container, QUEST_TRACKER_CODE)); });
    EXPECT_FALSE(shown);
    Send(QuestTrcAdd(5));
    Send({83, {5u, AgentMsgVec(1.0f, 2.0f), 3u, 8u}});
    EXPECT_EQ(Followed(), std::make_pair(5u, QUEST_TRACKER_NONE));
    InWorld([] { PrefSetWindowVisible(QUEST_TRACKER_PREF_WINDOW, true); });
    Run([&] { shown = FrameIsShown(FrameGetChild(m_container, QUEST_TRACKER_CODE)); });
    EXPECT_TRUE(shown);
}

// A quest name and an objective text that are not coded texts are refused
// at their messages, before the log holds them: the tracker follows
// neither and nothing reaches the text module.
TEST_F(QuestTaskTrackerConn, TextsThatAreNotCodedAreRefused) {
    CLogCapture log;
    Send({80,
          {5u, 0u, std::u16string(u"Plain"), std::u16string(TextEncodeId(601)), std::u16string(),
           9u}});
    Send({83, {5u, AgentMsgVec(1.0f, 2.0f), 3u, 8u}});
    EXPECT_EQ(Followed(), kQuestTrcNothing);
    Send({187, {3u, 1u, std::u16string(u"plain objective")}});
    EXPECT_EQ(Followed(), kQuestTrcNothing);
    size_t refused = 0;
    for (const std::u16string& text : log.DrainText())
        refused += text.find(u"not a coded text") != std::u16string::npos;
    EXPECT_EQ(refused, 2u);
}

}  // namespace
