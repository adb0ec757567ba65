// Particle clouds with a seeded source: a run's invariants and its golden
// trace, obstacles, the population cap, long pauses, ramps, and every
// refused description from a model file.
#include "Engine/Gr/GrCloud.h"

#include "Engine/Gr/GrTransform.h"
#include "tests/Engine/Gr/GrEffectFill.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace {

constexpr float CLOUD_NAN = std::numeric_limits<float>::quiet_NaN();

GrCloudDesc Desc(uint32_t flags = 0) {
    GrCloudDesc d{};
    d.transformIndex = 0;
    d.baseSize = 2.0f;
    d.force = {0.0f, 0.0f, -3.0f};
    d.acceleration = {0.0f, 0.0f, -9.8f};
    d.drag = 0.2f;
    d.lifetime = {0.5f, 2.0f};
    d.flags = flags;
    return d;
}

GrCloudEmitterDesc Emitter(uint32_t shape, float period = 0.05f) {
    GrCloudEmitterDesc e{};
    e.shape = shape;
    e.period = period;
    e.extent = {0.5f, 1.5f};
    e.baseVelocity = {0.0f, 0.0f, 5.0f};
    e.inherit = {0.0f, 0.5f};
    e.outward = {1.0f, 2.0f};
    e.randomVelocity = {0.0f, 1.0f};
    e.mass = {1.0f, 2.0f};
    return e;
}

// A quad's centre is its particle's position.
Coord3f Centre(const GrTestFill& fill, uint32_t first) {
    Coord3f c{0, 0, 0};
    for (uint32_t k = 0; k < 4; ++k) {
        const Coord3f& p = fill.Vertex(first + k).position;
        c = {c.x + p.x / 4, c.y + p.y / 4, c.z + p.z / 4};
    }
    return c;
}

void PlaceEmitter(HGrCloud cloud, uint32_t emitter, const Coord3f& at) {
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrCloudSetEmitterTransform(cloud, emitter);
}

class GrCloudTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrEffectSeedRandom(7);
        GrMatrixSetIdentity(&m_identity);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -40, 10}, {0, 0, 0}, {0, 0, 1});
        m_view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    }
    void TearDown() override {
        m_kept.CloseAll();
        GrTransformSetModelSource(nullptr);  // installed by the models made here
        CGrRecordedDeviceTest::TearDown();
    }
    HGrCloud Make(const GrCloudDesc& desc) {
        HGrCloud cloud = GrCloudCreate(desc);
        return cloud ? m_kept.Keep(cloud) : nullptr;
    }
    GrTestFill Fill(HGrCloud cloud, uint32_t materialFlags = 0) {
        return GrTestFillDynamic(HandleFrom(cloud), &m_identity, &m_view, materialFlags);
    }

    GrMatrix m_identity;
    GrMatrix m_view;
    CGrSceneObjects m_kept;
};

// A moving ring emitter and a sphere emitter over a reflecting floor and a
// braking wall, quads with a frame animation and ramps: every step stays
// sound and inside the bounds, and the run matches its golden trace.
TEST_F(GrCloudTest, SeededRunStaysSoundAndMatchesItsTrace) {
    HGrCloud cloud = Make(Desc(GR_CLOUD_QUAD_GEOMETRY));
    ASSERT_TRUE(cloud);
    ASSERT_EQ(GrCloudAddEmitter(cloud, Emitter(GR_CLOUD_SHAPE_RING)), 0);
    ASSERT_EQ(GrCloudAddEmitter(cloud, Emitter(GR_CLOUD_SHAPE_SPHERE, 0.02f)), 1);
    const MathPlane planes[2] = {{0, 0, 1, 0}, {-1, 0, 0, 6}};
    const uint32_t types[2] = {GR_CLOUD_OBSTACLE_REFLECT, GR_CLOUD_OBSTACLE_FRICTION};
    const float parameters[2] = {0.0f, 0.5f};
    ASSERT_TRUE(GrCloudSetObstacles(cloud, 2, planes, types, parameters));
    ASSERT_TRUE(GrCloudSetFrameAnimation(cloud, 4, 4, 2, 8, 12.0f));
    const float times[3] = {0.0f, 0.5f, 2.0f};
    const uint32_t colors[3] = {0xFFFF0000, 0x8000FF00, 0x000000FF};
    const float scales[3] = {0.5f, 2.0f, 1.0f};
    ASSERT_TRUE(GrCloudSetColorRamp(cloud, 3, times, colors));
    ASSERT_TRUE(GrCloudSetScaleRamp(cloud, 3, times, scales));
    const uint32_t enabled[2] = {1, 1};
    std::ostringstream trace;
    for (int step = 0; step < 120; ++step) {
        float t = float(step) / 30.0f;
        PlaceEmitter(cloud, 0, {3.0f * std::cos(t), 3.0f * std::sin(t), 1.0f});
        PlaceEmitter(cloud, 1, {0.0f, 0.0f, 2.0f});
        GrCloudUpdate(cloud, 1.0f / 30.0f, 2, enabled);
        GrTestFill fill = Fill(cloud, step % 2 ? GR_CLOUD_MATERIAL_SORTED : 0);
        ASSERT_EQ(fill.positionsFinal, 1u);
        ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
        uint32_t particles = GrCloudGetParticleCount(cloud);
        ASSERT_EQ(fill.vertexCount, 4 * particles);
        ASSERT_EQ(fill.indices.size(), 6u * particles);
        const GrBound& bound = IGrDynamicFromHandle(HandleFrom(cloud))->m_bound;
        for (uint32_t v = 0; v < fill.vertexCount; ++v) {
            const Coord3f& p = fill.Vertex(v).position;
            ASSERT_LE(std::fabs(p.x - bound.center.x), bound.m_boxExtent.x + 0.01f);
            ASSERT_LE(std::fabs(p.z - bound.center.z), bound.m_boxExtent.z + 0.01f);
        }
        if (step % 10 == 9)
            trace << "step " << step + 1 << " particles " << particles << " hash "
                  << GrTestHash(fill) << "\n";
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Golden", "CloudRun"), trace.str());
}

// Particles thrown down through a plane: a kill plane takes them in the
// step they cross it, a reflecting one sends them back up, and none is ever
// below either.
TEST_F(GrCloudTest, ObstaclesKillAndReflect) {
    for (uint32_t type : {GR_CLOUD_OBSTACLE_KILL, GR_CLOUD_OBSTACLE_REFLECT}) {
        SCOPED_TRACE(type);
        GrCloudDesc desc = Desc(GR_CLOUD_QUAD_GEOMETRY);
        desc.force = desc.acceleration = {0, 0, 0};
        desc.drag = 0.0f;
        desc.lifetime = {3.0f, 3.0f};
        HGrCloud cloud = Make(desc);
        GrCloudEmitterDesc e = Emitter(GR_CLOUD_SHAPE_LINE, 0.1f);
        e.extent = e.inherit = e.outward = e.randomVelocity = {0, 0};
        e.baseVelocity = {0, 0, -10};
        ASSERT_EQ(GrCloudAddEmitter(cloud, e), 0);
        PlaceEmitter(cloud, 0, {0, 0, 1});
        const MathPlane floor{0, 0, 1, 0};
        const float parameter = 0.0f;
        ASSERT_TRUE(GrCloudSetObstacles(cloud, 1, &floor, &type, &parameter));
        const uint32_t on = 1;
        float highest = -1.0f;
        for (int step = 0; step < 30; ++step) {
            GrCloudUpdate(cloud, 0.05f, 1, &on);
            GrTestFill fill = Fill(cloud);
            for (uint32_t v = 0; v < fill.vertexCount; v += 4) {
                const float z = Centre(fill, v).z;
                ASSERT_GE(z, -1e-4f);
                highest = std::max(highest, z);
            }
        }
        if (type == GR_CLOUD_OBSTACLE_KILL) {
            EXPECT_LE(GrCloudGetParticleCount(cloud), 2u);
        } else {
            EXPECT_GT(GrCloudGetParticleCount(cloud), 10u);
            EXPECT_GT(highest, 1.5f);  // bounced back up past the emitter
        }
    }
}

// Emissions beyond the cap are dropped (logged once): the vertices keep
// 16-bit indices. A long pause emits about one lifetime's worth only.
TEST_F(GrCloudTest, PopulationCapAndLongPause) {
    CLogCapture log;
    GrCloudDesc desc = Desc(GR_CLOUD_QUAD_GEOMETRY);
    desc.lifetime = {10.0f, 10.0f};
    HGrCloud cloud = Make(desc);
    ASSERT_EQ(GrCloudAddEmitter(cloud, Emitter(GR_CLOUD_SHAPE_SPHERE, 1e-4f)), 0);
    const uint32_t on = 1;
    for (int step = 0; step < 3; ++step)
        GrCloudUpdate(cloud, 1.0f, 1, &on);
    EXPECT_EQ(GrCloudGetParticleCount(cloud), GR_CLOUD_MAX_PARTICLES);
    GrTestFill fill = Fill(cloud);
    ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
    EXPECT_EQ(log.Drain().size(), 1u);

    HGrCloud paused = Make(Desc());
    ASSERT_EQ(GrCloudAddEmitter(paused, Emitter(GR_CLOUD_SHAPE_RING, 0.1f)), 0);
    GrCloudUpdate(paused, 100.0f, 1, &on);
    EXPECT_LE(GrCloudGetParticleCount(paused), 21u);  // 2 s of lifetime at 10 per second, + 1
    EXPECT_GT(GrCloudClearEmitters(paused), 0.0f);
    EXPECT_TRUE(GrCloudUpdate(paused, 0.1f, 1, &on));  // particles stay without emitters

    // Particles that die as they are made, at a period far below a frame,
    // after an absurd pause: the update ends, its emissions capped.
    GrCloudDesc brief = Desc();
    brief.lifetime = {1e-3f, 1e-3f};
    HGrCloud flicker = Make(brief);
    ASSERT_EQ(GrCloudAddEmitter(flicker, Emitter(GR_CLOUD_SHAPE_RING, 1e-9f)), 0);
    GrCloudUpdate(flicker, 1e30f, 1, &on);
    GrCloudUpdate(flicker, 1.0f, 1, &on);
    EXPECT_LE(GrCloudGetParticleCount(flicker), GR_CLOUD_MAX_PARTICLES);
}

// One colour key and no scale keys colour every particle with that key;
// the dimmed pass halves it; flat quads lie in the x-y plane.
TEST_F(GrCloudTest, OneKeyRampHalvingAndFlatQuads) {
    HGrCloud cloud = Make(Desc(GR_CLOUD_FLAT));
    ASSERT_EQ(GrCloudAddEmitter(cloud, Emitter(GR_CLOUD_SHAPE_RECTANGLE, 0.05f)), 0);
    const float time = 0.3f;
    const uint32_t color = 0xFF804020;
    ASSERT_TRUE(GrCloudSetColorRamp(cloud, 1, &time, &color));
    const uint32_t on = 1;
    for (int step = 0; step < 10; ++step)
        GrCloudUpdate(cloud, 0.1f, 1, &on);
    GrTestFill fill = Fill(cloud, GR_EFFECT_MATERIAL_HALVE);
    ASSERT_GT(fill.vertexCount, 0u);
    for (uint32_t v = 0; v < fill.vertexCount; v += 4) {
        EXPECT_EQ(fill.Vertex(v).color, 0x7F402010u);
        for (uint32_t c = 1; c < 4; ++c)
            EXPECT_FLOAT_EQ(fill.Vertex(v + c).position.z, fill.Vertex(v).position.z);
    }
}

// An emitter on a model emits from the vertices of its submodels' geometry.
TEST_F(GrCloudTest, ModelShapeEmitsFromTheModelsVertices) {
    CGrSceneObjects scene;
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{100, 0, 0}}))}, {scene.Material(2)});
    GrCloudDesc desc = Desc(GR_CLOUD_QUAD_GEOMETRY);
    desc.force = desc.acceleration = {0, 0, 0};
    HGrCloud cloud = Make(desc);
    GrCloudEmitterDesc e = Emitter(GR_CLOUD_SHAPE_MODEL, 0.01f);
    e.extent = e.inherit = e.outward = e.randomVelocity = {0, 0};
    e.baseVelocity = {0, 0, 0};
    ASSERT_EQ(GrCloudAddEmitter(cloud, e), 0);
    const uint32_t submodel = 0;
    ASSERT_TRUE(GrCloudSetEmitterModel(cloud, 0, model, 1, &submodel));
    const uint32_t on = 1;
    GrCloudUpdate(cloud, 0.2f, 1, &on);
    GrTestFill fill = Fill(cloud);
    ASSERT_GT(fill.vertexCount, 0u);
    for (uint32_t v = 0; v < fill.vertexCount; v += 4) {
        const Coord3f c = Centre(fill, v);
        const bool atVertex = (std::fabs(c.x - 99) < 1e-3f && std::fabs(c.y + 1) < 1e-3f) ||
                              (std::fabs(c.x - 101) < 1e-3f && std::fabs(c.y + 1) < 1e-3f) ||
                              (std::fabs(c.x - 100) < 1e-3f && std::fabs(c.y - 1) < 1e-3f);
        EXPECT_TRUE(atVertex) << c.x << " " << c.y;
    }
    ASSERT_TRUE(GrCloudSetEmitterModel(cloud, 0, nullptr, 0, nullptr));  // gives the model back
}

// Every refusal of model-file data: the call fails, logs one line, and the
// cloud is left as it was.
TEST_F(GrCloudTest, RefusesBadDescriptions) {
    HGrCloud cloud = Make(Desc());
    ASSERT_TRUE(cloud);
    // Each refusal fails, logs one line and leaves the cloud as it was.
    auto expectRefused = [](const char* name, auto call) {
        SCOPED_TRACE(name);
        CLogCapture log;
        EXPECT_TRUE(call());
        EXPECT_EQ(log.Drain().size(), 1u);
    };
    using DescChange = void (*)(GrCloudDesc&);
    const std::pair<const char*, DescChange> descs[] = {
        {"lifetime min 0", [](GrCloudDesc& d) { d.lifetime.min = 0; }},
        {"lifetime min above max",
         [](GrCloudDesc& d) {
             d.lifetime = {3, 2};
         }},
        {"size not finite", [](GrCloudDesc& d) { d.baseSize = CLOUD_NAN; }},
    };
    for (const auto& [name, change] : descs) {
        GrCloudDesc d = Desc();
        change(d);
        expectRefused(name, [&] { return !GrCloudCreate(d); });
    }
    using EmitterChange = void (*)(GrCloudEmitterDesc&);
    const std::pair<const char*, EmitterChange> emitters[] = {
        {"shape", [](GrCloudEmitterDesc& e) { e.shape = GR_CLOUD_SHAPES; }},
        {"period 0", [](GrCloudEmitterDesc& e) { e.period = 0; }},
        {"period CLOUD_NAN", [](GrCloudEmitterDesc& e) { e.period = CLOUD_NAN; }},
        {"mass min 0",
         [](GrCloudEmitterDesc& e) {
             e.mass = {0, 1};
         }},
        {"range reversed",
         [](GrCloudEmitterDesc& e) {
             e.outward = {2, 1};
         }},
    };
    for (const auto& [name, change] : emitters) {
        GrCloudEmitterDesc e = Emitter(GR_CLOUD_SHAPE_RING);
        change(e);
        expectRefused(name, [&] { return GrCloudAddEmitter(cloud, e) < 0; });
    }
    const MathPlane plane{0, 0, 1, 0}, nanPlane{CLOUD_NAN, 0, 1, 0};
    const uint32_t badType = GR_CLOUD_OBSTACLES, goodType = 0, color = 0;
    const float parameter = 0.0f, nanTime = CLOUD_NAN, time = 0.0f;
    expectRefused("obstacle type",
                  [&] { return !GrCloudSetObstacles(cloud, 1, &plane, &badType, &parameter); });
    expectRefused("obstacle plane",
                  [&] { return !GrCloudSetObstacles(cloud, 1, &nanPlane, &goodType, &parameter); });
    expectRefused("frame columns 0",
                  [&] { return !GrCloudSetFrameAnimation(cloud, 0, 4, 0, 4, 10); });
    expectRefused("frame count 0",
                  [&] { return !GrCloudSetFrameAnimation(cloud, 4, 4, 0, 0, 10); });
    expectRefused("ramp of no keys", [&] { return !GrCloudSetColorRamp(cloud, 0, &time, &color); });
    expectRefused("ramp time CLOUD_NAN",
                  [&] { return !GrCloudSetColorRamp(cloud, 1, &nanTime, &color); });
    expectRefused("emitter model index",
                  [&] { return !GrCloudSetEmitterModel(cloud, 9, nullptr, 0, nullptr); });
    const uint32_t on = 1;
    EXPECT_FALSE(GrCloudUpdate(cloud, 0.1f, 1, &on));  // nothing was added
    EXPECT_EQ(IGrDynamicFromHandle(HandleFrom(cloud))->GetVertexCount(), 0u);
}

}  // namespace
