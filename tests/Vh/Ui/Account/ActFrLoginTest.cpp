// The login frame on the frame harness with the scripted host: its
// children, the rating notice, the logo rows, and the order of steps after
// an accepted login (credentials, licence terms, done) with the ways back
// to the login dialog.
#include "Vh/Ui/Account/ActFrLogin.h"

#include "Engine/Controls/CtlBtn.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFrLoginTermsVersion = 25;

class ActFrLoginTest : public CActLoginFrameFixture {
protected:
    // A login through the dialog that the server accepts with the given
    // accepted terms version.
    void Accept(uint32_t termsVersion) {
        StartLogin();
        GcLoginResult result{};
        StrCopy(result.accountName, u"iris@example.com", 64);
        result.flag = uint8_t(termsVersion);
        result.accountKey[0] = 0x5a;
        Post(GC_NET_LOGIN, &result, sizeof(result));
    }
    void PressLogin() {
        const FrameId button = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
        Run([&] {
            FrameEnable(button, true);
            CtlBtnPress(button);
        });
    }
};

// The frame's children by code and name, the login dialog shown first.
TEST_F(ActFrLoginTest, CreationBuildsTheScreen) {
    CreateFrame();
    struct Case {
        uint32_t code;
        const char16_t* name;
    };
    for (const Case& c :
         {Case{ACT_FR_LOGIN_CHILD_BOTTOM_BAR, u"BottomBar"},
          Case{ACT_FR_LOGIN_CHILD_HIDE_UI, u"HideUi"}, Case{ACT_FR_LOGIN_CHILD_MOTD, u"Motd"},
          Case{ACT_FR_LOGIN_CHILD_OPTIONS, u"OptionsBtn"},
          Case{ACT_FR_LOGIN_CHILD_LOGIN, u"Login"}}) {
        const FrameId child = ChildOf(m_frame, c.code);
        ASSERT_NE(child, 0u) << c.code;
        EXPECT_EQ(Read<std::u16string>([&] { return std::u16string(FrameGetName(child)); }),
                  c.name);
    }
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING), 0u);
}

// The rating children come for territory 1: from the server's detail, or
// from a Korean locale while the territory is unknown; a repeated report of
// the same territory leaves them, another removes them.
TEST_F(ActFrLoginTest, RatingChildrenForTerritoryOne) {
    m_script.userCountry = 1;  // country 82
    CreateFrame();
    const FrameId rating = ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING);
    ASSERT_NE(rating, 0u);
    EXPECT_NE(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING_REASON), 0u);
    EXPECT_NE(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING_TEXT), 0u);
    PostWord(GC_NET_AUTH_STATUS, 1);
    EXPECT_EQ(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING), rating) << "the same territory";
    PostWord(GC_NET_AUTH_STATUS, 0);
    for (uint32_t code : {ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON,
                          ACT_FR_LOGIN_CHILD_RATING_TEXT})
        EXPECT_EQ(ChildOf(m_frame, code), 0u) << code;
    Post(GC_NET_AUTH_STATUS, "x", 1);  // too short: ignored
    EXPECT_EQ(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING), 0u);
    Run([&] { FrameDestroy(m_frame); });
    m_script.userCountry = 0;  // country 1
    CreateFrame();
    EXPECT_EQ(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_RATING), 0u);
}

TEST(ActFrLoginLogo, RowByLanguage) {
    struct Case {
        uint32_t text, user, file;
        float offset;
    };
    for (const Case& c : {Case{6, 0, 164309, 0}, Case{0, 6, 164309, 0}, Case{7, 6, 164309, 0},
                          Case{7, 0, 199311, 26}, Case{0, 7, 199311, 26}, Case{1, 8, 382140, 33}}) {
        const ActFrLoginLogo logo = ActFrLoginGetLogo(c.text, c.user);
        EXPECT_EQ(logo.artFile, c.file) << c.text << "/" << c.user;
        EXPECT_EQ(logo.offset, c.offset);
    }
}

// Terms already accepted and save-password clear: the stored credentials
// are deleted, and the login is done once that result arrives.
TEST_F(ActFrLoginTest, AcceptedTermsAndNoSavedPasswordFinishAfterTheDeletion) {
    s_expectResult() = RESULT_RECORD;
    m_script.accountTerritory = 0;
    CreateFrame();
    Accept(kFrLoginTermsVersion);
    EXPECT_EQ(Calls("deleteCredentials"), 1u);
    EXPECT_TRUE(m_notes.empty());
    PostWord(GC_NET_CRED_DELETED, 0);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(m_notes[0].result.accountKey[0], 0x5a);
    EXPECT_EQ(std::u16string(m_notes[0].result.accountName), u"iris@example.com");
    EXPECT_FALSE(Enabled(m_frame));
    EXPECT_EQ(Calls("logout"), 0u);
    PostWord(GC_NET_CRED_DELETED, 0);
    EXPECT_EQ(m_notes.size(), 1u) << "a second result finds no login waiting";
}

// With save-password set the credentials are stored (the dialog hidden
// meanwhile); a failed store clears the preference and the login goes on.
TEST_F(ActFrLoginTest, SavedPasswordIsStoredAndAFailureClearsThePreference) {
    m_script.accountTerritory = 0;
    PrefFlag(PREF_FLAG_SAVE_PASSWORD, 1);
    CreateFrame();
    Accept(kFrLoginTermsVersion);
    ASSERT_EQ(m_script.savedNames.size(), 1u);
    EXPECT_EQ(m_script.savedNames[0], u"iris@example.com");
    EXPECT_EQ(m_script.savedPasswords[0], u"hunter2");
    EXPECT_FALSE(Shown(m_dialog));
    PostWord(GC_NET_CRED_SAVED, 255);
    EXPECT_EQ(Read<uint32_t>([] { return PrefGetFlag(PREF_FLAG_SAVE_PASSWORD); }), 0u);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

// An error box as child 7 logs out and brings the login dialog back.
TEST_F(ActFrLoginTest, ErrorBoxChildLogsOut) {
    CreateFrame();
    Run([&] {
        FrameShow(m_dialog, false);
        const FrameId box =
            FrameCreate(m_frame, 0, ACT_FR_LOGIN_CHILD_ERROR, FrameDefProc, 0, nullptr);
        FrameNotifyParent(box, 7, 0, 0);
    });
    EXPECT_EQ(Calls("logout"), 1u);
    EXPECT_EQ(ChildOf(m_frame, ACT_FR_LOGIN_CHILD_ERROR), 0u);
    EXPECT_TRUE(Shown(m_dialog));
}

// Submit hands the password to the login dialog, which logs in with the
// control's account.
TEST_F(ActFrLoginTest, SubmitLogsInWithTheGivenPassword) {
    CreateFrame();
    SetEdit(m_account, u"iris@example.com");
    EXPECT_EQ(Read<uint32_t>([&] { return ActFrLoginSubmit(m_frame, u"given"); }), 1u);
    ASSERT_EQ(m_script.loginPasswords.size(), 1u);
    EXPECT_EQ(m_script.loginPasswords[0], u"given");
    EXPECT_EQ(Read<uint32_t>([&] { return ActFrLoginSubmit(0, u"given"); }), 0u);
}

}  // namespace
