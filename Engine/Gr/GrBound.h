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
// [1/1024, 1]. Rejects early: far plane, one side of each opposite pair,
// then the box against the planes the sphere crosses.
bool GrBoundTestFrustum(const GrBound& bound, const MathPlane planes[GR_FRUSTUM_PLANES], float depth,
                        uint32_t occluderPlaneCount, const MathPlane* occluders, float* outDepth);
