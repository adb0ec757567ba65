// The score boxes on the frame harness, driven by the mission client's
// score timer messages: flashing only on a changed text after creation,
// icons outside the table, the box clock on its half-second timer, removal,
// refused box ids, and where the container puts its six cells.
#include "Vh/Ui/Game/Score/Score.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t s_timerMs = 0;
uint32_t SbTimer(uint32_t) {
    return s_timerMs;
}

class ScoreBox : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_timerMs = 0;
        ScoreBoxSetTimerSource(SbTimer);
        Run([this] {
            m_list = FrameCreate(0, 0x300, 77, ScoreBoxListProc, 0, nullptr);
            const float offset[2] = {0, 0}, size[2] = {466, 208};
            FrameSetRect(m_list, offset, size);
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] { FrameDestroy(m_list); });
        ScoreBoxSetTimerSource(nullptr);
        CFrameHarness::TearDown();
    }
    void Set(uint32_t id, uint32_t flags, const std::u16string& score, uint32_t icon = 18) {
        const std::u16string title = TextEncodeId(800);
        const MissionUiScoreFields fields{flags,         0,          title.c_str(), 0xFFFFFFFF,
                                          score.c_str(), 0xFF00FF00, icon,          2};
        const MissionUiScoreTimer ui{id, &fields};
        Run([&] {
            FrameBroadcastMsg(MISSION_UI_SCORE_ADDED, reinterpret_cast<uintptr_t>(&ui), 0);
        });
        Tick(16);
    }
    void Remove(uint32_t id) {
        Run([&] { FrameBroadcastWords(MISSION_UI_SCORE_REMOVED - FRAME_MSG_GAME, {id}); });
    }
    FrameId Box(uint32_t id) {
        FrameId box = 0;
        Run([&] { box = FrameGetChild(m_list, id); });
        return box;
    }
    bool Has(uint32_t id, uint32_t code) {
        bool has = false;
        Run([&] { has = FrameGetChild(FrameGetChild(m_list, id), code) != 0; });
        return has;
    }
    std::u16string Decoded(uint32_t id, uint32_t code) {
        std::u16string text;
        Run([&] { text = CtlTextGetDecodedText(FrameGetChild(FrameGetChild(m_list, id), code)); });
        return text;
    }

    FrameId m_list = 0;
};

constexpr uint32_t kSbFlash = 0, kSbIcon = 1, kSbClock = 2, kSbScore = 3, kSbTitle = 4;

TEST_F(ScoreBox, OnlyAChangedTextFlashesAfterCreation) {
    const std::u16string one = TextEncodeId(801), two = TextEncodeId(802);
    Set(0, 0, one);
    ASSERT_NE(Box(0), 0u);
    EXPECT_TRUE(Has(0, kSbScore));
    EXPECT_TRUE(Has(0, kSbTitle));
    EXPECT_FALSE(Has(0, kSbFlash)) << "created with a text";
    Set(0, 0, one);
    EXPECT_FALSE(Has(0, kSbFlash)) << "the same text again";
    Set(0, 0, two);
    EXPECT_TRUE(Has(0, kSbFlash));
    Set(0, 0, u"");
    EXPECT_FALSE(Has(0, kSbScore)) << "no score text";
}

TEST_F(ScoreBox, IconsOutsideTheTableShowNone) {
    for (const uint32_t icon : {11u, 12u, 13u, 15u, 18u, 0xFFFFFFFFu}) {
        Set(1, 0, TextEncodeId(801), icon);
        EXPECT_FALSE(Has(1, kSbIcon)) << icon;
    }
}

// With flag bit 1 the box shows its timer's whole seconds, read again on
// a repeating half-second timer; without it the clock goes.
TEST_F(ScoreBox, TheClockRunsOnAHalfSecondTimerWhileFlagged) {
    s_timerMs = 5400;
    Set(2, 2, TextEncodeId(801));
    ASSERT_TRUE(Has(2, kSbClock));
    EXPECT_EQ(Decoded(2, kSbClock), std::u16string(ConstTimeFormatDuration(5)));
    s_timerMs = 6100;
    Tick(400);
    EXPECT_EQ(Decoded(2, kSbClock), std::u16string(ConstTimeFormatDuration(5))) << "not yet";
    Tick(200);
    EXPECT_EQ(Decoded(2, kSbClock), std::u16string(ConstTimeFormatDuration(6)));
    s_timerMs = 7000;
    Tick(500);
    EXPECT_EQ(Decoded(2, kSbClock), std::u16string(ConstTimeFormatDuration(7))) << "again";
    Set(2, 0, TextEncodeId(801));
    EXPECT_FALSE(Has(2, kSbClock));
}

// A removal of a box that is not there changes nothing; box ids past the
// six places are refused.
TEST_F(ScoreBox, RemovalAndRefusedIds) {
    Set(4, 0, TextEncodeId(801));
    Remove(5);
    EXPECT_NE(Box(4), 0u);
    Remove(4);
    EXPECT_EQ(Box(4), 0u);
    Set(SCORE_BOX_MAX, 0, TextEncodeId(801));
    EXPECT_EQ(Box(SCORE_BOX_MAX), 0u);
}

// A wide container in the lower half lays its boxes out in a row along its
// bottom edge, box 1, 0, 2 from the left around the middle, box 3 on a row
// above; upright on the right half, in a column along the right edge.
TEST(ScoreBoxCells, RowsAndColumnsByOrientation) {
    const struct {
        uint32_t orientation, box;
        float x, y;
    } cases[] = {
        {SCORE_BOX_LOWER, 1, 0, 0},
        {SCORE_BOX_LOWER, 0, 158, 0},
        {SCORE_BOX_LOWER, 2, 316, 0},
        {SCORE_BOX_LOWER, 3, 158, 108},
        {SCORE_BOX_LOWER, 4, 79, 0},
        {SCORE_BOX_LOWER, 5, 237, 0},
        {0, 3, 158, 108 - 108},  // upper half: the row at the top, box 3 below it
        {0, 0, 158, 108},
        {SCORE_BOX_UPRIGHT | SCORE_BOX_RIGHT, 0, 158, 150},
        {SCORE_BOX_UPRIGHT | SCORE_BOX_RIGHT, 3, 0, 150},
        {SCORE_BOX_UPRIGHT, 3, 158, 150},
    };
    for (const auto& c : cases) {
        const bool upright = c.orientation & SCORE_BOX_UPRIGHT;
        float at[2];
        ScoreBoxCellOrigin(c.orientation, upright ? 308 : 466, upright ? 400 : 208, c.box, at);
        EXPECT_FLOAT_EQ(at[0], c.x) << c.orientation << " box " << c.box;
        EXPECT_FLOAT_EQ(at[1], c.y) << c.orientation << " box " << c.box;
    }
}

}  // namespace
