// The props' view: lists from synthetic level-3 visibility grids, the main
// and reflection passes (animation once a frame, staggered rates, graphics
// model bookkeeping), the models' overrides and set-up, and the occlusion
// fading with its timings, over CModelFake box models whose graphics models
// are real triangles of the recorded device; and a prop on the real model
// system, installed as start-up does.
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const MapParams kPropsViewParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};
constexpr float PROPS_VIEW_CELL = 1536.0f;
// The camera at the origin stands in chunk 2 of both axes: the visibility
// window (12 chunks before it) puts partition cell c at window cell c + 20.
constexpr unsigned PROPS_VIEW_WINDOW_SHIFT = 20;

// The centre of partition cell (cx, cy); rows count down from y1.
Coord2f PropsViewCellCentre(unsigned cx, unsigned cy) {
    return {-6144.0f + (float(cx) + 0.5f) * PROPS_VIEW_CELL,
            6144.0f - (float(cy) + 0.5f) * PROPS_VIEW_CELL};
}

// A level-3 grid laid out as the map's visibility levels (two words a row).
struct PropsViewGrid {
    std::vector<uint32_t> words = std::vector<uint32_t>(50 * 2, 0);
    void Set(unsigned cx, unsigned cy) {
        const unsigned x = cx + PROPS_VIEW_WINDOW_SHIFT, y = cy + PROPS_VIEW_WINDOW_SHIFT;
        words[y * 2 + x / 32] |= 1u << (x % 32);
    }
    void SetAll() {
        std::fill(words.begin(), words.end(), ~0u);
    }
    PartitionVisGrid Grid() const {
        return PartitionVisGrid{words.data(), 50, 50, 2};
    }
};

PropsChunk::BloatProp PropsViewProp(uint16_t name, float x, float y, uint8_t flags = 0) {
    PropsChunk::BloatProp p;
    p.name = name;
    p.position[0] = x;
    p.position[1] = y;
    p.flags = flags;
    return p;
}

std::vector<uint32_t> PropsViewIndices(const TArray<IProps::Prop*>& list) {
    std::vector<uint32_t> out;
    for (const IProps::Prop* p : list)
        out.push_back(p->index);
    return out;
}

class PropsViewTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // A triangle around the origin (z = 0) drawn by "tall.mdl".
        occluder = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
        GrModelSetTransform(occluder, 0);
        CModelFake::File tall;
        tall.radius = 50.0f;
        tall.upper = 100.0f;
        tall.graphics = {occluder};
        models.AddFile(u"tall.mdl", tall);
        CModelFake::File small = tall;
        small.upper = 36.0f;  // not taller than 36: never fades
        models.AddFile(u"small.mdl", small);
        CModelFake::File fixed = tall;
        fixed.fileFlags = MODEL_FILE_FLAG_NO_OCCLUSION_FADE;
        models.AddFile(u"fixed.mdl", fixed);
        all.SetAll();
    }
    void TearDown() override {
        if (props)
            PropsDestroy(props);
        PostProcShutdown();  // a test that enabled it may have stopped early
        scene.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }

    // Names 0-4: tall.mdl, small.mdl, fixed.mdl, missing.mdl, prop.dds.
    void Import(
        const PropsChunk::Bloat& chunk,
        const char16_t* names = u"tall.mdl\0small.mdl\0fixed.mdl\0missing.mdl\0prop.dds\0") {
        const PropsChunk::Bytes bytes = chunk.Build();
        props = PropsImport(kPropsViewParams, uint32_t(bytes.size()), bytes.data(), names, false);
        ASSERT_TRUE(props);
    }
    void View(const Coord3f& camera, const Coord3f& target) {
        PropsUpdateViewGrids(props, camera, target, 1e9f, all.Grid(), all.Grid());
    }
    // A main pass into fresh lists.
    void Main(float seconds, uint32_t frame) {
        main.SetCount(0, 0);
        extra.SetCount(0, 0);
        PropsRender(props, false, seconds, frame, &main, &extra);
    }
    CModelFake::CModel* Model(uint32_t prop) {
        return models.Get(props->propArray[prop]->model);
    }

    CModelFake models;
    CGrSceneObjects scene;
    HGrModel occluder = nullptr;
    PropsViewGrid all;
    IProps* props = nullptr;
    TArray<HGrModel> main{8};
    TArray<HGrModel> extra{8};
};

// The camera's line passes up through the occluder's face at the origin
// (the triangle faces -z); the other line passes 500 units beside it.
const Coord3f kPropsViewEye{-1000, 0, 1000}, kPropsViewTarget{1000, 0, -1000};
const Coord3f kPropsViewAsideEye{-1000, 500, 1000}, kPropsViewAsideTarget{1000, 500, -1000};

// Duplicates of a texture handle are other handles of the same texture.
template <class H>
CHandleObject* PropsViewObject(H handle) {
    return handle ? HandleGetObject(HandleFrom(handle), GR_TEXTURE_TAG) : nullptr;
}

}  // namespace

TEST_F(PropsViewTest, ListsComeFromTheGridsWithinTheQueryRadius) {
    PropsChunk::Bloat chunk;
    const Coord2f c43 = PropsViewCellCentre(4, 3), c11 = PropsViewCellCentre(1, 1),
                  c65 = PropsViewCellCentre(6, 5), c54 = PropsViewCellCentre(5, 4);
    chunk.props = {PropsViewProp(0, c43.x, c43.y),
                   PropsViewProp(0, c11.x, c11.y),
                   PropsViewProp(0, c65.x, c65.y),
                   PropsViewProp(0, c54.x, c54.y),
                   PropsViewProp(0, 5000, 5000, PROP_FLAG_ALWAYS),
                   PropsViewProp(0, c43.x, c43.y)};
    chunk.props[5].radius = 1600.0f;  // over nine cells, three of them visible
    Import(chunk);
    PropsViewGrid mainGrid, reflectionGrid;
    mainGrid.Set(4, 3);
    mainGrid.Set(6, 5);
    mainGrid.Set(3, 2);
    mainGrid.Set(5, 4 - 1);
    reflectionGrid.Set(1, 1);
    reflectionGrid.Set(6, 5);
    struct Case {
        const char* name;
        float viewDistance;
        std::vector<uint32_t> mainList;  // sorted; the always prop comes last
        std::vector<uint32_t> reflectionList;
    } cases[] = {
        {"the whole view range", 1e9f, {0, 2, 5, 4}, {1, 2, 4}},
        {"one cell: cells 3 and 4 of each axis", 1536.0f, {0, 5, 4}, {4}},
        {"fog closer than a cell still asks one", 10.0f, {0, 5, 4}, {4}},
        {"no distance: only the always list", 0.0f, {4}, {4}},
        {"a distance that is no number keeps the view range", NAN, {0, 2, 5, 4}, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropsUpdateViewGrids(props, {0, 0, -100}, {0, 100, 0}, c.viewDistance, mainGrid.Grid(),
                             reflectionGrid.Grid());
        for (auto [list, expected] : {std::pair{&props->mainList, &c.mainList},
                                      std::pair{&props->reflectionList, &c.reflectionList}}) {
            std::vector<uint32_t> got = PropsViewIndices(*list);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), 4u);
            std::sort(got.begin(), got.end() - 1);
            EXPECT_EQ(got, *expected);
        }
    }
}

// An always-present prop stays out of the partition when its model is
// built, so every pass lists, animates and fades it once.
TEST_F(PropsViewTest, AnAlwaysPropIsListedOncePerPass) {
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0, PROP_FLAG_ALWAYS)};
    Import(chunk);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        View(kPropsViewEye, kPropsViewTarget);
        EXPECT_EQ(PropsViewIndices(props->mainList), std::vector<uint32_t>{0});
        EXPECT_EQ(PropsViewIndices(props->reflectionList), std::vector<uint32_t>{0});
        Main(0.25f, frame);
        EXPECT_EQ(main.Count(), 1u);
    }
    EXPECT_TRUE(props->propArray[0]->tag.range.IsEmpty());
    EXPECT_EQ(Model(0)->animations.size(), 3u);
    EXPECT_EQ(Model(0)->distanceLimit, std::numeric_limits<float>::infinity());
}

TEST_F(PropsViewTest, PassesAnimateOnceAFrameAtStaggeredRates) {
    PropsChunk::Bloat chunk;
    const Coord2f first = PropsViewCellCentre(4, 2), second = PropsViewCellCentre(4, 5);
    chunk.props = {PropsViewProp(0, first.x, first.y),
                   PropsViewProp(0, second.x, second.y, PROP_FLAG_SCENE_TEXTURE)};
    Import(chunk);
    View(kPropsViewAsideEye, kPropsViewAsideTarget);
    ASSERT_EQ(PropsViewIndices(props->mainList), (std::vector<uint32_t>{0, 1}));

    Main(1.0f, 9);  // 9 mod 7 = 2: rates 1.01, then 1.05
    TArray<HGrModel> reflection{4};
    PropsRender(props, true, 1.0f, 9, &reflection, nullptr);
    // Frame 10: the reflection pass first, then the main pass.
    PropsRender(props, true, 0.5f, 10, &reflection, nullptr);
    Main(0.5f, 10);  // animated in this frame already

    using A = std::vector<std::pair<float, uint32_t>>;
    auto steps = [&](uint32_t prop) {
        A out;
        for (const auto& a : Model(prop)->animations)
            out.emplace_back(a.seconds, a.flags);
        return out;
    };
    EXPECT_EQ(steps(0), (A{{1.01f, 0}, {0.0f, 2}, {0.5f, 2}, {0.0f, 0}}));
    EXPECT_EQ(steps(1), (A{{1.05f, 0}, {0.0f, 2}, {0.5f, 2}, {0.0f, 0}}));
    EXPECT_EQ(reflection.Count(), 4u);

    // The latest main pass: each prop's graphics models, the scene-texture
    // prop's also in the second list.
    EXPECT_EQ(props->frame, 3u);
    EXPECT_EQ(props->grModels.Count(), 2u);
    EXPECT_EQ(main.Count(), 2u);
    EXPECT_EQ(extra.Count(), 1u);
    for (uint32_t i = 0; i < 2; ++i) {
        const IProps::Prop* p = props->propArray[i];
        EXPECT_EQ(p->grIndex, i);
        EXPECT_EQ(p->grCount, 1u);
        EXPECT_EQ(p->frameStamp, 3u);
        EXPECT_EQ(p->lastFrame, 10u);
    }
}

TEST_F(PropsViewTest, OcclusionFadeTimings) {
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0)};
    Import(chunk);
    const float step = 0.125f;
    struct Phase {
        const char* name;
        bool occluded;
        int steps;
        int opacity;  // the model's after the phase, within 1
        float fadeTimer;
    } phases[] = {
        {"opaque while the start delay runs", true, 12, 255, 0.0f},
        {"then down at 2 a second", true, 2, 128, 0.0f},  // 0.5
        {"to the floor of 0.2", true, 3, 51, 0.0f},
        {"held at 0.2 for the return delay", false, 4, 51, 0.5f},
        {"back at 4 a second", false, 1, 179, 0.5f},  // 0.7
        {"opaque again with the start delay restored", false, 1, 255, 1.5f},
        {"an occlusion shorter than the delay", true, 4, 255, 1.0f},
        {"restores the delay at once", false, 1, 255, 1.5f},
    };
    uint32_t frame = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        for (int i = 0; i < phase.steps; ++i) {
            View(phase.occluded ? kPropsViewEye : kPropsViewAsideEye,
                 phase.occluded ? kPropsViewTarget : kPropsViewAsideTarget);
            Main(step, ++frame);
        }
        EXPECT_NEAR(Model(0)->opacity, phase.opacity, 1);
        EXPECT_EQ(props->propArray[0]->fadeTimer, phase.fadeTimer);
    }
}

// Fading switched off, a prop no taller than 36 units and a model file
// that forbids it: the prop comes back (or stays) opaque on the same timing.
TEST_F(PropsViewTest, PropsThatMayNotFadeReturnToOpaque) {
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0), PropsViewProp(1, 0, 0), PropsViewProp(2, 0, 0)};
    Import(chunk);
    uint32_t frame = 0;
    for (int i = 0; i < 16; ++i) {  // two seconds occluded
        View(kPropsViewEye, kPropsViewTarget);
        Main(0.125f, ++frame);
    }
    EXPECT_EQ(Model(0)->opacity, 51);
    EXPECT_EQ(Model(1)->opacity, 255) << "36 units tall";
    EXPECT_EQ(Model(2)->opacity, 255) << "the file's no-fade flag";
    EXPECT_TRUE(props->propArray[2]->modelData->flags & PROP_MODEL_NO_OCCLUSION_FADE);

    PropsSetFadeEnabled(props, false);
    const int expected[] = {51, 51, 51, 51, 179, 255};
    for (int opacity : expected) {
        View(kPropsViewEye, kPropsViewTarget);  // still in the way
        Main(0.125f, ++frame);
        EXPECT_NEAR(Model(0)->opacity, opacity, 1);
    }
}

// A camera on its target (a cinematic script can place it so) has no view
// direction: the occlusion test is skipped with one line per Props object.
TEST_F(PropsViewTest, ACameraOnItsTargetFadesNothing) {
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0), PropsViewProp(0, 10, 0)};
    Import(chunk);
    CLogCapture log;
    const Coord3f eye{0, 0, -50};
    for (uint32_t frame = 1; frame <= 20; ++frame) {
        View(eye, eye);
        Main(0.125f, frame);
    }
    EXPECT_EQ(Model(0)->opacity, 255);
    EXPECT_EQ(props->propArray[0]->fadeTimer, 1.5f);
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"Props: uVec=(0,0,0) pos=(0,0,-50) dist=0"});
    View({NAN, 0, 0}, {0, 0, 0});
    Main(0.125f, 21);
    EXPECT_EQ(Model(0)->opacity, 255);
    EXPECT_TRUE(log.DrainText().empty());
}

TEST_F(PropsViewTest, BuiltModelsGetTheirOverridesAndSetUp) {
    CubeMapSet* cubes = CubeMapCreate();
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 100, 200, PROP_FLAG_CUBE_MAP | PROP_FLAG_MODEL_OPTION),
                   PropsViewProp(0, -100, 0, PROP_FLAG_KEYED), PropsViewProp(3, 0, 0)};
    chunk.props[0].scale = 2.0f;
    chunk.textures = PropsChunk::Pairs{{0, 4}};
    Import(chunk);
    PropsSetCubeMaps(props, cubes);
    PropsPlaySequence(props, 0, 42, 1);
    props->visMode = PROPS_VIS_MODE_TEXTURE_VIEW;
    unsigned handlesBefore = 0, chunks = 0;
    HandleGetCounts(&handlesBefore, &chunks);

    for (IProps::Prop* p : props->propArray)
        PropsBuildModel(props, p);
    const CModelFake::CModel* m = Model(0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->createFlags, MODEL_CREATE_NO_FADE);
    EXPECT_NE(m->overrides[PROPS_BLIT_TEXTURE], nullptr) << "the prop's texture";
    EXPECT_EQ(PropsViewObject(m->overrides[PROPS_BLIT_CUBE_MAP]),
              PropsViewObject(CubeMapFindNearest(cubes, {100, 200, 0})));
    EXPECT_EQ(m->overrides[PROPS_BLIT_SCENE], nullptr) << "not asked for";
    EXPECT_EQ(m->sequence, 42u);
    EXPECT_EQ(m->scale, 2.0f);
    EXPECT_EQ(m->sortGroup, PROPS_SORT_GROUP);
    EXPECT_EQ(m->distanceLimit, 0.0f);
    EXPECT_EQ(m->textureViewMode, 2u);
    EXPECT_EQ(m->effectView, 0u);
    EXPECT_EQ(Model(1)->overrides[PROPS_BLIT_CUBE_MAP], nullptr);
    EXPECT_EQ(Model(1)->distanceLimit, std::numeric_limits<float>::infinity());
    EXPECT_EQ(props->propArray[2]->model, nullptr) << "no such model file";
    EXPECT_TRUE(props->propArray[2]->modelRefused);

    // Bounds once per model file; the partition square from them.
    const PropModelData* data = props->propArray[0]->modelData;
    EXPECT_EQ(data->flags, PROP_MODEL_BOUNDS_FETCHED);
    EXPECT_EQ(data->radius, 50.0f);
    EXPECT_EQ(props->propArray[0]->radius, 100.0f);
    EXPECT_EQ(props->propArray[1]->radius, 50.0f);

    // The models hold their own references: destroying the props and the
    // cube maps leaves no handle behind.
    PropsDestroy(props);
    props = nullptr;
    CubeMapDestroy(cubes);
    unsigned handlesAfter = 0;
    HandleGetCounts(&handlesAfter, &chunks);
    EXPECT_LE(handlesAfter, handlesBefore);
    EXPECT_EQ(models.LiveModels(), 0u);
}

// The post-processing scene surface reaches the models of the props that
// take it when they are built and again whenever it changes.
TEST_F(PropsViewTest, TheSceneTextureReachesThePropsThatTakeIt) {
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    const std::pair<uint32_t, uint32_t> metrics[] = {
        {GR_METRIC_CAPS, POST_CAPS_REQUIRED | POST_CAPS_FULL | POST_CAPS_DEPTH_TEXTURE},
        {GR_METRIC_VIDEO_MEMORY, 64u << 20},
        {10, 1024},
        {11, 768}};
    for (auto [metric, value] : metrics)
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, metric, value);
    PostProcSetEnabled(0x7f);
    ASSERT_NE(PostProcGetSurface(POST_SURFACE_FULL_A), nullptr);
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0, PROP_FLAG_SCENE_TEXTURE), PropsViewProp(0, 10, 0)};
    Import(chunk);
    View(kPropsViewAsideEye, kPropsViewAsideTarget);
    Main(0.125f, 1);
    EXPECT_EQ(PropsViewObject(Model(0)->overrides[PROPS_BLIT_SCENE]),
              PropsViewObject(PostProcGetSurface(POST_SURFACE_FULL_A)));
    EXPECT_EQ(Model(1)->overrides[PROPS_BLIT_SCENE], nullptr);
    EXPECT_EQ(Model(0)->slots[PROPS_BLIT_SCENE], nullptr) << "unchanged since the build";

    PostProcShutdown();  // no scene surface: the models are told so
    Model(0)->slots[PROPS_BLIT_SCENE] = Model(0)->overrides[PROPS_BLIT_SCENE];
    Main(0.125f, 2);
    EXPECT_EQ(Model(0)->slots[PROPS_BLIT_SCENE], nullptr);
    PostProcSetEnabled(0x7f);
    Main(0.125f, 3);
    EXPECT_EQ(Model(0)->slots[PROPS_BLIT_SCENE], PostProcGetSurface(POST_SURFACE_FULL_A));
    EXPECT_EQ(Model(1)->slots[PROPS_BLIT_SCENE], nullptr);
}

// The colour and callback set-ups restore the model file's image of blit
// id 2, or of 1 without a blit-2 texture, before they change it.
TEST_F(PropsViewTest, TextureSetUpsWorkOnBlitTwoElseOne) {
    HGrTexture base = scene.Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, 0));
    HGrTexture adjust = scene.Keep(
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION));
    CModelFake::File both, one;
    both.textures[1] = base;
    both.textures[2] = adjust;
    one.textures[1] = base;
    models.AddFile(u"both.mdl", both);
    models.AddFile(u"one.mdl", one);
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0), PropsViewProp(1, 0, 0), PropsViewProp(0, 0, 0)};
    Import(chunk, u"both.mdl\0one.mdl\0");
    static std::vector<std::pair<CHandleObject*, bool>> s_propsViewCalls;
    s_propsViewCalls.clear();
    auto callback = [](HGrTexture texture, uint32_t, bool isBlit2) {
        s_propsViewCalls.emplace_back(PropsViewObject(texture), isBlit2);
    };
    PropsSetTextureCallback(props, 0, 7, callback);
    PropsSetTextureCallback(props, 1, 7, callback);
    const float warm[5] = {1, 1, 0, 1, 1};
    PropsSetColorAdjust(props, 2, warm);
    EXPECT_TRUE(s_propsViewCalls.empty()) << "no model yet";
    for (IProps::Prop* p : props->propArray)
        PropsBuildModel(props, p);
    EXPECT_EQ(s_propsViewCalls,
              (std::vector<std::pair<CHandleObject*, bool>>{{PropsViewObject(adjust), true},
                                                            {PropsViewObject(base), false}}));
    EXPECT_EQ(Model(0)->restored, std::vector<uint32_t>{2});
    EXPECT_EQ(Model(1)->restored, std::vector<uint32_t>{1});
    EXPECT_EQ(Model(2)->restored, std::vector<uint32_t>{2}) << "the colour adjustment";
    // A model that exists is set up at once; no callback restores the image.
    PropsSetTextureCallback(props, 0, 0, callback);
    EXPECT_EQ(Model(0)->restored, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(s_propsViewCalls.size(), 2u);
}

TEST_F(PropsViewTest, VisModesShowFlagsAndReachBuiltModels) {
    const struct {
        uint32_t flags;
        uint32_t effects[7];
    } cases[] = {
        {0, {2, 1, 3, 9, 10, 0, 0}},
        {PROP_FLAG_NO_COLLISION, {0, 1, 0, 9, 10, 0, 0}},
        {PROP_FLAG_CATEGORY, {2, 0, 0, 9, 10, 0, 0}},
    };
    for (const auto& c : cases)
        for (uint32_t mode = 0; mode < PROPS_VIS_MODES; ++mode)
            EXPECT_EQ(PropsVisModeEffect(c.flags, mode), c.effects[mode]) << c.flags << " " << mode;

    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0), PropsViewProp(0, 10, 0)};
    Import(chunk);
    PropsBuildModel(props, props->propArray[0]);
    for (uint32_t i = 0; i < 6; ++i)
        PropsNextVisMode(props);  // 6 -> 0 .. 5
    EXPECT_EQ(Model(0)->effectView, 0u);
    EXPECT_EQ(Model(0)->textureViewMode, 2u);
    PropsNextVisMode(props);  // 5 -> 6
    EXPECT_EQ(Model(0)->textureViewMode, 0u);
    PropsNextVisMode(props);  // 6 -> 0
    EXPECT_EQ(Model(0)->effectView, 2u);
    EXPECT_EQ(props->propArray[1]->model, nullptr) << "only built models are told";
}

namespace {

// The model system's own record in place of the stand-in's, as start-up
// installs it, and a model file written by our own code.
class PropsRealModelTest : public PropsViewTest {
protected:
    void SetUp() override {
        PropsViewTest::SetUp();
        ModelInstallServices();
        ModelKeepResources(0);
    }
    void TearDown() override {
        if (props)
            PropsDestroy(props);
        props = nullptr;
        EXPECT_EQ(ModelInstanceCount(), 0u) << "the props close their models";
        ModelShutdown();
        ModelFileCacheClear();
        MdlTexShutdown();
        MdlClockSet(0);
        ModelSetServices(nullptr);
        PropsViewTest::TearDown();
    }

    CMdlTexturedSquare square;
};

}  // namespace

// The prop's model is a model instance of the file, and its graphics model
// is what the main pass hands over once its textures are in and it has
// faded in.
TEST_F(PropsRealModelTest, APropIsARealModelOfItsFile) {
    PropsChunk::Bloat chunk;
    chunk.props = {PropsViewProp(0, 0, 0, PROP_FLAG_ALWAYS)};
    std::u16string names = square.Path();
    names.push_back(u'\0');
    Import(chunk, names.c_str());
    View(kPropsViewEye, kPropsViewTarget);
    Main(0.25f, 1);
    const HModel handle = props->propArray[0]->model;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ModelInstanceCount(), 1u);
    const CModel* model = MdlModelFromHandle(handle);
    EXPECT_TRUE(model->m_state & MDL_STATE_CONTENT) << "built from the file, no placeholder";
    square.WaitForTextures();
    // Frames as the map view runs them, the model clock moved on first: the
    // model fades in from the frame that found its textures in (0.4 s).
    for (uint32_t frame = 2; frame <= 4; ++frame) {
        ModelAdvanceTime(0.25f);
        View(kPropsViewEye, kPropsViewTarget);
        Main(0.25f, frame);
    }
    EXPECT_EQ(std::vector<HGrModel>(main.begin(), main.end()),
              std::vector<HGrModel>{model->m_grModel});
    EXPECT_EQ(model->m_opacity, 255u);
}
