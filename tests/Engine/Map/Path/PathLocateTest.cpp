// Point location: the exact and the buffered walk of the query graph, the
// placement of a point onto its trapezoid, the point-in-trapezoid and
// distance helpers, the pop bound and damaged nodes.
#include "Engine/Map/Path/PathMap.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

namespace {

using IPath::PathPoint;
using IPath::Trapezoid;

// A room (0..100 square) under a trapezoid that narrows upward, and a
// separate slanted piece to the right.
class PathLocate : public testing::Test {
protected:
    void SetUp() override {
        PathMapBuilder b;
        b.AddRect(0, 0, 0, 100, 100);
        b.Add(0, {20, 80, 150, 0, 100, 100});
        b.Add(0, {300, 340, 100, 260, 360, 0});
        m_path = b.Build();
    }
    void TearDown() override {
        ExpectScratchEmpty();
        PathDestroy(m_path);
    }
    void ExpectScratchEmpty() {
        EXPECT_EQ(m_path->nodeStack.Count(), 0u);
        EXPECT_TRUE(m_path->nodeCache.IsEmpty());
    }
    const Trapezoid* T(uint32_t i) const {
        return &m_path->staticData->map[0].trapezoids[i];
    }

    IPath::PathState* m_path = nullptr;
};

}  // namespace

TEST_F(PathLocate, FindsTheTrapezoidOfAPoint) {
    struct Case {
        float x, y;
        uint32_t plane;
        int exact, buffered;  // trapezoid index, -1 none
    } cases[] = {
        {50, 50, 0, 0, 0},
        {50, 120, 0, 1, 1},
        {50, 100, 0, 1, 1},   // on the shared edge: the first sink reached
        {15, 140, 0, -1, 1},  // beside the narrowing side, within the band
        {320, 50, 0, 2, 2},
        {-49, 50, 0, -1, 0},
        {-51, 50, 0, -1, -1},
        {230, 50, 0, -1, 2},  // between two pieces: the nearer one
        {50, 50, 1, -1, -1},  // no such plane
        {50, 50, 0x80000000u, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " plane " << c.plane);
        const PathPoint p{c.x, c.y, c.plane, nullptr};
        EXPECT_EQ(FindTrapezoid(m_path, p), c.exact < 0 ? nullptr : T(c.exact));
        ExpectScratchEmpty();
        EXPECT_EQ(FindBufferTrapezoid(m_path, p), c.buffered < 0 ? nullptr : T(c.buffered));
        ExpectScratchEmpty();
    }
}

TEST_F(PathLocate, PlacesAnOutsidePointOntoTheNearestEdge) {
    struct Case {
        float x, y;
        float wantX, wantY;
        int trapezoid;
    } cases[] = {
        {50, 50, 50, 50, 0},                // inside: unchanged
        {50, 190, 50, 150, 1},              // above: onto the top edge exactly
        {50, -30, 50, 0, 0},                // below: onto the bottom edge
        {-49, 50, 0.01f, 50, 0},            // onto the left side, between the shortened corners
        {130, 50, 99.99f, 50, 0},           // onto the right side
        {400, 50, 351.9135f, 40.3827f, 2},  // the slanted right side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        PathPoint located{};
        const Trapezoid* t = PathLocatePoint(m_path, PathPoint{c.x, c.y, 0, nullptr}, &located);
        ASSERT_EQ(t, T(c.trapezoid));
        EXPECT_EQ(located.trapezoid, t);
        EXPECT_EQ(located.plane, 0u);
        EXPECT_NEAR(located.x, c.wantX, 1e-3f);
        EXPECT_NEAR(located.y, c.wantY, 1e-3f);
        if (c.x == 50 && c.y == 190) {
            EXPECT_EQ(located.y, 150.0f) << "exactly on the top edge";
        }
    }
    PathPoint located{};
    EXPECT_EQ(PathLocatePoint(m_path, PathPoint{-51, 50, 0, nullptr}, &located), nullptr);
    EXPECT_EQ(located.x, -51.0f);
    EXPECT_EQ(located.trapezoid, nullptr);
}

TEST_F(PathLocate, PointInTrapezoidAndDistance) {
    const Trapezoid& t = *T(1);  // 0..100 at y 100, 20..80 at y 150
    EXPECT_TRUE(PathPointInTrapezoid({50, 120}, t));
    EXPECT_TRUE(PathPointInTrapezoid({10, 125}, t)) << "on the left side";
    EXPECT_FALSE(PathPointInTrapezoid({50, 100}, t)) << "the height test is strict";
    EXPECT_FALSE(PathPointInTrapezoid({50, 150}, t));
    EXPECT_FALSE(PathPointInTrapezoid({5, 125}, t));
    EXPECT_EQ(PathTrapezoidDistSq({50, 120}, t), 0.0f);
    EXPECT_NEAR(PathTrapezoidDistSq({50, 160}, t), 100.0f, 1.0f);
    EXPECT_NEAR(PathTrapezoidDistSq({50, 90}, t), 100.0f, 1.0f);
    EXPECT_NEAR(PathTrapezoidDistSq({90, 160}, t), 200.0f, 2.0f) << "the corner";
    Trapezoid point{};
    point.xTopLeft = point.xTopRight = point.xBottomLeft = point.xBottomRight = 5;
    point.yTop = point.yBottom = 5;
    EXPECT_NEAR(PathTrapezoidDistSq({8, 9}, point), 25.0f, 0.5f) << "edges of zero length";
}

// A graph that loops back on itself (damaged data) stops at the pop bound
// with one line; the buffered walk expands each node once and ends.
TEST_F(PathLocate, APopBoundEndsAWalkThatDoesNotEnd) {
    IPath::PathMap& plane = m_path->staticData->map[0];
    IPath::YNode* root = &plane.yNodes[0];
    plane.root = root;
    root->y = 1e9f;
    root->child1 = root;  // every point lies below it
    CLogCapture log;
    EXPECT_EQ(FindTrapezoid(m_path, PathPoint{50, 50, 0, nullptr}), nullptr);
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"Path: FindTrapezoid loop count exceeded"});
    ExpectScratchEmpty();
    EXPECT_EQ(FindBufferTrapezoid(m_path, PathPoint{50, 50, 0, nullptr}), nullptr);
    EXPECT_TRUE(log.DrainText().empty());
}

TEST(PathLocateBound, TheBufferedWalkStopsAtTheBoundToo) {
    // A chain of 30,000 Y nodes, each pushing the next and an empty one.
    PathMapBuilder b;
    IPath::PathState* path = b.Build();
    IPath::PathMap& plane = path->staticData->map[0];
    PathMapFree(&plane);
    ASSERT_TRUE(PathMapAllocate(&plane, {0, 0, 0, 30000, 0, 0, 0}));
    for (uint32_t i = 0; i < 30000; ++i) {
        IPath::YNode& n = plane.yNodes[i];
        n.type = IPath::Y_NODE;
        n.id = i + 1;
        n.y = 50;
        n.child0 = i + 1 < 30000 ? &plane.yNodes[i + 1] : nullptr;
        n.child1 = nullptr;
    }
    plane.root = &plane.yNodes[0];
    CLogCapture log;
    EXPECT_EQ(FindBufferTrapezoid(path, PathPoint{0, 50, 0, nullptr}), nullptr);
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"Path: FindBufferTrapezoid loop count exceeded"});
    EXPECT_EQ(path->nodeStack.Count(), 0u);
    EXPECT_TRUE(path->nodeCache.IsEmpty());
    PathDestroy(path);
}

// A node of unknown type ends either walk with none; its children are
// never read.
TEST_F(PathLocate, ANodeOfUnknownTypeEndsTheWalk) {
    IPath::PathMap& plane = m_path->staticData->map[0];
    IPath::SinkNode* sink = plane.sinkNodes;
    while (sink->trapezoid != T(0))
        ++sink;
    for (IPath::QueryNode* node : {plane.root, static_cast<IPath::QueryNode*>(sink)}) {
        const uint32_t type = node->type;
        node->type = 7;
        CLogCapture log;
        PathPoint located{};
        EXPECT_EQ(PathLocatePoint(m_path, PathPoint{50, 50, 0, nullptr}, &located), nullptr);
        EXPECT_EQ(log.DrainText().size(), 2u) << "one line for each walk";
        ExpectScratchEmpty();
        node->type = type;
    }
}

// The generated field of the benchmarks: every free point is located in
// the trapezoid of its row, and holes are on no map.
TEST(PathLocateField, EveryCellOfAGeneratedFieldIsFound) {
    std::vector<uint8_t> free;
    IPath::PathState* path = PathMapBuilder::Field(64, 40, 64, 0.1, 7, true, &free).Build();
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const PathPoint p{x * 64.0f + 20, y * 64.0f + 30, 0, nullptr};
            const Trapezoid* t = FindTrapezoid(path, p);
            ASSERT_EQ(t != nullptr, free[y * 64 + x] != 0) << x << "," << y;
            if (t) {
                EXPECT_TRUE(PathPointInTrapezoid({p.x, p.y}, *t));
            }
        }
    }
    EXPECT_EQ(path->staticData->map.Count(), 2u);
    PathDestroy(path);
}
