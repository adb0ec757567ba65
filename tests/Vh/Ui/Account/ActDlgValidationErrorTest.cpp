// The e-mail validation error dialog and the change-of-e-mail dialog inside
// the login frame with the scripted host: a login whose e-mail bounced or
// was refused opens the validation dialog; the mail is sent again, the
// login goes on, or the address is changed, where addresses that cannot
// work are refused before anything is sent.
#include "Vh/Ui/Account/ActDlgRename.h"
#include "Vh/Ui/Account/ActDlgValidationError.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

class ActDlgValidationErrorTest : public CActLoginFrameFixture {
protected:
    // A login the server accepts with the e-mail status given.
    FrameId LoginWithStatus(uint32_t status) {
        CreateFrame();
        StartLogin();
        PostWord(GC_NET_LOGIN_KIND, status);
        GcLoginResult result{};
        StrCopy(result.accountName, u"iris@example.com", 64);
        Post(GC_NET_LOGIN, &result, sizeof(result));
        return TableDialog(ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    }
    void Link(FrameId dialog, uint32_t child) {
        const FrameId text = ChildOf(dialog, child);
        Run([&] { FrameNotifyParent(text, CTLML_NOTIFY_LINK_CLICK, 1, 0); });
    }
    void Notify(FrameId child, uint32_t id) {
        Run([&] { FrameNotifyParent(child, id, 0, 0); });
    }
    // The change-of-e-mail dialog, reached from the validation dialog.
    FrameId OpenRename() {
        const FrameId validation = LoginWithStatus(ACT_MAIL_VALIDATION_RETURNED);
        Link(validation, ACT_DLG_VALIDATION_CHILD_CHANGE);
        return TableDialog(ACT_FR_LOGIN_DLG_RENAME);
    }
    void Fill(FrameId rename, const char16_t* first, const char16_t* second,
              const char16_t* password) {
        const char16_t* const texts[] = {first, second, password};
        for (uint32_t code = ACT_DLG_RENAME_CHILD_EMAIL1; code <= ACT_DLG_RENAME_CHILD_PASSWORD;
             ++code) {
            // The last character typed, so that the dialog hears of it.
            const FrameId edit = ChildOf(rename, code);
            const std::u16string text = texts[code - ACT_DLG_RENAME_CHILD_EMAIL1];
            Run([&] { FrameSetKeyFocus(edit); });  // focusing selects the whole text
            SetEdit(edit, text.substr(0, text.size() - 1).c_str());
            Run([&] {
                CtlEditSetSelection(edit, uint32_t(text.size() - 1), uint32_t(text.size() - 1));
            });
            Type(edit, text.back());
        }
    }
};

// Either status opens the dialog over the hidden login; Leave logs out.
TEST_F(ActDlgValidationErrorTest, ABouncedOrRefusedAddressOpensTheDialog) {
    for (const uint32_t status : {ACT_MAIL_VALIDATION_RETURNED, ACT_MAIL_VALIDATION_REJECTED}) {
        SCOPED_TRACE(status);
        m_script.calls.clear();
        const FrameId validation = LoginWithStatus(status);
        ASSERT_NE(validation, 0u);
        EXPECT_FALSE(Shown(m_dialog));
        EXPECT_EQ(Calls("deleteCredentials"), 0u) << "the login waits for the player";
        Press(ChildOf(validation, ACT_DLG_VALIDATION_CHILD_LEAVE));
        EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
        EXPECT_EQ(Calls("logout"), 1u);
        EXPECT_TRUE(Shown(m_dialog));
        EXPECT_TRUE(m_notes.empty());
        Run([&] { FrameDestroy(m_frame); });
    }
}

// The mail sent again: the wait box while it runs, then the notice box
// over the login dialog, whose OK goes on with the login; a failed resend
// shows its box and the dialog comes back.
TEST_F(ActDlgValidationErrorTest, TheMailIsSentAgain) {
    const FrameId validation = LoginWithStatus(ACT_MAIL_VALIDATION_REJECTED);
    ASSERT_NE(validation, 0u);
    Link(validation, ACT_DLG_VALIDATION_CHILD_RESEND);
    EXPECT_EQ(Calls("resendEmail"), 1u);
    EXPECT_NE(ChildOf(validation, ACT_DLG_VALIDATION_CHILD_WAIT), 0u);
    EXPECT_FALSE(Enabled(validation));
    PostWord(GC_NET_RESEND_EMAIL, 43);
    const FrameId box = ChildOf(validation, ACT_DLG_VALIDATION_CHILD_ERROR);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(ChildOf(validation, ACT_DLG_VALIDATION_CHILD_WAIT), 0u);
    Notify(box, UI_ERROR_NOTIFY_OK);
    EXPECT_TRUE(Enabled(validation));
    Link(validation, ACT_DLG_VALIDATION_CHILD_RESEND);
    PostWord(GC_NET_RESEND_EMAIL, 0);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    const FrameId notice = ChildOf(m_frame, ACT_FR_LOGIN_CHILD_EMAIL_NOTICE);
    ASSERT_NE(notice, 0u);
    Notify(notice, UI_ERROR_NOTIFY_OK);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

// Going on plays with the address as it is.
TEST_F(ActDlgValidationErrorTest, ContinuingFinishesTheLogin) {
    const FrameId validation = LoginWithStatus(ACT_MAIL_VALIDATION_RETURNED);
    Link(validation, ACT_DLG_VALIDATION_CHILD_CONTINUE);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(Calls("logout"), 0u);
}

// Addresses that cannot work are refused before the network: not an
// address, the current one, two that differ (in case only, too). Closing
// the box empties the password.
TEST_F(ActDlgValidationErrorTest, AChangeThatCannotWorkIsRefusedBeforeTheNetwork) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
    };
    const FrameId rename = OpenRename();
    ASSERT_NE(rename, 0u);
    const FrameId submit = ChildOf(rename, ACT_DLG_RENAME_CHILD_SUBMIT);
    EXPECT_FALSE(Enabled(submit));
    for (const Case& c :
         {Case{u"no address", u"no address"}, Case{u"iris@example.com", u"iris@example.com"},
          Case{u"new@example.com", u"New@example.com"}}) {
        SCOPED_TRACE(std::string(c.first, c.first + std::char_traits<char16_t>::length(c.first)));
        Fill(rename, c.first, c.second, u"hunter2");
        EXPECT_TRUE(Enabled(submit));
        Press(submit);
        const FrameId box = ChildOf(rename, ACT_DLG_RENAME_CHILD_ERROR);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(Calls("changeEmail"), 0u);
        Notify(box, UI_ERROR_NOTIFY_OK);
        EXPECT_EQ(ChildOf(rename, ACT_DLG_RENAME_CHILD_ERROR), 0u);
        EXPECT_EQ(EditText(ChildOf(rename, ACT_DLG_RENAME_CHILD_PASSWORD)), u"");
        EXPECT_TRUE(Enabled(rename));
    }
}

// A change: the request carries the new address and the password; its
// success logs out, empties the login dialog and raises the notice of the
// change.
TEST_F(ActDlgValidationErrorTest, AChangedAddressEndsTheLogin) {
    const FrameId rename = OpenRename();
    ASSERT_NE(rename, 0u);
    Fill(rename, u"new@example.com", u"new@example.com", u"hunter2");
    Press(ChildOf(rename, ACT_DLG_RENAME_CHILD_SUBMIT));
    ASSERT_EQ(m_script.changedNames.size(), 1u);
    EXPECT_EQ(m_script.changedNames[0], u"new@example.com");
    EXPECT_EQ(m_script.changedPasswords[0], u"hunter2");
    EXPECT_NE(ChildOf(rename, ACT_DLG_RENAME_CHILD_WAIT), 0u);
    GcChangeNameResult result{};
    // Names that fill their fields arrive unterminated.
    for (char16_t& unit : result.oldName)
        unit = u'o';
    StrCopy(result.newName, u"new@example.com", 64);
    Post(GC_NET_CHANGE_NAME, &result, sizeof(result));
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_RENAME), 0u);
    EXPECT_EQ(Calls("logout"), 1u);
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_EQ(EditText(m_account), u"");
    EXPECT_NE(ChildOf(m_frame, 0), 0u) << "the notice of the change";
}

// Hiding the account name makes both address edits again in the hidden
// style; what was typed stays.
TEST_F(ActDlgValidationErrorTest, HidingTheAccountNameKeepsTheTypedAddresses) {
    const FrameId rename = OpenRename();
    ASSERT_NE(rename, 0u);
    const FrameId before = ChildOf(rename, ACT_DLG_RENAME_CHILD_EMAIL1);
    SetEdit(before, u"new@example.com");
    SetEdit(ChildOf(rename, ACT_DLG_RENAME_CHILD_EMAIL2), u"new@");
    PrefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
    const FrameId first = ChildOf(rename, ACT_DLG_RENAME_CHILD_EMAIL1);
    ASSERT_NE(first, 0u);
    EXPECT_NE(first, before) << "made again";
    EXPECT_EQ(Read<uint32_t>([&] { return FrameTestStyles(first, CTL_EDIT_STYLE_PASSWORD); }),
              CTL_EDIT_STYLE_PASSWORD);
    EXPECT_EQ(EditText(first), u"new@example.com");
    EXPECT_EQ(EditText(ChildOf(rename, ACT_DLG_RENAME_CHILD_EMAIL2)), u"new@");
    PrefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0);
}

}  // namespace
