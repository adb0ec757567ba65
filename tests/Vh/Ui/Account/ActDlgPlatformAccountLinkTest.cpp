// The platform account link dialog under the recording parent with the
// scripted host: a link made, a link the network client refuses (the error
// box, then the end without a link), and a confirmed refusal.
#include "Vh/Ui/Account/ActDlgPlatformAccountLink.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

class ActDlgPlatformAccountLinkTest : public CActLoginFixture {
protected:
    void Open() {
        Run([&] {
            m_link = FrameCreate(m_parent, 0, 17, ActDlgPlatformAccountLinkProc, 0, nullptr);
        });
        ASSERT_NE(m_link, 0u);
    }
    void Press(uint32_t child) {
        const FrameId button = ChildOf(m_link, child);
        Run([&] { CtlBtnPress(button); });
    }
    void PostLink(uint32_t error) {
        const uint32_t record[7] = {error};
        Post(GC_NET_PLATFORM_LINK, record, sizeof(record));
    }

    FrameId m_link = 0;
};

TEST_F(ActDlgPlatformAccountLinkTest, ALinkMadeEndsWithOne) {
    Open();
    Press(ACT_DLG_LINK_CHILD_LINK);
    EXPECT_EQ(m_script.calls.back(), "platformAccountLink");
    EXPECT_FALSE(Enabled(ChildOf(m_link, ACT_DLG_LINK_CHILD_LINK)));
    EXPECT_FALSE(Enabled(ChildOf(m_link, ACT_DLG_LINK_CHILD_DO_NOT_LINK)));
    PostLink(0);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_DLG_LINK_NOTIFY_DONE);
    EXPECT_EQ(m_notes[0].p1, 1u);
}

// The network client's answer here (error 253): the error box, whose
// closing ends the dialog without a link.
TEST_F(ActDlgPlatformAccountLinkTest, AFailedLinkEndsWithZeroOnceTheBoxCloses) {
    Open();
    Press(ACT_DLG_LINK_CHILD_LINK);
    PostLink(253);
    const FrameId box = ChildOf(m_link, ACT_DLG_LINK_CHILD_ERROR);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(m_notes.empty());
    Run([&] { FrameNotifyParent(box, UI_ERROR_NOTIFY_OK, 0, 0); });
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].p1, 0u);
}

TEST_F(ActDlgPlatformAccountLinkTest, RefusingAsksFirst) {
    Open();
    Press(ACT_DLG_LINK_CHILD_DO_NOT_LINK);
    const FrameId confirm = ChildOf(m_link, ACT_DLG_LINK_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(m_notes.empty());
    Run([&] { CtlBtnPress(FrameGetChild(confirm, DLG_MSG_CHILD_BTN_5)); });
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_DLG_LINK_NOTIFY_DONE);
    EXPECT_EQ(m_notes[0].p1, 0u);
    EXPECT_EQ(std::count(m_script.calls.begin(), m_script.calls.end(), "platformAccountLink"), 0)
        << "no link requested";
}

}  // namespace

namespace {

// The login frame offers the link after an e-mail login when the attached
// platform offers it; the link's answer ends the login with it.
class ActDlgPlatformAccountLinkFrameTest : public CActLoginFrameFixture {};

TEST_F(ActDlgPlatformAccountLinkFrameTest, TheFrameOffersTheLinkWhenThePlatformDoes) {
    s_expectResult() = RESULT_RECORD;
    CreateFrame();
    StartLogin();
    m_script.platform = true;
    m_script.linkOffered = true;
    GcLoginResult result{};
    Post(GC_NET_LOGIN, &result, sizeof(result));
    PostWord(GC_NET_CRED_DELETED, 0);
    const FrameId link = TableDialog(ACT_FR_LOGIN_DLG_PLATFORM_ACCOUNT_LINK);
    ASSERT_NE(link, 0u);
    EXPECT_FALSE(Shown(m_dialog));
    EXPECT_TRUE(m_notes.empty());
    Press(ChildOf(link, ACT_DLG_LINK_CHILD_LINK));
    const uint32_t record[7] = {0};
    Post(GC_NET_PLATFORM_LINK, record, sizeof(record));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_FALSE(Enabled(m_frame));
}

}  // namespace
