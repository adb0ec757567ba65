// The account choice: a portal login refused for several game accounts
// with the aliases listed opens the choice over the hidden, still waiting
// login dialog; the aliases come sorted by name, the first selected; the
// pick asks for that account, Cancel cancels the portal login. Alone, the
// dialog makes one choice only and offers none without aliases.
#include "Vh/Ui/Account/ActDlgChooseAcct.h"

#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

class ActDlgChooseAcctTest : public CActLoginFrameFixture {
protected:
    void SetUp() override {
        CActLoginFrameFixture::SetUp();
        Run([] { ActDlgChooseAcctSetCompare(VnAcctNameCompare); });
    }
    void TearDown() override {
        Run([] { ActDlgChooseAcctSetCompare(nullptr); });
        CActLoginFrameFixture::TearDown();
    }
    // A login the portal refuses for several accounts.
    FrameId Refused() {
        CreateFrame();
        StartLogin();
        PostLoginError(GC_PORTAL_LOGIN_TOO_MANY);
        return TableDialog(ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT);
    }
    // The items' codes and names in list order, and the selected code.
    struct Listed {
        std::vector<uint32_t> codes;
        std::vector<std::u16string> names;
        uint32_t selected = ~0u;
    };
    Listed List(FrameId dialog) {
        Listed out;
        Run([&] {
            const FrameId list = ActDlgChooseAcctGetList(dialog);
            FrameId item = 0;
            uint32_t code = 0;
            for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
                 found;
                 found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &item, &code)) {
                TArray<char16_t> name;
                FrameSendMsg(item, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME,
                             reinterpret_cast<uintptr_t>(&name), 0);
                out.codes.push_back(code);
                out.names.emplace_back(name.Ptr());
            }
            CtlFrameListGetSelection(list, &out.selected);
        });
        return out;
    }
};

TEST_F(ActDlgChooseAcctTest, ThePickContinuesTheWaitingLogin) {
    m_script.aliases = {u"main 10", u"main 2", u"Alt"};
    const FrameId choose = Refused();
    ASSERT_NE(choose, 0u);
    EXPECT_FALSE(Shown(m_dialog));
    EXPECT_NE(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u) << "the login still waits";
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    const Listed listed = List(choose);
    EXPECT_EQ(listed.names, (std::vector<std::u16string>{u"Alt", u"main 2", u"main 10"}));
    EXPECT_EQ(listed.codes, (std::vector<uint32_t>{2, 1, 0})) << "codes are the reply's indices";
    EXPECT_EQ(listed.selected, 2u);
    Run([&] { CtlFrameListSelectItem(ActDlgChooseAcctGetList(choose), 1); });
    const FrameId login = ChildOf(choose, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN);
    ASSERT_TRUE(Enabled(login));
    Press(login);
    EXPECT_EQ(m_script.selected, (std::vector<std::u16string>{u"main 2"}));
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_EQ(Calls("cancel 1"), 0u);
    // The chosen account's login result is the login dialog's again.
    GcLoginResult accepted{};
    StrCopy(accepted.accountName, u"iris@example.com", 64);
    Post(GC_NET_LOGIN, &accepted, sizeof(accepted));
    EXPECT_EQ(Calls("deleteCredentials"), 1u);
}

TEST_F(ActDlgChooseAcctTest, CancelCancelsThePortalLogin) {
    m_script.aliases = {u"one", u"two", u"three"};
    const FrameId choose = Refused();
    ASSERT_NE(choose, 0u);
    Press(ChildOf(choose, ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL));
    EXPECT_EQ(Calls("cancel 1"), 1u);
    EXPECT_TRUE(m_script.selected.empty());
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    PostLoginError(GC_TRANS_ERROR_CANCELLED);
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
}

// Without aliases the refusal is an error like any other.
TEST_F(ActDlgChooseAcctTest, WithoutAliasesTheRefusalShowsTheError) {
    EXPECT_EQ(Refused(), 0u);
    EXPECT_NE(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    EXPECT_EQ(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 0u);
}

// The dialog alone: a second press after a choice does nothing; with no
// aliases the list is empty and Log in disabled.
TEST_F(ActDlgChooseAcctTest, OneChoiceAndNoneWithoutAliases) {
    struct Case {
        std::vector<std::u16string> aliases;
        size_t notes;
    };
    for (const Case& c : {Case{{u"solo", u"duo"}, 1}, Case{{}, 0}}) {
        SCOPED_TRACE(c.aliases.size());
        m_script.aliases = c.aliases;
        m_notes.clear();
        FrameId choose = 0;
        Run([&] { choose = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, 0, nullptr); });
        ASSERT_NE(choose, 0u);
        const FrameId login = ChildOf(choose, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN);
        EXPECT_EQ(Enabled(login), !c.aliases.empty());
        EXPECT_EQ(List(choose).names.size(), c.aliases.size());
        for (int i = 0; i < 2; ++i)
            Run([&] { FrameNotifyParent(login, CTLBTN_NOTIFY_CLICKED, 0, 0); });
        EXPECT_EQ(m_notes.size(), c.notes);
        EXPECT_FALSE(Enabled(login));
        Run([&] { FrameDestroy(choose); });
    }
}

}  // namespace
