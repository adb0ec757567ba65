// Cloth on a model: a seeded windy run against its golden trace with its
// invariants (pinned row, bounded stretch, finite output, the sphere kept
// out), the fixed step and its interpolation, carrying after a jump,
// colliders one by one, levels of detail, the process switch, and every
// refused description from a model file.
#include "Engine/Gr/GrCloth.h"

#include "Engine/Gr/GrTransform.h"
#include "tests/Engine/Gr/GrEffectFill.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrClothSheet.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <utility>

namespace {

constexpr uint32_t SIDE = 10;  // particles per row and column
constexpr uint32_t HALF = SIDE * SIDE / 2;
constexpr uint32_t FLOATS = 5;  // position and one (u, v) pair
constexpr float GAP = 10.0f;    // between neighbours

class GrClothTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrClothEnable(true);
    }
    void TearDown() override {
        GrClothEnable(true);
        m_objects.CloseAll();
        GrTransformSetModelSource(nullptr);  // installed by the models made here
        CGrRecordedDeviceTest::TearDown();
    }
    // A cloth of the sheet on a model placed at `at`; null when refused.
    HGrCloth Make(const GrClothDesc& desc, const Coord3f& at = {0, 0, 0}) {
        HGrCloth cloth = GrClothCreate(desc);
        if (!cloth)
            return nullptr;
        m_objects.Keep(cloth);
        m_model = m_objects.Model({HandleFrom(cloth)}, {m_objects.Material(2)});
        Place(at);
        return cloth;
    }
    void Place(const Coord3f& at) {
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, at);
        GrModelSetTransform(m_model, 0);
    }
    void Update(HGrCloth cloth, float dt, const Coord3f& force = {0, 0, -980}) {
        GrClothUpdate(cloth, dt, 8, m_model, 0, force, 1.0f);
    }
    GrTestFill Fill(HGrCloth cloth) {
        uint32_t count = 0;
        const GrMatrix* bones = IGrModelGetCombined(IGrModelFromHandle(m_model), 0, &count);
        return GrTestFillDynamic(HandleFrom(cloth), bones, nullptr);
    }
    static Coord3f Position(const GrTestFill& fill, uint32_t i) {
        const auto* f = reinterpret_cast<const float*>(fill.vertices.data()) + i * 8;
        return {f[0], f[1], f[2]};
    }

    CGrClothSheet m_sheet{SIDE, SIDE, GAP};
    CGrSceneObjects m_objects;
    HGrModel m_model = nullptr;
};

float Distance(const Coord3f& a, const Coord3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

TEST_F(GrClothTest, WindyRunStaysSoundAndMatchesItsTrace) {
    HGrCloth cloth = Make(m_sheet.Desc(GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE));
    ASSERT_TRUE(cloth);
    ASSERT_TRUE(m_sheet.SetConstraints(cloth));
    const Coord3f centre{45.0f, 20.0f, -60.0f};
    ASSERT_TRUE(GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 0, centre, {0, 0, 1}, 25.0f));
    std::ostringstream trace;
    for (int step = 0; step < 120; ++step) {
        float gust = 300.0f * std::sin(float(step) * 0.1f);
        Place({0.02f * float(step), 0, 0});
        Update(cloth, 1.0f / 60.0f, {gust, 200.0f, -980.0f});
        GrTestFill fill = Fill(cloth);
        ASSERT_EQ(fill.positionsFinal, 1u);
        ASSERT_EQ(fill.vertexCount, 2 * SIDE * SIDE);
        ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill, false));
        const Coord3f shift{0.02f * float(step), 0, 0};
        for (uint32_t i = 0; i < SIDE; ++i) {
            Coord3f pinned = Position(fill, i);
            ASSERT_NEAR(pinned.x, GAP * float(i) + shift.x, 1e-4f);
            ASSERT_NEAR(pinned.z, 0.0f, 1e-4f);
        }
        for (size_t k = 0; k < m_sheet.rests.size(); ++k) {
            float d = Distance(Position(fill, m_sheet.pairs[2 * k]),
                               Position(fill, m_sheet.pairs[2 * k + 1]));
            ASSERT_LT(d, 1.6f * m_sheet.rests[k]) << "constraint " << k << " at step " << step;
        }
        for (uint32_t i = SIDE; i < SIDE * SIDE; ++i)
            ASSERT_GT(Distance(Position(fill, i), {centre.x + shift.x, centre.y, centre.z}), 20.0f);
        if (step % 10 == 9)
            trace << "step " << step + 1 << " hash " << GrTestHash(fill) << "\n";
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Golden", "ClothRun"), trace.str());
}

// The first update places the cloth even with no time passed; later ones
// of no time do nothing; updates within one step run none but the drawn
// particles move with the interpolation; a long pause runs one step; a
// jump of the model beyond 40 units carries the cloth along at rest.
TEST_F(GrClothTest, FixedStepInterpolationAndCarry) {
    HGrCloth cloth = Make(m_sheet.Desc(), {5, 0, 0});
    ASSERT_TRUE(m_sheet.SetConstraints(cloth));
    Update(cloth, 0.0f, {0, 0, 0});
    GrTestFill placed = Fill(cloth);
    EXPECT_NEAR(Position(placed, 55).x, 55.0f, 0.1f);
    EXPECT_NEAR(Position(placed, 55).z, -50.0f, 0.1f);
    Update(cloth, 0.0f);
    EXPECT_EQ(GrTestHash(Fill(cloth)), GrTestHash(placed));
    Update(cloth, 1.0f / 30.0f);  // the first falling step
    GrTestFill a = Fill(cloth);
    Update(cloth, 1.0f / 100.0f);  // within the next step: interpolated
    GrTestFill b = Fill(cloth);
    Update(cloth, 1.0f / 100.0f);
    GrTestFill c = Fill(cloth);
    EXPECT_LT(Position(b, 95).z, Position(a, 95).z);
    EXPECT_LT(Position(c, 95).z, Position(b, 95).z);
    Update(cloth, 100.0f);  // one step however long the pause
    GrTestFill d = Fill(cloth);
    HGrModel first = m_model;
    HGrCloth twin = Make(m_sheet.Desc(), {5, 0, 0});
    ASSERT_TRUE(m_sheet.SetConstraints(twin));
    // The same path with a pause of 1 second (30 steps' worth) ends alike.
    for (float dt : {0.0f, 1.0f / 30.0f, 0.01f, 0.01f, 1.0f})
        Update(twin, dt, dt == 0.0f ? Coord3f{0, 0, 0} : Coord3f{0, 0, -980});
    EXPECT_EQ(GrTestHash(Fill(twin)), GrTestHash(d));
    m_model = first;
    Place({500, 0, 0});
    Update(cloth, 1.0f / 30.0f);
    GrTestFill e = Fill(cloth);
    EXPECT_NEAR(Position(e, 95).x - Position(d, 95).x, 495.0f, 3.0f);
    for (uint32_t i = 0; i < e.vertexCount; ++i)
        ASSERT_LT(Distance(Position(e, i), Position(d, i)), 500.0f);
}

// One particle pushed by each collider (the first update places the cloth
// and its output is final): planes lift what is behind them and leave what
// is on them; spheres and half-cylinders push out to near their surface;
// nothing behind a half-cylinder's base moves.
TEST_F(GrClothTest, CollidersOneByOne) {
    struct Case {
        uint32_t type;
        Coord3f axis;
        Coord3f particle;
        Coord3f expected;
    };
    const Case cases[] = {
        {GR_CLOTH_PLANE, {0, 0, 1}, {1, 0, -1}, {1, 0, 0}},
        {GR_CLOTH_PLANE, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
        {GR_CLOTH_SPHERE, {0, 0, 1}, {1, 0, 0}, {1.6f, 0, 0}},
        {GR_CLOTH_HALF_CYLINDER, {0, 0, 1}, {1, 0, 1}, {1.6f, 0, 1}},
        {GR_CLOTH_HALF_CYLINDER, {0, 0, 1}, {1, 0, -1}, {1, 0, -1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        const float vertices[2 * FLOATS] = {9, 9, 9, 0, 0, k.particle.x, k.particle.y, k.particle.z,
                                            0, 0};
        GrClothDesc desc{};
        desc.texCoordSets = 1;
        desc.vertexCount = 2;
        desc.vertices = vertices;
        desc.lockedCount = 1;
        HGrCloth cloth = Make(desc);
        ASSERT_TRUE(cloth);
        ASSERT_TRUE(GrClothAddCollider(cloth, k.type, 0, {0, 0, 0}, k.axis, 2.0f));
        GrClothUpdate(cloth, 0.0f, 1, m_model, 0, {0, 0, 0}, 1.0f);
        Coord3f got = Position(Fill(cloth), 1);
        EXPECT_NEAR(got.x, k.expected.x, 0.01f);
        EXPECT_NEAR(got.y, k.expected.y, 0.01f);
        EXPECT_NEAR(got.z, k.expected.z, 0.01f);
    }
}

// Level 1 is the top half; switching back rebuilds the bottom half from
// its derivation; a level beyond the last means the last; switching off
// cloth draws and steps nothing.
TEST_F(GrClothTest, LevelsOfDetailAndTheSwitch) {
    HGrCloth cloth = Make(m_sheet.Desc());
    std::vector<uint16_t> top(m_sheet.triangles.begin(), m_sheet.triangles.begin() + 6 * 9 * 4);
    std::vector<float> weights;
    std::vector<uint16_t> from;
    for (uint32_t j = SIDE / 2; j < SIDE; ++j)
        for (uint32_t i = 0; i < SIDE; ++i) {
            // Straight on down from the two lowest rows of level 1.
            weights.insert(weights.end(), {float(j) - 3.0f, 4.0f - float(j), 0.0f});
            from.insert(from.end(), {uint16_t(4 * SIDE + i), uint16_t(3 * SIDE + i), 0});
        }
    ASSERT_TRUE(GrClothAddLevel(cloth, HALF, uint32_t(top.size()), top.data(), weights.data(),
                                from.data()));
    Update(cloth, 0.0f);
    GrClothSetLod(cloth, 5);
    CIGrDynamic* dynamic = IGrDynamicFromHandle(HandleFrom(cloth));
    EXPECT_EQ(dynamic->GetVertexCount(), HALF);
    EXPECT_EQ(dynamic->GetIndexCount(), top.size());
    for (int step = 0; step < 10; ++step)
        Update(cloth, 1.0f / 30.0f, {0, 300, 0});
    ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(Fill(cloth), false));
    GrClothSetLod(cloth, 0);
    GrTestFill full = Fill(cloth);
    EXPECT_EQ(full.vertexCount, SIDE * SIDE);
    for (uint32_t i = 0; i < SIDE; ++i) {
        Coord3f r4 = Position(full, 4 * SIDE + i), r3 = Position(full, 3 * SIDE + i);
        Coord3f r9 = Position(full, 9 * SIDE + i);
        EXPECT_NEAR(r9.y, r4.y + 5.0f * (r4.y - r3.y), 1e-2f);
    }
    GrClothEnable(false);
    EXPECT_EQ(dynamic->GetVertexCount(), 0u);
    EXPECT_EQ(dynamic->GetIndexCount(), 0u);
}

// Soft-locked particles of weight 1 are drawn where their bone puts them,
// however the simulation swings them; weight 0 leaves the simulation.
TEST_F(GrClothTest, SoftLockFollowsTheBones) {
    for (float weight : {1.0f, 0.0f}) {
        SCOPED_TRACE(weight);
        HGrCloth cloth = Make(m_sheet.Desc(GR_CLOTH_SOFT_LOCK));
        ASSERT_TRUE(m_sheet.SetConstraints(cloth));
        const std::vector<float> weights(SIDE * SIDE - SIDE, weight);
        ASSERT_TRUE(GrClothSetSoftLock(cloth, uint32_t(weights.size()), weights.data()));
        for (int step = 0; step < 10; ++step)
            Update(cloth, 1.0f / 30.0f, {500, 500, -980});
        GrTestFill fill = Fill(cloth);
        float moved = 0.0f;
        for (uint32_t i = 0; i < SIDE * SIDE; ++i) {
            const float* rest = &m_sheet.vertices[i * FLOATS];
            moved = std::max(moved, Distance(Position(fill, i), {rest[0], rest[1], rest[2]}));
        }
        if (weight == 1.0f)
            EXPECT_LT(moved, 1e-3f);
        else
            EXPECT_GT(moved, 5.0f);
    }
}

TEST_F(GrClothTest, RefusesBadDescriptions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> badVertex = m_sheet.vertices;
    badVertex[7] = nan;
    std::vector<uint16_t> badTriangle = m_sheet.triangles;
    badTriangle[4] = SIDE * SIDE;
    const uint32_t badGroups[SIDE] = {0, 0, 1};
    const uint32_t noBlend = 0;
    const std::pair<const char*, std::function<void(GrClothDesc&)>> atCreation[] = {
        {"no coordinate sets", [](GrClothDesc& d) { d.texCoordSets = 0; }},
        {"five coordinate sets", [](GrClothDesc& d) { d.texCoordSets = 5; }},
        {"no vertices", [](GrClothDesc& d) { d.vertexCount = 0; }},
        {"double-sided past 16 bits",
         [](GrClothDesc& d) { d.vertexCount = 40000, d.flags = GR_CLOTH_DOUBLE_SIDED; }},
        {"vertex not finite", [&](GrClothDesc& d) { d.vertices = badVertex.data(); }},
        {"index beyond", [&](GrClothDesc& d) { d.indices = badTriangle.data(); }},
        {"partial triangle", [](GrClothDesc& d) { d.indexCount = 5; }},
        {"locked beyond", [](GrClothDesc& d) { d.lockedCount = SIDE * SIDE + 1; }},
        {"nothing pinned", [](GrClothDesc& d) { d.lockedCount = 0; }},
        {"bone group beyond", [&](GrClothDesc& d) { d.vertexGroups = badGroups; }},
        {"group of no transforms", [&](GrClothDesc& d) { d.groupTransformCounts = &noBlend; }},
    };
    for (const auto& [name, change] : atCreation) {
        SCOPED_TRACE(name);
        GrClothDesc d = m_sheet.Desc();
        change(d);
        CLogCapture log;
        EXPECT_EQ(GrClothCreate(d), nullptr);
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    const uint16_t beyond[2] = {0, SIDE * SIDE};
    const uint16_t pair[2] = {0, 1};
    const float one = 1.0f, zero = 0.0f;
    const float weights[3 * HALF] = {};
    std::vector<uint16_t> farFrom(3 * HALF, 0);
    farFrom[5] = HALF;
    const std::vector<uint16_t> nearFrom(3 * HALF, 0);
    const std::pair<const char*, std::function<bool(HGrCloth)>> later[] = {
        {"constraints of a missing level",
         [&](HGrCloth c) { return GrClothSetConstraints(c, 1, 1, pair, &one); }},
        {"constraint beyond",
         [&](HGrCloth c) { return GrClothSetConstraints(c, 0, 1, beyond, &one); }},
        {"constraint of length 0",
         [&](HGrCloth c) { return GrClothSetConstraints(c, 0, 1, pair, &zero); }},
        {"level below the locked",
         [&](HGrCloth c) {
             return GrClothAddLevel(c, SIDE - 1, 0, nullptr, weights, farFrom.data());
         }},
        {"level beyond",
         [&](HGrCloth c) {
             return GrClothAddLevel(c, SIDE * SIDE + 1, 0, nullptr, weights, farFrom.data());
         }},
        {"derivation beyond",
         [&](HGrCloth c) { return GrClothAddLevel(c, HALF, 0, nullptr, weights, farFrom.data()); }},
        {"level index beyond",
         [&](HGrCloth c) { return GrClothAddLevel(c, HALF, 3, beyond, weights, nearFrom.data()); }},
        {"soft lock without groups",
         [&](HGrCloth c) { return GrClothSetSoftLock(c, SIDE * SIDE - SIDE, weights); }},
        {"collider type",
         [&](HGrCloth c) {
             return GrClothAddCollider(c, GR_CLOTH_COLLIDERS, 0, {0, 0, 0}, {0, 0, 1}, 1);
         }},
        {"collider not finite",
         [&](HGrCloth c) {
             return GrClothAddCollider(c, GR_CLOTH_SPHERE, 0, {nan, 0, 0}, {0, 0, 1}, 1);
         }},
    };
    for (const auto& [name, call] : later) {
        SCOPED_TRACE(name);
        HGrCloth cloth = Make(m_sheet.Desc());
        CLogCapture log;
        EXPECT_FALSE(call(cloth));
        EXPECT_EQ(log.Drain().size(), 1u);
        EXPECT_TRUE(GrClothIsRefused(cloth));
        EXPECT_EQ(IGrDynamicFromHandle(HandleFrom(cloth))->GetVertexCount(), 0u);
        Update(cloth, 0.1f);  // a refused cloth never steps
    }
    // Wind from a file that is not a number leaves the cloth hanging still.
    HGrCloth cloth = Make(m_sheet.Desc());
    ASSERT_TRUE(m_sheet.SetConstraints(cloth));
    for (int step = 0; step < 3; ++step)
        Update(cloth, 1.0f / 30.0f, {nan, 0, -980});
    ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(Fill(cloth), false));
}

}  // namespace
