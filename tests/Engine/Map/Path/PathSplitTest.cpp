// The segment splitting tree: breakpoints of crossings, shared ends and
// collinear overlaps, the covered check, and the merging of equal
// breakpoints.
#include "Engine/Map/Path/PathBuild.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

IPath::PathSegment PspSeg(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0))
        std::swap(x0, x1), std::swap(y0, y1);
    return {x0, y0, x1, y1, x1 - x0, y1 - y0, 0, -1};
}

struct PspBreak {
    double t;
    bool newVertex;
    bool operator==(const PspBreak& o) const {
        return t == o.t && newVertex == o.newVertex;
    }
};

std::ostream& operator<<(std::ostream& os, const PspBreak& b) {
    return os << "(" << b.t << (b.newVertex ? ", new)" : ", existing)");
}

std::vector<PspBreak> PspInsert(IPath::PathSplitTree& tree, const IPath::PathSegment& g,
                                IPath::PathSegment* clipped = nullptr,
                                std::vector<bool>* covered = nullptr) {
    TArray<IPath::PathBreakpoint> bp;
    IPath::PathSegment c;
    tree.Insert(g, &c, &bp);
    if (clipped)
        *clipped = c;
    std::vector<PspBreak> out;
    for (const IPath::PathBreakpoint& b : bp) {
        out.push_back({b.t, b.newVertex});
        if (covered)
            covered->push_back(b.coveredAfter);
    }
    return out;
}

}  // namespace

TEST(PathSplit, FirstSegmentHasItsEndsOnly) {
    IPath::PathSplitTree tree;
    IPath::PathSegment clipped;
    EXPECT_EQ(PspInsert(tree, PspSeg(0, 10, 5, 0), &clipped),
              (std::vector<PspBreak>{{0, true}, {1, true}}));
    EXPECT_EQ(clipped.x0, 0);
    EXPECT_EQ(clipped.y1, 0);
}

TEST(PathSplit, CrossingAndSharedEnds) {
    IPath::PathSplitTree tree;
    PspInsert(tree, PspSeg(0, 10, 0, -10));
    // Crosses the first in both interiors: a new vertex at its middle.
    EXPECT_EQ(PspInsert(tree, PspSeg(-5, 0, 5, 0)),
              (std::vector<PspBreak>{{0, true}, {0.5, true}, {1, true}}));
    // The first segment was not cut: the same segment again is covered by
    // one stored copy and adds nothing.
    EXPECT_TRUE(PspInsert(tree, PspSeg(0, 10, 0, -10)).empty());
    // Ends on the first one's end: that end is an existing vertex.
    EXPECT_EQ(PspInsert(tree, PspSeg(7, 20, 0, 10)),
              (std::vector<PspBreak>{{0, true}, {1, false}}));
    // Starts on the first one's interior: still a new vertex of its own.
    EXPECT_EQ(PspInsert(tree, PspSeg(0, 5, -3, 1)), (std::vector<PspBreak>{{0, true}, {1, true}}));
    // Passes through an end of another: an existing vertex inside.
    EXPECT_EQ(PspInsert(tree, PspSeg(14, 27, 0, 13)),
              (std::vector<PspBreak>{{0, true}, {0.5, false}, {1, true}}));
}

TEST(PathSplit, CollinearOverlaps) {
    struct Case {
        const char* name;
        IPath::PathSegment earlier, g;
        std::vector<PspBreak> breaks;
        std::vector<bool> covered;
    };
    const Case cases[] = {
        {"wholly on an earlier one", PspSeg(0, 20, 0, 0), PspSeg(0, 15, 0, 5), {}, {}},
        {"the same segment", PspSeg(0, 20, 0, 0), PspSeg(0, 20, 0, 0), {}, {}},
        {"overlap past its end: clipped to the overlap's start",
         PspSeg(0, 10, 0, -10),
         PspSeg(0, 20, 0, 0),
         {{0, true}, {0.5, false}},
         {false, false}},
        {"an earlier one inside it",
         PspSeg(4, 0, 6, 0),
         PspSeg(10, 0, 0, 0),
         {{0, true}, {0.4, false}, {0.6, false}, {1, true}},
         {false, true, false, false}},
        {"overlap past its start: clipped to the overlap's end",
         PspSeg(0, 30, 0, 10),
         PspSeg(0, 20, 0, 0),
         {{0.5, false}, {1, true}},
         {false, false}},
        {"on the same line, apart",
         PspSeg(0, 30, 0, 25),
         PspSeg(0, 20, 0, 0),
         {{0, true}, {1, true}},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPath::PathSplitTree tree;
        PspInsert(tree, c.earlier);
        std::vector<bool> covered;
        EXPECT_EQ(PspInsert(tree, c.g, nullptr, &covered), c.breaks);
        EXPECT_EQ(covered, c.covered);
    }
}

TEST(PathSplit, EqualBreakpointsMergeNewOnlyWhenBothNew) {
    // Two earlier segments cross at (0, 0); a third passes through there:
    // both crossings are in the earlier ones' interiors, so still new.
    IPath::PathSplitTree a;
    PspInsert(a, PspSeg(-10, 10, 10, -10));
    PspInsert(a, PspSeg(10, 10, -10, -10));
    EXPECT_EQ(PspInsert(a, PspSeg(0, 10, 0, -10)),
              (std::vector<PspBreak>{{0, true}, {0.5, true}, {1, true}}));
    // One earlier segment ends at (0, 0), another crosses there: the end
    // makes the merged breakpoint existing.
    IPath::PathSplitTree b;
    PspInsert(b, PspSeg(-10, 10, 0, 0));
    PspInsert(b, PspSeg(10, 10, -10, -10));
    EXPECT_EQ(PspInsert(b, PspSeg(0, 10, 0, -10)),
              (std::vector<PspBreak>{{0, true}, {0.5, false}, {1, true}}));
}

TEST(PathSplit, ClippedSegmentIsStoredForLaterSegments) {
    IPath::PathSplitTree tree;
    PspInsert(tree, PspSeg(0, 30, 0, 10));
    IPath::PathSegment clipped;
    PspInsert(tree, PspSeg(0, 20, 0, 0), &clipped);
    EXPECT_EQ(clipped.y0, 10);
    EXPECT_EQ(clipped.y1, 0);
    EXPECT_EQ(clipped.dy, -10);
    // The two stored pieces together cover (0, 30)-(0, 0).
    EXPECT_TRUE(PspInsert(tree, PspSeg(0, 28, 0, 2)).empty());
    // Freed, the tree starts over.
    tree.Free();
    EXPECT_EQ(PspInsert(tree, PspSeg(0, 28, 0, 2)), (std::vector<PspBreak>{{0, true}, {1, true}}));
}
