// Grid line culling against a brute-force footprint: the convex hull of the
// frustum's five points seen from above, clipped to each row's band.
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Works out by plain geometry which grid cells a view frustum covers when seen from above, and
// holds the row spans and bounds of the grid culling against it. The frustum's five points are
// flattened to x and y, Hull wraps them in a convex polygon, and BandRange cuts that polygon to a
// row's strip of y, giving the x range the span has to cover. The fixture provides a device and a
// fresh transform state, from which Camera builds the frustum. Broken frustums are passed to the
// culling directly, without a camera.
struct P2 {
    double x, y;
};

// Monotone chain: the points are sorted by x, then y, and swept forwards for the lower chain and
// backwards for the upper one. The result runs counter-clockwise without repeating its first
// point. At least one point is needed, since size() - 1 would wrap on none.
std::vector<P2> Hull(std::vector<P2> pts) {
    std::sort(pts.begin(), pts.end(),
              [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const P2& o, const P2& a, const P2& b) {
        // Positive when o, a, b turn left, zero when they lie on a line: (0,0), (1,0), (1,1) gives
        // 1. Popping on <= 0 thus drops points in the middle of an edge too.
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<P2> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // The last point already ends the lower chain, so the sweep starts one before it; t keeps the
    // pops from reaching into that finished chain.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // The backward sweep ends by adding the starting point a second time.
    h.resize(k - 1);
    return h;
}

// The x range of the polygon within lo <= y <= hi, or false when it misses the band.
bool BandRange(const std::vector<P2>& poly, double lo, double hi, double* minX, double* maxX) {
    *minX = HUGE_VAL;
    *maxX = -HUGE_VAL;
    size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const P2& a = poly[i];
        const P2& b = poly[(i + 1) % n];
        if (a.y >= lo && a.y <= hi) {
            *minX = std::min(*minX, a.x);
            *maxX = std::max(*maxX, a.x);
        }
        for (double y : {lo, hi}) {
            // Strictly opposite sides: an end lying on the line is left to the vertex test above,
            // and b.y - a.y can't be zero. An edge from (0,0) to (10,20) against the band 5 to 10
            // has neither end inside but is cut at x 2.5 and 5.
            if ((a.y - y) * (b.y - y) < 0) {
                double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                *minX = std::min(*minX, x);
                *maxX = std::max(*maxX, x);
            }
        }
    }
    // With nothing found the infinities are still in place and the comparison is false.
    return *minX <= *maxX;
}

class GrCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Interface choice and transforms outlive a test, so both are reset before the device is
        // made.
        GrDeviceResetInterfaceChoice();
        GrTransformReset();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
    }
    void TearDown() override {
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrTransformReset();
    }
    static void Camera(Coord3f eye, Coord3f target, Coord3f up, float halfX, float halfY,
                       float depth) {
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-halfX, -halfY, halfX, halfY}, depth);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
};

TEST_F(GrCullTest, RowSpansCoverTheFootprintAndHugIt) {
    struct Case {
        const char* name;
        Coord3f eye, target, up;
        float halfX, halfY, depth;
        Coord2f step;
    } cases[] = {
        {"tilted down along +y", {100, 50, 60}, {120, 250, 0}, {0, 0, 1}, 80, 50, 300, {16, 16}},
        {"tilted down, diagonal",
         {-40, 10, 90},
         {160, 190, -30},
         {0, 0, 1},
         100,
         60,
         400,
         {32, 24}},
        {"level, vertical sides", {0, 0, 10}, {0, 100, 10}, {0, 0, 1}, 60, 40, 500, {50, 50}},
        {"level, looking along -x",
         {300, -20, 5},
         {200, -20, 5},
         {0, 0, 1},
         120,
         30,
         600,
         {40, 20}},
        {"straight down", {10, 20, 400}, {10, 20, 0}, {0, 1, 0}, 150, 100, 500, {25, 25}},
        {"looking up", {0, 0, 0}, {50, 100, 120}, {0, 0, 1}, 90, 60, 250, {10, 30}},
        {"rolled", {0, 0, 50}, {100, 100, 0}, {0.3f, -0.3f, 0.905539f}, 90, 60, 400, {20, 20}},
    };
    for (const Case& c : cases) {
        Camera(c.eye, c.target, c.up, c.halfX, c.halfY, c.depth);
        const CGrFrustum* f = GrTransformGetFrustum();
        std::vector<P2> pts;
        for (const Coord3f& p : f->m_points)
            pts.push_back({p.x, p.y});
        std::vector<P2> hull = Hull(pts);

        GrCullBounds bounds;
        // Half-open: rows -40 to 39, with row r at index r + 40 of spans.
        GrCullRange rows{-40, 40};
        std::vector<GrCullSpan> spans(size_t(rows.max - rows.min));
        GrCullGrid(c.step, rows, spans.data(), &bounds);
        int wider = 0, cells = 0;
        for (int32_t r = rows.min; r < rows.max; ++r) {
            const GrCullSpan& s = spans[size_t(r - rows.min)];
            double lo, hi;
            bool hit = BandRange(hull, r * double(c.step.y), (r + 1) * double(c.step.y), &lo, &hi);
            if (!hit || r < bounds.y0 || r >= bounds.y1) {
                EXPECT_EQ(s.first, s.end) << c.name << " row " << r;
                continue;
            }
            // Half-open in columns as well: a range of 18 to 50 with step 16 touches columns 1 to
            // 3, so first is 1 and end is 4.
            int32_t first = int32_t(std::floor(lo / c.step.x)),
                    end = int32_t(std::ceil(hi / c.step.x));
            // Never narrower than the footprint (allowing the float rounding
            // of a cell edge), rarely wider.
            EXPECT_LE(s.first, std::max(first, int32_t(std::floor((lo + 0.01) / c.step.x))))
                << c.name << " row " << r;
            EXPECT_GE(s.end, std::min(end, int32_t(std::ceil((hi - 0.01) / c.step.x))))
                << c.name << " row " << r;
            wider += (first - s.first) + (s.end - end);
            cells += end - first;
        }
        // The surplus is judged over the whole footprint, not by row: for 100 needed cells up to
        // 29 extra pass. The constant 4 leaves small footprints some room.
        EXPECT_LE(wider, cells / 4 + 4) << c.name << ": " << wider << " extra of " << cells;
        // The overall bounds are the box of the points in cells.
        double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
        for (const P2& p : pts) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        // Narrowed before dividing, so the quotient is taken in float; in double a value at a cell
        // edge could fall into the neighbouring cell.
        EXPECT_EQ(bounds.x0, int32_t(std::floor(float(minX) / c.step.x))) << c.name;
        EXPECT_EQ(bounds.y1, int32_t(std::ceil(float(maxY) / c.step.y))) << c.name;
    }
}

TEST_F(GrCullTest, RowsOutsideTheFootprintAndBoundsOnly) {
    Camera({0, 0, 100}, {0, 200, 0}, {0, 0, 1}, 100, 60, 300);
    GrCullBounds bounds;
    // An empty row range needs no span array.
    GrCullGrid({10, 10}, {0, 0}, nullptr, &bounds);
    EXPECT_LT(bounds.y0, 1);
    GrCullRange rows{bounds.y0 - 3, bounds.y1 + 3};
    // {7, 7} is empty too but not {0, 0}, so the checks below tell a row that was written as empty
    // from one left alone.
    std::vector<GrCullSpan> spans(size_t(rows.max - rows.min), GrCullSpan{7, 7});
    GrCullGrid({10, 10}, rows, spans.data(), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spans[size_t(i)].first, 0);
        EXPECT_EQ(spans[size_t(i)].end, 0);
        EXPECT_EQ(spans[spans.size() - 1 - size_t(i)].end, 0);
    }
    // Three margin rows come first, so index 4 is row y0 + 1, inside the footprint.
    EXPECT_GT(spans[4].end, spans[4].first);

    EXPECT_DEATH(GrCullGrid({0, 10}, rows, spans.data(), nullptr), Literal("gridStep.x > 0"));
    EXPECT_DEATH(GrCullGrid({10, 10}, rows, nullptr, &bounds),
                 Literal("horzLineData || (horzLineRange.min == horzLineRange.max)"));
    EXPECT_DEATH(GrCullGrid({10, 10}, {0, 0}, nullptr, nullptr),
                 Literal("horzLineData || overallBounds"));
}

TEST_F(GrCullTest, ADegenerateFrustumSeesNoCellsInsteadOfAsserting) {
    const float nan = std::nanf("");
    // Far corners around an eye off the origin, no two on one row.
    const Coord3f spread[5] = {{1, 2, 0}, {50, 80, 0}, {-40, 70, 0}, {-60, -50, 0}, {45, -65, 0}};
    struct Case {
        const char* name;
        const char* cause;
        MathPlane planes[5];
        Coord3f points[5];
    };
    const Case cases[] = {
        {"points not numbers",
         "not a number",
         {},
         {{0, 0, 0}, {nan, 0, 0}, {10, 10, 0}, {nan, nan, 0}, {0, 10, 0}}},
        {"plane tilts not numbers",
         "not a number",
         {{1, 0, nan, 0}, {0, 1, nan, 0}, {-1, 0, nan, 0}, {0, -1, nan, 0}, {1, 1, nan, 0}},
         {spread[0], spread[1], spread[2], spread[3], spread[4]}},
        // Finite, but the side planes alternate their tilt: six silhouette
        // lines, more than any frustum has.
        {"planes that do not bound the points",
         "do not bound",
         {{1, 0, 1, 0}, {0, 1, -1, 0}, {-1, 0, 1, 0}, {0, -1, -1, 0}, {1, 1, 1, 0}},
         {spread[0], spread[1], spread[2], spread[3], spread[4]}},
    };
    CTestClock clock;
    for (const Case& c : cases) {
        clock.Advance(2 * LOG_THROTTLE_MS);  // past any earlier line of this kind
        CLogCapture log;
        // Spans and bounds start with values of their own, so the zeros checked below prove that a
        // refused frustum clears its outputs rather than leaving them.
        GrCullSpan spans[4] = {{7, 9}, {7, 9}, {7, 9}, {7, 9}};
        GrCullBounds bounds{1, 2, 3, 4};
        EXPECT_FALSE(GrCullGridFrustum(c.planes, c.points, {5, 5}, {-2, 2}, spans, &bounds))
            << c.name;
        for (const GrCullSpan& s : spans)
            EXPECT_TRUE(s.first == 0 && s.end == 0) << c.name;
        EXPECT_TRUE(bounds.x0 == 0 && bounds.y0 == 0 && bounds.x1 == 0 && bounds.y1 == 0) << c.name;
        std::vector<std::u16string> lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        std::string line(lines[0].begin(), lines[0].end());
        EXPECT_NE(line.find("broken view frustum"), std::string::npos) << line;
        EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    }
}

}  // namespace
