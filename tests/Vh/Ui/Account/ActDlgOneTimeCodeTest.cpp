// The one-time code dialog inside the login frame with the scripted host:
// the portal's request opens it over the hidden login dialog, the code (at
// most 8 characters) goes out with the remember-address choice, and every
// way out (the answer to the code, Cancel) brings the login dialog back.
#include "Vh/Ui/Account/ActDlgOneTimeCode.h"

#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

class ActDlgOneTimeCodeTest : public CActLoginFrameFixture {
protected:
    // A login the portal answers with a request for a code of this kind.
    FrameId Request(uint32_t kind) {
        CreateFrame();
        StartLogin();
        PostWord(GC_NET_PORTAL_SECOND_FACTOR, kind);
        return TableDialog(ACT_FR_LOGIN_DLG_ONE_TIME_CODE);
    }
    void TypeCode(FrameId dialog, const std::u16string& code) {
        const FrameId edit = ChildOf(dialog, ACT_DLG_OTP_CHILD_CODE);
        for (char16_t ch : code)
            Type(edit, ch);
    }
};

// The code typed (a ninth character refused) goes to the portal with the
// box's choice; the login result that answers it closes the dialog and the
// login goes on to the credential step.
TEST_F(ActDlgOneTimeCodeTest, TheCodeGoesOutWithTheRememberChoice) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        const FrameId otp = Request(ACT_DLG_OTP_KIND_EMAIL);
        ASSERT_NE(otp, 0u);
        EXPECT_FALSE(Shown(m_dialog));
        EXPECT_NE(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u) << "the login still waits";
        TypeCode(otp, u"123456789");
        EXPECT_EQ(EditText(ChildOf(otp, ACT_DLG_OTP_CHILD_CODE)), u"12345678");
        if (!remember)
            Press(ChildOf(otp, ACT_DLG_OTP_CHILD_REMEMBER));
        const FrameId submit = ChildOf(otp, ACT_DLG_OTP_CHILD_SUBMIT);
        Press(submit);
        ASSERT_EQ(m_script.otps.size(), 1u);
        EXPECT_EQ(m_script.otps[0], remember ? u"12345678 remember" : u"12345678");
        EXPECT_FALSE(Enabled(submit));
        GcLoginResult accepted{};
        StrCopy(accepted.accountName, u"iris@example.com", 64);
        Post(GC_NET_LOGIN, &accepted, sizeof(accepted));
        EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_ONE_TIME_CODE), 0u);
        EXPECT_EQ(Calls("deleteCredentials"), 1u) << "the accepted login went on";
        EXPECT_EQ(Calls("cancel 1"), 0u);
        Run([&] { FrameDestroy(m_frame); });
        m_script.otps.clear();
        m_script.calls.clear();
    }
}

// A refused code: the dialog closes, the login dialog comes back with the
// error box of the result.
TEST_F(ActDlgOneTimeCodeTest, ARefusedCodeShowsTheError) {
    const FrameId otp = Request(5);
    TypeCode(otp, u"000000");
    Press(ChildOf(otp, ACT_DLG_OTP_CHILD_SUBMIT));
    PostLoginError(243);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_ONE_TIME_CODE), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_NE(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
}

// Cancel cancels the portal login; its cancelled result makes the login
// dialog usable again.
TEST_F(ActDlgOneTimeCodeTest, CancelEndsTheWaitingLogin) {
    const FrameId otp = Request(2);
    Press(ChildOf(otp, ACT_DLG_OTP_CHILD_CANCEL));
    EXPECT_EQ(Calls("cancel 1"), 1u);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_ONE_TIME_CODE), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_TRUE(m_script.otps.empty());
    PostLoginError(GC_TRANS_ERROR_CANCELLED);
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
}

}  // namespace
