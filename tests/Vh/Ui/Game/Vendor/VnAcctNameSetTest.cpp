// The account name service in the frame harness with the character client
// fed through the scripted game connection and the account's character
// records from a test source: the offered names, the current-name tag, the
// typed confirmation, the request's fields and the answers.
#include "Vh/Ui/Game/Vendor/VnAcctNameSet.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;

// Drives the account name page from opening to the server's answer. Records is a static list that
// RecordAt serves to the page as its character source; tests fill it, and send any account name,
// before Open creates the page. The helpers then select an entry, type into the confirmation and
// press buttons inside InWorld closures, and Answer broadcasts a result the way the page receives
// it. Results are read from the list entries, the messages sent, the chat lines and the notes to
// the window.
std::vector<GcCharacter>& Records() {
    static std::vector<GcCharacter> records;
    return records;
}
// Returning false past the end tells the reader that there are no more records; `out` is then left
// untouched.
bool RecordAt(unsigned index, GcCharacter* out) {
    if (index >= Records().size())
        return false;
    *out = Records()[index];
    return true;
}
// The record starts zeroed and at most size - 1 characters are copied, so the name is terminated
// even when it is cut. Status 0 is a record the page offers; the list test uses a non-zero one for
// a name it leaves out.
GcCharacter Record(const std::u16string& name, uint32_t status = 0) {
    GcCharacter record{};
    record.status = status;
    name.copy(record.name, std::size(record.name) - 1);
    return record;
}

class VnAcctNameSetTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        // The list is static and outlives each test, so it is emptied before the page can read it.
        Records().clear();
        InWorld([] { VnAcctNameSetSetCharacterSource(RecordAt); });
    }
    void TearDown() override {
        // The source is taken away while the world still exists, before the base fixture removes
        // it.
        InWorld([] { VnAcctNameSetSetCharacterSource(nullptr); });
        CVnMerchantFixture::TearDown();
    }
    // named: the server named the playing character "Me".
    void Open(bool named = true) {
        if (named)
            NamePlayer();
        InWorld([&] {
            VnServiceDesc service{};
            // The descriptor is a local passed by address, so it is valid only while this closure
            // runs and the page has to take what it needs during creation.
            service.kind = CHAR_TRANSACTION_ACCT_NAME_SET;
            m_page = FrameCreate(m_parent, 0, 1, VnAcctNameSetProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            // Drains the messages sent up to now, so that a later Sent() shows only what the test
            // itself caused.
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    // The list sits inside a scrolling view, so the entries are children of the view's page and
    // not of the view.
    FrameId List() const {
        return CtlViewGetPage(Child(VN_ACCT_NAME_SET_CHILD_LIST));
    }
    // The entries in list order, "*" after the current account name and
    // "<" after the selected one.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        InWorld([&] {
            // Stays at a value that matches no entry when nothing is selected, so no line gets the
            // "<" mark.
            uint32_t selected = ~0u;
            CtlFrameListGetSelection(List(), &selected);
            for (FrameId entry = FrameGetFirstChild(List()); entry;
                 entry = FrameGetNextSibling(entry)) {
                char16_t name[VN_ACCT_NAME_CHARS] = {};
                FrameSendMsg(entry, VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME, 0,
                             reinterpret_cast<uintptr_t>(name));
                // Each character is cut to one byte, which suits the ASCII names used here. The
                // length is taken up to the terminator, not from the whole buffer.
                std::string line(name, name + std::u16string(name).size());
                // The tag is a child frame that exists only on the current account name, so its
                // presence is what is tested. A current and selected name reads "Alba Rose*<".
                if (FrameGetChild(entry, VN_ACCT_NAME_SET_ENTRY_CHILD_CURRENT))
                    line += "*";
                if (FrameGetChildCode(entry) == selected)
                    line += "<";
                out.push_back(line);
            }
        });
        return out;
    }
    // Selects by name and not by position, because the list is sorted. A name that is not listed
    // selects nothing and raises no failure here.
    void Select(const std::u16string& name) {
        InWorld([&] {
            for (FrameId entry = FrameGetFirstChild(List()); entry;
                 entry = FrameGetNextSibling(entry)) {
                char16_t text[VN_ACCT_NAME_CHARS] = {};
                FrameSendMsg(entry, VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME, 0,
                             reinterpret_cast<uintptr_t>(text));
                if (name == text)
                    CtlFrameListSelectItem(List(), FrameGetChildCode(entry));
            }
        });
    }
    bool SetEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_ACCT_NAME_SET_CHILD_SET)); });
        return enabled;
    }
    // Gives 0 while no confirmation is open, which is how tests tell that it has closed.
    FrameId Confirm() {
        FrameId dialog = 0;
        InWorld([&] { dialog = Child(VN_ACCT_NAME_SET_CHILD_CONFIRM); });
        return dialog;
    }
    // On the game thread.
    FrameId ConfirmChild(uint32_t code) const {
        return FrameGetChild(Child(VN_ACCT_NAME_SET_CHILD_CONFIRM), code);
    }
    // The exact-match test types several names one after another into the same field, so typing
    // here has to replace the earlier text.
    void TypeConfirmation(const char16_t* text) {
        InWorld([&] { TestUtilEditType(ConfirmChild(VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT), text); });
    }
    bool OkEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(ConfirmChild(VN_ACCT_NAME_SET_CONFIRM_CHILD_OK)); });
        return enabled;
    }
    void PressInConfirm(uint32_t code) {
        InWorld([&] { CtlBtnPress(ConfirmChild(code)); });
    }
    void PressSet() {
        InWorld([&] { CtlBtnPress(Child(VN_ACCT_NAME_SET_CHILD_SET)); });
    }
    // Set pressed, the name typed and confirmed.
    void Request(const char16_t* name) {
        // The name must be that of the selected entry, letter for letter, or the OK button stays
        // disabled and no request goes out.
        PressSet();
        TypeConfirmation(name);
        PressInConfirm(VN_ACCT_NAME_SET_CONFIRM_CHILD_OK);
    }
    void Answer(uint32_t msg, uint32_t service, uint32_t error = 0) {
        InWorld([&] {
            // The answer is two words, the service and then the error code, in a local array, so
            // it must be read during the broadcast. A completion carries error 0.
            const uint32_t words[2] = {service, error};
            FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words), 0);
        });
    }
    unsigned ErrorBoxes() {
        unsigned boxes = 0;
        InWorld([&] {
            for (FrameId child = FrameGetFirstChild(m_page); child;
                 child = FrameGetNextSibling(child))
                boxes += FrameGetChildCode(child) == VN_ACCT_NAME_SET_CHILD_ERROR;
        });
        return boxes;
    }
    FrameId m_page = 0;
};

TEST_F(VnAcctNameSetTest, NoRecordsStillOffersThePlayingCharacter) {
    Open();
    // With no account name known nothing is tagged, and the first entry is already selected on
    // opening.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Me<"}));
    EXPECT_TRUE(SetEnabled()) << "no account name known";
}

TEST_F(VnAcctNameSetTest, WithoutThePlayersNameOnlyTheRecordsAreOffered) {
    Records() = {Record(u"Zed Hill")};
    Open(false);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Zed Hill<"}));
}

TEST_F(VnAcctNameSetTest, ListsFreeRecordsSortedWithTheCurrentNameTagged) {
    Records() = {Record(u"Zed Hill"), Record(u"Gone Away", 3600), Record(u"Alba Rose"),
                 Record(u"Me")};
    // Sent before Open, so the page already knows the current account name, the first field, when
    // it builds its list.
    ServerSends(48, {u"Alba Rose"s, 0u, 0u, 0u, 0u, 0u, 0u});
    Open();
    // Of the four records the one with status 3600 drops out, and the other three are sorted by
    // name.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Alba Rose*<", "Me", "Zed Hill"}))
        << "a taken record is left out; the player's own name is not added twice";
    EXPECT_FALSE(SetEnabled()) << "the current name is selected";
    Select(u"Zed Hill");
    EXPECT_TRUE(SetEnabled());
}

TEST_F(VnAcctNameSetTest, TheTypedNameMustMatchExactly) {
    Records() = {Record(u"Zed McHill")};
    Open();
    Select(u"Zed McHill");
    PressSet();
    ASSERT_NE(Confirm(), 0u);
    EXPECT_FALSE(SetEnabled()) << "confirming";
    EXPECT_FALSE(OkEnabled());
    // The attempts differ in all capitals, in the one inner capital and in a missing last letter;
    // only the identical text enables OK. "Zed Mchill" shows that the typed name is not adjusted
    // to match.
    for (const auto& [typed, ok] :
         {std::pair{u"zed mchill", false}, std::pair{u"Zed Mchill", false},
          std::pair{u"Zed McHil", false}, std::pair{u"Zed McHill", true}}) {
        TypeConfirmation(typed);
        EXPECT_EQ(OkEnabled(), ok) << std::string(typed, typed + std::u16string(typed).size());
    }
    PressInConfirm(VN_ACCT_NAME_SET_CONFIRM_CHILD_CANCEL);
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_TRUE(SetEnabled()) << "cancelled";
    EXPECT_TRUE(Sent().empty());
}

TEST_F(VnAcctNameSetTest, ConfirmedNameIsSentAndItsCompletionCloses) {
    Records() = {Record(u"Zed Hill")};
    Open();
    Select(u"Zed Hill");
    Request(u"Zed Hill");
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{78, {0u, u"Zed Hill"s}}}));
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_FALSE(SetEnabled()) << "issued";
    // A completion and a failure for other services come first. Neither may close the page, show
    // an error or enable Set, since this page's own request is still waiting.
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_REGISTER);
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_BUY, 3);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(ErrorBoxes(), 0u) << "other services' answers leave the page";
    EXPECT_FALSE(SetEnabled());
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_ACCT_NAME_SET);
    // The chat line carries the new name as parameter 7, and the page then asks its window to
    // close.
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"10: 58769(7=\"Zed Hill\")"}));
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{VN_PAGE_NOTIFY_CLOSE, 0}}));
}

// The request needs a living character: dead, nothing goes out and the page
// waits as issued until the window is closed.
TEST_F(VnAcctNameSetTest, ADeadCharacterSendsNothingAndThePageStaysIssued) {
    Records() = {Record(u"Zed Hill")};
    Open();
    ServerSends(240, {5u, CHAR_STATUS_DEAD});
    // Drops whatever the change of status made the client send, so the empty check below is about
    // the request alone.
    Sent();
    Select(u"Zed Hill");
    Request(u"Zed Hill");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_FALSE(SetEnabled()) << "issued";
    EXPECT_EQ(ErrorBoxes(), 0u);
}

TEST_F(VnAcctNameSetTest, ASecondErrorReplacesTheFirstBox) {
    Records() = {Record(u"Zed Hill")};
    Open();
    // No request has been made yet, so even a failure for this very service must be ignored.
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_ACCT_NAME_SET, 3);
    EXPECT_EQ(ErrorBoxes(), 0u) << "nothing pending";
    for (int attempt = 0; attempt < 2; ++attempt) {
        // "Me" sorts before "Zed Hill" and is selected on opening, so no Select is needed. The
        // second round would count two boxes if the first one had stayed.
        Request(u"Me");
        Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_ACCT_NAME_SET, 3);
        EXPECT_EQ(ErrorBoxes(), 1u);
        EXPECT_TRUE(SetEnabled()) << "may choose again";
    }
    // Both attempts reached the server, so the first failure did release the page for another
    // request.
    EXPECT_EQ(Sent().size(), 2u);
}

}  // namespace
