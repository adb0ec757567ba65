// The observed parties HUD on scripted team rankings: columns of the panel's
// width over 220 rounded up, rosters of 200 with a pitch of 204 when the
// panel is 600 wide, rosters reused and replaced in place, nothing
// rearranged under the pointer, and the outer frame waiting for the party
// data before it makes its panel.
#include "Vh/Ui/Game/Party/PtObservedParties.h"

#include "Vh/Char/Cli/CharScore.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the observed parties panel and its outer frame by broadcasting team rankings and reading
// back where the rosters ended up. The fixture gives teams 1 to 5 the parties 61 to 65, so a team
// token and a party id cannot be confused in an expectation. A test makes a panel, sends a ranking
// and then collects the shown rosters, which ticks once more before it measures. Frame access goes
// through Run, while ticks and pointer moves stay outside it.
class PtObservedPartiesTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        Run([&] {
            m_mission->map = MISSION_MAP_GAME;
            for (uint32_t team = 1; team <= 5; ++team)
                m_mission->teamParties[team] = {60 + team};
        });
    }
    // The panel, 600 wide, inside the fixture's list.
    FrameId Panel() {
        const FrameId panel = Make(PtObservedPartiesProc, 0);
        Run([&] {
            const float offset[2] = {0, 0}, size[2] = {600, 300};
            FrameSetRect(panel, offset, size);
        });
        return panel;
    }
    void Rank(std::vector<uint32_t> teams) {
        Run([&] {
            // The message carries only a count and a pointer into teams. The vector is a parameter
            // taken by value, so the pointer holds for the whole broadcast even when the caller
            // passes a temporary list.
            const CharUiObserverRanking ranking{uint32_t(teams.size()), teams.data()};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_OBSERVER_RANKING,
                              reinterpret_cast<uintptr_t>(&ranking), 0);
        });
        Tick(16);
    }
    struct Shown {
        uint32_t party;
        float left, width;
        FrameId frame;
    };
    // The shown rosters left to right, relative to the panel's left edge.
    std::vector<Shown> Rosters(FrameId panel) {
        std::vector<Shown> out;
        Tick(16);
        Run([&] {
            float outer[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(panel, outer, client, clip);
            for (FrameId r = FrameGetFirstChild(panel); r; r = FrameGetNextSibling(r)) {
                // A roster's child code is the base plus its party id, so smaller codes are not
                // rosters. Hidden rosters stay in the chain of children and have to be passed over
                // here.
                if (FrameGetChildCode(r) < PT_OBSERVED_CODE_BASE || !FrameIsShown(r))
                    continue;
                float rect[4] = {}, inner[4] = {}, clipped[4] = {};
                FrameGetRects(r, rect, inner, clipped);
                out.push_back({FrameGetChildCode(r) - PT_OBSERVED_CODE_BASE, rect[0] - client[0],
                               rect[2] - rect[0], r});
            }
        });
        return out;
    }
};

TEST_F(PtObservedPartiesTest, FiveTeamsInSixHundredMakeThreeColumnsOfTwoHundred) {
    const FrameId panel = Panel();
    Run([&] { EXPECT_FALSE(FrameIsShown(panel)) << "hidden until a party is known"; });
    Rank({1, 2, 3, 4, 5});
    Run([&] { EXPECT_TRUE(FrameIsShown(panel)); });
    const std::vector<Shown> shown = Rosters(panel);
    ASSERT_EQ(shown.size(), 3u);
    // 600 / 220 is about 2.7, rounded up to three columns of 600 / 3 = 200. The pitch adds a gap
    // of 4, so the last roster starts at 408 and ends at 608, past the panel's 600.
    const float lefts[] = {0, 204, 408};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].party, 61 + i) << "the first three teams in order";
        EXPECT_FLOAT_EQ(shown[i].left, lefts[i]) << i;
        EXPECT_FLOAT_EQ(shown[i].width, 200) << "the gaps are not taken out";
    }
}

// A roster is made once per party; a new one takes the place of the first
// roster that went, shown ones stay where they are.
TEST_F(PtObservedPartiesTest, RostersAreKeptAndANewOneTakesAFreedPlace) {
    const FrameId panel = Panel();
    Rank({1, 2, 3});
    const std::vector<Shown> before = Rosters(panel);
    ASSERT_EQ(before.size(), 3u);
    // Parties 61 and 63 drop out, 62 stays and 64 is new. With two rosters to show, the width is
    // 600 / 2 = 300 and the second one starts at 304.
    Rank({2, 4, 0});  // token 0: no party
    const std::vector<Shown> after = Rosters(panel);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].party, 62u);
    EXPECT_EQ(after[0].frame, before[1].frame) << "kept";
    EXPECT_EQ(after[1].party, 64u);
    EXPECT_FLOAT_EQ(after[1].left, 304) << "two columns of 300";
    // Team 1 is ranked first, yet roster 62 is already shown and keeps the front. Party 61 gets
    // back the frame it had in the first ranking.
    Rank({1, 2});
    const std::vector<Shown> back = Rosters(panel);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].party, 62u) << "a shown roster stays first";
    EXPECT_EQ(back[1].frame, before[0].frame) << "the hidden roster comes back";
    Run([&] {
        // Hidden rosters count too: 61, 62 and 63 came with the first ranking, 64 with the second,
        // and the third added none.
        uint32_t rosters = 0;
        for (FrameId r = FrameGetFirstChild(panel); r; r = FrameGetNextSibling(r))
            rosters += FrameGetChildCode(r) >= PT_OBSERVED_CODE_BASE;
        EXPECT_EQ(rosters, 4u) << "one roster per party ever shown";
    });
}

TEST_F(PtObservedPartiesTest, NothingMovesUnderThePointer) {
    const FrameId panel = Panel();
    Rank({1, 2});
    // The pointer onto a frame's centre, or off into the window's corner.
    const auto point = [&](FrameId frame) {
        if (!frame) {
            Move(1, 1);
            Tick(16);
            return;
        }
        int32_t x = 0, y = 0;
        Run([&] {
            float rect[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(frame, rect, client, clip);
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            // Frame coordinates are scaled to window pixels by size over extent. The y axis is
            // turned over because frames count up from the bottom and the pointer counts down from
            // the top: a centre a quarter of the way up a window 600 high gives 600 - 150 = 450.
            x = int32_t((rect[0] + rect[2]) / 2 * float(width) / extent[0]);
            y = int32_t(float(height) - (rect[1] + rect[3]) / 2 * float(height) / extent[1]);
        });
        Move(x, y);
        Tick(16);
    };
    const std::vector<Shown> first = Rosters(panel);
    ASSERT_EQ(first.size(), 2u);
    point(first[0].frame);
    // This ranking would replace 62 with 63, but the pointer rests on the first roster, so both
    // stay, including the one that is not under the pointer.
    Rank({3, 1});
    std::vector<Shown> held = Rosters(panel);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].party, 61u);
    EXPECT_EQ(held[1].party, 62u);
    point(0);
    // The same ranking with the pointer away: 62 is no longer ranked and gives its place to 63,
    // while 61 stays first although team 3 now ranks above it.
    Rank({3, 1});
    held = Rosters(panel);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].party, 61u) << "a shown roster keeps its place";
    EXPECT_EQ(held[1].party, 63u);
}

TEST_F(PtObservedPartiesTest, TheHudMakesItsPanelOnceThePartyDataIsReady) {
    const FrameId hud = Make(PtObservedPartiesHudProc, 0);
    Run([&] { EXPECT_EQ(FrameGetChild(hud, PT_OBSERVED_HUD_CHILD_PANEL), 0u); });
    Send(469, {});
    Run([&] { EXPECT_NE(FrameGetChild(hud, PT_OBSERVED_HUD_CHILD_PANEL), 0u); });
    // No second 469 follows, so this frame has to find out at creation that the party data is
    // there.
    const FrameId again = Make(PtObservedPartiesHudProc, 0);
    Run([&] {
        EXPECT_NE(FrameGetChild(again, PT_OBSERVED_HUD_CHILD_PANEL), 0u)
            << "a HUD built after the data makes it at once";
    });
}

// The panel keeps to the edge of the screen half its frame stands in.
TEST_F(PtObservedPartiesTest, ThePanelKeepsToTheNearerEdge) {
    // The party and the data message come before the HUD, so that it has its panel from the start
    // and a roster with players to give the panel a height.
    Run([&] { m_feed->Build(61, {21, 22}); });
    Send(469, {});
    const FrameId hud = Make(PtObservedPartiesHudProc, 0);
    Rank({1});
    for (const float bottom : {0.0f, 200.0f}) {
        SCOPED_TRACE(bottom);
        Run([&] {
            // The frame spans 0 to 200 in the first round and 200 to 400 in the second, so the
            // same panel has to change the edge it keeps to.
            const float offset[2] = {0, bottom}, size[2] = {200, 200};
            FrameSetRect(hud, offset, size);
        });
        Tick(16);
        Tick(16);
        Run([&] {
            const FrameId panel = FrameGetChild(hud, PT_OBSERVED_HUD_CHILD_PANEL);
            float outer[4] = {}, panelRect[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(hud, outer, client, clip);
            FrameGetRects(panel, panelRect, client, clip);
            // The height must lie strictly between 0 and the frame's 200. A panel as high as the
            // frame would touch both edges, and the checks below could not tell them apart.
            ASSERT_GT(panelRect[3] - panelRect[1], 0.0f) << "a roster of two players";
            ASSERT_LT(panelRect[3] - panelRect[1], 200.0f);
            if (bottom == 0)
                EXPECT_FLOAT_EQ(panelRect[1], outer[1]) << "the lower half: at the bottom";
            else
                EXPECT_FLOAT_EQ(panelRect[3], outer[3]) << "the upper half: at the top";
        });
    }
}

}  // namespace
