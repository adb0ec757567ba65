// Matrix helpers: flags, products, the general and fast inverses (mirrors,
// tiny scales, singular and non-finite matrices), strip, look-along and the
// transform filter.
#include "Engine/Gr/GrMatrix.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Going through GrMatrixSetRows matters because it derives the flags from the values, and many
// tests below compare those flags or depend on them.
GrMatrix Rows(const float r0[4], const float r1[4], const float r2[4]) {
    GrMatrix m;
    GrMatrixSetRows(&m, r0, r1, r2);
    return m;
}

// The vector t fills the fourth column, so a point is scaled first and then moved by t unscaled.
GrMatrix Diag(float x, float y, float z, Coord3f t = {0, 0, 0}) {
    const float r0[4] = {x, 0, 0, t.x}, r1[4] = {0, y, 0, t.y}, r2[4] = {0, 0, z, t.z};
    return Rows(r0, r1, r2);
}

// A rotation about a unit axis, scaled by s, translated by t.
GrMatrix Rotation(float angle, Coord3f a, float s = 1, Coord3f t = {0, 0, 0}) {
    // This is the axis-angle formula; for the z axis the first row becomes s * (c, -n, 0). An axis
    // that is not of unit length would bring in extra scale and shear. A negative s negates all
    // nine entries, which makes the determinant negative.
    float c = std::cos(angle), n = std::sin(angle), k = 1 - c;
    const float r0[4] = {s * (c + k * a.x * a.x), s * (k * a.x * a.y - n * a.z),
                         s * (k * a.x * a.z + n * a.y), t.x};
    const float r1[4] = {s * (k * a.x * a.y + n * a.z), s * (c + k * a.y * a.y),
                         s * (k * a.y * a.z - n * a.x), t.y};
    const float r2[4] = {s * (k * a.x * a.z - n * a.y), s * (k * a.y * a.z + n * a.x),
                         s * (c + k * a.z * a.z), t.z};
    return Rows(r0, r1, r2);
}

// The largest deviation of a x b from the identity, each element relative
// to the size of the terms summed for it (float rounding of a translation
// far from the origin is no error of the inverse).
double IdentityError(const GrMatrix& a, const GrMatrix& b) {
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The matrices store three rows, with 0 0 0 1 implied as the fourth. That is why only
            // column 3 picks up the translation of a. Working in double keeps the check's own
            // rounding far below the float error it measures.
            double terms[4] = {double(a.m[i][0]) * b.m[0][j], double(a.m[i][1]) * b.m[1][j],
                               double(a.m[i][2]) * b.m[2][j], j == 3 ? double(a.m[i][3]) : 0.0};
            double v = terms[0] + terms[1] + terms[2] + terms[3];
            // The leading 1 avoids a division by zero and keeps the measure absolute when the
            // terms are small. In the large scale case below, element [0][3] sums -1e5 and 1e5, so
            // its error is divided by about 200001.
            double size = 1 + std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) +
                          std::fabs(terms[3]);
            worst = std::fmax(worst, std::fabs(v - (i == j ? 1.0 : 0.0)) / size);
        }
    }
    return worst;
}

// The translation column is checked too. A NaN compares unequal to 0, so it counts as non-zero
// here.
bool AllZero(const GrMatrix& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (v != 0)
                return false;
    return true;
}

TEST(GrMatrix, SetRowsDerivesRotateScaleAndNonUniformFlags) {
    // Two cases mark the edges of the derivation. A row of 1.0025 has squared length of about
    // 1.005 and must still count as unscaled, and a sign change alone sets no flag.
    struct Case {
        const char* name;
        float r0[4], r1[4], r2[4];
        uint32_t flags;
    } cases[] = {
        {"identity with translation", {1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, 0},
        {"squared lengths 1.005 stay unscaled",
         {1.0025f, 0, 0, 0},
         {0, 1.0025f, 0, 0},
         {0, 0, 1.0025f, 0},
         0},
        {"uniform scale 2", {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, GR_MATRIX_SCALE},
        {"one axis scaled",
         {1, 0, 0, 0},
         {0, 3, 0, 0},
         {0, 0, 1, 0},
         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"off-diagonal term", {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_ROTATE},
        {"mirror", {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(c.r0, c.r1, c.r2).flags, c.flags) << c.name;

    GrMatrix m;
    // The third value of each 2D row is its translation and lands in column 3, while z keeps an
    // axis of length 1. The x and y axes have length 2, yet the non-uniform flag is not expected.
    const float a0[3] = {0, 2, 0.5f}, a1[3] = {-2, 0, 0.25f};
    GrMatrixSet2d(&m, a0, a1);
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATE | GR_MATRIX_SCALE);
    EXPECT_EQ(m.m[0][3], 0.5f);
    EXPECT_EQ(m.m[1][3], 0.25f);
    EXPECT_EQ(m.m[2][2], 1.0f);
}

TEST(GrMatrix, ProductsApplyTheRightFactorFirstAndOrTheirFlags) {
    GrMatrix scale = Diag(2, 2, 2);
    GrMatrix move = Diag(1, 1, 1, {1, 0, 0});
    GrMatrix m;
    // The point (1,1,1) moves to (2,1,1) and then scales to (4,2,2). In the opposite order x would
    // be 3.
    GrMatrixMultiply(&m, scale, move);  // move, then scale
    Coord3f p = GrMatrixTransformPoint(m, {1, 1, 1});
    EXPECT_FLOAT_EQ(p.x, 4);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE);

    GrMatrix post, pre;
    // The rows hold a pure translation but are passed with the rotate flag. Finding that flag in
    // the result shows that flags are combined from the inputs, not derived again from the
    // elements.
    GrMatrixPostMultiplyRows(&post, scale, move.m[0], move.m[1], move.m[2], GR_MATRIX_ROTATE);
    GrMatrixPreMultiplyRows(&pre, move.m[0], move.m[1], move.m[2], GR_MATRIX_ROTATE, scale);
    EXPECT_FLOAT_EQ(post.m[0][3], 2);
    EXPECT_FLOAT_EQ(pre.m[0][3], 1);
    EXPECT_EQ(post.flags, GR_MATRIX_SCALE | GR_MATRIX_ROTATE);

    // After the scale the z offset is 2 * 3 = 6, whereas a translation applied last stays 3.
    GrMatrixPostTranslate(&post, scale, {1, 2, 3});
    GrMatrixPreTranslate(&pre, {1, 2, 3}, scale);
    EXPECT_FLOAT_EQ(post.m[2][3], 6);
    EXPECT_FLOAT_EQ(pre.m[2][3], 3);

    // Here m maps x to 2x + 2, so its square maps x to 4x + 6 and the origin to 6. Writing
    // elements of m before all inputs are read could spoil this.
    GrMatrixMultiply(&m, m, m);  // aliasing the output
    EXPECT_FLOAT_EQ(GrMatrixTransformPoint(m, {0, 0, 0}).x, 6);
}

// Scale 1e-12 has a determinant of 1e-36 and must invert, while the nearly dependent rows in the
// next test have 1e-7 and must fail. A fixed cutoff on the determinant therefore cannot tell
// regular from singular; the test has to be relative to the matrix's scale.
TEST(GrMatrix, InvertGivesTheExactInverseOfEveryRegularMatrixWhateverItsScale) {
    struct Case {
        const char* name;
        GrMatrix m;
    } cases[] = {
        {"scale 2 moved", Diag(2, 2, 2, {2, 0, 0})},
        {"mirror", Diag(-1, 1, 1, {3, 4, 5})},
        {"mirror of two axes rotated", Rotation(0.7f, {0, 0.6f, 0.8f}, -1.0f, {1, 2, 3})},
        {"uniform scale 0.002", Diag(0.002f, 0.002f, 0.002f, {10, 20, 30})},
        {"uniform scale 1e-5 rotated", Rotation(1.1f, {0.48f, 0.6f, 0.64f}, 1e-5f, {1, 1, 1})},
        {"uniform scale 1e-12", Diag(1e-12f, 1e-12f, 1e-12f)},
        {"large scale", Diag(5e4f, 5e4f, 5e4f, {1e5f, 0, 0})},
        {"non-uniform", Diag(0.01f, 30, 2)},
    };
    for (const Case& c : cases) {
        GrMatrix inv = c.m;
        EXPECT_TRUE(GrMatrixInvert(&inv)) << c.name;
        EXPECT_EQ(inv.flags, c.m.flags) << c.name;
        // Both products are the identity, translation included.
        EXPECT_LT(IdentityError(c.m, inv), 1e-4) << c.name;
        EXPECT_LT(IdentityError(inv, c.m), 1e-4) << c.name;
    }
    // The matrix maps x to 2x + 2, so the inverse is 0.5x - 1.
    GrMatrix m = Diag(2, 2, 2, {2, 0, 0});
    GrMatrixInvert(&m);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[0][3], -1.0f);
}

TEST(GrMatrix, InvertZeroesSingularAndNonFiniteMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        GrMatrix m;
    } cases[] = {
        {"zero", Diag(0, 0, 0)},
        {"one axis collapsed", Diag(1, 1, 0, {1, 2, 3})},
        {"tiny scale with a collapsed axis", Diag(1e-4f, 1e-4f, 0)},
        {"two equal rows", Rows((const float[4]){1, 2, 3, 0}, (const float[4]){1, 2, 3, 0},
                                (const float[4]){0, 0, 1, 0})},
        {"nearly dependent rows",
         Rows((const float[4]){1, 0, 0, 0}, (const float[4]){1, 1e-7f, 0, 0},
              (const float[4]){0, 0, 1, 0})},
        {"NaN", Diag(nan, 1, 1)},
        {"infinite", Diag(inf, 1, 1)},
        {"NaN translation", Diag(1, 1, 1, {nan, 0, 0})},
    };
    for (const Case& c : cases) {
        GrMatrix m = c.m;
        // Failure has a fixed contract: the call returns false, all twelve elements become zero
        // and the flags keep their input value.
        EXPECT_FALSE(GrMatrixInvert(&m)) << c.name;
        EXPECT_TRUE(AllZero(m)) << c.name;
        EXPECT_EQ(m.flags, c.m.flags) << c.name;
    }
}

TEST(GrMatrix, FastInverseMatchesTheGeneralOneForRotationsWithUniformScale) {
    // The fixed seed makes a failing matrix reproducible from run to run.
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 50; ++i) {
        Coord3f axis{u(rng), u(rng), u(rng)};
        MathNormalize(&axis, axis);
        // The scale stays between 0.1 and 0.9, so it is never zero or negative and the matrix is
        // always invertible.
        GrMatrix m = Rotation(3 * u(rng), axis, 0.5f + u(rng) * 0.4f,
                              {10 * u(rng), 10 * u(rng), 10 * u(rng)});
        GrMatrix fast = m, general = m;
        GrMatrixInvertFast(&fast);
        ASSERT_TRUE(GrMatrixInvert(&general));
        // The tolerance grows with the element, because a scale near 0.1 combined with
        // translations up to 10 can push the inverse translation past 100.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(fast.m[r][c], general.m[r][c],
                            1e-3f * (1 + std::fabs(general.m[r][c])));
        Coord3f p{u(rng), u(rng), u(rng)};
        // The inverse transform takes m itself, not an inverted copy, so the round trip must give
        // p back.
        Coord3f back = GrMatrixInverseTransformPoint(m, GrMatrixTransformPoint(m, p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.z, p.z, 1e-3f);
    }
    GrMatrix shear = Diag(1, 1, 1);
    // The elements are still the identity; only the flag is set by hand, which shows that the
    // assertion looks at flags and not at values.
    shear.flags = GR_MATRIX_SHEAR;
    EXPECT_DEATH(GrMatrixInvertFast(&shear),
                 Literal("!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))"));
    GrMatrix stretched = Diag(1, 2, 1);
    EXPECT_DEATH(GrMatrixInverseTransformPoint(stretched, {0, 0, 0}),
                 Literal("!(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
}

TEST(GrMatrix, StripAndMaxScale) {
    GrMatrix m = Rotation(0.5f, {0, 0, 1}, 3, {1, 2, 3});
    ASSERT_EQ(m.flags, GR_MATRIX_ROTATE | GR_MATRIX_SCALE);
    EXPECT_NEAR(GrMatrixGetMaxScale(m), 3, 0.02f);

    GrMatrix s = m;
    // Stripping both leaves an identity 3x3 part with the translation intact.
    GrMatrixStrip(&s, GR_STRIP_DIAGONAL | GR_STRIP_SCALE);
    EXPECT_EQ(s.flags, 0u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(s.m[r][c], r == c ? 1.0f : 0.0f);
    EXPECT_EQ(s.m[1][3], 2.0f);

    s = m;
    // Without the diagonal bit the rotation survives: element [0][0] goes from 3 * cos(0.5), about
    // 2.63, to about 0.88.
    GrMatrixStrip(&s, GR_STRIP_SCALE | GR_STRIP_TRANSLATION);
    EXPECT_EQ(s.flags, GR_MATRIX_ROTATE);
    EXPECT_NEAR(s.m[0][0], std::cos(0.5f), 0.01f);
    EXPECT_EQ(s.m[0][3], 0.0f);

    s = Diag(2, 4, 8);
    // The diagonal bit alone keeps the axis lengths, so 8 stays 8 within the margin.
    GrMatrixStrip(&s, GR_STRIP_DIAGONAL);
    EXPECT_NEAR(s.m[2][2], 8, 0.04f);
    EXPECT_NEAR(GrMatrixGetMaxScale(Diag(2, 4, 8)), 8, 0.04f);
    // An unscaled matrix must give exactly 1, hence no tolerance here.
    EXPECT_EQ(GrMatrixGetMaxScale(Diag(1, 1, 1)), 1.0f);
}

TEST(GrMatrix, LookAlongMapsTheOriginToZeroAndTheDirectionToPlusZ) {
    // The direction has unit length (0.36 + 0.64 = 1), so the point ahead must land at z = 1. It
    // is also perpendicular to the up vector, which is why up can map exactly to +y.
    Coord3f origin{3, -2, 7}, dir{0.6f, 0, 0.8f};
    GrMatrix m;
    GrMatrixLookAlong(&m, origin, dir, {0, 1, 0});
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATE);
    Coord3f o = GrMatrixTransformPoint(m, origin);
    Coord3f ahead =
        GrMatrixTransformPoint(m, {origin.x + dir.x, origin.y + dir.y, origin.z + dir.z});
    EXPECT_NEAR(o.x, 0, 1e-5f);
    EXPECT_NEAR(o.z, 0, 1e-5f);
    EXPECT_NEAR(ahead.z, 1, 1e-5f);
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    // A vector ignores the translation; transformed as a point, up would give y = 3 because the
    // origin lies at y = -2.
    Coord3f up = GrMatrixTransformVector(m, {0, 1, 0});
    EXPECT_NEAR(up.y, 1, 1e-5f);
}

TEST(GrMatrix, ValidTransformRejectsNonFiniteAndFarAwayMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The translation limit lies between 999999 and 1e6, with 1e6 itself rejected. The 3e19 axis
    // is finite, but its square of 9e38 exceeds the float range.
    struct Case {
        const char* name;
        GrMatrix m;
        bool valid;
    } cases[] = {
        {"identity", Diag(1, 1, 1), true},
        {"tiny scale", Diag(1e-6f, 1e-6f, 1e-6f), true},
        {"translation just inside", Diag(1, 1, 1, {999999, -999999, 0}), true},
        {"translation 1e6", Diag(1, 1, 1, {0, 1e6f, 0}), false},
        {"infinite axis", Diag(inf, 1, 1), false},
        {"overflowing axis", Diag(3e19f, 1, 1), false},
        {"NaN axis", Diag(1, nan, 1), false},
        {"NaN translation", Diag(1, 1, 1, {0, 0, nan}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrMatrixIsValidTransform(c.m), c.valid) << c.name;
}

TEST(GrMatrix, PlaneFromPointsAndCrossProduct) {
    Coord3f out;
    MathCrossProduct(&out, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(out.z, 1.0f);
    // z cross x gives y, with out serving as both input and output.
    MathCrossProduct(&out, out, {1, 0, 0});  // aliasing
    EXPECT_EQ(out.y, 1.0f);

    MathPlane plane;
    // All three points lie at z = 2, so the normal is +z and d is -2. The point (5,5,0) is then at
    // distance -2, on the side facing away from the normal.
    GrPlaneFromPoints(&plane, {0, 0, 2}, {1, 0, 2}, {0, 1, 2});  // (c - b) x (a - b) = +z
    EXPECT_NEAR(plane.nz, 1, 0.005f);
    EXPECT_NEAR(plane.d, -2, 0.01f);
    EXPECT_NEAR(GrPlaneDistance(plane, {5, 5, 0}), -2, 0.01f);
    // Two equal points give a zero cross product. The normal must then come out as 0, not as the
    // NaN that dividing by its zero length would produce.
    GrPlaneFromPoints(&plane, {1, 1, 1}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(plane.nx, 0.0f);
}

}  // namespace
