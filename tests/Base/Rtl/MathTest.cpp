/*
 * Checks rounding, bit, rectangle, vector and plane geometry helpers, largely against values that
 * can be worked out by hand. Results that must be exact are compared for equality, while computed
 * floats get a tolerance. The table-based approximations are tested in two stages: the table
 * entries are rebuilt from their definition and compared bit for bit, and then the relative error
 * is bounded over a sweep of floats. Death tests cover the preconditions that the helpers assert.
 */
#include "Base/Rtl/Math.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

TEST(MathRound, HalvesAwayFromZeroAndDirectedRounding) {
    struct Case {
        float val;
        int round, floor, ceil;
    };
    // 0.49999997f is the largest float below one half. Adding 0.5 to it in float arithmetic gives
    // 1.0, so a rounding done as floor(x + 0.5) would answer 1 instead of 0.
    const Case cases[] = {
        {2.5f, 3, 2, 3}, {-2.5f, -3, -3, -2}, {0.49999997f, 0, 0, 1}, {-0.4f, 0, -1, 0},
        {7.0f, 7, 7, 7}, {-7.0f, -7, -7, -7}, {1.5f, 2, 1, 2},        {-1.5f, -2, -2, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathRound(c.val), c.round) << c.val;
        EXPECT_EQ(MathFloor(c.val), c.floor) << c.val;
        EXPECT_EQ(MathCeil(c.val), c.ceil) << c.val;
        // Float comparison treats -0 and +0 as equal, so either zero passes for -0.4f.
        EXPECT_EQ(MathRoundf(c.val), float(c.round)) << c.val;
        EXPECT_EQ(MathFloorf(c.val), float(c.floor)) << c.val;
        EXPECT_EQ(MathCeilf(c.val), float(c.ceil)) << c.val;
    }
}

TEST(MathRound, OutOfRangeGivesIntMin) {
    EXPECT_EQ(MathRound(3e9f), INT_MIN);
    EXPECT_EQ(MathFloor(-3e9f), INT_MIN);
    EXPECT_EQ(MathCeil(NAN), INT_MIN);
    // -2^31 fits an int, so this is a true result that merely equals the out-of-range answer.
    EXPECT_EQ(MathRound(-2147483648.0f), INT_MIN);
    // Floats just below 2^31 are 128 apart, which makes 2147483520 the largest one that still
    // fits.
    EXPECT_EQ(MathFloor(2147483520.0f), 2147483520);
}

TEST(MathRound, UnsignedForms) {
    EXPECT_EQ(MathRoundUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathRoundUnsigned(2.5f), 3u);
    EXPECT_EQ(MathRoundUnsigned(3e9f), 3000000000u);
    EXPECT_EQ(MathFloorUnsigned(0.0f), 0u);
    EXPECT_EQ(MathFloorUnsigned(4.99f), 4u);
    EXPECT_EQ(MathCeilUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathCeilUnsigned(4.01f), 5u);
    // Past the upper end this form gives UINT32_MAX, where the signed forms give INT_MIN.
    EXPECT_EQ(MathFloorUnsigned(1e20f), UINT32_MAX);
}

TEST(MathRoundDeathTest, UnsignedLowerBounds) {
    // The lower bounds differ because different negative inputs still give 0: down to -0.5 when
    // rounding, none for floor, and anything above -1 for ceil.
    EXPECT_DEATH(MathRoundUnsigned(-0.6f), "val >= -0.5f");
    EXPECT_DEATH(MathFloorUnsigned(-0.001f), "val >= 0");
    EXPECT_DEATH(MathCeilUnsigned(-1.0f), "val > -1");
}

TEST(MathBits, HighAndLowBitPositions) {
    EXPECT_EQ(MathHighBitPos(1), 0u);
    EXPECT_EQ(MathHighBitPos(0x80000000u), 31u);
    // The leading hex digit 1 has four digits below it, so its bit is at 4 x 4 = 16.
    EXPECT_EQ(MathHighBitPos(0x00012345u), 16u);
    EXPECT_EQ(MathLowBitPos(8), 3u);
    EXPECT_EQ(MathLowBitPos(0x80000000u), 31u);
    // The lowest non-zero digit is a 4 in second place, so its bit is at 4 + 2 = 6.
    EXPECT_EQ(MathLowBitPos(0x00012340u), 6u);
}

TEST(MathBits, PowersOfTwoAndMultiples) {
    // Zero passes as a power of two, so code that cannot take it needs a check of its own, as
    // MathRoundUpMultiple has.
    EXPECT_TRUE(MathIsPow2(0u));
    EXPECT_TRUE(MathIsPow2(1u));
    EXPECT_TRUE(MathIsPow2(uint64_t(1) << 40));
    EXPECT_FALSE(MathIsPow2(6u));
    EXPECT_EQ(MathRoundUpMultiple(0u, 512u), 0u);
    EXPECT_EQ(MathRoundUpMultiple(1u, 512u), 512u);
    EXPECT_EQ(MathRoundUpMultiple(512u, 512u), 512u);
    EXPECT_EQ(MathRoundUpMultiple(513u, 512u), 1024u);
    // The value needs 33 bits; a mask computed in 32 bits would lose the top one.
    EXPECT_EQ(MathRoundUpMultiple(uint64_t(0x100000001), uint64_t(4096)), uint64_t(0x100001000));
}

TEST(MathBitsDeathTest, BadMultiple) {
    EXPECT_DEATH(MathRoundUpMultiple(5u, 0u), "multiple");
    EXPECT_DEATH(MathRoundUpMultiple(5u, 12u), "MathIsPow2\\(multiple\\)");
}

TEST(MathRect, DimsAreaAndValidity) {
    MathRect rect{1.0f, 2.0f, 4.0f, 7.0f};
    EXPECT_TRUE(MathRectIsValid(rect));
    Coord2f dims = MathRectGetDims(rect);
    EXPECT_EQ(dims.x, 3.0f);
    EXPECT_EQ(dims.y, 5.0f);
    EXPECT_EQ(MathRectGetArea(rect), 15.0f);
    // A rectangle without extent is valid; it becomes invalid when a maximum lies below its
    // minimum.
    EXPECT_TRUE(MathRectIsValid(MathRect{1, 1, 1, 1}));
    EXPECT_FALSE(MathRectIsValid(MathRect{2, 0, 1, 1}));
    // Comparisons with NaN are false, so validity has to be tested as min <= max and not as the
    // absence of min > max.
    EXPECT_FALSE(MathRectIsValid(MathRect{0, NAN, 1, 1}));
    EXPECT_DEATH(MathRectGetArea(MathRect{0, 2, 1, 1}), "MathRectIsValid\\(rect\\)");
}

static uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST(MathApprox, TablesFollowTheirDefinition) {
    const uint32_t* recip = MathReciprocalTable();
    const uint32_t* rsqrt = MathRSqrtTable();
    const uint32_t* sqrt = MathSqrtTable();
    for (uint32_t i = 0; i < 256; ++i) {
        // Reciprocal: the mantissa of 2 / (1 + m) at the centre of interval i.
        double centre = 1.0 + (i + 0.5) / 256.0;
        // 8388608 is 2^23, the scale of a float's mantissa. For i = 0 the centre is 1 + 1/512, so
        // the fraction is 511/513 and the entry 8355904.
        double want = std::round(8388608.0 * (2.0 / centre - 1.0));
        EXPECT_EQ(recip[i], uint32_t(want)) << i;

        // Roots: taken at the largest float of the interval, each rounded
        // once to float (sqrtf is exact; the reciprocal root goes through
        // long double, far finer than float).
        uint32_t xBits = (0x3fu << 24) | (i << 16) | 0xffff;
        // The index is the lowest exponent bit followed by the top seven mantissa bits: 0 to 127
        // cover [0.5, 1) and 128 to 255 cover [1, 2). A root halves the exponent, so odd and even
        // exponents need separate entries.
        float x = std::bit_cast<float>(xBits);
        float root = std::sqrt(x);
        float rroot = float(1.0L / std::sqrt(static_cast<long double>(x)));
        // xBits >> 24 is 63 for all i, so this line and the next both take 0x3f000000 off the
        // root's bits. At i = 127 the root 0x3f7fffff leaves 0x7fffff.
        EXPECT_EQ(sqrt[i], Bits(root) - (((xBits >> 24) + 63) << 23)) << i;
        EXPECT_EQ(rsqrt[i], Bits(rroot) + ((xBits >> 24) << 23) - 0x5e800000u) << i;
    }
    EXPECT_EQ(sqrt[0], 0x35b99du);
    EXPECT_EQ(sqrt[127], 0x7fffffu);
    EXPECT_EQ(sqrt[255], 0xb504f3u);
    EXPECT_EQ(rsqrt[0], 0xb450fdu);
    EXPECT_EQ(rsqrt[127], 0x800000u);
}

TEST(MathApprox, KnownValues) {
    float v = 2.0f;
    MathReciprocal(&v);
    // 2 lies at the lower edge of its interval but the entry is made for the centre, so the result
    // is about 0.499 and not 0.5.
    EXPECT_NEAR(v, 0.499f, 0.0005f);
    v = 1.0f;
    MathReciprocal(&v);
    EXPECT_NEAR(v, 0.998f, 0.0005f);
    v = 4.0f;
    MathSqrt(&v);
    EXPECT_NEAR(v, 2.0f, 0.008f);
    v = 4.0f;
    MathRSqrt(&v);
    EXPECT_NEAR(v, 0.5f, 0.002f);
}

// Walks normal floats whose reciprocal is normal too, with a step that
// visits every table interval many times.
TEST(MathApprox, RelativeErrorBounds) {
    double worstRecip = 0;
    double worstSqrt = 0;
    double worstRSqrt = 0;
    // The upper limit is 2^126, whose reciprocal 2^-126 is the smallest normal float. An interval
    // of the reciprocal table spans 32768 floats, so a step of 4661 lands in it about seven times
    // per exponent.
    for (uint32_t bits = 0x00800000; bits < 0x7e800000; bits += 0x1235) {
        float x = std::bit_cast<float>(bits);
        float r = x;
        MathReciprocal(&r);
        float s = x;
        MathSqrt(&s);
        float rs = x;
        MathRSqrt(&rs);
        double dx = x;
        // The product of two floats is exact in double, so what is measured is the error of the
        // approximation alone.
        worstRecip = std::fmax(worstRecip, std::fabs(r * dx - 1.0));
        worstSqrt = std::fmax(worstSqrt, std::fabs(s / std::sqrt(dx) - 1.0));
        worstRSqrt = std::fmax(worstRSqrt, std::fabs(rs * std::sqrt(dx) - 1.0));
    }
    EXPECT_LT(worstRecip, 0.002);
    EXPECT_LT(worstSqrt, 0.004);
    EXPECT_LT(worstRSqrt, 0.004);
}

TEST(MathVector, NormalizeKeepsZeroAndGivesUnitLength) {
    Coord3f zero{0, 0, 0};
    // The 9s show that the output is written for a zero vector too, and does not keep its old
    // contents.
    Coord3f out{9, 9, 9};
    MathNormalize(&out, zero);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);

    Coord3f v{3, 0, 4};
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    Coord2f w{0, -5};
    MathNormalize2d(&w);
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, -1.0f);
    Coord2f z{0, 0};
    z.Normalize();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
}

TEST(MathVector, FastNormalizeNegateLerpRotate) {
    Coord3f v = {3, 0, 4};
    // The fast form is allowed to be off by 0.004, while Normalize above is held to float
    // precision.
    MathNormalizeFast(&v);
    EXPECT_NEAR(v.x, 0.6f, 0.004f);
    EXPECT_NEAR(v.z, 0.8f, 0.004f);

    Coord3f n;
    Coord3fNegate(&n, {1, -2, 0});
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(n.y, 2.0f);
    // A plain sign flip would give -0, which EXPECT_EQ cannot tell from +0.
    EXPECT_FALSE(std::signbit(n.z));  // 0 - 0 is +0

    Coord3f l;
    Coord3fLerp(&l, {0, 10, -4}, {10, 20, 4}, 0.25f);
    EXPECT_EQ(l.x, 2.5f);
    EXPECT_EQ(l.y, 12.5f);
    EXPECT_EQ(l.z, -2.0f);

    // A quarter turn about +z takes +x to +y (right-handed); the axis stays.
    struct Case {
        Coord3f v, axis;
        float angle;
        Coord3f expected;
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, quarter, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, quarter, {0, 0, 1}},
        {{0, 0, 5}, {0, 0, 1}, 1.0f, {0, 0, 5}},
        {{1, 2, 3}, {0, 1, 0}, 2 * quarter, {-1, 2, -3}},
    };
    for (const Case& c : cases) {
        Coord3f r = c.v;
        // Input and output are the same vector, so all three components must be read before the
        // first is overwritten.
        Coord3fRotate(&r, r, c.axis, c.angle);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-5f);
    }
}

TEST(MathGeometry, ClosestPointOnSegment) {
    Coord3f a{0, 0, 0};
    Coord3f b{10, 0, 0};
    struct Case {
        Coord3f p, want;
    };
    // The projection is clamped to the segment: x = -5 ends at the start, 15 at the end, and 4
    // stays where it is.
    const Case cases[] = {
        {{-5, 3, 0}, {0, 0, 0}},
        {{15, 3, 1}, {10, 0, 0}},
        {{4, 3, -2}, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        Coord3f out;
        MathClosestPointOnSegment(&out, c.p, a, b);
        EXPECT_FLOAT_EQ(out.x, c.want.x);
        EXPECT_FLOAT_EQ(out.y, c.want.y);
        EXPECT_FLOAT_EQ(out.z, c.want.z);
    }
    // A segment of length 0 answers its start.
    Coord3f out;
    MathClosestPointOnSegment(&out, Coord3f{1, 1, 1}, a, a);
    EXPECT_EQ(out.x, 0.0f);
    // Dividing by the squared length 0 would produce NaN, which this check would catch.
    EXPECT_FALSE(std::isnan(out.y));
}

TEST(MathGeometry, DistancePointSegment) {
    Coord2f a{0, 0};
    Coord2f b{4, 0};
    float t = -1;
    // The point projects to x = 2, so t = 2 / 4 and the squared distance is 3 x 3 = 9.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(Coord2f{2, 3}, a, b, &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The projection at x = 7 is clamped to the end (4, 0), which leaves offsets 3 and 4 and thus
    // 9 + 16 = 25.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(Coord2f{7, 4}, a, b, &t), 25.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(Coord2f{-1, 0}, a, b), 1.0f);
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d(Coord2f{3, 4}, a, a, &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(MathGeometry, LinesAndSegments) {
    float t1 = 0;
    float t2 = 0;
    // x axis from (0,0) and a vertical line through x = 3 from (3,-1).
    ASSERT_EQ(
        MathIntersectLines2d(Coord2f{0, 0}, Coord2f{6, 0}, Coord2f{3, -1}, Coord2f{0, 2}, &t1, &t2),
        1);
    // The point (6 x t1, 0) has to equal (3, -1 + 2 x t2), which gives one half for both.
    EXPECT_FLOAT_EQ(t1, 0.5f);
    EXPECT_FLOAT_EQ(t2, 0.5f);
    // (1, 1) and (2, 2) are parallel: their cross product 1 x 2 - 1 x 2 is 0, so there is no
    // single crossing to report.
    EXPECT_EQ(
        MathIntersectLines2d(Coord2f{0, 0}, Coord2f{1, 1}, Coord2f{0, 1}, Coord2f{2, 2}, &t1, &t2),
        0);

    struct Case {
        // d1 and d2 are offsets and not end points: a segment runs from p to p + d.
        Coord2f p1, d1, p2, d2;
        int want;
    };
    const Case cases[] = {
        {{0, 0}, {6, 0}, {3, -1}, {0, 2}, 1},  // crossing
        {{0, 0}, {6, 0}, {3, 1}, {0, 2}, 0},   // the second starts above the first
        {{0, 0}, {2, 0}, {3, -1}, {0, 2}, 0},  // the first ends before x = 3
        {{0, 0}, {6, 0}, {6, 0}, {0, 5}, 1},   // touching at both ends
        {{0, 0}, {1, 0}, {0, 1}, {1, 0}, 0},   // parallel
    };
    for (const Case& c : cases)
        EXPECT_EQ(MathSegmentsIntersect2d(c.p1, c.d1, c.p2, c.d2), c.want);
}

TEST(MathGeometry, RayAndSegmentAgainstCircle) {
    MathCircle circle{5, 0, 1};
    float t1 = 0;
    float t2 = 0;
    ASSERT_EQ(MathIntersectRayCircle2d(circle, Coord2f{0, 0}, Coord2f{1, 0}, &t1, &t2), 1);
    // The circle has its centre at (5, 0) and radius 1, so the ray enters at x = 4 and leaves at x
    // = 6.
    EXPECT_FLOAT_EQ(t1, 4.0f);
    EXPECT_FLOAT_EQ(t2, 6.0f);
    // A direction of length 0 defines no ray and must answer 0 instead of dividing by that length.
    EXPECT_EQ(MathIntersectRayCircle2d(circle, Coord2f{0, 0}, Coord2f{0, 0}, &t1, &t2), 0);
    EXPECT_EQ(MathIntersectRayCircle2d(circle, Coord2f{0, 2}, Coord2f{1, 0}, &t1, &t2), 0);

    struct Case {
        Coord2f origin, direction;
        int want;
    };
    // The segment counts as a solid piece, not just as its crossings. The one wholly inside meets
    // the circle's edge at t = -2 and t = 3, both outside 0 to 1, and still has to answer 1.
    const Case cases[] = {
        {{0, 0}, {10, 0}, 1},       // passes through
        {{0, 0}, {3, 0}, 0},        // stops short
        {{0, 0}, {4.5f, 0}, 1},     // ends inside
        {{4.8f, 0}, {0.4f, 0}, 1},  // wholly inside
        {{0, 3}, {10, 0}, 0},       // misses
        {{7, 0}, {2, 0}, 0},        // starts beyond the circle, going away
    };
    for (const Case& c : cases)
        EXPECT_EQ(MathIntersectSegmentCircle2d(circle, c.origin, c.direction, &t1, &t2), c.want)
            << c.origin.x << "," << c.origin.y;
}

TEST(MathGeometry, PlaneFromPoints) {
    MathPlane plane;
    MathPlaneFromPoints(&plane, Coord3f{0, 0, 2}, Coord3f{1, 0, 2}, Coord3f{0, 1, 2});
    // (p2 - p1) x (p0 - p1) = (-1,1,0) x (-1,0,0) = (0,0,1).
    EXPECT_FLOAT_EQ(plane.nx, 0.0f);
    EXPECT_FLOAT_EQ(plane.ny, 0.0f);
    EXPECT_FLOAT_EQ(plane.nz, 1.0f);
    // d makes n * p + d zero for points on the plane: 1 x 2 + d = 0.
    EXPECT_FLOAT_EQ(plane.d, -2.0f);
}
