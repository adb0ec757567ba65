// Item timers on the server world's timer queue (order, cancel and destroy,
// across the wrap of the server clock) and the item agents' link between
// the agent world, the items and the agent view.
#include "Vh/Item/ItemCliInt.h"
#include "Vh/Item/ItemTimer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Item/ItemServicesFake.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

class CRecordingTimer : public CItemTimer {
protected:
    void OnDue(uint32_t key, uint32_t value) override {
        g_calls.push_back("timer " + std::to_string(key) + "=" + std::to_string(value) + " at " +
                          std::to_string(AgentGetServerTime()));
        if (value == DESTROY_ME)
            DestroyAll();
    }
    void OnCancel(uint32_t key, uint32_t value) override {
        g_calls.push_back("cancel " + std::to_string(key) + "=" + std::to_string(value));
    }

public:
    static constexpr uint32_t DESTROY_ME = 999;
};

class ItemTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ASSERT_TRUE(AgentSetWorldDims(MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}));
    }
    void TearDown() override {
        m_timers.DestroyAll();
        ItemCliReset();
        AgentClearAll(true);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }
    static CAgTimerQueue& SyncQueue() {
        return AgentContextGet()->world[WORLD_SYNC].timerQueue;
    }

    PropContext* m_props = nullptr;
    TItemTimerTable<CRecordingTimer> m_timers;
};

using Calls = std::vector<std::string>;

TEST_F(ItemTimerTest, EntriesFireInDueOrderAcrossTheClockWrap) {
    ASSERT_TRUE(AgentSrvTimeSet(0xffffff00u));
    CRecordingTimer* timer = m_timers.Get(7);
    EXPECT_EQ(m_timers.Get(7), timer) << "one timer per id";
    EXPECT_EQ(timer->Id(), 7u);
    timer->Add(1, 0x200, 10);  // due 0x100, past the wrap
    timer->Add(2, 0x80, 20);   // due 0xffffff80
    timer->Add(3, 0x80, 30);   // the same time: runs before the older entry
    timer->Add(4, 0x180, 40);  // due 0x80
    EXPECT_EQ(timer->GetTargetMs(), 0xffffff80u);
    timer->Add(5, 0, 50);  // no delay: at once, nothing pending
    EXPECT_EQ(Take(), Calls{"timer 5=50 at 4294967040"});

    AgentSrvAdvanceTime(0x300);
    EXPECT_EQ(Take(), (Calls{"timer 3=30 at 4294967168", "timer 2=20 at 4294967168",
                             "timer 4=40 at 128", "timer 1=10 at 256"}));
    EXPECT_FALSE(timer->IsPending());
    EXPECT_FALSE(timer->IsLinked()) << "an empty timer leaves the queue";
    EXPECT_TRUE(SyncQueue().IsConsistent());
}

TEST_F(ItemTimerTest, CancelMovesTheNodeAcrossTheWrap) {
    ASSERT_TRUE(AgentSrvTimeSet(0xfffffff0u));
    CRecordingTimer* timer = m_timers.Get(3);
    timer->Add(1, 0x10, 1);  // due 0
    timer->Add(2, 0x20, 2);  // due 0x10
    timer->Add(1, 0x30, 3);  // due 0x20, a second entry of key 1
    timer->Cancel(9);
    EXPECT_TRUE(Take().empty()) << "a key that is not pending";
    timer->Cancel(1);
    EXPECT_EQ(Take(), Calls{"cancel 1=1"}) << "the first entry of the key";
    EXPECT_EQ(timer->GetTargetMs(), 0x10u) << "the node moves to the next entry";
    timer->Cancel(1);
    EXPECT_EQ(Take(), Calls{"cancel 1=3"});
    EXPECT_EQ(timer->GetTargetMs(), 0x10u);
    timer->Cancel(2);
    EXPECT_FALSE(timer->IsLinked()) << "cancelling the only entry unschedules the node";
    AgentSrvAdvanceTime(0x100);
    EXPECT_EQ(Take(), Calls{"cancel 2=2"});
}

TEST_F(ItemTimerTest, DestroyAllCancelsEveryEntryAndLeavesTheTable) {
    CRecordingTimer* timer = m_timers.Get(4);
    timer->Add(1, 100, 1);
    timer->Add(2, 50, 2);
    m_timers.Get(5)->Add(3, 10, CRecordingTimer::DESTROY_ME);
    AgentSrvAdvanceTime(20);
    EXPECT_EQ(Take(), Calls{"timer 3=999 at 10"}) << "a timer may destroy itself when it fires";
    EXPECT_EQ(m_timers.Find(5), nullptr);
    timer->DestroyAll();
    EXPECT_EQ(Take(), (Calls{"cancel 2=2", "cancel 1=1"}));
    EXPECT_EQ(m_timers.Find(4), nullptr);
    EXPECT_EQ(SyncQueue().Count(), 0u);
}

class ItemAgentTest : public ItemTimerTest {
protected:
    void SetUp() override {
        ItemTimerTest::SetUp();
        ItemCliAgentInit();
        ItemCliReset();
        const uint32_t record[] = {350, ITEM, 100, 2, 1, 0, 0, 0, 0, 7};
        ItemCliRecv(record, nullptr);
        m_services.Take();
    }
    static void Create(uint32_t agent, uint32_t itemId) {
        AgentCreateInfo info{};
        info.agent = agent;
        info.agentDef = VH_AGENTDEF_ITEM;
        info.defParam = itemId;
        info.position = AgentPoint{100.0f, 100.0f, 0, 0};
        info.directionX = 1.0f;
        info.maxSpeed = 1.0f;
        info.moveSpeed = 1.0f;
        info.boundingRadius = 10.0f;
        info.pointTime = AgentGetServerTime();
        ASSERT_TRUE(AgentSrvCreate(info));
        AgentSrvAdvanceTime(0);
    }

    static constexpr uint32_t ITEM = 12;
    CItemServicesFake m_services;
};

TEST_F(ItemAgentTest, AnItemAgentLinksItsItemAndTheView) {
    Create(50, ITEM);
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"agentItemCreate 50 12"}));
    EXPECT_EQ(ItemClient::ItemFind(ITEM)->agentId, 50u);
    EXPECT_EQ(ItemCliGetAgentItem(50), ITEM);

    ASSERT_TRUE(AgentSrvDestroy(50));
    AgentSrvAdvanceTime(0);
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"agentItemRemove 50"}));
    EXPECT_EQ(ItemClient::ItemFind(ITEM)->agentId, 0u);
}

TEST_F(ItemAgentTest, AnAssignedItemPassesItsAssigneeAtOnce) {
    ItemClient::ItemFind(ITEM)->internalFlags |= ItemClient::ITEM_INTERNAL_ASSIGNED;
    m_services.SetAssignee(77);
    Create(51, ITEM);
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"agentItemCreate 51 12", "assignee 12",
                                                           "agentItemSetAssignee 51 77"}));
}

TEST_F(ItemAgentTest, AnAgentNamingNoItemIsLoggedAndNotShown) {
    CLogCapture log;
    Create(52, 4000);
    EXPECT_TRUE(m_services.Take().empty());
    bool logged = false;
    for (const auto& [severity, text] : log.Drain())
        logged |= severity == LOG_ERROR && text.find(u"4000") != std::u16string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(ItemCliGetAgentItem(52), 4000u);
    ASSERT_TRUE(AgentSrvDestroy(52));
    AgentSrvAdvanceTime(0);
    EXPECT_TRUE(m_services.Take().empty());
}

TEST_F(ItemAgentTest, TheAgentItemQueryAssertsOnOtherAgents) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ItemCliGetAgentItem(53), Literal("result"));
}

}  // namespace
