// The party context menu in the frame harness under a recording parent:
// accept hands the three words back and keeps the dialog open, cancel asks
// to close, and the layout keeps the header band's measured height and the
// width of 300 whatever the labels.
#include "Vh/Ui/Game/GmPartyContext.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One notification as the test parent saw it. The words stay zero for a close request and for an
// accept that came without data.
struct PctxNote {
    uint32_t notifyId;
    std::array<uint32_t, 3> words;
};
// A file-level list because the frame procedure is a plain function with no way to reach the
// fixture. SetUp empties it so that notes from one test don't count in the next.
std::vector<PctxNote> s_pctxNotes;

// Stands in for the menu's owner. Close and accept notifications are recorded and answered with 0;
// every other message or notification goes on to FrameDefProc.
uint32_t PctxTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId != FRAME_NOTIFY_CLOSE &&
            notify->notifyId != GM_PARTY_CONTEXT_NOTIFY_ACCEPT)
            return FrameDefProc(hdr, p1, p2);
        PctxNote note{notify->notifyId, {}};
        if (notify->notifyId == GM_PARTY_CONTEXT_NOTIFY_ACCEPT && notify->notifyData) {
            // The words are copied into the note, so the later checks don't depend on how long the
            // sender's buffer lives.
            const auto* words = reinterpret_cast<const uint32_t*>(notify->notifyData);
            note.words = {words[0], words[1], words[2]};
        }
        s_pctxNotes.push_back(note);
        // Returning here keeps a close request from FrameDefProc, so the parent only notes it and
        // does nothing about the menu.
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmPartyContextTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_pctxNotes.clear();
        TestFont();
        Run([&] {
            m_parent = FrameCreate(FrameRootId(), 0, 5, PctxTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([&] { FrameDestroy(m_parent); });
        CFrameHarness::TearDown();
    }
    // Builds a menu from three text ids and three words. The accept label can be replaced because
    // the width test needs a long one.
    void Open(std::array<uint32_t, 3> words, const char16_t* accept = u"Invite") {
        StringFiles().PutStrings(
            {{900, u"Invite Mira to the party?"}, {901, accept}, {902, u"Cancel"}});
        Run([&] {
            // The options hold bare pointers into these three strings, so the strings must live
            // through the FrameCreate call. Strings and options all end with this lambda, and the
            // menu is still used afterwards.
            const std::u16string header = TextEncodeId(900);
            const std::u16string acceptText = TextEncodeId(901);
            const std::u16string cancelText = TextEncodeId(902);
            const GmPartyContextOptions options{header.c_str(),
                                                acceptText.c_str(),
                                                cancelText.c_str(),
                                                {words[0], words[1], words[2]}};
            m_menu = FrameCreate(m_parent, 0, 47, GmPartyContextProc,
                                 reinterpret_cast<uintptr_t>(&options), u"PartyContextMenu");
            ASSERT_NE(m_menu, 0u);
        });
        Settle();
    }
    // Sends the click notification from the button to its parent, the menu, without going through
    // mouse input.
    void Press(uint32_t child) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_menu, child), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    }

    FrameId m_parent = 0;
    // The menu from the latest Open; a further call overwrites it, so a test that opens several
    // destroys each one first.
    FrameId m_menu = 0;
};

TEST_F(GmPartyContextTest, AcceptHandsTheWordsBackAndStaysOpen) {
    // The zero in the first and then the last place shows that a zero word is handed back like any
    // other and doesn't suppress the accept.
    const std::array<std::array<uint32_t, 3>, 3> cases = {{{7, 8, 9}, {0, 8, 9}, {7, 8, 0}}};
    for (const auto& words : cases) {
        s_pctxNotes.clear();
        Open(words);
        Press(GM_PARTY_CONTEXT_CHILD_ACCEPT);
        // Exactly one note also proves that no close request came along with the accept, since the
        // parent would have recorded that too. It also guards the index below.
        ASSERT_EQ(s_pctxNotes.size(), 1u);
        EXPECT_EQ(s_pctxNotes[0].notifyId, GM_PARTY_CONTEXT_NOTIFY_ACCEPT);
        EXPECT_EQ(s_pctxNotes[0].words, words);
        // The menu leaves closing to its owner.
        Run([&] {
            EXPECT_TRUE(FrameIsValid(m_menu));
            FrameDestroy(m_menu);
        });
    }
}

TEST_F(GmPartyContextTest, CancelAsksToClose) {
    Open({1, 2, 3});
    Press(GM_PARTY_CONTEXT_CHILD_CANCEL);
    ASSERT_FALSE(s_pctxNotes.empty());
    EXPECT_EQ(s_pctxNotes.back().notifyId, uint32_t(FRAME_NOTIFY_CLOSE));
    // The close request only has to be the last note, so the loop rules out an accept anywhere
    // before it.
    for (const PctxNote& note : s_pctxNotes)
        EXPECT_NE(note.notifyId, GM_PARTY_CONTEXT_NOTIFY_ACCEPT);
}

TEST_F(GmPartyContextTest, WidthAndHeaderBand) {
    // The long label makes the accept button's natural width exceed the minimum, which the last
    // check of this test relies on.
    Open({1, 2, 3}, u"A very long accept label that needs far more than a hundred");
    // Carries the header's height from the first Run to the second, across the tick between them.
    float measured = 0;
    Run([&] {
        // Offers far more than 300, so the answer shows a fixed width and not one that fills the
        // space.
        const float wide[2] = {800, 0};
        float size[2] = {0, 0};
        FrameCalcSize(m_menu, wide, size);
        EXPECT_EQ(size[0], GM_PARTY_CONTEXT_WIDTH);
        float header[2] = {0, 0};
        // The header is measured at the menu's own width, because its height is compared with the
        // band laid out at that width.
        const float within[2] = {300, 0};
        FrameCalcSize(FrameGetChild(m_menu, GM_PARTY_CONTEXT_CHILD_HEADER), within, header);
        // A header of zero height would make the later comparison of the band meaningless.
        ASSERT_GT(header[1], 0.0f);
        measured = header[1];
        float button[2] = {0, 0};
        FrameCalcNaturalSize(FrameGetChild(m_menu, GM_PARTY_CONTEXT_CHILD_ACCEPT), button);
        // The gap between header and buttons is one default font height. With a header of 20, a
        // font of 12 and a button of 24, the menu would have to answer 56.
        EXPECT_FLOAT_EQ(
            size[1],
            header[1] + FrameTextGetFont(m_menu, FRAME_TEXT_STYLE_DEFAULT).height + button[1]);
        // Smaller than header + gap + button: the band keeps its height.
        const float offset[2] = {0, 0}, small[2] = {300, header[1] + 2};
        FrameSetRect(m_menu, offset, small);
    });
    // The placements are read only after a tick, so that the layout has taken up the smaller
    // rectangle.
    Tick(0);
    Run([&] {
        float at[2] = {0, 0}, band[2] = {0, 0};
        FrameGetPlacement(FrameGetChild(m_menu, GM_PARTY_CONTEXT_CHILD_HEADER), at, band, nullptr,
                          nullptr);
        EXPECT_FLOAT_EQ(band[0], 300.0f);
        EXPECT_FLOAT_EQ(band[1], measured);
        float acceptAt[2] = {0, 0}, accept[2] = {0, 0};
        FrameGetPlacement(FrameGetChild(m_menu, GM_PARTY_CONTEXT_CHILD_ACCEPT), acceptAt, accept,
                          nullptr, nullptr);
        EXPECT_GT(accept[0], GM_PARTY_CONTEXT_MIN_BUTTON);
    });
}

}  // namespace
