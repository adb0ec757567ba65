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
