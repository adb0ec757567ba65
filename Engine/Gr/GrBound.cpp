// Bounds (see GrBound.h).
#include "Engine/Gr/GrBound.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrMatrix.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds bounds from boxes, points or spheres and answers distance, overlap and occlusion
// questions about them. Each builder gathers two corners and a squared radius and passes them to
// SetBox, which derives centre and extents and turns non-finite results into the empty bound. The
// cone and ray tests share AxisOffset and, like the occluder test, look only at the sphere; the
// box overlap test looks only at the box. No state is kept between calls.
constexpr float BOUND_NEAR_W = 1.0f / 1024.0f;

bool IsFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float LenSq(const Coord3f& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// One extent within the tolerance is enough. The builders do better: a half diagonal is no shorter
// than its sides, and among points one lies on each face of the box. The tolerance leaves room for
// the error of the fast root.
void AssertTolerance(const GrBound& b) {
    float r = b.m_sphereRadius + GR_BOUND_TOLERANCE;
    ASSERT_TEXT(r >= b.m_boxExtent.x || r >= b.m_boxExtent.y || r >= b.m_boxExtent.z,
                "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= "
                "m_boxExtent.y) || (m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

// Sets the box from its corners and the radius from the given squared
// distance; false (and the empty bound) when anything is not finite.
bool SetBox(GrBound* bound, const Coord3f& min, const Coord3f& max, float radiusSq) {
    // The sum can overflow although both corners are finite: with 3e38 twice the centre becomes
    // infinite, and the check below answers with the empty bound.
    Coord3f center{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    Coord3f extent{max.x - center.x, max.y - center.y, max.z - center.z};
    if (!IsFinite(center) || !IsFinite(extent) || !std::isfinite(radiusSq)) {
        GrBoundSetEmpty(bound);
        return false;
    }
    bound->center = center;
    bound->m_boxExtent = extent;
    bound->m_sphereRadius = IGrFastSqrt(radiusSq);
    AssertTolerance(*bound);
    return true;
}

}  // namespace

void GrBoundSetEmpty(GrBound* bound) {
    std::memset(bound, 0, sizeof(*bound));
}

bool GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max) {
    Coord3f e{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    return SetBox(bound, min, max, LenSq(e));
}

bool GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride) {
    if (!count) {
        GrBoundSetEmpty(bound);
        return true;
    }
    auto point = [&](uint32_t i) {
        Coord3f p;
        std::memcpy(&p, static_cast<const uint8_t*>(first) + size_t(i) * stride, sizeof(p));
        return p;
    };
    Coord3f min = point(0), max = min;
    for (uint32_t i = 1; i < count; ++i) {
        Coord3f p = point(i);
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
    }
    // The radius needs the final centre, hence a second pass. The points (-2,0,0), (2,0,0),
    // (0,1,0) and (0,-1,0) give extents (2,1,0) and radius 2, less than the half diagonal of about
    // 2.24.
    Coord3f center{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    float radiusSq = 0;
    bool finite = true;
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f p = point(i);
        finite = finite && IsFinite(p);  // fmin/fmax skip NaN: look at every point
        radiusSq = std::fmax(radiusSq, LenSq({p.x - center.x, p.y - center.y, p.z - center.z}));
    }
    // NaN is how a bad point reaches SetBox, since the corners and the largest distance may have
    // skipped it.
    if (!finite)
        radiusSq = std::numeric_limits<float>::quiet_NaN();
    return SetBox(bound, min, max, radiusSq);
}

bool GrBoundFromSpheres(GrBound* bound, uint32_t count, const GrSphere* spheres) {
    ASSERT_TEXT(count, "count");
    // Inverted infinities let the first sphere set both corners. Spheres of radius 1 at x = 0 and
    // x = 4 give x from -1 to 5, half sizes (3,1,1) and a squared radius of 11.
    Coord3f min{HUGE_VALF, HUGE_VALF, HUGE_VALF}, max{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    bool finite = true;
    for (uint32_t i = 0; i < count; ++i) {
        const GrSphere& s = spheres[i];
        finite = finite && IsFinite(s.center) && std::isfinite(s.radius);
        min = {std::fmin(min.x, s.center.x - s.radius), std::fmin(min.y, s.center.y - s.radius),
               std::fmin(min.z, s.center.z - s.radius)};
        max = {std::fmax(max.x, s.center.x + s.radius), std::fmax(max.y, s.center.y + s.radius),
               std::fmax(max.z, s.center.z + s.radius)};
    }
    Coord3f e{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    return SetBox(bound, min, max, finite ? LenSq(e) : std::numeric_limits<float>::quiet_NaN());
}

float GrBoundPlaneDistance(const GrBound& bound, const MathPlane& plane) {
    return GrPlaneDistance(plane, bound.center);
}

namespace {

// std::fmax and std::fmin (a NaN gives way to the other value) as plain
// comparisons the compiler inlines: the library calls took a third of the
// light selection of a render.
inline float Larger(float a, float b) {
    return a > b || b != b ? a : b;
}
inline float Smaller(float a, float b) {
    return a < b || b != b ? a : b;
}

}  // namespace

// The shared interval must have a positive length on every axis, so a bound with an extent of 0,
// the empty one included, intersects nothing.
bool GrBoundIntersectsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max) {
    const Coord3f& c = bound.center;
    const Coord3f& e = bound.m_boxExtent;
    return Larger(min.x, c.x - e.x) < Smaller(max.x, c.x + e.x) &&
           Larger(min.y, c.y - e.y) < Smaller(max.y, c.y + e.y) &&
           Larger(min.z, c.z - e.z) < Smaller(max.z, c.z + e.z);
}

namespace {

// The offset of the centre from the ray's axis and the distance along it
// (0 when the centre lies behind the origin).
Coord3f AxisOffset(const GrBound& bound, const Coord3f& origin, const Coord3f& direction,
                   float* t) {
    Coord3f v{bound.center.x - origin.x, bound.center.y - origin.y, bound.center.z - origin.z};
    *t = v.x * direction.x + v.y * direction.y + v.z * direction.z;
    // For a centre behind the origin the offset stays the full vector from the origin, so both
    // callers then test the sphere against the origin itself.
    if (*t > 0)
        v = {v.x - *t * direction.x, v.y - *t * direction.y, v.z - *t * direction.z};
    else
        *t = 0;
    return v;
}

}  // namespace

bool GrBoundIntersectsCone(const GrBound& bound, const Coord3f& origin, const Coord3f& direction,
                           float spread) {
    float t;
    Coord3f v = AxisOffset(bound, origin, direction, &t);
    // The cone's radius at the centre's depth plus the sphere's must reach the offset: at t = 10
    // with spread 0.5 and radius 1, an offset of 5.5 passes and 7 fails.
    return t * spread + bound.m_sphereRadius >= IGrFastSqrt(LenSq(v));
}

float GrBoundRayDistance(const GrBound& bound, const Coord3f& origin, const Coord3f& direction) {
    float t;
    Coord3f v = AxisOffset(bound, origin, direction, &t);
    float rSq = bound.m_sphereRadius * bound.m_sphereRadius;
    float vSq = LenSq(v);
    // This also keeps the root's argument from going negative. A sphere of radius 5 centred 10
    // ahead and 3 aside is entered at 10 - 4 = 6.
    if (rSq < vSq)
        return HUGE_VALF;
    return std::fmax(0.0f, t - IGrFastSqrt(rSq - vSq));
}

bool IGrBoundOccluded(const GrBound& bound, uint32_t occluderPlaneCount,
                      const MathPlane* occluders) {
    // Groups count only when complete: of seven planes the last two are ignored. A sphere just
    // touching a plane from behind still counts as behind it.
    for (uint32_t group = 0; group + GR_OCCLUDER_PLANES <= occluderPlaneCount;
         group += GR_OCCLUDER_PLANES) {
        unsigned behind = 0;
        while (behind < GR_OCCLUDER_PLANES &&
               GrPlaneDistance(occluders[group + behind], bound.center) <= -bound.m_sphereRadius)
            ++behind;
        if (behind == GR_OCCLUDER_PLANES)
            return true;
    }
    return false;
}
