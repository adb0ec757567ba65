// The path-map builder end to end: planes built from wall segments, written
// as records and read back by PathImport. Seeded random fields of polygons
// with holes must cover exactly their free area with well-ordered
// trapezoids that point location finds; duplicates change nothing; open
// planes, unreached planes, dual-sided portals, long portal runs and bad
// input fail the plane with one line; portals pair, trim against earlier
// planes, split on their own plane and keep their topmost run; a broken
// invariant fails the plane through the one check.
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathBuildKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t PBT_KEY[4] = {1, 2, 3, 4};

// unique_ptr runs its deleter only on a non-null pointer, so the null state of a refused build is
// never passed to PathDestroy.
struct PbtDeleter {
    void operator()(IPath::PathState* path) const {
        PathDestroy(path);
    }
};
using PbtPath = std::unique_ptr<IPath::PathState, PbtDeleter>;

// Runs both halves in one call: the kit writes the chunk, then PathImport reads it back. Null
// means that one of the two refused, without saying which, so the tests of a refused plane call
// PbkBuildChunk or PathBuildPlane directly. The chunk is gone when this returns, and the tests
// read the state after that.
PbtPath PbtBuild(const std::vector<PbkPlane>& planes) {
    std::vector<uint8_t> chunk;
    if (!PbkBuildChunk(planes, &chunk))
        return nullptr;
    return PbtPath(PathImport(PBT_KEY, uint32_t(chunk.size()), chunk.data(), nullptr));
}

// Looks for text as a substring of a line. Each 16-bit unit is cut to a char, so this is good for
// ASCII texts only.
bool PbtLogged(const std::vector<std::u16string>& lines, const std::string& text) {
    for (const std::u16string& l : lines)
        if (std::string(l.begin(), l.end()).find(text) != std::string::npos)
            return true;
    return false;
}

// Sums half of top width plus bottom width, times the height. A top and bottom of 100 at height
// 100 give 0.5 * 200 * 100 = 10000, and a trapezoid of no height adds nothing. The floats are
// widened before they are subtracted so that the sum adds no float rounding of its own.
double PbtArea(const IPath::PathMap& m) {
    double a = 0;
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const IPath::Trapezoid& t = m.trapezoids[i];
        a += 0.5 * ((double(t.xTopRight) - t.xTopLeft) + (double(t.xBottomRight) - t.xBottomLeft)) *
             (double(t.yTop) - t.yBottom);
    }
    return a;
}

// Returns null where the plane has no trapezoid at the point; the tests use that to show that a
// hole or an unstarted region is gone. The coordinates are narrowed to float first, so a point
// very near a wall can land on either side of it.
const IPath::Trapezoid* PbtFind(IPath::PathState* path, uint32_t plane, double x, double y) {
    return FindTrapezoid(path, IPath::PathPoint{float(x), float(y), plane, nullptr});
}

// Plane 0: the square [0, 100]^2 whose right edge is a portal to plane 1.
PbkPlane PbtPortalSquare(uint16_t otherMap = 1) {
    PbkPlane p;
    p.Segment({0, 0}, {100, 0});
    p.Segment({0, 100}, {100, 100});
    p.Segment({0, 0}, {0, 100});
    // PbtPortalPartner gives its portal the same 5, and the pairing test expects these two portals
    // to find each other.
    p.Segment({100, 100}, {100, 0}, p.Portal(otherMap, 5));
    p.Start(50, 50);
    return p;
}

// Plane 1: the rectangle [100, 200] x [y0, y1] whose left edge is the
// portal back to plane 0.
PbkPlane PbtPortalPartner(double y0, double y1) {
    PbkPlane p;
    p.index = 1;
    p.Segment({100, y0}, {200, y0});
    p.Segment({100, y1}, {200, y1});
    p.Segment({200, y0}, {200, y1});
    p.Segment({100, y1}, {100, y0}, p.Portal(0, 5));
    // The middle of the height lies inside the rectangle for any y0 below y1: -50 and 60 put the
    // start at y = 5.
    p.Start(150, 0.5 * (y0 + y1));
    return p;
}

// The condition named to PathBuildSetBrokenCheck stays set after the call. Clearing it in TearDown
// also covers a test that left early through a failed ASSERT, which would otherwise make later
// builds fail.
class PathBuild : public ::testing::Test {
protected:
    void TearDown() override {
        IPath::PathBuildSetBrokenCheck(nullptr);
    }
};

}  // namespace

// Two independent checks back each other up. The summed area shows that nothing is missing in
// total, and the sampled points show that each free spot has exactly one trapezoid, so an overlap
// cannot make up for a gap.
TEST_F(PathBuild, RandomFieldsRoundTripThroughTheImport) {
    struct Shape {
        uint32_t seed;
        int holes;
        double size;
        int corners;
    };
    const Shape shapes[] = {{1, 0, 100, 5},    {2, 3, 400, 12},   {3, 12, 1000, 24},
                            {4, 30, 3000, 40}, {5, 60, 5000, 64}, {6, 20, 50, 16},
                            {7, 45, 8000, 9}};
    std::vector<Shape> all(std::begin(shapes), std::end(shapes));
    // Derives 24 more shapes from their seeds alone. Seed 100 gives no holes, size 50 + 3700 =
    // 3750 and 5 + 40 = 45 corners; seed 123 gives 23 holes, size 4601 and 8 corners.
    for (uint32_t seed = 100; seed < 124; ++seed)
        all.push_back({seed, int(seed % 50), 50.0 + (seed * 37) % 6000, 5 + int(seed % 60)});
    for (const Shape& s : all) {
        SCOPED_TRACE(s.seed);
        const PbkField f = PbkField::Make(s.seed, s.holes, s.size, s.corners);
        CLogCapture log;
        PbtPath path = PbtBuild({f.plane});
        const auto lines = log.DrainText();
        // The first logged line becomes the failure message, since a null path alone does not tell
        // why the plane was refused.
        ASSERT_TRUE(path) << (lines.empty() ? "" : std::string(lines[0].begin(), lines[0].end()));
        EXPECT_TRUE(lines.empty());
        const IPath::PathMap& m = path->staticData->map[0];
        ASSERT_GT(m.trapezoidCount, 0u);
        for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
            const IPath::Trapezoid& t = m.trapezoids[i];
            // Finiteness has to be checked on its own: a left end at minus infinity would pass the
            // order checks below.
            for (float v :
                 {t.xTopLeft, t.xTopRight, t.yTop, t.xBottomLeft, t.xBottomRight, t.yBottom})
                ASSERT_TRUE(std::isfinite(v));
            // Equality is allowed in all three checks, because a trapezoid may shrink to a
            // triangle with a top or bottom edge of no length.
            EXPECT_GE(t.yTop, t.yBottom);
            EXPECT_LE(t.xTopLeft, t.xTopRight);
            EXPECT_LE(t.xBottomLeft, t.xBottomRight);
        }
        // The records hold floats: the area is exact to their rounding.
        EXPECT_NEAR(PbtArea(m), f.FreeArea(), 1e-3 + 1e-7 * f.FreeArea());

        // Seeded from the shape, so a point that fails comes up again on the next run.
        std::mt19937 rng(s.seed);
        std::uniform_real_distribution<double> coord(-1.05 * s.size, 1.05 * s.size);
        int inside = 0;
        for (int i = 0; i < 600; ++i) {
            const PbkPoint q{coord(rng), coord(rng)};
            // Closer than this to a wall, rounding the point and the walls to float could change
            // the side it falls on, and no single answer could be demanded.
            if (f.WallDistance(q) < 0.05)
                continue;
            const IPath::Trapezoid* t = PbtFind(path.get(), 0, q.x, q.y);
            // Both kinds of blocked point, in a hole or outside the outer polygon, must find
            // nothing.
            if (!f.Free(q)) {
                EXPECT_EQ(t, nullptr) << q.x << ", " << q.y;
                continue;
            }
            ++inside;
            ASSERT_NE(t, nullptr) << q.x << ", " << q.y;
            const Coord2f p{float(q.x), float(q.y)};
            EXPECT_TRUE(PathPointInTrapezoid(p, *t)) << q.x << ", " << q.y;
            // Counts the holders by brute force over all trapezoids, independent of the query
            // structure that PbtFind goes through.
            int holders = 0;
            for (uint32_t k = 0; k < m.trapezoidCount; ++k)
                holders += PathPointInTrapezoid(p, m.trapezoids[k]);
            EXPECT_EQ(holders, 1) << q.x << ", " << q.y;
        }
        // Without this a field whose samples were nearly all skipped or blocked would pass having
        // tested little.
        EXPECT_GT(inside, 50);
    }
}

TEST_F(PathBuild, SegmentsOnEarlierOnesChangeNothing) {
    const PbkField f = PbkField::Make(11, 8, 600, 14);
    std::vector<uint8_t> once, twice;
    ASSERT_TRUE(PbkBuildChunk({f.plane}, &once));
    // The same loops again (as two seeds in one region give them), and
    // pieces of earlier segments.
    PbkPlane doubled = f.plane;
    // Walks the segments of f.plane and not those of doubled, which grows inside the loop and may
    // move its storage.
    for (const IPath::PathSegment& s : f.plane.segments) {
        doubled.segments.push_back(s);
        // Adds the second quarter of the segment: one from (0, 100) to (0, 0) gives the piece from
        // (0, 75) to (0, 50). Its ends are no vertices of the field, so the result must show no
        // trace of them.
        doubled.Segment({s.x0 + 0.25 * s.dx, s.y0 + 0.25 * s.dy},
                        {s.x0 + 0.5 * s.dx, s.y0 + 0.5 * s.dy});
    }
    ASSERT_TRUE(PbkBuildChunk({doubled}, &twice));
    // Comparing bytes is stricter than comparing areas: the order and numbering of the records may
    // not shift either.
    EXPECT_EQ(once, twice);
}

TEST_F(PathBuild, CrossingWallsSplitEachOther) {
    // A square cut by both diagonals into four reachable triangles: the
    // diagonals cross at a new vertex, and every quarter is found.
    PbkPlane p;
    p.Rect(0, 0, 100, 100);
    p.Segment({0, 100}, {100, 0});
    p.Segment({100, 100}, {0, 0});
    // Top, bottom, left and right quarter. The order matters, since the second half of the test
    // keeps the first two starts only. The side points sit at y = 45 to stay off the height of the
    // crossing at (50, 50).
    const std::vector<std::pair<double, double>> quarters{{50, 90}, {50, 10}, {10, 45}, {90, 45}};
    for (auto [x, y] : quarters)
        p.Start(x, y);
    PbtPath path = PbtBuild({p});
    ASSERT_TRUE(path);
    const IPath::PathMap& m = path->staticData->map[0];
    EXPECT_NEAR(PbtArea(m), 10000, 1e-3);
    for (auto [x, y] : quarters) {
        const IPath::Trapezoid* t = PbtFind(path.get(), 0, x, y);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(PathPointInTrapezoid({float(x), float(y)}, *t));
    }
    // Without the starts of two quarters only the other two stay.
    p.starts.resize(2);
    // Assigning the new path destroys the first map, so the reference m and the trapezoids found
    // through it must not be used from here on.
    path = PbtBuild({p});
    ASSERT_TRUE(path);
    // Each quarter has a base of 100 and a height of 50, so 2500 of area; the top and bottom ones
    // leave 5000.
    EXPECT_NEAR(PbtArea(path->staticData->map[0]), 5000, 1e-3);
    EXPECT_EQ(PbtFind(path.get(), 0, 10, 45), nullptr);
}

// Each plane here breaks one condition that shows only once its walls are inserted, and must be
// refused with a single line.
TEST_F(PathBuild, PlanesThatCannotBeWrittenFail) {
    struct Case {
        const char* name;
        PbkPlane plane;
        const char* line;
    };
    // The right wall is missing, so the region around the start runs on without a bound.
    PbkPlane open;
    open.Segment({0, 0}, {100, 0});
    open.Segment({0, 100}, {100, 100});
    open.Segment({0, 0}, {0, 100});
    open.Start(50, 50);
    // The walls are closed, but with no start nothing is kept and the plane would be empty.
    PbkPlane unreached;
    unreached.Rect(0, 0, 100, 100);
    // The portal in the middle leads to another plane while a start on each side keeps both
    // halves. The same layout leading to its own plane is allowed and tested further down.
    PbkPlane dual;
    dual.Rect(0, 0, 200, 100);
    dual.Segment({100, 100}, {100, 0}, dual.Portal(1, 3));
    dual.Start(50, 50);
    dual.Start(150, 50);
    // A portal along 1,100 trapezoids: the left wall zigzags.
    PbkPlane comb;
    // 1,101 points make 1,100 wall pieces, each 2 high. Each corner of the wall cuts the plane at
    // its height, and so the straight portal on the far side borders 1,100 trapezoids, above the
    // limit of 1,023.
    std::vector<PbkPoint> wall;
    for (int i = 0; i <= 1100; ++i)
        wall.push_back({double(i % 2), double(2 * i)});
    for (size_t i = 0; i + 1 < wall.size(); ++i)
        comb.Segment(wall[i], wall[i + 1]);
    // The last wall point is i = 1100, at (0, 2200), so this closes the top; the first point (0,
    // 0) meets the bottom wall below.
    comb.Segment(wall.back(), {100, 2200});
    comb.Segment({0, 0}, {100, 0});
    comb.Segment({100, 2200}, {100, 0}, comb.Portal(1, 1));
    comb.Start(50, 50);
    const Case cases[] = {
        {"open to the outside", open, "Failure: Infinite trapezoid bounds"},
        {"no start point", unreached, "no trapezoid is reached"},
        {"a start point outside the walls",
         [] {
             PbkPlane p;
             p.Rect(0, 0, 100, 100);
             p.Start(500, 500);
             return p;
         }(),
         "Failure: Infinite trapezoid bounds"},
        {"portal with both sides to another plane", dual,
         "Failure: Dual-sided portal singleton at (100.000000, 100.000000)"},
        {"portal run too long", comb, "a portal runs along 1,024 trapezoids or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        std::vector<uint8_t> chunk;
        // Stops at the chunk, so the refusal and its line come from the build and cannot come from
        // the import.
        EXPECT_FALSE(PbkBuildChunk({c.plane}, &chunk));
        const auto lines = log.DrainText();
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(PbtLogged(lines, c.line));
    }
}

TEST_F(PathBuild, EveryStartPointKeepsItsRegionAndIsWritten) {
    // The start in the hole keeps the hole's inside too.
    PbkPlane p;
    p.Rect(0, 0, 100, 100);
    p.Rect(40, 40, 60, 60);
    p.Start(10, 10);
    p.Start(50, 50);
    PbtPath path = PbtBuild({p});
    ASSERT_TRUE(path);
    const IPath::PathMap& m = path->staticData->map[0];
    ASSERT_EQ(m.startCount, 2u);
    // The starts come back in the order in which they were given.
    EXPECT_EQ(m.starts[0].x, 10);
    EXPECT_EQ(m.starts[1].y, 50);
    EXPECT_NEAR(PbtArea(m), 10000, 1e-3);
    p.starts.pop_back();
    path = PbtBuild({p});
    ASSERT_TRUE(path);
    // Without its start the inside of the hole is dropped: 100 * 100 - 20 * 20 = 9600.
    EXPECT_NEAR(PbtArea(path->staticData->map[0]), 9600, 1e-3);
    EXPECT_EQ(PbtFind(path.get(), 0, 50, 50), nullptr);
}

TEST_F(PathBuild, AStartAtTheHeightOfTwoVerticesKeepsItsRegion) {
    // Two blocks whose corners (20, 50) and (80, 50) share a height: between
    // them on that line lies a zero-height trapezoid, taken out before the
    // starts are located. Starts on the line, between and beside them.
    for (double x : {50.0, 30.0, 95.0}) {
        SCOPED_TRACE(x);
        PbkPlane p;
        p.Rect(0, 0, 100, 100);
        p.Rect(10, 50, 20, 60);
        p.Rect(80, 40, 90, 50);
        // 50 and 30 lie between the two corners, 95 lies past the right block on the same line.
        p.Start(x, 50);
        CLogCapture log;
        PbtPath path = PbtBuild({p});
        ASSERT_TRUE(path) << (log.DrainText().empty() ? "" : "logged");
        // The blocks take 10 * 10 each, so 9800 is left whichever start was used.
        EXPECT_NEAR(PbtArea(path->staticData->map[0]), 9800, 1e-3);
        // Half a unit above the shared height, so the point falls in the trapezoid that borders
        // the removed one.
        EXPECT_NE(PbtFind(path.get(), 0, 50, 50.5), nullptr);
    }
}

TEST_F(PathBuild, PortalsPairAndTrimAgainstEarlierPlanes) {
    struct Case {
        const char* name;
        double y0, y1;
        // The expected run is the overlap of the partner's span with the square's 0 to 100: a
        // partner from -50 to 60 keeps 60 down to 0.
        double runTop, runBottom;  // plane 1's run; equal when it has none
    };
    const Case cases[] = {
        {"same span", 0, 100, 100, 0},
        {"longer on the later plane", -50, 150, 100, 0},
        {"reaching into the span from below", -50, 60, 60, 0},
        {"apart: the portal goes", 200, 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the planes decides which one is cut. The square is built first and keeps
        // its whole run, and the partner built after it is trimmed.
        PbtPath path = PbtBuild({PbtPortalSquare(), PbtPortalPartner(c.y0, c.y1)});
        ASSERT_TRUE(path);
        const IPath::PathMap& a = path->staticData->map[0];
        const IPath::PathMap& b = path->staticData->map[1];
        ASSERT_EQ(a.portalCount, 1u);
        // The portal record stays even when the spans lie apart. Only its trapezoid list is empty
        // then, and the pair pointers still hold.
        ASSERT_EQ(b.portalCount, 1u);
        EXPECT_EQ(a.portals[0].pair, &b.portals[0]);
        EXPECT_EQ(b.portals[0].pair, &a.portals[0]);
        ASSERT_GT(a.portals[0].trapezoidCount, 0u);
        // portalRight is an index into the plane's own portals, not a plane number or an id.
        EXPECT_EQ(a.portals[0].trapezoids[0]->portalRight, 0);
        const IPath::Portal& q = b.portals[0];
        if (c.runTop == c.runBottom) {
            EXPECT_EQ(q.trapezoidCount, 0u);
        } else {
            ASSERT_GT(q.trapezoidCount, 0u);
            // The list runs from top to bottom, so its first entry gives the upper end of the run
            // and its last the lower end.
            EXPECT_EQ(q.trapezoids[0]->yTop, c.runTop);
            EXPECT_EQ(q.trapezoids[q.trapezoidCount - 1]->yBottom, c.runBottom);
        }
        // Only the trapezoids within the partner's span keep the portal.
        double portalArea = 0;
        for (uint32_t i = 0; i < b.trapezoidCount; ++i) {
            const IPath::Trapezoid& t = b.trapezoids[i];
            // Checks the mark on each trapezoid as well as the list, since trimming has to keep
            // the two in step.
            if (t.portalLeft != IPath::NO_PORTAL) {
                EXPECT_GE(t.yBottom, std::max(0.0, c.y0));
                EXPECT_LE(t.yTop, std::min(100.0, c.y1));
                // The rectangle is 100 wide, so the marked area divided by 100 is the height that
                // still has the portal.
                portalArea += (t.yTop - t.yBottom) * 100;
            }
        }
        EXPECT_EQ(portalArea, (c.runTop - c.runBottom) * 100);
        // Trimming takes away the portal and not the ground: a partner from -50 to 150 still
        // covers 200 * 100.
        EXPECT_NEAR(PbtArea(b), (c.y1 - c.y0) * 100, 1e-3);
    }
}

// A trapezoid with portals on both sides, each partner shorter than it:
// the pieces trimmed off one side are trimmed on the other side too, so
// only trapezoids within each partner's span keep that portal.
TEST_F(PathBuild, PortalsOnBothSidesAreEachTrimmed) {
    PbkPlane a;  // squares [0, 100] and [200, 300] x [0, 100], facing plane 1
    a.Segment({0, 0}, {100, 0});
    a.Segment({0, 100}, {100, 100});
    a.Segment({0, 0}, {0, 100});
    a.Segment({100, 100}, {100, 0}, a.Portal(1, 5));
    a.Segment({200, 0}, {300, 0});
    a.Segment({200, 100}, {300, 100});
    a.Segment({300, 100}, {300, 0});
    a.Segment({200, 0}, {200, 100}, a.Portal(1, 6));
    a.Start(50, 50);
    // The two squares do not touch, so each needs a start of its own.
    a.Start(250, 50);
    PbkPlane b;  // [100, 200] x [-50, 150] between them
    b.index = 1;
    b.Segment({100, -50}, {200, -50});
    b.Segment({100, 150}, {200, 150});
    b.Segment({100, 150}, {100, -50}, b.Portal(0, 5));
    b.Segment({200, -50}, {200, 150}, b.Portal(0, 6));
    b.Start(150, 50);
    PbtPath path = PbtBuild({a, b});
    ASSERT_TRUE(path);
    const IPath::PathMap& m = path->staticData->map[1];
    ASSERT_EQ(m.portalCount, 2u);
    uint32_t left = 0, right = 0;
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const IPath::Trapezoid& t = m.trapezoids[i];
        // Tests the two sides in turn, so a trapezoid with both portals is checked for each of
        // them.
        for (const bool hasPortal :
             {t.portalLeft != IPath::NO_PORTAL, t.portalRight != IPath::NO_PORTAL}) {
            if (!hasPortal)
                continue;
            EXPECT_GE(t.yBottom, 0) << "trapezoid " << i;
            EXPECT_LE(t.yTop, 100) << "trapezoid " << i;
        }
        left += t.portalLeft != IPath::NO_PORTAL;
        right += t.portalRight != IPath::NO_PORTAL;
    }
    // Both counts must be above zero, or the height checks in the loop could pass with no portal
    // left at all.
    EXPECT_GT(left, 0u);
    EXPECT_GT(right, 0u);
    EXPECT_NEAR(PbtArea(m), 200 * 100, 1e-3);
}

// One portal is entered and two come out, paired with each other, for each of the four values of
// sides.
TEST_F(PathBuild, PortalToItsOwnPlaneWithTwoSidesBecomesTwo) {
    for (uint8_t sides : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(int(sides));
        PbkPlane p;
        p.Rect(0, 0, 200, 100);
        p.Segment({100, 100}, {100, 0}, p.Portal(0, 9, sides));
        // Both halves need a start, since each of the two portals is expected to list trapezoids
        // on its own side.
        p.Start(50, 50);
        p.Start(150, 50);
        PbtPath path = PbtBuild({p});
        ASSERT_TRUE(path);
        const IPath::PathMap& m = path->staticData->map[0];
        ASSERT_EQ(m.portalCount, 2u);
        EXPECT_EQ(m.portals[0].pair, &m.portals[1]);
        EXPECT_EQ(m.portals[1].pair, &m.portals[0]);
        // The first keeps the trapezoids on the segment's left, the copy
        // those on its right.
        ASSERT_GT(m.portals[0].trapezoidCount, 0u);
        ASSERT_GT(m.portals[1].trapezoidCount, 0u);
        for (uint32_t i = 0; i < m.portals[0].trapezoidCount; ++i) {
            const IPath::Trapezoid& t = *m.portals[0].trapezoids[i];
            EXPECT_EQ(t.portalRight, 0);
            EXPECT_LE(std::max(t.xTopRight, t.xBottomRight), 100);
        }
        for (uint32_t i = 0; i < m.portals[1].trapezoidCount; ++i) {
            const IPath::Trapezoid& t = *m.portals[1].trapezoids[i];
            EXPECT_EQ(t.portalLeft, 1);
            EXPECT_GE(std::min(t.xTopLeft, t.xBottomLeft), 100);
        }
        // With sides 1 the first portal keeps 1 and the copy becomes PORTAL_NO_SEARCH; with sides
        // 2 the first becomes PORTAL_NO_SEARCH and the copy keeps 2. With 0 and 3 both carry the
        // value unchanged.
        EXPECT_EQ(m.portals[0].flags, sides == 2 ? IPath::PORTAL_NO_SEARCH : sides);
        EXPECT_EQ(m.portals[1].flags, sides == 1 ? IPath::PORTAL_NO_SEARCH : sides);
    }
}

TEST_F(PathBuild, PortalRunKeepsItsTopmostContiguousPart) {
    // A hole against the portal's middle leaves trapezoids along the
    // portal above and below it; the list keeps those above.
    PbkPlane p = PbtPortalSquare(0);
    // The hole touches the portal from y = 40 to 60, which leaves it two separate stretches: 100
    // to 60 and 40 to 0.
    p.Rect(90, 40, 100, 60);
    PbtPath path = PbtBuild({p});
    ASSERT_TRUE(path);
    const IPath::PathMap& m = path->staticData->map[0];
    const IPath::Portal& portal = m.portals[0];
    ASSERT_GT(portal.trapezoidCount, 0u);
    EXPECT_EQ(portal.trapezoids[0]->yTop, 100);
    EXPECT_EQ(portal.trapezoids[portal.trapezoidCount - 1]->yBottom, 60);
    uint32_t below = 0;
    // The trapezoids below the hole are left out of the list but still name the portal as their
    // right side.
    for (uint32_t i = 0; i < m.trapezoidCount; ++i)
        below += m.trapezoids[i].portalRight == 0 && m.trapezoids[i].yTop <= 40;
    EXPECT_GT(below, 0u);
}

TEST_F(PathBuild, BadInputFailsThePlaneBeforeInsertion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // In order: start, end, vector from start to end, plane, and portal index, with -1 for a
        // plain wall. Each case breaks one rule and keeps the others, so "upside down" has the
        // right vector (0, 10) and only its start is the lower end.
        IPath::PathSegment segment;
        const char* line;
    };
    const Case cases[] = {
        {"not a number", {nan, 10, 0, 0, nan, -10, 0, -1}, "not finite or out of range"},
        {"out of range", {131071, 10, 0, 0, -131071, -10, 0, -1}, "not finite or out of range"},
        {"infinite", {0, inf, 0, 0, 0, -inf, 0, -1}, "not finite or out of range"},
        {"no length", {5, 5, 5, 5, 0, 0, 0, -1}, "no length"},
        {"upside down", {0, 0, 0, 10, 0, 10, 0, -1}, "not the upper end"},
        {"wrong vector", {0, 10, 0, 0, 1, -10, 0, -1}, "not end - start"},
        {"another plane", {0, 10, 0, 0, 0, -10, 3, -1}, "another plane"},
        {"portal past the portals", {0, 10, 0, 0, 0, -10, 0, 2}, "portal past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PbkPlane p;
        p.Rect(-20, -20, 20, 20);
        p.Start(1, 1);
        // Goes in third among good segments, so the check has to look past the first one.
        p.segments.insert(p.segments.begin() + 2, c.segment);
        CLogCapture log;
        TArray<uint8_t> out;
        IPath::PathPairingTable pairs;
        EXPECT_FALSE(IPath::PathBuildPlane(p.Input(), &pairs, nullptr, &out));
        // A refused plane leaves no partial records in the output.
        EXPECT_EQ(out.Count(), 0u);
        const auto lines = log.DrainText();
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(PbtLogged(lines, c.line));
    }
    PbkPlane p;
    p.Rect(-20, -20, 20, 20);
    // Start points are checked too, and the line names the bad one by its index.
    p.Start(nan, 1);
    CLogCapture log;
    TArray<uint8_t> out;
    IPath::PathPairingTable pairs;
    EXPECT_FALSE(IPath::PathBuildPlane(p.Input(), &pairs, nullptr, &out));
    EXPECT_TRUE(PbtLogged(log.DrainText(), "start point 0"));
}

// The strings have to match the text of the conditions in the builder. One that is reworded there,
// or that this field no longer reaches, lets the build succeed and fails the test.
TEST_F(PathBuild, BrokenInvariantFailsThePlaneThroughOneCheck) {
    const PbkField f = PbkField::Make(21, 10, 500, 12);
    for (const char* condition :
         {"segment.vector.y", "trapezoid->above[0]", "below->above[0]", "above->below[0]",
          "above->below[0] == orig", "curr->type == X_NODE", "start", "end", "vertex"}) {
        SCOPED_TRACE(condition);
        IPath::PathBuildSetBrokenCheck(condition);
        CLogCapture log;
        std::vector<uint8_t> chunk;
        EXPECT_FALSE(PbkBuildChunk({f.plane}, &chunk));
        const auto lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        // The quotes are part of the search, so "start" is not satisfied by a longer condition
        // that contains the word.
        EXPECT_TRUE(PbtLogged(lines, std::string("\"") + condition + "\" failed"));
    }
    IPath::PathBuildSetBrokenCheck(nullptr);
    std::vector<uint8_t> chunk;
    // The same field builds once the switch is cleared, so the failures above came from the switch
    // and not from the walls.
    EXPECT_TRUE(PbkBuildChunk({f.plane}, &chunk));
}

// A thread keeps its build storage between planes: a plane built after a
// larger one and after a failed one writes the same records as on a thread
// that never built before.
TEST_F(PathBuild, ReusedStorageWritesTheSameRecordsAsFreshStorage) {
    const PbkField small = PbkField::Make(31, 8, 600, 10);
    const PbkField large = PbkField::Make(32, 40, 4000, 30);
    // The output and the pairing table are new for each call, so only storage kept by the thread
    // can carry over from one build to the next.
    auto build = [](const PbkPlane& plane) {
        TArray<uint8_t> out;
        IPath::PathPairingTable pairs;
        EXPECT_TRUE(IPath::PathBuildPlane(plane.Input(), &pairs, nullptr, &out));
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    std::vector<uint8_t> fresh;
    // A new thread has built nothing yet, while the test's own thread may have run other tests.
    // The join comes before fresh is read.
    std::thread([&] { fresh = build(small.plane); }).join();
    ASSERT_FALSE(fresh.empty());

    EXPECT_EQ(build(small.plane), fresh);
    build(large.plane);
    {
        CLogCapture log;
        // Breaks off the large plane in the middle of its build, so the next build on this thread
        // starts from storage that was never finished with.
        IPath::PathBuildSetBrokenCheck("trapezoid->above[0]");
        TArray<uint8_t> out;
        IPath::PathPairingTable pairs;
        EXPECT_FALSE(IPath::PathBuildPlane(large.plane.Input(), &pairs, nullptr, &out));
        IPath::PathBuildSetBrokenCheck(nullptr);
    }
    EXPECT_EQ(build(small.plane), fresh);
}

TEST_F(PathBuild, InsertionReportsProgressPerSegment) {
    // A lambda without captures can reach only a variable of static storage. It outlives the test,
    // hence the clear.
    static std::vector<float> s_pbtTrace;
    s_pbtTrace.clear();
    MsProgress progress([](uint32_t, float v) { s_pbtTrace.push_back(v); }, 0);
    PbkPlane p;
    p.Rect(0, 0, 10, 10);
    p.Start(5, 5);
    TArray<uint8_t> out;
    IPath::PathPairingTable pairs;
    // The build fills a task worth half of the whole: 0.5 * 0.8 / 4 = 0.1 for each segment, then
    // 0.05 for each finishing step.
    progress.PushTask(0.5f);
    ASSERT_TRUE(IPath::PathBuildPlane(p.Input(), &pairs, &progress, &out));
    progress.PopTask();
    // Four segments over the first 0.8 of the task, then the two
    // finishing steps.
    const std::vector<float> expected{0.1f, 0.2f, 0.3f, 0.4f, 0.4f, 0.45f, 0.5f, 0.5f};
    ASSERT_EQ(s_pbtTrace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(s_pbtTrace[i], expected[i], 1e-6) << i;
}
