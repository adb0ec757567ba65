// One credits block on the frame harness with in-memory string files:
// headings and lines from ";"-separated texts, the single names line that
// spans the width, names alternating between the columns, the empty row,
// and a language change that rebuilds the lines and drops surplus ones.
#include "Vh/Ui/Game/Credits/CreditsCategory.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAccount.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kCcNone = CREDITS_TEXT_NONE;

class CreditsCategory : public CFrameHarness {
protected:
    void TearDown() override {
        Run([this] {
            if (m_block && FrameIsValid(m_block))
                FrameDestroy(m_block);
            TextSetLanguage(0);
            FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
        });
        CFrameHarness::TearDown();
    }
    void Make(const ConstCredit& row) {
        m_row = row;
        Run([this] {
            m_block = FrameCreate(0, 0, 5, CreditsCategoryProc, reinterpret_cast<uintptr_t>(&m_row),
                                  nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 400};
            FrameSetRect(m_block, offset, size);
        });
        Settle3();
    }
    void Settle3() {
        for (int i = 0; i < 3; ++i)
            Tick(16);
    }
    // The decoded texts of the children from `first` on, while they last.
    std::vector<std::u16string> Lines(uint32_t first) {
        std::vector<std::u16string> lines;
        Run([&] {
            for (uint32_t code = first; FrameGetChild(m_block, code); ++code)
                lines.push_back(CtlTextGetDecodedText(FrameGetChild(m_block, code)));
        });
        return lines;
    }
    void Rect(uint32_t code, float r[4]) {
        Run([&] {
            float client[4], clip[4];
            FrameGetRects(FrameGetChild(m_block, code), r, client, clip);
        });
    }

    ConstCredit m_row{};
    FrameId m_block = 0;
};

TEST_F(CreditsCategory, ARowOfNoTextsHasNoChildrenAndNoSize) {
    Make({2, {kCcNone, kCcNone, kCcNone, kCcNone}});
    float size[2] = {-1, -1};
    FrameId child = 1;
    Run([&] {
        child = FrameGetFirstChild(m_block);
        const float available[2] = {600, 0};
        FrameCalcSize(m_block, available, size);
    });
    EXPECT_EQ(child, 0u);
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
}

// Description lines stack under the headings; names alternate: odd codes
// in the left column against the middle, even codes in the right one.
TEST_F(CreditsCategory, LinesStackAndNamesAlternateBetweenTheColumns) {
    StringFiles().PutStrings({{900, u"Heading"},
                              {901, u"Sub"},
                              {902, u"First;Second"},
                              {903, u"Ann;Bo;Cy"},
                              {904, u"Solo"}});
    Make({2, {900, 901, 902, 903}});
    EXPECT_EQ(Lines(CREDITS_CHILD_LINES), (std::vector<std::u16string>{u"First", u"Second"}));
    EXPECT_EQ(Lines(CREDITS_CHILD_NAMES), (std::vector<std::u16string>{u"Ann", u"Bo", u"Cy"}));
    float heading[4], second[4], ann[4], bo[4], cy[4];
    Rect(CREDITS_CHILD_HEADING, heading);
    Rect(CREDITS_CHILD_LINES + 1, second);
    Rect(CREDITS_CHILD_NAMES, ann);
    Rect(CREDITS_CHILD_NAMES + 1, bo);
    Rect(CREDITS_CHILD_NAMES + 2, cy);
    EXPECT_GT(heading[1], second[3]) << "the heading above the description";
    EXPECT_GE(second[1], ann[3]) << "the names below";
    EXPECT_LE(ann[2], 300.0f) << "Ann left of the middle";
    EXPECT_GE(bo[0], 300.0f) << "Bo right of it";
    EXPECT_LE(cy[2], 300.0f);
    EXPECT_LT(cy[3], ann[1] + 0.01f) << "Cy under Ann";

    // Without a description a single names line spans the width.
    m_row = {};
    Run([this] { FrameDestroy(m_block); });
    Make({2, {900, kCcNone, kCcNone, 904}});
    EXPECT_EQ(Lines(CREDITS_CHILD_LINES), (std::vector<std::u16string>{u"Solo"}));
    EXPECT_TRUE(Lines(CREDITS_CHILD_NAMES).empty());
}

TEST_F(CreditsCategory, ALanguageChangeRebuildsTheLinesAndDropsSurplusOnes) {
    CTextFiles& files = StringFiles();
    files.PutStrings({{902, u"One;Two;Three"}, {903, u"Ann;Bo;Cy;Di"}}, {0}, 100);
    files.PutStrings({{902, u"Eins"}, {903, u"Anna;Berta"}}, {1}, 300);
    Make({3, {kCcNone, kCcNone, 902, 903}});
    EXPECT_EQ(Lines(CREDITS_CHILD_LINES).size(), 3u);
    EXPECT_EQ(Lines(CREDITS_CHILD_NAMES).size(), 4u);
    Run([] {
        TextSetLanguage(1);
        FrameSetLanguage(1, FRAME_LANGUAGE_KEEP_FONTS);
    });
    Settle3();
    EXPECT_EQ(Lines(CREDITS_CHILD_LINES), (std::vector<std::u16string>{u"Eins"}));
    EXPECT_EQ(Lines(CREDITS_CHILD_NAMES), (std::vector<std::u16string>{u"Anna", u"Berta"}));
}

}  // namespace
