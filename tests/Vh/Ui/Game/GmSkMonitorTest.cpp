// The skill monitor in the character client's world: an agent's history
// kept hidden until it is selected, the warm-up codes a completion marks,
// the help guide noting the current target's skills, the fast icon's
// offset, the icons' life (5 s after their time), the party callout of a
// clicked icon, and the server's agent ids outside the sub-monitor range.
#include "Vh/Ui/Game/GmSkMonitor.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The callout test spells this id out as the 41 in its expected message text, so the two have to
// change together.
constexpr uint32_t kSmAgent = 41;
constexpr uint32_t kSmOther = 42;
// Warm-up icons are numbered upwards from this code, one per activation: the first Begin makes
// kSmWarm, the second kSmWarm + 1. Fast icons count from their own first code, so the two kinds do
// not disturb each other.
constexpr uint32_t kSmWarm = GM_SK_MONITOR_WARMUP_FIRST;
constexpr uint32_t kSmFast = GM_SK_MONITOR_FAST_FIRST;

// Times travel in a message word as the float's bit pattern, so the bits are copied rather than
// the value converted: 3.0 becomes 0x40400000, not 3.
uint32_t SkMonTestWord(float seconds) {
    uint32_t word = 0;
    std::memcpy(&word, &seconds, sizeof(word));
    return word;
}

class GmSkMonitor : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        // The search starts at 1 because an m_skill of 0 means none found yet, and it stops at the
        // first skill whose name text id lies inside the text table.
        for (uint32_t id = 1; id < SKILLS && !m_skill; ++id)
            if (ConstSkillGetData(id)->nameTextId && ConstSkillGetData(id)->nameTextId < TEXTSTRS)
                m_skill = id;
        ASSERT_TRUE(m_skill);
        InWorld([] { HelpGuideContextCreate(); });
    }
    void TearDown() override {
        InWorld([this] {
            // The monitor goes before the guide context, so nothing of it is left running once the
            // context is gone.
            if (m_monitor && FrameIsValid(m_monitor))
                FrameDestroy(m_monitor);
            HelpGuideContextDestroy();
        });
        Tick(0);
        CGmAgentWorld::TearDown();
        m_archive.reset();
    }
    void MakeMonitor() {
        // The 60 by 40 size is what the placement test measures the icons against.
        m_monitor = Make(0, 0, 114, GmSkMonitorProc, 0, 60, 40, u"SkillMonitor");
        Tick(16);
    }
    void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        // FrameBroadcastWords takes the code counted from FRAME_MSG_GAME, while FrameBroadcastMsg,
        // used below for removals, takes the full code. The tick afterwards adds 16 ms to the age
        // of icons already shown.
        InWorld([&] { FrameBroadcastWords(msg - FRAME_MSG_GAME, words.data(), words.size()); });
        Tick(16);
    }
    void Begin(uint32_t agent, float seconds) {
        Broadcast(GM_SK_MONITOR_UI_BEGUN, {agent, m_skill, SkMonTestWord(seconds)});
    }
    void Select(uint32_t manual) {
        // The world's target and the broadcast are changed together. An id beyond the range leaves
        // the world with no target, yet the broadcast still carries the raw id, which the range
        // test relies on.
        Av().manualTarget = manual < GM_SK_MONITOR_AGENTS ? manual : 0;
        Broadcast(GM_SK_MONITOR_UI_SELECTION, {manual, 1, 0, 0, manual, 1});
    }
    FrameId Sub(uint32_t agent) {
        FrameId sub = 0;
        InWorld([&] { sub = FrameGetChild(m_monitor, GM_SK_MONITOR_CHILD_FIRST + agent); });
        return sub;
    }
    // An agent without a sub-monitor gives 0 just as a missing icon does, so a test can ask for an
    // icon before anything exists.
    FrameId Icon(uint32_t agent, uint32_t code) {
        FrameId icon = 0;
        InWorld([&] {
            if (const FrameId sub = FrameGetChild(m_monitor, GM_SK_MONITOR_CHILD_FIRST + agent))
                icon = FrameGetChild(sub, code);
        });
        return icon;
    }
    float Opacity(FrameId frame) {
        float opacity = -1;
        // A destroyed frame reads as -1, which cannot be mistaken for hidden (0) or fully shown
        // (1).
        InWorld([&] { opacity = FrameIsValid(frame) ? FrameGetOpacity(frame) : -1; });
        return opacity;
    }
    bool Marked(FrameId icon) {
        bool marked = false;
        // The sparkle child exists on an icon once its completion has been marked, so its presence
        // stands for the mark.
        InWorld([&] { marked = FrameGetChild(icon, GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A) != 0; });
        return marked;
    }
    void Pass(uint32_t ms) {
        // Time advances in steps of 100 ms so that fades run over several ticks. A length that is
        // no multiple rounds up: 250 would give three ticks.
        for (uint32_t t = 0; t < ms; t += 100)
            Tick(100);
    }
    std::vector<uint32_t> GuideSkills() {
        std::vector<uint32_t> out;
        InWorld([&] {
            TArray<uint32_t> skills;
            HelpGuideGetSkills(&skills);
            for (unsigned i = 0; i < skills.Count(); ++i)
                out.push_back(skills[i]);
        });
        return out;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId m_monitor = 0;
    uint32_t m_skill = 0;
};

TEST_F(GmSkMonitor, AnUnselectedAgentsHistoryAppearsWhenItIsSelected) {
    // Another agent is the target before the monitor is made, so the first Begin is for an
    // unselected agent.
    Av().manualTarget = kSmOther;
    MakeMonitor();
    Begin(kSmAgent, 3);
    const FrameId sub = Sub(kSmAgent);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(Icon(kSmAgent, kSmWarm)) << "the sub-monitor heard the message that made it";
    EXPECT_EQ(Opacity(sub), 0);
    Begin(kSmOther, 3);
    EXPECT_EQ(Opacity(Sub(kSmOther)), 1) << "the selected agent's is shown at once";

    Select(kSmAgent);
    // 600 ms is enough for one history to fade out and the other to fade in.
    Pass(600);
    EXPECT_EQ(Opacity(sub), 1);
    EXPECT_EQ(Opacity(Sub(kSmOther)), 0);
    InWorld([&] { EXPECT_EQ(GmSkMonitorGetSelected(m_monitor), kSmAgent); });

    // A selection broadcast for the automatic target alone changes nothing.
    Broadcast(GM_SK_MONITOR_UI_SELECTION, {kSmOther, 1, kSmOther, 1, kSmAgent, 0});
    Pass(600);
    EXPECT_EQ(Opacity(sub), 1);

    // No tick follows the removal, so the sub-monitor has to be gone as soon as the broadcast
    // returns.
    InWorld([] { FrameBroadcastMsg(GM_SK_MONITOR_UI_AGENT_REMOVED, kSmAgent, 0); });
    EXPECT_FALSE(Sub(kSmAgent));
    EXPECT_TRUE(Sub(kSmOther));
}

TEST_F(GmSkMonitor, CompletionsMarkTheNewestActivationAndNoteTheTargetsSkill) {
    Av().manualTarget = kSmAgent;
    MakeMonitor();
    // A completion before any icon: nothing to mark, the guide still hears it.
    Broadcast(GM_SK_MONITOR_UI_FAST, {kSmAgent, m_skill});
    EXPECT_EQ(GuideSkills(), std::vector<uint32_t>{m_skill});
    // Clearing the guide makes the next check prove that the completed message notes the skill by
    // itself, not that the fast one left it there.
    InWorld([] { HelpGuideContextClear(); });
    Broadcast(GM_SK_MONITOR_UI_COMPLETED, {kSmAgent, m_skill});
    EXPECT_EQ(GuideSkills(), std::vector<uint32_t>{m_skill});
    EXPECT_FALSE(Icon(kSmAgent, kSmWarm));

    // Two activations of the same skill leave two candidates, which is what makes the choice of
    // the newest one visible.
    Begin(kSmAgent, 3);
    Begin(kSmAgent, 3);
    const FrameId older = Icon(kSmAgent, kSmWarm), newer = Icon(kSmAgent, kSmWarm + 1);
    ASSERT_TRUE(older && newer);
    Broadcast(GM_SK_MONITOR_UI_COMPLETED, {kSmAgent, m_skill});
    EXPECT_TRUE(Marked(newer));
    EXPECT_FALSE(Marked(older));
    Broadcast(GM_SK_MONITOR_UI_STOPPED, {kSmAgent, m_skill});  // no icon at the next code
    Begin(kSmAgent, 3);
    EXPECT_TRUE(Icon(kSmAgent, kSmWarm + 2)) << "the completion advanced the code";

    // Another agent's completion, or skill 0, marks nothing of this one.
    Begin(kSmAgent, 3);
    const FrameId latest = Icon(kSmAgent, kSmWarm + 3);
    ASSERT_TRUE(latest);
    Broadcast(GM_SK_MONITOR_UI_COMPLETED, {kSmOther, m_skill});
    Broadcast(GM_SK_MONITOR_UI_COMPLETED, {kSmAgent, 0});
    EXPECT_FALSE(Marked(latest));
}

TEST_F(GmSkMonitor, FastIconsSitHalfASizeAsideAndIconsFadeFiveSecondsAfterTheirTime) {
    Av().manualTarget = kSmAgent;
    MakeMonitor();
    Broadcast(GM_SK_MONITOR_UI_FAST, {kSmAgent, m_skill});
    Begin(kSmAgent, 2);
    float fastOffset[2] = {}, fastSize[2] = {}, warmOffset[2] = {}, warmSize[2] = {};
    const FrameId warm = Icon(kSmAgent, kSmWarm), fast = Icon(kSmAgent, kSmFast);
    ASSERT_TRUE(warm && fast);
    InWorld([&] {
        FrameGetPlacement(fast, fastOffset, fastSize, nullptr, nullptr);
        FrameGetPlacement(warm, warmOffset, warmSize, nullptr, nullptr);
    });
    EXPECT_EQ(std::vector<float>(warmOffset, warmOffset + 2), std::vector<float>({0, 0}));
    EXPECT_EQ(std::vector<float>(warmSize, warmSize + 2), std::vector<float>({60, 40}));
    EXPECT_EQ(std::vector<float>(fastOffset, fastOffset + 2), std::vector<float>({20, -20}));
    EXPECT_EQ(std::vector<float>(fastSize, fastSize + 2), std::vector<float>({60, 40}));

    // Both icons are a few ticks old here. The fast one has no activation time, so it starts to
    // fade at 5 s: still full at 4.8 s, fading at 5.3 s. The warm-up icon has 2 s of its own and
    // lasts until 7 s.
    Pass(4800);
    EXPECT_EQ(Opacity(fast), 1);
    Pass(500);  // past 5 s: the instant skill's icon fades
    EXPECT_LT(Opacity(fast), 1);
    Pass(1500);  // 6.8 s
    EXPECT_FALSE(Icon(kSmAgent, kSmFast)) << "the fade ended it";
    EXPECT_EQ(Opacity(warm), 1);
    Pass(500);  // past 7 s
    EXPECT_LT(Opacity(warm), 1);
    Pass(1500);
    EXPECT_FALSE(Icon(kSmAgent, kSmWarm));
}

TEST_F(GmSkMonitor, AClickedIconIsCalledOutWithTheModifier) {
    Av().manualTarget = kSmAgent;
    MakeMonitor();
    Begin(kSmAgent, 3);
    const FrameId icon = Icon(kSmAgent, kSmWarm);
    ASSERT_TRUE(icon);
    auto click = [&](uint32_t firstWord) {
        // The notify carries the address of these two words, which live only as long as the call.
        const uint32_t words[2] = {firstWord, 0};
        InWorld([&] {
            FrameNotifyParent(icon, GM_CTL_SK_PROGRESS_NOTIFY_CHILD,
                              reinterpret_cast<uintptr_t>(words), 0);
        });
    };
    // Reading the sent messages here discards those of the setup, so the next look sees the click
    // alone.
    SentText();
    click(0);
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "no modifier";
    HoldCallout(true);
    click(1);
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "not the first word 0";
    click(0);
    EXPECT_EQ(SentText(),
              std::vector<std::string>{"msg 36 { 41 " + std::to_string(m_skill) + " }"});
    HoldCallout(false);
}

// Agent ids from the server outside the sub-monitor range are ignored.
TEST_F(GmSkMonitor, AgentIdsBeyondTheRangeAreIgnored) {
    Av().manualTarget = kSmAgent;
    MakeMonitor();
    Begin(kSmAgent, 3);
    // These are zero, the first id past the range and the largest word. Added to the first child
    // code in 32 bits, the last would wrap round to the code just below it.
    for (const uint32_t agent : {0u, GM_SK_MONITOR_AGENTS, 0xFFFFFFFFu}) {
        SCOPED_TRACE(agent);
        Begin(agent, 3);
        Broadcast(GM_SK_MONITOR_UI_FAST, {agent, m_skill});
        InWorld([&] {
            uint32_t subs = 0;
            // Children are counted rather than looked up, so a sub-monitor made under some wrapped
            // or unexpected code would show as well.
            for (FrameId c = FrameGetFirstChild(m_monitor); c; c = FrameGetNextSibling(c))
                ++subs;
            EXPECT_EQ(subs, 1u);
            FrameBroadcastMsg(GM_SK_MONITOR_UI_AGENT_REMOVED, agent, 0);
        });
        EXPECT_TRUE(Sub(kSmAgent));
    }
    // Selecting such an agent hides the old history and shows none.
    Select(GM_SK_MONITOR_AGENTS);
    Pass(600);
    EXPECT_EQ(Opacity(Sub(kSmAgent)), 0);
    InWorld([&] { EXPECT_EQ(GmSkMonitorGetSelected(m_monitor), 0u); });
    // A time that is not a finite number is ignored too.
    Begin(kSmOther, std::numeric_limits<float>::infinity());
    Begin(kSmOther, -1);
    EXPECT_FALSE(Icon(kSmOther, kSmWarm));
}

}  // namespace
