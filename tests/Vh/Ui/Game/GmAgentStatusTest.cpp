// The agent status control and the target frame over the recording agent
// view, in the character client's world: what the name line and the bars
// are told (recorded by a class pushed on each), what a click sends, and how
// the target frame follows, fades, tints and clears the target.
#include "Vh/Ui/Game/GmAgentStatus.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kAsAgent = 9;
constexpr uint32_t kAsTeamToken = 0x1234;

std::vector<std::string> s_asLog;

void GmAsLog(const std::string& line) {
    s_asLog.push_back(line);
}

// Pushed on a bar: its messages of interest.
uint32_t GmAsBarRecorder(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case CTL_PROGRESS_MSG_SET_VALUE:
            GmAsLog("value " + std::to_string(p1));
            break;
        case CTL_PROGRESS_MSG_SET_TEXT:
            GmAsLog("text " + CodedToText(reinterpret_cast<const char16_t*>(p1)));
            break;
        case UI_CTL_PROGRESS_MSG_CAP:
            GmAsLog("mark " + std::to_string(p1));
            break;
        case UI_CTL_PROGRESS_MSG_RATE:
            GmAsLog("rate " + std::to_string(int32_t(p1)));
            break;
        case UI_CTL_PROGRESS_MSG_SKIN:
            GmAsLog("skin " + std::to_string(p1));
            break;
        case UI_CTL_PROGRESS_MSG_COLOR:
            GmAsLog("color " + std::to_string(p1));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

std::string GmAsHex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// Pushed on the name line and on the target frame's panel: the colours.
uint32_t GmAsColorRecorder(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == AGENT_LABEL_MSG_SET_COLOR || hdr->msgId == UI_CTL_TIP_MSG_SET_COLOR)
        GmAsLog("color " + GmAsHex(*reinterpret_cast<const uint32_t*>(p1)));
    return FrameDefProc(hdr, p1, p2);
}

// The status control's parent: its notifications and the click messages.
uint32_t GmAsParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, AGENT_STATUS_UI_CLICK_AGENT);
            FrameRegisterMsg(hdr->frameId, AGENT_STATUS_UI_CLICK_PLAYER);
            break;
        case FRAME_MSG_NOTIFY: {
            // The control's own notifications (the framework's start at 7 too
            // but are below it).
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId >= AGENT_STATUS_NOTIFY_ACTIVATE)
                GmAsLog("notify " + std::to_string(notify->notifyId));
            return 0;
        }
        case AGENT_STATUS_UI_CLICK_AGENT:
        case AGENT_STATUS_UI_CLICK_PLAYER: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            GmAsLog(GmAsHex(hdr->msgId) + " {" + std::to_string(words[0]) + ", " +
                    std::to_string(words[1]) + "}");
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmAgentStatus : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([&] {
            AddChar(kAsAgent, 3);
            Av().agents[kAsAgent].team = kAsTeamToken;
            Av().characters[kAsAgent].health = AvStat{0.5f, 600, 0.01f, 1, 0};
            Av().characters[kAsAgent].energy = AvStat{0.25f, 40, 0.33f, 1, 0};
            Av().characters[kAsAgent].nameColor = 0xff112233;
        });
        m_parent = Make(0, 0, 300, GmAsParentProc, 0, 400, 100);
    }
    // A status control under the recording parent, its bars and name line
    // recorded, showing agent 9.
    FrameId Status(uint32_t styles, uint32_t agent = kAsAgent, const char16_t* name = nullptr) {
        const FrameId status =
            Make(m_parent, styles, m_code++, GmAgentStatusProc, 0, 200, 30, name);
        InWorld([&] {
            for (uint32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
                if (const FrameId bar = FrameGetChild(status, code))
                    FramePushClass(bar, GmAsBarRecorder, 0);
            if (const FrameId line = FrameGetChild(status, AGENT_STATUS_CHILD_NAME))
                FramePushClass(line, GmAsColorRecorder, 0);
            FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, agent, 0);
        });
        s_asLog.clear();
        return status;
    }
    std::vector<std::string> Take() {
        return std::exchange(s_asLog, {});
    }
    // What a frame tick tells the bars.
    std::vector<std::string> TickBars() {
        Settle();
        Take();
        InWorld([] {
            uint32_t ms = 16, stop = 0;
            EventTickCheck check{};
            EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
            FrameOnTime(&time, &ms);
            EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
            FrameOnFrame(&frame, &ms);
        });
        return Take();
    }
    void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        InWorld([&] { FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words.data()), 0); });
    }
    void BroadcastTarget() {
        Broadcast(UI_MSG_TARGET_AS, {0, 1, Av().autoTarget, 1, Av().manualTarget, 1});
    }
    // A left click on the named frame, after the game thread settled.
    void Press(const char16_t* name) {
        Click(name);
        Settle();
    }

    static constexpr uint32_t UI_MSG_TARGET_AS = 0x10000020;
    FrameId m_parent = 0;
    uint32_t m_code = 1;
};

TEST_F(GmAgentStatus, NameColoursFollowDisabledDeadAbsentAndTarget) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_GREY_ABSENT;
    Status(styles);
    // The manual target is yellow only with the highlight style.
    const FrameId lit = Status(styles | AGENT_STATUS_STYLE_HIGHLIGHT);
    InWorld([&] { Av().manualTarget = kAsAgent; });
    BroadcastTarget();
    EXPECT_EQ(Take(), (std::vector<std::string>{"color ffffffff", "color ffffeb46"}));
    // Absent, then dead-flagged (which wins), then disabled (which wins).
    InWorld([] { FrameBroadcastMsg(0x10000008, kAsAgent, 0); });
    EXPECT_EQ(Take(), (std::vector<std::string>{"color ffc0c0c0", "color ffc0c0c0"}));
    Broadcast(0x10000009, {kAsAgent, 0x10, 0x10});
    EXPECT_EQ(Take(), (std::vector<std::string>{"color ffa0a0a0", "color ffa0a0a0"}));
    InWorld([&] { FrameSendMsg(lit, AGENT_STATUS_MSG_ENABLE, 0, 0); });
    const std::vector<std::string> disabled = Take();
    ASSERT_FALSE(disabled.empty());
    EXPECT_EQ(disabled.back(), "color ff808080");
}

TEST_F(GmAgentStatus, AnAgentWithoutAViewShowsEmptyBars) {
    const FrameId status = Status(AGENT_STATUS_STYLE_NUMBERS | AGENT_STATUS_STYLE_SHOW_HEALTH, 77);
    EXPECT_EQ(TickBars(), std::vector<std::string>{}) << "a steady empty bar is told nothing again";
    InWorld([&] { FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, 78, 0); });
    EXPECT_EQ(Take(), (std::vector<std::string>{"color 8", "skin 9", "value 0", "text null",
                                                "mark 2048", "rate 0", "skin 8", "color 8"}));
}

TEST_F(GmAgentStatus, NumbersAndRegenerationWithTheNumbersStyle) {
    Status(AGENT_STATUS_STYLE_NUMBERS | AGENT_STATUS_STYLE_SHOW_HEALTH |
           AGENT_STATUS_STYLE_SHOW_ENERGY);
    InWorld([&] {
        Av().characters[kAsAgent].health = AvStat{0.75f, 600, 0.01f, 1, 0};
        Av().characters[kAsAgent].energy = AvStat{0.5f, 40, 0.33f, 1, 0};
    });
    // Energy first: 20 of 40 (its arrows, 0.33 x 40 / 0.33 = 40 at most 10,
    // unchanged); then health: 450 of 600 (0.01 x 600 / 2 = 3 arrows, also
    // unchanged).
    EXPECT_EQ(TickBars(), (std::vector<std::string>{"text 4(1=20)", "value 1024", "text 4(1=450)",
                                                    "value 1536"}));
    // The regeneration changes: 0.02 x 600 / 2 = 6 arrows.
    InWorld([&] { Av().characters[kAsAgent].health.rate = 0.02f; });
    EXPECT_EQ(TickBars(), std::vector<std::string>{"rate 6"});
    EXPECT_TRUE(TickBars().empty()) << "a steady frame tells the bars nothing";
}

struct GmAsSkinCase {
    uint32_t flags;
    const char* expected;
};

TEST_F(GmAgentStatus, HealthSkinsByStatFlagsTeamColourAndClampedFractions) {
    const FrameId status = Status(AGENT_STATUS_STYLE_SHOW_HEALTH);
    const GmAsSkinCase cases[] = {
        {0x40, "skin 7"}, {0x01, "skin 0"}, {0x400, "skin 1"}, {0x02, "skin 5"}};
    for (const GmAsSkinCase& c : cases) {
        InWorld([&] { Av().characters[kAsAgent].health = AvStat{0.5f, 600, 0, 1, c.flags}; });
        const std::vector<std::string> sent = TickBars();
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.expected), sent.end()) << c.expected;
    }
    // Flag 0x20 scales fill and mark by 0.8.
    InWorld([&] { Av().characters[kAsAgent].health = AvStat{0.5f, 600, 0, 1, 0x20}; });
    EXPECT_EQ(TickBars(), (std::vector<std::string>{"value 819", "mark 1638"}));
    // Server fractions above 1 (and not finite) are clamped: a full bar.
    InWorld([&] { Av().characters[kAsAgent].health = AvStat{1.3f, 600, 0, 1.3f, 0}; });
    EXPECT_EQ(TickBars(), (std::vector<std::string>{"value 2048", "mark 2048"}));
    InWorld([&] {
        Av().characters[kAsAgent].health =
            AvStat{std::numeric_limits<float>::quiet_NaN(), 600, 0, 1, 0};
    });
    EXPECT_EQ(TickBars(), (std::vector<std::string>{"value 0"}));

    InWorld([&] { FrameDestroy(status); });
    Status(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_TEAM_COLOR);
    InWorld([&] {
        Av().characters[kAsAgent].teamColor = 3;
        Av().characters[kAsAgent].health = AvStat{0.5f, 600, 0, 1, 0x40};
    });
    const std::vector<std::string> sent = TickBars();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "color 3"), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "skin 7"), sent.end()) << "team colours skin 5";
}

TEST_F(GmAgentStatus, BarFillsAreClampedBeforeTheMark) {
    EXPECT_EQ(GmAgentStatusBarFillOf(1.3f, 1.0f, -1).fill, 2048u);
    EXPECT_EQ(GmAgentStatusBarFillOf(0.5f, 0.25f, -1).fill, 512u) << "the lower fraction";
    EXPECT_EQ(GmAgentStatusBarFillOf(0.5f, 2.0f, -1).mark, 2048u);
    EXPECT_EQ(GmAgentStatusBarFillOf(-0.5f, 1.0f, 0.8f).fill, 0u);
}

struct GmAsSizeCase {
    uint32_t styles;
    float available[2];
    float size[2];
};

TEST_F(GmAgentStatus, CalcSizeAsksAHeightFromTheWidth) {
    constexpr uint32_t kThin = AGENT_STATUS_STYLE_SIZE_BY_WIDTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    constexpr uint32_t kBoth = kThin | AGENT_STATUS_STYLE_SHOW_HEALTH;
    const GmAsSizeCase cases[] = {
        {kThin, {200, 100}, {200, 16}}, {kThin, {1000, 100}, {320, 25.6f}},  // never wider than 320
        {kThin, {0, 0}, {320, 25.6f}},                                       // unlimited: lying
        {kThin, {20, 300}, {20, 300}},                                       // standing
        {kThin, {300, 2}, {300, 4}},                                         // at least 4
        {kBoth, {200, 100}, {200, 28}}, {AGENT_STATUS_STYLE_SHOW_HEALTH, {200, 100}, {200, 22}},
    };
    for (const GmAsSizeCase& c : cases) {
        const FrameId status = Status(c.styles);
        float size[2] = {};
        InWorld([&] { FrameCalcSize(status, c.available, size); });
        EXPECT_FLOAT_EQ(size[0], c.size[0]) << c.styles << " " << c.available[0];
        EXPECT_FLOAT_EQ(size[1], c.size[1]) << c.styles << " " << c.available[0];
        InWorld([&] { FrameDestroy(status); });
    }
}

TEST_F(GmAgentStatus, ClicksSendTheAgentOrPlayerAndCallouts) {
    const FrameId named = Status(AGENT_STATUS_STYLE_SHOW_HEALTH, kAsAgent, u"AsNamed");
    Press(u"AsNamed");
    EXPECT_EQ(Take(), std::vector<std::string>{"100000b3 {6, 9}"});
    // In an outpost the parent also hears notification 7.
    InWorld([&] { m_world->Mission().map = MISSION_MAP_OUTPOST; });
    Press(u"AsNamed");
    EXPECT_EQ(Take(), (std::vector<std::string>{"100000b3 {6, 9}", "notify 7"}));
    InWorld([&] { m_world->Mission().map = MISSION_MAP_GAME; });
    // Given by player, the click names the player.
    InWorld([&] { FrameSendMsg(named, AGENT_STATUS_MSG_SET_PLAYER, 7, 0); });
    Take();
    Press(u"AsNamed");
    EXPECT_EQ(Take(), std::vector<std::string>{"100000b4 {6, 7}"});
    InWorld([&] { FrameDestroy(named); });

    // The numbers style with Ctrl: the health callout, then the dead callout.
    Status(AGENT_STATUS_STYLE_NUMBERS | AGENT_STATUS_STYLE_SHOW_HEALTH, kAsAgent, u"AsBars");
    SentText();
    HoldCallout(true);
    Press(u"AsBars");
    Broadcast(0x10000009, {kAsAgent, 0x10, 0x10});
    Press(u"AsBars");
    HoldCallout(false);
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 35 { 5 9 }", "msg 35 { 0 9 }"}));
    EXPECT_EQ(Take(), (std::vector<std::string>{"100000b3 {6, 9}", "100000b3 {6, 9}"}));
}

TEST_F(GmAgentStatus, TheTargetFrameFollowsFadesTintsAndClears) {
    const FrameId frame = Make(0, 0, 301, GmAgentSelectionProc, 0, 300, 60);
    FrameId status = 0, panel = 0, clear = 0;
    InWorld([&] {
        status = FrameGetChild(frame, AGENT_SELECTION_CHILD_STATUS);
        panel = FrameGetChild(frame, AGENT_SELECTION_CHILD_PANEL);
        clear = FrameGetChild(frame, AGENT_SELECTION_CHILD_CLEAR);
        FramePushClass(panel, GmAsColorRecorder, 0);
    });
    auto shown = [&](FrameId child) {
        bool out = false;
        InWorld([&] { out = FrameIsShown(child); });
        return out;
    };
    EXPECT_FALSE(shown(status));
    // A manual target: shown at once at full opacity, the panel tinted with
    // the name colour at half alpha.
    InWorld([&] { Av().manualTarget = kAsAgent; });
    Take();
    BroadcastTarget();
    EXPECT_TRUE(shown(status));
    EXPECT_TRUE(shown(clear));
    float opacity = 0;
    InWorld([&] { opacity = FrameGetOpacity(status); });
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_EQ(Take(), std::vector<std::string>{"color 80112233"});
    // A neutral team token, or an outpost: no tint.
    InWorld([&] { Av().agents[kAsAgent].team = 0x6e6f6e63; });
    BroadcastTarget();
    EXPECT_EQ(Take(), std::vector<std::string>{"color 0"});
    // Another target while shown: a flash from 65 %.
    InWorld([&] {
        AddChar(10, 6);
        Av().manualTarget = 10;
    });
    BroadcastTarget();
    InWorld([&] { opacity = FrameGetOpacity(status); });
    EXPECT_NEAR(opacity, AGENT_SELECTION_FADE_FROM, 0.01f);
    // The clear button clears the manual target; with an automatic target
    // left the frame shows it, without one it hides.
    InWorld([&] {
        Av().autoTarget = kAsAgent;
        FrameNotifyParent(clear, CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_EQ(Av().manualTarget, 0u);
    BroadcastTarget();
    EXPECT_TRUE(shown(status));
    EXPECT_FALSE(shown(clear)) << "nothing manual to clear";
    InWorld([&] { Av().autoTarget = 0; });
    BroadcastTarget();
    EXPECT_FALSE(shown(status));
    EXPECT_FALSE(shown(panel));

    float size[2] = {};
    InWorld([&] {
        const float available[2] = {300, 200};
        FrameCalcSize(frame, available, size);
    });
    EXPECT_EQ(size[0], 300.0f);
    EXPECT_EQ(size[1], 60.0f + 3.0f) << "a fifth of the width, and the margins";
}

}  // namespace
