// The agent commander on the frame harness with a recording host: the hero
// records, the current target, which agents are hostile and what the
// dialog sends to the character client. Its parts (picture, bars, effects)
// are recorders of the messages they get.
#include "Vh/Ui/Game/GmAgentCommander.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Agents and heroes have separate numbers: this hero is agent 40 but hero id 7. Keeping them
// different makes a lookup by the wrong one miss, since the host finds records by agent and roster
// places by hero id.
constexpr uint32_t kHero = 40;
constexpr uint32_t kHeroId = 7;
constexpr uint32_t kFoe = 50;
constexpr uint32_t kFriend = 51;

// All that the recording host answers from and writes to. A test changes a field to play the
// game's part, then sends the message that makes the dialog look again.
struct AcWorld {
    std::map<uint32_t, CharHeroActive> heroes;  // by agent
    std::map<uint32_t, uint32_t> roster;        // hero id: roster index
    uint32_t target = 0;
    uint32_t mapType = 1;
    bool foeHasView = true;
    std::map<uint32_t, uint32_t> bundles;  // agent: the item it carries
    uint32_t controlled = 1;
    std::vector<std::string> sent;
    std::vector<std::string> parts;  // "child message agent" the parts got
    std::u16string title;            // coded
};
// The host's functions capture nothing, so they reach the world through this one static object. It
// outlives each test, which is why SetUp replaces it.
AcWorld& AcW() {
    static AcWorld world;
    return world;
}

// Notes only messages from FRAME_MSG_EX up to but not including FRAME_MSG_GAME, so broadcasts in
// the game range stay out of the list. Message 86 with agent 40 sent to child 4 becomes "4 86 40";
// p2 is not recorded.
uint32_t AcPartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_MSG_GAME)
        AcW().parts.push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + " " +
                              std::to_string(hdr->msgId) + " " + std::to_string(p1));
    return FrameDefProc(hdr, p1, p2);
}

// The entries are matched to the host's members by position. Neighbours such as the mode and
// target senders take the same arguments, so swapping them would still compile.
const GmAgentCommanderHost kAcHost = {
    [](uint32_t agent, CharHeroActive* out) {
        // An agent without a record gives false and leaves the output untouched; clearing the map
        // is how the tests turn the hero into an ordinary agent.
        const auto it = AcW().heroes.find(agent);
        if (it == AcW().heroes.end())
            return false;
        *out = it->second;
        return true;
    },
    [](uint32_t heroId, uint32_t* index) {
        const auto it = AcW().roster.find(heroId);
        if (it == AcW().roster.end())
            return false;
        *index = it->second;
        return true;
    },
    [](uint32_t agent, uint32_t mode) {
        AcW().sent.push_back("mode " + std::to_string(agent) + " " + std::to_string(mode));
    },
    [](uint32_t agent, uint32_t target) {
        AcW().sent.push_back("target " + std::to_string(agent) + " " + std::to_string(target));
    },
    [] { return AcW().target; },
    [] { return AcW().mapType; },
    [](uint32_t agent) { return agent == kFoe && AcW().foeHasView; },
    [](uint32_t) -> const char16_t* { return nullptr; },
    [](uint32_t) { return 1u; },
    [](FrameId dialog) {
        // These child codes are the numbers that open each line in parts, so the expected lists
        // depend on them.
        for (const uint32_t child : {3u, 4u, 5u, 6u, 7u, 9u})
            FrameCreate(dialog, 0, child, AcPartProc, 0, nullptr);
    },
    [](FrameId, const char16_t* coded) { AcW().title = coded; },
    [](uint32_t agent) {
        // Zero stands for empty hands, so a bundle's item id must not be zero.
        const auto it = AcW().bundles.find(agent);
        return it == AcW().bundles.end() ? 0u : it->second;
    },
    [](uint32_t) -> const char16_t* { return nullptr; },
    [] { return AcW().controlled; },
    [] { AcW().sent.push_back("drop own"); },
    [](uint32_t agent) { AcW().sent.push_back("drop " + std::to_string(agent)); },
};

class GmAgentCommander : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The world is reset before the host is installed, so nothing recorded by an earlier test
        // is seen by this one.
        AcW() = AcWorld{};
        AcW().heroes[kHero] = CharHeroActive{kHeroId, kHero, 0, 1, {}, 0};
        // Roster index 0 is the first hero, which the title shows as number 1.
        AcW().roster[kHeroId] = 0;
        GmAgentCommanderSetHost(&kAcHost);
    }
    void TearDown() override {
        // The dialog goes while the host is still installed, so whatever it asks during its
        // destruction is answered. The validity check covers a test that has already closed it.
        Run([this] {
            if (dialog && FrameIsValid(dialog))
                FrameDestroy(dialog);
        });
        GmAgentCommanderSetHost(nullptr);
        CFrameHarness::TearDown();
    }
    // The 50 here is the dialog's own child code under the root; it only happens to equal kFoe.
    void Open(uint32_t agent) {
        Run([&] {
            dialog = FrameCreate(FrameRootId(), 0, 50, GmAgentCommanderProc, 0, nullptr);
            FrameSendMsg(dialog, GM_AGENT_COMMANDER_MSG_SET_AGENT, agent, 0);
        });
        Settle();
    }
    // A press is just the mouse-down message with zeroed mouse data, sent to the child itself, so
    // no test depends on where a button lies on the screen.
    void Press(uint32_t child) {
        Run([&] {
            FrameMsgMouse mouse{};
            FrameSendTop(FrameGet(FrameGetChild(dialog, child)), FRAME_MSG_MOUSE_DOWN,
                         reinterpret_cast<uintptr_t>(&mouse), 0);
        });
    }
    std::vector<std::string> Sent() {
        // Reading also empties the list, so each expectation covers only what was sent since the
        // last call.
        return std::exchange(AcW().sent, {});
    }
    // The lock button after a selection change: enabled, tooltip id.
    std::pair<bool, uint32_t> Lock() {
        std::pair<bool, uint32_t> out;
        Run([&] {
            // The button keeps the state of its last refresh. Changing the world alone does not
            // show until a message such as this one makes it look again.
            FrameBroadcastMsg(FRAME_MSG_GAME + 0x20, 0, 0);
            const FrameId lock = FrameGetChild(dialog, GM_AGENT_COMMANDER_CHILD_LOCK);
            out = {FrameIsEnabled(lock), GmAgentCommanderButtonTip(lock)};
        });
        return out;
    }
    // The lock button now, without a selection change: enabled, tooltip
    // id, image.
    std::tuple<bool, uint32_t, uint32_t> LockNow() {
        // The bundle test reads the button this way because the broadcast in Lock would refresh it
        // and hide a bundle message that went unanswered.
        std::tuple<bool, uint32_t, uint32_t> out;
        Run([&] {
            const FrameId lock = FrameGetChild(dialog, GM_AGENT_COMMANDER_CHILD_LOCK);
            out = {FrameIsEnabled(lock), GmAgentCommanderButtonTip(lock),
                   GmAgentCommanderLockImage(lock)};
        });
        return out;
    }
    static std::u16string Title() {
        return AcW().title;
    }
    FrameId dialog = 0;
};

TEST_F(GmAgentCommander, BehaviourButtonsSendTheirModeEvenTheCurrentOne) {
    Open(kHero);
    // The hero is in mode 1: its button sends mode 1 again, every time.
    Press(1);
    Press(1);
    Press(2);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"mode 40 1", "mode 40 1", "mode 40 2"}));
    uint32_t tips[CHAR_AI_MODES] = {};
    Run([&] {
        // A behaviour button's child code is its mode, so one index picks both the button and its
        // expected tooltip.
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            tips[mode] = GmAgentCommanderButtonTip(FrameGetChild(dialog, mode));
    });
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        EXPECT_EQ(tips[mode], GM_AGENT_COMMANDER_TIP_MODE[mode]);
    // An agent that is no hero is commanded by nothing.
    AcW().heroes.clear();
    Press(0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmAgentCommander, TheLockButtonsRuleAndTooltip) {
    Open(kHero);
    // Map type 0 is the outpost and overrides both target and lock. Elsewhere an existing lock
    // enables the button even with target 0, because a click can then release it; without a lock
    // the target must be hostile, so agent 51 does not count.
    const struct {
        uint32_t mapType, target, locked;
        bool foeHasView, enabled;
        uint32_t tip;
    } cases[] = {
        {1, 0, 0, true, false, GM_AGENT_COMMANDER_TIP_NO_TARGET},
        {1, kFriend, 0, true, false, GM_AGENT_COMMANDER_TIP_NO_TARGET},
        {1, kFoe, 0, true, true, GM_AGENT_COMMANDER_TIP_HOSTILE},
        {1, 0, kFoe, true, true, GM_AGENT_COMMANDER_TIP_LOCKED},
        {0, kFoe, 0, true, false, GM_AGENT_COMMANDER_TIP_OUTPOST},
        {0, 0, kFoe, true, false, GM_AGENT_COMMANDER_TIP_OUTPOST},
        // The target's view went (the server took it): no hostile target.
        {1, kFoe, 0, false, false, GM_AGENT_COMMANDER_TIP_NO_TARGET},
    };
    for (const auto& c : cases) {
        AcW().mapType = c.mapType;
        AcW().target = c.target;
        AcW().foeHasView = c.foeHasView;
        AcW().heroes[kHero].target = c.locked;
        EXPECT_EQ(Lock(), std::make_pair(c.enabled, c.tip))
            << c.mapType << " " << c.target << " " << c.locked << " " << c.foeHasView;
    }
    // Not a hero: disabled, no tooltip.
    AcW().heroes.clear();
    // The last case left map type 1, and a hostile target is now set, so only the missing hero
    // record can disable the button.
    AcW().target = kFoe;
    AcW().foeHasView = true;
    Run([&] {
        FrameSendMsg(FrameGetChild(dialog, GM_AGENT_COMMANDER_CHILD_LOCK), FRAME_MSG_EX, kFriend,
                     0);
    });
    EXPECT_EQ(Lock(), std::make_pair(false, 0u));
}

TEST_F(GmAgentCommander, TheLockButtonLocksOnTheTargetOrReleases) {
    Open(kHero);
    AcW().target = kFoe;
    Lock();
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    // The host only records the request, so the test writes the lock into the hero's record
    // itself. The target is still agent 50, yet the second press sends 0: a held lock is released
    // before the target is considered.
    AcW().heroes[kHero].target = kFoe;
    Lock();
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"target 40 50", "target 40 0"}));
    // Disabled (an outpost): a click sends nothing.
    AcW().mapType = 0;
    Lock();
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmAgentCommander, AChangedAgentReachesEveryChildOnce) {
    // The recorder exists before the dialog opens, so it also catches the announcement made while
    // the agent is first set.
    CBroadcastRecorder ui;
    Open(kHero);
    const std::vector<std::string> expected = {
        "4 86 40", "6 86 40", "7 86 40", "9 86 40", "5 87 40", "3 100 40",
    };
    // Comparing whole lists checks the order as well as the count, and the exchange empties parts
    // for the repeat below.
    EXPECT_EQ(std::exchange(AcW().parts, {}), expected);
    std::vector<uint32_t> ids = ui.TakeIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), GM_AGENT_COMMANDER_UI_AGENT), 1);
    // The same agent again does nothing.
    Run([&] { FrameSendMsg(dialog, GM_AGENT_COMMANDER_MSG_SET_AGENT, kHero, 0); });
    EXPECT_TRUE(AcW().parts.empty());
    ids = ui.TakeIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), GM_AGENT_COMMANDER_UI_AGENT), 0);
    // The view asks whether a commander is open for an agent.
    Run([&] {
        uint32_t open = 0;
        FrameBroadcastMsg(FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_QUERY, kHero,
                          reinterpret_cast<uintptr_t>(&open));
        EXPECT_EQ(open, 1u);
        // The answer comes back through the pointer, and a commander of another agent leaves it
        // alone, so it must be zeroed before asking again.
        open = 0;
        FrameBroadcastMsg(FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_QUERY, kFoe,
                          reinterpret_cast<uintptr_t>(&open));
        EXPECT_EQ(open, 0u);
    });
}

TEST_F(GmAgentCommander, ClosingAnnouncesTheCommandedAgent) {
    Open(kHero);
    // Created only after opening, so the messages of the opening are not among those recorded.
    CBroadcastRecorder ui(1);
    Run([&] {
        uint32_t handled = 0;
        FrameSendTop(FrameGet(dialog), FRAME_MSG_CLOSE, 0, reinterpret_cast<uintptr_t>(&handled));
    });
    const std::vector<RecordedUiMsg> expected = {{GM_AGENT_COMMANDER_UI_CLOSED, {kHero}}};
    EXPECT_EQ(ui.TakeLike(expected), expected);
}

TEST_F(GmAgentCommander, TheTitleNumbersHeroesFromOneAndNoneWithoutARecord) {
    Open(kHero);
    const std::u16string numbered = Title();
    Run([&] {
        TextBuffer profession;
        TextEncodeIdBuf(&profession, 1);
        TextBuffer name;
        TextEncodeIdBuf(&name, 704);
        const std::u16string expected = TextEncodeFormat(
            GM_AGENT_COMMANDER_TITLE_HERO,
            {TextNum(1, 1), TextCoded(10, profession.Ptr()), TextCoded(11, name.Ptr())});
        EXPECT_EQ(numbered, expected);
    });
    // The hero left the party: its record went, the roster message retitles.
    AcW().roster.clear();
    // The hero's own record is still there; only the roster lookup fails now, and that alone must
    // choose the title without a number.
    Run([] { FrameBroadcastWords(GM_HERO_COMMANDER_UI_ROSTER, {kHero}); });
    const std::u16string plain = Title();
    Run([&] {
        TextBuffer profession;
        TextEncodeIdBuf(&profession, 1);
        TextBuffer name;
        TextEncodeIdBuf(&name, 704);
        const std::u16string expected = TextEncodeFormat(
            GM_AGENT_COMMANDER_TITLE, {TextCoded(10, profession.Ptr()), TextCoded(11, name.Ptr())});
        EXPECT_EQ(plain, expected);
    });
}

}  // namespace

namespace {

constexpr uint32_t kBundle = 900;

TEST_F(GmAgentCommander, ACarriedBundleTakesTheLockButton) {
    Open(kHero);
    using Lock3 = std::tuple<bool, uint32_t, uint32_t>;
    EXPECT_EQ(LockNow(), Lock3(false, GM_AGENT_COMMANDER_TIP_NO_TARGET, 2));
    // The hero picks a bundle up: the button puts it down, even with no
    // target, and before a lock it has.
    AcW().bundles[kHero] = kBundle;
    // Both a lock and a bundle are present here, so the result shows that the bundle comes first.
    AcW().heroes[kHero].target = kFoe;
    Run([] { FrameBroadcastWords(0x31, {kHero, kBundle}); });
    EXPECT_EQ(LockNow(), Lock3(true, GM_AGENT_COMMANDER_TIP_BUNDLE, 3));
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    EXPECT_EQ(Sent(), std::vector<std::string>{"drop 40"});
    // The controlled character's own bundle goes down by its own request.
    AcW().controlled = kHero;
    // No message announced the new controlled agent, so the button must ask for it at the moment
    // of the click.
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    EXPECT_EQ(Sent(), std::vector<std::string>{"drop own"});
    // Another agent's bundle news changes nothing; the hero's own does.
    AcW().bundles.clear();
    // The bundle is already gone from the world, so a button that refreshed on any agent's news
    // would change here. The old tooltip shows that it checks the agent.
    Run([] { FrameBroadcastWords(0x32, {kFriend, 0}); });
    EXPECT_EQ(std::get<1>(LockNow()), GM_AGENT_COMMANDER_TIP_BUNDLE);
    Run([] { FrameBroadcastWords(0x32, {kHero, 0}); });
    // With the bundle gone, the lock on agent 50 set earlier takes the button back, along with its
    // own image.
    EXPECT_EQ(LockNow(), Lock3(true, GM_AGENT_COMMANDER_TIP_LOCKED, 1));
    // In an outpost the bundle is named but the button stays disabled.
    AcW().bundles[kHero] = kBundle;
    AcW().mapType = 0;
    Run([] { FrameBroadcastWords(0x31, {kHero, kBundle}); });
    // Image 2 is the one shown at the start with no target, so a disabled button does not take the
    // bundle's image 3.
    EXPECT_EQ(LockNow(), Lock3(false, GM_AGENT_COMMANDER_TIP_BUNDLE, 2));
    Press(GM_AGENT_COMMANDER_CHILD_LOCK);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
