// The login control in its host on the frame harness: the remembered
// password and what forgets it (with the wipe of its storage), what counts
// as complete, the territory suffix and the hide-account-name rebuild.
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"

#include "Engine/Controls/CtlBtn.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ActCtlLoginTest : public CActLoginFixture {
protected:
    void Create(const char16_t* email, uint32_t styles = 0) {
        m_create = {email, nullptr};
        Run([&] {
            m_host = FrameCreate(m_parent, styles, 1, ActCtlLoginHostProc,
                                 reinterpret_cast<uintptr_t>(&m_create), u"Login");
        });
        ASSERT_NE(m_host, 0u);
        m_control = PageOf(m_host);
        ASSERT_NE(m_control, 0u);
        m_account = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        m_password = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
    }
    void Remember(const char16_t* name, const char16_t* password) {
        PrefFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
        PrefFlag(PREF_FLAG_SAVE_PASSWORD, 1);
        m_script.stored = GcSavedCredentials{};
        StrCopy(m_script.stored.loginName, name, 64);
        StrCopy(m_script.stored.password, password, 101);
    }
    uint32_t Complete() {
        return Read<uint32_t>(
            [&] { return FrameSendMsg(m_host, ACT_CTL_LOGIN_MSG_IS_COMPLETE, 0, 0); });
    }
    ActLoginCredentials Credentials() {
        ActLoginCredentials out{};
        Run([&] {
            FrameSendMsg(m_host, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS,
                         reinterpret_cast<uintptr_t>(&out), 0);
        });
        return out;
    }
    bool StorageWiped() {
        return Read<bool>([&] {
            const char16_t* storage = ActCtlLoginPasswordStorage(m_control);
            for (uint32_t i = 0; i < ACT_LOGIN_PASSWORD_CHARS; ++i)
                if (storage[i])
                    return false;
            return true;
        });
    }
    uint32_t LastCompleteNote() {
        for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it)
            if (it->id == ACT_CTL_LOGIN_NOTIFY_COMPLETE)
                return uint32_t(it->p1);
        return 99;
    }

    ActCtlLoginCreate m_create{};
    FrameId m_host = 0;
    FrameId m_control = 0;
    FrameId m_account = 0;
    FrameId m_password = 0;
};

// A restored password makes the login complete and is what the credentials
// carry; one changed character of the account forgets it, wipes its
// storage and turns completeness off.
TEST_F(ActCtlLoginTest, OneChangedCharacterForgetsTheRestoredPassword) {
    Remember(u"iris@example.com", u"hunter2");
    Create(u"iris@example.com");
    EXPECT_TRUE(Read<bool>([&] { return ActCtlLoginIsRemembered(m_control); }));
    EXPECT_TRUE(Enabled(m_password));
    EXPECT_EQ(LastCompleteNote(), 1u);
    EXPECT_EQ(std::u16string(Credentials().password), u"hunter2");
    EXPECT_EQ(EditText(m_password), u"") << "the field shows only a placeholder";

    Type(m_account, u'x');
    EXPECT_FALSE(Read<bool>([&] { return ActCtlLoginIsRemembered(m_control); }));
    EXPECT_TRUE(StorageWiped());
    EXPECT_EQ(LastCompleteNote(), 0u);
    EXPECT_EQ(Complete(), 0u);
    EXPECT_EQ(std::u16string(Credentials().password), u"");
}

// Unchecking the remember-password box forgets and wipes the password too.
TEST_F(ActCtlLoginTest, UncheckingRememberPasswordWipesIt) {
    Remember(u"iris@example.com", u"hunter2");
    Create(u"iris@example.com");
    const FrameId box = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD);
    Run([&] { CtlBtnPress(box); });
    EXPECT_EQ(Read<uint32_t>([] { return PrefGetFlag(PREF_FLAG_SAVE_PASSWORD); }), 0u);
    EXPECT_FALSE(Read<bool>([&] { return ActCtlLoginIsRemembered(m_control); }));
    EXPECT_TRUE(StorageWiped());
}

// Stored credentials that are not this account's, failed, empty or not
// terminated within their field count as none: the field stays empty and
// enabled.
TEST_F(ActCtlLoginTest, UnusableStoredCredentialsAreNone) {
    struct Case {
        const char* what;
        uint32_t error;
        std::u16string name;
        const char16_t* password;
    };
    const std::u16string full(64, u'a');  // fills the field: no terminator
    for (const Case& c : {Case{"other account", 0, u"eve@example.com", u"pw"},
                          Case{"read failed", 254, u"iris@example.com", u"pw"},
                          Case{"empty password", 0, u"iris@example.com", u""},
                          Case{"name not terminated", 0, full, u"pw"}}) {
        SCOPED_TRACE(c.what);
        Remember(u"", c.password);
        m_script.stored.error = c.error;
        std::memcpy(m_script.stored.loginName, c.name.data(),
                    std::min<size_t>(c.name.size(), 64) * sizeof(char16_t));
        Create(c.name.size() >= 64 ? full.substr(0, 64).c_str() : u"iris@example.com");
        EXPECT_FALSE(Read<bool>([&] { return ActCtlLoginIsRemembered(m_control); }));
        EXPECT_TRUE(Enabled(m_password));
        EXPECT_EQ(Complete(), 0u);
        Run([&] { FrameDestroy(m_host); });
    }
}

// Complete: an account and a password, or an account with a backslash.
TEST_F(ActCtlLoginTest, CompletenessRules) {
    Create(nullptr);
    struct Case {
        const char16_t* account;
        const char16_t* password;
        uint32_t complete;
    };
    for (const Case& c : {Case{u"", u"pw", 0}, Case{u"iris@example.com", u"", 0},
                          Case{u"iris@example.com", u"pw", 1}, Case{u"domain\\iris", u"", 1}}) {
        SCOPED_TRACE(std::string(c.account, c.account + StrLen(c.account)));
        SetEdit(m_account, c.account);
        SetEdit(m_password, c.password);
        EXPECT_EQ(Complete(), c.complete);
    }
}

// A bare name gets the territory's suffix, in the credentials too; a name
// with "@" never does, whatever the territory.
TEST_F(ActCtlLoginTest, SuffixFollowsTheTerritoryButNeverAfterAnAt) {
    m_script.textLanguage = 1;
    Create(nullptr);
    struct Case {
        const char16_t* account;
        uint32_t territory;  // 3: none set
        uint32_t code;
    };
    for (const Case& c :
         {Case{u"iris", 3, 1}, Case{u"iris", 1, 5}, Case{u"iris", 2, 6}, Case{u"iris", 0, 1},
          Case{u"iris@example.com", 1, 0}, Case{u"iris@example.com", 2, 0}, Case{u"iris@", 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.territory));
        if (c.territory < 3)
            Run([&] { FrameSendMsg(m_host, ACT_CTL_LOGIN_MSG_SET_TERRITORY, c.territory, 0); });
        SetEdit(m_account, c.account);
        EXPECT_EQ(Read<uint32_t>([&] { return ActAccountEditGetSuffixCode(m_account); }), c.code);
        EXPECT_EQ(ChildOf(m_account, ACT_ACCOUNT_EDIT_CHILD_SUFFIX) != 0, c.code != 0);
        const std::u16string want =
            std::u16string(c.account) + (c.code ? ActLoginSuffixText(c.code) : u"");
        EXPECT_EQ(std::u16string(Credentials().name), want);
    }
}

// Hiding the account name rebuilds the field with the masking style and
// keeps its text and territory.
TEST_F(ActCtlLoginTest, HideAccountNameToggleKeepsTheText) {
    Create(u"iris");
    Run([&] { FrameSendMsg(m_host, ACT_CTL_LOGIN_MSG_SET_TERRITORY, 2, 0); });
    PrefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
    const FrameId rebuilt = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    ASSERT_NE(rebuilt, 0u);
    EXPECT_EQ(EditText(rebuilt), u"iris");
    EXPECT_NE(Read<uint32_t>([&] { return FrameTestStyles(rebuilt, 0x1000000); }), 0u);
    EXPECT_EQ(Read<uint32_t>([&] { return ActAccountEditGetSuffixCode(rebuilt); }), 6u);
    PrefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0);
    const FrameId plain = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    EXPECT_EQ(EditText(plain), u"iris");
    EXPECT_EQ(Read<uint32_t>([&] { return FrameTestStyles(plain, 0x1000000); }), 0u);
}

// With style 4096 the account field stays disabled through an enable.
TEST_F(ActCtlLoginTest, LockedAccountStaysDisabled) {
    Create(u"iris@example.com", ACT_CTL_LOGIN_STYLE_ACCOUNT_LOCKED);
    Run([&] {
        FrameEnable(m_control, false);
        FrameEnable(m_control, true);
    });
    EXPECT_FALSE(Enabled(m_account));
    EXPECT_TRUE(Enabled(m_password));
}

}  // namespace
