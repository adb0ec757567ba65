// The profession step on the step harness: the cards each campaign offers,
// the first card selected after every rebuild, and the name and
// description that follow the server's profession rather than the click.
#include "Vh/Ui/Game/CharCreate/CrProfession.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstChar.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Plays both ends of the exchange the step depends on: a pick goes out and is recorded in
// m_professionsSent, and the test supplies the server's answer itself with ServerProfession. The
// tests give the context a profession before Make builds the step, then read the step's child
// frames. Names and descriptions are compared in coded form, built here from the same constants,
// before they are resolved to words.
class CrProfession : public CCrStepHarness {
protected:
    // The professions the cards stand for, read back by picking each one
    // (the context is told every pick; the server answers in between).
    std::vector<uint32_t> CardProfessions() {
        // The cards frame is looked up on each call, so a caller can change the campaign between
        // calls without relying on a frame id from before the rebuild.
        const FrameId cards = Child(m_step, CR_PROFESSION_CHILD_CARDS);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < Cards(cards); ++i) {
            // Clearing first ties the result to this pick: a card that sends nothing yields 0, not
            // the profession of the card before it.
            m_professionsSent.clear();
            Run([&] {
                const CardSelectPick pick{0, i};
                FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT,
                                  reinterpret_cast<uintptr_t>(&pick), 0);
            });
            out.push_back(m_professionsSent.empty() ? 0 : m_professionsSent.back().second);
            ServerProfession(1);
        }
        return out;
    }
    std::u16string Coded(uint32_t code) {
        std::u16string coded;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_step, code), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&coded));
        });
        return coded;
    }
    static std::u16string NameOf(uint32_t profession) {
        return TextEncodeId(ConstCharGetProfessionName(profession));
    }
    static std::u16string DescriptionOf(uint32_t profession) {
        TextBuffer name;
        TextEncodeIdBuf(&name, ConstCharGetProfessionName(profession));
        // The texts are indexed from zero and the professions from one: profession 4 reads entry
        // 3, and 0 would index out of range. The name buffer has to live until the format call
        // returns.
        return TextEncodeFormat(CR_PROFESSION_DESC_TEXTS[profession - 1],
                                {TextCoded(TEXT_PARAM_CODED1, name.Ptr())});
    }
};

TEST_F(CrProfession, EachCampaignOffersItsProfessions) {
    Run([&] { m_context->SetChapter(1); });
    ServerProfession(1);
    Make(CrProfessionProc, 8, u"Profession");
    using P = std::vector<uint32_t>;
    EXPECT_EQ(CardProfessions(), (P{1, 2, 3, 4, 5, 6}));
    Run([&] { m_context->SetChapter(2); });
    ServerProfession(1);
    EXPECT_EQ(CardProfessions(), (P{1, 2, 3, 4, 5, 6, 7, 8}));
    // Campaign 3 has 9 and 10 in place of 7 and 8, so card index 6 stands for profession 7 in
    // campaign 2 and for profession 9 here.
    Run([&] { m_context->SetChapter(3); });
    ServerProfession(1);
    EXPECT_EQ(CardProfessions(), (P{1, 2, 3, 4, 5, 6, 9, 10}));
}

TEST_F(CrProfession, ARebuildSelectsTheFirstCardWhateverTheProfession) {
    Run([&] { m_context->SetChapter(2); });
    // Profession 7 is card index 6 in campaign 2, so a selection of 0 cannot come from following
    // the profession.
    ServerProfession(7);
    Make(CrProfessionProc, 8, u"Profession");
    EXPECT_EQ(Selected(Child(m_step, CR_PROFESSION_CHILD_CARDS)), 0);
    for (int change = 0; change < 2; ++change) {
        Run([&] {
            // Flipping the low bit is a real change from either sex.
            if (change == 0)
                m_context->SetSex(m_context->GetSex() ^ 1);
            else
                m_context->SetChapter(3);
        });
        const FrameId cards = Child(m_step, CR_PROFESSION_CHILD_CARDS);
        EXPECT_EQ(Cards(cards), 8u) << change;
        EXPECT_EQ(Selected(cards), 0) << change;
    }
}

TEST_F(CrProfession, NameAndDescriptionFollowTheServerNotTheClick) {
    ServerProfession(1);
    Make(CrProfessionProc, 8, u"Profession");
    EXPECT_EQ(Coded(CR_PROFESSION_CHILD_NAME), NameOf(1));
    EXPECT_EQ(Coded(CR_PROFESSION_CHILD_DESC), DescriptionOf(1));
    ClickCard(Child(m_step, CR_PROFESSION_CHILD_CARDS), 3);
    ASSERT_FALSE(m_professionsSent.empty());
    EXPECT_EQ(m_professionsSent.back().second, 4u);
    EXPECT_TRUE(m_notified.empty()) << "a single click stays in the step";
    EXPECT_EQ(Coded(CR_PROFESSION_CHILD_NAME), NameOf(1)) << "nothing changes on the click";
    ServerProfession(4);
    EXPECT_EQ(Coded(CR_PROFESSION_CHILD_NAME), NameOf(4));
    EXPECT_EQ(Coded(CR_PROFESSION_CHILD_DESC), DescriptionOf(4));
}

}  // namespace
