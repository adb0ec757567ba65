// Impostors on the recording device: octants and view directions, picture
// sizes, shared target sets, the fade (across the model clock's wrap), the
// maintenance's eviction keeping the views used this frame, the render of a
// picture, device without render targets, shutdown.
#include "Engine/Model/MdlImpostor.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Model/MdlImpostorRender.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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

TEST_F(MdlImpostorTest, PictureMaterialIsTheStoredForm) {
    GrStoredMaterialDesc desc;
    ImpostorMaterialDesc(&desc);
    ASSERT_EQ(desc.programCount, 2u);
    EXPECT_NE(std::strstr(desc.programs[1].text, "grHazeColor"), nullptr);
    EXPECT_NE(std::strstr(desc.programs[1].text, "s_tex0"), nullptr);
    HGrTexture tex = GrTextureCreateSolid(0xFF808080);
    HGrMaterial stored = GrStoredMaterialCreate(desc, &tex, IMPOSTOR_MATERIAL_FLAGS);
    EXPECT_NE(stored, nullptr);
    HGrMaterial made = ImpostorCreateMaterial(tex);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GrMaterialGetSortOrder(made), GrMaterialGetSortOrder(stored));
    HandleClose(HandleFrom(made));
    HandleClose(HandleFrom(stored));
    HandleClose(HandleFrom(tex));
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
