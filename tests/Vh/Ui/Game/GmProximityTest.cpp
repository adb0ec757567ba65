// The proximity tracker on a world of its own: agents at places on the x
// axis from the focus at the origin, each with its natural world action;
// the tracker's announcements through the broadcast recorder.
#include "Vh/Ui/Game/GmProximity.h"

#include "Vh/Ui/Game/GmCoreAction.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

namespace {

struct PxWorld {
    uint32_t focus = 1;
    bool observing = false;
    std::map<uint32_t, std::pair<float, uint32_t>> agents;  // id: {x, action}
    std::vector<std::array<float, 4>> queries;
};
PxWorld& PxW() {
    static PxWorld world;
    return world;
}

const GmProximityHost kPxHost = {
    [] { return PxW().focus; },
    [] {
        return Coord3f{0, 0, 0};
    },
    [](uint32_t agent) { return PxW().agents.count(agent) != 0; },
    [](uint32_t agent) {
        return Coord3f{PxW().agents.at(agent).first, 0, 0};
    },
    [](float x0, float y0, float x1, float y1, uint32_t mask, TArray<uint32_t>* out) {
        EXPECT_EQ(mask, GM_PROXIMITY_FILTER);
        PxW().queries.push_back({x0, y0, x1, y1});
        for (const auto& [id, agent] : PxW().agents)
            if (agent.first >= x0 && agent.first <= x1)
                out->Add(id);
    },
    [](uint32_t agent) { return PxW().agents.at(agent).second; },
    [] { return PxW().observing; },
};

class GmProximityTracker : public ::testing::Test {
protected:
    void SetUp() override {
        PxW() = PxWorld{};
        GmProximitySetHost(&kPxHost);
        GmProximityTrackerInit();
    }
    void TearDown() override {
        GmProximityClear();
        GmProximityTrackerDestroy();
        GmProximitySetHost(nullptr);
    }
    // A rescan's worth of time.
    static void Rescan() {
        GmProximityTrackerUpdate(GM_PROXIMITY_RESCAN);
    }
    static std::vector<uint32_t> Listed() {
        std::vector<uint32_t> out;
        for (unsigned i = 0; i < GmProximityTrackerCount(); ++i)
            out.push_back(GmProximityTrackerGet(i)->agent);
        return out;
    }
    CBroadcastRecorder ui{2};
};

using Msgs = std::vector<RecordedUiMsg>;

TEST_F(GmProximityTracker, AddsWithinTheAddRadiusAndKeepsUntilTheKeepRadius) {
    PxW().agents = {{10, {140.0f, WORLD_ACTION_TALK}}, {11, {130.0f, WORLD_ACTION_INTERACT}}};
    Rescan();
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{11}));
    EXPECT_EQ(ui.TakeLike({{0x144, {11, 5}}}), (Msgs{{0x144, {11, 5}}}));
    ASSERT_EQ(PxW().queries.size(), 1u);
    EXPECT_EQ(PxW().queries[0], (std::array<float, 4>{-156, -156, 156, 156}));
    // Hysteresis: 150 stays through ticks and rescans; 140 is never added.
    PxW().agents[11].first = 150.0f;
    for (int i = 0; i < 3; ++i)
        Rescan();
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{11}));
    // Past the keep radius it goes at the next tick, well before a rescan.
    PxW().agents[11].first = 157.0f;
    GmProximityTrackerUpdate(0.01f);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(ui.TakeLike({{0x145, {11, 5}}}), (Msgs{{0x145, {11, 5}}}));
}

TEST_F(GmProximityTracker, OnlyInteractionsAreListedAndKeepTheirAction) {
    const struct {
        uint32_t action;
        bool listed;
    } cases[] = {
        {WORLD_ACTION_ATTACK, false}, {WORLD_ACTION_FOLLOW, false}, {WORLD_ACTION_TALK, true},
        {WORLD_ACTION_PICK_UP, true}, {WORLD_ACTION_TRADE, false},  {WORLD_ACTION_INTERACT, true},
        {WORLD_ACTIONS, false},       {0xffffffffu, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmProximityIsInteraction(c.action), c.listed) << c.action;
        PxW().agents = {{20, {10.0f, c.action}}};
        Rescan();
        EXPECT_EQ(GmProximityTrackerCount(), c.listed ? 1u : 0u) << c.action;
        GmProximityClear();
    }
    // A listed agent whose action changes keeps the one it was added with.
    PxW().agents = {{20, {10.0f, WORLD_ACTION_TALK}}};
    Rescan();
    PxW().agents[20].second = WORLD_ACTION_ATTACK;
    Rescan();
    ASSERT_EQ(GmProximityTrackerCount(), 1u);
    EXPECT_EQ(GmProximityTrackerGet(0)->action, uint32_t(WORLD_ACTION_TALK));
}

TEST_F(GmProximityTracker, RescansEveryFifthOfASecondInOrderOfAddition) {
    PxW().agents = {{30, {10.0f, WORLD_ACTION_TALK}}};
    GmProximityTrackerUpdate(0.125f);
    EXPECT_TRUE(PxW().queries.empty());
    GmProximityTrackerUpdate(0.125f);  // 0.25: one rescan, 0.05 carried
    EXPECT_EQ(PxW().queries.size(), 1u);
    PxW().agents[31] = {-20.0f, WORLD_ACTION_PICK_UP};
    PxW().agents[32] = {5.0f, WORLD_ACTION_INTERACT};
    GmProximityTrackerUpdate(0.125f);
    EXPECT_EQ(PxW().queries.size(), 1u);
    GmProximityTrackerUpdate(0.125f);
    EXPECT_EQ(PxW().queries.size(), 2u);
    // New agents are appended after the listed ones, never sorted.
    ASSERT_EQ(Listed().size(), 3u);
    EXPECT_EQ(Listed()[0], 30u);
    // An agent whose view goes is removed at the next tick.
    PxW().agents.erase(30);
    GmProximityTrackerUpdate(0.0f);
    EXPECT_EQ(Listed().size(), 2u);
    EXPECT_EQ(PxW().queries.size(), 2u);
}

TEST_F(GmProximityTracker, WhileObservingNothingIsAddedButLeaversGo) {
    PxW().agents = {{40, {10.0f, WORLD_ACTION_TALK}}};
    Rescan();
    PxW().observing = true;
    PxW().agents[41] = {20.0f, WORLD_ACTION_TALK};
    Rescan();
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{40}));
    PxW().agents.erase(40);
    GmProximityTrackerUpdate(0.0f);
    EXPECT_TRUE(Listed().empty());
    // Without a valid focus agent a rescan finds nothing, and what was
    // listed goes with it.
    PxW().observing = false;
    PxW().focus = 0;
    Rescan();
    EXPECT_TRUE(Listed().empty());
    PxW().focus = 1;
    Rescan();
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{41}));
    ui.TakeIds();
    // Clearing announces each entry from the last to the first.
    PxW().agents[42] = {30.0f, WORLD_ACTION_TALK};
    Rescan();
    GmProximityClear();
    EXPECT_EQ(ui.TakeLike({{0x144, {42, 2}}, {0x145, {42, 2}}, {0x145, {41, 2}}}),
              (Msgs{{0x144, {42, 2}}, {0x145, {42, 2}}, {0x145, {41, 2}}}));
}

}  // namespace

// The panel on the frame harness under a parent that records its
// notifications; the tracker's announcements are broadcast by hand.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

namespace {

std::vector<std::array<uint32_t, 2>>& PxActivated() {
    static std::vector<std::array<uint32_t, 2>> activated;
    return activated;
}

uint32_t PxParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        const auto* words = reinterpret_cast<const uint32_t*>(n->notifyData);
        if (n->notifyId == GM_PROXIMITY_NOTIFY_ACTIVATE && words)
            PxActivated().push_back({words[0], words[1]});
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmProximityPanel : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        PxW() = PxWorld{};
        PxActivated().clear();
        GmProximitySetHost(&kPxHost);
        Run([this] {
            // Two keys bound to the panel's commands.
            m_saved.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_saved.data());
            std::vector<uint32_t> table = m_saved;
            table[kCycleKey] = GM_PROXIMITY_KEY_CYCLE;
            table[kActivateKey] = GM_PROXIMITY_KEY_ACTIVATE;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
            parent = FrameCreate(FrameRootId(), 0, 500, PxParentProc, 0, nullptr);
            const float at[2] = {100, 100}, size[2] = {400, 300};
            FrameSetRect(parent, at, size);
            panel = FrameCreate(parent, 0, 103, GmProximityPanelProc, 0, u"ProximityInteractions");
            const float origin[2] = {0, 0};
            FrameSetRect(panel, origin, size);
        });
        Settle();
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            FrameSetKeyRemap(FRAME_KEYS, m_saved.data());
        });
        GmProximitySetHost(nullptr);
        CFrameHarness::TearDown();
    }
    void Add(uint32_t agent, uint32_t action = WORLD_ACTION_TALK) {
        PxW().agents[agent] = {10.0f, action};
        Run([&] { FrameBroadcastWords(GM_PROXIMITY_UI_ADDED, {agent, action}); });
    }
    void Remove(uint32_t agent) {
        const uint32_t action = PxW().agents[agent].second;
        PxW().agents.erase(agent);
        Run([&] { FrameBroadcastWords(GM_PROXIMITY_UI_REMOVED, {agent, action}); });
    }
    void Command(uint32_t command) {
        Key(command == GM_PROXIMITY_KEY_CYCLE ? kCycleKey : kActivateKey);
        Settle();
    }
    // A left click on the row of a key.
    void ClickRow(uint32_t key) {
        DoubleClickOn([&] { return CtlFrameListGetItemFrameId(FrameGetChild(panel, 2), key); });
    }
    // The agents of the selection messages since the last call (0: none).
    std::vector<uint32_t> Selections() {
        std::vector<uint32_t> out;
        for (const RecordedUiMsg& msg : ui.TakeLike({}))
            if (msg.n == GM_PROXIMITY_UI_SELECTED)
                out.push_back(msg.words.at(0));
        return out;
    }
    unsigned Rows() {
        unsigned rows = 0;
        Run([&] {
            const FrameId list = FrameGetChild(panel, 2);
            for (uint32_t key = 0; key < 32; ++key)
                rows += CtlFrameListGetItemFrameId(list, key) != 0;
        });
        return rows;
    }
    static constexpr uint32_t kCycleKey = OS_KEY_F1 + 8;
    static constexpr uint32_t kActivateKey = OS_KEY_F1 + 9;
    FrameId parent = 0, panel = 0;
    CBroadcastRecorder ui{2};
    std::vector<uint32_t> m_saved;
};

TEST_F(GmProximityPanel, TheSelectionFollowsAdditionsCyclingAndRemovals) {
    Add(1);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{1})) << "the first entry at once, no pad";
    Add(2);
    Add(3);
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(Rows(), 3u);
    for (int i = 0; i < 3; ++i)
        Command(GM_PROXIMITY_KEY_CYCLE);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{2, 3, 1}));
    Command(GM_PROXIMITY_KEY_CYCLE);  // 2 selected (index 1)
    Selections();
    // The selected one goes: the entry moving into its place is selected.
    Remove(2);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{3}));
    // One before the selection goes: the index follows, nothing announced.
    Add(4);
    Remove(1);
    EXPECT_TRUE(Selections().empty());
    Command(GM_PROXIMITY_KEY_ACTIVATE);
    EXPECT_EQ(PxActivated(), (std::vector<std::array<uint32_t, 2>>{{3, 2}}));
    // The last one selected goes: the new last; the only one goes: none.
    Command(GM_PROXIMITY_KEY_CYCLE);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{4}));
    Remove(4);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{3}));
    Remove(3);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Rows(), 0u);
    // An agent the panel never listed changes nothing.
    Remove(99);
    Command(GM_PROXIMITY_KEY_CYCLE);
    Command(GM_PROXIMITY_KEY_ACTIVATE);
    EXPECT_TRUE(Selections().empty());
}

TEST_F(GmProximityPanel, ARowClickOrTheKeyActsOnlyOnAnAgentStillInView) {
    Add(5, WORLD_ACTION_INTERACT);
    Add(6, WORLD_ACTION_PICK_UP);  // no item agent behind it: an empty picture
    ClickRow(1);                   // the harness's double click: two presses, two acts
    EXPECT_EQ(PxActivated(), (std::vector<std::array<uint32_t, 2>>{{6, 3}, {6, 3}}));
    // The selected agent's view went before the tracker noticed.
    PxW().agents.erase(5);
    Command(GM_PROXIMITY_KEY_ACTIVATE);
    EXPECT_EQ(PxActivated().size(), 2u);
}

TEST_F(GmProximityPanel, TheGamepadModeSelectsTheFirstAndLeavingItClears) {
    Add(7);
    Add(8);
    Command(GM_PROXIMITY_KEY_CYCLE);
    Selections();
    Run([] {
        FrameEnableGamepad(true);
        const uint32_t words[2] = {0, FRAME_PAD_A};
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_DOWN, words, sizeof(words));
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_UP, words, sizeof(words));
        ASSERT_TRUE(FrameGamepadIsActive());
    });
    Settle();
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{7}));
    Tick(2000);
    Key(50);
    Settle();
    Run([] { ASSERT_FALSE(FrameGamepadIsActive()); });
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Rows(), 2u) << "the rows stay";
    // The panel's end announces no selection only when one was held.
    Run([this] {
        FrameDestroy(panel);
        FrameEnableGamepad(false);
    });
    EXPECT_TRUE(Selections().empty());
}

}  // namespace
