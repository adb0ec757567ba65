// The observe panel in the frame harness with a scripted observed game of
// four teams: one button per team with the first selected and its roster
// shown, the extra button 8 units after the last, rows 25 apart in a narrow
// panel, a click on another team showing that party.
#include "Vh/Ui/Game/Party/PtObserve.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the panel four teams through the mission's party table and a token source, then reads back
// where its buttons lie and which party its roster shows. Two numberings run side by side: team n
// has party 40 + n and button code 41 + n, so team 1 is party 41 behind button 42. The token
// source is set before a panel is created and removed in TearDown before the base fixture goes.
// Buttons runs a layout pass before it measures, and ShownParty asks the page inside the view.
class PtObserveTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        Run([&] {
            m_mission->map = MISSION_MAP_GAME;
            for (uint32_t team = 1; team <= 4; ++team)
                m_mission->teamParties[team] = {40 + team};
            PtObserveSetTeamTokensSource([](TArray<uint32_t>* tokens) {
                for (uint32_t team = 1; team <= 4; ++team)
                    tokens->Add(team);
            });
        });
    }
    void TearDown() override {
        Run([] { PtObserveSetTeamTokensSource(nullptr); });
        CPtFixture::TearDown();
    }
    // The switch's buttons, left to right and top to bottom: code, left, top.
    struct Placed {
        uint32_t code;
        float left, top;
    };
    std::vector<Placed> Buttons(FrameId panel) {
        std::vector<Placed> out;
        Tick(16);  // a layout pass
        Run([&] {
            const FrameId sw = FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH);
            // The buttons come in the order of the switch's children and are not sorted; the tests
            // index them by that order.
            for (FrameId b = FrameGetFirstChild(sw); b; b = FrameGetNextSibling(b)) {
                float rect[4] = {}, client[4] = {}, clip[4] = {};
                FrameGetRects(b, rect, client, clip);
                // Index 0 of the rectangle is the left edge and index 3 the top. Heights grow
                // upwards, so a lower row has the smaller top.
                out.push_back({FrameGetChildCode(b), rect[0], rect[3]});
            }
        });
        return out;
    }
    uint32_t ShownParty(FrameId panel) {
        uint32_t party = 0;
        Run([&] {
            const FrameId roster = CtlViewGetPage(FrameGetChild(panel, PT_OBSERVE_CHILD_VIEW));
            // Without a page the result stays 0, which is none of the parties 41 to 44.
            if (roster)
                FrameSendMsg(roster, PT_ROSTER_MSG_GET_PARTY, 0,
                             reinterpret_cast<uintptr_t>(&party));
        });
        return party;
    }
};

TEST_F(PtObserveTest, FourTeamsFourButtonsTheFirstSelected) {
    const FrameId panel = Make(PtObserveProc, 0);
    const std::vector<Placed> buttons = Buttons(panel);
    ASSERT_EQ(buttons.size(), 5u);
    const uint32_t codes[] = {42, 43, 44, 45, PT_OBSERVE_CHILD_EXTRA};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].code, codes[i]) << i;
        EXPECT_EQ(buttons[i].top, buttons[0].top) << "one row";
    }
    // Stops before index 4, because the extra button has a wider gap of its own: 8 units instead
    // of 1.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ(buttons[i].left - buttons[i - 1].left, PT_OBSERVE_BUTTON + 1);
    EXPECT_FLOAT_EQ(buttons[4].left - buttons[3].left, PT_OBSERVE_BUTTON + 8)
        << "the extra button 8 units after the last";
    Run([&] {
        const FrameId sw = FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH);
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(sw, 42)));
        EXPECT_FALSE(CtlBtnGetChecked(FrameGetChild(sw, 43)));
    });
    EXPECT_EQ(ShownParty(panel), 41u);
    ASSERT_FALSE(s_ptNotes.empty());
    // The field named agentId carries the party's id in this notification.
    EXPECT_EQ(s_ptNotes.back().agentId, 41u) << "the parent hears the party shown";

    // Another team's button pressed: its party is shown, one button checked.
    Run([&] {
        const FrameId sw = FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH);
        // A press is played in two steps: the button is checked, then its parent is notified.
        // Unchecking button 42 is left to the switch.
        CtlBtnSetChecked(FrameGetChild(sw, 44), true);
        FrameNotifyParent(FrameGetChild(sw, 44), CTLBTN_NOTIFY_CHECKED, 0, 0);
        EXPECT_FALSE(CtlBtnGetChecked(FrameGetChild(sw, 42)));
    });
    // Button 44 belongs to team 3, whose party is 43.
    EXPECT_EQ(ShownParty(panel), 43u);
}

TEST_F(PtObserveTest, NarrowPanelsWrapIntoRows) {
    FrameId panel = 0;
    Run([&] {
        panel = FrameCreate(m_list, 0, 1, PtObserveProc, 0, nullptr);
        // At a width of 60 two buttons fit side by side, so the five fall into rows of two, two
        // and one.
        const float offset[2] = {0, 0}, size[2] = {60, 300};
        FrameSetRect(panel, offset, size);
    });
    Settle();
    const std::vector<Placed> buttons = Buttons(panel);
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0].top, buttons[1].top);
    // The first row's top is the larger value, so the lower row is subtracted from it.
    EXPECT_FLOAT_EQ(buttons[0].top - buttons[2].top, PT_OBSERVE_ROW) << "the next row 25 lower";
    EXPECT_FLOAT_EQ(buttons[2].left, buttons[0].left);
    Run([&] {
        float size[2] = {0, 0};
        const float narrow[2] = {60, 0};
        FrameCalcSize(FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH), narrow, size);
        // The height is one button plus a step of 25 for each of the two further rows.
        EXPECT_FLOAT_EQ(size[1], PT_OBSERVE_BUTTON + 2 * PT_OBSERVE_ROW) << "three rows";
    });
}

}  // namespace
