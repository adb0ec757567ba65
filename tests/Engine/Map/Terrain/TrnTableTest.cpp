// Chunk tables: the facts the rules fix that the compiler does not check
// (every vertex, node and box), and the covering squares and pairs.
#include "Engine/Map/Terrain/TrnTable.h"

#include <gtest/gtest.h>

namespace {

// Compares the precomputed chunk tables with each other and with geometry worked out on the spot,
// mostly in loops over whole tables. Node checks go from a node to its vertex numbers and on to
// sample positions, while box checks follow parents, neighbours and covering nodes. A few literal
// entries pin the numbering, which consistency alone would not fix. The tables are only read, so
// the tests do not depend on their order.
const TrnTables& T = g_trnTable;

// Vertex k = 0 is the apex with the right angle; 1 and 2 are the ends of the hypotenuse.
TrnVertexPos Vertex(uint32_t node, int k) {
    return T.vertexPos[T.nodeVertex[node][k]];
}

}  // namespace

TEST(TrnTable, VertexIndexMapIsTheInverseOfThePositions) {
    ASSERT_EQ(T.vertexCount, TRN_VERTICES);
    for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
        TrnVertexPos p = T.vertexPos[v];
        // The bounds come first so that the row-major lookup below stays inside vertexIndex.
        ASSERT_LT(p.x, TRN_SAMPLES);
        ASSERT_LT(p.y, TRN_SAMPLES);
        ASSERT_EQ(T.vertexIndex[p.y * TRN_SAMPLES + p.x], v);
    }
    // The first numbers, as the coarse triangulations use them.
    const TrnVertexPos first[] = {{0, 32},  {0, 0},   {32, 0}, {32, 32}, {16, 16}, {0, 16}, {16, 0},
                                  {32, 16}, {16, 32}, {8, 24}, {8, 8},   {24, 8},  {24, 24}};
    // Numbers 0 to 3 are the chunk's corners, 4 its centre, 5 to 8 the midpoints of its sides and
    // 9 to 12 the centres of its quarters.
    for (uint32_t v = 0; v < std::size(first); ++v) {
        EXPECT_EQ(T.vertexPos[v].x, first[v].x) << v;
        EXPECT_EQ(T.vertexPos[v].y, first[v].y) << v;
    }
}

TEST(TrnTable, NodesAreRightTrianglesInsideTheirCoveringBox) {
    for (uint32_t n = 0; n < TRN_NODES; ++n) {
        uint32_t level = T.nodeLevel[n];
        // A square is halved in side only every second level: levels 0 and 1 give 32, levels 2 and
        // 3 give 16.
        uint32_t side = CHUNK_SIZE >> (level / 2);
        ASSERT_EQ(T.nodeSquareSide[n], side) << n;
        uint32_t box = T.nodeSquareBox[n];
        ASSERT_LT(box, TRN_BOXES);
        ASSERT_EQ(T.boxSize[box], side) << n;
        ASSERT_EQ(T.boxCorner[box].x, T.nodeSquareCorner[n].x) << n;
        ASSERT_EQ(T.boxCorner[box].y, T.nodeSquareCorner[n].y) << n;
        // Every vertex lies in the square; the apex is the right angle.
        for (int k = 0; k < 3; ++k) {
            TrnVertexPos p = Vertex(n, k);
            ASSERT_TRUE(p.x >= T.boxCorner[box].x && p.x <= T.boxCorner[box].x + side &&
                        p.y >= T.boxCorner[box].y && p.y <= T.boxCorner[box].y + side)
                << n;
        }
        TrnVertexPos a = Vertex(n, 0), b = Vertex(n, 1), c = Vertex(n, 2);
        // Widened before subtracting, so that a leg running left or up keeps its negative sign.
        int64_t abx = int64_t(b.x) - a.x, aby = int64_t(b.y) - a.y;
        int64_t acx = int64_t(c.x) - a.x, acy = int64_t(c.y) - a.y;
        ASSERT_EQ(abx * acx + aby * acy, 0) << n;
        // Clockwise in world x, y as the roots are (y runs down in samples).
        ASSERT_GT(abx * acy - aby * acx, 0) << n;
    }
}

TEST(TrnTable, BaseNeighboursShareTheHypotenuseBothWays) {
    for (uint32_t n = 0; n < TRN_NODES; ++n) {
        uint32_t m = T.nodeBaseNeighbour[n];
        ASSERT_LT(m, TRN_NODES);
        ASSERT_EQ(T.nodeBaseNeighbour[m], n) << n;
        ASSERT_EQ(T.nodeLevel[m], T.nodeLevel[n]) << n;
        TrnVertexPos b = Vertex(n, 1), c = Vertex(n, 2);
        TrnVertexPos mb = Vertex(m, 1), mc = Vertex(m, 2);
        // A node paired with itself would pass the checks above and, inside the chunk, the
        // midpoint check below, so it needs a failure of its own.
        if (n == m) {
            ADD_FAILURE() << n << " is its own base neighbour";
            continue;
        }
        // Inside the chunk the same segment; on the border the mirrored one.
        uint32_t sx = b.x + c.x, sy = b.y + c.y;
        uint32_t msx = mb.x + mc.x, msy = mb.y + mc.y;
        // The sums are twice the hypotenuse's midpoint, which avoids fractions. A sum of 0 or 64
        // puts both ends on a border: (0, 0) to (0, 32) gives sx = 0, sy = 32, and its neighbour
        // on the right side must give 64 and 32.
        if (sx == 0 || sx == 2 * CHUNK_SIZE)
            EXPECT_TRUE(msx == 2 * CHUNK_SIZE - sx && msy == sy) << n;
        else if (sy == 0 || sy == 2 * CHUNK_SIZE)
            EXPECT_TRUE(msy == 2 * CHUNK_SIZE - sy && msx == sx) << n;
        else
            EXPECT_TRUE(msx == sx && msy == sy) << n;
    }
    EXPECT_EQ(T.nodeBaseNeighbour[0], 1);
    EXPECT_EQ(T.nodeBaseNeighbour[1], 0);
    EXPECT_EQ(T.nodeBaseNeighbour[2], 4) << "the left side meets the right-side quarter";
}

TEST(TrnTable, BorderFlagsMarkEveryNodeOfTheTopLevels) {
    // The three top levels hold 2 + 4 + 8 = 14 nodes.
    for (uint32_t n = 0; n < 14; ++n)
        EXPECT_EQ(T.nodeBorder[n], 1) << n;
    uint32_t flagged = 0;
    for (uint32_t n = TRN_INTERNAL_NODES; n < TRN_NODES; ++n)
        flagged += T.nodeBorder[n];
    // At the half cells, each of the 128 cell sides on the border is the
    // leg of exactly one node.
    EXPECT_EQ(flagged, 4 * CHUNK_SIZE);
}

TEST(TrnTable, HalfCellsSplitCellsAlongAlternatingDiagonals) {
    uint32_t perCell[TRN_CELLS] = {};
    for (uint32_t n = TRN_INTERNAL_NODES; n < TRN_NODES; ++n) {
        ASSERT_EQ(T.nodeSquareSide[n], 1);
        TrnVertexPos b = Vertex(n, 1), c = Vertex(n, 2);
        // One comparison is enough because the orientations with a diagonal hypotenuse are
        // numbered up to this one.
        ASSERT_LE(T.nodeOrient[n], TRN_ORIENT_UPPER_RIGHT)
            << "a half cell's hypotenuse is a diagonal";
        uint32_t x = T.nodeSquareCorner[n].x, y = T.nodeSquareCorner[n].y;
        // The product is positive when x and y grow together, as from (0, 0) to (1, 1) in cell (0,
        // 0), whose sum is even. Cell (1, 0) has an odd sum and must use the other diagonal.
        bool downRight = (int(b.x) - int(c.x)) * (int(b.y) - int(c.y)) > 0;
        EXPECT_EQ(downRight, (x + y) % 2 == 0) << "cell " << x << ", " << y;
        ++perCell[y * CHUNK_SIZE + x];
    }
    // Exactly two per cell means that no cell is left out or covered twice.
    for (uint32_t k = 0; k < TRN_CELLS; ++k)
        ASSERT_EQ(perCell[k], 2u) << k;
    // Node 4093: a half cell.
    TrnVertexPos a = Vertex(4093, 0), b = Vertex(4093, 1);
    // The apex and one end of the hypotenuse are a single sample step apart, so the leg is one
    // cell side.
    EXPECT_EQ(std::abs(int(a.x) - int(b.x)) + std::abs(int(a.y) - int(b.y)), 1);
}

TEST(TrnTable, BoxesTileTheChunkWithMirroredNeighbours) {
    for (uint32_t b = 0; b < TRN_BOXES; ++b) {
        uint32_t size = T.boxSize[b];
        EXPECT_EQ(TrnBoxAt(size, T.boxCorner[b].x, T.boxCorner[b].y), b);
        // A box owns 4 * size * size bits and starts at a multiple of that number.
        EXPECT_EQ(T.boxBitOffset[b] % (4 * size * size), 0u) << b;
        if (b > 0) {
            uint32_t parent = (b - 1) / 4;
            // The four children divide the parent's bits in order. Box 7 has size 8 and parent 1,
            // and (7 - 1) % 4 = 2, so it starts 2 * 4 * 64 = 512 bits after box 1.
            EXPECT_EQ(T.boxBitOffset[b], T.boxBitOffset[parent] + (b - 1) % 4 * 4 * size * size);
        }
        uint8_t mask = 0;
        for (uint32_t d = 0; d < 4; ++d) {
            uint32_t n = T.boxNeighbour[b][d];
            EXPECT_EQ(T.boxSize[n], size);
            // Opposite directions differ in the lowest bit, so d ^ 1 leads back. This holds for
            // border boxes too, whose neighbours lie on the opposite side of the chunk.
            EXPECT_EQ(T.boxNeighbour[n][d ^ 1], b) << b << " dir " << d;
            mask = uint8_t(mask | (T.boxBorder[b][d] << d));
        }
        EXPECT_EQ(mask, T.boxBorderMask[b]) << b;
        // The covering pair: two diagonal halves of exactly this square,
        // the one with the left side first.
        for (int k = 0; k < 2; ++k) {
            uint32_t node = T.boxCover[b][k];
            ASSERT_LT(node, TRN_NODES) << b;
            EXPECT_EQ(T.nodeSquareBox[node], b);
            EXPECT_LE(T.nodeOrient[node], TRN_ORIENT_UPPER_RIGHT);
        }
        uint8_t first = T.nodeOrient[T.boxCover[b][0]];
        EXPECT_TRUE(first == TRN_ORIENT_UPPER_LEFT || first == TRN_ORIENT_LOWER_LEFT) << b;
    }
    // 5 is binary 101, the bits of directions 0 and 2, for the two chunk sides this corner box
    // touches.
    EXPECT_EQ(T.boxBorderMask[21], 5) << "the upper-left 4 x 4";
    EXPECT_EQ(T.boxBorderMask[5 * 4 + 4], 0) << "an interior 8 x 8";
}
