#include "Engine/Agent/AgentCellMap.h"

#include "tests/Engine/Agent/AgentTestWorld.h"

#include <gtest/gtest.h>

using namespace agenttest;

namespace {

TEST(AgMap, CellRectanglesOfAStandingAgent) {
    // Radius 40 at the origin reaches into the cells left of and below it.
    EXPECT_EQ(CAgent::CellRect(0.0f, 0.0f, 40.0f), (AgCellRect{-1, -1, 1, 1}));
    EXPECT_EQ(CAgent::CellRect(1000.0f, 3000.0f, 40.0f), (AgCellRect{0, 1, 1, 2}));
    EXPECT_EQ(CAgent::CellRect(2048.0f, 0.0f, 0.0f), (AgCellRect{0, -1, 2, 1}));
    EXPECT_EQ((AgCellRect{-1, 2, 3, 4}).Packed(), 0x040302ffu);
}

TEST(AgMap, BitsFollowTheClampedRectangleAndCellsShrink) {
    CAgMap map;
    map.SetDims(AgCellRect{-2, -2, 2, 2});
    AgCellRect stored = AG_CELL_RECT_EMPTY;
    // Reaching beyond the map: clamped before bits are set.
    EXPECT_TRUE(map.SetAgentRect(0, 100, &stored, AgCellRect{1, 1, 5, 5}));
    EXPECT_EQ(stored, (AgCellRect{1, 1, 2, 2}));
    EXPECT_TRUE(map.Cell(0, 1, 1).BitTest(100));
    EXPECT_EQ(map.Cell(0, 1, 1).Count(), 4u);
    EXPECT_FALSE(map.SetAgentRect(0, 100, &stored, AgCellRect{1, 1, 9, 9}));  // same once clamped
    // Zero width once clamped: in no cell, and the only agent's cell is empty.
    EXPECT_TRUE(map.SetAgentRect(0, 100, &stored, AgCellRect{3, 3, 6, 6}));
    EXPECT_TRUE(stored.IsEmpty());
    EXPECT_EQ(map.Cell(0, 1, 1).Count(), 0u);
    EXPECT_EQ(map.Cell(1, 1, 1).Count(), 0u);  // the other link untouched throughout
}

TEST(AgMap, QueryIsTheUnionOfTheCoveredCells) {
    CAgMap map;
    map.SetDims(AgCellRect{0, 0, 4, 4});
    AgCellRect a = AG_CELL_RECT_EMPTY, b = AG_CELL_RECT_EMPTY, c = AG_CELL_RECT_EMPTY;
    map.SetAgentRect(1, 3, &a, AgCellRect{0, 0, 1, 1});
    map.SetAgentRect(1, 70, &b, AgCellRect{1, 1, 3, 3});
    map.SetAgentRect(1, 5, &c, AgCellRect{3, 3, 4, 4});
    CBitArray out;
    out.SetBit(999, true);  // the query replaces what was there
    map.Query(&out, 1, AgCellRect{-5, -5, 2, 2});
    EXPECT_TRUE(out.BitTest(3));
    EXPECT_TRUE(out.BitTest(70));
    EXPECT_FALSE(out.BitTest(5));
    EXPECT_FALSE(out.BitTest(999));
    map.Query(&out, 0, AgCellRect{0, 0, 4, 4});
    EXPECT_EQ(out.Count(), 0u);
}

class AgNotify : public AgentWorldTest {};

// Events posted by procedures during the second pass wait for the next
// flush; everything posted before the flush began is delivered in order.
TEST_F(AgNotify, FlushDeliversWhatWasPostedBeforeItInTwoPasses) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    ASSERT_TRUE(AgentSrvCreate(Standing(2, 300.0f, 100.0f)));
    Log().clear();
    CAgNotify& notify = Context().notifyQueue;
    static AgentContext* s_context;
    s_context = &Context();
    auto repost = [](const AgentNotifyInfo* info) {
        RecordNotify(info);
        if (info->cookie < 3)
            s_context->notifyQueue.Post(*s_context, AGENT_NOTIFY_SERVER, info->agent, info->agent,
                                        info->cookie + 1);
    };
    notify.Subscribe(1, repost, reinterpret_cast<void*>(16));
    notify.Post(Context(), AGENT_NOTIFY_SERVER, 1, 1, 0);  // current queue
    notify.Post(Context(), AGENT_NOTIFY_SERVER, 2, 2, 0);
    notify.Flush(Context());
    std::vector<std::string> want = {"notify kind=2 agent=1 def=1 agent2=1 cookie=0",
                                     "notify kind=2 agent=2 def=1 agent2=2 cookie=0"};
    EXPECT_EQ(Log(), want);
    EXPECT_FALSE(notify.IsEmpty());
    notify.Flush(Context());
    want.push_back("notify kind=2 agent=1 def=1 agent2=1 cookie=1");
    EXPECT_EQ(Log(), want);
    notify.Flush(Context());
    notify.Flush(Context());
    EXPECT_TRUE(notify.IsEmpty());
    EXPECT_EQ(Log().back(), "notify kind=2 agent=1 def=1 agent2=1 cookie=3");
    notify.Subscribe(1, &RecordNotify, reinterpret_cast<void*>(16));
}

TEST_F(AgNotify, RemovedAgentsHearTheirRemovalOnceThenAreGone) {
    ASSERT_TRUE(AgentSrvCreate(Standing(7, 100.0f, 100.0f)));
    Log().clear();
    CAgent* sync = Context().world[WORLD_SYNC].agentArray[7];
    sync->RemoveFromWorld();
    Context().world[WORLD_ASYNC].agentArray[7]->RemoveFromWorld();
    // Removed but not yet delivered: invalid for the client, its definition still known.
    EXPECT_FALSE(AgentIsValid(7));
    uint32_t def = 0;
    void* user = nullptr;
    EXPECT_TRUE(AgentGetDef(7, &def, &user));
    EXPECT_EQ(def, 1u);
    // Events about a destroying agent are dropped.
    Context().notifyQueue.Post(Context(), AGENT_NOTIFY_SERVER, 7, 7, 5);
    AgentAdvanceTime(0);
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=1 agent=7 def=1 agent2=0 cookie=0"});
    EXPECT_FALSE(AgentGetDef(7, &def, &user));
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(Context().Find(WORLD_SYNC, 7), nullptr);
    EXPECT_EQ(Context().Find(WORLD_ASYNC, 7), nullptr);
    CheckInvariants();
}

}  // namespace
