// Box split sets and leaf chains: fresh and split sets, the checksum, the
// Moore order of the leaf list (fixed cases and seeded random sets), inline
// and chained storage, and block reuse.
#include "Engine/Map/Terrain/TrnBoxSet.h"
#include "Engine/Map/Terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Gives each test a fresh box set bound to its own chain buffer. The buffer is set up before the
// set is bound to it and freed after the set, whose Free may still have blocks to give back.
class TrnBoxSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnChainBufferInit(&m_buffer);
        m_set.Init();
        m_set.Bind(&m_buffer);
    }
    void TearDown() override {
        m_set.Free();
        TrnChainBufferFree(&m_buffer);
    }

    // Reads by index through Get, so the result is the same list whether the entries lie inline or
    // in chained blocks.
    std::vector<uint16_t> Leaves(const ChunkBoxSet& set) const {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < set.m_leaves.m_stored; ++i)
            out.push_back(set.m_leaves.Get(i));
        return out;
    }
    // Counts what is neither free nor block 0. Index 0 means no block and ends both chains and the
    // free list, so that block is never given out and is subtracted here.
    uint32_t BlocksInUse() const {
        uint32_t free = 0;
        for (uint16_t b = m_buffer.freeHead; b; b = m_buffer.blocks[b].next)
            ++free;
        return m_buffer.blocks.Count() - 1 - free;
    }

    // Further sets and chains made in the tests use this same buffer, so BlocksInUse counts the
    // blocks of them together.
    TrnChainBuffer m_buffer;
    ChunkBoxSet m_set;
};

// True when the boxes touch along an edge of some length; meeting at a corner is not enough. For
// squares from (0, 0) to (16, 16) and from (16, 16) to (32, 32) the x edges meet, but the y
// overlap would need 16 > 16.
bool ShareASide(uint32_t a, uint32_t b) {
    const TrnTables& t = g_trnTable;
    int ax0 = int(t.boxCorner[a].x), ay0 = int(t.boxCorner[a].y);
    int ax1 = ax0 + t.boxSize[a], ay1 = ay0 + t.boxSize[a];
    int bx0 = int(t.boxCorner[b].x), by0 = int(t.boxCorner[b].y);
    int bx1 = bx0 + t.boxSize[b], by1 = by0 + t.boxSize[b];
    bool overlapX = std::min(ax1, bx1) > std::max(ax0, bx0);
    bool overlapY = std::min(ay1, by1) > std::max(ay0, by0);
    return (overlapY && (ax1 == bx0 || bx1 == ax0)) || (overlapX && (ay1 == by0 || by1 == ay0));
}

}  // namespace

TEST_F(TrnBoxSetTest, FreshSetListsTheRootAlone) {
    EXPECT_EQ(m_set.m_leafCount, 1);
    EXPECT_EQ(m_set.m_checksum, 0u);
    // With nothing split, any box of the tree resolves to the root, from the first child down to
    // 1364, the last single cell.
    for (uint32_t b : {0u, 1u, 5u, 340u, 1364u})
        EXPECT_EQ(m_set.FindPresentBox(b), 0u) << b;
    m_set.BuildLeafList();
    EXPECT_EQ(Leaves(m_set), std::vector<uint16_t>{0});
    EXPECT_EQ(m_set.m_leaves.m_first, 0);
}

TEST_F(TrnBoxSetTest, SplitRootListsQuadrantsInMooreOrder) {
    m_set.SplitBox(0);
    EXPECT_EQ(m_set.m_leafCount, 4);
    // A split's term is the box xor the leaf count after the split, or'ed with the box shifted up
    // by 16. For the root that is 0 ^ 4 = 4.
    EXPECT_EQ(m_set.m_checksum, (0u ^ 4u) | 0u);
    const struct {
        uint32_t box, present;
    } cases[] = {{1, 1}, {4, 4}, {5, 1}, {21, 1}, {340, 4}, {1364, 4}};
    // Box b has the parent (b - 1) / 4, and the search climbs to the first box present. 1364 goes
    // over 340, 84 and 20 to 4; 21 goes over 5 to 1.
    for (const auto& c : cases)
        EXPECT_EQ(m_set.FindPresentBox(c.box), c.present) << c.box;
    m_set.BuildLeafList();
    // Box 4 comes before 3 so that neighbours in the list share a side; 2 and 3 meet just at a
    // corner.
    EXPECT_EQ(Leaves(m_set), (std::vector<uint16_t>{1, 2, 4, 3}));
    EXPECT_EQ(m_set.m_leaves.m_first, 0) << "four leaves stay inline";
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(TrnBoxSetTest, ChecksumAddsEachSplitsTerm) {
    uint32_t expected = 0;
    int32_t leaves = 1;
    // Each box here is a child of an earlier one, as a parent must be split first: 13 and 14 under
    // 3, 56 under 13, 225 under 56. The count enters each term, so the order matters: box 3 as the
    // second split adds (3 ^ 7) | 0x30000 = 0x30004.
    for (uint32_t b : {0u, 3u, 13u, 14u, 56u, 225u}) {
        m_set.SplitBox(b);
        leaves += 3;
        expected += (b ^ uint32_t(leaves)) | (b << 16);
    }
    EXPECT_EQ(m_set.m_leafCount, leaves);
    EXPECT_EQ(m_set.m_checksum, expected);
}

TEST_F(TrnBoxSetTest, SplitAllRunsTheCellsFromTheLeftEdgeRoundToIt) {
    m_set.SplitAll();
    // A full split has this fixed checksum instead of the sum of its splits' terms.
    EXPECT_EQ(m_set.m_checksum, 0xFFFFFFFFu);
    EXPECT_EQ(m_set.m_leafCount, 1024);
    m_set.BuildLeafList();
    std::vector<uint16_t> leaves = Leaves(m_set);
    ASSERT_EQ(leaves.size(), 1024u);
    const TrnVertexPos start[] = {{0, 15}, {1, 15}, {1, 14}, {0, 14}, {0, 13}, {0, 12}};
    for (uint32_t i = 0; i < std::size(start); ++i) {
        EXPECT_EQ(g_trnTable.boxCorner[leaves[i]].x, start[i].x) << i;
        EXPECT_EQ(g_trnTable.boxCorner[leaves[i]].y, start[i].y) << i;
    }
    // The last cell (0, 16) lies next to the first, (0, 15), so the curve closes on itself.
    EXPECT_EQ(g_trnTable.boxCorner[leaves.back()].x, 0u);
    EXPECT_EQ(g_trnTable.boxCorner[leaves.back()].y, 16u);
    // Four of the leaves are inline and the other 1020 fill 64 blocks of 16, the last one partly.
    EXPECT_EQ(BlocksInUse(), (1024u - 4 + 15) / 16);
}

TEST_F(TrnBoxSetTest, LeavesPastFourGoToChainedBlocks) {
    // Root and six quadrant-level splits: 1 + 3 x 7 = 22 leaves.
    for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 6u})
        m_set.SplitBox(b);
    m_set.BuildLeafList();
    EXPECT_EQ(m_set.m_leafCount, 22);
    EXPECT_EQ(Leaves(m_set).size(), 22u);
    EXPECT_EQ(BlocksInUse(), 2u) << "16 + 2 entries";
    // One walk over the chain gives what Get gives, in order.
    std::vector<uint16_t> walked;
    m_set.m_leaves.ForEach([&](uint16_t box) { walked.push_back(box); });
    EXPECT_EQ(walked, Leaves(m_set));
    // A rebuild gives the old blocks back first.
    m_set.BuildLeafList();
    EXPECT_EQ(BlocksInUse(), 2u);
    // Block 0 and the two in use. Had the rebuild allocated before freeing, the buffer would have
    // grown to five.
    EXPECT_EQ(m_buffer.blocks.Count(), 3u);
}

TEST_F(TrnBoxSetTest, RandomSplitSetsListAContinuousCurve) {
    std::mt19937 random(108);
    for (int round = 0; round < 200; ++round) {
        // The last round's blocks must go back to the buffer while the set still holds its chain,
        // hence before Init.
        m_set.m_leaves.Clear();
        m_set.Init();
        m_set.Bind(&m_buffer);
        // Holds the boxes that are present and can still be split. Picking from it keeps parents
        // ahead of their children and splits no box twice.
        std::vector<uint32_t> open{0};
        int splits = int(random() % 200);
        for (int k = 0; k < splits && !open.empty(); ++k) {
            size_t pick = random() % open.size();
            uint32_t b = open[pick];
            open.erase(open.begin() + long(pick));
            m_set.SplitBox(b);
            // Children numbered from TRN_SPLIT_BOXES on are single cells and cannot be split
            // further.
            for (uint32_t c = 4 * b + 1; c <= 4 * b + 4; ++c)
                if (c < TRN_SPLIT_BOXES)
                    open.push_back(c);
        }
        m_set.BuildLeafList();
        std::vector<uint16_t> leaves = Leaves(m_set);
        ASSERT_EQ(int(leaves.size()), m_set.m_leafCount);
        // A split replaces one leaf by four, so the count is 1 plus a multiple of 3.
        ASSERT_EQ((leaves.size() - 1) % 3, 0u);
        uint32_t area = 0;
        for (size_t i = 0; i < leaves.size(); ++i) {
            area += uint32_t(g_trnTable.boxSize[leaves[i]]) * g_trnTable.boxSize[leaves[i]];
            if (i > 0) {
                ASSERT_TRUE(ShareASide(leaves[i - 1], leaves[i]))
                    << "round " << round << " leaves " << leaves[i - 1] << ", " << leaves[i];
            }
        }
        ASSERT_EQ(area, TRN_CELLS) << "the leaves tile the chunk";
    }
}

TEST_F(TrnBoxSetTest, CopyMovesTheLeafListAndCopiesTheMaps) {
    ChunkBoxSet other;
    other.Init();
    other.Bind(&m_buffer);
    m_set.SplitAll();
    m_set.BuildLeafList();
    // The destination comes first. The chain changes owner rather than being duplicated; if both
    // sets kept its head, its blocks would be freed twice.
    ChunkBoxSet::Copy(&other, &m_set);
    EXPECT_EQ(other.m_leafCount, 1024);
    EXPECT_EQ(other.m_checksum, 0xFFFFFFFFu);
    EXPECT_TRUE(other.IsSplit(340));
    EXPECT_EQ(Leaves(other).size(), 1024u);
    EXPECT_EQ(m_set.m_leaves.m_stored, 0);
    EXPECT_EQ(m_set.m_leaves.m_first, 0);
    // Hands just the list back, and the set that gave it ends up empty.
    ChunkBoxSet::TakeLeaves(&m_set, &other);
    EXPECT_EQ(Leaves(m_set).size(), 1024u);
    EXPECT_EQ(other.m_leaves.m_count, 0);
    other.Free();
}

TEST_F(TrnBoxSetTest, ChainsReuseTheLastFreedBlockFirst) {
    EXPECT_EQ(TrnChainAlloc(&m_buffer, 0), 0);
    uint16_t a = TrnChainAlloc(&m_buffer, 16);
    uint16_t b = TrnChainAlloc(&m_buffer, 17);
    EXPECT_EQ(m_buffer.blocks.Count(), 4u) << "block 0 is never handed out";
    EXPECT_NE(a, 0);
    uint16_t bTail = m_buffer.blocks[b].next;
    EXPECT_NE(bTail, 0) << "17 entries take two blocks";
    EXPECT_EQ(m_buffer.blocks[bTail].next, 0);
    TrnChainFree(&m_buffer, a);
    TrnChainFree(&m_buffer, b);
    // Freed in the order a, b, b's tail: they come back the other way.
    EXPECT_EQ(TrnChainAlloc(&m_buffer, 1), bTail);
    EXPECT_EQ(TrnChainAlloc(&m_buffer, 1), b);
    EXPECT_EQ(TrnChainAlloc(&m_buffer, 1), a);
    EXPECT_EQ(m_buffer.blocks.Count(), 4u);
}

TEST_F(TrnBoxSetTest, TakeEmptiesTheSourceAndFreesTheDestinationsBlocks) {
    TrnChain dest, source;
    dest.m_allocator = source.m_allocator = &m_buffer;
    dest.m_first = TrnChainAlloc(&m_buffer, 20);
    // The count includes the four inline entries: 4 + 20 here and 4 + 5 for the source, which need
    // two blocks and one.
    dest.m_count = dest.m_stored = 24;
    source.m_first = TrnChainAlloc(&m_buffer, 5);
    source.m_count = source.m_stored = 9;
    source.m_inline[0] = 77;
    uint16_t first = source.m_first;
    dest.Take(&source);
    EXPECT_EQ(dest.m_first, first);
    EXPECT_EQ(dest.m_count, 9);
    EXPECT_EQ(dest.m_inline[0], 77);
    EXPECT_EQ(source.m_first, 0);
    EXPECT_EQ(source.m_count, 0);
    EXPECT_EQ(BlocksInUse(), 1u) << "the destination's two blocks went back";
    dest.Clear();
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(TrnBoxSetTest, TriangleSplitsAreReadFromTheBoxesOwnBitRange) {
    // Cleared so that the one bit set below is the only one. Bit 1024 + 5 = 1029 is bit 5 of byte
    // 128.
    std::memset(m_set.m_triMap, 0, TRN_TRI_MAP_BYTES);
    // Box 2's tree starts at bit 1024; node 1's children are its nodes 4, 5.
    const uint32_t bit = g_trnTable.boxBitOffset[2] + 5;
    m_set.m_triMap[bit / 8] = uint8_t(1u << (bit % 8));
    // Node 1 counts as split with just one of its two children marked. The same node in boxes 1
    // and 3 stays unsplit, which shows that the box's own offset is applied.
    const struct {
        uint32_t box, node;
        bool split;
    } cases[] = {{2, 1, true}, {2, 0, false}, {2, 2, false}, {1, 1, false}, {3, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_set.IsTriSplit(c.box, c.node), c.split) << c.box << ", " << c.node;
}
