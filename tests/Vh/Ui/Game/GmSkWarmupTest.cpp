// The skill warm-up on the frame harness: which activations of the agent
// view make an icon (the controlled character's, from 1.5 s), the icon as a
// bar-only activation control running the time, the codes a completion or
// stop advances (also after a short activation that made no icon), the
// fades that end the icons, the element's height, and the game view's
// child 116 in its default place.
#include "Vh/Ui/Game/GmSkWarmup.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr uint32_t SKWARM_TEST_PLAYER = 3;
constexpr uint32_t SKWARM_TEST_AGENT = 41;
constexpr uint32_t SKWARM_TEST_OTHER = 42;
constexpr uint32_t SKWARM_TEST_FIRST_ICON = GM_SK_WARMUP_CODE_FIRST + 1;

uint32_t SkWarmTestWord(float seconds) {
    uint32_t word = 0;
    std::memcpy(&word, &seconds, sizeof(word));
    return word;
}

class GmSkWarmupFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        TestFont();
        for (uint32_t id = 1; id < SKILLS && !skill; ++id)
            if (ConstSkillGetData(id)->nameTextId && ConstSkillGetData(id)->nameTextId < TEXTSTRS)
                skill = id;
        ASSERT_TRUE(skill);
        StringFiles().PutStrings({{ConstSkillGetData(skill)->nameTextId, u"Fireball"}});
        Run([this] {
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(SKWARM_TEST_PLAYER, SKWARM_TEST_AGENT);
            m_warmup = FrameCreate(0, 0, 116, GmSkWarmupProc, 0, u"SkillWarmup");
            const float offset[2] = {100, 100}, size[2] = {320, 24};
            FrameSetRect(m_warmup, offset, size);
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            if (m_warmup)
                FrameDestroy(m_warmup);
            m_player.reset();
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    void Activate(uint32_t agent, float seconds) {
        Run([&] {
            FrameBroadcastWords(GM_SK_WARMUP_MSG_BEGUN - FRAME_MSG_GAME,
                                {agent, skill, SkWarmTestWord(seconds), SkWarmTestWord(seconds)});
        });
        Tick(16);
    }
    void End(uint32_t msg, uint32_t agent = SKWARM_TEST_AGENT) {
        Run([&] { FrameBroadcastWords(msg - FRAME_MSG_GAME, {agent, skill}); });
        Tick(16);
    }
    FrameId Icon(uint32_t code) {
        FrameId icon = 0;
        Run([&] { icon = FrameGetChild(m_warmup, code); });
        return icon;
    }
    uint32_t Icons() {
        uint32_t count = 0;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(m_warmup); child;
                 child = FrameGetNextSibling(child))
                ++count;
        });
        return count;
    }
    float Opacity(FrameId icon) {
        float opacity = -1;
        Run([&] { opacity = FrameIsValid(icon) ? FrameGetOpacity(icon) : -1; });
        return opacity;
    }
    // Ticks of 100 ms for the given time.
    void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100)
            Tick(100);
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmPlayerFake> m_player;
    FrameId m_warmup = 0;
    uint32_t skill = 0;
};

// Only the controlled character's activations of at least 1.5 s (a time
// that is a number) make an icon.
TEST_F(GmSkWarmupFrame, OnlyThePlayersLongActivationsShowAnIcon) {
    struct Row {
        uint32_t agent;
        float seconds;
        uint32_t icons;
    };
    const Row rows[] = {
        {SKWARM_TEST_AGENT, 1.4f, 0},
        {SKWARM_TEST_AGENT, 1.5f, 1},
        {SKWARM_TEST_AGENT, 3.0f, 1},
        {SKWARM_TEST_OTHER, 3.0f, 0},
        {0, 3.0f, 0},
        {SKWARM_TEST_AGENT, std::numeric_limits<float>::quiet_NaN(), 0},
        {SKWARM_TEST_AGENT, -2.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "agent " << row.agent << ", " << row.seconds << " s");
        Run([this] {
            while (const FrameId child = FrameGetFirstChild(m_warmup))
                FrameDestroy(child);
        });
        Activate(row.agent, row.seconds);
        EXPECT_EQ(Icons(), row.icons);
    }
}

// The icon is a bar-only activation control of the skill at the next code,
// counting the time in milliseconds at 1000 a second, and fades in over a
// second; a completion fades it out in a second and destroys it.
TEST_F(GmSkWarmupFrame, AnIconRunsTheTimeAndACompletionFadesItOut) {
    Activate(SKWARM_TEST_AGENT, 2.5f);
    const FrameId icon = Icon(SKWARM_TEST_FIRST_ICON);
    ASSERT_TRUE(icon);
    Run([&] {
        EXPECT_TRUE(FrameTestStyles(icon, GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY));
        EXPECT_EQ(FrameGetChild(icon, GM_CTL_SK_PROGRESS_CHILD_ICON), 0u);
        uint32_t shown = 0;
        FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_GET_SKILL, 0,
                     reinterpret_cast<uintptr_t>(&shown));
        EXPECT_EQ(shown, skill);
        const FrameId bar = FrameGetChild(icon, GM_CTL_SK_PROGRESS_CHILD_BAR);
        ASSERT_TRUE(bar);
        EXPECT_EQ(CtlProgressGetMax(bar), 2500u);
        // The icon lies over the whole element.
        float rect[4], client[4], clip[4], own[4];
        FrameGetRects(icon, rect, client, clip);
        FrameGetRects(m_warmup, own, client, clip);
        EXPECT_FLOAT_EQ(rect[2] - rect[0], own[2] - own[0]);
        EXPECT_FLOAT_EQ(rect[3] - rect[1], own[3] - own[1]);
    });
    Pass(500);
    const float halfIn = Opacity(icon);
    EXPECT_GT(halfIn, 0.2f);
    EXPECT_LT(halfIn, 0.8f);
    Pass(900);
    EXPECT_FLOAT_EQ(Opacity(icon), 1.0f);
    End(GM_SK_WARMUP_MSG_COMPLETED);
    Pass(500);
    EXPECT_GT(Opacity(icon), 0.0f);
    Pass(700);
    EXPECT_FALSE(Icon(SKWARM_TEST_FIRST_ICON));
}

// A stop fades the icon out over two seconds; a completion or stop of
// another agent leaves it alone.
TEST_F(GmSkWarmupFrame, AStopFadesSlowerAndOtherAgentsEndNothing) {
    Activate(SKWARM_TEST_AGENT, 5.0f);
    const FrameId icon = Icon(SKWARM_TEST_FIRST_ICON);
    ASSERT_TRUE(icon);
    Pass(1100);
    End(GM_SK_WARMUP_MSG_STOPPED, SKWARM_TEST_OTHER);
    End(GM_SK_WARMUP_MSG_COMPLETED, SKWARM_TEST_OTHER);
    Pass(1200);
    EXPECT_FLOAT_EQ(Opacity(icon), 1.0f);
    End(GM_SK_WARMUP_MSG_STOPPED);
    Pass(1500);
    EXPECT_GT(Opacity(icon), 0.0f);
    Pass(700);
    EXPECT_FALSE(Icon(SKWARM_TEST_FIRST_ICON));
}

// A completion after a short activation that made no icon finds none at
// the current code and still advances it: the next icon takes the code
// after.
TEST_F(GmSkWarmupFrame, EveryEndAdvancesTheCodeEvenWithoutAnIcon) {
    Activate(SKWARM_TEST_AGENT, 2.0f);
    ASSERT_TRUE(Icon(SKWARM_TEST_FIRST_ICON));
    End(GM_SK_WARMUP_MSG_COMPLETED);
    Activate(SKWARM_TEST_AGENT, 1.0f);
    End(GM_SK_WARMUP_MSG_COMPLETED);
    Activate(SKWARM_TEST_AGENT, 2.0f);
    EXPECT_FALSE(Icon(SKWARM_TEST_FIRST_ICON + 1));
    EXPECT_FALSE(Icon(SKWARM_TEST_FIRST_ICON + 2));
    const FrameId later = Icon(SKWARM_TEST_FIRST_ICON + 3);
    ASSERT_TRUE(later);
    // The newer icon lies above the one still fading.
    Run([&] {
        if (const FrameId older = FrameGetChild(m_warmup, SKWARM_TEST_FIRST_ICON)) {
            EXPECT_GT(FrameGetLayer(later), FrameGetLayer(older));
        }
    });
    EXPECT_EQ(GmSkWarmupNextCode(GM_SK_WARMUP_CODE_LAST), GM_SK_WARMUP_CODE_FIRST);
}

// The bar running full fades the icon out by itself.
TEST_F(GmSkWarmupFrame, TheBarRunningFullFadesTheIconOut) {
    Activate(SKWARM_TEST_AGENT, 1.5f);
    const FrameId icon = Icon(SKWARM_TEST_FIRST_ICON);
    ASSERT_TRUE(icon);
    Pass(1700);
    Pass(1200);
    EXPECT_FALSE(Icon(SKWARM_TEST_FIRST_ICON));
}

// The height: 0.08 of the available width, at most the available height,
// at least 20.
TEST_F(GmSkWarmupFrame, TheHeightFollowsTheWidth) {
    struct Row {
        float width, height, expected;
    };
    const Row rows[] = {{1000, 200, 80}, {1000, 50, 50}, {200, 200, 20}, {100, 10, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        Run([&] {
            const float available[2] = {row.width, row.height};
            float size[2] = {};
            FrameCalcSize(m_warmup, available, size);
            EXPECT_FLOAT_EQ(size[0], row.width);
            EXPECT_FLOAT_EQ(size[1], row.expected);
        });
    }
}

}  // namespace
