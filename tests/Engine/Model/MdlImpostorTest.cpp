// Impostors on the recording device: octants and view directions, picture
// sizes, shared target sets, the fade (across the model clock's wrap), the
// maintenance's eviction keeping the views used this frame and giving the
// most used views the rectangles of the least used, the render of a
// picture, the material, device reset, device without render targets,
// shutdown; and a model drawn through ModelAnimate becoming its impostor
// past its distance and coming back.
#include "Engine/Model/MdlImpostor.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlImpostorRender.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImpCaps = 0x200000 | 0x8000;
constexpr float kImpDistance = 1000;

class MdlImpostorTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        recorder.caps = kImpCaps;
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);  // the capabilities are the mode's
        skel.m_bounds[0] = {0, 30, 60, 0};
        skel.m_impostorDistance = kImpDistance;
        wide.m_bounds[0] = {0, 100, 40, 0};
        wide.m_impostorDistance = kImpDistance;
        ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
    }
    void TearDown() override {
        for (uint32_t id : ids)
            ImpostorRelease(id);
        ImpostorShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    uint32_t Create(const CModelSkel* s, const Coord3f& pos = {0, 0, 0},
                    const Coord3f& forward = {0, 1, 0}) {
        uint32_t id =
            ImpostorCreate(nullptr, s, pos, forward, {0, 0, -1}, MODEL_IMPOSTOR_ANGLES, false);
        ids.push_back(id);
        return id;
    }
    // The viewer far away on the side of view octant o of an impostor at the origin.
    static Coord3f Viewer(uint32_t o, float distance = 2 * kImpDistance) {
        Coord2f d = ImpostorViewDirection(o);
        return {d.x * distance, d.y * distance, 0};
    }
    ImpostorTargetInfo Target(uint32_t id, uint32_t o) {
        ImpostorTargetInfo info{};
        EXPECT_TRUE(ImpostorGetTarget(ImpostorGetTargetSet(id), o, &info));
        return info;
    }

    CModelSkel skel{u"imp-small"};
    CModelSkel wide{u"imp-wide"};
    std::vector<uint32_t> ids;
    const float kSwitch2 = kImpDistance * kImpDistance;
};

TEST(Impostor, OctantRule) {
    struct Case {
        float x, y;
        uint32_t octant;
    } cases[] = {
        {0, 1, 2},     {-0.1f, 1, 1}, {0, -1, 5}, {-0.1f, -1, 6}, {1, 0.1f, 3},
        {-1, 0.1f, 0}, {1, 0, 4},     {-1, 0, 7}, {1, 1, 2},      {-1, 1, 1},
        {1, -1, 5},    {-1, -1, 6},   {0, 0, 2},  {3, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImpostorAngleIndex(c.x, c.y), c.octant) << c.x << "," << c.y;
    // A viewer placed along view direction i looks at the model from octant
    // i; the directions carry the camera's horizontal share (cos 15°).
    for (uint32_t i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        Coord2f d = ImpostorViewDirection(i);
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 0.9659258, 1e-5);
        EXPECT_EQ(ImpostorAngleIndex(-d.x, -d.y), i);
    }
}

TEST(Impostor, PictureSizes) {
    struct Case {
        MdlBounds b;
        uint32_t w, h;
    } cases[] = {
        {{0, 45, 90, 0}, 32, 32}, {{0, 100, 40, 0}, 64, 32}, {{0, 20, 200, 0}, 32, 64},
        {{0, 50, 60, 0}, 64, 64}, {{0, 30, 0, 120}, 64, 64},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        ImpostorPictureSize(c.b, &w, &h);
        EXPECT_EQ(w, c.w) << c.b.radius;
        EXPECT_EQ(h, c.h) << c.b.radius;
    }
}

TEST_F(MdlImpostorTest, SetsSharedByKeyAndRebound) {
    ASSERT_TRUE(ImpostorsEnabled());
    uint32_t a = Create(&skel), b = Create(&skel, {500, 0, 0}), c = Create(&wide);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(ImpostorGetTargetSet(a), ImpostorGetTargetSet(b));
    EXPECT_NE(ImpostorGetTargetSet(a), ImpostorGetTargetSet(c));
    EXPECT_EQ(ImpostorTargetSetRefs(ImpostorGetTargetSet(a)), 2u);
    EXPECT_EQ(Target(c, 0).width, 64u);
    EXPECT_EQ(Target(c, 0).height, 32u);
    // Eyes: D along the view direction, 205.4 above the position.
    ImpostorTargetInfo t = Target(a, 3);
    EXPECT_NEAR(t.eye.x, kImpDistance * ImpostorViewDirection(3).x, 1e-2);
    EXPECT_NEAR(t.eye.z, -205.4f, 1e-3);

    // Turning one into another octant rebinds only that one.
    uint32_t shared = ImpostorGetTargetSet(a);
    ImpostorSetPosition(b, {500, 0, 0}, {1, 0, 0}, {0, 0, -1});
    EXPECT_NE(ImpostorGetTargetSet(b), shared);
    EXPECT_EQ(ImpostorGetTargetSet(a), shared);
    EXPECT_EQ(ImpostorTargetSetRefs(shared), 1u);
    EXPECT_EQ(ImpostorTargetSetOctant(ImpostorGetTargetSet(b)), 4u);
    ImpostorRelease(0);  // ignored
}

TEST_F(MdlImpostorTest, UpdateRendersPictureAndCounts) {
    uint32_t id = Create(&skel);
    bool engaged = false;
    // Exactly at the switch distance the impostor is used, fully faded in.
    EXPECT_TRUE(ImpostorUpdate(id, {0, -kImpDistance, 0}, kSwitch2, 1000, 0, &engaged));
    EXPECT_TRUE(engaged);
    EXPECT_EQ(ImpostorGetFade(id), IMPOSTOR_FADE_TICKS);
    ImpostorTargetInfo t = Target(id, 2);
    EXPECT_EQ(t.status, IMP_STATUS_READY);
    EXPECT_NE(t.mtl, nullptr);
    EXPECT_EQ(t.useCount, 1u);
    EXPECT_EQ(t.lastFrame, 1000);
    EXPECT_EQ(t.rect[2] - t.rect[0], 32.0f / 256);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 1u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_32), 1u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_NO_LAYERED), 1u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERED), 1u);
    HGrModel quad = ImpostorGetModel(id);
    ASSERT_NE(quad, nullptr);

    // A second impostor of the same key seen from near starts at 0.
    uint32_t near = Create(&skel, {10, 0, 0});
    EXPECT_FALSE(ImpostorUpdate(near, {0, 0, 0}, kSwitch2, 1000, IMP_UPDATE_NOT_NEAR, &engaged));
    EXPECT_EQ(ImpostorGetFade(near), 0);
    // Flag 2 neither advances the fade nor counts a use.
    EXPECT_TRUE(ImpostorUpdate(id, Viewer(2), kSwitch2, 5000, IMP_UPDATE_NO_ADVANCE, &engaged));
    EXPECT_EQ(Target(id, 2).useCount, 1u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERED), 1u);  // the picture is shared
}

TEST_F(MdlImpostorTest, FadeCrossesClockWrap) {
    uint32_t id = Create(&skel);
    bool engaged = false;
    int32_t start = INT32_MAX - 20000;
    ImpostorUpdate(id, Viewer(0), kSwitch2, start, 0, &engaged);
    ASSERT_EQ(ImpostorGetFade(id), IMPOSTOR_FADE_TICKS);
    // 100,000 ticks later, across the wrap, the model is near: the fade
    // falls by those ticks only.
    int32_t later = int32_t(uint32_t(start) + 100000u);
    ImpostorUpdate(id, {0, 0, 0}, kSwitch2, later, 0, &engaged);
    EXPECT_EQ(ImpostorGetFade(id), 50000);

    struct Case {
        float opacity;
        uint8_t remaining;
        bool done;
    } cases[] = {{255, 170, false}, {0, 0, false}};
    for (const Case& c : cases) {
        uint8_t remaining = 0;
        EXPECT_EQ(ImpostorApplyFade(id, c.opacity, &remaining), c.done);
        EXPECT_EQ(remaining, c.remaining);
    }
    ImpostorUpdate(id, Viewer(0), kSwitch2, later + 200000, 0, &engaged);
    uint8_t remaining = 1;
    EXPECT_TRUE(ImpostorApplyFade(id, 255, &remaining));
    EXPECT_EQ(remaining, 0);
}

TEST_F(MdlImpostorTest, EvictionKeepsViewsUsedThisFrame) {
    ImpostorShutdown();
    ImpostorInitialize(1, 64, 64);  // room for four 32 x 32 pictures
    uint32_t id = Create(&skel);
    bool engaged = false;
    int32_t frame1 = 100000;
    for (uint32_t o = 0; o < 4; ++o)
        EXPECT_TRUE(ImpostorUpdate(id, Viewer(o), kSwitch2, frame1, 0, &engaged));
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 4u);
    ImpostorAdvanceTime(frame1);

    // The next frame uses views 0 and 1 again and wants 4 and 5: no room.
    int32_t frame2 = frame1 + 60000;
    EXPECT_TRUE(ImpostorUpdate(id, Viewer(0), kSwitch2, frame2, 0, &engaged));
    EXPECT_TRUE(ImpostorUpdate(id, Viewer(1), kSwitch2, frame2, 0, &engaged));
    EXPECT_FALSE(ImpostorUpdate(id, Viewer(4), kSwitch2, frame2, 0, &engaged));
    EXPECT_FALSE(ImpostorUpdate(id, Viewer(5), kSwitch2, frame2, 0, &engaged));
    ImpostorAdvanceTime(frame2);

    for (uint32_t o : {0u, 1u})
        EXPECT_EQ(Target(id, o).status, IMP_STATUS_READY) << o;
    for (uint32_t o : {2u, 3u})
        EXPECT_EQ(Target(id, o).status, IMP_STATUS_NOT_AVAILABLE) << o;
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 2u);
    uint32_t freeSheets = 0, fullSheets = 0;
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets, 1u);
    EXPECT_TRUE(ImpostorUpdate(id, Viewer(4), kSwitch2, frame2 + 1, 0, &engaged));
}

TEST_F(MdlImpostorTest, UnusedPictureGivesWayOnOneSheet) {
    ImpostorShutdown();
    ImpostorInitialize(1, 32, 32);  // one picture
    uint32_t id = Create(&skel);
    bool engaged = false;
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(0), kSwitch2, 100000, 0, &engaged));
    ImpostorAdvanceTime(100000);
    // View 1 in use, view 0 not: the maintenance frees view 0.
    EXPECT_FALSE(ImpostorUpdate(id, Viewer(1), kSwitch2, 200000, 0, &engaged));
    ImpostorAdvanceTime(200000);
    EXPECT_EQ(Target(id, 0).status, IMP_STATUS_NOT_AVAILABLE);
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(1), kSwitch2, 200001, 0, &engaged));
    EXPECT_NE(Target(id, 1).mtl, nullptr);
}

TEST_F(MdlImpostorTest, ViewsInUseTakeRectanglesFromLessUsedPictures) {
    ImpostorShutdown();
    ImpostorInitialize(1, 64, 64);  // room for four 32 x 32 pictures
    const uint32_t ids3[3] = {Create(&skel), Create(&skel), Create(&skel)};
    const uint32_t id = ids3[0];
    bool engaged = false;
    const int32_t frame1 = 100000;
    for (uint32_t o = 0; o < 4; ++o)
        ASSERT_TRUE(ImpostorUpdate(id, Viewer(o), kSwitch2, frame1, 0, &engaged));
    ImpostorAdvanceTime(frame1);

    // The next frame still sees views 0 to 3 once each, but views 4 and 5
    // three times each (three instances): more views in use than pictures,
    // none unused to give way. The most used views take the rectangles of
    // the least used ones at the maintenance.
    const int32_t frame2 = frame1 + 60000;
    for (uint32_t o = 0; o < 4; ++o)
        EXPECT_TRUE(ImpostorUpdate(id, Viewer(o), kSwitch2, frame2, 0, &engaged));
    for (uint32_t o : {4u, 5u})
        for (uint32_t i : ids3)
            EXPECT_FALSE(ImpostorUpdate(i, Viewer(o), kSwitch2, frame2, 0, &engaged));
    ImpostorAdvanceTime(frame2);

    for (uint32_t o : {4u, 5u}) {
        EXPECT_EQ(Target(id, o).status, IMP_STATUS_READY) << o;
        EXPECT_NE(Target(id, o).mtl, nullptr) << o;  // rendered at the maintenance
    }
    uint32_t kept = 0;
    for (uint32_t o = 0; o < 4; ++o)
        kept += Target(id, o).status == IMP_STATUS_READY;
    EXPECT_EQ(kept, 2u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 4u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERED), 2u);
    EXPECT_TRUE(ImpostorUpdate(ids3[1], Viewer(5), kSwitch2, frame2 + 1, 0, &engaged));
}

TEST_F(MdlImpostorTest, DeviceResetRendersPicturesAgainInTheirRectangles) {
    const uint32_t id = Create(&skel);
    bool engaged = false;
    ImpostorAdvanceTime(0);  // the device's reset count is remembered
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(0), kSwitch2, 1000, 0, &engaged));
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(3), kSwitch2, 1000, 0, &engaged));
    const ImpostorTargetInfo before = Target(id, 0);
    ASSERT_TRUE(GrDeviceReset(m_device));
    recorder.Clear();
    ImpostorAdvanceTime(2000);

    // Both pictures are drawn again into the rectangles they hold.
    uint32_t targets = 0;
    for (uint32_t type : recorder.Types())
        targets += type == DDI_CMD_SET_RENDER_TARGET;
    EXPECT_EQ(targets, 4u);  // into the picture and back to the frame, twice
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERED), 4u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 2u);
    const ImpostorTargetInfo after = Target(id, 0);
    EXPECT_EQ(after.status, IMP_STATUS_READY);
    ASSERT_NE(after.mtl, nullptr);
    EXPECT_EQ(after.renderTarget, before.renderTarget);
    EXPECT_EQ(std::memcmp(after.rect, before.rect, sizeof(after.rect)), 0);
    // The quad takes the new material at its next update.
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(0), kSwitch2, 3000, 0, &engaged));
    const CIGrModel* quad = IGrModelFromHandle(ImpostorGetModel(id));
    EXPECT_EQ(quad->m_submodel[0].material, IGrMaterialFromHandle(after.mtl));
    // Without a further reset the next advance renders nothing.
    ImpostorAdvanceTime(4000);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERED), 4u);
}

TEST_F(MdlImpostorTest, QuadStandsOnTheBillboardTiltedByTheModelsUp) {
    // A model leaning along x: its tilt turns the quad about the quad's own
    // vertical before the billboard basis (a quarter turn about z) places it.
    const Coord3f up{0.6f, 0, -0.8f}, at{100, 200, 300};
    const uint32_t id =
        ImpostorCreate(nullptr, &skel, at, {0, 1, 0}, up, MODEL_IMPOSTOR_ANGLES, false);
    ids.push_back(id);
    const float basis[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    ImpostorSetTransform(id, basis, {0, -1}, 2);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelLoadTransform(ImpostorGetModel(id), 0);
    const GrMatrix got = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // The first tilt (0, g|g|, 0, -1) over y and w, g = 0.6; seen along -y
    // the blend is the first tilt alone.
    const float g2 = 0.36f, len = std::sqrt(g2 * g2 + 1);
    float tilt[3][4];
    MdlQuatRows({0, g2 / len, 0, -1 / len}, {0, 0, 0}, tilt);
    const float placed[3][4] = {{0, -1, 0, at.x}, {1, 0, 0, at.y}, {0, 0, 1, at.z}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float want = 0;
            for (int k = 0; k < 3; ++k)
                want += placed[i][k] * tilt[k][j];
            EXPECT_NEAR(got.m[i][j], 2 * want, 1e-5) << i << "," << j;
        }
        EXPECT_NEAR(got.m[i][3], placed[i][3], 1e-3) << i;
    }
}

TEST_F(MdlImpostorTest, PictureRenderTrace) {
    uint32_t id = Create(&skel);
    recorder.Clear();
    bool engaged = false;
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(6), kSwitch2, 1000, 0, &engaged));
    // The picture's part of the record: into the picture's rectangle with
    // the fog off, cleared, then back to the frame (the frame's viewport and
    // fog wait as pending state for its next draw).
    std::vector<uint32_t> picture;
    for (uint32_t type : recorder.Types())
        if (type == DDI_CMD_SET_RENDER_TARGET || type == DDI_CMD_SET_FOG ||
            type == DDI_CMD_SET_VIEWPORT || type == DDI_CMD_CLEAR)
            picture.push_back(type);
    const std::vector<uint32_t> expected = {DDI_CMD_SET_RENDER_TARGET, DDI_CMD_SET_FOG,
                                            DDI_CMD_SET_VIEWPORT, DDI_CMD_CLEAR,
                                            DDI_CMD_SET_RENDER_TARGET};
    EXPECT_EQ(picture, expected);
    EXPECT_TRUE(recorder.violations.empty()) << recorder.violations.front();
}

TEST_F(MdlImpostorTest, ShutdownClearsEverything) {
    uint32_t id = Create(&skel);
    bool engaged = false;
    ASSERT_TRUE(ImpostorUpdate(id, Viewer(0), kSwitch2, 1000, 0, &engaged));
    ImpostorShutdown();
    EXPECT_FALSE(ImpostorsEnabled());
    for (uint32_t c = 0; c < IMP_COUNTERS; ++c)
        EXPECT_EQ(ImpostorGetCounter(c), 0u) << c;
    // With no sheets nothing is drawn as an impostor.
    EXPECT_FALSE(ImpostorUpdate(id, Viewer(0), kSwitch2, 2000, 0, &engaged));
}

TEST_F(MdlImpostorTest, PictureMaterialCarriesTransformSlotAndBlend) {
    CGrMatFileWriter writer;
    ImpostorMaterialWrite(&writer);
    GrMatHeader header;
    ASSERT_EQ(GrMatFileReadHeader(writer.Bytes(), writer.Size(), &header), GR_MATHDR_OK);
    EXPECT_EQ(header.texTransformRange, 1u);
    EXPECT_EQ(header.textureCount, 1u);
    GrMatLayers layers;
    ASSERT_EQ(GrMatFileReadLayers(writer.Bytes(), writer.Size(), &layers), nullptr);
    ASSERT_EQ(layers.count, 1u);
    EXPECT_EQ(layers.texTransform[0], 0u);
    // One pass (pass 0: a back end running the programs starts there) with
    // the haze in the pixel program and a whole render-state block.
    const char* text = nullptr;
    uint32_t chars = 0;
    ASSERT_TRUE(
        GrMatFileFindProgram(writer.Bytes(), writer.Size(), 0, GR_MATPROG_FRAGMENT, &text, &chars));
    EXPECT_NE(std::string(text, chars).find("grHazeColor"), std::string::npos);
    ASSERT_TRUE(GrMatFileFindProgram(writer.Bytes(), writer.Size(), 0, GR_MATPROG_RENDER_STATES,
                                     &text, &chars));
    ASSERT_EQ(chars % 4, 0u);
    std::vector<uint32_t> block(chars / 4);
    std::memcpy(block.data(), text, chars);
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.size(), 2u + std::popcount(block[0]) + std::popcount(block[1]));

    HGrTexture tex = GrTextureCreateSolid(0xFF808080);
    HGrMaterial made = ImpostorCreateMaterial(tex);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(GrMaterialIsValid(made));
    EXPECT_EQ(GrMaterialGetTexTransformRange(made), 1u);
    EXPECT_EQ(GrMaterialGetSortOrder(made), uint32_t(GR_SORT_TRANSLUCENT));
    HandleClose(HandleFrom(made));
    HandleClose(HandleFrom(tex));
}

// A model whose skeleton may have an impostor, drawn through ModelAnimate
// as the viewer moves away and comes back.
class MdlImpostorModelTest : public CMdlModelsTest {
protected:
    void SetUp() override {
        recorder.caps = kImpCaps;
        CMdlModelsTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
        MdlWriter::Skeleton skel;
        skel.bounds = {{0, 30, 60, 0}};
        skel.extraFlags = 0x2;  // impostor-capable
        skel.impostorDistance = kImpDistance;
        MdlWriter::BoneTrack bone;  // the bone the geosets hang on
        bone.translationTimes = {0};
        bone.translations = {{0, 0, 0}};
        skel.boneTracks = {bone};
        skel.sequences = {{1, 0, 100000}};
        const MdlWriter::Geometry geom = MdlWriter::OneTriangleGeometry(0, 2);
        m_files.PutPath(
            u"far.mdl",
            MdlWriter::Container(MDL_RIFF_TYPE,
                                 {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                  {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                  {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({u"a.tex"})}}));
    }
    // The models handed over for a frame seen from (0, -distance, 0),
    // seconds after the last.
    std::vector<HGrModel> Frame(HModel model, float distance, float seconds) {
        ModelAdvanceTime(seconds);
        MdlViewSetCurrent({0, -distance, 0}, {0, 1, 0});
        TArray<HGrModel> list{8};
        MdlAnimate(model, seconds, &list, 0);
        return std::vector<HGrModel>(list.begin(), list.end());
    }

    CTestClock m_clock{5000};
    CMdlFakeArchive m_files;
    CLogCapture m_log;
};

TEST_F(MdlImpostorModelTest, FarModelCrossFadesToItsImpostorAndBack) {
    const Coord3f at{0, 0, 0};
    HModel model = ModelCreate(u"far.mdl", &at, 0, nullptr);
    m_models.push_back(model);
    CModel* m = MdlModelFromHandle(model);
    ASSERT_NE(m->m_impostorId, 0u);
    ASSERT_TRUE(m->m_state & MDL_STATE_IMPOSTOR);
    EXPECT_EQ(m->m_impostorDistanceSq, kImpDistance * kImpDistance);
    const HGrModel quad = ImpostorGetModel(m->m_impostorId);
    ASSERT_NE(quad, nullptr);
    const HGrModel own = m->m_grModel;
    using Models = std::vector<HGrModel>;

    EXPECT_EQ(Frame(model, 100, 0), Models{own});  // near: the model alone
    // Far: half a cross-fade in, both are drawn, the model with what the
    // quad leaves of its opacity.
    EXPECT_EQ(Frame(model, 3000, 0.75f), (Models{quad, own}));
    EXPECT_EQ(m->m_opacity, 255u - 127u);
    EXPECT_EQ(Frame(model, 3000, 1.0f), Models{quad});  // the picture alone
    EXPECT_NE(IGrModelFromHandle(quad)->m_submodel[0].material, nullptr);
    // Near again: the fade runs back, then the model alone at full opacity.
    EXPECT_EQ(Frame(model, 100, 0.5f), (Models{quad, own}));
    EXPECT_EQ(m->m_opacity, 255u - 170u);
    EXPECT_EQ(Frame(model, 100, 1.5f), Models{own});
    EXPECT_EQ(m->m_opacity, 255u);

    // Disabled globally, and off for this model: far away it stays whole.
    ModelDisableImpostors(1);
    EXPECT_EQ(Frame(model, 3000, 2.0f), Models{own});
    ModelDisableImpostors(0);
    ModelSetImpostorDistance(model, INFINITY);
    EXPECT_EQ(Frame(model, 3000, 2.0f), Models{own});
    EXPECT_EQ(m->m_opacity, 255u);
}

TEST_F(MdlImpostorModelTest, NoImpostorWhenAskedOrWhileTheSystemIsOff) {
    const Coord3f at{0, 0, 0};
    HModel none = ModelCreate(u"far.mdl", &at, MDL_CREATE_NO_IMPOSTOR, nullptr);
    m_models.push_back(none);
    EXPECT_EQ(MdlModelFromHandle(none)->m_impostorId, 0u);
    ImpostorShutdown();
    HModel off = ModelCreate(u"far.mdl", &at, 0, nullptr);
    m_models.push_back(off);
    EXPECT_EQ(MdlModelFromHandle(off)->m_impostorId, 0u);
    EXPECT_FALSE(MdlModelFromHandle(off)->m_state & MDL_STATE_IMPOSTOR);
    EXPECT_EQ(Frame(off, 3000, 2.0f), std::vector<HGrModel>{MdlModelFromHandle(off)->m_grModel});
}

class MdlImpostorNoTargetsTest : public CGrRecordedDeviceTest {};

TEST_F(MdlImpostorNoTargetsTest, DeviceWithoutRenderTargetsLeavesThemOff) {
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
    EXPECT_FALSE(ImpostorsEnabled());
    uint32_t freeSheets = 1, fullSheets = 1;
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets + fullSheets, 0u);
    ImpostorShutdown();
}

}  // namespace
