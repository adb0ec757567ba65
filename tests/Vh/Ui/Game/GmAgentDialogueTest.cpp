// Dialogue bubbles in the "NpcDialogue2" queue on the frame harness: the
// display time by the reading time alone and with another line waiting, a
// long line cut short by a later one, the portrait once the agent view has
// the speaker's figure, the double click that removes a bubble and starts
// the next, and the chat-log line and sound at the start.
#include "Vh/Ui/Game/GmAgentDialogue.h"

#include "Base/Rtl/Time.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/Ui/GmAgentInfoFake.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kSay60 = 61301, kSay200 = 61302, kSayName = 61303;
constexpr uint32_t kSpeaker = 40;

// The chat-log lines the bubbles sent: {agent, channel, from a bubble}.
std::vector<std::vector<uint32_t>> s_sayLines;
uint32_t SayListenerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GAME + CHAR_UI_SPEECH_AGENT) {
        const auto* line = reinterpret_cast<const CharUiSpeechAgent*>(p1);
        s_sayLines.push_back({line->agent, line->value, line->zero});
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmAgentDialogue : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        s_sayLines.clear();
        Strings({{kSay60, std::u16string(60, u's')},
                 {kSay200, std::u16string(200, u'l')},
                 {kSayName, u"Elder"}});
        m_queue = NoticeQueue(105, 3, false, u"NpcDialogue2");
        Run([this] {
            const FrameId listener = FrameCreate(m_hud, 0, 99, SayListenerProc, 0, nullptr);
            FrameRegisterMsg(listener, FRAME_MSG_GAME + CHAR_UI_SPEECH_AGENT);
        });
    }
    FrameId Say(uint32_t text, uint32_t agent = kSpeaker) {
        FrameId item = 0;
        Run([&] {
            const std::u16string name = TextEncodeId(kSayName);
            const std::u16string coded = TextEncodeId(text);
            const CharUiAgentSays says{agent, name.c_str(), coded.c_str(), 0, 0};
            item = UiFrameQueueEnqueue(m_queue, 0, agent, GmAgentDialogueProc,
                                       reinterpret_cast<uintptr_t>(&says));
        });
        return item;
    }
    GmAgentDialogueState State(FrameId bubble) {
        GmAgentDialogueState state{};
        Run([&] { GmAgentDialogueGetState(bubble, &state); });
        return state;
    }
    FrameId Portrait(FrameId bubble) {
        FrameId portrait = 0;
        Run([&] {
            if (FrameIsValid(bubble))
                portrait = FrameGetChild(bubble, GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
        });
        return portrait;
    }

    // Time passes for the frames and for the game thread's clock alike.
    void Wait(uint32_t ms) {
        while (ms) {
            const uint32_t step = ms < 100 ? ms : 100;
            Run([step] { TimeAdvance(step); });
            Tick(step);
            ms -= step;
        }
    }
    FrameId m_queue = 0;
};

TEST_F(GmAgentDialogue, ShowsForTheReadingTimeAndASecondAlone) {
    const FrameId bubble = Say(kSay60);
    Wait(16);
    const GmAgentDialogueState state = State(bubble);
    EXPECT_TRUE(state.started);
    EXPECT_FLOAT_EQ(state.duration, 6.5f) << "1 + 60 * 0.075, and one more";
    Wait(6300);
    EXPECT_FLOAT_EQ(Opacity(bubble), 1.0f);
    Wait(400);
    EXPECT_LT(Opacity(bubble), 1.0f);
    Wait(1000);
    EXPECT_FALSE(Valid(bubble));
}

TEST_F(GmAgentDialogue, ShowsFourSecondsWhenAnotherLineWaits) {
    const FrameId first = Say(kSay60);
    const FrameId second = Say(kSay60);
    Wait(16);
    // The first started as it was made; the second cut it to 4 s from then.
    EXPECT_NEAR(State(first).duration, 4.0f, 0.02f);
    EXPECT_FALSE(State(second).started);
    EXPECT_FLOAT_EQ(State(second).duration, 5.5f) << "measured while it waits";
    EXPECT_FALSE(Shown(second));
    Wait(4100);
    EXPECT_LT(Opacity(first), 1.0f);
    EXPECT_TRUE(Shown(second));
    EXPECT_FLOAT_EQ(State(second).duration, 6.5f) << "nothing waits behind it";
}

TEST_F(GmAgentDialogue, ALongLineIsCutToFourSecondsFromItsStartByTheNext) {
    const FrameId first = Say(kSay200);
    Wait(16);
    EXPECT_FLOAT_EQ(State(first).duration, 17.0f);
    Wait(1000);
    const FrameId second = Say(kSay60);
    Wait(16);
    Wait(2800);
    EXPECT_FLOAT_EQ(Opacity(first), 1.0f);
    EXPECT_FALSE(Shown(second));
    Wait(300);
    EXPECT_LT(Opacity(first), 1.0f);
    EXPECT_TRUE(Shown(second));
    Wait(1100);
    EXPECT_FALSE(Valid(first));
}

TEST_F(GmAgentDialogue, ADoubleClickRemovesTheBubbleAndTheNextStarts) {
    const FrameId first = Say(kSay200);
    const FrameId second = Say(kSay60);
    Wait(16);
    Wait(500);
    ASSERT_TRUE(Shown(first));
    DoubleClickFrame(first);
    EXPECT_FALSE(Valid(first));
    Wait(16);
    EXPECT_TRUE(Shown(second));
    EXPECT_TRUE(State(second).started);
}

TEST_F(GmAgentDialogue, TheStartPutsTheLineIntoTheChatLogAndPlaysTheSound) {
    Plays();
    const FrameId first = Say(kSay60);
    Say(kSay60, kSpeaker + 1);
    Wait(16);
    EXPECT_EQ(s_sayLines, (std::vector<std::vector<uint32_t>>{{kSpeaker, 11, 1}}));
    EXPECT_EQ(Plays().size(), 1u);
    ASSERT_TRUE(Valid(first));
    Wait(4100);
    EXPECT_EQ(s_sayLines.size(), 2u);
    EXPECT_EQ(s_sayLines.back()[0], kSpeaker + 1);
}

// The speaker's figure comes from the agent view: a bubble for an agent
// whose model is not known shows without portrait and gets one once it is.
TEST_F(GmAgentDialogue, ThePortraitWaitsForTheSpeakersFigure) {
    CModelFake models;
    CCpsTextureFake textures;
    CCpsGameFake game;
    game.modelFile = CPS_SKELETON_2_FILE;
    CGmAgentInfoFake info;
    info.agents[kSpeaker] = {};
    Run([&] { CpsTestDataLoad(models); });
    const FrameId bubble = Say(kSay60);
    Wait(16);
    EXPECT_TRUE(Shown(bubble));
    EXPECT_EQ(Portrait(bubble), 0u);
    info.agents[kSpeaker].model = 0x2001;
    Wait(16);
    const FrameId portrait = Portrait(bubble);
    ASSERT_NE(portrait, 0u);
    // The portrait fades with the bubble, a tick behind it.
    GmDollState doll{};
    Run([&] { GmDollGetState(portrait, &doll); });
    EXPECT_NE(doll.basic, nullptr);
    const uint8_t early = doll.opacity;
    EXPECT_LT(early, 255);
    Wait(1200);
    Run([&] { GmDollGetState(portrait, &doll); });
    EXPECT_GT(doll.opacity, early);
    Run([&] {
        FrameDestroy(bubble);
        CompositeShutdown();
        CompositeDataFree();
    });
}

}  // namespace
