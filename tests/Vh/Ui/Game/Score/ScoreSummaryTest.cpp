// The score summary on the frame harness: one white text or two team texts
// in the teams' light colours, and the flash that marks a later change of
// one team's text only.
#include "Vh/Ui/Game/Score/Score.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAppearance.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Creates a score summary from a record of two team numbers and two texts, sends it further
// records, and looks at which child frames exist and what they hold. A flash is tested by the
// presence of its child alone. The records hold bare pointers, so the tests keep their coded
// strings in named locals that outlive them. Create must come before the other helpers, which all
// address m_summary.
class ScoreSummary : public CFrameHarness {
protected:
    void TearDown() override {
        Run([this] {
            // A test that stops before Create leaves the handle 0, and then there is nothing to
            // destroy.
            if (m_summary && FrameIsValid(m_summary))
                FrameDestroy(m_summary);
        });
        CFrameHarness::TearDown();
    }
    static std::u16string Coded(uint32_t id) {
        return TextEncodeId(id);
    }
    void Create(const ScoreSummaryRecord& record) {
        Run([&] {
            // The record's address goes in as the creation parameter, so the summary has its first
            // texts without a SET message.
            m_summary = FrameCreate(0, 0x100, 112, ScoreSummaryProc,
                                    reinterpret_cast<uintptr_t>(&record), nullptr);
            const float offset[2] = {0, 0}, size[2] = {400, 60};
            FrameSetRect(m_summary, offset, size);
        });
        Tick(16);
    }
    void Set(const ScoreSummaryRecord& record) {
        Run([&] {
            FrameSendMsg(m_summary, SCORE_SUMMARY_MSG_SET, reinterpret_cast<uintptr_t>(&record), 0);
        });
        Tick(16);
    }
    bool Has(uint32_t code) {
        bool has = false;
        Run([&] { has = FrameGetChild(m_summary, code) != 0; });
        return has;
    }
    // The child's coded text and colour.
    std::u16string Text(uint32_t code, uint32_t* color = nullptr) {
        std::u16string text;
        Run([&] {
            const FrameId child = FrameGetChild(m_summary, code);
            // The child fills text through the pointer. The coded form is compared, so the result
            // does not depend on what the strings decode to.
            FrameSendMsg(child, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&text));
            if (color)
                *color = CtlTextGetColor(child);
        });
        return text;
    }

    FrameId m_summary = 0;
};

TEST_F(ScoreSummary, FirstTextsNeverFlashALaterChangeFlashesOnlyThatTeam) {
    const std::u16string a1 = Coded(700), b1 = Coded(701), b2 = Coded(702);
    Create({3, a1.c_str(), 5, b1.c_str()});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A));
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_B));
    uint32_t color = 0;
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_A, &color), a1);
    EXPECT_EQ(color, ConstColorGetTeamColorLight(3));
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_B, &color), b1);
    EXPECT_EQ(color, ConstColorGetTeamColorLight(5));

    Set({3, a1.c_str(), 5, b1.c_str()});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A)) << "the same texts";
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_B));

    // Only B's text differs from the record before, b1 becoming b2, while A gets a1 again; a flash
    // on A here would mean the two sides are not compared separately.
    Set({3, a1.c_str(), 5, b2.c_str()});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A));
    EXPECT_TRUE(Has(SCORE_SUMMARY_CHILD_FLASH_B));
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_B), b2);

    // A null text is neither a change nor a removal, so the team's child stays in place with a1.
    Set({3, nullptr, 5, b2.c_str()});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A)) << "no new text: nothing to flash";
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_A), a1) << "keeps its text";
    Set({3, a1.c_str(), 5, b2.c_str()});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A)) << "no stored text to differ from";
}

// From two teams to none: the team texts go, team A's text shows alone in
// white; a summary made without teams flashes nothing either.
TEST_F(ScoreSummary, WithoutTeamsTeamAsTextShowsAloneInWhite) {
    const std::u16string a1 = Coded(700), b1 = Coded(701), single = Coded(703);
    Create({3, a1.c_str(), 5, b1.c_str()});
    // Team 0 on both sides selects the single text, and B's text may then be null. The choice is
    // made again for each record, so a living summary swaps its children without being created
    // anew.
    Set({0, single.c_str(), 0, nullptr});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_A));
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_B));
    uint32_t color = 0;
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_SINGLE, &color), single);
    EXPECT_EQ(color, 0xFFFFFFFFu);
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A));

    // The text does change here, from single to a1, so the missing flash comes from the lack of
    // teams and not from equal texts.
    Set({0, a1.c_str(), 0, nullptr});
    EXPECT_FALSE(Has(SCORE_SUMMARY_CHILD_FLASH_A)) << "a single text does not flash";
    EXPECT_EQ(Text(SCORE_SUMMARY_CHILD_SINGLE), a1);
}

}  // namespace
