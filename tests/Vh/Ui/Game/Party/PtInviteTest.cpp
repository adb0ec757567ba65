// The invite field and the join panel in the frame harness, on the real
// party client fed as the server feeds it, with the requests read back at
// the scripted server: the invite button's enabling by name or target, one
// invitation per second (a new target resets that), a typed name winning
// over the target, Enter acting like the button; the join panel's buttons
// only with leader rights, answering the selected invitation.
#include "Vh/Ui/Game/Party/PtInvite.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PtInviteTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    }
    bool ButtonEnabled(FrameId field) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(field, PT_INVITE_CHILD_BUTTON)); });
        return enabled;
    }
    void Type(FrameId field, const char16_t* text) {
        Run([&] { TestUtilEditType(FrameGetChild(field, PT_INVITE_CHILD_EDIT), text); });
    }
    // The context's time moves on (the harness holds its own time back).
    void Advance(uint32_t ms) {
        Run([ms] { TimeAdvance(ms); });
    }
    void Click(FrameId field) {
        Run([&] {
            FrameSendMsg(FrameGetChild(field, PT_INVITE_CHILD_BUTTON), PT_INVITE_BUTTON_MSG_CLICK,
                         0, 0);
        });
    }
    std::vector<uint32_t> Sent() {
        std::vector<uint32_t> ids;
        Run([&] { ids = m_feed->SentIds(); });
        return ids;
    }
};

TEST_F(PtInviteTest, TheButtonNeedsANameOrATarget) {
    const FrameId field = Make(PtInviteProc, 0);
    EXPECT_FALSE(ButtonEnabled(field)) << "empty edit, no target";
    Type(field, u"M");
    EXPECT_TRUE(ButtonEnabled(field)) << "one character typed";
    Run([&] { CtlEditSetText(FrameGetChild(field, PT_INVITE_CHILD_EDIT), u""); });
    Run([&] { PtInviteRefresh(field); });
    EXPECT_FALSE(ButtonEnabled(field));
    Run([&] { PtInviteSetTarget(field, PT_INVITE_TARGET_PLAYER, 21); });
    EXPECT_TRUE(ButtonEnabled(field)) << "a target";
    Run([&] {
        PtInviteSetEnabled(field, false, true);
        EXPECT_FALSE(PtInviteGetEnabled(field));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(field, PT_INVITE_CHILD_EDIT)));
    });
}

TEST_F(PtInviteTest, OneInvitationPerSecondAndANewTargetResetsIt) {
    const FrameId field = Make(PtInviteProc, 0);
    Run([&] { PtInviteSetTarget(field, PT_INVITE_TARGET_PLAYER, 21); });
    Sent();
    Click(field);
    Advance(400);
    Click(field);
    EXPECT_EQ(Sent(), std::vector<uint32_t>{160}) << "two clicks within a second: one invitation";
    Advance(700);
    Click(field);
    EXPECT_EQ(Sent(), std::vector<uint32_t>{160}) << "a second later";
    Run([&] { PtInviteSetTarget(field, PT_INVITE_TARGET_AGENT, 401); });
    Click(field);
    EXPECT_EQ(Sent(), std::vector<uint32_t>{159}) << "a new target resets the throttle";
}

TEST_F(PtInviteTest, ATypedNameWinsOverTheTargetAndEnterInvites) {
    const FrameId field = Make(PtInviteProc, 0);
    Run([&] { PtInviteSetTarget(field, PT_INVITE_TARGET_PLAYER, 21); });
    Type(field, u"Mira");
    Sent();
    Click(field);
    std::vector<NetPeerMsg> sent;
    Run([&] { sent = m_feed->Sent(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 161u) << "the name is invited";
    EXPECT_NE(NetPeerDescribe(sent[0]).find("text(4)"), std::string::npos)
        << "as typed: " << NetPeerDescribe(sent[0]);
    Advance(1100);
    Run([&] { FrameSetKeyFocus(FrameGetChild(field, PT_INVITE_CHILD_EDIT)); });
    Script("key " + std::to_string(OS_KEY_ENTER));
    Settle();
    EXPECT_EQ(Sent(), std::vector<uint32_t>{161}) << "Enter acts like the button";
}

TEST_F(PtInviteTest, JoinPanelButtonsOnlyWithLeaderRights) {
    Run([&] {
        m_feed->Send(458, {0});  // the local player does not lead
        m_feed->Build(9, {20});
        m_feed->Send(453, {9});
    });
    const FrameId join = Make(PtJoinProc, 0);
    const auto buttons = [&] {
        std::vector<bool> state;
        Run([&] {
            for (uint32_t code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE}) {
                const FrameId button = FrameGetChild(join, code);
                state.push_back(FrameIsShown(button));
                state.push_back(FrameIsEnabled(button));
            }
        });
        return state;
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false})) << "the list only";
    Send(458, {1});  // the local player now leads
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, true}))
        << "leader with the invitation selected";
    Sent();
    Run([&] {
        FrameNotifyParent(FrameGetChild(join, PT_JOIN_CHILD_ACCEPT), CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_EQ(Sent(), std::vector<uint32_t>{156});
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, true, false}))
        << "disabled until the next refresh";
}

}  // namespace
