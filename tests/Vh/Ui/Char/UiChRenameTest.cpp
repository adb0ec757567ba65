// The forced and the paid rename dialogs on the frame harness under a
// recording parent, their requests recorded through the dialogs' seam and
// their replies posted as the network client posts them: the rename button
// by the entered name, the request behind the wait box, success, refusal,
// a reply cancelled by the user and one for another rename; the paid
// rename's retyped name, renames left and confirmation.
#include "Vh/Ui/Char/UiChRename.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/UiNameCreator.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the two rename dialogs from typed name to reply and checks what they send and report. The
// fixture opens a dialog under a parent frame that records its notifications, while a replacement
// host records requests instead of sending them. Tests type and press through the fixture's
// helpers, then post a reply event and look at the dialog's state. Both records are reached
// through the two pointers here, which are set in SetUp and cleared in TearDown.
std::vector<std::string>* s_chRenameNotes = nullptr;
// The recording lambdas capture nothing, so they find the running fixture's lists through these
// pointers.
std::vector<std::string>* s_chRenameRequests = nullptr;

std::string ChRenameNarrow(const char16_t* text, size_t max = 64) {
    std::string out;
    for (size_t i = 0; text && i < max && text[i]; ++i)
        out += char(text[i]);
    return out;
}

// Holds one parent and one dialog at a time. Frame calls go through the harness's Run, so the
// helpers wrap them and hand plain results back to the test body.
class UiChRenameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_chRenameNotes = &m_notes;
        s_chRenameRequests = &m_requests;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                // The notification data is a pointer to both names, so they are turned into
                // strings while the notification is being handled.
                if (notify->notifyId == CHRENAME_NOTIFY_RENAMED && notify->notifyData) {
                    const auto* names = reinterpret_cast<const ChSelectRename*>(notify->notifyData);
                    s_chRenameNotes->push_back("renamed " + ChRenameNarrow(names->oldName, 20) +
                                               " > " + ChRenameNarrow(names->newName, 20));
                } else if (notify->notifyId == CHRENAME_NOTIFY_CANCEL) {
                    s_chRenameNotes->push_back("cancel");
                }
            }
            return 0;
        };
        // Static because the dialogs are given its address, which has to stay valid after SetUp
        // returns.
        static const UiChRenameHost host = {
            [](const char16_t* oldName, const char16_t* newName) {
                s_chRenameRequests->push_back("rename " + ChRenameNarrow(oldName) + " > " +
                                              ChRenameNarrow(newName));
            },
            [](const char16_t* oldName, const char16_t* newName) {
                s_chRenameRequests->push_back("paid " + ChRenameNarrow(oldName) + " > " +
                                              ChRenameNarrow(newName));
            },
        };
        Run([this] {
            UiChRenameSetHost(&host);
            // Starts without content entries, so a test that needs paid renames adds its own.
            GcSession().content.SetCount(0);
            GcSession().accountTerritory = 0;
            m_parent = FrameCreate(FrameRootId(), 0, 1, CFrameLog::ClassA(), 0, u"Select");
        });
    }
    void TearDown() override {
        Run([this] {
            // The parent goes while the host and both lists are still in place, so a notification
            // or request raised during destruction still has somewhere to go. The pointers are
            // cleared afterwards.
            FrameDestroy(m_parent);
            UiChRenameSetHost(nullptr);
            GcSession().content.SetCount(0);
        });
        CFrameLog::Reset();
        s_chRenameNotes = nullptr;
        s_chRenameRequests = nullptr;
        CFrameHarness::TearDown();
    }
    // Passes "Iris Vale" as the creation parameter. It is the old name that the expected requests,
    // replies and notifications in these tests refer to.
    void Open(FrameProcFn proc, uint32_t code) {
        Run([&] {
            m_dialog = FrameCreate(m_parent, 48, code, proc,
                                   reinterpret_cast<uintptr_t>(u"Iris Vale"), nullptr);
        });
        ASSERT_NE(m_dialog, 0u);
    }
    // Gives 0 both when the dialog is gone and when it has no child with this code, so a closed
    // dialog can be asked as well.
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = Open() ? FrameGetChild(m_dialog, code) : 0; });
        return child;
    }
    // Meant for use inside Run; test bodies call IsOpen instead. A dialog that is being destroyed
    // already counts as closed.
    bool Open() {
        return FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog);
    }
    bool IsOpen() {
        bool open = false;
        Run([&] { open = Open(); });
        return open;
    }
    // The code ~0u asks about the dialog itself instead of one of its children.
    bool Enabled(uint32_t code) {
        bool enabled = false;
        Run([&] {
            enabled = FrameIsEnabled(code == ~0u ? m_dialog : FrameGetChild(m_dialog, code));
        });
        return enabled;
    }
    // The edit control sits inside the name creator, so it is found in two steps. The retype field
    // of the paid dialog is a direct child and is typed into without this helper.
    void TypeName(uint32_t creatorCode, const char16_t* text) {
        Run([&] {
            const FrameId creator = FrameGetChild(m_dialog, creatorCode);
            TestUtilEditType(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT), text);
        });
    }
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(m_dialog, code)); });
    }
    // Posts a result under the given net code. Code and names are free to choose, so a test can
    // also post a reply that does not belong to the pending request.
    void Reply(uint32_t netCode, uint32_t error, const char16_t* oldName, const char16_t* newName) {
        GcRenameResult result{};
        result.error = error;
        StrCopy(result.oldName, oldName, 20);
        StrCopy(result.newName, newName, 20);
        Run([&] { EventPost(EventContextGetActive(), nullptr, netCode, &result, sizeof(result)); });
        // The reply is posted rather than handled on the spot; this empty Run gives the event its
        // turn before the caller checks the outcome.
        Run([] {});
    }
    // Empties the record while returning it, so the next check sees just what was added since.
    std::vector<std::string> Take(std::vector<std::string>* from) {
        std::vector<std::string> out;
        out.swap(*from);
        return out;
    }

    FrameId m_parent = 0;
    FrameId m_dialog = 0;
    std::vector<std::string> m_notes;
    std::vector<std::string> m_requests;
};

}  // namespace

// The rename button waits for a valid name other than the old one.
TEST_F(UiChRenameTest, ForcedRenameButtonFollowsTheName) {
    Open(UiChRenameProc, 19);
    struct Case {
        const char16_t* name;
        bool enabled;
    };
    // The last two names differ only in the digit, which shows that the 9 alone makes the name
    // invalid. The valid name comes last, so Cancel is then pressed while a rename would be
    // possible.
    for (const Case& c : {Case{u"", false}, Case{u"Iris Vale", false}, Case{u"Ir", false},
                          Case{u"Nova9 Reyes", false}, Case{u"Nova Reyes", true}}) {
        SCOPED_TRACE(ChRenameNarrow(c.name));
        TypeName(CHRENAME_CHILD_NAME, c.name);
        EXPECT_EQ(Enabled(CHRENAME_CHILD_RENAME), c.enabled);
    }
    EXPECT_TRUE(Enabled(CHRENAME_CHILD_CANCEL));
    Press(CHRENAME_CHILD_CANCEL);
    EXPECT_EQ(Take(&m_notes), (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(m_requests.empty()) << "cancelling sends nothing";
}

// The request runs behind the wait box with the dialog disabled; a reply
// cancelled by the user only closes the wait box, a refusal shows the
// error box and keeps the dialog, success reports both names and closes.
// A reply for another rename is logged and changes nothing.
TEST_F(UiChRenameTest, ForcedRenameReplies) {
    Open(UiChRenameProc, 19);
    TypeName(CHRENAME_CHILD_NAME, u"Nova Reyes");
    struct Case {
        const char* name;
        uint32_t error;
        bool errorBox;
    };
    // Both cases use the same open dialog and the name typed above. The cancelled case runs first
    // because the test never closes the error box that the refusal opens, and this case expects
    // none.
    for (const Case& c :
         {Case{"cancelled", GC_TRANS_ERROR_CANCELLED, false}, Case{"refused", 28, true}}) {
        SCOPED_TRACE(c.name);
        Press(CHRENAME_CHILD_RENAME);
        EXPECT_EQ(Take(&m_requests), (std::vector<std::string>{"rename Iris Vale > Nova Reyes"}));
        EXPECT_NE(Child(CHRENAME_CHILD_WAIT), 0u);
        EXPECT_FALSE(Enabled(~0u));
        EXPECT_FALSE(Enabled(CHRENAME_CHILD_RENAME));
        // A press made from code while the dialog is disabled must not send a second request. The
        // first one was taken out of the record above, so the list has to stay empty.
        Press(CHRENAME_CHILD_RENAME);
        EXPECT_TRUE(m_requests.empty()) << "one request at a time";
        Reply(GC_NET_CHAR_RENAME, c.error, u"Iris Vale", u"Nova Reyes");
        EXPECT_EQ(Child(CHRENAME_CHILD_WAIT), 0u);
        EXPECT_TRUE(Enabled(~0u));
        EXPECT_TRUE(IsOpen()) << "stays open for another name";
        EXPECT_EQ(Child(CHRENAME_CHILD_ERROR) != 0, c.errorBox);
        EXPECT_TRUE(m_notes.empty());
    }
    Press(CHRENAME_CHILD_RENAME);
    // Discards the third request, whose text the loop has already checked twice.
    Take(&m_requests);
    {
        CLogCapture log;
        // Reports success with the right new name but another old name, so the old name alone
        // marks it as foreign.
        Reply(GC_NET_CHAR_RENAME, GC_TRANS_ERROR_NONE, u"Bram Holt", u"Nova Reyes");
        EXPECT_TRUE(log.Contains(u"not the one asked for"));
        EXPECT_NE(Child(CHRENAME_CHILD_WAIT), 0u) << "still waiting";
        // Here both names fit and the net code is the paid rename's, which must not complete a
        // forced rename.
        Reply(GC_NET_CHAR_PAID_RENAME, GC_TRANS_ERROR_NONE, u"Iris Vale", u"Nova Reyes");
        EXPECT_NE(Child(CHRENAME_CHILD_WAIT), 0u) << "another net code";
    }
    // Code and names now match the pending request, so this reply ends the wait that the two
    // before it left alone.
    Reply(GC_NET_CHAR_RENAME, GC_TRANS_ERROR_NONE, u"Iris Vale", u"Nova Reyes");
    EXPECT_EQ(Take(&m_notes), (std::vector<std::string>{"renamed Iris Vale > Nova Reyes"}));
    EXPECT_FALSE(IsOpen());
}

// Without a paid rename left the dialog opens with the unmet image and its
// text, and the rename button stays disabled whatever is typed; with one,
// the retyped name (normalised) and a valid new name enable it.
TEST_F(UiChRenameTest, PaidRenameConditions) {
    for (uint16_t bought : {uint16_t(0), uint16_t(1)}) {
        SCOPED_TRACE(bought);
        // The number used may not be zero when the test starts, so the entry is set to used plus
        // bought. With 3 used, the entries are 3 and 4, leaving 0 and 1.
        const uint32_t used = GcApiGetRenamesUsed();
        Run([&] {
            // Removes the entry of the previous pass, so the two do not add up. The content has to
            // be in place before the dialog opens, as the image is checked right after that.
            GcSession().content.SetCount(0);
            GcSession().content.Add(
                GcContentEntry{CHPAIDRENAME_CONTENT_RENAMES, uint16_t(bought + used)});
        });
        Open(UiChPaidRenameProc, 18);
        uint32_t available = 0;
        uint32_t match = 0;
        Run([&] {
            CtlImageListGetImage(FrameGetChild(m_dialog, CHPAIDRENAME_CHILD_AVAILABLE_IMAGE),
                                 nullptr, &available);
            CtlImageListGetImage(FrameGetChild(m_dialog, CHPAIDRENAME_CHILD_MATCH_IMAGE), nullptr,
                                 &match);
        });
        EXPECT_EQ(available, bought ? CHPAIDRENAME_IMAGE_MET : CHPAIDRENAME_IMAGE_UNMET);
        EXPECT_EQ(match, CHPAIDRENAME_IMAGE_UNMET);
        TypeName(CHPAIDRENAME_CHILD_NAME, u"Nova Reyes");
        // Holds in both passes: even with a rename left, a valid new name is not enough.
        EXPECT_FALSE(Enabled(CHRENAME_CHILD_RENAME)) << "the current name is not retyped";
        Run([&] {
            // Differs from "Iris Vale" in case and in the number of spaces, and still has to
            // match.
            TestUtilEditType(FrameGetChild(m_dialog, CHPAIDRENAME_CHILD_RETYPE), u"iris   VALE");
            CtlImageListGetImage(FrameGetChild(m_dialog, CHPAIDRENAME_CHILD_MATCH_IMAGE), nullptr,
                                 &match);
        });
        EXPECT_EQ(match, CHPAIDRENAME_IMAGE_MET);
        // Both names are in order by now, so the renames left alone decide between the two passes.
        EXPECT_EQ(Enabled(CHRENAME_CHILD_RENAME), bought > 0);
        // Clears the way for the next pass, which opens a new dialog with the same code under the
        // same parent.
        Run([this] { FrameDestroy(m_dialog); });
    }
}

// Rename asks once more; its confirmation sends the paid request, and a
// success counts one more paid rename used before the dialog reports.
TEST_F(UiChRenameTest, PaidRenameConfirmsAndCounts) {
    const uint32_t used = GcApiGetRenamesUsed();
    Run([&] {
        // Leaves two renames, so the success below uses up one and does not reach the limit.
        GcSession().content.Add(GcContentEntry{CHPAIDRENAME_CONTENT_RENAMES, uint16_t(used + 2)});
    });
    Open(UiChPaidRenameProc, 18);
    Run([&] {
        TestUtilEditType(FrameGetChild(m_dialog, CHPAIDRENAME_CHILD_RETYPE), u"Iris Vale");
    });
    TypeName(CHPAIDRENAME_CHILD_NAME, u"Nova Reyes");
    Press(CHRENAME_CHILD_RENAME);
    EXPECT_TRUE(m_requests.empty()) << "asked first";
    const FrameId confirm = Child(CHPAIDRENAME_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    // This button of the message box is the one that confirms; the paid request is expected
    // straight after it.
    Run([&] { CtlBtnPress(FrameGetChild(confirm, DLG_MSG_CHILD_BTN_6)); });
    EXPECT_EQ(Take(&m_requests), (std::vector<std::string>{"paid Iris Vale > Nova Reyes"}));
    EXPECT_NE(Child(CHRENAME_CHILD_WAIT), 0u);
    Reply(GC_NET_CHAR_PAID_RENAME, GC_TRANS_ERROR_NONE, u"Iris Vale", u"Nova Reyes");
    EXPECT_EQ(Take(&m_notes), (std::vector<std::string>{"renamed Iris Vale > Nova Reyes"}));
    // Compared with the count taken at the start, since the total may include renames from earlier
    // tests.
    EXPECT_EQ(GcApiGetRenamesUsed(), used + 1);
    EXPECT_FALSE(IsOpen());
}
