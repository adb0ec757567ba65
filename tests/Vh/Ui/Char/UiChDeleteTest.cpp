// The delete character dialog on the frame harness under a recording
// parent: the typed name enables the delete button only when it normalises
// to the character's name; delete and cancel report to the parent and
// close the dialog.
#include "Vh/Ui/Char/UiChDelete.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cases act on the dialog through its child controls and judge it by the notes its parent
// collects. The parent's reaction captures nothing, so it reaches the running fixture's list
// through this pointer, which must be set before the parent exists and cleared only after the
// parent is destroyed. Frame calls go through Run, and their results come back in captured locals.
// The last case calls the name comparison directly, without frames.
std::vector<std::string>* s_chDeleteNotes = nullptr;

class UiChDeleteTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_chDeleteNotes = &m_notes;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                // Ids below FRAME_NOTIFY_EX are dropped, so an empty list means only that no
                // notification from that id upward arrived.
                if (notify->notifyId >= FRAME_NOTIFY_EX) {
                    std::string note = std::to_string(notify->notifyId);
                    // A note is the id followed by the text, if there is one: id 7 with the name
                    // gives "7Anna Smith", id 8 with null data gives just "8".
                    if (notify->notifyData)
                        for (auto* c = reinterpret_cast<const char16_t*>(notify->notifyData); *c;
                             ++c)
                            note += char(*c);
                    s_chDeleteNotes->push_back(note);
                }
            }
            return 0;
        };
        Run([this] {
            m_parent = FrameCreate(FrameRootId(), 0, 1, CFrameLog::ClassA(), 0, u"Select");
            m_dialog = FrameCreate(m_parent, 48, 15, UiChDeleteProc,
                                   reinterpret_cast<uintptr_t>(u"Anna Smith"), nullptr);
        });
        ASSERT_NE(m_dialog, 0u);
    }
    void TearDown() override {
        Run([this] { FrameDestroy(m_parent); });
        CFrameLog::Reset();
        s_chDeleteNotes = nullptr;
        CFrameHarness::TearDown();
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        // Gives 0 once the dialog is gone, where Type and DeleteEnabled look the child up
        // unchecked and so need a live dialog.
        Run([&] { child = FrameIsValid(m_dialog) ? FrameGetChild(m_dialog, code) : 0; });
        return child;
    }
    void Type(const char16_t* text) {
        Run([&] { TestUtilEditType(FrameGetChild(m_dialog, CHDELETE_CHILD_EDIT), text); });
    }
    bool DeleteEnabled() {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_dialog, CHDELETE_CHILD_DELETE)); });
        return enabled;
    }

    FrameId m_parent = 0;
    FrameId m_dialog = 0;
    std::vector<std::string> m_notes;
};

}  // namespace

// The name is typed in the focused edit; the button follows the normalised
// text: letter case and blanks do not matter, anything else does.
TEST_F(UiChDeleteTest, TypedNameEnablesDelete) {
    FrameId focus = 0;
    Run([&] { focus = FrameGetKeyFocus(); });
    EXPECT_EQ(focus, Child(CHDELETE_CHILD_EDIT));
    EXPECT_FALSE(DeleteEnabled()) << "disabled at creation";
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    const Case cases[] = {
        {u"Anna Smith", true},     {u"anna   SMITH", true},
        {u"  anna smith\t", true}, {u"Anna Smitz", false},
        {u"Anna", false},          {u"AnnaSmith", false},
        {u"Anna Smith X", false},  {u"", false},
    };
    // All cases share one dialog, so each Type has to replace the text before it. A blank between
    // the words is still required: "anna   SMITH" matches, "AnnaSmith" does not. "Anna Smitz"
    // follows a match and so also checks that the button is disabled again.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        Type(c.typed);
        EXPECT_EQ(DeleteEnabled(), c.enabled);
    }
    EXPECT_TRUE(m_notes.empty()) << "typing reports nothing";
}

TEST_F(UiChDeleteTest, DeleteAndCancelReportAndClose) {
    Type(u"anna smith");
    Run([&] { CtlBtnPress(FrameGetChild(m_dialog, CHDELETE_CHILD_DELETE)); });
    // The typed text was "anna smith"; the report carries the name the dialog was created with, in
    // its own letter case.
    EXPECT_EQ(m_notes, (std::vector<std::string>{"7Anna Smith"}));
    // Starts as true so that the check below can pass only if the lambda really ran.
    bool valid = true;
    // A dialog still being destroyed counts as closed, so the check does not depend on when the
    // frame finally goes.
    Run([&] { valid = FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); });
    EXPECT_FALSE(valid);

    // Pressing delete closed the first dialog, so cancel needs a new one and an empty list.
    // Nothing is typed this time: cancel has to work while delete is still disabled.
    m_notes.clear();
    Run([this] {
        m_dialog = FrameCreate(m_parent, 48, 15, UiChDeleteProc,
                               reinterpret_cast<uintptr_t>(u"Anna Smith"), nullptr);
    });
    Run([&] { CtlBtnPress(FrameGetChild(m_dialog, CHDELETE_CHILD_CANCEL)); });
    EXPECT_EQ(m_notes, (std::vector<std::string>{"8"}));
    Run([&] { valid = FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); });
    EXPECT_FALSE(valid);
}

TEST(UiChDeleteRule, NormalisedNameMatches) {
    EXPECT_TRUE(UiChDeleteNameMatches(u"iRIS  vale", u"Iris Vale"));
    // The typed text comes first, the character's name second. An empty name is not matched by a
    // typed one, and a null typed text is a mismatch.
    EXPECT_FALSE(UiChDeleteNameMatches(u"Iris Vale", u""));
    EXPECT_FALSE(UiChDeleteNameMatches(nullptr, u"Iris Vale"));
    // A typed text longer than any name is cut, never overrun.
    const std::u16string longText(200, u'a');
    EXPECT_FALSE(UiChDeleteNameMatches(longText.c_str(), u"Iris Vale"));
}
