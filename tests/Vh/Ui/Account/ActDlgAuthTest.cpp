// The re-authentication dialog inside the UI shell's re-authentication box,
// with the scripted host in place of the portal: the account field holds
// the network client's account, Log in sends it with the typed password
// and no character, and the login result closes the box (success) or shows
// its error box, after which the dialog is usable again.
#include "Vh/Ui/Account/ActDlgAuth.h"

#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kAuthBoxCode = 3;

class ActDlgAuthTest : public CActLoginFixture {
protected:
    void Open() {
        Run([&] { m_box = UiErrorCreateAuthBox(m_parent, kAuthBoxCode); });
        ASSERT_NE(m_box, 0u);
        m_dialog = ChildOf(m_box, 0);
        ASSERT_NE(m_dialog, 0u);
        const FrameId control = PageOf(ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_LOGIN));
        m_account = ChildOf(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        m_password = ChildOf(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
    }
    void LogIn(const std::u16string& password) {
        for (char16_t ch : password)
            Type(m_password, ch);
        const FrameId button = ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_BTN_LOGIN);
        Run([&] { CtlBtnPress(button); });
    }
    void PostLogin(uint32_t error) {
        GcLoginResult result{};
        result.error = error;
        Post(GC_NET_LOGIN, &result, sizeof(result));
    }
    void Press(FrameId button) {
        Run([&] { CtlBtnPress(button); });
    }
    bool BoxAlive() {
        return Read<bool>([&] { return FrameIsValid(m_box) && !FrameIsDestroying(m_box); });
    }

    FrameId m_box = 0;
    FrameId m_dialog = 0;
    FrameId m_account = 0;
    FrameId m_password = 0;
};

// The account is the client's; the login carries it with the typed
// password and no character, and success closes the box with 8.
TEST_F(ActDlgAuthTest, APasswordConfirmedClosesTheBox) {
    m_script.accountName = u"ada@example.net";
    Open();
    EXPECT_EQ(EditText(m_account), u"ada@example.net");
    EXPECT_FALSE(Enabled(m_account)) << "the account is fixed";
    LogIn(u"hunter2");
    ASSERT_EQ(m_script.loginNames.size(), 1u);
    EXPECT_EQ(m_script.loginNames[0], u"ada@example.net");
    EXPECT_EQ(m_script.loginPasswords[0], u"hunter2");
    EXPECT_EQ(m_script.calls.back(), "portalLogin");
    EXPECT_NE(ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_WAIT), 0u);
    EXPECT_FALSE(Enabled(m_dialog));
    PostLogin(0);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].child, kAuthBoxCode);
    EXPECT_EQ(m_notes[0].id, UI_ERROR_NOTIFY_OTHER);
    EXPECT_FALSE(BoxAlive());
}

// A refused login shows the result's box; when it closes the dialog is
// usable again (result 3039, shown as 247, too), and the wait is over.
TEST_F(ActDlgAuthTest, ARefusalShowsItsBoxAndTheDialogComesBack) {
    struct Case {
        uint32_t error;
        uint32_t box;
        size_t logouts;
    };
    for (const Case& c :
         {Case{ACT_DLG_AUTH_ERROR_ACCOUNT, ACT_DLG_AUTH_CHILD_ERROR_ACCOUNT, 0},
          Case{3039, ACT_DLG_AUTH_CHILD_ERROR_REPLACED, 0}, Case{8, ACT_DLG_AUTH_CHILD_ERROR, 1},
          Case{43, ACT_DLG_AUTH_CHILD_ERROR, 0}}) {
        SCOPED_TRACE(c.error);
        m_script.calls.clear();
        Open();
        LogIn(u"wrong");
        PostLogin(c.error);
        const FrameId box = ChildOf(m_dialog, c.box);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_WAIT), 0u);
        EXPECT_EQ(size_t(std::count(m_script.calls.begin(), m_script.calls.end(), "logout")),
                  c.logouts);
        Run([&] { FrameNotifyParent(box, UI_ERROR_NOTIFY_OK, 0, 0); });
        EXPECT_EQ(ChildOf(m_dialog, c.box), 0u);
        EXPECT_TRUE(Enabled(m_dialog));
        EXPECT_TRUE(BoxAlive());
        EXPECT_TRUE(m_notes.empty());
        Run([&] { FrameDestroy(m_box); });
    }
}

// Cancel closes the box with 7; the wait box's cancel cancels the portal
// login, whose cancelled result makes the dialog usable again.
TEST_F(ActDlgAuthTest, CancelsEndTheBoxOrTheLogin) {
    Open();
    LogIn(u"hunter2");
    const FrameId wait = ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    Run([&] { FrameNotifyParent(wait, 8, 0, 0); });
    EXPECT_EQ(m_script.calls.back(), "cancel 1");
    PostLogin(GC_TRANS_ERROR_CANCELLED);
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_WAIT), 0u);
    Press(ChildOf(m_dialog, ACT_DLG_AUTH_CHILD_BTN_CANCEL));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, UI_ERROR_NOTIFY_OK);
    EXPECT_FALSE(BoxAlive());
}

}  // namespace
