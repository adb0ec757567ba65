// The map's rendering passes on the recording device over the default map
// (2 x 2 flat chunks): what each pass queues and in which order, the
// reflection levels against the environment's water flags, the sound
// listener's place, overlays re-placed once per view change, the device
// prepared once per map, a still direction for an eye on its target or a
// camera that is not finite, and
// snapshots that leave the view as they found it.
#include "Engine/Map/MapRender.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Sound/Snd.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The view's culling spans: every column (the test sets no camera transforms).
void MapRenderTestCull(const Coord2f&, const GrCullRange& rows, GrCullSpan* spans) {
    for (int32_t r = rows.min; r < rows.max; ++r)
        spans[r - rows.min] = {-1000000, 1000000};
}

class MapRenderTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        MapVisSetCullProc(MapRenderTestCull);
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
        m_map = MapGetCurrentData();
        MapRenderSetTraceProc(
            [](void* user, const char* line) {
                static_cast<std::vector<std::string>*>(user)->push_back(line);
            },
            &m_trace);
    }
    void TearDown() override {
        MapRenderSetTraceProc(nullptr, nullptr);
        MapVisSetCullProc(nullptr);
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGrRecordedDeviceTest::TearDown();
    }

    // One frame: view, reflection, main pass; the trace of it.
    std::vector<std::string> Frame(const Coord3f& eye, const Coord3f& target,
                                   const HGrModel* agents = nullptr, uint32_t agentCount = 0) {
        m_trace.clear();
        Coord3f direction;
        MapUpdateView(0.0f, eye, target, m_up, &direction);
        m_direction = direction;
        if (m_reflectFlags != ~0u) {
            m_map->environment->waterReflect = 1;
            m_map->environment->current.waterFlags = m_reflectFlags;
        }
        MapRenderReflection(0.0f, agents, agentCount);
        m_models.SetCount(0, 0);
        bool clear = false;
        uint32_t colour = 0;
        MapRender(0.0f, &m_models, nullptr, &clear, &colour);
        m_clear = clear;
        return m_trace;
    }
    // Frames from a camera above the map's middle until its terrain is built
    // (the water's disc follows the four chunks).
    void Settle() {
        for (int i = 0; i < 40 && m_models.Count() < 5; ++i)
            Frame(m_eye, m_target);
        ASSERT_EQ(m_models.Count(), 5u) << "the four chunks are built";
    }

    PropContext* m_props = nullptr;
    MapData* m_map = nullptr;
    std::vector<std::string> m_trace;
    TArray<HGrModel> m_models;
    Coord3f m_eye{100.0f, -900.0f, -400.0f};
    Coord3f m_target{100.0f, 100.0f, -400.0f};
    Coord3f m_up{0.0f, 0.0f, -1.0f};
    Coord3f m_direction{};
    uint32_t m_reflectFlags = ~0u;  // ~0: the environment's own
    bool m_clear = false;
};

TEST_F(MapRenderTest, PassesQueueInOrderAndPrepareTheDeviceOncePerMap) {
    std::vector<std::string> first = Frame(m_eye, m_target);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "device prepared");
    Settle();
    const std::vector<std::string> still = Frame(m_eye, m_target);
    EXPECT_EQ(still, (std::vector<std::string>{"listener 100 -260 -400", "main terrain 4",
                                               "main sky 1 zone 2"}))
        << "the water is drawn with the sky";
    EXPECT_TRUE(m_clear) << "off-map ground seen from above counts as water to clear for";
    EXPECT_EQ(m_map->renderModels.Count(), 0u);

    ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    m_map = MapGetCurrentData();
    EXPECT_EQ(Frame(m_eye, m_target)[0], "device prepared") << "a new map is prepared again";
}

// The path's debug overlay goes after the terrain, before the sky.
TEST_F(MapRenderTest, ThePathsDebugOverlayFollowsTheTerrain) {
    Settle();
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 300, 100);
    IPath::PathState* const path = b.Build();
    IPath::PathState* const own = m_map->path;
    m_map->path = path;
    PathToggleDebugModel(path, 0xFF00FF00);
    EXPECT_EQ(Frame(m_eye, m_target),
              (std::vector<std::string>{"listener 100 -260 -400", "main terrain 4", "main path 1",
                                        "main sky 1 zone 2"}));
    PathToggleDebugModel(path, 0xFF00FF00);
    EXPECT_EQ(Frame(m_eye, m_target).size(), 3u) << "released";
    m_map->path = own;
    PathDestroy(path);
}

// Draw detail 1 adds the visibility grid's boxes after the terrain: 16
// corners (8 twice) a block within 16 of the camera's block, on the map
// only, 12 edges as flat triangles, the
// camera's block blue, the others green or red; each frame's model
// replaces the last.
TEST_F(MapRenderTest, DrawDetailAddsTheVisibilityBoxes) {
    Settle();
    MapSetRenderPref(MAP_PREF_DRAW_DETAIL, 1);
    const std::vector<std::string> trace = Frame(m_eye, m_target);
    EXPECT_EQ(trace, (std::vector<std::string>{"listener 100 -260 -400", "main terrain 4",
                                               "main visibility debug 1", "main sky 1 zone 2"}));
    // The four chunks, the boxes and the water's disc in the sky step.
    ASSERT_EQ(m_models.Count(), 6u);
    const CIGrModel* model = IGrModelFromHandle(m_models[4]);
    ASSERT_EQ(model->m_submodel.Count(), 1u);
    const CIGrGeosetData* data = model->m_submodel[0].geoset->m_data;
    ASSERT_EQ(data->m_vertexSize, 16u);
    std::map<uint32_t, uint32_t> colours;
    for (uint32_t i = 0; i < data->m_vertexCount; ++i) {
        uint32_t argb;
        std::memcpy(&argb, data->m_vertices.Ptr() + 16 * i + 12, 4);
        ++colours[argb];
    }
    EXPECT_EQ(colours[0xFF0000FF], 16u) << "the camera's block";
    EXPECT_GT(colours[0xFF00FF00], 0u);
    EXPECT_EQ(colours[0xFF00FF00] + colours[0xFFFF0000] + 16, data->m_vertexCount);
    EXPECT_EQ(data->m_vertexCount % 16, 0u);
    EXPECT_LE(data->m_vertexCount, 33u * 33 * 16);
    EXPECT_EQ(data->m_index.Count(), data->m_vertexCount / 16 * 36) << "no edge dropped";

    Frame(m_eye, m_target);
    EXPECT_EQ(m_models.Count(), 6u) << "one model, made anew";
    MapSetRenderPref(MAP_PREF_DRAW_DETAIL, 0);
    Frame(m_eye, m_target);
    EXPECT_EQ(m_models.Count(), 5u);
}

// The sky step's models are lit by the environment's sky light zone (2);
// the terrain keeps the default zone.
TEST_F(MapRenderTest, TheSkyStepsModelsTakeTheSkyLightZone) {
    Settle();
    Frame(m_eye, m_target);
    ASSERT_EQ(m_models.Count(), 5u) << "the four chunks and the water's disc";
    EnvSelectLightZone(m_map->environment, 2);
    const CIGrLightZone* sky = GrLightZoneGetCurrent();
    EnvSelectLightZone(m_map->environment, 0);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(IGrModelFromHandle(m_models[4])->m_lightZone, sky);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(IGrModelFromHandle(m_models[i])->m_lightZone, sky) << "chunk " << i;
}

TEST_F(MapRenderTest, ReflectionLevelsFollowTheWaterFlags) {
    // Water 50 units over the ground, so that the low sight lines see it.
    m_map->environment->global.settings.waterAltitude = 150.0f;
    Settle();
    TArray<HGrModel> agents;
    agents.Add(m_models[0]);
    agents.Add(m_models[1]);
    struct Case {
        uint32_t level, flags;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 7, {"reflection sky 0"}},
        {1, 0, {"reflection sky 0"}},
        {1, 4, {"reflection terrain 4", "reflection sky 0"}},
        {2, 3, {"reflection agents 2", "reflection sky 0"}},
        {2, 4, {"reflection terrain 4", "reflection sky 0"}},
        {3, 0, {"reflection agents 2", "reflection terrain 4", "reflection sky 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " flags " << c.flags);
        MapSetRenderPref(MAP_PREF_REFLECTIONS, c.level);
        m_reflectFlags = c.flags;
        std::vector<std::string> trace = Frame(m_eye, m_target, agents.Ptr(), agents.Count());
        std::vector<std::string> reflection;
        for (const std::string& line : trace)
            if (line.rfind("reflection", 0) == 0)
                reflection.push_back(line);
        EXPECT_EQ(reflection, c.lines);
        EXPECT_EQ(m_map->renderModels.Count(), 0u);
    }
    MapSetRenderPref(MAP_PREF_REFLECTIONS, 9);
    EXPECT_EQ(m_map->prefReflections, 3u) << "clamped";
}

// The reflection is seen from the eye mirrored in the water's surface as it
// stands this frame, waves included (the plane its clip plane cuts at), not
// in the environment's still altitude.
TEST_F(MapRenderTest, TheReflectionMirrorsInTheWavingSurface) {
    m_map->environment->global.settings.waterAltitude = 150.0f;
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {  // a frame buffer to size the target
        GrDeviceSetModeMetric(m_device, mode, MAP_WATER_METRIC_WIDTH, 800);
        GrDeviceSetModeMetric(m_device, mode, MAP_WATER_METRIC_HEIGHT, 600);
    }
    Settle();
    ASSERT_NE(m_map->water, nullptr);
    CModelFake models;  // records the model view the pass sets
    MapWaterResetAnimation();
    Coord3f direction;
    MapUpdateView(0.5f, m_eye, m_target, m_up, &direction);
    const float surface = MapWaterGetHeight(m_map->water);
    ASSERT_GT(std::fabs(surface + 150.0f), 0.5f) << "the waves moved the surface";
    m_map->environment->waterReflect = 1;
    models.viewEye = {0.0f, 0.0f, 0.0f};
    recorder.Clear();
    MapRenderReflection(0.0f, nullptr, 0);
    GrDeviceEndFrame(m_device);
    // No projection is set: the point under the screen centre is the eye.
    EXPECT_NEAR(models.viewEye.x, m_eye.x, 0.01f);
    EXPECT_NEAR(models.viewEye.z, 2.0f * surface - m_eye.z, 0.01f);
    // Where nothing is mirrored the water shows the fog colour the frame is
    // cleared to, not the target's old contents.
    const size_t clear = recorder.Find(DDI_CMD_CLEAR);
    ASSERT_LT(clear, recorder.Count()) << "the reflection target was drawn";
    EnvColor fog{};
    EnvGetFogColor(&fog, m_map->environment);
    EXPECT_EQ(recorder.As<DdiCmdClear>(clear).flags, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH);
    EXPECT_EQ(recorder.As<DdiCmdClear>(clear).color, fog.Argb());
    MapWaterResetAnimation();
}

TEST_F(MapRenderTest, ListenerOverlaysAndAStillDirection) {
    struct Case {
        const char* what;
        Coord3f eye, target;
        bool hidden;
        const char* listener;
    } cases[] = {
        {"1000 away: 360 in front of the target",
         {1000, 1000, -500},
         {1000, 2000, -500},
         false,
         "listener 1000 1640 -500"},
        {"200 away: at the eye",
         {1000, 1000, -500},
         {1000, 1200, -500},
         false,
         "listener 1000 1000 -500"},
        {"paused: at the eye",
         {1000, 1000, -500},
         {1000, 2000, -500},
         true,
         "listener 1000 1000 -500"},
        {"on its target: at the eye",
         {300, 300, -500},
         {300, 300, -500},
         false,
         "listener 300 300 -500"},
    };
    for (const Case& c : cases) {
        if (c.hidden)
            MapPause();
        std::vector<std::string> trace = Frame(c.eye, c.target);
        if (c.hidden)
            MapResume();
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string(c.listener)), trace.end())
            << c.what;
        EXPECT_TRUE(std::isfinite(m_direction.x) && std::isfinite(m_direction.y) &&
                    std::isfinite(m_direction.z))
            << c.what;
    }
    EXPECT_EQ(m_direction.y, 1.0f) << "an eye on its target keeps the last direction";
    const std::vector<std::string> bad = Frame({NAN, 0, -500}, {0, INFINITY, -500});
    EXPECT_EQ(m_direction.y, 1.0f) << "a camera that is not finite keeps it too";
    for (const std::string& line : bad)
        EXPECT_EQ(line.rfind("listener", 0), std::string::npos) << "no listener from " << line;

    auto rebuilds = [](const std::vector<std::string>& trace) {
        return std::count(trace.begin(), trace.end(), std::string("overlays rebuilt"));
    };
    EXPECT_EQ(rebuilds(Frame(m_eye, m_target)), 1);
    EXPECT_EQ(rebuilds(Frame(m_eye, m_target)), 0) << "the same view again";
    m_up = {0.0f, 0.01f, -1.0f};
    EXPECT_EQ(rebuilds(Frame(m_eye, m_target)), 1) << "another up vector";
}

// The terrain's light constants follow the environment's blended light and
// sun every frame (ambient x intensity; plus sun.z x diffuse x intensity,
// capped).
TEST_F(MapRenderTest, EachViewSetsTheLightConstantsOfTheEnvironmentsLight) {
    const auto constant = [](const char* name, uint32_t component) {
        uint32_t count = 0;
        const float* values = nullptr;
        IGrDeviceCallbacks().DeviceGetConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t index = GrConstantGetIndex(name);
        return index < count ? values[4 * index + component] : -99.0f;
    };
    EnvLightGroup& light = m_map->environment->global.settings.light;
    for (const float intensity : {0.75f, 0.5f}) {
        SCOPED_TRACE(intensity);
        light.ambientColor = {0, 51, 255};  // blue, green, red
        light.ambientIntensity = intensity;
        light.sunColor = {255, 255, 255};
        light.sunIntensity = 2.0f;
        light.sunAngle = std::asin(0.25f);  // sun.z 0.25
        Frame(m_eye, m_target);
        EXPECT_FLOAT_EQ(constant("lightAmbient", 0), intensity);
        EXPECT_FLOAT_EQ(constant("lightAmbient", 1), intensity * 0.2f);
        EXPECT_FLOAT_EQ(constant("lightAmbient", 2), 0.0f);
        EXPECT_FLOAT_EQ(constant("lightDiffusePlusAmbient", 0), 1.0f) << "capped";
        EXPECT_FLOAT_EQ(constant("lightDiffusePlusAmbient", 1), intensity * 0.2f + 0.5f);
        EXPECT_FLOAT_EQ(constant("lightDiffusePlusAmbient", 2), 0.5f);
        EXPECT_FLOAT_EQ(constant("lightDiffusePlusAmbient", 3), 1.0f);
    }
}

TEST_F(MapRenderTest, SnapshotsLeaveTheViewAsTheyFoundIt) {
    Settle();
    const uint32_t flags = m_map->renderFlags;
    HGrTexture target = GrTextureCreateRenderTarget({64, 64}, false);
    ASSERT_NE(target, nullptr);
    for (HGrTexture into : {target, HGrTexture(nullptr)}) {
        m_trace.clear();
        recorder.Clear();
        MapRenderSnapshot({3000, 3000, -2000}, {3100, 3100, -100}, {0, 0, -1}, into);
        EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), std::string("snapshot 5")),
                  m_trace.end());
        EXPECT_EQ(m_map->viewEye.x, m_eye.x);
        EXPECT_EQ(m_map->viewTarget.z, m_target.z);
        EXPECT_EQ(m_map->viewUp.z, m_up.z);
        EXPECT_EQ(m_map->renderFlags, flags);
        EXPECT_EQ(m_map->renderModels.Count(), 0u);
        EXPECT_TRUE(m_map->viewFlags & MAP_VIEW_SET);
        EXPECT_TRUE(recorder.violations.empty());
    }
    HandleClose(HandleFrom(target));
}

}  // namespace
