// The segment splitting tree: breakpoints of crossings, shared ends and
// collinear overlaps, the covered check, and the merging of equal
// breakpoints.
#include "Engine/Map/Path/PathBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

namespace {

// The reference: every new segment compared with every stored one by the
// same rules, the covered ranges kept as a plain list.
struct PspScan {
    std::vector<IPath::PathSegment> stored;

    std::vector<PspBreak> Insert(const IPath::PathSegment& g, std::vector<bool>* covered) {
        std::vector<PspBreak> bp{{0, true}, {1, true}};
        std::vector<std::pair<double, double>> ranges;
        if (stored.empty()) {
            stored.push_back(g);
            *covered = {false, false};
            return bp;
        }
        for (const IPath::PathSegment& n : stored) {
            const double den = g.dx * n.dy - g.dy * n.dx;
            if (den != 0) {
                const double k = (n.dx * (g.y0 - n.y0) - n.dy * (g.x0 - n.x0)) / den;
                const double l = (g.dx * (g.y0 - n.y0) - g.dy * (g.x0 - n.x0)) / den;
                const bool atEnd = l == 0 || l == 1;
                if ((k == 0 || k == 1) && atEnd)
                    bp[k == 0 ? 0 : 1].newVertex = false;
                else if (k > 0 && k < 1 && (atEnd || (l > 0 && l < 1)))
                    bp.push_back({k, !atEnd});
                continue;
            }
            if (g.dx * (n.y1 - g.y0) != g.dy * (n.x1 - g.x0))
                continue;
            const double gx1 = g.x0 + g.dx, gy1 = g.y0 + g.dy;
            if ((g.x0 == n.x0 && g.y0 == n.y0) || (g.x0 == n.x1 && g.y0 == n.y1))
                bp[0].newVertex = false;
            if ((gx1 == n.x0 && gy1 == n.y0) || (gx1 == n.x1 && gy1 == n.y1))
                bp[1].newVertex = false;
            const bool onY = std::fabs(g.dy) >= std::fabs(g.dx);
            double s = onY ? (n.y0 - g.y0) / g.dy : (n.x0 - g.x0) / g.dx;
            double r = onY ? (n.y1 - g.y0) / g.dy : (n.x1 - g.x0) / g.dx;
            if (s > r)
                std::swap(s, r);
            if (s > 0 && s < 1)
                bp.push_back({s, false});
            if (r > 0 && r < 1)
                bp.push_back({r, false});
            if (r > 0 && s < 1)
                ranges.push_back({s, r});
        }
        // Ranges that meet or overlap join.
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<double, double>> joined;
        for (auto [s, r] : ranges) {
            if (!joined.empty() && s <= joined.back().second)
                joined.back().second = std::max(joined.back().second, r);
            else
                joined.push_back({s, r});
        }
        auto inside = [&](double t, bool open) {
            for (auto [s, r] : joined)
                if (open ? (s < t && t < r) : (s <= t && t <= r))
                    return true;
            return false;
        };
        for (auto [s, r] : joined)
            if (s <= 0 && r >= 1)
                return {};
        std::stable_sort(bp.begin(), bp.end(),
                         [](const PspBreak& a, const PspBreak& b) { return a.t < b.t; });
        std::vector<PspBreak> kept;
        for (const PspBreak& b : bp) {
            if (inside(b.t, true))
                continue;
            if (!kept.empty() && kept.back().t == b.t)
                kept.back().newVertex = kept.back().newVertex && b.newVertex;
            else
                kept.push_back(b);
        }
        for (size_t i = 0; i + 1 < kept.size(); ++i)
            covered->push_back(inside(0.5 * (kept[i].t + kept[i + 1].t), false));
        covered->push_back(false);  // after the last breakpoint
        const double t0 = kept.front().t, t1 = kept.back().t;
        IPath::PathSegment c = g;
        c.x0 = g.x0 + t0 * g.dx, c.y0 = g.y0 + t0 * g.dy;
        c.x1 = g.x0 + t1 * g.dx, c.y1 = g.y0 + t1 * g.dy;
        c.dx = c.x1 - c.x0, c.dy = c.y1 - c.y0;
        stored.push_back(c);
        return kept;
    }
};

}  // namespace

// Walls on a lattice meet end to end, cross, run along each other and stop
// on each other's lines everywhere (the input that makes a partition tree
// copy segments without end); long walls reach across many cells. Every
// insertion matches a scan of all stored segments.
TEST(PathSplit, LatticeWallsMatchAScanOfEveryStoredSegment) {
    std::mt19937 rng(138);
    for (int round = 0; round < 3; ++round) {
        const double step = round == 0 ? 1.0 : round == 1 ? 96.0 : 300.0;
        IPath::PathSplitTree tree;
        PspScan scan;
        for (int i = 0; i < 1500; ++i) {
            const double x0 = step * int(rng() % 40) - 20 * step;
            const double y0 = step * int(rng() % 40) - 20 * step;
            const int dir = int(rng() % 4), len = 1 + int(rng() % (i % 50 ? 4 : 40));
            const double x1 = x0 + step * len * (dir == 1 ? 0 : 1);
            const double y1 = y0 + step * len * (dir == 0 ? 0 : dir == 3 ? -1 : 1);
            const IPath::PathSegment g = PspSeg(x0, y0, x1, y1);
            std::vector<bool> covered, want;
            IPath::PathSegment clipped;
            const std::vector<PspBreak> got = PspInsert(tree, g, &clipped, &covered);
            const size_t before = scan.stored.size();
            ASSERT_EQ(got, scan.Insert(g, &want)) << "round " << round << " segment " << i;
            if (got.empty())
                continue;
            ASSERT_EQ(covered, want) << "round " << round << " segment " << i;
            ASSERT_GT(scan.stored.size(), before);
            EXPECT_EQ(clipped.x0, scan.stored.back().x0);
            EXPECT_EQ(clipped.y1, scan.stored.back().y1);
        }
    }
}
