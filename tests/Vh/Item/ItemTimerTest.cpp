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

#include <cstring>
#include <string>
#include <vector>

namespace {

// The callbacks of the timers append here and Take() empties it. SetUp() clears it too, because
// destroying timers in TearDown() can log cancels after a test's last Take().
std::vector<std::string> g_calls;

class CRecordingTimer : public CItemTimer {
protected:
    void OnDue(uint32_t key, uint32_t value) override {
        g_calls.push_back("timer " + std::to_string(key) + "=" + std::to_string(value) + " at " +
                          std::to_string(AgentGetServerTime()));
        // Destroying from inside the callback takes this timer out of its table. The entry being
        // fired has already left the pending list, so it logs no cancel of its own.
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
    // Timers, item state and agents go while the property context is still current. The context is
    // unset before it is destroyed.
    void TearDown() override {
        m_timers.DestroyAll();
        ItemCliReset();
        AgentClearAll(true);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    // The swap leaves the log empty, so each expectation sees just the calls made since the
    // previous Take().
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }
    // The queue the item timers are scheduled in. Tests read it to prove that no node stays
    // behind.
    static CAgTimerQueue& SyncQueue() {
        return AgentContextGet()->world[WORLD_SYNC].timerQueue;
    }

    PropContext* m_props = nullptr;
    // Members outlive TearDown(), which destroys the context, so TearDown() has to empty this
    // table itself.
    TItemTimerTable<CRecordingTimer> m_timers;
};

using Calls = std::vector<std::string>;

TEST_F(ItemTimerTest, EntriesFireInDueOrderAcrossTheClockWrap) {
    // 256 ms before the 32-bit clock wraps to 0, so a delay of 0x200 gives 0xffffff00 + 0x200 =
    // 0x100.
    ASSERT_TRUE(AgentSrvTimeSet(0xffffff00u));
    CRecordingTimer* timer = m_timers.Get(7);
    EXPECT_EQ(m_timers.Get(7), timer) << "one timer per id";
    EXPECT_EQ(timer->Id(), 7u);
    timer->Add(1, 0x200, 10);  // due 0x100, past the wrap
    timer->Add(2, 0x80, 20);   // due 0xffffff80
    timer->Add(3, 0x80, 30);   // the same time: runs before the older entry
    timer->Add(4, 0x180, 40);  // due 0x80
    // The earliest entry is chosen by distance from now, not by plain value: 0xffffff80 comes
    // before 0x80 and 0x100 although it is the larger number.
    EXPECT_EQ(timer->GetTargetMs(), 0xffffff80u);
    timer->Add(5, 0, 50);  // no delay: at once, nothing pending
    EXPECT_EQ(Take(), Calls{"timer 5=50 at 4294967040"});

    // One step to 0x200 passes every due time. Each callback still reads the clock at its own due
    // time: 0xffffff80 is 4294967168, 0x80 is 128 and 0x100 is 256.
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
    // Due time 0 is an ordinary time here and must not be taken for "nothing pending".
    timer->Add(1, 0x10, 1);  // due 0
    timer->Add(2, 0x20, 2);  // due 0x10
    timer->Add(1, 0x30, 3);  // due 0x20, a second entry of key 1
    timer->Cancel(9);
    EXPECT_TRUE(Take().empty()) << "a key that is not pending";
    timer->Cancel(1);
    EXPECT_EQ(Take(), Calls{"cancel 1=1"}) << "the first entry of the key";
    EXPECT_EQ(timer->GetTargetMs(), 0x10u) << "the node moves to the next entry";
    // This removes the entry due at 0x20, behind the head, so the target stays at 0x10.
    timer->Cancel(1);
    EXPECT_EQ(Take(), Calls{"cancel 1=3"});
    EXPECT_EQ(timer->GetTargetMs(), 0x10u);
    timer->Cancel(2);
    EXPECT_FALSE(timer->IsLinked()) << "cancelling the only entry unschedules the node";
    // The clock passes all three former due times, and the log holds just the last cancel: no
    // cancelled entry fires.
    AgentSrvAdvanceTime(0x100);
    EXPECT_EQ(Take(), Calls{"cancel 2=2"});
}

TEST_F(ItemTimerTest, DestroyAllCancelsEveryEntryAndLeavesTheTable) {
    CRecordingTimer* timer = m_timers.Get(4);
    timer->Add(1, 100, 1);
    timer->Add(2, 50, 2);
    m_timers.Get(5)->Add(3, 10, CRecordingTimer::DESTROY_ME);
    // Only the entry due at 10 fires. Timer 4 keeps its entries for 50 and 100.
    AgentSrvAdvanceTime(20);
    EXPECT_EQ(Take(), Calls{"timer 3=999 at 10"}) << "a timer may destroy itself when it fires";
    EXPECT_EQ(m_timers.Find(5), nullptr);
    timer->DestroyAll();
    // Cancels come in due order, 50 before 100, not in the order of the Add() calls.
    EXPECT_EQ(Take(), (Calls{"cancel 2=2", "cancel 1=1"}));
    EXPECT_EQ(m_timers.Find(4), nullptr);
    EXPECT_EQ(SyncQueue().Count(), 0u);
}

// Adds one known item and a recording fake of the view's services to the timer fixture, so a test
// can create agents for that item and read which calls reached the view.
class ItemAgentTest : public ItemTimerTest {
protected:
    void SetUp() override {
        ItemTimerTest::SetUp();
        ItemCliAgentInit();
        ItemCliReset();
        // The first word is the message id and the second the item id, as in the other records of
        // these tests.
        const uint32_t record[] = {350, ITEM, 100, 2, 1, 0, 0, 0, 0, 7};
        ItemCliRecv(record, nullptr);
        m_services.Take();
    }
    // A failed ASSERT in here leaves only this helper, and the calling test goes on.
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
        // A step of zero lets the world handle the creation without moving the clock, so the
        // reservation times below stay exact.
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

// Reservations: 309 reserves a detailed item for a time, the item's agent
// learns the assignee, and the reservation ends by itself, by 345, or by a
// second 309.
TEST_F(ItemAgentTest, AReservationReachesTheAgentAndEndsOnTime) {
    const uint32_t details[64] = {353, ITEM, 100, 2, 1};  // no modifier words
    ItemCliRecv(details, nullptr);
    ASSERT_TRUE(ItemClient::ItemFind(ITEM)->IsDetailHigh());
    // The duration travels as the bits of a float in a 32-bit word; 2.0f becomes 0x40000000.
    auto reserve = [](uint32_t itemId, uint32_t assignee, float seconds) {
        uint32_t bits;
        memcpy(&bits, &seconds, sizeof(bits));
        const uint32_t record[] = {309, itemId, assignee, bits};
        ItemCliRecv(record, nullptr);
    };
    reserve(ITEM, 77, 2.0f);
    Create(51, ITEM);
    m_services.Take();
    uint32_t assignee = 0;
    ASSERT_TRUE(ItemCliAssignFind(ITEM, &assignee));
    EXPECT_EQ(assignee, 77u);
    // An agent created while the reservation runs gets the assignee right after its creation. The
    // item now names agent 52, which receives the later updates.
    Create(52, ITEM);
    EXPECT_EQ(m_services.Take(),
              (std::vector<std::string>{"agentItemCreate 52 12", "agentItemSetAssignee 52 77"}));

    reserve(ITEM, 78, 1.0f);  // the first reservation ends before the second
    EXPECT_EQ(m_services.Take(), std::vector<std::string>{"agentItemSetAssignee 52 0"});
    // 1.0 s is 1000 ms: at 999 the reservation still holds, and one more millisecond ends it.
    AgentSrvAdvanceTime(999);
    EXPECT_TRUE(ItemCliAssignFind(ITEM, nullptr));
    AgentSrvAdvanceTime(1);
    EXPECT_FALSE(ItemCliAssignFind(ITEM, nullptr));
    EXPECT_EQ(m_services.Take(), std::vector<std::string>{"agentItemSetAssignee 52 0"});
    // The replaced two-second reservation would be due later, so an empty queue shows that its
    // entry went with it.
    EXPECT_TRUE(SyncQueue().Count() == 0u);

    // 345 lifts a reservation and clears item flag 0x2000.
    reserve(ITEM, 79, 60.0f);
    ItemClient::ItemFind(ITEM)->data.flags |= 0x2000;
    const uint32_t lift[] = {345, ITEM, 5};
    ItemCliRecv(lift, nullptr);
    EXPECT_FALSE(ItemCliAssignFind(ITEM, nullptr));
    EXPECT_EQ(ItemClient::ItemFind(ITEM)->data.flags & 0x2000, 0u);
    EXPECT_EQ(SyncQueue().Count(), 0u);
}

TEST_F(ItemAgentTest, ReservationsFromTheServerAreChecked) {
    CLogCapture log;
    // No such item, and an item without details: refused with an error.
    for (uint32_t itemId : {4000u, ITEM}) {
        // The time is a valid 2.0f, so the refusal comes from the item alone.
        const uint32_t record[] = {309, itemId, 7, 0x40000000u};
        ItemCliRecv(record, nullptr);
        EXPECT_FALSE(ItemCliAssignFind(itemId, nullptr));
    }
    const uint32_t lift[] = {345, 4000, 0};
    ItemCliRecv(lift, nullptr);
    size_t errors = 0;
    for (const auto& line : log.Drain())
        errors += line.first == LOG_ERROR;
    // Two refused 309 records and one 345 for an unknown item.
    EXPECT_EQ(errors, 3u);

    // A time that is not a number, negative or endless: no reservation, or
    // one the timer can hold.
    const uint32_t details[64] = {353, ITEM, 100, 2, 1};  // no modifier words
    ItemCliRecv(details, nullptr);
    // A quiet NaN and -1.0f. Neither may leave a reservation or the item's assigned flag behind.
    for (uint32_t bits : {0x7fc00000u, 0xbf800000u}) {
        const uint32_t record[] = {309, ITEM, 7, bits};
        ItemCliRecv(record, nullptr);
        EXPECT_FALSE(ItemCliAssignFind(ITEM, nullptr)) << std::hex << bits;
        EXPECT_EQ(ItemClient::ItemFind(ITEM)->internalFlags & ItemClient::ITEM_INTERNAL_ASSIGNED,
                  0u);
    }
    // Positive infinity is accepted, and the reset then has to remove its pending timer.
    const uint32_t endless[] = {309, ITEM, 7, 0x7f800000u};
    ItemCliRecv(endless, nullptr);
    EXPECT_TRUE(ItemCliAssignFind(ITEM, nullptr));
    ItemCliReset();
    EXPECT_EQ(SyncQueue().Count(), 0u);
}

TEST_F(ItemAgentTest, AnAgentNamingNoItemIsLoggedAndNotShown) {
    CLogCapture log;
    Create(52, 4000);
    EXPECT_TRUE(m_services.Take().empty());
    bool logged = false;
    for (const auto& [severity, text] : log.Drain())
        logged |= severity == LOG_ERROR && text.find(u"4000") != std::u16string::npos;
    EXPECT_TRUE(logged);
    // The agent keeps the item id it was created with, even though no such item exists.
    EXPECT_EQ(ItemCliGetAgentItem(52), 4000u);
    ASSERT_TRUE(AgentSrvDestroy(52));
    AgentSrvAdvanceTime(0);
    // The view never heard of this agent, so its removal is not reported either.
    EXPECT_TRUE(m_services.Take().empty());
}

TEST_F(ItemAgentTest, TheAgentItemQueryAssertsOnOtherAgents) {
    // The threadsafe style runs the test binary anew for the dying child instead of relying on a
    // bare fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ItemCliGetAgentItem(53), Literal("result"));
}

}  // namespace
