// The platform-native login dialog in the login frame on the screen's
// platform seam (the scripted host attaches a platform): the ticket login
// of a linked account confirmed once, a platform account without a game
// account created under a display name (errors 11 and 3061), a failed or
// cancelled ticket falling back to the existing-account panel.
#include "Vh/Ui/Account/ActDlgLoginPlatformNative.h"

#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

class ActDlgLoginPlatformNativeTest : public CActLoginFixture {
protected:
    void Create() {
        m_script.platform = true;
        Run([&] { m_frame = FrameCreate(m_parent, 0x80, 0, ActFrLoginProc, 0, u"LoginFrame"); });
        ASSERT_NE(m_frame, 0u);
        m_dialog = ChildOf(m_frame, ACT_FR_LOGIN_CHILD_LOGIN);
        ASSERT_NE(m_dialog, 0u);
    }
    int32_t State() {
        return Read<int32_t>([&] { return ActDlgLoginPlatformNativeGetState(m_dialog); });
    }
    FrameId Panel() {
        return ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_STATE);
    }
    void Press(FrameId button) {
        ASSERT_NE(button, 0u);
        Run([&] { FrameNotifyParent(button, CTLBTN_NOTIFY_CLICKED, 0, 0); });
    }
    void Ticket(uint32_t error) {
        PostWord(GC_NET_PLATFORM_TICKET, error);
    }
    void Login(uint32_t error) {
        GcLoginResult result{};
        result.error = error;
        StrCopy(result.accountName, u"iris@example.com", 64);
        Post(GC_NET_LOGIN, &result, sizeof(result));
    }
    size_t Calls(const std::string& call) {
        return size_t(std::count(m_script.calls.begin(), m_script.calls.end(), call));
    }
    uint32_t Value(uint32_t value) {
        return Read<uint32_t>([&] { return PrefGetValue(value); });
    }

    FrameId m_frame = 0;
    FrameId m_dialog = 0;
};

// A linked platform account: the ticket logs in; with automatic login clear
// the player confirms it once in the choice panel, which accepts the held
// result without a second request; with it set the login goes on at once.
TEST_F(ActDlgLoginPlatformNativeTest, TicketLoginOfALinkedAccount) {
    for (const bool autoLogin : {false, true}) {
        SCOPED_TRACE(autoLogin);
        m_script.calls.clear();
        m_script.platformLogins.clear();
        PrefFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, autoLogin);
        Create();
        EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_TICKET));
        EXPECT_EQ(Calls("requestTicket"), 1u);
        EXPECT_NE(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_WAIT), 0u);
        Ticket(0);
        EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_TICKET_LOGIN));
        EXPECT_EQ(m_script.platformLogins, (std::vector<std::u16string>{u"link"}));
        Login(0);
        if (!autoLogin) {
            EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_CHOOSE));
            EXPECT_EQ(Calls("deleteCredentials"), 0u);
            Press(ChildOf(Panel(), ACT_DLG_PLATFORM_CHOOSE_CREATE));
        }
        EXPECT_EQ(Calls("deleteCredentials"), 1u) << "the login went on";
        EXPECT_EQ(m_script.platformLogins.size(), 1u);
        EXPECT_EQ(Value(PREF_VALUE_LAST_LOGIN_METHOD), 2u);
        EXPECT_TRUE(Read<bool>([] { return PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN) != 0; }));
        Run([&] { FrameDestroy(m_frame); });
    }
}

// No game account for the platform account (11): the choice panel; the
// platform account's own is created, and when the portal wants a display
// name (3061) the name panel asks for one of 3 to 27 characters.
TEST_F(ActDlgLoginPlatformNativeTest, ANewAccountGetsADisplayName) {
    Create();
    Ticket(0);
    Login(ACT_DLG_PLATFORM_ERROR_NO_ACCOUNT);
    EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_CHOOSE));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_ERROR), 0u);
    Press(ChildOf(Panel(), ACT_DLG_PLATFORM_CHOOSE_CREATE));
    EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_CREATING));
    Login(ACT_DLG_PLATFORM_ERROR_NAME);
    ASSERT_EQ(State(), int32_t(ACT_DLG_PLATFORM_DISPLAY_NAME));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_ERROR), 0u);
    const FrameId edit = ChildOf(Panel(), ACT_DLG_PLATFORM_NAME_EDIT);
    const FrameId submit = ChildOf(Panel(), ACT_DLG_PLATFORM_NAME_SUBMIT);
    for (uint32_t length = 1; length <= 28; ++length) {
        Type(edit, u'n');
        if (length == 2 || length == 3 || length == 27 || length == 28) {
            EXPECT_EQ(Enabled(submit), length == 3 || length == 27) << length;
        }
    }
    SetEdit(edit, u"Ada Val");
    Type(edit, u'e');
    EXPECT_TRUE(Enabled(submit));
    Press(submit);
    EXPECT_EQ(m_script.platformLogins,
              (std::vector<std::u16string>{u"link", u"create ", u"create Ada Vale"}));
    EXPECT_FALSE(Enabled(submit));
    Login(0);
    EXPECT_EQ(Calls("deleteCredentials"), 1u);
}

// A ticket that does not come, or is cancelled, leaves the existing-account
// panel; Back there asks for a ticket again with the method cleared.
TEST_F(ActDlgLoginPlatformNativeTest, NoTicketFallsBackToTheExistingAccount) {
    Create();
    Run([&] {
        FrameNotifyParent(FrameGetChild(m_dialog, ACT_DLG_PLATFORM_CHILD_WAIT),
                          DLG_NET_CANCEL_NOTIFY_CANCEL, 0, 0);
    });
    EXPECT_EQ(Calls("cancelTicket"), 1u);
    EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_EXISTING));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_WAIT), 0u);
    EXPECT_FALSE(Shown(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_HEADER)));
    Run([] { PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 1); });
    Press(ChildOf(Panel(), ACT_DLG_PLATFORM_EXISTING_CANCEL));
    EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_TICKET));
    EXPECT_EQ(Value(PREF_VALUE_LAST_LOGIN_METHOD), 0u);
    EXPECT_EQ(Calls("requestTicket"), 2u);
    Ticket(250);
    EXPECT_EQ(State(), int32_t(ACT_DLG_PLATFORM_EXISTING));
    EXPECT_NE(ChildOf(m_dialog, ACT_DLG_PLATFORM_CHILD_ERROR), 0u);
    EXPECT_TRUE(m_script.platformLogins.empty());
}

}  // namespace
