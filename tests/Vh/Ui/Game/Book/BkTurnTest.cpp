// The page-turning book's turn state without frames: clicks and drags on
// the corners and halves, turns ignored at the ends and while a turn runs,
// jumps placing the spread three short of the goal, the spring settling,
// and the spread frames keeping the page they already show; the shadow
// bands of a spread being turned in.
#include "Vh/Ui/Game/Book/BkTurn.h"

#include "Vh/Ui/Game/Book/BkSpread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class BkTurnTest : public testing::Test {
protected:
    static void Record(uint32_t file, void* user) {
        static_cast<BkTurnTest*>(user)->m_sounds.push_back(file);
    }
    // Ticks until nothing moves and no page is pending; false when it never
    // settles.
    bool Settle() {
        for (int frame = 0; frame < 2000; ++frame) {
            m_turn.Tick(1.0f / 60);
            if (m_turn.m_fold == m_turn.m_foldTarget && m_turn.m_pageFront == m_turn.m_pageTarget)
                return true;
        }
        return false;
    }

    std::vector<uint32_t> m_sounds;
    CBkTurn m_turn{Record, this};
};

TEST_F(BkTurnTest, CornerClicksTurnAndHalfDragsTurnPastTheirMark) {
    struct Case {
        const char* what;
        uint32_t from;
        float downX, downY, upX, upY;
        uint32_t heldMs;
        int32_t expect;
        uint32_t sound;
    };
    const Case cases[] = {
        {"corner click forward", 1, 500, 10, 501, 12, 100, 2, BK_SOUND_PAGE},
        {"corner click back", 2, 10, 440, 12, 441, 100, 1, BK_SOUND_PAGE},
        // A forward turn completes left of 65 % of the width, a back turn
        // right of 35 %.
        {"half drag forward released at 66 %", 1, 400, 200, 0.66f * 512, 200, 100, 1,
         BK_SOUND_SLOW},
        {"half drag forward released at 64 %", 1, 400, 200, 0.64f * 512, 200, 100, 2,
         BK_SOUND_PAGE},
        {"half drag back released at 36 %", 2, 100, 200, 0.36f * 512, 200, 100, 1, BK_SOUND_PAGE},
        {"half drag back released at 34 %", 2, 100, 200, 0.34f * 512, 200, 100, 2, BK_SOUND_SLOW},
        {"slow completed turn", 1, 400, 200, 100, 200, 1500, 2, BK_SOUND_SLOW},
        {"released outside the spread", 1, 400, 200, -40, 200, 100, 2, BK_SOUND_PAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_turn.SetPage(5, int32_t(c.from));
        m_sounds.clear();
        m_turn.Grab(c.downX, c.downY, 1000);
        m_turn.Follow(c.upX);
        m_turn.Release(c.upX, c.upY, 1000 + c.heldMs);
        EXPECT_EQ(m_turn.m_pageTarget, c.expect);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_turn.m_pageFront, c.expect);
        ASSERT_FALSE(m_sounds.empty());
        EXPECT_EQ(m_sounds.front(), c.sound);
    }
}

TEST_F(BkTurnTest, TurnsPastTheEndsOrDuringATurnAreIgnored) {
    m_turn.SetPage(3, 0);
    m_turn.Grab(10, 10, 0);  // back on the contents
    EXPECT_EQ(m_turn.m_grab, BK_TURN_GRAB_NONE);
    m_turn.SetPage(3, 2);
    m_turn.Grab(500, 10, 0);  // forward on the last page
    EXPECT_EQ(m_turn.m_grab, BK_TURN_GRAB_NONE);
    m_turn.TurnTo(0, false);  // a turn running back: presses wait for it
    m_turn.Tick(1.0f / 60);
    m_turn.Grab(500, 10, 0);
    EXPECT_EQ(m_turn.m_grab, BK_TURN_GRAB_NONE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_turn.m_pageFront, 0);
    m_turn.JumpTo(7);  // past the end: nothing
    EXPECT_EQ(m_turn.m_pageTarget, 0);
}

TEST_F(BkTurnTest, AJumpPlacesThreeShortThenTurnsThree) {
    m_turn.SetPage(19, 0);
    m_sounds.clear();
    m_turn.JumpTo(12);
    EXPECT_EQ(m_turn.m_pageFront, 9) << "placed at once";
    EXPECT_EQ(m_turn.m_pageTurn, 10);
    std::vector<int32_t> fronts{m_turn.m_pageFront};
    for (int frame = 0; frame < 2000 && m_turn.m_pageTurn != -1; ++frame) {
        m_turn.Tick(1.0f / 60);
        if (m_turn.m_pageFront != fronts.back())
            fronts.push_back(m_turn.m_pageFront);
    }
    EXPECT_EQ(fronts, (std::vector<int32_t>{9, 10, 11, 12}));
    EXPECT_EQ(m_sounds, (std::vector<uint32_t>{BK_SOUND_JUMP})) << "no page sounds on a long jump";
    // A short jump sounds every page stepped over.
    m_sounds.clear();
    m_turn.JumpTo(10);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_turn.m_pageFront, 10);
    EXPECT_EQ(m_sounds, (std::vector<uint32_t>{BK_SOUND_PAGE, BK_SOUND_PAGE}));
}

TEST_F(BkTurnTest, TheSpringSnapsWithinOneUnit) {
    m_turn.SetPage(4, 1);
    m_turn.TurnTo(2, false);
    int frames = 0;
    while (m_turn.m_fold != m_turn.m_foldTarget && frames < 600) {
        const float before = std::abs(m_turn.m_fold - m_turn.m_foldTarget);
        m_turn.Tick(1.0f / 60);
        ++frames;
        if (m_turn.m_fold != m_turn.m_foldTarget) {
            EXPECT_GE(std::abs(m_turn.m_fold - m_turn.m_foldTarget), 1.0f) << "snaps under one";
        }
        EXPECT_LE(std::abs(m_turn.m_fold - m_turn.m_foldTarget), before);
    }
    EXPECT_LT(frames, 120) << "a turn ends within two seconds";
}

TEST_F(BkTurnTest, TheFrameShowingThePageKeepsIt) {
    m_turn.SetPage(5, 1);
    const BkTurnSlot start[2] = {m_turn.m_slots[0], m_turn.m_slots[1]};
    const int front = start[0].page == 1 ? 0 : 1;
    ASSERT_EQ(m_turn.m_slots[front].page, 1);
    EXPECT_EQ(m_turn.m_slots[front].flat, 1u);
    m_turn.TurnTo(2, false);
    const uint32_t changed = m_turn.Tick(0);
    EXPECT_EQ(changed, 1u << (1 - front)) << "only the other frame is rebuilt";
    EXPECT_EQ(m_turn.m_slots[front].page, 1);
    EXPECT_EQ(m_turn.m_slots[1 - front].page, 2);
    EXPECT_EQ(m_turn.m_slots[1 - front].flat, 0u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_turn.m_slots[1 - front].page, 2) << "the turned-in frame now lies flat";
    EXPECT_EQ(m_turn.m_slots[1 - front].flat, 1u);
    EXPECT_EQ(m_turn.m_slots[front].flat, 0u);
}

}  // namespace

namespace {

// The shadow bands of a spread turned in: where they meet the fold's pages,
// their fade near both ends of the run, and their roles by direction.
TEST(BkSpreadShadows, BandsMeetWhereThePagesMeetAndFadeAtTheEnds) {
    struct Case {
        float fold;
        uint32_t direction;
        bool shown;
        float opacity;
        std::vector<float> a, b;
    };
    const Case cases[] = {
        {400, BK_TURN_FORWARD, true, 1.0f, {400, 456}, {456, 512}},
        {480, BK_TURN_FORWARD, true, 0.1875f, {480, 496}, {496, 512}},
        {0, BK_TURN_FORWARD, true, 0.0f, {128, 256}, {256, 384}},  // band width at most 128
        {100, BK_TURN_BACK, true, 1.0f, {0, 50}, {50, 100}},
        {40, BK_TURN_BACK, true, 0.3125f, {0, 20}, {20, 40}},
        {10, BK_TURN_BACK, false, 0.0f, {0, 5}, {5, 10}},
    };
    for (const Case& c : cases) {
        const BkSpreadShadowPlace place = BkSpreadShadows(c.fold, c.direction);
        SCOPED_TRACE(c.fold);
        EXPECT_EQ(place.shown, c.shown);
        EXPECT_FLOAT_EQ(place.opacity, c.opacity);
        EXPECT_EQ(std::vector<float>(place.a, place.a + 2), c.a);
        EXPECT_EQ(std::vector<float>(place.b, place.b + 2), c.b);
        EXPECT_EQ(place.mirror, c.direction == BK_TURN_FORWARD ? 1u : 0u);
        EXPECT_EQ(place.swapped, c.direction == BK_TURN_BACK) << "turning back, the roles swap";
    }
}

}  // namespace
