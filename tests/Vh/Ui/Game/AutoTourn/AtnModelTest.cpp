// The automated tournament window's model on a scripted tournament source:
// the instance remembered per tournament, the list order, the 5 s party
// refresh on an injected clock, pairing of opponents and the server's unknown
// types and periods.
#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "Vh/Ui/Game/GmContext.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/AtnScript.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class AtnModel : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = AtnScriptInstall(&m_script);
        AtnContextCreate();
    }
    void TearDown() override {
        AtnContextDestroy();
        AtnScriptRemove(m_saved);
    }
    std::vector<uint32_t> Ids() const {
        return {m_order.Ids().begin(), m_order.Ids().end()};
    }
    std::vector<std::vector<uint32_t>> Rows(uint32_t listMode, uint32_t filter) {
        TArray<AtnRow> rows;
        AtnFillRows(7, 1, listMode, filter, &rows);
        std::vector<std::vector<uint32_t>> out;
        for (const AtnRow& row : rows)
            out.push_back({row.category, row.shade, row.party});
        return out;
    }

    AtnScript m_script;
    AtnServices m_saved{};
    CAtnTournamentOrder m_order;
};

TEST_F(AtnModel, ChoosesAndRemembersTheInstance) {
    struct Case {
        uint32_t remembered, requested, count, joined, expect;
    } const cases[] = {
        {0, 2, 3, 0, 2},                   // asked for
        {3, 0, 3, 1, 3},                   // the last instance is remembered, the last one included
        {0, 0, 3, 2, 2},                   // none remembered: the joined one
        {0, 0, 3, 0, 1},                   // nor joined: 1
        {5, 0, 3, 2, 2},                   // beyond the count: the joined one
        {5, 0, 3, 0, 1}, {0, 9, 3, 0, 1},  // a request beyond the count is no better
    };
    for (const Case& c : cases) {
        AtnContextReset();
        if (c.remembered)
            AtnContextGet()->lastInstance.Add(0), AtnContextGet()->lastInstance.Add(c.remembered);
        EXPECT_EQ(AtnContextChooseInstance(1, c.requested, c.count, c.joined), c.expect)
            << c.remembered << "/" << c.requested;
        EXPECT_EQ(AtnContextGet()->lastInstance[1], c.expect);
    }
    // A server id far out is used, never remembered.
    EXPECT_EQ(AtnContextChooseInstance(0xFFFFFFF0, 2, 3, 0), 2u);
    EXPECT_LT(AtnContextGet()->lastInstance.Count(), ATN_MAX_TOURNAMENT_ID);
}

TEST_F(AtnModel, ListRunsByStartThenIdAndKeepsPlaces) {
    m_script.tourns = {{9, AtnTourn(9, 100)}, {4, AtnTourn(4, 100)}, {6, AtnTourn(6, 50)}};
    EXPECT_TRUE(m_order.Rebuild());  // the first rebuild selects the first entry
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{6, 4, 9}));
    // A start that changes later moves nothing; a new entry is placed by the rule.
    m_script.tourns[9].startTime = 10;
    m_script.tourns[5] = AtnTourn(5, 40);
    EXPECT_FALSE(m_order.Rebuild());
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{5, 6, 4, 9}));
    m_script.tourns.erase(4);
    m_order.Rebuild();
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{5, 6, 9}));
    m_script.tourns.clear();
    m_order.Rebuild();
    EXPECT_TRUE(Ids().empty());
}

TEST_F(AtnModel, ViewingAgainReturnsToTheLastInstance) {
    m_script.tourns = {{3, AtnTourn(3, 0, 4)}};
    m_script.joined[3] = 2;
    CAtnWindow window;
    window.View(3, 0);
    EXPECT_EQ(window.InstanceId(), 2u);  // the joined instance
    window.View(3, 4);
    CAtnWindow reopened;  // the context outlives a window
    reopened.View(3, 0);
    EXPECT_EQ(reopened.Mode(), CAtnWindow::MODE_VIEW);
    EXPECT_EQ(reopened.InstanceId(), 4u);
    EXPECT_EQ(m_script.requests,
              (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}, {3, 4}, {3, 4}}));
    // The list asks for nothing on the timer.
    m_script.requests.clear();
    reopened.OnTimer();
    reopened.ShowList();
    reopened.OnTimer();
    EXPECT_EQ(m_script.requests, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 4}}));
}

TEST_F(AtnModel, AnUnknownTournamentShowsTheList) {
    m_script.tourns = {{3, AtnTourn(3, 0)}};
    CAtnWindow window;
    window.View(3, 0);
    EXPECT_EQ(window.Mode(), CAtnWindow::MODE_VIEW);
    m_script.tourns.clear();
    window.View(3, 0);
    EXPECT_EQ(window.Mode(), CAtnWindow::MODE_LIST);
}

TEST_F(AtnModel, PairsOnlyOpponentsNamingEachOther) {
    m_script.parties = {
        AtnPartyRec(1),         // 0 pairs with 1
        AtnPartyRec(0),         // 1
        AtnPartyRec(0),         // 2 names 0, not named back: unpaired
        AtnPartyRec(4, 5),      // 3 and 4 both out: unpaired
        AtnPartyRec(3, 5),      // 4
        AtnPartyRec(6),         // 5 pairs with 6 (second pair, shades 2/3)
        AtnPartyRec(5),         // 6
        AtnPartyRec(-1, 1, 0),  // 7 inactive: left out of category 1
        AtnPartyRec(40),        // 8 names no party of the instance: unpaired
    };
    using R = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(Rows(1, 0), (R{{1, 0, 0},
                             {1, 1, 1},
                             {1, 2, 5},
                             {1, 3, 6},
                             {1, 4, 2},
                             {1, 4, 3},
                             {1, 4, 4},
                             {1, 4, 8}}));
    // A filter lists plain rows in index order.
    EXPECT_EQ(Rows(1, 1), (R{{1, 4, 0},
                             {1, 4, 1},
                             {1, 4, 2},
                             {1, 4, 3},
                             {1, 4, 4},
                             {1, 4, 5},
                             {1, 4, 6},
                             {1, 4, 8}}));
    // Between rounds the pairs of category 1 come before everyone in category 2;
    // before any round (mode 0) all parties plainly in category 0.
    const R mode2 = Rows(2, 0);
    ASSERT_EQ(mode2.size(), 8u + 9u);
    EXPECT_EQ(mode2[8], (std::vector<uint32_t>{2, 4, 0}));
    EXPECT_EQ(Rows(0, 0).size(), 9u);
    EXPECT_EQ(Rows(3, 0)[0], (std::vector<uint32_t>{2, 0, 0}));
    m_script.parties.clear();
    EXPECT_TRUE(Rows(1, 0).empty());
}

TEST_F(AtnModel, UnknownTypeOrPeriodGetsTheGenericTextAndOneLogLine) {
    CLogCapture log;
    AtnTournament tourn = AtnTourn(8, 0);
    tourn.type = 2;
    EXPECT_EQ(AtnTypeTextId(tourn), ATN_TEXT_NONE);
    EXPECT_EQ(AtnTypeTextId(tourn), ATN_TEXT_NONE);
    tourn.period = 9;
    EXPECT_EQ(AtnScheduleTextId(tourn), ATN_TEXT_NONE);
    EXPECT_EQ(log.DrainText().size(), 1u);
    tourn.type = 1;
    tourn.period = 4;
    EXPECT_EQ(AtnTypeTextId(tourn), 61748u);
    EXPECT_EQ(AtnScheduleTextId(tourn), 73511u);
    EXPECT_EQ(AtnListMode(tourn), 1u);
    tourn.currentRound = 4;
    EXPECT_EQ(AtnListMode(tourn), 3u);
    tourn.period = 1;
    EXPECT_EQ(AtnListMode(tourn), 0u);
}

TEST(AtnContext, LivesWithTheGameUiContext) {
    GmContextCreate();
    EXPECT_TRUE(AtnContextExists());
    AtnContextChooseInstance(2, 1, 1, 0);
    GmContextReset();
    EXPECT_EQ(AtnContextGet()->lastInstance.Count(), 0u);
    GmContextDestroy();
    EXPECT_FALSE(AtnContextExists());
}

}  // namespace
