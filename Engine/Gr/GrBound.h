// Bounds of the graphics core: a sphere and an axis-aligned box around one
// centre, kept per submodel by models and geosets and tested by visibility,
// picking and sorting. Seven floats, in this order.
//
// Invariants:
// - The empty bound is all zeros; a bound of radius 0 counts as empty.
// - A bound built here has at least one box extent not above the radius
//   plus GR_BOUND_TOLERANCE (asserted: the builders guarantee it).
// - Built from non-finite (or overflowing) input a bound becomes the empty
//   bound and the builder answers false: such data comes from files and
//   animation, and must not stop the program.
#pragma once

#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstdint>

struct GrBound {
    Coord3f center;
    float m_sphereRadius;
    Coord3f m_boxExtent;
};
static_assert(sizeof(GrBound) == 28);

struct GrSphere {
    Coord3f center;
    float radius;
};

constexpr float GR_BOUND_TOLERANCE = 1.0f;
constexpr unsigned GR_FRUSTUM_PLANES = 5;   // sides 0-3 (0/2 and 1/3 opposite), far plane 4
constexpr unsigned GR_OCCLUDER_PLANES = 5;  // per occluder quad

void GrBoundSetEmpty(GrBound* bound);
// Centre and half sizes of the box, radius its half diagonal.
bool GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max);
// The box of the points (count of them, `stride` bytes apart) and the
// sphere around its centre through the farthest point (not a minimal sphere).
bool GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride);
// The box around the spheres (count > 0), radius its half diagonal.
bool GrBoundFromSpheres(GrBound* bound, uint32_t count, const GrSphere* spheres);

float GrBoundPlaneDistance(const GrBound& bound, const MathPlane& plane);
// Strict: a bound touching the box on a face does not intersect it.
bool GrBoundIntersectsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max);
// Whether the sphere meets the cone from origin along the unit direction,
// widening by `spread` per unit of distance.
bool GrBoundIntersectsCone(const GrBound& bound, const Coord3f& origin, const Coord3f& direction,
                           float spread);
// Distance along the unit ray to the sphere (0 from inside; +infinity on a miss).
float GrBoundRayDistance(const GrBound& bound, const Coord3f& origin, const Coord3f& direction);

// Visibility in a frustum of five planes (normals pointing out) and depth,
// hidden by any group of five occluder planes that the sphere lies wholly
// behind. Visible: *outDepth is the sphere's nearest point mapped into
// [1/1024, 1]. Inline: culling calls it for every drawn item, and the
// caller's loop keeps the planes in registers.
inline bool GrBoundTestFrustum(const GrBound& bound, const MathPlane planes[GR_FRUSTUM_PLANES],
                               float depth, uint32_t occluderPlaneCount, const MathPlane* occluders,
                               float* outDepth);

// Implementation.

// The distance of the box's innermost corner (the one farthest against the
// normal) from a plane, given the centre's: positive when the whole box is outside.
inline float IGrBoxInnerDistance(const MathPlane& p, float centerDistance, const Coord3f& ext) {
    return centerDistance -
           (std::fabs(p.nx) * ext.x + std::fabs(p.ny) * ext.y + std::fabs(p.nz) * ext.z);
}

// Whether a group of five occluder planes hides the bound, for any group.
bool IGrBoundOccluded(const GrBound& bound, uint32_t occluderPlaneCount,
                      const MathPlane* occluders);

inline bool GrBoundTestFrustum(const GrBound& bound, const MathPlane planes[GR_FRUSTUM_PLANES],
                               float depth, uint32_t occluderPlaneCount, const MathPlane* occluders,
                               float* outDepth) {
    const Coord3f& c = bound.center;
    const Coord3f& ext = bound.m_boxExtent;
    float r = bound.m_sphereRadius;
    auto dist = [&c](const MathPlane& p) { return p.nx * c.x + p.ny * c.y + p.nz * c.z + p.d; };
    // The smallest extent lies within the radius for every bound built here,
    // up to the table root's error: clamp rather than trust file data.
    float e = ext.x < ext.y ? ext.x : ext.y;
    e = ext.z < e ? ext.z : e;
    e = r < e ? r : e;
    // The far plane rejects, then one side of each opposite pair; the
    // opposite side only when the sphere lies wholly inside the first. The
    // box is tested against a plane the sphere crosses by more than the
    // smallest extent (the only planes the box can lie wholly outside of).
    float o = dist(planes[4]);
    if ((o > r) | (o < -r - depth))
        return false;
    float q0 = dist(planes[0]);
    if (q0 > r)
        return false;
    const MathPlane* box0 = &planes[0];
    if (q0 < -r) {
        box0 = &planes[2];
        q0 = dist(*box0);
        if (q0 > r)
            return false;
    }
    float q1 = dist(planes[1]);
    if (q1 > r)
        return false;
    const MathPlane* box1 = &planes[1];
    if (q1 < -r) {
        box1 = &planes[3];
        q1 = dist(*box1);
        if (q1 > r)
            return false;
    }
    if ((q0 > e) | (q1 > e) | (o > e)) {
        if ((q0 > e && IGrBoxInnerDistance(*box0, q0, ext) > 0) ||
            (q1 > e && IGrBoxInnerDistance(*box1, q1, ext) > 0) ||
            (o > e && IGrBoxInnerDistance(planes[4], o, ext) > 0))
            return false;
    }
    if (occluderPlaneCount && IGrBoundOccluded(bound, occluderPlaneCount, occluders))
        return false;
    float nearest = (o + depth - r) * (1023.0f / 1024.0f) / depth + (1.0f / 1024.0f);
    *outDepth = nearest == nearest ? nearest : 1.0f / 1024.0f;  // NaN: the near plane
    return true;
}
