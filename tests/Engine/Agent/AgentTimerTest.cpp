/*
 * Checks a timer queue that runs its nodes by due time and then by id, on a 32-bit millisecond
 * clock. A test links Recorder nodes with Schedule; Advance runs those that fall due, and each
 * appends to the fixture's vector through the global g_runs before it leaves the queue or
 * reschedules itself. The results are therefore compared as lists of (clock, id) pairs.
 */
#include "Engine/Agent/AgentTimer.h"

#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A node that records (clock, id) when it runs, then leaves the queue or,
// `left` more times, reschedules itself `again` ms later.
std::vector<std::pair<uint32_t, uint32_t>>* g_runs = nullptr;

struct Recorder final : CAgTimerNode {
    Recorder(CAgTimerQueue& queue, uint32_t id) : m_q(queue) {
        m_tieBreak = id;
    }
    void OnTimer() override {
        g_runs->push_back({m_q.Time(), m_tieBreak});
        // With m_again = 5 and m_left = 2, a node due at 10 runs at 10, 15 and 20 and is then
        // removed. The default of -1 makes it run once.
        if (m_again >= 0 && m_left-- > 0)
            m_q.Schedule(this, m_q.Time() + uint32_t(m_again));
        else
            m_q.Remove(this);
    }
    CAgTimerQueue& m_q;
    int m_again = -1;
    int m_left = 0;
};

class AgTimer : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new fixture object, so the global must be pointed at its vector before
        // a node runs.
        g_runs = &m_runs;
    }
    std::vector<std::pair<uint32_t, uint32_t>> m_runs;
    CAgTimerQueue m_q;
};

TEST_F(AgTimer, RunsEachTimerAtItsOwnTimeTiesBySmallerId) {
    Recorder a(m_q, 9), b(m_q, 3), c(m_q, 5);
    m_q.Schedule(&a, 10);
    m_q.Schedule(&b, 10);
    m_q.Schedule(&c, 4);
    // -1 means that no timer is left; otherwise Advance returns the delay until the next one.
    EXPECT_EQ(m_q.Advance(25), -1);
    EXPECT_EQ(m_q.Time(), 25u);
    using Run = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(m_runs, (std::vector<Run>{{4, 5}, {10, 3}, {10, 9}}));
}

TEST_F(AgTimer, AdvanceReportsTheNextDelayAndZeroRunsDueTimers) {
    Recorder a(m_q, 1), b(m_q, 2);
    m_q.Schedule(&a, 0);
    m_q.Schedule(&b, 40);
    EXPECT_EQ(m_q.Advance(0), 40);
    EXPECT_EQ(m_runs.size(), 1u);
    EXPECT_EQ(m_q.Advance(39), 1);
    EXPECT_EQ(m_q.Advance(1), -1);
    EXPECT_EQ(m_runs.back(), (std::pair<uint32_t, uint32_t>{40, 2}));
}

TEST_F(AgTimer, SetTimeKeepsEveryDelay) {
    m_q.Advance(10000);
    Recorder a(m_q, 1), b(m_q, 2);
    m_q.Schedule(&a, 10100);
    m_q.Schedule(&b, 10300);
    m_q.SetTime(5000);
    // SetTime shifts the targets with the clock: 10100 was 100 ms ahead of 10000, so it becomes
    // 5100.
    EXPECT_EQ(a.GetTargetMs(), 5100u);
    EXPECT_EQ(b.GetTargetMs(), 5300u);
    EXPECT_TRUE(m_q.IsConsistent());
    EXPECT_EQ(m_q.Advance(100), 200);
}

TEST_F(AgTimer, OrdersAcrossTheClockWrap) {
    m_q.SetTime(0xfffffff0u);
    Recorder late(m_q, 1), early(m_q, 2);
    // 0x20 is 48 ms ahead of the clock and 0xfffffff8 only 8 ms, although a plain unsigned
    // comparison would put 0x20 first.
    m_q.Schedule(&late, 0x20);          // after the wrap
    m_q.Schedule(&early, 0xfffffff8u);  // before it
    m_q.Advance(0x40);
    using Run = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(m_runs, (std::vector<Run>{{0xfffffff8u, 2}, {0x20, 1}}));
    EXPECT_EQ(m_q.Time(), 0x30u);
}

TEST_F(AgTimer, ABurstAtOneTimePointIsNoRunaway) {
    // Agents created together all run at the same time point: far more than
    // the re-run limit of one node, and no assertion.
    std::vector<std::unique_ptr<Recorder>> nodes;
    for (uint32_t id = 1; id <= 5000; ++id) {
        nodes.push_back(std::make_unique<Recorder>(m_q, id));
        m_q.Schedule(nodes.back().get(), 63);
    }
    m_q.Advance(63);
    EXPECT_EQ(m_runs.size(), 5000u);
    EXPECT_EQ(m_runs.back().second, 5000u);
}

// Rescheduling with a delay of 0 keeps the node due at time 5. The large but finite m_left lets
// the loop end even if the assertion does not fire.
TEST_F(AgTimer, ANodeThatStaysDueWithoutEndIsAContractBreach) {
    EXPECT_DEATH(
        {
            Recorder loop(m_q, 1);
            loop.m_again = 0;
            loop.m_left = 1 << 20;
            m_q.Schedule(&loop, 5);
            m_q.Advance(5);
        },
        Literal("no further timer at a time point that ran too many"));
}

// Random schedules, moves and removals; the runs must come out in the
// order of (due time, id).
TEST_F(AgTimer, HeapAgreesWithAnOrderedReference) {
    uint64_t seed = 29;
    std::vector<std::unique_ptr<Recorder>> nodes;
    for (uint32_t id = 0; id < 300; ++id)
        nodes.push_back(std::make_unique<Recorder>(m_q, id));
    m_q.SetTime(0x80000000u - 5000);  // targets straddle a sign change
    uint32_t base = m_q.Time();
    for (int op = 0; op < 20000; ++op) {
        // Separate parts of one random number pick the node, the operation (one in four is a
        // removal) and the delay. Scheduling a linked node moves it.
        uint64_t r = SplitMix(&seed);
        Recorder* node = nodes[r % nodes.size()].get();
        if ((r >> 20) % 4 == 0) {
            if (node->IsLinked())
                m_q.Remove(node);
        } else {
            m_q.Schedule(node, base + uint32_t((r >> 32) % 100000));
        }
        if (op % 1000 == 0) {
            ASSERT_TRUE(m_q.IsConsistent());
        }
    }
    ASSERT_TRUE(m_q.IsConsistent());
    // Keyed by the delay from base, not the raw target, so the map's order is the expected run
    // order.
    std::map<std::pair<uint32_t, uint32_t>, Recorder*> reference;  // (delay, id)
    for (uint32_t id = 0; id < nodes.size(); ++id) {
        if (nodes[id]->IsLinked())
            reference[{nodes[id]->GetTargetMs() - base, id}] = nodes[id].get();
    }
    // Longer than the largest delay, 99999, so every linked node runs, and runs once.
    m_q.Advance(200000);
    ASSERT_EQ(m_runs.size(), reference.size());
    size_t i = 0;
    for (const auto& entry : reference) {
        EXPECT_EQ(m_runs[i].first, base + entry.first.first);
        EXPECT_EQ(m_runs[i].second, entry.first.second);
        ++i;
    }
}

}  // namespace
