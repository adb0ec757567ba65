// The skill progress bar on the recording back end: where the bar goes by
// the frame's shape and screen half, the bar-only style, the use time as the
// bar's maximum counted at 1000 a second, and the sparkles at the end.
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

// The last text set on a bar this is pushed over.
std::string& SkProgressTestText() {
    static std::string s_skProgressText;
    return s_skProgressText;
}
uint32_t GmSkProgressTestTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == CTL_PROGRESS_MSG_SET_TEXT && p1)
        SkProgressTestText() = CodedToText(reinterpret_cast<const char16_t*>(p1));
    return FrameDefProc(hdr, p1, p2);
}

class GmCtlSkProgressFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        TestFont();
        for (uint32_t id = 1; id < SKILLS && !skill; ++id)
            if (ConstSkillGetData(id)->iconFileId && ConstSkillGetData(id)->nameTextId < TEXTSTRS)
                skill = id;
        ASSERT_TRUE(skill);
        StringFiles().PutStrings({{ConstSkillGetData(skill)->nameTextId, u"Fireball"}});
    }
    void TearDown() override {
        Run([this] {
            if (m_frame)
                FrameDestroy(m_frame);
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    FrameId Make(uint32_t styles, float x, float y, float w, float h) {
        Run([&] {
            if (m_frame)
                FrameDestroy(m_frame);
            m_frame = FrameCreate(0, styles, 5, GmCtlSkProgressProc, 0, u"Progress");
            FrameSendMsg(m_frame, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, skill, 0);
            const float offset[2] = {x, y}, size[2] = {w, h};
            FrameSetRect(m_frame, offset, size);
        });
        Tick(16);
        Tick(16);
        Tick(16);
        return m_frame;
    }
    static void Rect(FrameId id, float rect[4]) {
        float client[4], clip[4];
        FrameGetRects(id, rect, client, clip);
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId m_frame = 0;
    uint32_t skill = 0;
};

// The bar beside the icon from 1.2 times as wide as high; otherwise above the
// icon in the lower half of the screen and below it in the upper half. The
// bar-only style has no icon and puts the bar at x 0.
TEST_F(GmCtlSkProgressFrame, BarPlacementByShapeAndScreenHalf) {
    enum Where { BESIDE, ABOVE, BELOW };
    struct Case {
        uint32_t styles;
        float y;
        float w;
        float h;
        Where where;
    };
    const Case cases[] = {
        {0, 100, 120, 100, BESIDE},  // exactly 1.2
        {0, 100, 119, 100, ABOVE},   // lower half (frame y grows upward)
        {0, 600, 100, 100, BELOW},   // upper half
        {GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY, 100, 300, 40, BESIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const FrameId frame = Make(c.styles, 50, c.y, c.w, c.h);
        Run([&] {
            const FrameId icon = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_ICON);
            const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
            ASSERT_TRUE(bar);
            const bool barOnly = c.styles & GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY;
            EXPECT_EQ(icon == 0, barOnly);
            float f[4], b[4];
            Rect(frame, f);
            Rect(bar, b);
            if (barOnly) {
                EXPECT_FLOAT_EQ(b[0], f[0]) << "the bar at x 0";
                // The name follows the skill.
                FramePushClass(bar, GmSkProgressTestTextProc, 0);
                SkProgressTestText().clear();
                FrameSendMsg(frame, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, skill + 1, 0);
                EXPECT_EQ(SkProgressTestText(),
                          std::to_string(ConstSkillGetData(skill + 1)->nameTextId));
                return;
            }
            float i[4];
            Rect(icon, i);
            EXPECT_FLOAT_EQ(i[2] - i[0], std::min(c.w, c.h));
            EXPECT_FLOAT_EQ(i[3], f[3]) << "the icon at the upper left";
            switch (c.where) {
                case BESIDE:
                    EXPECT_FLOAT_EQ(b[0], i[2]);
                    EXPECT_FLOAT_EQ(b[2], f[2]);
                    break;
                case ABOVE:
                    EXPECT_FLOAT_EQ(b[1], f[3]);
                    break;
                case BELOW:
                    EXPECT_FLOAT_EQ(b[3], i[1]);
                    break;
            }
        });
    }
}

// 2.5 s gives a maximum of 2500 that fills at 1000 a second; the end of a
// complete use fills the bar and adds sparkle A, an interrupted one stops it
// and adds B and C; bad times from outside give an empty bar.
TEST_F(GmCtlSkProgressFrame, StartFillsAtAThousandASecond) {
    const FrameId frame = Make(0, 50, 100, 300, 40);
    const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
    Run([&] {
        const float seconds = 2.5f;
        FrameSendMsg(frame, GM_CTL_SK_PROGRESS_MSG_START, reinterpret_cast<uintptr_t>(&seconds), 0);
        EXPECT_EQ(CtlProgressGetMax(bar), 2500u);
        EXPECT_EQ(CtlProgressGetValue(bar), 0u);
        uint32_t got = 0;
        FrameSendMsg(frame, GM_CTL_SK_PROGRESS_MSG_GET_SKILL, 0, reinterpret_cast<uintptr_t>(&got));
        EXPECT_EQ(got, skill);
    });
    for (int i = 0; i < 50; ++i)
        Tick(20);
    Run([&] {
        EXPECT_NEAR(double(CtlProgressGetValue(bar)), 1000.0, 40.0) << "one second in";
        FrameSendMsg(frame, GM_CTL_SK_PROGRESS_MSG_END_INTERRUPTED, 0, 0);
        EXPECT_FALSE(FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A));
        EXPECT_TRUE(FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_SPARKLE_B));
        EXPECT_TRUE(FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_SPARKLE_C));
    });
    const uint32_t stopped = CtlProgressGetValue(bar);
    Tick(200);
    Run([&] {
        EXPECT_EQ(CtlProgressGetValue(bar), stopped) << "interrupted: stopped";
        FrameSendMsg(frame, GM_CTL_SK_PROGRESS_MSG_END_COMPLETE, 0, 0);
        EXPECT_TRUE(FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A));
        EXPECT_EQ(CtlProgressGetValue(bar), CtlProgressGetMax(bar)) << "full";
    });
    EXPECT_EQ(GmCtlSkProgressMaxFor(2.5f), 2500u);
    EXPECT_EQ(GmCtlSkProgressMaxFor(0.0011f), 2u) << "whole milliseconds, rounded up";
    EXPECT_EQ(GmCtlSkProgressMaxFor(-1.0f), 0u);
    EXPECT_EQ(GmCtlSkProgressMaxFor(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(GmCtlSkProgressMaxFor(std::numeric_limits<float>::infinity()), 0u);
    EXPECT_EQ(GmCtlSkProgressMaxFor(1e30f), 86400000u) << "at most a day";
}

}  // namespace
