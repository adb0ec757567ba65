// Grid line culling (see GrCull.h).
#include "Engine/Gr/GrCull.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

constexpr float TOLERANCE = 0.1f;

// A ground line a·x + b·y + c, the footprint lying where it is <= 0.
struct GroundLine {
    float a, b, c;
};

// The frustum's edges: the two planes that meet there, the edge's points,
// and for an exactly vertical plane A (B) the points X, Y (X', Y') its edge
// must reach at least as far as.
struct FrustumEdge {
    uint8_t planeA, planeB, p, q, x, y, x2, y2;
};
constexpr FrustumEdge EDGES[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4},
    {3, 0, 0, 4, 3, 3, 1, 1}, {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4},
    {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

float DistSq(const Coord3f& a, const Coord3f& b) {
    float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Whether the edge is at least as long as its distances to the two points.
bool ReachesPoints(const Coord3f& p, const Coord3f& q, const Coord3f& x, const Coord3f& y) {
    float t = DistSq(p, q);
    return DistSq(p, x) <= t && DistSq(q, x) <= t && DistSq(p, y) <= t && DistSq(q, y) <= t;
}

// The ground line of a silhouette edge, or false.
bool SilhouetteLine(const FrustumEdge& edge, const MathPlane planes[5], const Coord3f points[5],
                    GroundLine* line) {
    const Coord3f& p = points[edge.p];
    const Coord3f& q = points[edge.q];
    if (p.x == q.x && p.y == q.y)
        return false;
    const MathPlane& pa = planes[edge.planeA];
    const MathPlane& pb = planes[edge.planeB];
    float za = pa.nz, zb = pb.nz;
    if ((za < 0 && zb < 0) || (za > 0 && zb > 0))
        return false;
    if (za == 0 && !ReachesPoints(p, q, points[edge.x], points[edge.y]))
        return false;
    if (zb == 0 && !ReachesPoints(p, q, points[edge.x2], points[edge.y2]))
        return false;
    float a = q.y - p.y, b = p.x - q.x;
    float k = 1 / std::sqrt(a * a + b * b);
    a *= k;
    b *= k;
    if (a == 0)
        return false;  // along a row: the footprint box bounds it
    float c = -(a * q.x + b * q.y);
    // The line's normal must end on the outer side of the edge, where the
    // two planes' normals point.
    Coord3f e{p.x - q.x, p.y - q.y, 0}, h{pa.nx + pb.nx, pa.ny + pb.ny, 0}, hxe, nxe;
    MathCrossProduct(&hxe, h, e);
    MathCrossProduct(&nxe, {a, b, 0}, e);
    if ((hxe.z > 0) != (nxe.z > 0)) {
        a = -a;
        b = -b;
        c = -c;
    }
    *line = {a, b, c};
    return true;
}

bool CullFinite(const MathPlane planes[5], const Coord3f points[5]) {
    for (int i = 0; i < 5; ++i) {
        const MathPlane& pl = planes[i];
        const Coord3f& pt = points[i];
        if (!std::isfinite(pl.nx) || !std::isfinite(pl.ny) || !std::isfinite(pl.nz) ||
            !std::isfinite(pl.d) || !std::isfinite(pt.x) || !std::isfinite(pt.y) ||
            !std::isfinite(pt.z))
            return false;
    }
    return true;
}

// A frustum no camera makes sees no cell.
bool Refuse(const char* cause, const GrCullRange& rows, GrCullSpan* spans, GrCullBounds* overall) {
    LOG_THROTTLED(LOG_ERROR, "GrCullGrid: a broken view frustum (%s) sees no cells", cause);
    for (int32_t row = rows.min; row < rows.max; ++row)
        spans[row - rows.min] = {0, 0};
    if (overall)
        *overall = {0, 0, 0, 0};
    return false;
}

}  // namespace

bool GrCullGridFrustum(const MathPlane planes[5], const Coord3f points[5], const Coord2f& gridStep,
                       const GrCullRange& rows, GrCullSpan* spans, GrCullBounds* overall) {
    ASSERT_TEXT(gridStep.x > 0, "gridStep.x > 0");
    ASSERT_TEXT(gridStep.y > 0, "gridStep.y > 0");
    ASSERT_TEXT(spans || rows.min == rows.max,
                "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERT_TEXT(spans || overall, "horzLineData || overallBounds");
    if (!CullFinite(planes, points))
        return Refuse("a plane or point is not a number", rows, spans, overall);

    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int i = 1; i < 5; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    GrCullBounds bounds{MathFloor(minX / gridStep.x), MathFloor(minY / gridStep.y),
                        MathCeil(maxX / gridStep.x), MathCeil(maxY / gridStep.y)};

    GroundLine lines[GR_CULL_MAX_LINES];
    unsigned lineCount = 0;
    for (const FrustumEdge& edge : EDGES) {
        GroundLine line;
        if (!SilhouetteLine(edge, planes, points, &line))
            continue;
        bool known = false;
        for (unsigned i = 0; i < lineCount && !known; ++i)
            known = lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c;
        if (known)
            continue;
        if (lineCount == GR_CULL_MAX_LINES)
            return Refuse("its planes do not bound its points", rows, spans, overall);
        lines[lineCount++] = line;
    }

    int32_t row = rows.min;
    int32_t firstVisible = bounds.y0 < rows.max ? bounds.y0 : rows.max;
    int32_t endVisible = bounds.y1 < rows.max ? bounds.y1 : rows.max;
    for (; row < firstVisible; ++row)
        spans[row - rows.min] = {0, 0};
    for (; row < endVisible; ++row) {
        float lower = float(row) * gridStep.y, upper = float(row + 1) * gridStep.y;
        float left = minX, right = maxX;
        for (unsigned i = 0; i < lineCount; ++i) {
            const GroundLine& l = lines[i];
            float y = l.b > 0 ? lower : upper;
            float x = (-l.b * y - l.c) / l.a;
            if (l.a < 0)
                left = std::fmax(left, x);
            else
                right = std::fmin(right, x);
        }
        // A degenerate frustum (NaN or crossed lines) sees nothing of the row.
        if (right + TOLERANCE >= left)
            spans[row - rows.min] = {MathFloor(left / gridStep.x), MathCeil(right / gridStep.x)};
        else
            spans[row - rows.min] = {0, 0};
    }
    for (; row < rows.max; ++row)
        spans[row - rows.min] = {0, 0};
    if (overall)
        *overall = bounds;
    return true;
}

bool GrCullGrid(const Coord2f& gridStep, const GrCullRange& rows, GrCullSpan* spans,
                GrCullBounds* overall) {
    const CGrFrustum* frustum = GrTransformGetFrustum();
    return GrCullGridFrustum(frustum->m_planes, frustum->m_points, gridStep, rows, spans, overall);
}
