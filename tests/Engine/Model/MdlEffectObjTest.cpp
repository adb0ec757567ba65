// Effect objects and material animation of writer-made models on the
// recording device: clouds every 500 ticks with the time accumulated,
// lightnings and streaks fed from action points, submodel colours scaled by
// the opacity, animated constants of every table kind, visibility tracks
// switching lights, clouds, action points and geosets, light animation.
#include "Engine/Model/MdlEffectObj.h"

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlClothWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MdlWriter;

constexpr uint32_t kFxColorKey = 0xC010, kFxScaleKey = 0x5CA1;

Bytes FxFloats(std::initializer_list<float> values) {
    Bytes out;
    for (float v : values)
        PutF32(out, v);
    return out;
}
Bytes FxWords(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        Put32(out, v);
    return out;
}
// Bytes at fixed offsets of a record of `size` bytes.
Bytes FxRecord(size_t size, std::initializer_list<std::pair<size_t, Bytes>> fields) {
    Bytes out(size, 0);
    for (const auto& [at, bytes] : fields)
        std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return out;
}

// A colour table {key, n, n times, n colours (c0, c1, c2, a)}.
List FxColorTable(uint32_t key, std::vector<std::pair<uint32_t, uint32_t>> keys) {
    List list{key, {}};
    for (const auto& k : keys)
        Put32(list.elements, k.first);
    for (const auto& k : keys)
        Put32(list.elements, k.second);
    return list;
}

// The expanded cloth section records of a 5 x 5 grid on transform 0.
Bytes FxClothRecords() {
    MdlClothWriter::Cloth cloth = MdlClothWriter::Grid(5, 5);
    cloth.transforms = {0};
    cloth.material = 0;
    const Bytes section = MdlClothWriter::Section({cloth});
    CMdlCursor cursor(section.data(), uint32_t(section.size()));
    TArray<uint8_t> out;
    EXPECT_EQ(MdlDecompCloth(&cursor, &out), 1u);
    return Bytes(out.Ptr() + 8, out.Ptr() + out.Count());
}

struct FxParts {
    bool cloth = false;
    bool cloud = false, lightning = false, streak = false, light = false;
    bool cloudRefused = false;  // a lifetime of 0: the graphics core refuses the cloud
    uint32_t cloudEmitterKind = 0;
    bool composited = false;
    uint32_t cloudScaleKey = 0;
    uint8_t materialFlags = 0;
    uint32_t materialColorKey = 0;
    uint32_t visTracks = 0;
    Bytes visObjects;
    Bytes lightAnims;
    uint16_t lightAnimCount = 0;
};

Bytes FxModel(const FxParts& p) {
    Skeleton s;
    BoneTrack bone;
    bone.translationTimes = {0, 100000};
    bone.translations = {{0, 0, 0}, {0, 0, 10}};
    std::memcpy(bone.head.data() + 12, "\x00\x02\x00\x00", 4);  // owns two action points
    s.boneTracks = {bone};
    s.sequences = {{1, 0, 100000}};
    std::array<uint8_t, 24> point{};
    point[0] = 0x61;
    s.actionPoints = {point, point};
    s.actionPoints[1][0] = 0x62;
    s.actionPoints[1][4] = 0;
    s.lists40 = {FxColorTable(kFxColorKey, {{0, 0x80FF0000u}, {100000, 0x80FF0000u}})};
    List scale{kFxScaleKey, {}};
    Put32(scale.elements, 0);
    PutF32(scale.elements, 2);
    s.lists400 = {scale};
    if (p.composited)
        s.extraFlags = MDL_SKEL_COMPOSITED;

    Geometry g = OneTriangleGeometry(0, 1);
    g.layered[0].flags = p.materialFlags;
    g.layered[0].value = p.materialColorKey;
    if (p.cloud) {
        // One cloud of one ring emitter on action point 0, every millisecond.
        g.cloudCount = g.emitterCount = 1;
        PutBytes(g.clouds, FxRecord(88, {{12, FxWords({p.cloudScaleKey})},
                                         {16, FxFloats({1})},
                                         {52, FxFloats({p.cloudRefused ? 0.0f : 1.0f, 1})},
                                         {80, FxWords({1})}}));
        PutBytes(g.clouds, FxRecord(80, {{16, FxWords({0, p.cloudEmitterKind})},
                                         {24, FxFloats({0.001f})},
                                         {72, FxFloats({1, 1})}}));
    }
    if (p.cloth) {
        g.clothCount = 1;
        g.cloths = FxClothRecords();
    }
    if (p.lightning) {
        // From action point 0 to action point 1, firing every 10 ms.
        g.lightningCount = 1;
        PutBytes(g.lightnings, FxRecord(48, {{8, FxFloats({0.5f, 0.5f})},
                                             {20, FxWords({4})},
                                             {28, FxFloats({10, 1, 1})},
                                             {40, FxWords({1, 1})}}));
        PutBytes(g.lightnings,
                 FxRecord(24, {{0, FxWords({0})}, {8, FxFloats({0.01f})}, {20, FxWords({1})}}));
        PutBytes(g.lightnings, FxRecord(16, {{0, FxWords({1})}}));
    }
    if (p.streak) {
        g.streakPointCount = g.streakCount = 1;
        PutBytes(g.streaks, FxRecord(16, {}));
        PutBytes(g.streaks, FxRecord(84, {{12, FxWords({0, 1})},
                                          {68, FxFloats({1, 0.01f, 1})},
                                          {80, FxWords({kFxColorKey})}}));
    }
    if (p.light) {
        std::array<uint8_t, 28> light{};
        light[1] = 10;
        light[2] = 20;
        light[3] = 30;
        const float intensity = 1;
        std::memcpy(light.data() + 4, &intensity, 4);
        g.lights = {light};
    }
    g.visTrackCount = p.visTracks;
    g.visObjects = p.visObjects;
    g.lightAnims = p.lightAnims;
    g.lightAnimCount = p.lightAnimCount;
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class MdlEffectObjTest : public CMdlModelsTest {
protected:
    void SetUp() override {
        CMdlModelsTest::SetUp();
        MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});
    }
    CModel* Create(const FxParts& parts, MdlBlock* visTracks = nullptr,
                   const char16_t* name = u"fx.mdl") {
        m_files.PutPath(name, FxModel(parts));
        if (visTracks) {
            CModelSkel* skel = nullptr;
            ModelFileLoad(name, nullptr, &skel);
            skel->m_visTracks.bytes = std::move(visTracks->bytes);
            skel->m_visTracks.offsets = std::move(visTracks->offsets);
            skel->m_visTracks.count = visTracks->count;
        }
        const Coord3f at{};
        HModel model = ModelCreate(name, &at, MDL_CREATE_DRAWN, nullptr);
        m_models.push_back(model);
        return MdlModelFromHandle(model);
    }
    uint32_t Animate(const CModel* m, float seconds, uint32_t flags = 0) {
        m_list.SetCount(0);
        for (HModel model : m_models)
            if (MdlModelFromHandle(model) == m)
                return MdlAnimate(model, seconds, &m_list, flags);
        ADD_FAILURE() << "not a model of the test";
        return 0;
    }
    size_t LogLines(const std::u16string& needle) {
        size_t n = 0;
        for (const std::u16string& line : m_log.DrainText())
            n += line.find(needle) != std::u16string::npos;
        return n;
    }
    static const GrSubmodel& Submodel(const CModel* m, uint32_t index) {
        return IGrModelFromHandle(m->m_grModel)->m_submodel[index];
    }

    CTestClock m_clock{5000};
    CMdlFakeArchive m_files;
    CLogCapture m_log;
    CSndCallLog m_sounds;
    TArray<HGrModel> m_list;
};

TEST_F(MdlEffectObjTest, EffectObjectsAreSubmodelsAfterTheGeosets) {
    FxParts parts;
    parts.cloud = parts.cloth = parts.lightning = parts.streak = true;
    CModel* m = Create(parts);
    ASSERT_EQ(m->m_cloudObjects.Count(), 1u);
    ASSERT_EQ(m->m_clothObjects.Count(), 1u);
    ASSERT_EQ(m->m_lightningObjects.Count(), 1u);
    ASSERT_EQ(m->m_streakObjects.Count(), 1u);
    EXPECT_EQ(MdlCloudSubmodel(m, 0), 1u);
    EXPECT_EQ(MdlClothSubmodel(m, 0), 2u);
    EXPECT_EQ(MdlLightningSubmodel(m, 0), 3u);
    EXPECT_EQ(MdlStreakSubmodel(m, 0), 4u);
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_submodel.Count(), 5u);
    EXPECT_EQ(MdlCloudSubmodel(m, 1), MDL_NO_SUBMODEL);
}

// A combiner that gives the instance one triangle.
bool FxCombineTriangle(CModel* model, uint32_t count, CModelGeom* const* geoms, CModelSkel* const*,
                       uint32_t* out) {
    const Bytes chunk = ExpandedGeometry(OneTriangleGeometry(0, 1));
    model->m_geom->m_texturePaths.Add(u"a.tex", 5);
    ModelLoadGeometryChunk(model->m_geom, chunk.data(), uint32_t(chunk.size()));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = geoms[i]->m_classFlags | 1;
    return true;
}

// A child's surface emitter (kind 2) emits from the geosets of the model it
// is linked to: the child's cloud then holds that graphics model. It lets
// go at the unlink, when the parent goes, and when the parent's geometry is
// replaced (taking the new one); a parent without content gives no source,
// and an emitter of another kind is never bound.
TEST_F(MdlEffectObjTest, SurfaceEmittersOfALinkedChildEmitFromTheParent) {
    FxParts sparks;
    sparks.cloud = true;
    sparks.cloudEmitterKind = MDL_CLOUD_EMITTER_SURFACE;
    CModel* child = Create(sparks, nullptr, u"sparks.mdl");
    FxParts ringParts;
    ringParts.cloud = true;
    CModel* ring = Create(ringParts, nullptr, u"ring.mdl");
    CModel* parent = Create(FxParts{}, nullptr, u"body.mdl");
    ASSERT_NE(child->m_cloudObjects[0].cloud, nullptr);
    // A handle of our own keeps the parent's graphics model readable.
    HGrModel body = HandleAs<HGrModel>(HandleDuplicate(HandleFrom(parent->m_grModel)));
    auto holders = [&] { return IGrModelFromHandle(body)->RefCount(); };
    const uint32_t alone = holders();

    ModelLinkChild(parent, 0x61, child, 0);
    ModelLinkChild(parent, 0x62, ring, 0);
    EXPECT_EQ(child->m_linkParent, parent);
    EXPECT_EQ(holders(), alone + 1);
    ModelUnlinkChild(parent, 0x61, child);
    EXPECT_EQ(holders(), alone);
    EXPECT_EQ(child->m_linkParent, nullptr);

    ModelLinkChild(parent, 0x61, child, 0);
    EXPECT_EQ(holders(), alone + 1);
    HandleClose(HandleFrom(m_models.back()));  // the parent goes; its children stay open
    m_models.pop_back();
    EXPECT_EQ(holders(), alone - 1);
    EXPECT_FALSE(child->m_state & MDL_STATE_LINKED);
    EXPECT_EQ(child->m_linkParent, nullptr);
    HandleClose(HandleFrom(body));

    // A composited parent without geometry yet: no source until combining
    // gives it geosets, then the new graphics model.
    FxParts skeleton;
    skeleton.composited = true;
    m_files.PutPath(u"rig.mdl", FxModel(skeleton));
    const Coord3f at{};
    HModel rigModel = ModelCreateFromSkeleton(u"rig.mdl", &at, 0, nullptr);
    m_models.push_back(rigModel);
    CModel* rig = MdlModelFromHandle(rigModel);
    const uint32_t placeholder = IGrModelFromHandle(rig->m_grModel)->RefCount();
    ModelLinkChild(rig, 0x61, child, 0);
    EXPECT_EQ(IGrModelFromHandle(rig->m_grModel)->RefCount(), placeholder);
    ModelSetCombineProc(FxCombineTriangle);
    const char16_t* files[1] = {u"body.mdl"};
    uint32_t out[1] = {};
    ModelSetGeometryFiles(rigModel, 1, files, out);
    ModelSetCombineProc(nullptr);
    ASSERT_TRUE(rig->m_state & MDL_STATE_CONTENT);
    // As many holders as a built model of its own (the ring's) and the cloud.
    EXPECT_EQ(IGrModelFromHandle(rig->m_grModel)->RefCount(),
              IGrModelFromHandle(ring->m_grModel)->RefCount() + 1);
}

// A cloud the graphics core refuses takes no submodel: the cloth after it
// is submodel 1, and the colours and materials meant for cloths reach it,
// not the lightning behind it.
TEST_F(MdlEffectObjTest, ClothSubmodelsTakeTheirMaterialsAndColours) {
    FxParts parts;
    parts.cloud = parts.cloudRefused = parts.cloth = parts.lightning = true;
    CModel* m = Create(parts);
    m_log.DrainText();
    ASSERT_EQ(MdlCloudSubmodel(m, 0), MDL_NO_SUBMODEL);
    ASSERT_EQ(MdlClothSubmodel(m, 0), 1u);
    ASSERT_EQ(MdlLightningSubmodel(m, 0), 2u);
    // One material index per submodel, for the effects' constants.
    TArray<uint32_t> mtls;
    MdlSubmodelMaterials(m, &mtls);
    EXPECT_EQ(mtls.Count(), IGrModelFromHandle(m->m_grModel)->m_submodel.Count());
    EXPECT_EQ(Submodel(m, 1).material, IGrMaterialFromHandle(m->m_opaqueSet->mtls[0]));
    // Partly transparent: the translucent set's material.
    ModelApplyAlpha(m, 128, MDL_ALPHA_CURRENT);
    EXPECT_EQ(Submodel(m, 1).material, IGrMaterialFromHandle(m->m_translucentSet->mtls[0]));
    ModelApplyAlpha(m, 255, MDL_ALPHA_CURRENT);
    EXPECT_EQ(Submodel(m, 1).material, IGrMaterialFromHandle(m->m_opaqueSet->mtls[0]));
    // The flat view colours the geoset and the cloth, not the lightning.
    const uint32_t lightning = Submodel(m, 2).color;
    ASSERT_EQ(ModelSetMaterialMode(m_models.back(), MODEL_MATERIAL_FLAT_VIEW), 1u);
    EXPECT_EQ(Submodel(m, 1).color, Submodel(m, 0).color);
    EXPECT_NE(Submodel(m, 1).color, MdlDefaultColor(m));
    EXPECT_EQ(Submodel(m, 2).color, lightning);
    // Parameter 0's colour while its rule is in force.
    const float red[4] = {1, 0, 0, 0};
    uint32_t words[4];
    std::memcpy(words, red, sizeof(words));
    ModelSetParam(m_models.back(), 0, words);
    EXPECT_EQ(Submodel(m, 1).color, 0xFFFF0000u);
    EXPECT_EQ(Submodel(m, 2).color, lightning);
}

// At frame steps of 2 ms the clouds run every third frame, with 6 ms.
TEST_F(MdlEffectObjTest, CloudsUpdateEvery500TicksWithTheAccumulatedTime) {
    FxParts parts;
    parts.cloud = true;
    CModel* m = Create(parts);
    HGrCloud cloud = m->m_cloudObjects[0].cloud;
    ASSERT_NE(cloud, nullptr);
    const uint32_t expectedTime[] = {200, 400, 0, 200, 400, 0};
    for (uint32_t frame = 0; frame < 6; ++frame) {
        const uint32_t before = GrCloudGetParticleCount(cloud);
        const uint32_t state = Animate(m, 0.002f);
        EXPECT_EQ(uint32_t(m->m_cloudTime), expectedTime[frame]) << frame;
        EXPECT_TRUE(state & MDL_STATE_CLOUDS_ANIMATE) << frame;
        if (frame % 3 == 2)
            EXPECT_GT(GrCloudGetParticleCount(cloud), before) << frame;  // 6 ms of emission
        else
            EXPECT_EQ(GrCloudGetParticleCount(cloud), before) << frame;
    }
    // The time left is the particles' life; stopping removes the emitters,
    // so the particles only age.
    EXPECT_GT(ModelGetEffectTimeLeft(m_models.back(), 0), 0.9f);
    const float left = ModelGetEffectTimeLeft(m_models.back(), 1);
    const uint32_t count = GrCloudGetParticleCount(cloud);
    for (int i = 0; i < 3; ++i)
        Animate(m, 0.002f);
    EXPECT_LT(ModelGetEffectTimeLeft(m_models.back(), 0), left);
    EXPECT_EQ(GrCloudGetParticleCount(cloud), count);
}

TEST_F(MdlEffectObjTest, CloudScaleRampFromTheSkeletonOrALogLine) {
    FxParts parts;
    parts.cloud = true;
    parts.cloudScaleKey = kFxScaleKey;
    Create(parts);
    EXPECT_EQ(LogLines(u"missing cloud scale anim"), 0u);
    TearDown();
    SetUp();
    parts.cloudScaleKey = 0x999;
    CModel* m = Create(parts);
    EXPECT_EQ(LogLines(u"fx.mdl: missing cloud scale anim"), 1u);
    EXPECT_NE(m->m_cloudObjects[0].cloud, nullptr);  // the cloud keeps its constant scale
}

// A cloth runs reduced away from detail level 1 and full again when the
// model comes back; an animation that keeps the detail (flag 0x2) leaves
// the mode alone.
TEST_F(MdlEffectObjTest, ClothModeFollowsTheDetailLevel) {
    FxParts parts;
    parts.cloth = true;
    CModel* m = Create(parts);
    ASSERT_NE(m->m_clothObjects[0].cloth, nullptr);
    HModel model = m_models.back();
    struct Step {
        float x;
        uint32_t flags;
        bool reduced;
    } steps[] = {{0, 0, false},
                 {600, 0, true},
                 {0, MODEL_ANIMATE_KEEP_DETAIL, true},
                 {0, 0, false},
                 {2000, 0, true}};
    for (const Step& step : steps) {
        MdlSetPosition(model, {step.x, 0, 0}, {0, 1, 0}, {0, 0, -1});
        Animate(m, 0.04f, step.flags);
        EXPECT_EQ((m->m_state2 & MDL_STATE2_CLOTH_REDUCED) != 0, step.reduced) << step.x;
        EXPECT_FALSE(GrClothIsRefused(m->m_clothObjects[0].cloth));
    }
}

TEST_F(MdlEffectObjTest, LightningFiresBetweenEnabledActionPoints) {
    FxParts parts;
    parts.lightning = true;
    CModel* m = Create(parts);
    HGrLightning lightning = m->m_lightningObjects[0].lightning;
    ASSERT_NE(lightning, nullptr);
    for (int i = 0; i < 5; ++i)
        Animate(m, 0.02f);
    EXPECT_GT(GrLightningGetBoltCount(lightning), 0u);
    // Action point 1 (the target) switched off: no bolt fires any more and
    // the living ones die out.
    m->m_actionPoints[1].enabled = 0;
    for (int i = 0; i < 40; ++i)
        Animate(m, 0.02f);
    EXPECT_EQ(GrLightningGetBoltCount(lightning), 0u);
}

TEST_F(MdlEffectObjTest, StreakEmittersDropSectionsAndTakeTheirColourRow) {
    FxParts parts;
    parts.streak = true;
    CModel* m = Create(parts);
    ASSERT_EQ(m->m_streakEmitters.Count(), 1u);
    EXPECT_EQ(m->m_streakEmitters[0].colorRow, 1u);
    ASSERT_GE(m->m_streakEmitters[0].number, 0);
    for (int i = 0; i < 5; ++i)
        Animate(m, 0.02f);
    EXPECT_GT(GrStreakGetSectionCount(m->m_streakObjects[0].streak, 0), 1u);
}

// A model at opacity 128 with a colour-animated geoset gets colours whose
// alpha is scaled by 128/255; without a row only a dirty state writes the
// default colour.
TEST_F(MdlEffectObjTest, SubmodelColoursScaleTheirAlphaByTheOpacity) {
    FxParts parts;
    parts.materialColorKey = kFxColorKey;
    CModel* m = Create(parts);
    ASSERT_TRUE(m->m_state & MDL_STATE_COLORS_ANIMATED);
    Animate(m, 0.01f);
    EXPECT_EQ(Submodel(m, 0).color, 0x80FF0000u);
    ModelApplyAlpha(m, 128, MDL_ALPHA_TARGET);
    Animate(m, 0.01f);
    EXPECT_EQ(Submodel(m, 0).color >> 24, uint32_t(128.0f / 255.0f * 128.0f));
    EXPECT_EQ(Submodel(m, 0).color & 0xFFFFFF, 0xFF0000u);
}

TEST_F(MdlEffectObjTest, ColourRowsAndConstantsOfEveryTableKind) {
    CModelSkel skel(u"tables");
    auto put = [](MdlBlock* block, uint32_t key, const Bytes& elements, uint32_t n) {
        block->offsets.Add(block->bytes.Count());
        Bytes record;
        Put32(record, key);
        Put32(record, n);
        PutBytes(record, elements);
        for (uint8_t b : record)
            block->bytes.Add(b);
        ++block->count;
    };
    Bytes color, scalar, bytes, four;
    PutBytes(color, FxWords({0, 1000, 0x00102030, 0x80506070}));
    PutBytes(scalar, FxWords({0, 1000}));
    PutBytes(scalar, FxFloats({1, 3}));
    PutBytes(bytes, FxWords({0, 1000}));
    bytes.push_back(0);
    bytes.push_back(255);
    PutBytes(four, FxWords({0, 1000}));
    PutBytes(four, FxFloats({0, 0, 0, 0, 4, 8, 12, 16}));
    put(&skel.m_lists40, 7, color, 2);
    put(&skel.m_lists800, 7, scalar, 2);
    put(&skel.m_lists2000, 7, bytes, 2);
    put(&skel.m_lists1000, 7, four, 2);
    struct Case {
        uint32_t flags;
        float lanes[4];
    } cases[] = {
        {MDL_CONST_PRIMARY_TIME | MDL_CONST_SCALAR, {2, 2, 2, 2}},
        {MDL_CONST_PRIMARY_TIME | MDL_CONST_SCALAR | MDL_CONST_COLOR,
         {127 / 255.f, 127 / 255.f, 127 / 255.f, 127 / 255.f}},
        {MDL_CONST_PRIMARY_TIME | MDL_CONST_COLOR,
         {0x30 / 255.f, 0x40 / 255.f, 0x50 / 255.f, 0x40 / 255.f}},
        {MDL_CONST_PRIMARY_TIME, {2, 4, 6, 8}},
    };
    for (const Case& c : cases) {
        const uint32_t row = MdlConstantRow(&skel, c.flags, 7);
        ASSERT_EQ(row, 1u) << c.flags;
        float out[4];
        MdlEvalConstant(&skel, c.flags, row, 500, out);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], c.lanes[k], 1.0f / 255) << c.flags << " lane " << k;
    }
    float none[4] = {9, 9, 9, 9};
    MdlEvalConstant(&skel, 0, 0, 500, none);
    EXPECT_EQ(none[0] + none[1] + none[2] + none[3], 0.0f);
    EXPECT_EQ(MdlConstantRow(&skel, 0, 8), 0u);

    // On the model clock a table runs modulo its span, also across the
    // clock's wrap (2^32 ticks = 4294967296 = 296 mod 1000).
    MdlClockSet(0xFFFFFFFFu);
    const uint32_t wrapped = MdlEvalColorRow(&skel, 1, false, 0, 1);
    MdlClockSet(295);
    EXPECT_EQ(wrapped, MdlEvalColorRow(&skel, 1, false, 0, 1));
    // Without colour tables a row answers white with the alpha scale.
    CModelSkel bare(u"bare");
    EXPECT_EQ(MdlEvalColorRow(&bare, 1, true, 0, 0.5f), 0x7FFFFFFFu);
}

// Track 0 switches geoset 0, light 0, cloud 0 and action point 0: on while
// the key step index's parity differs from the initial state.
TEST_F(MdlEffectObjTest, VisibilityTracksSwitchTheirObjects) {
    struct Case {
        uint32_t initial;
        float seconds;  // the primary time the frame reaches
        bool on;
    } cases[] = {{0, 0.2f, false}, {0, 0.6f, true}, {1, 0.2f, true}, {1, 0.6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " at " << c.seconds);
        FxParts parts;
        parts.cloud = parts.light = true;
        parts.visTracks = 1;
        PutBytes(parts.visObjects, FxWords({4, 0, 0, 1, 0, 2, 0, 3, 0}));
        MdlBlock tracks;
        tracks.offsets.Add(0);
        for (uint8_t b : FxWords({0, 2, c.initial, 0, 50000}))
            tracks.bytes.Add(b);
        tracks.count = 1;
        CModel* m = Create(parts, &tracks);
        Animate(m, c.seconds);
        EXPECT_EQ(Submodel(m, 0).enabled, c.on ? 1u : 0u);
        EXPECT_EQ(m->m_cloudObjects[0].enabled, c.on ? 1u : 0u);
        EXPECT_EQ(m->m_actionPoints[0].enabled, c.on ? 1u : 0u);
        Coord3f diffuse;
        bool lightOn = false;
        GrLightGetState(m->m_lights[0], &diffuse, &lightOn);
        EXPECT_EQ(lightOn, c.on);
        EXPECT_EQ((m->m_visibilityMask & 1) != 0, c.on);
        TearDown();
        SetUp();
    }
}

TEST_F(MdlEffectObjTest, LightAnimationSetsColourAndIntensity) {
    FxParts parts;
    parts.light = true;
    parts.lightAnimCount = 1;
    // Light 1: two colour keys (times in seconds in the file) and one
    // intensity key.
    parts.lightAnims = FxWords({1, 0, 2, 1, 0, 0});
    PutBytes(parts.lightAnims, FxFloats({0, 1}));
    parts.lightAnims.insert(parts.lightAnims.end(), {0, 0, 0, 200, 100, 50});
    PutBytes(parts.lightAnims, FxFloats({0, 3}));
    CModel* m = Create(parts);
    ASSERT_EQ(m->m_lights.Count(), 1u);
    Animate(m, 0.5f);
    // Half way: red 100, green 50, blue 25, each × the intensity 3.
    Coord3f diffuse;
    bool enabled = false;
    GrLightGetState(m->m_lights[0], &diffuse, &enabled);
    EXPECT_NEAR(diffuse.z, 100 * 3 / 255.0f, 1e-5f);
    EXPECT_NEAR(diffuse.y, 50 * 3 / 255.0f, 1e-5f);
    EXPECT_NEAR(diffuse.x, 25 * 3 / 255.0f, 1e-5f);
    EXPECT_TRUE(enabled);
}

}  // namespace
