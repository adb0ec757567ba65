// Bounds: building from boxes, points and spheres (non-finite input gives
// the empty bound), the box, cone and ray tests, and the frustum test
// against a plain loop over the five planes.
#include "Engine/Gr/GrBound.h"

#include "Engine/Gr/GrMatrix.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

bool IsEmpty(const GrBound& b) {
    return b.center.x == 0 && b.center.y == 0 && b.center.z == 0 && b.m_sphereRadius == 0 &&
           b.m_boxExtent.x == 0 && b.m_boxExtent.y == 0 && b.m_boxExtent.z == 0;
}

GrBound Bound(Coord3f c, float r, Coord3f e) {
    return GrBound{c, r, e};
}

TEST(GrBound, FromBoxPointsAndSpheres) {
    GrBound b;
    ASSERT_TRUE(GrBoundFromBox(&b, {0, 0, 0}, {2, 2, 2}));
    EXPECT_EQ(b.center.x, 1.0f);
    EXPECT_EQ(b.m_boxExtent.z, 1.0f);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(3.0f), 0.01f);

    EXPECT_TRUE(GrBoundFromPoints(&b, 0, nullptr, 12));
    EXPECT_TRUE(IsEmpty(b));
    const Coord3f one{3, 4, 5};
    ASSERT_TRUE(GrBoundFromPoints(&b, 1, &one, 12));
    EXPECT_EQ(b.center.y, 4.0f);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_EQ(b.m_boxExtent.x, 0.0f);

    // Points with a stride: an octahedron's corners, a sphere around the box centre.
    struct Vertex {
        Coord3f p;
        uint32_t color;
    } vertices[] = {{{1, 0, 0}, 0},  {{-1, 0, 0}, 0}, {{0, 3, 0}, 0},
                    {{0, -1, 0}, 0}, {{0, 0, 1}, 0},  {{0, 0, -1}, 0}};
    ASSERT_TRUE(GrBoundFromPoints(&b, 6, vertices, sizeof(Vertex)));
    EXPECT_EQ(b.center.y, 1.0f);
    EXPECT_EQ(b.m_boxExtent.y, 2.0f);
    EXPECT_NEAR(b.m_sphereRadius, 2.0f, 0.01f);

    GrSphere spheres[] = {{{0, 0, 0}, 1}, {{4, 0, 0}, 1}};
    ASSERT_TRUE(GrBoundFromSpheres(&b, 2, spheres));
    EXPECT_EQ(b.center.x, 2.0f);
    EXPECT_EQ(b.m_boxExtent.x, 3.0f);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(9.0f + 1 + 1), 0.02f);
    EXPECT_DEATH(GrBoundFromSpheres(&b, 0, spheres), "count");
}

TEST(GrBound, NonFiniteOrOverflowingInputGivesTheEmptyBound) {
    GrBound b;
    struct Case {
        const char* name;
        Coord3f min, max;
    } boxes[] = {
        {"NaN minimum", {NaN, 0, 0}, {1, 1, 1}},
        {"infinite maximum", {0, 0, 0}, {1, Inf, 1}},
        {"overflowing diagonal", {-3e38f, -3e38f, -3e38f}, {3e38f, 3e38f, 3e38f}},
    };
    for (const Case& c : boxes) {
        b = Bound({1, 1, 1}, 1, {1, 1, 1});
        EXPECT_FALSE(GrBoundFromBox(&b, c.min, c.max)) << c.name;
        EXPECT_TRUE(IsEmpty(b)) << c.name;
    }
    const Coord3f points[] = {{0, 0, 0}, {NaN, 1, 1}, {2, 2, 2}};
    EXPECT_FALSE(GrBoundFromPoints(&b, 3, points, sizeof(Coord3f)));
    EXPECT_TRUE(IsEmpty(b));
    GrSphere spheres[] = {{{0, 0, 0}, 1}, {{4, 0, 0}, NaN}};
    EXPECT_FALSE(GrBoundFromSpheres(&b, 2, spheres));
    EXPECT_TRUE(IsEmpty(b));
}

// A NaN on either side gives way to the other value, as std::fmax and
// std::fmin do: every combination answers as that reference does.
TEST(GrBound, BoxTestTreatsNaNAsTheMinMaxFunctionsDo) {
    const float values[] = {NaN, -2.0f, -0.5f, 0.0f, 1.0f, 3.0f};
    for (float centre : values) {
        for (float lo : values) {
            for (float hi : values) {
                GrBound b = Bound({centre, 0, 0}, 2, {1, 1, 1});
                bool expected = std::fmax(lo, centre - 1) < std::fmin(hi, centre + 1) &&
                                std::fmax(-5.0f, -1.0f) < std::fmin(5.0f, 1.0f);
                EXPECT_EQ(GrBoundIntersectsBox(b, {lo, -5, -5}, {hi, 5, 5}), expected)
                    << centre << " " << lo << " " << hi;
            }
        }
    }
}

TEST(GrBound, BoxConeAndRayTests) {
    GrBound b = Bound({0, 0, 0}, 1.7f, {1, 1, 1});
    EXPECT_TRUE(GrBoundIntersectsBox(b, {0.5f, 0.5f, 0.5f}, {3, 3, 3}));
    EXPECT_FALSE(GrBoundIntersectsBox(b, {1, -1, -1}, {2, 1, 1})) << "touching at a face";
    EXPECT_FALSE(GrBoundIntersectsBox(b, {-5, 2, -5}, {5, 3, 5}));

    EXPECT_TRUE(GrBoundIntersectsCone(Bound({10, 0, 0}, 1, {1, 1, 1}), {0, 0, 0}, {1, 0, 0}, 0));
    EXPECT_FALSE(
        GrBoundIntersectsCone(Bound({10, 3, 0}, 1, {1, 1, 1}), {0, 0, 0}, {1, 0, 0}, 0.1f));
    EXPECT_TRUE(
        GrBoundIntersectsCone(Bound({10, 3, 0}, 1, {1, 1, 1}), {0, 0, 0}, {1, 0, 0}, 0.25f));

    GrBound ball = Bound({10, 0, 0}, 2, {1, 1, 1});
    EXPECT_NEAR(GrBoundRayDistance(ball, {0, 0, 0}, {1, 0, 0}), 8, 0.05f);
    EXPECT_EQ(GrBoundRayDistance(ball, {9, 0, 0}, {1, 0, 0}), 0.0f) << "origin inside";
    EXPECT_EQ(GrBoundRayDistance(ball, {0, 5, 0}, {1, 0, 0}), Inf) << "miss";
    // Behind the origin: measured from the origin itself.
    EXPECT_EQ(GrBoundRayDistance(Bound({-1, 0, 0}, 2, {1, 1, 1}), {0, 0, 0}, {1, 0, 0}), 0.0f);
    EXPECT_EQ(GrBoundRayDistance(Bound({-5, 0, 0}, 2, {1, 1, 1}), {0, 0, 0}, {1, 0, 0}), Inf);
    EXPECT_NEAR(GrBoundPlaneDistance(ball, {1, 0, 0, -4}), 6, 1e-6f);
}

// A perspective frustum from the origin along +z: far corners at depth D,
// half sizes X and Y; planes built as the transform module builds them.
struct TestFrustum {
    static constexpr float D = 100, X = 60, Y = 40;
    MathPlane planes[5];
    TestFrustum() {
        Coord3f eye{0, 0, 0}, c1{-X, -Y, D}, c2{X, -Y, D}, c3{X, Y, D}, c4{-X, Y, D};
        GrPlaneFromPoints(&planes[0], c1, c4, eye);
        GrPlaneFromPoints(&planes[1], c2, c1, eye);
        GrPlaneFromPoints(&planes[2], c3, c2, eye);
        GrPlaneFromPoints(&planes[3], c4, c3, eye);
        GrPlaneFromPoints(&planes[4], c1, c2, c3);
    }
};

// The plain loop: a bound is out when its sphere, or its box, lies wholly
// outside one of the five planes, or wholly behind the near end.
bool BruteVisible(const GrBound& b, const MathPlane planes[5], float depth) {
    const Coord3f& c = b.center;
    const Coord3f& e = b.m_boxExtent;
    float r = b.m_sphereRadius;
    if (GrPlaneDistance(planes[4], c) < -r - depth)
        return false;
    for (int i = 0; i < 5; ++i) {
        const MathPlane& p = planes[i];
        if (GrPlaneDistance(p, c) > r)
            return false;
        float inner = GrPlaneDistance(p, c) - std::fabs(p.nx) * e.x - std::fabs(p.ny) * e.y -
                      std::fabs(p.nz) * e.z;
        if (inner > 0)
            return false;
    }
    return true;
}

TEST(GrBound, FrustumTestAgreesWithThePlainFivePlaneLoop) {
    TestFrustum f;
    for (const MathPlane& p : f.planes)  // normals point out: the axis point is inside
        EXPECT_LT(GrPlaneDistance(p, {0, 0, 50}), 0);
    std::mt19937 rng(8149);
    std::uniform_real_distribution<float> pos(-150, 150), size(0.1f, 12);
    int visible = 0, conservative = 0;
    for (int i = 0; i < 20000; ++i) {
        Coord3f c{pos(rng), pos(rng), pos(rng) * 0.7f + 50};
        Coord3f lo{c.x - size(rng), c.y - size(rng), c.z - size(rng)};
        Coord3f hi{c.x + size(rng), c.y + size(rng), c.z + size(rng)};
        GrBound b;
        ASSERT_TRUE(GrBoundFromBox(&b, lo, hi));
        float depth = -1;
        bool fast = GrBoundTestFrustum(b, f.planes, TestFrustum::D, 0, nullptr, &depth);
        bool brute = BruteVisible(b, f.planes, TestFrustum::D);
        if (fast && !brute) {
            // The one shortcut: a sphere crossing a side plane skips the
            // opposite one, which only a frustum narrower than the sphere misses.
            ++conservative;
            continue;
        }
        ASSERT_EQ(fast, brute) << "bound at " << c.x << ", " << c.y << ", " << c.z;
        if (fast) {
            ++visible;
            float o = GrBoundPlaneDistance(b, f.planes[4]);
            EXPECT_NEAR(
                depth,
                (o + TestFrustum::D - b.m_sphereRadius) * (1023.0f / 1024) / TestFrustum::D +
                    1.0f / 1024,
                1e-5f);
        }
    }
    EXPECT_GT(visible, 500);
    EXPECT_LT(conservative, 100);
}

TEST(GrBound, FrustumEdgeCasesAndOccluders) {
    TestFrustum f;
    const float r = 3;
    // Centred on the far plane, well inside the sides.
    GrBound onFar = Bound({0, 0, TestFrustum::D}, r, {1, 1, 1});
    float depth = 0;
    ASSERT_TRUE(GrBoundTestFrustum(onFar, f.planes, TestFrustum::D, 0, nullptr, &depth));
    EXPECT_NEAR(depth, (TestFrustum::D - r) * (1023.0f / 1024) / TestFrustum::D + 1.0f / 1024,
                1e-3f);
    EXPECT_FALSE(GrBoundTestFrustum(Bound({0, 0, TestFrustum::D + 4}, r, {1, 1, 1}), f.planes,
                                    TestFrustum::D, 0, nullptr, &depth));
    // Sphere crosses a side plane but its box lies outside.
    EXPECT_FALSE(GrBoundTestFrustum(Bound({-62, 0, 98}, 8, {0.1f, 0.1f, 0.1f}), f.planes,
                                    TestFrustum::D, 0, nullptr, &depth));

    // A group of five planes that a bound at z 60 lies wholly behind: the
    // quad plane z = 50 facing the eye and four walls x, y = +-20.
    const MathPlane group[5] = {
        {0, 0, -1, 50}, {1, 0, 0, -20}, {-1, 0, 0, -20}, {0, 1, 0, -20}, {0, -1, 0, -20}};
    std::vector<MathPlane> occluders(group, group + 5);
    occluders.insert(occluders.begin(), group, group + 5);
    occluders[1].d = 100;  // the first group hides nothing
    EXPECT_FALSE(GrBoundTestFrustum(Bound({0, 0, 60}, 2, {1, 1, 1}), f.planes, TestFrustum::D, 10,
                                    occluders.data(), &depth));
    EXPECT_TRUE(GrBoundTestFrustum(Bound({0, 0, 60}, 2, {1, 1, 1}), f.planes, TestFrustum::D, 5,
                                   occluders.data(), &depth));
    EXPECT_TRUE(GrBoundTestFrustum(Bound({0, 0, 51}, 2, {1, 1, 1}), f.planes, TestFrustum::D, 10,
                                   occluders.data(), &depth))
        << "straddling the occluder";
    EXPECT_TRUE(GrBoundTestFrustum(Bound({19, 0, 60}, 2, {1, 1, 1}), f.planes, TestFrustum::D, 10,
                                   occluders.data(), &depth))
        << "poking out at a side";
}

}  // namespace
