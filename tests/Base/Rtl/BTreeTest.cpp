/*
 * Exercises the B-tree through insertion with splits, removal with merges, exact and partial-key
 * lookup, and iteration both ways. The tree orders fixed-size elements with a caller-supplied
 * comparison, so the comparers here decide what counts as equal. Validate checks the structure
 * after changes, while Depth and RootCount expose its shape. An iterator standing on an element
 * blocks changes to the tree until it is reset or walks off the end.
 */
#include "Base/Rtl/BTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// A free extent as the archive keeps them, ordered by size, then offset.
struct Extent {
    uint64_t offset;
    uint32_t size;
};

// The sign comes from comparisons, not subtraction, since a 64-bit offset difference might not fit
// in an int. Size decides first: size 512 at offset 8192 sorts before size 1024 at offset 0.
int CompareSizeOffset(const void* a, const void* b, void*) {
    auto* x = static_cast<const Extent*>(a);
    auto* y = static_cast<const Extent*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

// Partial key: the size alone.
int CompareSize(const void* a, const void* b, void*) {
    auto* x = static_cast<const Extent*>(a);
    auto* y = static_cast<const Extent*>(b);
    return x->size < y->size ? -1 : x->size > y->size ? 1 : 0;
}

int CompareInt(const void* a, const void* b, void*) {
    int x = *static_cast<const int*>(a);
    int y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Walks on to the null past the last element, which also takes the iterator off the tree.
std::vector<int> Forward(BTree& tree) {
    std::vector<int> out;
    BTreeIter it(true);
    for (void* e = it.First(&tree); e; e = it.Next())
        out.push_back(*static_cast<int*>(e));
    return out;
}

std::vector<int> Backward(BTree& tree) {
    std::vector<int> out;
    BTreeIter it;
    for (void* e = it.Last(&tree); e; e = it.Prev())
        out.push_back(*static_cast<int*>(e));
    return out;
}

void InsertInts(BTree& tree, int from, int to) {
    for (int i = from; i < to; ++i)
        tree.Insert(&i);
}

}  // namespace

TEST(BTree, SeventeenthElementSplitsTheRoot) {
    BTree tree(CompareInt, sizeof(int));
    // Sixteen elements still fit in a single root node; the next insert splits it into 0 to 7 and
    // 9 to 16, with 8 moved up into the root.
    InsertInts(tree, 0, 16);
    EXPECT_EQ(tree.Depth(), 1u);
    EXPECT_EQ(tree.RootCount(), 16u);
    int v = 16;
    tree.Insert(&v);
    EXPECT_EQ(tree.Depth(), 2u);
    EXPECT_EQ(tree.RootCount(), 1u);  // two halves of 8 (Validate checks the minimum)
    EXPECT_TRUE(tree.Validate());
    EXPECT_EQ(tree.Count(), 17u);
}

TEST(BTree, RemovingFromMinimalNodesMergesAndDropsALevel) {
    BTree tree(CompareInt, sizeof(int));
    InsertInts(tree, 0, 17);
    ASSERT_EQ(tree.Depth(), 2u);
    // Taking 3 leaves 7 elements on the left, below the minimum of 8, and the right node has none
    // to spare. Merging gives 7 + 1 from the root + 8 = 16, so the tree is one node again.
    int v = 3;
    EXPECT_TRUE(tree.Remove(&v));
    EXPECT_TRUE(tree.Validate());
    EXPECT_EQ(tree.Depth(), 1u);
    EXPECT_EQ(tree.RootCount(), 16u);
    EXPECT_EQ(tree.Find(&v), nullptr);
    v = 99;
    EXPECT_FALSE(tree.Remove(&v));
    EXPECT_EQ(tree.Count(), 16u);
}

TEST(BTree, RemovingAnInnerElement) {
    BTree tree(CompareInt, sizeof(int));
    InsertInts(tree, 0, 17);
    int middle = 8;  // the root's only element after the split
    EXPECT_TRUE(tree.Remove(&middle));
    EXPECT_TRUE(tree.Validate());
    std::vector<int> want;
    for (int i = 0; i < 17; ++i)
        if (i != 8)
            want.push_back(i);
    EXPECT_EQ(Forward(tree), want);
}

TEST(BTree, FindWithPartialKeyAndLowerBound) {
    BTree tree(CompareSizeOffset, sizeof(Extent));
    for (uint32_t i = 0; i < 200; ++i) {
        // Sizes cycle through 512 to 10240, so each of the 20 sizes occurs ten times at different
        // offsets.
        Extent e{uint64_t(i) * 4096, (i % 20 + 1) * 512};
        tree.Insert(&e);
    }
    ASSERT_TRUE(tree.Validate());

    // CompareSize ignores the offset, so any of the ten extents of 1536 bytes may be returned and
    // only the size is checked. A partial comparer works here because size is the leading sort
    // key.
    Extent key{0, 3 * 512};
    auto* found = static_cast<Extent*>(tree.Find(&key, CompareSize, nullptr));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 3u * 512);

    // No size equals 777, so Find fails, while LowerBound moves up to 1024, whose lowest offset is
    // 4096, from i = 1.
    key = Extent{0, 777};
    EXPECT_EQ(tree.Find(&key, CompareSize, nullptr), nullptr);
    // Best fit: the smallest size not below the request, lowest offset first.
    auto* fit = static_cast<Extent*>(tree.LowerBound(&key, CompareSizeOffset, nullptr));
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->size, 1024u);
    EXPECT_EQ(fit->offset, 1u * 4096);

    key = Extent{0, 20 * 512 + 1};
    EXPECT_EQ(tree.LowerBound(&key, CompareSizeOffset, nullptr), nullptr);

    Extent exact{199 * 4096, 20 * 512};
    auto* same = static_cast<Extent*>(tree.Find(&exact));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->offset, exact.offset);
}

TEST(BTree, EqualElementsAreKeptInInsertionOrder) {
    // Ordered by size only: equal sizes keep their insertion order.
    BTree tree(CompareSize, sizeof(Extent));
    for (uint32_t i = 0; i < 40; ++i) {
        Extent e{i, 5};
        tree.Insert(&e);
    }
    Extent other{1000, 1};
    tree.Insert(&other);
    ASSERT_TRUE(tree.Validate());
    BTreeIter it(true);
    auto* e = static_cast<Extent*>(it.First(&tree));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, 1000u);
    for (uint64_t want = 0; want < 40; ++want) {
        e = static_cast<Extent*>(it.Next());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->offset, want);
    }
    EXPECT_EQ(it.Next(), nullptr);

    Extent key{0, 5};
    // Each Remove takes one of the equal elements, not all. The first drops the count from 41 to
    // 40, which is the starting value of left.
    for (unsigned left = 40; left > 0; --left) {
        ASSERT_TRUE(tree.Remove(&key));
        EXPECT_EQ(tree.Count(), left);  // 'other' stays
        ASSERT_TRUE(tree.Validate());
    }
    EXPECT_EQ(tree.Find(&key), nullptr);
    EXPECT_NE(tree.Find(&other), nullptr);
}

TEST(BTree, IteratorLastRegistersWithTheTree) {
    BTree tree(CompareInt, sizeof(int));
    BTreeIter it;
    EXPECT_EQ(it.Last(&tree), nullptr);
    int v = 1;
    tree.Insert(&v);  // nothing was registered
    tree.Clear();

    std::vector<int> order(100);
    // 37 and 100 share no factor, so this yields every value from 0 to 99 once, out of order.
    for (int i = 0; i < 100; ++i)
        order[i] = (i * 37) % 100;
    for (int x : order)
        tree.Insert(&x);
    auto* last = static_cast<int*>(it.Last(&tree));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 99);
    // Each call dies in a child process, so the parent's tree keeps its 100 elements and the final
    // count is 101.
    EXPECT_DEATH(tree.Insert(&v), "!m_iterators");
    EXPECT_DEATH(tree.Remove(&v), "!m_iterators");
    EXPECT_DEATH(tree.Clear(), "!m_iterators");
    it.Reset();
    v = 100;
    tree.Insert(&v);
    EXPECT_EQ(tree.Count(), 101u);
}

TEST(BTree, WalkingOffTheEndDeregisters) {
    BTree tree(CompareInt, sizeof(int));
    InsertInts(tree, 0, 50);
    BTreeIter it(true);
    int n = 0;
    for (void* e = it.First(&tree); e; e = it.Next())
        ++n;
    EXPECT_EQ(n, 50);
    // The iterator is still in scope; this insert succeeds only because Next returned null and
    // ended the registration.
    int v = 50;
    tree.Insert(&v);
    EXPECT_TRUE(tree.Validate());
}

TEST(BTreeDeathTest, IteratorDirectionIsFixed) {
    BTree tree(CompareInt, sizeof(int));
    BTreeIter forward(true);
    EXPECT_DEATH(forward.Last(&tree), "!m_forward");
}

// Random insert/remove sequences against std::multiset, with many duplicates.
TEST(BTree, RandomSequencesMatchMultiset) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        // Odd seeds draw from 200 values and pile up duplicates; even seeds draw from 5000 and
        // give more distinct elements.
        int range = seed % 2 ? 200 : 5000;
        BTree tree(CompareInt, sizeof(int));
        std::multiset<int> model;
        for (int step = 0; step < 6000; ++step) {
            int v = int(rng() % unsigned(range));
            // Phases: grow, then mostly shrink, then mixed.
            unsigned insertPercent = step < 2500 ? 75 : step < 4500 ? 30 : 50;
            if (rng() % 100 < insertPercent) {
                auto* copy = static_cast<int*>(tree.Insert(&v));
                ASSERT_EQ(*copy, v);
                model.insert(v);
            } else {
                bool had = model.count(v) != 0;
                ASSERT_EQ(tree.Remove(&v), had) << "seed " << seed << " step " << step;
                // Erases through an iterator because erase by value would drop every duplicate,
                // while Remove takes just one.
                if (had)
                    model.erase(model.find(v));
            }
            int probe = int(rng() % unsigned(range));
            void* found = tree.Find(&probe);
            ASSERT_EQ(found != nullptr, model.count(probe) != 0);
            if (found) {
                ASSERT_EQ(*static_cast<int*>(found), probe);
            }
            auto lower = model.lower_bound(probe);
            void* bound = tree.LowerBound(&probe, CompareInt, nullptr);
            ASSERT_EQ(bound != nullptr, lower != model.end());
            if (bound) {
                ASSERT_EQ(*static_cast<int*>(bound), *lower);
            }
            if (step % 500 == 0) {
                ASSERT_TRUE(tree.Validate()) << "seed " << seed << " step " << step;
            }
        }
        ASSERT_TRUE(tree.Validate());
        ASSERT_EQ(tree.Count(), model.size());
        std::vector<int> want(model.begin(), model.end());
        EXPECT_EQ(Forward(tree), want);
        std::vector<int> reversed(model.rbegin(), model.rend());
        EXPECT_EQ(Backward(tree), reversed);

        // Empty it completely, in random order.
        std::vector<int> rest(model.begin(), model.end());
        // Shuffling spreads the removals over the whole tree; once emptied it must report depth 0,
        // not an empty root.
        std::shuffle(rest.begin(), rest.end(), rng);
        for (int v : rest)
            ASSERT_TRUE(tree.Remove(&v));
        EXPECT_EQ(tree.Count(), 0u);
        EXPECT_EQ(tree.Depth(), 0u);
        EXPECT_TRUE(tree.Validate());
    }
}
