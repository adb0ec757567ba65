// The vote dialog in the frame harness with the game connection capture:
// the reason shown for stored reasons (the leech reason without leave, a
// value the account blob should not hold), a radio click storing the
// preference at once even when the dialog is then cancelled, the vote sent
// with the shown reason and the question keeping the name it was given.
#include "Vh/Ui/Game/GmVote.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GmVoteRules, RadiosAndReasons) {
    const uint32_t reasons[GM_VOTE_RADIOS] = {2, 1, 4, 0, 5, CHAR_VOTE_LEECH};
    for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio) {
        EXPECT_EQ(GmVoteRadioReason(radio), reasons[radio]);
        EXPECT_EQ(GmVoteReasonRadio(reasons[radio]), radio);
    }
    EXPECT_EQ(GmVoteReasonRadio(9), GM_VOTE_RADIOS);
    EXPECT_EQ(GmVoteRadioLabel(4), 83740u);
    EXPECT_EQ(GmVoteRadioDescription(5), 77616u);
}

class GmVoteTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{GM_VOTE_TEXT_QUESTION, u"Vote to kick %str1%?"},
                                  {77606, u"Vote"},
                                  {24, u"Cancel"},
                                  {77613, u"Reason two"},
                                  {77614, u"The second reason's description."}});
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-vote-test/Prefs.ini");
            PrefStartup();
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
        });
    }
    void TearDown() override {
        Run([&] {
            if (m_dialog && FrameIsValid(m_dialog))
                FrameDestroy(m_dialog);
            m_conn.Close();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
    }
    void Open(uint32_t stored, bool leech, const char16_t* name = u"Mira Vale") {
        Run([&] {
            PrefSetValue(PREF_VALUE_VOTE, stored);
            const GmVoteCreate create{leech ? 1u : 0u, name};
            m_dialog = FrameCreate(FrameRootId(), 0, 57, GmVoteProc,
                                   reinterpret_cast<uintptr_t>(&create), u"Vote");
            ASSERT_NE(m_dialog, 0u);
        });
    }
    // The radio that shows checked; GM_VOTE_RADIOS when none or several.
    uint32_t Checked() {
        uint32_t found = GM_VOTE_RADIOS, count = 0;
        Run([&] {
            for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio)
                if (CtlBtnGetChecked(FrameGetChild(m_dialog, radio))) {
                    found = radio;
                    ++count;
                }
        });
        return count == 1 ? found : GM_VOTE_RADIOS;
    }
    void Press(uint32_t child) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(m_dialog, child), CTLBTN_NOTIFY_CLICKED, 0, 0);
        });
    }
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        Run([&] { sent = m_conn.Sent(); });
        return sent;
    }
    bool Open() {
        bool valid = false;
        Run([&] { valid = FrameIsValid(m_dialog); });
        return valid;
    }

    CGameConn m_conn;
    FrameId m_dialog = 0;
};

TEST_F(GmVoteTest, ShownReasonForStoredReasons) {
    struct Case {
        uint32_t stored;
        bool leech;
        uint32_t radio;
    };
    const Case cases[] = {
        {CHAR_VOTE_LEECH, false, 0},  // the leech radio is disabled: reason 2
        {CHAR_VOTE_LEECH, true, 5},
        {0, false, 3},
        {5, false, 4},
        {9, true, 0},  // a value the blob should not hold shows reason 2
    };
    for (const Case& c : cases) {
        Open(c.stored, c.leech);
        EXPECT_EQ(Checked(), c.radio) << c.stored << " leech " << c.leech;
        Run([&] {
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(m_dialog, 5)), c.leech);
            EXPECT_EQ(FrameHasTip(FrameGetChild(m_dialog, 5)), !c.leech);
            // The stored value stays as it was.
            EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), c.stored);
            FrameDestroy(m_dialog);
        });
    }
}

TEST_F(GmVoteTest, VoteSendsTheShownReasonAndCloses) {
    Open(CHAR_VOTE_LEECH, false);
    Press(GM_VOTE_CHILD_VOTE);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{192, {std::u16string(u"Mira Vale"), 2}}}));
    Open(9, true, u"Tor");
    Press(GM_VOTE_CHILD_VOTE);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{192, {std::u16string(u"Tor"), 2}}}));
}

TEST_F(GmVoteTest, RadioClickStoresThePreferenceEvenWhenCancelled) {
    Open(2, true);
    Press(4);
    EXPECT_EQ(Checked(), 4u);
    Run([&] { EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u); });
    Press(GM_VOTE_CHILD_CANCEL);
    EXPECT_FALSE(Open());
    EXPECT_TRUE(Sent().empty());
    Run([&] { EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u); });
    // The next vote starts with it.
    Open(5, true);
    EXPECT_EQ(Checked(), 4u);
}

TEST_F(GmVoteTest, QuestionKeepsTheNameGivenAtCreation) {
    std::u16string name = u"Mira Vale";
    Open(1, true, name.c_str());
    // The caller's buffer changes (the member left the party).
    name.assign(u"Someone");
    Press(GM_VOTE_CHILD_VOTE);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{192, {std::u16string(u"Mira Vale"), 1}}}));
}

TEST_F(GmVoteTest, SizeHoldsTheContentFloor) {
    Open(1, true);
    Settle();
    Run([&] {
        const float available[2] = {2000, 2000};
        float size[2] = {0, 0};
        FrameCalcSize(m_dialog, available, size);
        // half a font height + the picture's room + at least 450.
        EXPECT_GE(size[0], 506.0f);
        EXPECT_GT(size[1], 80.0f);
    });
}

TEST_F(GmVoteTest, LayoutStacksTheReasonsUnderTheQuestion) {
    Open(1, true);
    Run([&] {
        const float offset[2] = {0, 0}, size[2] = {600, 700};
        FrameSetRect(m_dialog, offset, size);
    });
    Tick(0);
    Run([&] {
        const auto at = [&](uint32_t child) {
            float where[2] = {0, 0}, extent[2] = {0, 0};
            FrameGetPlacement(FrameGetChild(m_dialog, child), where, extent, nullptr, nullptr);
            return std::vector<float>{where[0], where[1], extent[0], extent[1]};
        };
        // Frame y grows upward: the question on top, then radios 0..5 in
        // order, the description, and the buttons along the bottom edge.
        const std::vector<float> question = at(GM_VOTE_CHILD_QUESTION);
        float above = question[1];
        for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio) {
            const std::vector<float> r = at(radio);
            EXPECT_LT(r[1] + r[3], above + 0.01f) << radio;
            above = r[1];
        }
        EXPECT_LT(at(GM_VOTE_CHILD_DESCRIPTION)[1], above);
        const std::vector<float> cancel = at(GM_VOTE_CHILD_CANCEL), vote = at(GM_VOTE_CHILD_VOTE);
        EXPECT_FLOAT_EQ(cancel[1], 0.0f);
        EXPECT_FLOAT_EQ(cancel[0] + cancel[2], 600.0f);
        EXPECT_LT(vote[0] + vote[2], cancel[0]);  // Vote on Cancel's left, half a line apart
        // The picture against the left edge, the texts to its right.
        const std::vector<float> picture = at(GM_VOTE_CHILD_PICTURE);
        EXPECT_FLOAT_EQ(picture[0], 0.0f);
        EXPECT_GT(question[0], picture[0] + picture[2]);
    });
}

}  // namespace
