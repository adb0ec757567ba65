// Effect models of writer-made models on the recording device: the kinds
// and what each builds or leaves out, the mirror of the model's submodels
// (kind 5), and the collision shapes and the collision walk over damaged
// outside data (non-unit and zero normals, lines that end too early).
#include "Engine/Model/MdlEffectModel.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlClothWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace MdlWriter;

// Two one-triangle geosets, optionally a cloud, a cloth and a light.
Bytes EffectModelFile(bool effects, bool light) {
    Skeleton s;
    BoneTrack bone;
    bone.translationTimes = {0};
    bone.translations = {{0, 0, 0}};
    s.boneTracks = {bone};
    s.sequences = {{1, 0, 100000}};
    Geometry g = OneTriangleGeometry(0, 2);
    g.geosets[0].normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    if (effects) {
        g.cloudCount = g.emitterCount = 1;
        Bytes cloud(88, 0), emitter(80, 0);
        const float one = 1, period = 0.01f;
        std::memcpy(cloud.data() + 16, &one, 4);
        std::memcpy(cloud.data() + 52, &one, 4);
        std::memcpy(cloud.data() + 56, &one, 4);
        cloud[80] = 1;
        std::memcpy(emitter.data() + 24, &period, 4);
        std::memcpy(emitter.data() + 72, &one, 4);
        std::memcpy(emitter.data() + 76, &one, 4);
        PutBytes(g.clouds, cloud);
        PutBytes(g.clouds, emitter);
        MdlClothWriter::Cloth cloth = MdlClothWriter::Grid(4, 4);
        cloth.transforms = {0};
        cloth.material = 0;
        const Bytes section = MdlClothWriter::Section({cloth});
        CMdlCursor cursor(section.data(), uint32_t(section.size()));
        TArray<uint8_t> expanded;
        EXPECT_EQ(MdlDecompCloth(&cursor, &expanded), 1u);
        g.clothCount = 1;
        g.cloths.assign(expanded.Ptr() + 8, expanded.Ptr() + expanded.Count());
    }
    if (light) {
        std::array<uint8_t, 28> record{};
        record[1] = 255;
        g.lights = {record};
    }
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class MdlEffectModelTest : public CMdlModelsTest {
protected:
    HModel Create(const char16_t* name, bool effects, bool light) {
        m_files.PutPath(name, EffectModelFile(effects, light));
        const Coord3f at{};
        m_models.push_back(ModelCreate(name, &at, MDL_CREATE_DRAWN, nullptr));
        return m_models.back();
    }

    CTestClock m_clock{5000};
    CMdlFakeArchive m_files;
    CLogCapture m_log;
    CSndCallLog m_sounds;
};

TEST_F(MdlEffectModelTest, KindsBuildWhatTheyShowOrNothing) {
    HModel plain = Create(u"plain.mdl", false, false);
    HModel lit = Create(u"lit.mdl", false, true);
    CModel* m = MdlModelFromHandle(plain);
    // Kind 9 on a geometry without lights builds nothing; with one, a column.
    ModelSetEffectModel(plain, MDL_EFFECT_LIGHTS);
    EXPECT_EQ(m->m_grEffectModel, nullptr);
    ModelSetEffectModel(lit, MDL_EFFECT_LIGHTS);
    EXPECT_NE(MdlModelFromHandle(lit)->m_grEffectModel, nullptr);
    // Bounds of kind 0 as a cylinder; kind 0 closes it and builds nothing;
    // an unknown kind builds nothing either.
    ModelSetEffectModel(plain, MDL_EFFECT_BOUNDS);
    ASSERT_NE(m->m_grEffectModel, nullptr);
    EXPECT_EQ(m->m_state & MDL_STATE_EFFECT_MODEL, 0u);
    ModelSetEffectModel(plain, MDL_EFFECT_NONE);
    EXPECT_EQ(m->m_grEffectModel, nullptr);
    EXPECT_FALSE(MdlBuildEffectModel(m, 11));
    EXPECT_EQ(m->m_grEffectModel, nullptr);
    // A file without collision data shows no shapes, walls or strips.
    for (uint32_t kind : {MDL_EFFECT_COLLISION_SHAPES, MDL_EFFECT_COLLISION_STRIPS}) {
        ModelSetEffectModel(plain, kind);
        EXPECT_EQ(m->m_grEffectModel, nullptr) << kind;
    }
    m_log.Drain();
}

// The effect model is drawn with the model: a sort group reaches both, and
// an effect model built later takes the model's.
TEST_F(MdlEffectModelTest, EffectModelSharesTheModelsSortGroup) {
    HModel model = Create(u"plain.mdl", false, false);
    CModel* m = MdlModelFromHandle(model);
    ModelSetEffectModel(model, MDL_EFFECT_BOUNDS);
    ASSERT_NE(m->m_grEffectModel, nullptr);
    MdlSetSortGroup(model, 3);
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_sortGroup, 3u);
    EXPECT_EQ(IGrModelFromHandle(m->m_grEffectModel)->m_sortGroup, 3u);
    ModelSetEffectModel(model, MDL_EFFECT_BOUNDS_1);
    ASSERT_NE(m->m_grEffectModel, nullptr);
    EXPECT_EQ(IGrModelFromHandle(m->m_grEffectModel)->m_sortGroup, 3u);
}

// Kind 5 on two geosets, a cloud and a cloth: the normal lines of the
// geoset with normals, the other geoset itself (its vertices have no
// normal, so its lines point up), then the cloud and the cloth.
TEST_F(MdlEffectModelTest, NormalsMirrorTheModelsSubmodels) {
    HModel model = Create(u"fx.mdl", true, false);
    CModel* m = MdlModelFromHandle(model);
    ModelSetEffectModel(model, MDL_EFFECT_NORMALS);
    ASSERT_NE(m->m_grEffectModel, nullptr);
    EXPECT_TRUE(m->m_state & MDL_STATE_EFFECT_MODEL);
    const CIGrModel* own = IGrModelFromHandle(m->m_grModel);
    const CIGrModel* effect = IGrModelFromHandle(m->m_grEffectModel);
    ASSERT_EQ(own->m_submodel.Count(), 4u);
    ASSERT_EQ(effect->m_submodel.Count(), 4u);
    EXPECT_NE(effect->m_submodel[0].geoset, own->m_submodel[0].geoset);
    EXPECT_NE(effect->m_submodel[1].geoset, own->m_submodel[1].geoset);
    for (uint32_t i = 2; i < 4; ++i) {
        EXPECT_EQ(effect->m_submodel[i].dynaset, own->m_submodel[i].dynaset) << i;
        EXPECT_EQ(effect->m_submodel[i].material, own->m_submodel[i].material) << i;
    }
    // Built again with the model: the kind stays.
    ModelSetEffectModel(model, MDL_EFFECT_SKINNING);
    EXPECT_EQ(IGrModelFromHandle(m->m_grEffectModel)->m_submodel.Count(), 4u);
    m_log.Drain();
}

// A cube of half-size 1 around the origin: each face a square of 2 x 2.
TEST(MdlEffectModelShapes, CubeFacesAlsoFromNonUnitNormals) {
    for (float scale : {1.0f, 2.5f}) {
        std::vector<ModelPlane> planes;
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {1.0f, -1.0f}) {
                float n[3] = {0, 0, 0};
                n[axis] = sign * scale;
                planes.push_back({n[0], n[1], n[2], scale});
            }
        TArray<Coord3f> corners;
        ASSERT_TRUE(MdlCollisionShapeFaces(planes.data(), uint32_t(planes.size()), &corners));
        ASSERT_EQ(corners.Count(), 6u * 6u) << scale;  // two triangles per face
        double area = 0;
        for (uint32_t i = 0; i < corners.Count(); i += 3) {
            const Coord3f& a = corners[i];
            const Coord3f& b = corners[i + 1];
            const Coord3f& c = corners[i + 2];
            const Coord3f u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
            const Coord3f x{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            area += 0.5 * std::sqrt(double(x.x * x.x + x.y * x.y + x.z * x.z));
            for (const Coord3f* p : {&a, &b, &c})
                EXPECT_LE(std::fmax(std::fabs(p->x), std::fmax(std::fabs(p->y), std::fabs(p->z))),
                          1.0f + 1e-3f);
        }
        EXPECT_NEAR(area, 24.0, 1e-2) << scale;
    }
    // A group with a zero normal is left out.
    const ModelPlane broken[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    TArray<Coord3f> none;
    EXPECT_FALSE(MdlCollisionShapeFaces(broken, 2, &none));
    EXPECT_EQ(none.Count(), 0u);
}

TEST(MdlEffectModelShapes, GroupColoursByKindBits) {
    const struct {
        uint32_t kind, argb;
    } cases[] = {{0, 0xFF000000u},  {1, 0x6000FF00u}, {3, 0x6000FF00u}, {2, 0x600000FFu},
                 {12, 0x60CF6060u}, {4, 0x60FFFF00u}, {8, 0x6000FFFFu}, {16, 0x60000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(MdlCollisionShapeColor(c.kind), c.argb) << c.kind;
}

ModelCollisionPoint WalkPoint(uint8_t flags, uint8_t kind, float x) {
    return {0, flags, kind, 0, x, 0, 0};
}

TEST(MdlEffectModelShapes, CollisionWalk) {
    // A line of one segment ending in an end record, then a single point,
    // then a line of two segments of the other kind.
    const ModelCollisionPoint outline[] = {WalkPoint(0, 0, 0),
                                           WalkPoint(MODEL_FLAG_COLLISION_END, 0, 1),
                                           WalkPoint(MODEL_FLAG_COLLISION_POINT, 0, 5),
                                           WalkPoint(0, 1, 10),
                                           WalkPoint(0, 1, 11),
                                           WalkPoint(MODEL_FLAG_COLLISION_END, 1, 12)};
    TArray<MdlCollisionSegment> segments;
    TArray<Coord3f> points;
    MdlCollisionWalk(outline, 6, &segments, &points);
    ASSERT_EQ(segments.Count(), 3u);
    EXPECT_EQ(segments[0].a.x, 0);
    EXPECT_EQ(segments[0].b.x, 1);
    EXPECT_TRUE(segments[0].kind0);
    EXPECT_EQ(segments[1].a.x, 10);
    EXPECT_EQ(segments[2].b.x, 12);
    EXPECT_FALSE(segments[2].kind0);
    ASSERT_EQ(points.Count(), 1u);
    EXPECT_EQ(points[0].x, 5);

    // Damaged outlines end the walk: a line that starts on the last record,
    // and one that runs into an end record where a segment should start.
    const ModelCollisionPoint tail[] = {WalkPoint(0, 0, 0), WalkPoint(0, 0, 1)};
    segments.SetCount(0);
    MdlCollisionWalk(tail, 2, &segments, &points);
    EXPECT_EQ(segments.Count(), 1u);
    const ModelCollisionPoint endFirst[] = {WalkPoint(MODEL_FLAG_COLLISION_END, 0, 0),
                                            WalkPoint(0, 0, 1), WalkPoint(0, 0, 2)};
    segments.SetCount(0);
    MdlCollisionWalk(endFirst, 3, &segments, &points);
    EXPECT_EQ(segments.Count(), 0u);
}

}  // namespace
