// Transforms: the stack discipline of the banks, the checks of the
// multiplying operations, the inverse projection kept in step, device
// matrices, projections, unprojection, the frustum object's life and planes,
// occluders and the back ends' matrix callbacks.
#include "Engine/Gr/GrTransform.h"

#include "Engine/Gr/GrDevice.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float TRANSFORM_PI = 3.14159265f;

// The transform banks are state shared by the whole program, so the fixture resets them both
// before and after each test. Tests that only multiply matrices run without a device; those that
// need a frustum or the device callbacks call CreateDevice first.
class GrTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDeviceResetInterfaceChoice();
        GrTransformReset();
        // The models module installs its source with its first model, in
        // whichever test made one: these tests start without it.
        GrTransformSetModelSource(nullptr);
    }
    // The device handle is closed before the device system shuts down. In tests that did not call
    // CreateDevice, m_device is still null and the close is skipped.
    void TearDown() override {
        GrTransformSetModelSource(nullptr);
        if (m_device)
            HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrTransformReset();
    }
    void CreateDevice() {
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
    }
    // A camera at `eye` looking at `target` with a centred perspective.
    static void Camera(Coord3f eye, Coord3f target, float halfX = 1, float halfY = 1,
                       float depth = 100) {
        // Both banks are loaded with the identity first, so a second call in one test does not
        // build on the matrices of the first. The up vector is fixed at +z, so the target must not
        // lie straight above or below the eye.
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-halfX, -halfY, halfX, halfY}, depth);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, 1});
    }

    // Constructed before SetUp and destroyed after TearDown, so it outlives the device, which
    // CreateDevice asks for with the same interface constant.
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
};

// The tolerance holds for each axis on its own, not for the distance between the points.
void ExpectNear(const Coord3f& a, const Coord3f& b, float tolerance, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(GrTransformTest, StacksStartAtTheIdentityAndNeverOverwriteASavedMatrix) {
    const GrMatrix* start = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(start->flags, 0u);
    EXPECT_EQ(start->m[1][1], 1.0f);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The comparison with start + 1 relies on the slots of a bank lying next to each other in one
    // array. Slot 0 is left alone, which the last check of this test comes back to.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), start + 1) << "load identity writes slot 1";

    // Push, translate, pop: back to the very same slot.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 2, 3});
    const GrMatrix* level0 = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {5, 0, 0});
    const GrMatrix* first = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // After a push the current slot is also the saved one, so the first change has to move to a
    // new slot. Later translations at that level find the slot to be their own and stay in it.
    EXPECT_NE(first, level0) << "the saved matrix is not changed in place";
    GrTransformTranslate(GR_TRANSFORM_WORLD, {5, 0, 0});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), first)
        << "the second translate changes its own slot";
    // The x translations add up over the levels: 1 from level 0, then 5 and 5 after the push.
    EXPECT_EQ(first->m[0][3], 11.0f);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Pointers are compared, not values: a pop has to return to the saved slot itself, and a copy
    // with equal contents would fail here.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), level0);
    EXPECT_EQ(level0->m[0][3], 1.0f);

    // Strip copies the saved matrix before changing it.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformStrip(GR_TRANSFORM_WORLD, GR_STRIP_TRANSLATION);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], 0.0f);
    EXPECT_EQ(level0->m[0][3], 1.0f);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(start->m[0][3], 0.0f) << "slot 0 stays the identity";
}

TEST_F(GrTransformTest, PushPopWalksATreeOfLevels) {
    // Levels in a bone tree: each push-pop with count n goes n - 1 levels up
    // and continues from the matrix saved there.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The running x shows which saved matrix each step continued from. With pop counts 0, 0, 1, 0,
    // 2 the results are 0+1=1, 1+2=3, back to 1 and 1+4=5, 5+8=13, then back to 1 and 1+16=17.
    struct Step {
        uint32_t popCount;
        float x;         // translation applied after the step
        float expected;  // x translation of the result
    } steps[] = {
        {0, 1, 1},    // root
        {0, 2, 3},    // child of the root
        {1, 4, 5},    // sibling: back to the root's matrix
        {0, 8, 13},   // grandchild
        {2, 16, 17},  // up to the root again
    };
    for (const Step& s : steps) {
        // A count of 0 only saves the current matrix. Any other count pops that many levels and
        // then saves again, so the depth after the five steps is 1, 2, 2, 3, 2.
        GrTransformPushPop(GR_TRANSFORM_WORLD, s.popCount);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {s.x, 0, 0});
        EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], s.expected)
            << "pop count " << s.popCount;
    }
}

// Nesting from data past the levels or the bank is refused with a logged
// line, never stops the program, and leaves the enclosing levels balanced.
TEST_F(GrTransformTest, NestingPastTheLimitsIsRefusedAndStaysBalanced) {
    // Each level below adds 1 to x, so this value doubles as a count of the levels whose matrix is
    // current.
    const auto x = [] { return GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3]; };
    const auto pushes = [] {
        uint32_t levels = 0, slot = 0;
        GrTransformGetUse(GR_TRANSFORM_WORLD, &levels, &slot);
        return levels;
    };
    CLogCapture log;
    // Makes GR_TRANSFORM_PUSHES - 1 pushes, the most that are taken without a logged line.
    for (uint32_t i = 0; i + 1 < GR_TRANSFORM_PUSHES; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});
    }
    EXPECT_EQ(pushes(), GR_TRANSFORM_PUSHES - 1);
    EXPECT_TRUE(log.DrainText().empty());
    // Two levels past the last: refused once with a line; what is drawn
    // inside changes the matrix, and leaving them restores the last level's.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {100, 0, 0});
    GrTransformPushPop(GR_TRANSFORM_WORLD, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformPushPop(GR_TRANSFORM_WORLD, 1);  // a sibling among the refused levels
    // The refused levels are not part of the reported use, yet they have to be counted somewhere:
    // the pops that leave them must not take real levels away.
    EXPECT_EQ(pushes(), GR_TRANSFORM_PUSHES - 1);
    EXPECT_EQ(log.DrainText().size(), 1u);
    // Leaves the two refused levels only. Although the identity was loaded inside them, x is again
    // that of the last real level.
    GrTransformPop(GR_TRANSFORM_WORLD, 2);
    EXPECT_EQ(x(), float(GR_TRANSFORM_PUSHES - 1));
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(x(), float(GR_TRANSFORM_PUSHES - 2)) << "the real levels below are balanced";
    // A push-pop up past the root stops at level 0, logged.
    GrTransformPushPop(GR_TRANSFORM_WORLD, 40);
    // A climb past the root does not end with a new push as an ordinary push-pop does, so the
    // count is 0 and not 1.
    EXPECT_EQ(pushes(), 0u);
    EXPECT_EQ(x(), 0.0f);
    EXPECT_EQ(log.DrainText().size(), 1u);

    // A full bank: the change that needs a slot more is refused and the
    // current matrix stays; a load at the level still works.
    GrTransformReset();
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Unlike repeated translations, each scale here takes a slot of its own. The load left slot 1
    // current, so slots 2 to GR_TRANSFORM_MATRICES - 1 hold all but two of the scales, and those
    // two are refused.
    for (uint32_t i = 0; i < GR_TRANSFORM_MATRICES; ++i)
        GrTransformScale(GR_TRANSFORM_WORLD, {1, 1, 2});
    uint32_t levels = 0, slot = 0;
    GrTransformGetUse(GR_TRANSFORM_WORLD, &levels, &slot);
    EXPECT_EQ(slot, GR_TRANSFORM_MATRICES - 1);
    EXPECT_EQ(log.DrainText().size(), 2u);                // the two scales past the bank
    GrTransformTranslate(GR_TRANSFORM_WORLD, {3, 0, 0});  // in place: the slot is its own
    EXPECT_EQ(x(), 3.0f);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(x(), 0.0f);
    // The z scale of 2 went into the slots above the saved one, so the pop brings back a z of 1 as
    // well as an x of 0.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[2][2], 1.0f);

    GrTransformReset();
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 0), "popCount");
    // GR_TRANSFORMS is the number of kinds and so the first value that is not a valid kind.
    EXPECT_DEATH(GrTransformLoadIdentity(GR_TRANSFORMS), Literal("transform < GR_TRANSFORMS"));
}

TEST_F(GrTransformTest, ScaleChecksAndFlagsDependOnTheKind) {
    // The last two rows bracket the tolerance for a uniform scale: axes that differ by 0.005 still
    // count as uniform, while a difference of 0.01 sets the non-uniform flag too.
    struct Case {
        const char* name;
        uint32_t kind;
        Coord3f scale;
        const char* death;  // null: accepted
        // Compared only in the accepted cases; the rows that expect a death leave it at 0 and it
        // is not read.
        uint32_t flags;
    } cases[] = {
        {"mirrored texture",
         GR_TRANSFORM_TEXTURE,
         {-1, 1, 1},
         nullptr,
         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"mirrored perturbation",
         GR_TRANSFORM_PERTURB,
         {-1, 1, 1},
         nullptr,
         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"mirrored world", GR_TRANSFORM_WORLD, {-1, 1, 1}, "scale.x > 0", 0},
        {"scaled view", GR_TRANSFORM_VIEW, {2, 2, 2}, "transform != GR_TRANSFORM_VIEW", 0},
        {"nearly uniform", GR_TRANSFORM_WORLD, {1, 1.005f, 1}, nullptr, GR_MATRIX_SCALE},
        {"non-uniform",
         GR_TRANSFORM_WORLD,
         {1, 1.01f, 1},
         nullptr,
         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh bank, because the flags describe the accumulated matrix and
        // would carry over from the case before.
        GrTransformReset();
        if (c.death) {
            EXPECT_DEATH(GrTransformScale(c.kind, c.scale), Literal(c.death)) << c.name;
            continue;
        }
        GrTransformScale(c.kind, c.scale);
        EXPECT_EQ(GrTransformGetMatrix(c.kind)->flags, c.flags) << c.name;
    }
    // The uniform scale is stricter than the scale by axis: the perturbation kind took {-1, 1, 1}
    // in the table but does not take a uniform -1. The texture kind takes both.
    EXPECT_DEATH(GrTransformScaleUniform(GR_TRANSFORM_PERTURB, -1), Literal("scale > 0"));
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, -1);  // texture matrices may mirror
    // The up vector is 1.02 long, which is 0.02 off unit length where less than 0.01 is allowed.
    EXPECT_DEATH(GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {1, 0, 0}, {0, 0, 1.02f}),
                 Literal("fabs(upMag - 1.0f) < 0.01f"));
    // The check is on the squared length: 1.1 squared is 1.21, so the error is 0.21 against a
    // limit of 0.02.
    EXPECT_DEATH(GrTransformRotate(GR_TRANSFORM_WORLD, 1, {0, 0, 1.1f}),
                 Literal("fabs(magSq - 1.0f) < 0.02f"));
    EXPECT_DEATH(GrTransformFrustum(GR_TRANSFORM_VIEW, MathRect{-1, -1, 1, 1}, 10),
                 Literal("transform != GR_TRANSFORM_VIEW"));
}

TEST_F(GrTransformTest, TheInverseProjectionFollowsEveryChangeOfTheProjection) {
    using Op = void (*)();
    // The operations are lambdas without captures, so they convert to plain function pointers. All
    // of them work on kind 0, which is also what the loop below passes to
    // GrTransformInversePoints.
    struct Case {
        const char* name;
        Op op;
    } cases[] = {
        {"frustum",
         [] {
             // The rectangle is off centre, its middle at (0.5, 0.25), so the inverse has to undo
             // the shift terms as well as the scales.
             GrTransformFrustum(0, MathRect{-2, -1, 3, 1.5f}, 50);
         }},
        {"ortho",
         [] {
             GrTransformOrtho(0, MathRect{-4, -3, 4, 5}, 20);
         }},
        {"translate",
         [] {
             GrTransformTranslate(0, {1, -2, 0.5f});
         }},
        {"scale",
         [] {
             GrTransformScale(0, {2, 0.5f, 3});
         }},
        {"scale uniform", [] { GrTransformScaleUniform(0, 0.25f); }},
        {"scale translate",
         [] {
             GrTransformScaleTranslate(0, {2, 3, 4}, {1, 1, 1});
         }},
        {"rotate",
         [] {
             // The axis has unit length, 0.36 + 0.64 = 1, as the rotation's check requires.
             GrTransformRotate(0, 0.3f, {0, 0.6f, 0.8f});
         }},
        {"look-at",
         [] {
             GrTransformLookAt(0, {1, 2, 3}, {4, 6, 3}, {0, 0, 1});
         }},
        {"axes",
         [] {
             // The first three entries of each row form a quarter turn about z; the fourth is the
             // translation (2, 0, -1).
             const float r0[4] = {0, 1, 0, 2}, r1[4] = {-1, 0, 0, 0}, r2[4] = {0, 0, 1, -1};
             GrTransformApplyAxes(0, r0, r1, r2);
         }},
        {"map rect",
         [] {
             GrTransformMapRect(0, MathRect{0, 0, 2, 2}, MathRect{1, 1, 5, 3}, {0.5f, 0}, {1, 1},
                                false);
         }},
        {"map rect in depth",
         [] {
             GrTransformMapRect(0, MathRect{0, 0, 2, 2}, MathRect{1, 1, 5, 3}, {0.5f, 0}, {1, 1},
                                true);
         }},
        {"strip of a translation",
         [] {
             GrTransformPush(0);
             GrTransformTranslate(0, {3, 0, 0});
             // The strip clears the whole translation of the pushed level, both the 3 just added
             // and the 0.25 that came from the base matrix.
             GrTransformStrip(0, GR_STRIP_TRANSLATION);
         }},
        {"pop-invert",
         [] {
             GrTransformPush(0);
             GrTransformScaleUniform(0, 2);
             GrTransformPopInvert(0);
         }},
        {"push-pop",
         [] {
             GrTransformPush(0);
             GrTransformScaleUniform(0, 3);
             GrTransformPushPop(0, 1);
             GrTransformTranslate(0, {0, 1, 0});
         }},
    };
    // The seed is fixed so that a failing run can be repeated. The generator runs on across the
    // cases, so each gets other points.
    std::mt19937 rng(125);
    std::uniform_real_distribution<float> u(-3, 3);
    for (const Case& c : cases) {
        GrTransformReset();
        GrTransformLoadIdentity(0);
        // With a base that both scales and translates, the order of multiplication matters: an
        // inverse updated on the wrong side would not cancel out. Against a bare identity such a
        // mistake would pass.
        GrTransformScaleTranslate(0, {1.5f, 1.5f, 1.5f}, {0.25f, 0, 0});  // a base to apply it to
        c.op();
        for (int i = 0; i < 5; ++i) {
            Coord3f p{u(rng), u(rng), u(rng)}, q = p;
            // The two calls differ only in the flag that picks the direction. They cancel out only
            // if the stored inverse belongs to the current matrix, whichever of them runs first.
            GrTransformInversePoints(0, false, 1, &q);
            GrTransformInversePoints(0, true, 1, &q);
            ExpectNear(q, p, 1e-4f, c.name);
        }
    }
}

TEST_F(GrTransformTest, DeviceMatricesMapTheNearPlaneToZeroAndTheFarPlaneToOne) {
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-1, -1, 1, 1}, 100);
    float view[16], projection[16];
    GrTransformGetDeviceMatrices(view, projection);
    // Multiplies the row vector (0, 0, z, 1) by the matrix, so only the last two rows count. With
    // w equal to the view depth, near = 100/1024 and far = 100 call for a z scale of 1024/1023 and
    // an offset of -100/1023: the near plane gives 0 and the far plane 100/100 = 1.
    auto depthOf = [&](float z) {
        float zc = z * projection[8 + 2] + projection[12 + 2];
        float w = z * projection[8 + 3] + projection[12 + 3];
        return zc / w;
    };
    EXPECT_NEAR(depthOf(100.0f / 1024), 0, 1e-6f);
    EXPECT_NEAR(depthOf(100), 1, 1e-6f);
    EXPECT_EQ(projection[8 + 3], 1.0f);
    // Nothing has touched the view bank since the reset, so its device matrix is the identity.
    EXPECT_EQ(view[0], 1.0f);
    EXPECT_EQ(view[15], 1.0f);

    // Projecting points in place with the same matrix.
    float points[2][4] = {{0, 0, 100.0f / 1024, 1}, {0.5f, 0, 100, 1}};
    GrTransformProjectPoints4(2, points);
    // The points come back homogeneous, so the division by w is left to the caller.
    EXPECT_NEAR(points[0][2] / points[0][3], 0, 1e-6f);
    EXPECT_NEAR(points[1][2] / points[1][3], 1, 1e-6f);

    // The orthographic conversion of a translated view: translation in the last row.
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    m.m[0][3] = 7;
    float d[16];
    GrProjectionToDeviceOrtho(m, d);
    // Row 0, column 3 of the bank's matrix ends up in row 3, column 0 of the device's, which is
    // float 12. Float 3, where an untransposed copy would have put it, has to be 0.
    EXPECT_EQ(d[12], 7.0f);
    EXPECT_EQ(d[3], 0.0f);
    EXPECT_EQ(d[15], 1.0f);
}

TEST_F(GrTransformTest, UnprojectAndProjectRoundTrip) {
    Coord3f eye{10, 20, 5};
    Camera(eye, {110, 20, 5}, 1, 1, 100);  // looking along +x
    Coord3f nearPoint, farPoint, dir;
    GrTransformUnprojectPoint(&nearPoint, 0, 0, false);
    GrTransformUnprojectPoint(&farPoint, 0, 0, true);
    // The near plane lies at 1/1024 of the far depth, so the centre of the screen is about 0.098
    // in front of the eye.
    ExpectNear(nearPoint, {10 + 100.0f / 1024, 20, 5}, 1e-4f, "near");
    ExpectNear(farPoint, {110, 20, 5}, 1e-3f, "far");
    GrTransformUnprojectDirection(&dir, 0.5f, -0.25f);
    GrTransformUnprojectPoint(&farPoint, 0.5f, -0.25f, true);
    // All points that share a screen position lie on one ray from the eye, so the vector from the
    // eye to the unprojected far point, once normalised, has to match the direction.
    Coord3f toFar{farPoint.x - eye.x, farPoint.y - eye.y, farPoint.z - eye.z};
    MathNormalize(&toFar, toFar);
    ExpectNear(dir, toFar, 0.01f, "direction");
    float screen[2];
    // farPoint now holds the off-centre point, so projecting it must return the screen position it
    // was made from.
    GrTransformProjectPoint(screen, farPoint);
    EXPECT_NEAR(screen[0], 0.5f, 1e-4f);
    EXPECT_NEAR(screen[1], -0.25f, 1e-4f);
}

TEST_F(GrTransformTest, PerspectiveTypesAndFieldOfViewConversions) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, TRANSFORM_PI / 2, 10, 2.0f,
                           GR_PERSPECTIVE_DIAGONAL);
    const GrMatrix* p = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    // The diagonal measure is split with a fixed ratio of 1.777778, not with the aspect of 2 that
    // was passed. Half of 90 degrees at depth 10 gives a half diagonal of 10, so y is about 10 /
    // 2.04 = 4.90; the aspect then makes x twice that, about 9.81.
    float y = 10 / std::sqrt(1.777778f * 1.777778f + 1), x = y * 2;
    EXPECT_NEAR(p->m[0][0], 1 / x * 2 / 2, 1e-5f);  // 2 / (2x)
    EXPECT_NEAR(p->m[1][1], 1 / y, 1e-5f);
    float tangents[2];
    GrTransformGetFovTangents(tangents);
    EXPECT_NEAR(tangents[0], x / 10, 1e-5f);
    EXPECT_NEAR(tangents[1], y / 10, 1e-5f);
    EXPECT_EQ(p->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);

    // With an aspect of 1 the rectangle is square, so the vertical and horizontal angles are the
    // same.
    EXPECT_FLOAT_EQ(
        GrTransformConvertFov(1.0f, 1.0f, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_HORIZONTAL),
        1.0f);
    // Goes through all nine pairs of the three measures, including a conversion of each to itself,
    // which must change nothing.
    for (uint32_t from = 0; from < 3; ++from) {
        for (uint32_t to = 0; to < 3; ++to) {
            float there = GrTransformConvertFov(1.2f, 1.6f, from, to);
            EXPECT_NEAR(GrTransformConvertFov(there, 1.6f, to, from), 1.2f, 1e-5f)
                << from << " -> " << to;
            // The same frustum, whichever measure built it.
            GrTransformReset();
            GrTransformPerspective(0, 1.2f, 10, 1.6f, from);
            float a = GrTransformGetMatrix(0)->m[0][0];
            GrTransformReset();
            GrTransformPerspective(0, there, 10, 1.6f, to);
            // Comparing the x scale is enough to compare the frusta, since both are built with the
            // same depth and aspect.
            EXPECT_NEAR(GrTransformGetMatrix(0)->m[0][0], a, 1e-4f) << from << " -> " << to;
        }
    }
    EXPECT_DEATH(GrTransformPerspective(0, 1, 10, 1, 3), "EGrPerspectiveType");
    EXPECT_DEATH(GrTransformConvertFov(1, 1, 2, 3), "EGrPerspectiveType");
}

TEST_F(GrTransformTest, TheFrustumFollowsViewAndProjectionAndIsRecycled) {
    // SetUp makes no device, so this has to run before CreateDevice.
    EXPECT_DEATH(GrTransformGetFrustum(), Literal("IGrDeviceGetCount()"));
    CreateDevice();
    Camera({0, 0, 0}, {0, 10, 0});
    CGrFrustum* f = GrTransformGetFrustum();
    EXPECT_EQ(f->m_type, uint32_t(DDI_ID_FRUSTUM));
    // The id is kept apart from the object, because recycling changes m_id while the pointer stays
    // the same.
    uint32_t id = f->m_id;
    EXPECT_EQ(GrTransformGetFrustum(), f);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});
    EXPECT_EQ(GrTransformGetFrustum(), f) << "the world kind does not drop it";

    // Without this reference the change of the view below would recycle f, and the next frustum
    // could be the same object under a new id.
    f->AddRef();  // a model keeps it
    GrTransformTranslate(GR_TRANSFORM_VIEW, {1, 0, 0});
    CGrFrustum* g = GrTransformGetFrustum();
    EXPECT_NE(g, f);
    EXPECT_NE(g->m_id, id);
    EXPECT_EQ(f->m_id, id) << "the holder keeps the old frustum";
    GrTransformReleaseFrustum(f);  // the last reference: recycled
    // Reading f after its last release works because the object goes to a spare list and is not
    // freed.
    EXPECT_EQ(f->m_id, DDI_INVALID_ID);
    // A push on the projection bank is enough to drop the current frustum, even though the matrix
    // itself has not changed.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    EXPECT_EQ(GrTransformGetFrustum(), f) << "reused from the spare list";
    EXPECT_EQ(f->m_type, uint32_t(DDI_ID_FRUSTUM));
}

TEST_F(GrTransformTest, FrustumPlanesPointOutAndAgreeWithTheProjection) {
    CreateDevice();
    struct Case {
        const char* name;
        bool ortho;
    } cases[] = {{"perspective", false}, {"orthographic", true}};
    for (const Case& c : cases) {
        GrTransformReset();
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        if (c.ortho)
            GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{-8, -6, 8, 6}, 50);
        else
            GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-30, -20, 50, 20}, 50);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {5, -3, 2}, {20, 10, -1}, {0, 0, 1});
        const CGrFrustum* f = GrTransformGetFrustum();
        const GrMatrix& view = f->m_view;
        // Random points: inside all five planes exactly when their projection
        // lies in the unit square and their view depth between 0 and the far plane.
        std::mt19937 rng(5);
        // Offsets from the eye, which is added to each coordinate below, so the samples surround
        // the camera and many lie behind it.
        std::uniform_real_distribution<float> u(-60, 60);
        int inside = 0;
        for (int i = 0; i < 3000; ++i) {
            Coord3f p{u(rng) + 5, u(rng) - 3, u(rng) + 2};
            Coord3f v = GrMatrixTransformPoint(view, p);
            const auto& m = f->m_projection.m;
            // m[2][2] scales the view depth so that it is 1 at the far plane. In perspective the
            // same value is the divisor: halfway, at a view depth of 25 of 50, w is 0.5 and the
            // visible rectangle is half its far size.
            float w = c.ortho ? 1 : m[2][2] * v.z;
            float x = (m[0][0] * v.x + m[0][2] * v.z + m[0][3]) / w;
            float y = (m[1][1] * v.y + m[1][2] * v.z + m[1][3]) / w;
            float depth = m[2][2] * v.z;
            // None of the five planes is a near plane. The perspective sides meet at the eye and
            // shut out what lies behind it, so v.z must be positive; a negative w would otherwise
            // mirror such points into the square. The orthographic sides are parallel and run on
            // behind the eye.
            bool expected = std::fabs(x) < 0.99f && std::fabs(y) < 0.99f && depth < 0.99f &&
                            (c.ortho || v.z > 0);
            bool margin = std::fabs(x) > 1.01f || std::fabs(y) > 1.01f || depth > 1.01f ||
                          (!c.ortho && v.z < 0);
            if (!expected && !margin)
                continue;  // too close to a face for the approximate normals
            bool in = true;
            // The planes point outwards, so a point is inside when its distance to all of them is
            // negative.
            for (const MathPlane& plane : f->m_planes)
                in = in && GrPlaneDistance(plane, p) < 0;
            EXPECT_EQ(in, expected) << c.name << " point " << p.x << ", " << p.y << ", " << p.z;
            inside += in;
        }
        // Keeps the test from passing on a plane set that nothing lies inside: enough of the
        // samples must be within the volume.
        EXPECT_GT(inside, 20) << c.name;
        if (!c.ortho)
            ExpectNear(f->m_points[0], {5, -3, 2}, 1e-4f, "the eye");
        EXPECT_GT(f->m_depth, 49.0f) << c.name;
        EXPECT_LT(f->m_depth, 51.0f) << c.name;
    }
}

TEST_F(GrTransformTest, OccludersHideWhatLiesBehindTheQuadFromEitherSide) {
    CreateDevice();
    Camera({0, 0, 0}, {0, 100, 0}, 100, 100, 100);  // looking along +y, 90 degrees wide
    // A 20 x 20 wall at y = 30, wound both ways.
    const Coord3f front[1][4] = {{{-10, 30, -10}, {10, 30, -10}, {10, 30, 10}, {-10, 30, 10}}};
    const Coord3f back[1][4] = {{{-10, 30, 10}, {10, 30, 10}, {10, 30, -10}, {-10, 30, -10}}};
    // Fetched once and read after each call below, so setting occluders has to change this frustum
    // in place and not drop it.
    const CGrFrustum* f = GrTransformGetFrustum();
    for (const auto* quads : {front, back}) {
        GrTransformSetOccluders(1, quads);
        // The quad's own plane comes first, followed by four more, as many as the quad has edges.
        ASSERT_EQ(f->m_occluders.Count(), 5u);
        EXPECT_GT(GrPlaneDistance(f->m_occluders[0], {0, 0, 0}), 0)
            << "the quad plane faces the eye";
        uint32_t id, count;
        const MathPlane *planes, *occluders;
        float depth, sortDepth;
        GrTransformGetFrustumInfo(f, &id, &planes, &depth, &count, &occluders);
        // Seen from the eye, the wall's half width of 10 at y = 30 grows to about 16.7 at y = 50,
        // so a bound of radius 2 on the axis is hidden completely. The one at x = 25 reaches in
        // only to 23 and stays visible, being inside the view's half width of 50 there.
        EXPECT_FALSE(GrBoundTestFrustum(GrBound{{0, 50, 0}, 2, {1, 1, 1}}, planes, depth, count,
                                        occluders, &sortDepth));
        EXPECT_TRUE(GrBoundTestFrustum(GrBound{{0, 20, 0}, 2, {1, 1, 1}}, planes, depth, count,
                                       occluders, &sortDepth))
            << "in front of the wall";
        EXPECT_TRUE(GrBoundTestFrustum(GrBound{{25, 50, 0}, 2, {1, 1, 1}}, planes, depth, count,
                                       occluders, &sortDepth))
            << "beside the wall's shadow";
    }
    // The back-wound quad's planes are the front one's negated.
    GrTransformSetOccluders(1, front);
    // Taken by value, since the next call replaces the contents of the array. The quad plane is
    // turned towards the eye whatever the winding, so both calls must give the same ny.
    MathPlane fromFront = f->m_occluders[0];
    GrTransformSetOccluders(1, back);
    EXPECT_NEAR(f->m_occluders[0].ny, fromFront.ny, 1e-6f);
    GrTransformSetOccluders(0, nullptr);
    EXPECT_EQ(f->m_occluders.Count(), 0u);
}

// Two models' matrices, as the models module would hand them over.
GrMatrix s_skinBones[2];
GrMatrix s_perturb[1];
GrMatrix s_texCoord[2];
// Ignores the ids it is given and hands out pointers to the static arrays above. The counts matter
// below: two texture matrices make index 2 the first one refused.
const GrTransformModelSource s_source = {
    [](uint32_t, uint32_t, uint32_t* count, const GrMatrix** matrices) {
        *count = 2;
        *matrices = s_skinBones;
    },
    [](uint32_t, uint32_t* count, const GrMatrix** matrices) {
        *count = 1;
        *matrices = s_perturb;
    },
    [](uint32_t, uint32_t* count, const GrMatrix** matrices) {
        *count = 2;
        *matrices = s_texCoord;
    },
};

class CTestModel : public CIGrIdObject {
public:
    CTestModel() : CIGrIdObject(DDI_ID_MODEL) {}
    ~CTestModel() override = default;
};

TEST_F(GrTransformTest, CallbacksDeliverFrustumBoneAndTextureMatricesInDeviceLayout) {
    CreateDevice();
    Camera({1, 2, 3}, {1, 12, 3});
    CGrFrustum* f = GrTransformGetFrustum();
    DdiCallbacks& table = IGrDeviceCallbacks();
    float view[16], projection[16];
    Coord3f eye;
    table.GetFrustumMatrices(f->m_id, view, projection, &eye);
    ExpectNear(eye, {1, 2, 3}, 1e-5f, "eye");
    EXPECT_EQ(view[4 * 3 + 0], f->m_view.m[0][3]);  // transposed: translation in the last row
    EXPECT_EQ(view[4 * 1 + 2], f->m_view.m[2][1]);
    EXPECT_EQ(projection[4 * 2 + 3], 1.0f);

    auto* model = new CTestModel;
    uint32_t modelId = model->m_id;
    uint32_t count;
    const float* out;
    // Without a source the callback reports no matrices and does not fail.
    table.GetBoneMatrices4x4(modelId, 0, &count, &out);
    EXPECT_EQ(count, 0u) << "no models' matrices yet";

    GrTransformSetModelSource(&s_source);
    GrMatrixSetIdentity(&s_skinBones[0]);
    const float r0[4] = {0, 1, 0, 5}, r1[4] = {-1, 0, 0, 6}, r2[4] = {0, 0, 2, 7};
    GrMatrixSetRows(&s_skinBones[1], r0, r1, r2);
    table.GetBoneMatrices4x4(modelId, 0, &count, &out);
    ASSERT_EQ(count, 2u);
    // The second bone starts at float 16. Its row 3, column 1 holds m[1][3], the y translation of
    // 6.
    EXPECT_EQ(out[16 + 4 * 3 + 1], 6.0f);
    EXPECT_EQ(out[16 + 4 * 1 + 0], 1.0f);  // m[0][1] at [1][0]
    EXPECT_EQ(out[16 + 15], 1.0f);
    DdiGetBoneMatrices(modelId, 0, &count, &out);
    // This layout has 12 floats to a bone and is not transposed, so the second bone starts at 12
    // and its x translation is the fourth float there.
    EXPECT_EQ(out[12 + 3], 5.0f);
    const GrMatrix* array;
    table.GetBoneMatrixArray(modelId, 0, &array);
    EXPECT_EQ(array, s_skinBones);

    // Depth planes: a bone-space point's plane value is the world point's w.
    table.GetBoneDepthPlanes(f->m_id, modelId, 0, &out);
    // Bone 1 takes this point to the world point (7, 5.5, 5). The camera at y = 2 looks along +y,
    // so the view depth is 3.5 and w is 3.5 / 100 = 0.035. The planes take four floats to a bone,
    // so bone 1's starts at out[4].
    Coord3f local{0.5f, 2, -1};
    Coord3f world = GrMatrixTransformPoint(s_skinBones[1], local);
    Coord3f v = GrMatrixTransformPoint(f->m_view, world);
    float w = f->m_projection.m[2][2] * v.z;
    EXPECT_NEAR(out[4] * local.x + out[5] * local.y + out[6] * local.z + out[7], w, 1e-5f);

    const float p0[3] = {0.5f, 0.25f, 3}, p1[3] = {-0.25f, 2, 4};
    GrMatrixSet2d(&s_perturb[0], p0, p1);
    s_texCoord[0] = s_perturb[0];
    s_texCoord[1] = s_skinBones[1];
    // Filled with a marker value, so an entry the callback skips can be told from one it writes.
    float perturb[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const uint32_t perturbIndices[2] = {DDI_INVALID_ID, 0x100};  // only the low byte counts
    table.GetPerturbMatrices(modelId, 2, perturbIndices, perturb);
    EXPECT_EQ(perturb[0], 9.0f) << "skipped";
    // Only the 2 x 2 part is delivered, transposed; the offsets 3 and 4 are left out. Index 0x100
    // has a low byte of 0 and so picks matrix 0.
    EXPECT_EQ((std::vector<float>(perturb + 4, perturb + 8)),
              (std::vector<float>{0.5f, -0.25f, 0.25f, 2}));

    float tex[32];
    const uint32_t texIndices[2] = {0, 1}, projected[2] = {0, 1};
    table.GetTexCoordMatrices(modelId, 2, texIndices, projected, tex);
    // A matrix that is not projected has its 2D offset (3, 4) in row 2, followed by a 1. The
    // projected one keeps its translation in row 3, which is why the 7 is looked for there.
    EXPECT_EQ((std::vector<float>(tex, tex + 16)),
              (std::vector<float>{0.5f, -0.25f, 0, 0, 0.25f, 2, 0, 0, 3, 4, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(tex[16 + 4 * 3 + 2], 7.0f);
    const uint32_t beyond[1] = {2};
    EXPECT_DEATH(table.GetTexCoordMatrices(modelId, 1, beyond, projected, tex),
                 Literal("index < transformCount"));
    // Nothing deletes the model directly; this pair takes and drops a reference so that the
    // release ends its life.
    model->AddRef();
    model->Release();
}

}  // namespace
