// The observer game selection over the mission client's observe table fed
// as the server feeds it (413 games, 414 publication) and the party
// fixture's recording connection: a list asked again within 15 s reaches no
// server but still refreshes the dialog, a selected game the server drops
// leaves no selection and the first game of the first category is taken,
// and Observe asks for the selected game and waits for the answer.
#include "Vh/Ui/Game/Observe/ObGameSelect.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Observe/ObAutoObserve.h"
#include "Vh/Ui/Game/Observe/ObGameList.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "tests/TestUtil/Mission/MissionRecord.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ObGameSelectTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        Run([] {
            PrefSetLocalPath(u"/nonexistent/vh-ob-game-select/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroyChildren(m_list);
            CompositeCacheClear();  // the card's tabards drawn
            Publish({});
            *MissionCliStateParts().observeRefreshMs = 0;
            const TArray<uint32_t> none;
            ObAutoObserveSync(ObAutoObserveGet(), none, &none);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CPtFixture::TearDown();
    }
    struct Game {
        uint32_t key, category, minutes;
    };
    // The server's list: each game, then the publication (game thread).
    static void Publish(const std::vector<Game>& games) {
        MsnObserveTable* table = MissionCliStateParts().observe;
        for (const Game& g : games)
            EXPECT_TRUE(MsnObserveRecv(
                table, MissionRecord(413, {g.key, 1, g.minutes, g.category, 0, 0, 0}).data()));
        EXPECT_TRUE(MsnObserveRecv(table, MissionRecord(414, {}).data()));
    }
    FrameId Open() {
        FrameId dialog = 0;
        Run([&] {
            dialog = FrameCreate(m_list, 0, 2, ObGameSelectProc, 0, u"ObserveSelect");
            const float offset[2] = {0, 0}, size[2] = {400, 600};
            FrameSetRect(dialog, offset, size);
        });
        Tick(16);
        return dialog;
    }
    uint32_t Selected(FrameId dialog) {
        uint32_t key = 0;
        Run([&] { key = ObGameSelectGetSelected(dialog); });
        return key;
    }
    bool Listed(FrameId dialog, uint32_t key) {
        bool listed = false;
        Run([&] {
            listed = ObGameListGetEntry(FrameGetChild(dialog, OB_SELECT_CHILD_LIST), key) != 0;
        });
        return listed;
    }
};

TEST_F(ObGameSelectTest, AListAskedWithinFifteenSecondsStillRefreshesTheDialog) {
    const FrameId first = Open();
    EXPECT_EQ(m_feed->SentIds(), std::vector<uint32_t>{143}) << "the first asks the server";
    Run([] { Publish({{70, 1, 5}, {71, 2, 9}}); });
    Settle();
    EXPECT_TRUE(Listed(first, 70));
    Run([&] { FrameDestroy(first); });
    Tick(5000);
    const FrameId again = Open();
    EXPECT_TRUE(m_feed->SentIds().empty()) << "within 15 s: no request";
    EXPECT_TRUE(Listed(again, 70) && Listed(again, 71)) << "served from the last list";
    Run([&] {
        EXPECT_TRUE(FrameIsShown(FrameGetChild(again, OB_SELECT_CHILD_LIST)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(again, OB_SELECT_CHILD_NO_GAMES)));
    });
}

TEST_F(ObGameSelectTest, ADroppedSelectionGivesWayToTheFirstGameOfTheFirstCategory) {
    // Game category 9 shows as display category 1, before category 1's 7.
    const FrameId dialog = Open();
    Run([] { Publish({{70, 1, 5}, {80, 9, 3}, {81, 9, 1}}); });
    Settle();
    EXPECT_EQ(Selected(dialog), 81u) << "the first category's game started last";
    Run([] { Publish({{70, 1, 5}, {80, 9, 3}}); });
    Settle();
    EXPECT_FALSE(Listed(dialog, 81));
    EXPECT_EQ(Selected(dialog), 80u);
    Run([] { Publish({}); });
    Settle();
    EXPECT_EQ(Selected(dialog), 0u) << "no game left";
    Run([&] {
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, OB_SELECT_CHILD_OBSERVE)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(dialog, OB_SELECT_CHILD_NO_GAMES)));
    });
}

TEST_F(ObGameSelectTest, ObserveAsksForTheSelectedGameAndWaitsForTheAnswer) {
    const FrameId dialog = Open();
    Run([] { Publish({{70, 1, 5}}); });
    Settle();
    m_feed->Sent();
    const FrameId observe = [&] {
        FrameId button = 0;
        Run([&] { button = FrameGetChild(dialog, OB_SELECT_CHILD_OBSERVE); });
        return button;
    }();
    Run([&] { CtlBtnPress(observe); });
    Settle();
    EXPECT_EQ(m_feed->Sent(), (std::vector<NetPeerMsg>{{142, {70u}}}));
    Run([&] { EXPECT_FALSE(FrameIsEnabled(observe)) << "pending"; });
    Run([] { FrameBroadcastMsg(OB_UI_MSG_OBSERVE_REPLY, 0, 0); });
    Run([&] { EXPECT_TRUE(FrameIsEnabled(observe)); });
}

// Auto-observe with one game it already picked picks nothing and counts
// down again: a game published later is picked at the next run-out.
TEST_F(ObGameSelectTest, AutoObserveWithOnlyThePickedGameCountsDownAgain) {
    Run([] { PrefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, 1); });
    const FrameId dialog = Open();
    Run([] { Publish({{70, 1, 5}}); });
    Settle();
    const auto countDown = [&] {
        for (int second = 0; second <= 15; ++second)
            Tick(1000);
    };
    const auto observed = [&] {
        std::vector<uint32_t> keys;
        for (const NetPeerMsg& msg : m_feed->Sent())
            if (msg.id == 142)
                keys.push_back(msg.values.at(0).value);
        return keys;
    };
    countDown();
    EXPECT_EQ(observed(), std::vector<uint32_t>{70});
    Run([] { FrameBroadcastMsg(OB_UI_MSG_OBSERVE_REPLY, 0, 0); });
    // A pick that went out ends the countdown; the switch starts it anew.
    Run([&] {
        const FrameId check =
            FrameGetChild(FrameGetChild(dialog, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_CHECK);
        CtlBtnPress(check);
        CtlBtnPress(check);
    });
    countDown();
    EXPECT_TRUE(observed().empty()) << "the only game was the last picked";
    Run([] { Publish({{70, 1, 5}, {71, 1, 6}}); });
    Settle();
    countDown();
    EXPECT_EQ(observed(), std::vector<uint32_t>{71}) << "the countdown had started again";
}

// A collapsed category's games leave the rotation at once.
TEST_F(ObGameSelectTest, ACollapsedCategorysGamesAreNeverPicked) {
    Run([] { PrefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, 1); });
    const FrameId dialog = Open();
    Run([] { Publish({{70, 1, 5}, {80, 9, 3}}); });
    Settle();
    Run([&] {
        // The header of game 80's category (display category 1) is closed.
        const FrameId list = FrameGetChild(dialog, OB_SELECT_CHILD_LIST);
        const FrameId header =
            FrameGetChild(ObGameListGetCategory(list, 1), OB_CATEGORY_CHILD_HEADER);
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    Settle();
    std::vector<uint32_t> picked;
    for (int round = 0; round < 2; ++round) {
        for (int second = 0; second <= 15; ++second)
            Tick(1000);
        for (const NetPeerMsg& msg : m_feed->Sent())
            if (msg.id == 142)
                picked.push_back(msg.values.at(0).value);
        Run([&] {
            FrameBroadcastMsg(OB_UI_MSG_OBSERVE_REPLY, 0, 0);
            const FrameId check =
                FrameGetChild(FrameGetChild(dialog, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_CHECK);
            CtlBtnPress(check);
            CtlBtnPress(check);
        });
    }
    EXPECT_EQ(picked, std::vector<uint32_t>{70});
}

}  // namespace
