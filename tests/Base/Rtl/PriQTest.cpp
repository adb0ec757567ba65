#include "Base/Rtl/PriQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

// Entries that derive from their node (the timer layout).
struct TimeEntry : TPriQNodeP<uint32_t> {
    int id = 0;
};

struct TimeQueue : TPriQ<TimeEntry, uint32_t, PriQTimeBefore> {
    TimeQueue() {
        SetBaseNode();
    }
};

// Entries that embed their node as a member, largest value on top (the
// scratch-buffer pool's order).
struct BufEntry {
    int id = 0;
    TPriQNodeP<uint32_t> node;
};
using BufQueue = TPriQ<BufEntry, uint32_t, std::greater<uint32_t>>;
using UnsetQueue = TPriQ<BufEntry, uint32_t>;

template <class Q, class E>
void ExpectConsistent(Q& queue, unsigned count, std::function<TPriQNode&(E*)> nodeOf) {
    ASSERT_EQ(queue.Count(), count);
    for (unsigned i = 0; i < queue.Count(); ++i) {
        E* entry = queue[i];
        EXPECT_TRUE(nodeOf(entry).IsLinked());
        EXPECT_EQ(nodeOf(entry).Index(), i);
        if (i > 0) {
            EXPECT_FALSE(Q::BeforeP(queue.Priority(entry), queue.Priority(queue[(i - 1) / 2])))
                << "entry " << i << " comes before its parent";
        }
    }
}

TEST(PriQTest, RandomOperationsKeepHeapAndNodesConsistent) {
    std::mt19937 random(7);
    TimeQueue queue;
    std::vector<TimeEntry> entries(200);
    for (unsigned i = 0; i < entries.size(); ++i)
        entries[i].id = int(i);
    auto nodeOf = [](TimeEntry* e) -> TPriQNode& { return *e; };
    unsigned linked = 0;
    for (int step = 0; step < 5000; ++step) {
        TimeEntry& e = entries[random() % entries.size()];
        // Priorities around the wrap of the clock, spanning far less than 2^31.
        uint32_t priority = 0xfffff000u + uint32_t(random() % 0x2000);
        switch (random() % 3) {
            case 0:
                if (!e.IsLinked()) {
                    e.m_priority = priority;
                    queue.Insert(&e);
                    ++linked;
                }
                break;
            case 1:
                if (e.IsLinked()) {
                    queue.Remove(&e);
                    --linked;
                    EXPECT_FALSE(e.IsLinked());
                    EXPECT_EQ(e.Index(), 0u);
                }
                break;
            default:
                queue.SetPriority(&e, priority);
                break;
        }
        ExpectConsistent<TimeQueue, TimeEntry>(queue, linked, nodeOf);
    }
    // Popping yields non-decreasing times by signed difference.
    uint32_t last = queue.Top() ? queue.Top()->m_priority : 0;
    while (TimeEntry* top = queue.Pop()) {
        EXPECT_LE(int32_t(last - top->m_priority), 0);
        last = top->m_priority;
    }
}

TEST(PriQTest, TimesAcrossTheWrapComeInSignedOrder) {
    TimeQueue queue;
    TimeEntry late, early;
    late.m_priority = 0x00000010;
    early.m_priority = 0xfffffff0;
    queue.Insert(&late);
    queue.Insert(&early);
    EXPECT_EQ(queue.Pop(), &early);
    EXPECT_EQ(queue.Pop(), &late);
}

TEST(PriQTest, RemovalEdgeCases) {
    TimeQueue queue;
    TimeEntry only;
    only.m_priority = 5;
    queue.Insert(&only);
    queue.Remove(0u);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(only.IsLinked());
    EXPECT_EQ(only.Index(), 0u);

    // Heap [1, 50, 2, 60, 70, 3]: removing 60 (index 3) moves the last
    // entry 3 there, which comes before its new parent 50 and sifts up.
    TimeEntry e[6];
    uint32_t priorities[6] = {1, 50, 2, 60, 70, 3};
    for (int i = 0; i < 6; ++i) {
        e[i].id = i;
        e[i].m_priority = priorities[i];
        queue.Insert(&e[i]);
    }
    ASSERT_EQ(queue[3], &e[3]);
    queue.Remove(&e[3]);
    EXPECT_EQ(queue[1], &e[5]);
    EXPECT_EQ(queue[3], &e[1]);
    // Removing the last array element moves nothing.
    TimeEntry* last = queue[queue.Count() - 1];
    TimeEntry* first = queue[0];
    queue.Remove(last);
    EXPECT_EQ(queue[0], first);
    EXPECT_EQ(queue.Count(), 4u);
    queue.Clear();
}

TEST(PriQTest, TiesKeepTheOlderEntryAboveAndPreferTheLeftChild) {
    TimeQueue queue;
    TimeEntry one, a, b, nine;
    one.m_priority = 1;
    a.m_priority = b.m_priority = 5;
    nine.m_priority = 9;
    queue.Insert(&a);
    queue.Insert(&b);
    EXPECT_EQ(queue.Top(), &a);  // a new equal entry never rises above
    queue.Remove(&a);
    queue.Remove(&b);

    queue.Insert(&one);
    queue.Insert(&a);
    queue.Insert(&b);
    queue.Insert(&nine);  // heap [1, a, b, 9]
    queue.Pop();
    // 9 sinks; between the equal children the left one (a) rises.
    EXPECT_EQ(queue[0], &a);
    EXPECT_EQ(queue[1], &nine);
    EXPECT_EQ(queue[2], &b);
    queue.Clear();
}

TEST(PriQTest, MemberNodesLargestFirstAndPriorityChanges) {
    BufQueue queue(&BufEntry::node);
    BufEntry e[4];
    for (int i = 0; i < 4; ++i) {
        e[i].id = i;
        e[i].node.m_priority = uint32_t(10 * (i + 1));
        queue.Insert(&e[i]);
    }
    EXPECT_EQ(queue.Top(), &e[3]);
    queue.SetPriority(&e[0], 100);
    EXPECT_EQ(queue.Top(), &e[0]);
    queue.SetPriority(&e[0], 100);  // unchanged: nothing moves
    EXPECT_EQ(queue.Top(), &e[0]);
    BufEntry loose;
    queue.SetPriority(&loose, 7);  // an unlinked entry only stores it
    EXPECT_EQ(loose.node.m_priority, 7u);
    EXPECT_FALSE(loose.node.IsLinked());
    queue.Clear();
}

TEST(PriQTest, DestroyingALinkedEntryRemovesIt) {
    TimeQueue queue;
    TimeEntry keep;
    keep.m_priority = 2;
    queue.Insert(&keep);
    {
        TimeEntry* gone = new TimeEntry;
        gone->m_priority = 1;
        queue.Insert(gone);
        EXPECT_EQ(queue.Top(), gone);
        delete gone;
    }
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue.Top(), &keep);
    queue.Clear();
}

TEST(PriQTest, ClearUnlinksEveryEntryAndKeepsTheirData) {
    TimeQueue queue;
    TimeEntry e[5];
    for (int i = 0; i < 5; ++i) {
        e[i].id = 40 + i;
        e[i].m_priority = uint32_t(5 - i);
        queue.Insert(&e[i]);
    }
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Alloc(), 0u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(e[i].IsLinked());
        EXPECT_EQ(e[i].Index(), 0u);
        EXPECT_EQ(e[i].id, 40 + i);
        EXPECT_EQ(e[i].m_priority, uint32_t(5 - i));
    }
}

TEST(PriQTest, RemovalNeverShrinksStorage) {
    TimeQueue queue;
    std::vector<TimeEntry> e(100);
    for (unsigned i = 0; i < e.size(); ++i) {
        e[i].m_priority = i;
        queue.Insert(&e[i]);
    }
    unsigned alloc = queue.Alloc();
    while (queue.Pop()) {
    }
    EXPECT_EQ(queue.Alloc(), alloc);
}

TEST(PriQDeathTest, MisuseAsserts) {
    EXPECT_DEATH(
        {
            TimeQueue queue;
            TimeEntry e;
            queue.Insert(&e);
            queue.Insert(&e);
        },
        "!priority->IsLinked\\(\\)");
    EXPECT_DEATH(
        {
            TimeQueue queue;
            queue.SetLinkOffset(0);
        },
        "m_linkOffset == LINK_OFFSET_UNINIT");
    EXPECT_DEATH(
        {
            UnsetQueue queue;
            BufEntry e;
            queue.Insert(&e);
        },
        "m_linkOffset != LINK_OFFSET_UNINIT");
    EXPECT_DEATH(
        {
            TimeQueue queue;
            queue.Remove(0u);
        },
        "index < m_count");
}

}  // namespace
