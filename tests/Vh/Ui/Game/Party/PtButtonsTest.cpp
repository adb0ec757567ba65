// The party buttons and the mission start panel in the frame harness, on
// the real party client fed as the server feeds it, with the requests read
// back at the scripted server: the leave button only for a party of two,
// the remove button hidden while a record is pending and enabled by what
// may be removed; the start button disabled with its glow hidden while a
// request is in flight and free again on the client's answer; a party
// below the mission's minimum size asked first.
#include "Vh/Ui/Game/Party/PtInvite.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class PtButtonsTest : public CPtFixture {
protected:
    void TearDown() override {
        Run([&] {
            MissionCliGetContext()->m_missionId = m_missionBefore;
            PtSetMissionRowSource(nullptr);
        });
        CPtFixture::TearDown();
    }
    // The first mission of the table that passes the check, made current.
    bool UseMission(const std::function<bool(const ConstMission&)>& wanted) {
        bool found = false;
        Run([&] {
            m_missionBefore = MissionCliGetContext()->m_missionId;
            for (uint32_t m = 0; m < MISSIONS && !found; ++m) {
                const ConstMission* row = ConstMissionGetClientData(m);
                if (!row || !wanted(*row))
                    continue;
                MissionCliGetContext()->m_missionId = m;
                m_mission->missionId = m;
                found = true;
            }
        });
        return found;
    }
    // A mission whose start panel takes the party's answers (a start type,
    // no special outpost, no flagged start).
    static bool Startable(const ConstMission& row) {
        const uint32_t type = row.kind[1] % 32;
        return (0x9BF3u >> type & 1) && type != 4 && type != 15 && !(row.flags & 0x1000000) &&
               !(row.flags & 0x100000);
    }
    std::pair<bool, bool> State(FrameId frame) {
        std::pair<bool, bool> state;
        Run([&] { state = {FrameIsShown(frame), FrameIsEnabled(frame)}; });
        return state;
    }
    std::vector<uint32_t> Sent() {
        std::vector<uint32_t> ids;
        Run([&] { ids = m_feed->SentIds(); });
        return ids;
    }
    void PressStart(FrameId panel) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(panel, PT_MISSION_START_CHILD_BUTTON),
                              CTLBTN_NOTIFY_CLICKED, 0, 0);
        });
        Settle();
    }

    uint32_t m_missionBefore = 0;
    int32_t m_press[2] = {};
};

TEST_F(PtButtonsTest, LeaveNeedsTwoAndRemoveHidesWhileARecordIsPending) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    const FrameId leave = Make(PtPartyButtonProc, PT_PARTY_BUTTON_LEAVE);
    EXPECT_FALSE(State(leave).first) << "a party of one";
    Send(459, {PT_OWN_PARTY, 12, 1});
    EXPECT_TRUE(State(leave).first);

    FrameId remove = 0;
    Run([&] {
        remove = FrameCreate(m_list, 0, 2, PtPartyButtonProc, PT_PARTY_BUTTON_REMOVE, nullptr);
    });
    EXPECT_EQ(State(remove), std::make_pair(true, false)) << "nothing selected";
    const PartySelection other{MEMBER_TYPE_PLAYER, 1, 12};
    Run([&] {
        FrameSendMsg(remove, PT_PARTY_BUTTON_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&other),
                     0);
    });
    EXPECT_EQ(State(remove), std::make_pair(true, true)) << "another player, the local one leads";
    Send(441, {});  // battle selection: a record is pending
    EXPECT_FALSE(State(remove).first);
    EXPECT_FALSE(State(leave).first);
    Send(442, {});
    EXPECT_EQ(State(remove), std::make_pair(true, true));
    Sent();
    Run([&] { FrameSendMsg(remove, PT_PARTY_BUTTON_MSG_CLICK, 0, 0); });
    EXPECT_EQ(Sent(), std::vector<uint32_t>{169}) << "the player is kicked";
    EXPECT_EQ(State(remove), std::make_pair(true, false)) << "the selection is forgotten";
}

TEST_F(PtButtonsTest, StartWaitsForTheAnswerWithTheGlowHidden) {
    ASSERT_TRUE(UseMission([](const ConstMission& row) {
        return Startable(row) && ((row.flags & 0x80100) != 0x100 || row.minParty <= 2);
    }));
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER, 12}, true); });
    const FrameId panel = Make(PtMissionStartProc, 0);
    FrameId button = 0, glow = 0;
    Run([&] {
        button = FrameGetChild(panel, PT_MISSION_START_CHILD_BUTTON);
        glow = FrameGetChild(panel, PT_MISSION_START_CHILD_GLOW);
    });
    EXPECT_TRUE(State(button).second);
    EXPECT_TRUE(State(glow).first) << "a mission not done yet glows";
    Sent();
    PressStart(panel);
    EXPECT_EQ(Sent(), std::vector<uint32_t>{165});
    EXPECT_FALSE(State(button).second) << "a request in flight";
    EXPECT_FALSE(State(glow).first);
    PressStart(panel);  // a disabled button sends nothing more
    Run([&] {
        const PartyUiResult result{PARTY_RESULT_NOT_ALLOWED, TextEncodeId(2599)};
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_RESULT, reinterpret_cast<uintptr_t>(&result),
                          0);
    });
    EXPECT_TRUE(State(button).second) << "the answer frees it";
    EXPECT_TRUE(State(glow).first);
    Send(441, {});
    Send(442, {});  // a membership lock change frees it as well
    EXPECT_TRUE(State(button).second);
}

// The mission table holds no row that asks (flags 0x100 without 0x80000):
// the row is the test's, a startable mission's with the check and a
// minimum of 4.
ConstMission s_ptCheckedRow{};

TEST_F(PtButtonsTest, APartyBelowTheMinimumIsAskedFirst) {
    ASSERT_TRUE(UseMission([](const ConstMission& row) {
        s_ptCheckedRow = row;
        return Startable(row);
    }));
    s_ptCheckedRow.flags = (s_ptCheckedRow.flags & ~0x80000u) | 0x100;
    s_ptCheckedRow.minParty = 4;
    Run([] {
        PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_ptCheckedRow; });
    });
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    const FrameId panel = Make(PtMissionStartProc, 0);
    Sent();
    PressStart(panel);
    FrameId question = 0;
    Run([&] { question = FrameGetChild(panel, PT_MISSION_START_CHILD_QUESTION); });
    ASSERT_NE(question, 0u) << "the question first";
    EXPECT_TRUE(Sent().empty());
    Run([&] { FrameNotifyParent(question, 12, 0, 0); });
    EXPECT_EQ(Sent(), std::vector<uint32_t>{165}) << "confirmed: the start goes out";
}

// The mode panel: two mode buttons and the text, or the HUD's one toggle;
// a press on a mode sets it (message 155) while the local player leads.
TEST_F(PtButtonsTest, ModeButtonsSetThePartysModeForTheLeader) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER, 12}, true, false); });
    const FrameId panel = Make(PtModePanelProc, 0);
    FrameId hud = 0;
    Run([&] {
        EXPECT_NE(FrameGetChild(panel, PT_MODE_PANEL_CHILD_MODE_1), 0u);
        EXPECT_NE(FrameGetChild(panel, PT_MODE_PANEL_CHILD_TEXT), 0u);
        hud = FrameCreate(m_list, PT_STYLE_HUD | PT_STYLE_COMPACT, 3, PtModePanelProc, 0, nullptr);
        EXPECT_EQ(FrameGetChild(hud, PT_MODE_PANEL_CHILD_MODE_1), 0u);
        EXPECT_NE(FrameGetChild(FrameGetChild(hud, PT_MODE_PANEL_CHILD_MODE_0),
                                PT_MODE_TOGGLE_CHILD_BUTTON),
                  0u)
            << "the HUD's toggle";
        EXPECT_EQ(FrameGetChild(hud, PT_MODE_PANEL_CHILD_TEXT), 0u) << "no text when compact";
    });
    Tick(16);
    Run([&] {
        const FrameId mode1 = FrameGetChild(panel, PT_MODE_PANEL_CHILD_MODE_1);
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(mode1, rect, client, clip);
        m_press[0] = int32_t((rect[0] + rect[2]) / 2);
        m_press[1] = int32_t(768 - (rect[1] + rect[3]) / 2);
    });
    const std::string press =
        "move " + std::to_string(m_press[0]) + " " + std::to_string(m_press[1]) + "; down; up";
    Sent();
    Script(press);
    Settle();
    EXPECT_TRUE(Sent().empty()) << "not the leader";
    Send(458, {1});  // the local player leads
    Script(press);
    Settle();
    std::vector<NetPeerMsg> sent;
    bool mode = false;
    Run([&] {
        sent = m_feed->Sent();
        mode = PartyCliIsFlag4Set();
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(NetPeerDescribe(sent[0]), "msg 155 { 1 }");
    EXPECT_TRUE(mode);
}

}  // namespace
