// Terrain chunk triangulation and stitching: triangle splits, two triangles
// per leaf box where nothing finer borders it, outer terrain edges left
// alone, neighbours re-triangulated when they receive fewer splits and only
// refined when they receive more, and cross-box splits through the pending
// list; every case ends without a T-junction.
#include "Engine/Map/Terrain/TrnStitch.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 4 x 4-chunk terrain over (0, 0)..(12288, 12288); chunks are built by
// hand, their split sets chosen by the test.
class TrnStitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 12288.0f, 12288.0f, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
    }

    TrnChunk* Built(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        TrnChunkLinkNeighbours(&m_terrain->chunks, m_terrain->gridDims, coord);
        chunk->m_flags |= CHUNK_FLAG_BUILT;
        return chunk;
    }
    // Splits every box above the given size, or the listed boxes in order.
    static void Uniform(TrnChunk* chunk, uint32_t leafSize) {
        chunk->m_boxes.Reset();
        for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
            if (g_trnTable.boxSize[b] > leafSize)
                chunk->m_boxes.SplitBox(b);
    }
    static void Splits(TrnChunk* chunk, std::initializer_list<uint32_t> boxes) {
        chunk->m_boxes.Reset();
        for (uint32_t b : boxes)
            chunk->m_boxes.SplitBox(b);
    }
    // Triangulates the chunks (and any they queue), then sends the splits.
    void Triangulate(std::initializer_list<TrnChunk*> chunks) {
        for (TrnChunk* chunk : chunks) {
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
                chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
                m_queue.Add(chunk->m_coord);
            }
        }
        for (uint32_t i = 0; i < m_queue.Count(); ++i) {
            TrnChunk* chunk = TrnChunkGridGet(&m_terrain->chunks, m_queue[i]);
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                continue;
            ChunkTriangulate(chunk, m_terrain->gridDims, &m_queue, &m_send);
            ChunkRequestEdgeSplits(chunk, &m_send);
        }
        m_triangulated = m_queue.Count();
        m_queue.SetCount(0);
        for (uint32_t i = 0; i < m_send.Count(); ++i) {
            const TrnStitchEntry e = m_send[i];
            TrnChunk* chunk = TrnChunkGridGet(&m_terrain->chunks, {e.x, e.y});
            if (TrnChunk* n = chunk->m_neighbours[e.direction])
                ChunkSendEdgeSplits(chunk, m_terrain->gridDims, n, e.direction, &m_send);
        }
        m_sent = m_send.Count();
        m_send.SetCount(0);
    }
    std::string EdgeList(const TrnChunk* chunk, uint32_t d) {
        std::string out;
        for (const TrnEdgeNode* n = chunk->m_edgeLists[d].head; n; n = n->next)
            out += std::to_string(n->box) + " ";
        return out;
    }

    TrnTerrain* m_terrain = nullptr;
    TArray<Coord2u> m_queue;
    TArray<TrnStitchEntry> m_send;
    uint32_t m_triangulated = 0;
    uint32_t m_sent = 0;
};

TEST(TrnStitchTriSplit, SplitsAndForcedSplits) {
    uint8_t map[TRN_TRI_MAP_BYTES] = {};
    map[0] = 0x3;  // box 0's roots
    TrnTriSplit r = TriSplit(map, 0, 0);
    EXPECT_EQ(r.first, 2u);
    EXPECT_EQ(r.boundaryCount, 2u);  // one on the left, one on the top side
    EXPECT_EQ(r.lastBoundary, 3u);
    EXPECT_FALSE(r.forced);
    // Node 12 is a child of 5, which does not exist: root 1 is split first.
    r = TriSplit(map, 0, 5);
    EXPECT_TRUE(r.forced);
    EXPECT_EQ(map[0], 0x3F);
    EXPECT_EQ(map[1] & 0x30, 0x30);  // 12 and 13
    EXPECT_DEATH(TriSplit(map, 0, 0), "a node is split once");
    // Box 86's tree lives from its own bit offset on.
    uint8_t small[TRN_TRI_MAP_BYTES] = {};
    const uint32_t at = g_trnTable.boxBitOffset[86];
    small[at / 8] = 0x3;
    TriSplit(small, 86, 1);
    EXPECT_EQ(small[at / 8], 0x33);
}

TEST_F(TrnStitchTest, EqualLeavesGiveTwoTrianglesEach) {
    for (uint32_t leaf : {32u, 16u, 4u, 1u}) {
        SCOPED_TRACE(leaf);
        TrnChunk* chunks[3] = {Built({1, 1}), Built({2, 1}), Built({1, 2})};
        for (TrnChunk* chunk : chunks)
            Uniform(chunk, leaf);
        Triangulate({chunks[0], chunks[1], chunks[2]});
        const size_t cells = (CHUNK_SIZE / leaf) * (CHUNK_SIZE / leaf);
        for (TrnChunk* chunk : chunks)
            EXPECT_EQ(TrnMeshTriangles(chunk).size(), 2 * cells);
        EXPECT_EQ(TrnMeshCracks(m_terrain), "");
    }
}

TEST_F(TrnStitchTest, TerrainBordersStayUnrefinedOutward) {
    // A corner chunk whose upper-left quarter is fine down to cells: its
    // forced splits reach its left and top edges, which have no terrain
    // beyond them. The same split set one chunk in records splits there.
    TrnChunk* corner = Built({0, 0});
    TrnChunk* inner = Built({1, 1});
    for (TrnChunk* chunk : {corner, inner}) {
        Splits(chunk, {0, 1, 5, 6, 7, 8, 21, 22, 23, 24, 85, 86, 87, 88});
        chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        ChunkTriangulate(chunk, m_terrain->gridDims, &m_queue, &m_send);
    }
    EXPECT_EQ(EdgeList(corner, TRN_DIR_LEFT), "");
    EXPECT_EQ(EdgeList(corner, TRN_DIR_UP), "");
    EXPECT_NE(EdgeList(inner, TRN_DIR_LEFT) + EdgeList(inner, TRN_DIR_UP), "");
    EXPECT_EQ(m_send.Count(), 0u);  // no built neighbour to send to
    EXPECT_EQ(TrnMeshCracks(m_terrain), "");
}

TEST_F(TrnStitchTest, NeighboursFollowTheSplitsTheyReceive) {
    TrnChunk* left = Built({1, 1});
    TrnChunk* right = Built({2, 1});
    // Box 12 split above the whole box 4 on the left chunk's right edge:
    // refining box 4's top forces a split onto its right side, which the
    // right chunk must mirror.
    const std::initializer_list<uint32_t> fine = {0, 2, 12};
    Splits(left, fine);
    Uniform(right, 32);
    Triangulate({left, right});
    const std::string sent = EdgeList(left, TRN_DIR_RIGHT);
    ASSERT_NE(sent, "");
    EXPECT_GT(m_sent, 0u);
    EXPECT_EQ(TrnMeshCracks(m_terrain), "");

    struct Case {
        const char* name;
        std::initializer_list<uint32_t> splits;
        bool full;
        uint32_t triangulated;  // the left chunk, and the right one when re-done
    };
    const Case cases[] = {
        {"same", fine, false, 1},
        {"more", {0, 1, 3, 2, 12, 49}, false, 1},
        {"fewer", {0, 2}, false, 2},
        {"full detail", {}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splits(left, fine);
        left->m_flags &= ~CHUNK_FLAG_FULL_DETAIL;
        Triangulate({left});
        if (c.full) {
            left->m_flags |= CHUNK_FLAG_FULL_DETAIL;
            left->m_boxes.SplitAll();
        } else {
            Splits(left, c.splits);
        }
        Triangulate({left});
        EXPECT_EQ(m_triangulated, c.triangulated);
        EXPECT_EQ(TrnMeshCracks(m_terrain), "");
    }
}

TEST_F(TrnStitchTest, CrossBoxSplitsReachBoxesListedLater) {
    // A fine box next to coarse ones listed before and after it in the
    // Moore order: every forced split across a box edge lands.
    const std::initializer_list<uint32_t> patterns[] = {
        {0, 1, 5, 21, 85},
        {0, 3, 15, 63, 255},
        {0, 4, 19, 78, 314},
        {0, 2, 3, 4, 12, 13, 49, 50, 201},
        {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 14, 40, 41, 165, 57, 229},
    };
    for (const auto& pattern : patterns) {
        TrnChunk* chunk = Built({1, 1});
        Splits(chunk, pattern);
        Triangulate({chunk});
        EXPECT_EQ(TrnMeshCracks(m_terrain), "") << *pattern.begin() << " " << pattern.size();
    }
}

}  // namespace
