// Post-processing: what a device's capabilities enable and which surfaces
// that makes, the springs of the overrides with the master weight and the
// active mask they give, and the frame's passes per effect mask as the
// recording back end sees them (targets, clears, copies, viewports and
// draws, against a golden trace of our own build).
#include "Engine/Gr/PostProc/PostProc.h"

#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The capability tests start from this full set and clear or add single bits, so each case shows
// what one bit decides.
constexpr uint32_t CAPS_FULL = POST_CAPS_REQUIRED | POST_CAPS_FULL | POST_CAPS_DEPTH_TEXTURE;
constexpr uint32_t MIB = 1u << 20;

// Fixture on a recorded device. Tests set the device's metrics, enable effects, then step with
// PostProcUpdate and draw with Frame; Trace turns what the recorder got into text that can be
// compared. The post-processing state is global, so tests that run several cases shut it down
// between them.
class PostProc : public CGrRecordedDeviceTest {
protected:
    // The base comes first because it makes m_device. The mode is set to windowed because
    // SetDevice writes its metrics for that mode alone.
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetDevice(CAPS_FULL, 64 * MIB, 1024, 768);
    }
    // Post-processing goes first, while the scene and the device still exist, and the base, which
    // owns the device, last. Several tests have already shut it down by then, so PostProcShutdown
    // has to bear a second call.
    void TearDown() override {
        PostProcShutdown();
        scene.CloseAll();
        GrTransformReset();
        CGrRecordedDeviceTest::TearDown();
    }
    // Metrics 10 and 11 take the back buffer's width and height, 5 the sample count. Leaving out
    // multisample writes 0, so a case without it also undoes the setting of the case before.
    // Nothing is told to post-processing here: surfaces that already exist change size only in a
    // later update and frame.
    void SetDevice(uint32_t caps, uint32_t memory, uint32_t width, uint32_t height,
                   uint32_t multisample = 0) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, memory);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 10, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 11, height);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 5, multisample);
    }
    // A surface that was not made gives DDI_INVALID_ID, the same value that a recorded command
    // carries for no texture.
    static uint32_t SurfaceId(uint32_t index) {
        HGrTexture texture = PostProcGetSurface(index);
        return texture ? IGrTextureFromHandle(HandleFrom(texture))->m_data->m_id : DDI_INVALID_ID;
    }
    // Indices come out in ascending order, so the result compares directly with the lists in the
    // test cases.
    static std::vector<uint32_t> Surfaces() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < POST_SURFACES; ++i)
            if (PostProcGetSurface(i))
                out.push_back(i);
        return out;
    }

    // The frame's records as text: render targets by surface name, clears,
    // copies, viewports, and draws with their geometry and shader numbered
    // by first appearance.
    std::string Trace() {
        std::map<uint32_t, std::string> surfaces;
        // The order must match the surface indices, since the loop below pairs them by position.
        const char* names[POST_SURFACES] = {"back",   "back-depth", "half-a",
                                            "half-b", "quarter-a",  "quarter-b",
                                            "full-a", "full-b",     "depth"};
        // Ids are looked up when the trace is taken, so Trace has to run before PostProcShutdown.
        // The two back buffer entries are left out; a colour target with an invalid id prints as
        // "back" instead. A texture that is not one of the surfaces prints as an empty name.
        for (uint32_t i = 2; i < POST_SURFACES; ++i)
            if (PostProcGetSurface(i))
                surfaces[SurfaceId(i)] = names[i];
        auto surface = [&](uint32_t id) {
            return id == DDI_INVALID_ID ? std::string("-") : surfaces[id];
        };
        std::map<uint32_t, int> geometry, shaders;
        // The size is read before emplace inserts, and emplace leaves a known id as it is. Ids 40,
        // 7, 40 thus print as 1, 2, 1, which keeps the trace free of ids that depend on what was
        // created earlier.
        auto number = [](std::map<uint32_t, int>& seen, uint32_t id) {
            return seen.emplace(id, int(seen.size()) + 1).first->second;
        };
        std::string out;
        char line[200];
        for (size_t i = 0; i < recorder.Count(); ++i) {
            // Empties the buffer so that a record type not handled below adds nothing, instead of
            // repeating the previous line.
            line[0] = 0;
            switch (recorder[i].type) {
                case DDI_CMD_SET_RENDER_TARGET: {
                    auto r = recorder.As<DdiCmdSetRenderTarget>(i);
                    std::snprintf(line, sizeof(line), "target %s depth %s%s\n",
                                  r.colorId == DDI_INVALID_ID ? "back" : surface(r.colorId).c_str(),
                                  surface(r.depthId).c_str(), r.useDepthBuffer ? " +buffer" : "");
                    break;
                }
                case DDI_CMD_CLEAR: {
                    auto c = recorder.As<DdiCmdClear>(i);
                    std::snprintf(line, sizeof(line), "clear %u %08x\n", c.flags, c.color);
                    break;
                }
                case DDI_CMD_COPY_BACK_BUFFER:
                    std::snprintf(line, sizeof(line), "copy back buffer to %s\n",
                                  surface(recorder.As<DdiCmdCopyBackBuffer>(i).textureId).c_str());
                    break;
                case DDI_CMD_SET_VIEWPORT: {
                    auto v = recorder.As<DdiCmdSetViewport>(i);
                    std::snprintf(line, sizeof(line), "viewport %.4f %.4f\n", double(v.x1),
                                  double(v.y1));
                    break;
                }
                case DDI_CMD_SET_SHADER:
                    std::snprintf(line, sizeof(line), "  shader %d\n",
                                  number(shaders, recorder.As<DdiCmdSetShader>(i).shaderId));
                    break;
                case DDI_CMD_DRAW_GEOSET: {
                    auto d = recorder.As<DdiCmdDraw>(i);
                    std::snprintf(line, sizeof(line), "  draw geometry %d color %08x\n",
                                  number(geometry, d.geometryId), d.color);
                    break;
                }
                default:
                    break;
            }
            out += line;
        }
        // Each trace covers only what was recorded since the last one; tests also call Trace just
        // to drop the records of a warm-up frame.
        recorder.Clear();
        return out;
    }

    // A scene of an opaque and a translucent model, and an overlay model.
    void MakeScene() {
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5707964f, 1000, 1.0f,
                               GR_PERSPECTIVE_DIAGONAL);
        HGrMaterial opaque = scene.Material(2), translucent = scene.Material(11),
                    last = scene.Material(16);
        models = {scene.Model({HandleFrom(scene.Geoset({{0, 0, 5}}))}, {opaque}),
                  scene.Model({HandleFrom(scene.Geoset({{1, 0, 6}}))}, {translucent})};
        overlays = {scene.Model({HandleFrom(scene.Geoset({{0, 1, 4}}))}, {last})};
        // Projection and world transform are both in place before GrModelSetFrustum runs on the
        // models, the overlay included.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        for (HGrModel model : models)
            GrModelSetFrustum(model);
        GrModelSetFrustum(overlays[0]);
    }

    // Overlays need MakeScene first: the count of 1 is passed whether or not the list holds a
    // model.
    void Frame(bool withOverlays = false) {
        const uint32_t color = 0xFF102030;
        PostProcRender(uint32_t(models.size()), models.data(), withOverlays ? 1 : 0,
                       overlays.data(), true, &color);
        GrDeviceEndFrame(m_device);
    }

    CGrSceneObjects scene;
    std::vector<HGrModel> models, overlays;
};

TEST_F(PostProc, CapabilitiesDecideTheEnabledEffectsAndTheirSurfaces) {
    struct Case {
        const char* name;
        uint32_t caps, memory, requested, enabled;
        std::vector<uint32_t> surfaces;
    };
    // Read against the first row, the masks show what goes with what. Without the depth texture,
    // 0x7f loses 0x40 and surface 8. The basic device keeps 0x1d, losing 0x02, 0x20 and 0x40, and
    // with them surfaces 2, 3, 7 and 8, although it has the depth texture bit. The memory limit is
    // inclusive: 32 MiB passes, one byte less turns everything off.
    const Case cases[] = {
        {"everything", CAPS_FULL, 64 * MIB, 0x7f, 0x7f, {2, 3, 4, 5, 6, 7, 8}},
        {"no depth texture",
         CAPS_FULL & ~POST_CAPS_DEPTH_TEXTURE,
         64 * MIB,
         0x7f,
         0x3f,
         {2, 3, 4, 5, 6, 7}},
        {"basic device",
         POST_CAPS_REQUIRED | POST_CAPS_DEPTH_TEXTURE,
         64 * MIB,
         0x7f,
         0x1d,
         {4, 5, 6}},
        {"basic request", CAPS_FULL, 64 * MIB, 0x1d, 0x1d, {4, 5, 6}},
        {"anti-aliasing", CAPS_FULL, 64 * MIB, 0x3d, 0x3d, {4, 5, 6, 7}},
        {"forbidden bit", CAPS_FULL | 0x200, 64 * MIB, 0x7f, 0, {}},
        {"missing bit", CAPS_FULL & ~0x100000u, 64 * MIB, 0x7f, 0, {}},
        {"little memory", CAPS_FULL, 32 * MIB - 1, 0x7f, 0, {}},
        {"just enough memory", CAPS_FULL, 32 * MIB, 0x1d, 0x1d, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDevice(c.caps, c.memory, 1024, 768);
        PostProcSetEnabled(c.requested);
        // Holds for the refused devices too: they end up initialized with an empty mask, not
        // uninitialized.
        EXPECT_TRUE(PostProcIsInitialized());
        EXPECT_EQ(PostProcGetParams().enabledMask, c.enabled);
        // The supported mask is also cut down to the request: "basic request" expects 0x1d on a
        // device that could do 0x7f.
        EXPECT_EQ(PostProcGetParams().supportedMask, c.enabled);
        EXPECT_EQ(Surfaces(), c.surfaces);
        PostProcShutdown();
        EXPECT_FALSE(PostProcIsInitialized());
        EXPECT_EQ(PostProcGetSurface(POST_SURFACE_FULL_A), nullptr);
    }
}

TEST_F(PostProc, SurfacesFollowTheBackBuffer) {
    PostProcSetEnabled(0x7f);
    auto dims = [](uint32_t index) {
        return IGrTextureFromHandle(HandleFrom(PostProcGetSurface(index)))->m_data->m_dims;
    };
    // From 1024x768 the half surfaces are 512x384 and the quarter ones 256x192; after the change
    // to 640x480 a quarter is 160x120, and the depth texture has the full size.
    EXPECT_EQ(dims(POST_SURFACE_FULL_B).x, 1024u);
    EXPECT_EQ(dims(POST_SURFACE_HALF_A).y, 384u);
    EXPECT_EQ(dims(POST_SURFACE_QUARTER_B).x, 256u);
    const uint32_t id = SurfaceId(POST_SURFACE_QUARTER_A);
    SetDevice(CAPS_FULL, 64 * MIB, 640, 480);
    MakeScene();
    PostProcUpdate(0.016f);
    Frame();
    // Resized in place: the same textures with the new sizes.
    EXPECT_EQ(SurfaceId(POST_SURFACE_QUARTER_A), id);
    EXPECT_EQ(dims(POST_SURFACE_QUARTER_A).x, 160u);
    EXPECT_EQ(dims(POST_SURFACE_DEPTH_TEXTURE).y, 480u);
    // The chain grows with the back buffer but never falls below one level in these sizes. The
    // frames in the golden trace are 1024x768, so they use the three-level case.
    EXPECT_EQ(PostProcChainLevels(1920, 1080), 4u);
    EXPECT_EQ(PostProcChainLevels(1024, 768), 3u);
    EXPECT_EQ(PostProcChainLevels(3840, 2160), 5u);
    EXPECT_EQ(PostProcChainLevels(100, 100), 1u);
}

TEST_F(PostProc, FailedSurfacesKeepEveryFrameSimpleUntilShutdown) {
    MakeScene();
    PostProcSetBaseBloom(0.5f, false);
    // Makes setting a render target fail while the surfaces are being made. The sub-frame ends
    // before ClearResults, so it still runs under the failure.
    recorder.SetResult(DDI_CMD_SET_RENDER_TARGET, DDI_RESULT_FAILED);
    PostProcSetEnabled(0x1d);
    GrDeviceEndSubFrame(m_device);
    recorder.ClearResults();
    recorder.Clear();
    EXPECT_EQ(PostProcGetSurface(POST_SURFACE_FULL_A), nullptr);
    // The device works again from here on, yet both frames must stay on the fallback: the failure
    // is remembered until PostProcShutdown, not retried each frame.
    PostProcUpdate(0.016f);
    Frame();
    const std::string simple = Trace();
    EXPECT_EQ(simple.find("target"), std::string::npos) << simple;
    EXPECT_NE(simple.find("color 9f9f9f9f"), std::string::npos) << simple;  // the fallback quad
    Frame();
    EXPECT_EQ(Trace(), simple);
    PostProcShutdown();
    PostProcSetEnabled(0x1d);
    PostProcSetBaseBloom(0.5f, false);
    PostProcUpdate(0.016f);
    Frame();
    EXPECT_NE(Trace().find("target full-a"), std::string::npos);
}

TEST_F(PostProc, BaseValuesAloneDecideTheActiveMask) {
    struct Case {
        float bloom, tint, saturation, blur;
        uint32_t enabled, active;
    };
    const uint32_t white = 0xFFFFFFFF;
    // With neutral values (bloom 0, tint 0, saturation 1) 0x60 stays active wherever it is
    // enabled. Bloom adds 0x03, of which 0x1d lets only 0x01 through; tint or saturation adds
    // 0x10. Tiny amounts do not count: 1/512 of bloom or tint and a saturation of 0.98 activate
    // nothing, while 0.97 does.
    const Case cases[] = {
        {0, 0, 1, 0, 0x7f, 0x60},     {0.5f, 0, 1, 0, 0x7f, 0x63},
        {0.5f, 0, 1, 0, 0x1d, 0x01},  {0, 0, 0.97f, 0, 0x1d, 0x10},
        {0, 0.01f, 1, 0, 0x1d, 0x10}, {1.0f / 512, 1.0f / 512, 0.98f, 0, 0x1d, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bloom << " " << c.tint << " " << c.saturation);
        SetDevice(CAPS_FULL, 64 * MIB, 1024, 768);
        PostProcSetEnabled(c.enabled);
        PostProcSetBaseBloom(c.bloom, false);
        PostProcSetBaseTint(c.tint, &white, c.saturation);
        PostProcUpdate(0.016f);
        EXPECT_EQ(PostProcGetParams().activeMask, c.active);
        // Too small a bloom drops out of the mask only; the effective value is still exactly the
        // base, with no master weight applied as there is no override.
        EXPECT_EQ(PostProcGetParams().bloomEffective, c.bloom);
        PostProcShutdown();
    }
}

TEST_F(PostProc, OverridesGlideOnTheirSpringsUnderTheMasterWeight) {
    PostProcSetEnabled(0x1d);
    PostProcSetBaseBloom(0.2f, false);
    PostProcFadeIn(0.5f);
    PostProcSetBloomOverride(1.0f);
    PostProcSetMotionBlur(0.5f, 1.2f);
    // A reference to the live parameters, so the checks below see each update through it.
    const PostProcParams& p = PostProcGetParams();
    EXPECT_EQ(p.bloom.current, 0.2f);  // the spring starts at the base
    // Unlike bloom, motion blur has no base value to glide from, so its first setter puts the
    // spring straight at the given amount.
    EXPECT_EQ(p.motionBlur.current.x, 0.5f);

    // The master weight takes two steps per frame while effects are live.
    CSmoothDamp master;
    // These springs repeat the expected motion by hand, with the same steps, which is why the
    // master weight can be compared exactly.
    master.smoothTime = 0.5f;
    master.target = 1;
    CSmoothDamp bloom;
    bloom.current = 0.2f;
    bloom.target = 1;
    PostProcUpdate(0.1f);
    master.Update(0.1f);
    master.Update(0.1f);
    bloom.Update(0.1f);
    EXPECT_EQ(p.master.current, master.current);
    // An override is blended over the base by the master weight: base + (override - base) *
    // weight. The second motion blur value rests at 1, not 0, so 1.2 gives 1 + 0.2 * weight.
    EXPECT_FLOAT_EQ(p.bloomEffective, 0.2f + (bloom.current - 0.2f) * master.current);
    EXPECT_FLOAT_EQ(p.motionBlurEffective.x, 0.5f * master.current);
    EXPECT_FLOAT_EQ(p.motionBlurEffective.y, 1 + 0.2f * master.current);
    EXPECT_EQ(p.activeMask, uint32_t(POST_EFFECT_BLOOM | POST_EFFECT_MOTION_BLUR));

    // A second setter during the effect only moves the target.
    PostProcSetMotionBlur(0.1f, 1.0f);
    EXPECT_EQ(p.motionBlur.current.x, 0.5f);
    EXPECT_EQ(p.motionBlur.target.x, 0.1f);
    PostProcUpdate(0.1f);
    EXPECT_LT(p.motionBlur.current.x, 0.5f);
    EXPECT_GT(p.motionBlur.current.x, 0.1f);

    // Fading out over time keeps the overrides while the weight falls.
    PostProcFadeOut(2.0f);
    PostProcUpdate(0.1f);
    EXPECT_EQ(p.overrideFlags, POST_OVERRIDE_BLOOM | POST_OVERRIDE_MOTION_BLUR);
    // A tenth of a second into a two-second fade the weight is still above 0, so bloom stays above
    // its base of 0.2.
    EXPECT_GT(p.bloomEffective, 0.2f);
    // Fading out at once stops them in the next update and restores the base.
    PostProcFadeOut(0);
    PostProcUpdate(0.1f);
    EXPECT_EQ(p.overrideFlags, 0u);
    EXPECT_EQ(p.bloomEffective, 0.2f);
    EXPECT_EQ(p.motionBlurEffective.x, 0.0f);
    EXPECT_EQ(p.motionBlurEffective.y, 1.0f);
    // The next setter starts from the base again.
    PostProcSetBloomOverride(0.7f);
    EXPECT_EQ(p.bloom.current, 0.2f);
}

TEST_F(PostProc, DistortionPhaseRunsWhileTheEffectLives) {
    PostProcSetEnabled(0x1d);
    PostProcFadeIn(0.1f);
    PostProcSetDistortion(0.02f, 4.0f, 3.0f);
    const PostProcParams& p = PostProcGetParams();
    EXPECT_EQ(p.distortion.current.x, 0.0f);  // the amplitude rises from 0
    EXPECT_EQ(p.distortion.current.z, 3.0f);
    PostProcUpdate(0.5f);
    PostProcUpdate(0.5f);
    // The phase advances by the third parameter times the elapsed time: 3 * (0.5 + 0.5) = 3. The
    // next half second adds 1.5 and gives 4.5, as a setter on a running effect does not reset it.
    EXPECT_FLOAT_EQ(p.distortionPhase, 3.0f);
    PostProcSetDistortion(0.05f, 4.0f, 3.0f);  // running: the phase goes on
    PostProcUpdate(0.5f);
    EXPECT_FLOAT_EQ(p.distortionPhase, 4.5f);
    EXPECT_GT(p.distortion.current.x, 0.0f);
    PostProcFadeOut(0);
    PostProcUpdate(0.5f);
    PostProcSetDistortion(0.05f, 4.0f, 3.0f);  // ended: starts again
    EXPECT_EQ(p.distortionPhase, 0.0f);
    EXPECT_EQ(p.distortion.current.x, 0.0f);
    // Tint: the colour blends from last frame's effective colour.
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    PostProcSetBaseTint(0, &blue, 1);
    PostProcUpdate(0.05f);  // idle: the effective colour is the base
    PostProcFadeIn(0.1f);
    PostProcSetTint(0.5f, &red, 0.5f);
    PostProcUpdate(0.05f);
    // Copied, because the next update changes p.master.current and the last check needs both
    // weights.
    const float w = p.master.current;
    EXPECT_FLOAT_EQ(p.tintColorEffective.x, w);
    EXPECT_FLOAT_EQ(p.tintColorEffective.z, 1 - w);
    PostProcUpdate(0.05f);
    // Each update blends from the previous result, not from the base, so the red part approaches 1
    // in steps: weights of 0.5 and then 0.8 would give 0.5 + 0.5 * 0.8 = 0.9.
    EXPECT_FLOAT_EQ(p.tintColorEffective.x, w + (1 - w) * p.master.current);
}

// At namespace scope because the cases below take their addresses in lambdas without captures; a
// captured local would stop those lambdas from converting to plain function pointers.
constexpr uint32_t WHITE = 0xFFFFFFFF, SEPIA = 0xFFC08040;

TEST_F(PostProc, FramePassesPerEffect) {
    struct Case {
        const char* name;
        uint32_t enabled;
        uint32_t multisample;
        void (*set)();
        bool overlays;
    };
    const Case cases[] = {
        {"off, with bloom: the fallback quad", 0, 0, [] { PostProcSetBaseBloom(0.5f, false); },
         true},
        {"bloom", 0x1d, 0, [] { PostProcSetBaseBloom(0.5f, false); }, false},
        {"bloom, add-smooth", 0x1d, 0, [] { PostProcSetBaseBloom(0.5f, true); }, false},
        {"bloom chain", 0x1f, 0, [] { PostProcSetBaseBloom(0.5f, false); }, false},
        {"saturation only", 0x1d, 0, [] { PostProcSetBaseTint(0, &WHITE, 0.5f); }, false},
        {"tint and anti-aliasing", 0x3d, 0, [] { PostProcSetBaseTint(0.4f, &SEPIA, 1); }, true},
        {"nothing active: a copy", 0x1d, 0, [] {}, true},
        {"distortion", 0x1d, 0,
         [] {
             // The fade-in gives the master weight a target; without weight the override would not
             // show in the frame.
             PostProcFadeIn(0.1f);
             PostProcSetDistortion(0.02f, 4.0f, 3.0f);
         },
         false},
        {"motion blur", 0x1d, 0,
         [] {
             PostProcFadeIn(0.1f);
             PostProcSetMotionBlur(0.5f, 1.1f);
         },
         false},
        {"multisampling", 0x1d, 4, [] { PostProcSetBaseBloom(0.5f, false); }, true},
        {"ambient occlusion", 0x5d, 0, [] {}, true},
        {"ambient occlusion, multisampling", 0x5d, 4, [] {}, true},
    };
    MakeScene();
    std::string trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDevice(CAPS_FULL, 64 * MIB, 1024, 768, c.multisample);
        // The first case never enables post-processing, which is what leads it to the fallback
        // quad.
        if (c.enabled)
            PostProcSetEnabled(c.enabled);
        c.set();
        PostProcUpdate(0.05f);
        Frame(c.overlays);  // makes the surfaces and pass models
        Trace();
        // No update runs between the frames, so the springs stand still and the two traces must be
        // equal.
        Frame(c.overlays);
        const std::string first = Trace();
        Frame(c.overlays);
        EXPECT_EQ(Trace(), first);  // a steady frame repeats exactly
        // The case names and their order are part of the golden text, so renaming, adding or
        // moving a case changes the expected file.
        trace += std::string("-- ") + c.name + "\n" + first;
        EXPECT_TRUE(recorder.violations.empty()) << recorder.violations.front();
        // Drops surfaces, base values and overrides, so that a case does not start from what the
        // one before it set.
        PostProcShutdown();
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/PostProc/Golden", "Frames"), trace);
}

}  // namespace
