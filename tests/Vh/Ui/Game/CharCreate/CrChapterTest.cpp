// The campaign step on the step harness: entering it preselects the newest
// campaign and asks for its profession; a click picks a campaign without
// moving on, a double click also tells the parent to move on.
#include "Vh/Ui/Game/CharCreate/CrChapter.h"

#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using CrChapter = CCrStepHarness;
using CrChapterSent = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(CrChapter, EnteringSelectsTheNewestCampaignAndAsksForItsProfession) {
    // A profession of the third campaign is kept when it enters.
    ServerProfession(9);
    Make(CrChapterProc, 3, u"Chapter");
    const FrameId cards = Child(m_step, CR_CHAPTER_CHILD_CARDS);
    EXPECT_EQ(Cards(cards), CR_CHAPTER_CARDS);
    EXPECT_EQ(Selected(cards), 2);
    uint32_t chapter = 0;
    Run([&] { chapter = m_context->GetChapter(); });
    EXPECT_EQ(chapter, 3u);
    EXPECT_EQ(m_professionsSent, (CrChapterSent{{3, 9}}));
}

TEST_F(CrChapter, AClickPicksTheCampaignAndADoubleClickAlsoMovesOn) {
    Make(CrChapterProc, 3, u"Chapter");
    const FrameId cards = Child(m_step, CR_CHAPTER_CHILD_CARDS);
    ServerProfession(1);
    ClickCard(cards, 0);
    uint32_t chapter = 0;
    Run([&] { chapter = m_context->GetChapter(); });
    EXPECT_EQ(chapter, 1u);
    EXPECT_EQ(Selected(cards), 0);
    EXPECT_TRUE(m_notified.empty()) << "a single click stays in the step";
    ServerProfession(1);
    DoubleClickCard(cards, 1);
    Run([&] { chapter = m_context->GetChapter(); });
    EXPECT_EQ(chapter, 2u);
    EXPECT_EQ(m_notified, (std::vector<Notified>{{3, CR_CHAPTER_NOTIFY_NEXT}}));
}

}  // namespace
