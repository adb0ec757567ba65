// The guild registrar's page in the frame harness with the guild client and
// the item client's gold fed through the scripted game connection: the
// member's notice turning into the form, the register rule, the request's
// fields and the answers.
#include "Vh/Ui/Game/Vendor/VnGuildRegister.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiNameCreator.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both the price handed to the page and the first field expected in the request. The tests also
// build their gold from it: kGrFee - 1 is 99, one short of affording the guild.
constexpr uint32_t kGrFee = 100;

// Opens one page per test and works on it through m_page, so Open() has to run before the other
// helpers. Child() and Form() do not enter InWorld themselves; the caller has to be inside it
// already.
class VnGuildRegisterTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        GuildsUp();
    }
    // The service record is a local whose address goes in as the create parameter, so it is gone
    // once the block ends. The closing Sent() discards whatever opening the page sent, so that a
    // later Sent() returns just the test's own requests.
    void Open() {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_GUILD_REGISTER;
            service.value = kGrFee;
            m_page = FrameCreate(m_parent, 0, 1, VnGuildRegisterPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    // Yields 0 while the page has no form view, which is how the tests tell the notice from the
    // form.
    FrameId Form() const {
        const FrameId view = Child(VN_GUILD_REGISTER_CHILD_FORM);
        return view ? CtlViewGetPage(view) : 0;
    }
    // The edit sits one level below the form's entry. Typed text replaces the old one: "IRON",
    // "I", "IRON" in turn must leave "IRON" in the request.
    void Type(uint32_t entry, const char16_t* text) {
        InWorld([&] {
            TestUtilEditType(
                FrameGetChild(FrameGetChild(Form(), entry), UI_NAME_CREATOR_CHILD_EDIT), text);
        });
    }
    bool RegisterEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_GUILD_REGISTER_CHILD_REGISTER)); });
        return enabled;
    }
    void Press() {
        InWorld([&] { CtlBtnPress(Child(VN_GUILD_REGISTER_CHILD_REGISTER)); });
    }
    // Broadcasts the server's verdict as {service, error}. For a success the error word stays 0.
    void Answer(uint32_t msg, uint32_t service, uint32_t error = 0) {
        InWorld([&] {
            const uint32_t words[2] = {service, error};
            FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words), 0);
        });
    }
    // Despite its name it tells only whether the error child exists: "box" or an empty string. The
    // wording is checked by the last test.
    std::string ErrorText() {
        std::string text;
        InWorld([&] {
            const FrameId box = Child(VN_GUILD_REGISTER_CHILD_ERROR);
            text = box ? "box" : "";
        });
        return text;
    }
    size_t Closes() {
        size_t closes = 0;
        for (const auto& note : Notes())
            closes += note.first == VN_PAGE_NOTIFY_CLOSE;
        return closes;
    }
    FrameId m_page = 0;
};

TEST_F(VnGuildRegisterTest, MemberSeesTheNoticeUntilLeavingTheGuild) {
    JoinGuild(7, u"Seven Stars");
    Open();
    InWorld([&] {
        std::u16string coded;
        FrameSendMsg(Child(VN_GUILD_REGISTER_CHILD_NOTICE), CTLTEXT_MSG_GET_CODED, 0,
                     reinterpret_cast<uintptr_t>(&coded));
        // Text 1032 with the guild's name as argument 7. That 7 is not the one given to JoinGuild:
        // the name-taken error below carries it too, with no guild joined.
        EXPECT_EQ(CodedToText(coded.c_str()), "1032(7=\"Seven Stars\")");
        EXPECT_EQ(Child(VN_GUILD_REGISTER_CHILD_FORM), 0u);
        EXPECT_EQ(Child(VN_GUILD_REGISTER_CHILD_REGISTER), 0u);
        EXPECT_NE(Child(VN_GUILD_REGISTER_CHILD_CLOSE), 0u);
    });
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_REGISTER, 3);
    EXPECT_EQ(ErrorText(), "") << "a member's page hears no answers";
    // The same page swaps its notice for the form. Register starts disabled, as nothing has been
    // typed.
    LeaveGuild();
    InWorld([&] {
        EXPECT_EQ(Child(VN_GUILD_REGISTER_CHILD_NOTICE), 0u);
        EXPECT_NE(Form(), 0u);
        EXPECT_NE(Child(VN_GUILD_REGISTER_CHILD_FEE), 0u);
        EXPECT_FALSE(FrameIsEnabled(Child(VN_GUILD_REGISTER_CHILD_REGISTER)));
    });
    EXPECT_EQ(Closes(), 0u) << "the window stays";
    LeaveGuild();
    InWorld([&] { EXPECT_NE(Form(), 0u) << "mode 2 is final"; });
}

TEST_F(VnGuildRegisterTest, RegisterNeedsValidNameTagAndTheFee) {
    Gold(kGrFee - 1);
    Open();
    EXPECT_FALSE(RegisterEnabled());
    Type(VN_GUILD_REGISTER_FORM_CHILD_NAME, u"Iron Oaks");
    EXPECT_FALSE(RegisterEnabled()) << "no tag";
    Type(VN_GUILD_REGISTER_FORM_CHILD_TAG, u"IRON");
    EXPECT_FALSE(RegisterEnabled()) << "one gold short";
    // Name and tag are already valid, so this one coin completes the fee and the gold change alone
    // has to enable the button.
    Gold(1);
    EXPECT_TRUE(RegisterEnabled());
    Type(VN_GUILD_REGISTER_FORM_CHILD_TAG, u"I");
    EXPECT_FALSE(RegisterEnabled()) << "tag too short";
    Type(VN_GUILD_REGISTER_FORM_CHILD_TAG, u"IRON");
    Press();
    // Message 54 carries the fee, the name and the tag, in that order.
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{
                          {54, {kGrFee, std::u16string(u"Iron Oaks"), std::u16string(u"IRON")}}}));
    EXPECT_FALSE(RegisterEnabled()) << "disabled by the press";
    Gold(5);
    EXPECT_TRUE(RegisterEnabled()) << "a gold change while pending re-tests the rule alone";
}

TEST_F(VnGuildRegisterTest, AnswersWhilePending) {
    Gold(kGrFee);
    Open();
    Type(VN_GUILD_REGISTER_FORM_CHILD_NAME, u"Iron Oaks");
    Type(VN_GUILD_REGISTER_FORM_CHILD_TAG, u"IRON");
    // Name, tag and gold are all valid here, so only the lack of a pressed Register can be why
    // this failure is ignored.
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_REGISTER, 14);
    EXPECT_EQ(ErrorText(), "") << "nothing pending";
    Press();
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADD_SERVICE, 14);
    EXPECT_EQ(ErrorText(), "") << "another service";
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_REGISTER, 14);
    EXPECT_EQ(ErrorText(), "box");
    EXPECT_TRUE(RegisterEnabled()) << "may try again";
    // A failure clears the pending state, so a success arriving after it must not close the page.
    // The second press below makes the same answer count.
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_REGISTER);
    EXPECT_EQ(Closes(), 0u) << "the error ended the request";
    Press();
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_REGISTER);
    EXPECT_EQ(Closes(), 1u);
}

TEST_F(VnGuildRegisterTest, GettingAGuildClosesEvenWithoutARequest) {
    Open();
    // Nothing was typed, paid or pressed: joining a guild while the form is shown is enough to
    // close the page.
    JoinGuild(9, u"Other Guild");
    EXPECT_EQ(Closes(), 1u);
}

TEST(VnGuildRegister, NameTakenErrorNamesTheRefusedGuild) {
    // Error 14 adds the refused name to the text; 3 stands for the codes that leave it out.
    for (const uint32_t error : {14u, 3u}) {
        TextBuffer text;
        VnGuildRegisterErrorText(error, u"Iron Oaks", &text);
        // The id is taken from the shared lookup, so this test checks only whether the name is
        // attached.
        const std::string id =
            std::to_string(VnTransactionGetErrorText(CHAR_TRANSACTION_GUILD_REGISTER, error));
        EXPECT_EQ(CodedToText(text.Ptr()), error == 14 ? id + "(7=\"Iron Oaks\")" : id) << error;
    }
}

}  // namespace
