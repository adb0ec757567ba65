// The credits roll on the frame harness: its speed and end by the clock,
// the list of one chapter's records, and the dialog that refills its list
// when a chapter is chosen.
#include "Vh/Ui/Game/Credits/GmCredits.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Ui/Game/Credits/CreditsCategory.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

namespace {

uint32_t GmCreditsTestCount(uint32_t chapter) {
    uint32_t cursor = 0;
    uint32_t count = 0;
    while (ConstCreditsGetNext(chapter, &cursor))
        ++count;
    return count;
}

uint32_t GmCreditsTestItems(FrameId list) {
    uint32_t count = 0;
    while (CtlFrameListGetItemFrameId(list, count + 1))
        ++count;
    return count;
}

class GmCreditsHarness : public CFrameHarness {
protected:
    FrameId Make(uint32_t styles, uint32_t chapter, float height) {
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(0, styles, 2, GmCreditsRollProc, 0, nullptr);
            const float offset[2] = {0, 0};
            const float size[2] = {300, height};
            FrameSetRect(frame, offset, size);
            FrameSendMsg(frame, GM_CREDITS_MSG_SHOW_CHAPTER, chapter, 0);
        });
        Tick(0);
        return frame;
    }
    // The clock moves with the frames.
    void Step(uint32_t ms) {
        Run([ms] { TimeAdvance(ms); });
        Tick(ms);
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        Run([&] { valid = FrameIsValid(frame); });
        return valid;
    }
};

// A chapter without records shows an empty list, and the roll ends once it
// has moved the frame's height: h / 16 seconds.
TEST_F(GmCreditsHarness, EmptyChapterEndsAfterTheFrameHeight) {
    ASSERT_EQ(GmCreditsTestCount(1), 0u);
    const FrameId roll = Make(0, 1, 160);
    Run([&] { EXPECT_TRUE(CtlFrameListIsEmpty(GmCreditsGetList(roll))); });
    for (int i = 0; i < 99; ++i)
        Step(100);
    EXPECT_TRUE(Valid(roll)) << "9.9 s";
    Step(200);
    EXPECT_FALSE(Valid(roll)) << "10.1 s";
}

// A chapter's records become the list's items, codes 1..n, and the list
// starts below the frame's lower edge.
TEST_F(GmCreditsHarness, RollListsTheChapterBelowTheFrame) {
    const uint32_t records = GmCreditsTestCount(2);
    ASSERT_GT(records, 0u);
    const FrameId roll = Make(0, 2, 160);
    Run([&] {
        const FrameId list = GmCreditsGetList(roll);
        EXPECT_EQ(GmCreditsTestItems(list), records);
        EXPECT_TRUE(FrameHasClass(CtlFrameListGetItemFrameId(list, 1), CreditsCategoryProc));
    });
    const auto listY = [&] {
        float offset[2] = {};
        float size[2] = {};
        Run([&] { FrameGetPlacement(GmCreditsGetList(roll), offset, size, nullptr, nullptr); });
        return offset[1] + size[1];
    };
    EXPECT_EQ(listY(), 0.0f) << "the list's top starts at the lower edge";
    Step(1000);
    EXPECT_TRUE(Valid(roll));
    EXPECT_EQ(listY(), GM_CREDITS_SPEED) << "16 units a second";
    Run([&] { FrameDestroy(roll); });
}

// The dialog form shows the chapter in its drop list; choosing another
// chapter refills the list and keeps the dialog.
TEST_F(GmCreditsHarness, DialogRefillsOnAChapterChoice) {
    const FrameId dialog = Make(GM_CREDITS_STYLE_DIALOG, 2, 300);
    Run([&] {
        const FrameId chapters = FrameGetChild(dialog, GM_CREDITS_CHILD_CHAPTERS);
        ASSERT_TRUE(chapters);
        EXPECT_EQ(CtlDropListGetCount(chapters), 5u);
        EXPECT_EQ(CtlDropListGetSelection(chapters), 1u);
        EXPECT_EQ(GmCreditsTestItems(GmCreditsGetList(dialog)), GmCreditsTestCount(2));
        FrameNotifyParent(chapters, CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
        EXPECT_EQ(GmCreditsTestItems(GmCreditsGetList(dialog)), GmCreditsTestCount(3));
        EXPECT_TRUE(FrameIsValid(dialog));
    });
    Step(20000);
    EXPECT_TRUE(Valid(dialog)) << "the dialog does not roll";
    Run([&] { FrameDestroy(dialog); });
}

}  // namespace
