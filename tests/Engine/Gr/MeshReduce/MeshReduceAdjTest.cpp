// Welding and adjacency: neighbours across shared, open and seam edges,
// welding across cell borders, duplicate directed edges, weld groups in
// their documented order, non-finite vertices and refused input.
#include "Engine/Gr/MeshReduce/MeshReduceAdj.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mesh/MeshData.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct Built {
    int result;
    std::vector<int32_t> raw, welded;
    std::vector<uint16_t> shared;
};

Built Build(const std::vector<float>& xyz, const std::vector<uint16_t>& indices,
            float tolerance = 0.1f, unsigned stride = 3) {
    MeshReduceAdjacency adj;
    Built b;
    b.result = MeshReduceAdjBuild(stride * 4, unsigned(xyz.size() / stride), xyz.data(),
                                  unsigned(indices.size()), indices.data(), tolerance, &adj);
    b.raw.assign(adj.raw.begin(), adj.raw.end());
    b.welded.assign(adj.welded.begin(), adj.welded.end());
    b.shared.assign(adj.shared.begin(), adj.shared.end());
    return b;
}

using V = std::vector<int32_t>;

TEST(MeshReduceAdj, QuadHasOneInnerEdgeAndFourOpenOnes) {
    // 2---3
    // | / |
    // 0---1   triangles (0,1,3) and (0,3,2)
    Built b = Build({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 3, 0, 3, 2});
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.raw, (V{-1, -1, 1, 0, -1, -1}));
    EXPECT_EQ(b.welded, b.raw);
    EXPECT_TRUE(b.shared.empty());
}

TEST(MeshReduceAdj, ClosedMeshHasNoOpenEdge) {
    TestMesh sphere = MakeSphere(6, 8, 1.0f, false);
    Built b = Build(sphere.vertices, sphere.indices);
    EXPECT_EQ(b.result, 0);
    for (int32_t n : b.welded)
        EXPECT_NE(n, -1);
}

TEST(MeshReduceAdj, TextureSeamDiffersOnlyAfterWelding) {
    // The quad above with its diagonal split: vertices 4 and 5 repeat 0 and 3.
    Built b = Build({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0.05f}, {0, 1, 3, 4, 5, 2});
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.raw, (V{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(b.welded, (V{-1, -1, 1, 0, -1, -1}));
    // Groups in order of their first vertex, members newest first.
    EXPECT_EQ(b.shared, (std::vector<uint16_t>{2, 4, 0, 2, 5, 3}));
}

TEST(MeshReduceAdj, WeldsAcrossCellBordersButNotBeyondTheTolerance) {
    // Tolerance 0.1: cells are 1 wide in x + y + z. 0 and 1 straddle the
    // border at 1; 2 is 0.11 away from 0.
    Built b = Build({0.999f, 0, 0, 1.001f, 0, 0, 0.889f, 0, 0, 5, 5, 5}, {0, 1, 3, 2, 1, 3});
    EXPECT_EQ(b.shared, (std::vector<uint16_t>{2, 1, 0}));
}

// A vertex near several entries joins the first in the order of their
// cells (below, own, above) and then of founding, not the nearest one.
TEST(MeshReduceAdj, WeldsToTheFirstEntryInCellOrderNotTheNearest) {
    // Tolerance 1: cells 10 wide. Entries at 10.5 (cell 1) and 9.2 (cell 0),
    // 1.3 apart; 9.9 (cell 0) and 10.1 (cell 1) reach both and join 9.2.
    // Entries at 30 and 31.5 share cell 3; 30.8 reaches both, joins 30.
    Built b = Build(
        {10.5f, 0, 0, 9.2f, 0, 0, 9.9f, 0, 0, 10.1f, 0, 0, 30, 0, 0, 31.5f, 0, 0, 30.8f, 0, 0},
        {0, 1, 2}, 1.0f);
    EXPECT_EQ(b.shared, (std::vector<uint16_t>{3, 3, 2, 1, 2, 6, 4}));
}

TEST(MeshReduceAdj, SameWindingTwiceIsReportedAndBothSeeTheReverse) {
    // Triangles 0 and 1 both run 0 -> 1; triangle 2 runs 1 -> 0.
    Built b = Build({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 2, 0}, {0, 1, 2, 0, 1, 4, 1, 0, 3});
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.welded[0], 2);
    EXPECT_EQ(b.welded[3], 2);
    EXPECT_EQ(b.welded[6], 0);  // the first triangle keeps the edge
}

TEST(MeshReduceAdj, NonFiniteVerticesWeldAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Built b =
        Build({nan, 0, 0, nan, 0, 0, inf, 0, 0, inf, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.shared, (std::vector<uint16_t>{2, 5, 4}));  // only the finite pair
}

TEST(MeshReduceAdj, RefusesBadInputWithACause) {
    const std::vector<float> xyz{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint16_t> tri{0, 1, 2};
    const std::vector<uint16_t> outOfRange{0, 1, 3};
    struct Case {
        unsigned vertexSize;
        unsigned indexCount;
        const uint16_t* indices;
        float tolerance;
    } cases[] = {
        {12, 3, tri.data(), 0.0f},
        {12, 3, tri.data(), -1.0f},
        {12, 3, tri.data(), std::numeric_limits<float>::quiet_NaN()},
        {12, 3, tri.data(), std::numeric_limits<float>::infinity()},
        {8, 3, tri.data(), 0.1f},
        {12, 2, tri.data(), 0.1f},
        {12, 0, tri.data(), 0.1f},
        {12, 3, outOfRange.data(), 0.1f},
        // refused before a single index is read (the list is 3 long)
        {12, MESHREDUCE_MAX_INDICES + 3, tri.data(), 0.1f},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        MeshReduceAdjacency adj;
        adj.raw.Add(7);
        EXPECT_EQ(MeshReduceAdjBuild(c.vertexSize, 3, xyz.data(), c.indexCount, c.indices,
                                     c.tolerance, &adj),
                  MESHREDUCE_ADJ_REFUSED);
        EXPECT_EQ(adj.raw.Count(), 0u);
        EXPECT_EQ(log.Drain().size(), 1u);
    }
}

// At the vertex limit every vertex may weld into one group, whose member
// count still fits its 16-bit word; one vertex more is refused by both the
// welding and the reducer.
TEST(MeshReduceAdj, TakesTheFullVertexLimitInOneWeldGroup) {
    const std::vector<uint16_t> tri{0, 1, 2};
    for (unsigned count : {MESHREDUCE_MAX_VERTICES, MESHREDUCE_MAX_VERTICES + 1}) {
        const bool fits = count <= GR_FVF_MAX_INDEXED_VERTICES;
        const std::vector<float> xyz(size_t(count) * 3, 1.0f);
        MeshReduceAdjacency adj;
        CLogCapture log;
        int built = MeshReduceAdjBuild(12, count, xyz.data(), 3, tri.data(), 0.1f, &adj);
        TArray<uint16_t> out;
        bool reduced = MeshReduceToCount(GR_FVF_POSITION, count, xyz.data(), 3, tri.data(), 0,
                                         nullptr, adj, 0, 1.0f, 1.0f, &out);
        if (!fits) {
            EXPECT_EQ(built, MESHREDUCE_ADJ_REFUSED);
            EXPECT_FALSE(reduced);
            EXPECT_EQ(log.Drain().size(), 2u);
            continue;
        }
        ASSERT_NE(built, MESHREDUCE_ADJ_REFUSED);  // 1: the welded corners repeat edges
        ASSERT_EQ(adj.shared.Count(), count + 1);
        EXPECT_EQ(adj.shared[0], count);
        EXPECT_EQ(adj.shared[1], count - 1);  // the newest member first
        EXPECT_TRUE(reduced);
        EXPECT_EQ(out.Count(), 3u);  // the flat triangle passes through
    }
}

}  // namespace
