// The skeleton pose of writer-made models on the recording device: a chain
// of three bones with a billboard and an action point traced through the
// transform slots, the blend and a deformer on one bone, texture-transform
// animations, and skeletons or emitters the walk cannot follow.
#include "Engine/Model/MdlPose.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace MdlWriter;

std::array<uint8_t, 16> MdlPoseBoneHead(Coord3f base, uint32_t flags) {
    std::array<uint8_t, 16> head{};
    std::memcpy(head.data(), &base, 12);
    std::memcpy(head.data() + 12, &flags, 4);
    return head;
}

// Bone 0 moves from (10, 0, 0) at 0 to (20, 0, 0) at 1000; bone 1 (pivot
// (1, 0, 0)) turns a quarter about z; bone 2 (pivot (2, 0, 0)) is an
// upright billboard owning the action point at (0, 0, 5).
Skeleton MdlPoseChain(uint32_t bone2Flags = MDL_BONE_UPRIGHT | (1u << MDL_BONE_POINTS_SHIFT)) {
    Skeleton s;
    BoneTrack b0, b1, b2;
    b0.head = MdlPoseBoneHead({0, 0, 0}, 0);
    b0.translationTimes = {0, 1000};
    b0.translations = {{10, 0, 0}, {20, 0, 0}};
    b1.head = MdlPoseBoneHead({1, 0, 0}, 0);
    b1.rotationTimes = {0};
    b1.rotations = {{32767, 32767, 49151}};  // about a quarter turn about z
    b2.head = MdlPoseBoneHead({2, 0, 0}, bone2Flags);
    s.boneTracks = {b0, b1, b2};
    s.sequences = {{1, 0, 1000}};
    std::array<uint8_t, 24> point{};
    const uint32_t key = 0x77;
    const Coord3f local{0, 0, 5};
    std::memcpy(point.data(), &key, 4);
    std::memcpy(point.data() + 4, &local, 12);
    s.actionPoints = {point};
    return s;
}

Bytes MdlPoseFile(const Skeleton& s) {
    Geometry g;
    LayeredMaterial m;
    m.layers = {Layer{}};
    g.layered = {m};
    Geoset quad;
    quad.indices = {0, 1, 2};
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    quad.groupLengths = {3};
    quad.groupTransformCounts = {1};
    quad.transformIds = {2};  // three world slots
    g.geosets = {quad};
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class MdlPoseTest : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        if (m_model)
            HandleClose(HandleFrom(m_model));
        ModelFileCacheClear();
        MdlTexShutdown();
        MdlModelViewReset();
        MdlClockSet(0);
        CGrRecordedDeviceTest::TearDown();
    }
    CModel* Create(const Skeleton& s) {
        m_files.PutPath(u"chain.mdl", MdlPoseFile(s));
        const Coord3f at{};
        m_model = ModelCreate(u"chain.mdl", &at, 0, nullptr);
        CModel* m = MdlModelFromHandle(m_model);
        EXPECT_TRUE(m && m->m_grModel);
        return m;
    }
    static Coord3f Slot(const CModel* m, uint32_t slot, Coord3f p) {
        const CIGrModel* model = IGrModelFromHandle(m->m_grModel);
        const GrMatrix& matrix =
            model->m_combiner.combined[model->m_combiner.worldToCombined[slot]];
        return GrMatrixTransformPoint(matrix, p);
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    HModel m_model = nullptr;
};

// The angle words give the quarter turn to about 1e-4 radians.
void MdlPoseExpectNear(Coord3f a, Coord3f b) {
    EXPECT_NEAR(a.x, b.x, 0.025);
    EXPECT_NEAR(a.y, b.y, 0.025);
    EXPECT_NEAR(a.z, b.z, 0.025);
}

TEST_F(MdlPoseTest, ChainTraceWithBillboardAndActionPoint) {
    CModel* m = Create(MdlPoseChain());
    MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});  // the upright basis turns half about z
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    const GrMatrix before = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    MdlPose(m, 0);
    EXPECT_EQ(std::memcmp(&before, GrTransformGetMatrix(GR_TRANSFORM_WORLD), sizeof(before)), 0);
    // Bone 0: moved by its key; bone 1: turns about its pivot; bone 2: its
    // pivot where bone 1 puts it, its axes the view's.
    MdlPoseExpectNear(Slot(m, 0, {0, 0, 0}), {10, 0, 0});
    MdlPoseExpectNear(Slot(m, 1, {1, 0, 0}), {11, 0, 0});
    MdlPoseExpectNear(Slot(m, 1, {2, 0, 0}), {11, -1, 0});
    MdlPoseExpectNear(Slot(m, 2, {2, 0, 0}), {11, -1, 0});
    MdlPoseExpectNear(Slot(m, 2, {3, 0, 0}), {10, -1, 0});
    MdlPoseExpectNear(Slot(m, 2, {2, 0, 1}), {11, -1, 1});
    ASSERT_EQ(m->m_actionPoints.Count(), 1u);
    MdlPoseExpectNear(m->m_actionPoints[0].position, {11, -1, 5});
    MdlPoseExpectNear(m->m_actionPoints[0].direction, {0, -1, 0});
    EXPECT_EQ(m->m_actionPoints[0].key, 0x77u);
}

TEST_F(MdlPoseTest, BlendAndDeformerWeighTheSecondTrack) {
    CModel* m = Create(MdlPoseChain(0));
    m->m_secondary = {0, 1000, m->m_primary.seq};
    MdlPose(m, 0.25f);
    MdlPoseExpectNear(Slot(m, 0, {0, 0, 0}), {12.5f, 0, 0});
    // A deformer on bone 0 replaces the blend there.
    m->m_deformers.Add({{0, 1000, m->m_primary.seq}, 0, 1.0f});
    MdlPose(m, 0.25f);
    MdlPoseExpectNear(Slot(m, 0, {0, 0, 0}), {20, 0, 0});
}

TEST_F(MdlPoseTest, TextureAnimationsOnTheirClock) {
    Skeleton s = MdlPoseChain(0);
    SecondaryTrack own, global;
    own.timesA = {0, 1000};
    own.valuesA = {{0, 0, 0}, {1, 0, 0}};
    global = own;
    const uint32_t globalFlag = MDL_TEXANIM_GLOBAL_CLOCK;
    std::memcpy(global.head.data() + 12, &globalFlag, 4);
    s.secondaryTracks = {own, global};
    s.transformSets = {{Bytes(12, 0), {1}}, {Bytes(12, 0), {2}}};  // a slot for each
    CModel* m = Create(s);
    m->m_primary.time = 500;
    MdlClockSet(4250);  // 250 into the global animation's period
    MdlPose(m, 0);
    const CIGrModel* model = IGrModelFromHandle(m->m_grModel);
    ASSERT_GE(model->m_texture.Count(), 2u);
    EXPECT_NEAR(model->m_texture[0].m[0][3], 0.5f - 0.5f, 1e-6);
    EXPECT_NEAR(model->m_texture[1].m[0][3], 0.25f - 0.5f, 1e-6);

    // A track past the transform sets would write the slot the build keeps
    // for its identity or projection transform: it animates nothing.
    HandleClose(HandleFrom(m_model));
    m_model = nullptr;
    ModelFileCacheClear();
    s.transformSets.pop_back();
    m = Create(s);
    MdlPose(m, 0);
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_texture.Count(), 1u);
}

// Points and hierarchy levels the file does not have are left alone, and
// emitters that no action point places leave the rest unposed: one line per
// file either way, never an assertion.
TEST_F(MdlPoseTest, DamagedSkeletonsAndEmittersLogOncePerFile) {
    Skeleton s = MdlPoseChain(7 | (3u << MDL_BONE_POINTS_SHIFT));
    CModel* m = Create(s);
    m_log.DrainText();  // the build's missing texture
    MdlPose(m, 0);
    MdlPose(m, 0);
    EXPECT_EQ(m_log.DrainText().size(), 1u);

    // Scale keys of no size would reach the transform stack's assertion.
    HandleClose(HandleFrom(m_model));
    m_model = nullptr;
    ModelFileCacheClear();
    Skeleton flat = MdlPoseChain(0);
    flat.boneTracks[1].scaleTimes = {0};
    flat.boneTracks[1].scales = {{0, 1, 1}};
    m = Create(flat);
    m_log.DrainText();
    MdlPose(m, 0);
    EXPECT_EQ(m_log.DrainText().size(), 1u);

    HandleClose(HandleFrom(m_model));
    m_model = nullptr;
    ModelFileCacheClear();
    m = Create(MdlPoseChain());
    m_log.DrainText();
    // A combined geometry with one emitter following a point the skeleton lacks.
    CModelGeom* geom = m->m_geom;
    geom->m_emitterCount = 1;
    geom->m_clouds.SetCount(80);
    std::memset(geom->m_clouds.Ptr(), 0, 80);
    const uint32_t point = 9;
    std::memcpy(geom->m_clouds.Ptr() + 16, &point, 4);
    geom->m_emitterCloud.Add(0);
    MdlPose(m, 0);
    MdlPose(m, 0);
    const auto lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"emitters"), std::u16string::npos);
    EXPECT_EQ(m->m_emitterMatrices.Count(), 1u);
}

}  // namespace
