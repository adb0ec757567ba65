// The probes of geosets: rays, cylinders and cones against their triangles
// in the probe's own frame (origin at 0, running along +z). Outcodes reject
// whole geosets and most triangles before a precise test. Triangles that
// repeat an index are skipped; those whose corners coincide or lie on one
// line have no plane and are skipped by the ray and plane tests.
#include "Engine/Gr/GrGeoset.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <limits>

namespace {

// Selects how r is read: RAY ignores it, CYLINDER takes it as a radius, and CONE takes it as
// radius per unit of depth, so a spread of 0.5 reaches 2 from the axis at z = 4.
enum class EProbe { RAY, CYLINDER, CONE };

// Shared between calls so that probing allocates nothing once warm.
TArray<Coord3f> s_points;
// Indexed by vertex, like s_points. Both arrays are static, so two probes must not run at the same
// time.
TArray<uint8_t> s_codes;

// A bit stands for one half-space beside, behind or beyond the probe. Points whose codes share a
// bit all lie in that half-space, so ANDing the codes rejects a triangle, or a whole geoset,
// without computing an intersection.
uint8_t Outcode(EProbe kind, const Coord3f& p, float r, float maxDist) {
    uint8_t code = 0;
    switch (kind) {
        case EProbe::RAY:
            // A point gets exactly one x bit and one y bit. Zero counts as positive, so a triangle
            // that merely touches the axis from the positive side shares bit 2 or 8 and is
            // dropped.
            code = uint8_t((p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8));
            break;
        case EProbe::CYLINDER:
            code = uint8_t((p.x < -r ? 1 : 0) | (p.x > r ? 2 : 0) | (p.y < -r ? 4 : 0) |
                           (p.y > r ? 8 : 0));
            break;
        case EProbe::CONE:
            // At or behind the apex the bounds -r * z and r * z have swapped sides, so the signs
            // of x and y are used instead. That keeps these bits comparable with those of corners
            // in front. The negated test also sends a NaN depth here.
            if (!(p.z > 0))
                return uint8_t(16 | (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8));
            code = uint8_t((p.x < -r * p.z ? 1 : 0) | (p.x > r * p.z ? 2 : 0) |
                           (p.y < -r * p.z ? 4 : 0) | (p.y > r * p.z ? 8 : 0));
            break;
    }
    if (p.z < 0)
        code |= 16;
    if (p.z > maxDist)
        code |= 32;
    return code;
}

// Whether (x, y) lies on the non-positive side of the directed edge a -> b.
bool Inside(const Coord3f& a, const Coord3f& b, float x, float y) {
    // Zero counts as inside, so a point on an edge shared by two triangles is not lost between
    // them. For the upward edge (0,0) to (0,1) the value is -x, which accepts x >= 0: corners must
    // run clockwise with x to the right and y up.
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) <= 0;
}

float MinZ(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    return std::fmin(p0.z, std::fmin(p1.z, p2.z));
}

void NoteTolerance(float minDist, float dist) {
    // Written as a negation so that a NaN distance is logged too. The hit itself stands either
    // way.
    if (!(minDist <= dist + GR_GEOSET_TOLERANCE))
        LogMsg(LOG_DEBUG,
               "Geoset probe: hit at %g lies in front of its triangle's nearest corner %g", dist,
               minDist);
}

bool PreciseRay(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float* dist) {
    // The ray is the z axis, so whether it passes through the triangle is a 2D question about the
    // point (0, 0).
    if (!Inside(p0, p1, 0, 0) || !Inside(p1, p2, 0, 0) || !Inside(p2, p0, 0, 0))
        return false;
    Coord3f n;
    MathCrossProduct(&n, {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z},
                     {p0.x - p1.x, p0.y - p1.y, p0.z - p1.z});
    float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    // Coinciding or collinear corners give a zero normal, and huge coordinates can overflow to
    // infinity; neither can be normalised.
    if (!(length2 > 0) || !std::isfinite(length2))
        return false;  // no plane
    float k = IGrFastRSqrt(length2);
    n = {n.x * k, n.y * k, n.z * k};
    float zMin = MinZ(p0, p1, p2), zMax = std::fmax(p0.z, std::fmax(p1.z, p2.z));
    float z = zMin;
    // With n.z at 0 the plane contains the ray's direction and the division is impossible, so the
    // nearest corner depth stays as the answer.
    if (n.z != 0) {
        z = (n.x * p0.x + n.y * p0.y + n.z * p0.z) / n.z;
        if (std::isnan(z))
            return false;
        // A nearly edge-on plane makes the division inexact; the clamp keeps the depth within the
        // span of the corners.
        z = z < zMin ? zMin : (z > zMax ? zMax : z);
    }
    // *dist is both the limit and the result: a hit must be strictly nearer than the best so far,
    // and a miss leaves the value untouched.
    if (!(z < *dist))
        return false;
    *dist = z;
    return true;
}

// The probe's surface against one edge a -> b: the depth where the edge
// enters it, or false.
bool EdgeCandidate(EProbe kind, float r, const Coord3f& a, const Coord3f& b, float* z) {
    // Points of the edge are a + t * e with t from 0 to 1. Putting them into the surface's
    // equation gives A*t^2 + B*t + C = 0, whose roots are the crossings.
    Coord3f e{b.x - a.x, b.y - a.y, b.z - a.z};
    float A, B, C;
    if (kind == EProbe::CYLINDER) {
        A = e.x * e.x + e.y * e.y;
        if (A == 0) {  // parallel to the axis
            // x and y are constant along such an edge, so it is inside over its whole length or
            // not at all.
            if (!(a.x * a.x + a.y * a.y <= r * r))
                return false;
            *z = std::fmin(a.z, b.z);
            return true;
        }
        B = 2 * (e.x * a.x + e.y * a.y);
        C = a.x * a.x + a.y * a.y - r * r;
    } else {
        float k2 = r * r;
        A = e.x * e.x + e.y * e.y - k2 * e.z * e.z;
        B = 2 * (e.x * a.x + e.y * a.y - k2 * e.z * a.z);
        C = a.x * a.x + a.y * a.y - k2 * a.z * a.z;
    }
    float discriminant = B * B - 4 * A * C;
    // Without a real root the edge's line does not cross the surface; a NaN ends here as well.
    if (!(discriminant >= 0))
        return false;
    float s = static_cast<float>(std::sqrt(double(discriminant)));
    float lo, hi;
    // Reached by cones only, where the quadratic term can cancel. The result is -C / B: with B =
    // -4 and C = 2, s and sign are 4 and t = 4 / 8 = 0.5. If B is 0 too, the quotient is infinite
    // or NaN and fails the range test below.
    if (A == 0) {
        float sign = B > 0 ? -s : s;
        lo = hi = 2 * C / (sign - B);
    } else {
        // A can be negative for a cone, which swaps the order of the two roots, hence fmin and
        // fmax.
        float r0 = (-B - s) / (2 * A), r1 = (s - B) / (2 * A);
        lo = std::fmin(r0, r1);
        hi = std::fmax(r0, r1);
    }
    bool loIn = lo >= 0 && lo <= 1, hiIn = hi >= 0 && hi <= 1;
    // Picks the nearest depth on the part of the edge inside. For a cylinder of radius 1 and the
    // edge (-3,0,10) to (0,0,8) the roots are 0.67 and 1.33: only lo is in range, the edge ends
    // inside, and as z falls along it, t = 1 gives depth 8.
    float t;
    if (loIn && hiIn)
        t = e.z > 0 ? lo : hi;
    else if (loIn)
        t = e.z < 0 ? 1 : lo;
    else if (hiIn)
        t = e.z < 0 ? hi : 0;
    else
        return false;
    *z = a.z + t * e.z;
    return !std::isnan(*z);
}

// Cylinder of radius r, or cone of spread r.
bool PreciseProbe(EProbe kind, float r, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2,
                  float* dist) {
    float zMin = MinZ(p0, p1, p2);
    // No point of the triangle is nearer than its nearest corner, so it cannot improve on *dist.
    if (!(zMin < *dist))
        return false;
    auto within = [&](const Coord3f& p) {
        float radius = kind == EProbe::CYLINDER ? r : r * p.z;
        return p.x * p.x + p.y * p.y <= radius * radius;
    };
    // The probe's cross-section is convex, so with all corners inside the nearest point is a
    // corner. This comes before the plane test and therefore also accepts triangles without a
    // plane.
    if (within(p0) && within(p1) && within(p2)) {
        *dist = zMin;
        return true;
    }
    MathPlane plane;
    GrPlaneFromPoints(&plane, p0, p1, p2);
    if (plane.nx == 0 && plane.ny == 0 && plane.nz == 0)
        return false;  // no plane
    if (plane.nz != 0) {
        // Where the probe first touches the plane.
        float x = 0, y = 0, z;
        float h = std::sqrt(plane.nx * plane.nx + plane.ny * plane.ny);
        if (h == 0) {
            // The normal is along the axis here. With unit length nz is 1 or -1, so multiplying by
            // it equals dividing by it.
            z = -plane.nz * plane.d;
        } else if (kind == EProbe::CYLINDER) {
            // Steps from the axis to the rim against the normal's xy part, where a plane with nz <
            // 0 is nearest. For normal (0.6, 0, -0.8), d = 8 and r = 2 this gives x = -2 and z =
            // 8.5, against 10 on the axis.
            x = -r * plane.nx / h;
            y = -r * plane.ny / h;
            z = -(plane.nx * x + plane.ny * y + plane.d) / plane.nz;
        } else {
            float g = -plane.d / plane.nz, slope = h / plane.nz;
            // The cone's radius depends on the depth sought, so j = r * z and z = g + slope * j
            // are solved together. With g = 10, slope = -0.75 and r = 0.5, j is about 3.64 and z
            // about 7.27.
            float j = g * r / (1 - slope * r);
            x = -j * plane.nx / h;
            y = -j * plane.ny / h;
            z = g + slope * j;
        }
        if (!(z < *dist))
            return false;
        // If the touching point falls outside the triangle, the nearest contact is on an edge and
        // the loop below looks for it.
        if (Inside(p0, p1, x, y) && Inside(p1, p2, x, y) && Inside(p2, p0, x, y)) {
            *dist = z;
            NoteTolerance(zMin, *dist);
            return true;
        }
    }
    bool hit = false;
    const Coord3f* corners[4] = {&p0, &p1, &p2, &p0};
    for (int i = 0; i < 3; ++i) {
        float z;
        // Comparing with the *dist just lowered leaves the nearest of the three edges.
        if (EdgeCandidate(kind, r, *corners[i], *corners[i + 1], &z) && z < *dist) {
            *dist = z;
            hit = true;
        }
    }
    if (hit)
        NoteTolerance(zMin, *dist);
    return hit;
}

bool Precise(EProbe kind, float r, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2,
             float* dist) {
    return kind == EProbe::RAY ? PreciseRay(p0, p1, p2, dist)
                               : PreciseProbe(kind, r, p0, p1, p2, dist);
}

// Runs a probe over the active vertices, group g placed by groupMatrices[g]
// or every group by `world`. With `corners` every hit triangle is collected
// instead of lowering *dist.
bool Run(const CIGrGeosetData* data, const GrMatrix* groupMatrices, const GrMatrix* world,
         const Coord3f& origin, const Coord3f& direction, EProbe kind, float r, float* dist,
         TArray<Coord3f>* corners) {
    uint32_t count = data->m_activeVertexCount;
    if (!count || data->m_index.Count() < 3)
        return false;
    GrMatrix frame;
    // Takes an axis that cannot be parallel to the direction, as a parallel up vector would leave
    // the frame undefined.
    Coord3f up =
        std::fabs(direction.y) > std::fabs(direction.x) ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
    GrMatrixLookAlong(&frame, origin, direction, up);
    // Collecting wants hits at any depth, so the far bit is never set and *dist is not read.
    float maxDist = corners ? std::numeric_limits<float>::infinity() : *dist;
    s_points.SetCount(count);
    s_codes.SetCount(count);
    const uint8_t* vertex = data->m_vertices.Ptr();
    uint8_t shared = 0xFF;
    uint32_t v = 0;
    for (uint32_t g = 0; g < data->m_groupCount && v < count; ++g) {
        GrMatrix placed;
        // Combining both matrices once per group leaves one transform per vertex.
        GrMatrixMultiply(&placed, frame, groupMatrices ? groupMatrices[g] : *world);
        uint32_t end = v + data->m_groupVertexCount[g];
        end = end < count ? end : count;
        for (; v < end; ++v) {
            s_points[v] = GrMatrixTransformPoint(
                placed, GrFvfReadVec3(vertex + size_t(v) * data->m_vertexSize));
            s_codes[v] = Outcode(kind, s_points[v], r, maxDist);
            shared &= s_codes[v];
        }
    }
    // A bit left in shared is set for all vertices, so the whole geoset lies beyond one boundary.
    if (shared)
        return false;
    const uint16_t* index = data->m_index.Ptr();
    bool hit = false;
    for (uint32_t i = 0; i + 2 < data->m_index.Count(); i += 3) {
        uint16_t i0 = index[i], i1 = index[i + 1], i2 = index[i + 2];
        if (i0 == i1 || i1 == i2 || i2 == i0)
            continue;  // an edge for wireframe fill, no surface
        if (s_codes[i0] & s_codes[i1] & s_codes[i2])
            continue;
        const Coord3f &p0 = s_points[i0], &p1 = s_points[i1], &p2 = s_points[i2];
        // One-sided: (p0 - p1) x (p2 - p1) must not point back along -z.
        float facing = (p0.x - p1.x) * (p2.y - p1.y) - (p0.y - p1.y) * (p2.x - p1.x);
        // Zero is kept: an edge-on triangle can still be hit.
        if (facing < 0)
            continue;
        if (!corners) {
            // The |= does not short-circuit, so later triangles are still tried, each against the
            // *dist lowered by earlier hits.
            hit |= Precise(kind, r, p0, p1, p2, dist);
            continue;
        }
        // A fresh limit per triangle, so that a near hit does not hide those behind it.
        float nearest = std::numeric_limits<float>::infinity();
        if (Precise(kind, r, p0, p1, p2, &nearest) && std::isfinite(nearest)) {
            // Corners are read again from the vertex data, so they are collected in the geoset's
            // own space, not the probe's frame.
            for (uint16_t corner : {i0, i1, i2})
                corners->Add(GrFvfReadVec3(vertex + size_t(corner) * data->m_vertexSize));
            hit = true;
        }
    }
    return hit;
}

}  // namespace

// On entry *dist is the farthest depth accepted, on a hit the nearest one found. A zero spread has
// no surface to solve for and is probed as a ray.
bool GrGeosetIntersectCone(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                           float spread, float* dist) {
    return Run(IGrGeosetFromHandle(geoset)->m_data, nullptr,
               GrTransformGetMatrix(GR_TRANSFORM_WORLD), origin, direction,
               spread == 0 ? EProbe::RAY : EProbe::CONE, spread, dist, nullptr);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                               float radius, float* dist) {
    return Run(IGrGeosetFromHandle(geoset)->m_data, nullptr,
               GrTransformGetMatrix(GR_TRANSFORM_WORLD), origin, direction,
               radius == 0 ? EProbe::RAY : EProbe::CYLINDER, radius, dist, nullptr);
}

bool IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupMatrices,
                        const Coord3f& origin, const Coord3f& direction, float spread,
                        float* dist) {
    ASSERT_TEXT(groupMatrices, "groupMatrices");
    return Run(geoset->m_data, groupMatrices, nullptr, origin, direction,
               spread == 0 ? EProbe::RAY : EProbe::CONE, spread, dist, nullptr);
}

void GrGeosetCollectTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                              float radius, TArray<Coord3f>* corners) {
    // Only fills the parameter: with corners given, Run takes its limits from infinity. Hits are
    // appended, so earlier contents of the array remain.
    float unused = 0;
    Run(IGrGeosetFromHandle(geoset)->m_data, nullptr, GrTransformGetMatrix(GR_TRANSFORM_WORLD),
        origin, direction, radius == 0 ? EProbe::RAY : EProbe::CYLINDER, radius, &unused, corners);
}
