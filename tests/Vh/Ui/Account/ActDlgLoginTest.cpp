// The login dialog on the frame harness with the scripted host: what it
// shows at creation, starting a login (the account check, the wait box),
// the login results as a table and the password kept while a request runs.
#include "Vh/Ui/Account/ActDlgLogin.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LoopbackListener.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

namespace {

class ActDlgLoginTest : public CActLoginFixture {
protected:
    void Create() {
        Run([&] {
            m_dialog =
                FrameCreate(m_parent, 0, ACT_FR_LOGIN_CHILD_LOGIN, ActDlgLoginProc, 0, u"Login");
        });
        ASSERT_NE(m_dialog, 0u);
        m_control = PageOf(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN));
        ASSERT_NE(m_control, 0u);
        m_account = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        m_password = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
    }
    void Fill(const char16_t* account, const char16_t* password) {
        SetEdit(m_account, account);
        SetEdit(m_password, password);
    }
    void PressLogin() {
        const FrameId button = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
        Run([&] {
            FrameEnable(button, true);
            CtlBtnPress(button);
        });
    }
    void PostLogin(uint32_t error, const char16_t* name = u"iris@example.com") {
        GcLoginResult result{};
        result.error = error;
        StrCopy(result.accountName, name, 64);
        Post(GC_NET_LOGIN, &result, sizeof(result));
    }

    FrameId m_dialog = 0;
    FrameId m_control = 0;
    FrameId m_account = 0;
    FrameId m_password = 0;
};

// The "email" switch fills the account field even when the e-mail is not
// remembered; the remembered one is used only with the flag.
TEST_F(ActDlgLoginTest, EmailSwitchFillsTheAccountWithoutTheRememberFlag) {
    Run([] {
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 0);
        PrefSetString(PREF_STRING_EMAIL, u"kept@example.com");
        ParamSetString(PARAM_STRING_EMAIL, u"switch@example.com");
    });
    Create();
    EXPECT_EQ(EditText(m_account), u"switch@example.com");
    Run([&] {
        FrameDestroy(m_dialog);
        ParamSetString(PARAM_STRING_EMAIL, u"");
    });
    Create();
    EXPECT_EQ(EditText(m_account), u"");
    PrefFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
    Run([&] { FrameDestroy(m_dialog); });
    Create();
    EXPECT_EQ(EditText(m_account), u"kept@example.com");
}

// Text language 7 selects the entry of value 1 whatever the server's
// detail; otherwise the detail decides (5, 6, else 7 -> value 0). The
// choice reaches the control's suffix.
TEST_F(ActDlgLoginTest, TerritoryChoiceFollowsTheLanguageAndTheServer) {
    struct Case {
        uint32_t language;
        int32_t detail;
        uint32_t value;
        uint32_t suffix;
    };
    for (const Case& c : {Case{7, 6, 1, 5}, Case{7, -1, 1, 5}, Case{0, 6, 2, 6}, Case{0, 5, 1, 5},
                          Case{0, 3, 0, 3}}) {
        SCOPED_TRACE(std::to_string(c.language) + "/" + std::to_string(c.detail));
        m_script.textLanguage = c.language;
        m_script.statusDetail = c.detail;
        Create();
        const FrameId list = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_TERRITORY);
        EXPECT_EQ(Read<uint32_t>(
                      [&] { return CtlDropListGetItemData(list, CtlDropListGetSelection(list)); }),
                  c.value);
        EXPECT_EQ(Shown(list), c.language == 7);
        SetEdit(m_account, u"iris");
        EXPECT_EQ(Read<uint32_t>([&] { return ActAccountEditGetSuffixCode(m_account); }), c.suffix);
        Run([&] { FrameDestroy(m_dialog); });
    }
}

// An account name that is no e-mail address never reaches the portal: the
// box shows it with its bad characters marked and the dialog waits for it.
TEST_F(ActDlgLoginTest, InvalidEmailNeverReachesThePortal) {
    Create();
    Fill(u"iris example", u"pw");
    PressLogin();
    EXPECT_TRUE(m_script.loginNames.empty());
    const FrameId box = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    Run([&] { FrameNotifyParent(box, UI_ERROR_NOTIFY_OK, 0, 0); });
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
}

// A login runs with the control's name and password and the character
// switch, behind the wait box, which shows itself after 3 seconds.
TEST_F(ActDlgLoginTest, LoginRunsBehindTheWaitBox) {
    Run([] { ParamSetString(PARAM_STRING_CHARACTER, u"Iris Vale"); });
    Create();
    Fill(u"iris@example.com", u"hunter2");
    PressLogin();
    ASSERT_EQ(m_script.loginNames.size(), 1u);
    EXPECT_EQ(m_script.calls.back(), "portalLogin character");
    EXPECT_EQ(m_script.loginNames[0], u"iris@example.com");
    EXPECT_EQ(m_script.loginPasswords[0], u"hunter2");
    const FrameId wait = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    EXPECT_TRUE(Read<bool>([&] { return FrameHasClass(wait, DlgNetCancelProc); }));
    EXPECT_FALSE(Enabled(m_dialog));
    EXPECT_FALSE(Shown(wait));
    Tick(2900);
    EXPECT_FALSE(Shown(wait));
    Tick(200);
    EXPECT_TRUE(Shown(wait));
    // Its cancel cancels the portal login.
    Run([&] { FrameNotifyParent(wait, DLG_NET_CANCEL_NOTIFY_CANCEL, 0, 0); });
    EXPECT_EQ(m_script.calls.back(), "cancel 1");
}

// The login results: accepted, cancelled, shown as another code, logged out,
// refused.
TEST_F(ActDlgLoginTest, LoginResults) {
    struct Case {
        uint32_t error;
        uint32_t box;  // child code of the box, 0 none
        bool enabled;
        bool logout;
    };
    for (const Case& c :
         {Case{1, 0, true, false}, Case{3039, ACT_DLG_LOGIN_CHILD_ERROR_SHOWN, true, false},
          Case{8, ACT_DLG_LOGIN_CHILD_ERROR, false, true},
          Case{244, ACT_DLG_LOGIN_CHILD_ERROR, false, false},
          Case{245, ACT_DLG_LOGIN_CHILD_ERROR, false, false},
          Case{249, ACT_DLG_LOGIN_CHILD_ERROR, false, false},
          Case{61234, ACT_DLG_LOGIN_CHILD_ERROR, false, false}}) {
        SCOPED_TRACE(c.error);
        m_script.calls.clear();
        m_notes.clear();
        Create();
        Fill(u"iris@example.com", u"hunter2");
        PressLogin();
        PostLogin(c.error);
        EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
        for (uint32_t code : {ACT_DLG_LOGIN_CHILD_ERROR_SHOWN, ACT_DLG_LOGIN_CHILD_ERROR})
            EXPECT_EQ(ChildOf(m_dialog, code) != 0, code == c.box) << code;
        EXPECT_EQ(Enabled(m_dialog), c.enabled);
        EXPECT_EQ(std::count(m_script.calls.begin(), m_script.calls.end(), "logout"),
                  c.logout ? 1 : 0);
        EXPECT_TRUE(m_notes.empty()) << "no login reaches the frame";
        Run([&] { FrameDestroy(m_dialog); });
    }
}

// An accepted login goes to the frame with the e-mail status of net code
// 15; the e-mail, read within its field, is remembered with the flag.
TEST_F(ActDlgLoginTest, AcceptedLoginReachesTheFrame) {
    s_expectResult() = RESULT_ACCEPTED;
    PrefFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
    Create();
    Fill(u"iris@example.com", u"hunter2");
    PressLogin();
    PostWord(GC_NET_LOGIN_KIND, 3);
    const std::u16string full(64, u'b');
    GcLoginResult result{};
    std::memcpy(result.accountName, full.data(), sizeof(result.accountName));
    StrCopy(result.characterName, u"Iris Vale", 20);  // right behind, no terminator between
    Post(GC_NET_LOGIN, &result, sizeof(result));
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_DLG_LOGIN_NOTIFY_ACCEPTED);
    EXPECT_EQ(m_notes[0].emailStatus, 3u);
    EXPECT_EQ(Read<std::u16string>([] { return std::u16string(PrefGetString(PREF_STRING_EMAIL)); }),
              full);
    EXPECT_EQ(Read<uint32_t>([] { return PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD); }), 1u);
}

// Hiding the dialog while the wait box exists keeps the typed password;
// hidden while idle, the unremembered password goes.
TEST_F(ActDlgLoginTest, HidingKeepsThePasswordOnlyWhileWaiting) {
    Create();
    Fill(u"iris@example.com", u"hunter2");
    PressLogin();
    Run([&] { FrameShow(m_dialog, false); });
    EXPECT_EQ(EditText(m_password), u"hunter2");
    PostLogin(1);
    SetEdit(m_password, u"again");
    Run([&] {
        FrameShow(m_dialog, true);
        FrameShow(m_dialog, false);
    });
    EXPECT_EQ(EditText(m_password), u"");
}

// The dialog on the network client itself (no scripted portal login):
// the client runs on the harness's context and posts its results there.
class ActDlgLoginNetTest : public ActDlgLoginTest {
protected:
    void SetUp() override {
        ActDlgLoginTest::SetUp();
        m_host = *ActLoginScriptHost();
        m_host.portalLogin = nullptr;
        m_host.cancel = nullptr;
        m_host.logout = nullptr;
        Run([this] { ActLoginSetHost(&m_host); });
    }
    void TearDown() override {
        if (m_started)
            Run([] { GcApiShutdown(); });
        Run([] {
            GcApiSetAuthServer(nullptr);
            ParamSetString(PARAM_STRING_PORTAL, u"");
            ParamSetValue(PARAM_VALUE_PORTAL_PORT, 0);
        });
        ActDlgLoginTest::TearDown();
    }
    // Starts the client with the portal and the authentication server at
    // these loopback ports.
    void StartClient(uint16_t portalPort, const std::string& authServer) {
        const std::u16string auth(authServer.begin(), authServer.end());
        Run([&] {
            ParamSetString(PARAM_STRING_PORTAL, u"http://127.0.0.1");
            ParamSetValue(PARAM_VALUE_PORTAL_PORT, portalPort);
            GcApiSetAuthServer(auth.c_str());
            m_started = GcApiInitialize(0);
        });
        ASSERT_TRUE(m_started);
    }
    std::string BoxText(FrameId box) {
        std::string out;
        Run([&] {
            const FrameId page =
                CtlViewGetPage(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT));
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(page, &coded);
            out = coded.Count() ? CodedToText(coded.Ptr()) : "";
        });
        return out;
    }

    ActLoginHost m_host{};
    bool m_started = false;
};

// With nothing listening, Log in ends in the error box of the unreachable
// servers, naming the portal's address (asked first), and once it is closed
// the dialog takes the next attempt.
TEST_F(ActDlgLoginNetTest, UnreachableServerEndsInTheErrorBox) {
    const CLoopbackListener portal(0, false);
    const CLoopbackListener auth(0, false);
    StartClient(portal.port, auth.HostPort());
    Create();
    Fill(u"iris@example.com", u"hunter2");
    PressLogin();
    FrameId box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR)) != 0; }));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    // Code 58, the servers unreachable, with the portal's diagnostic words
    // and the address tried.
    EXPECT_EQ(BoxText(box),
              "1240(10=[1241(10=[79601 + 8(7=\"\n\n[58:0:0:0]\")],11=[8(7=\"127.0.0.1:" +
                  std::to_string(portal.port) + "\")])],8=\"058\")");
    EXPECT_FALSE(Enabled(m_dialog));
    Run([&] { FrameNotifyParent(box, UI_ERROR_NOTIFY_OK, 0, 0); });
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    EXPECT_TRUE(Enabled(m_dialog));
    // The typed password is forgotten; typing one again enables Log in.
    const FrameId button = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
    EXPECT_EQ(EditText(m_password), u"");
    EXPECT_FALSE(Enabled(button));
    Type(m_password, u'x');
    EXPECT_TRUE(Enabled(button));
}

}  // namespace
