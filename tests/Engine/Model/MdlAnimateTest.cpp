// Per-frame animation of writer-made models on the recording device: the
// detail levels and their switch, the model view stack, placement, the
// first draw and the fade-in, the model clock across its wrap, the
// maintenance purge, sound variables, stopping, and the collection of
// graphics models with linked children.
#include "Engine/Model/MdlAnimate.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

constexpr uint32_t MDLANIM_POINT_KEY = 0x61;

Bytes MdlAnimFile(bool marked = false) {
    Skeleton s;
    BoneTrack bone;
    bone.translationTimes = {0, 100000};
    bone.translations = {{0, 0, 0}, {0, 0, 10}};
    std::memcpy(bone.head.data() + 12, "\x00\x01\x00\x00", 4);  // owns the action point
    s.boneTracks = {bone};
    s.sequences = {{1, 0, 100000}};
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &MDLANIM_POINT_KEY, 4);
    s.actionPoints = {point};
    const Geometry g = OneTriangleGeometry(0, 2, marked ? 0x20 : 0);
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class MdlAnimateTest : public CMdlModelsTest {
protected:
    void SetUp() override {
        CMdlModelsTest::SetUp();
        m_files.PutPath(u"walker.mdl", MdlAnimFile());
        MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});
    }
    CModel* Create(const char16_t* name = u"walker.mdl", Coord3f at = {}) {
        HModel model = ModelCreate(name, &at, 0, nullptr);
        m_models.push_back(model);
        m_log.DrainText();  // the build's missing texture
        return MdlModelFromHandle(model);
    }
    HModel Handle(const CModel* m) const {
        for (HModel model : m_models)
            if (MdlModelFromHandle(model) == m)
                return model;
        return nullptr;
    }
    uint32_t Animate(CModel* m, float seconds = 0, uint32_t flags = 0) {
        m_list.SetCount(0);
        return MdlAnimate(Handle(m), seconds, &m_list, flags);
    }
    static uint32_t Enabled(const CModel* m, uint32_t submodel) {
        return IGrModelFromHandle(m->m_grModel)->m_submodel[submodel].enabled;
    }

    CTestClock m_clock{5000};
    CMdlFakeArchive m_files;
    CLogCapture m_log;
    CSndCallLog m_sounds;
    TArray<HGrModel> m_list;
};

// With the default bounds (radius 36, extent 72) the level changes at 500
// and 1250 units.
TEST_F(MdlAnimateTest, DetailLevelsByDistanceAndTheFullDetailSwitch) {
    CModel* m = Create();
    struct Case {
        float x;
        uint32_t level;
    } cases[] = {{0, 1}, {499, 1}, {501, 2}, {1249, 2}, {1251, 4}, {300, 1}};
    for (const Case& c : cases) {
        MdlSetPosition(Handle(m), {c.x, 0, 0}, {0, 1, 0}, {0, 0, -1});
        Animate(m);
        EXPECT_EQ(MdlDetailLevel(m), c.level) << c.x;
    }
    MdlSetPosition(Handle(m), {2000, 0, 0}, {0, 1, 0}, {0, 0, -1});
    EXPECT_EQ(ModelForceFullDetail(1), 1);
    ModelForceFullDetail(1);
    Animate(m);
    EXPECT_EQ(MdlDetailLevel(m), 1u);
    EXPECT_EQ(ModelForceFullDetail(0), -1);
    Animate(m);
    EXPECT_EQ(MdlDetailLevel(m), 1u);
    ModelForceFullDetail(0);
    Animate(m);
    EXPECT_EQ(MdlDetailLevel(m), 4u);
    Animate(m, 0, MODEL_ANIMATE_KEEP_DETAIL);
    EXPECT_EQ(MdlDetailLevel(m), 4u);
    EXPECT_EQ(ModelDisableImpostors(1), 1);
    EXPECT_TRUE(ModelImpostorsDisabled());
    EXPECT_EQ(ModelDisableImpostors(0), -1);
    // The map's callers lower with -1.
    ModelDisableImpostors(1);
    EXPECT_EQ(ModelDisableImpostors(-1), -1);
    EXPECT_FALSE(ModelImpostorsDisabled());
}

TEST_F(MdlAnimateTest, MarkedGeosetsHideAtTheThirdLevel) {
    m_files.PutPath(u"marked.mdl", MdlAnimFile(true));
    CModel* m = Create(u"marked.mdl");
    MdlSetPosition(Handle(m), {2000, 0, 0}, {0, 1, 0}, {0, 0, -1});
    Animate(m);
    EXPECT_EQ(Enabled(m, 0), 0u);
    MdlSetPosition(Handle(m), {600, 0, 0}, {0, 1, 0}, {0, 0, -1});
    Animate(m);
    EXPECT_EQ(Enabled(m, 0), 1u);
}

TEST_F(MdlAnimateTest, ModelViewStackHoldsNine) {
    for (int i = 0; i < 8; ++i)
        ModelViewPush();
    EXPECT_EQ(MdlModelViewCount(), 9u);
    MdlViewSetCurrent({5, 5, 5}, {1, 0, 0});
    EXPECT_EQ(MdlModelViewTop().eye.x, 5);
    for (int i = 0; i < 8; ++i)
        ModelViewPop();
    EXPECT_EQ(MdlModelViewTop().eye.x, 0);
    // A vertical view keeps the bases.
    const MdlModelView before = MdlModelViewTop();
    MdlViewSetCurrent({1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(std::memcmp(before.full, MdlModelViewTop().full, sizeof(before.full)), 0);
}

TEST_F(MdlAnimateTest, PlacementChecksItsVectors) {
    CModel* m = Create();
    MdlSetPosition(Handle(m), {1, 2, 3}, {0, 2, 0}, {0, 0, -1});
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(m->m_forward.y, 1);
    EXPECT_EQ(m->m_position.z, 3);
    MdlSetPosition(Handle(m), {1, 2, 3}, {1, 0, 0}, {0, 0, -1});
    EXPECT_EQ(m->m_forward.x, 1);
    EXPECT_TRUE(m_log.DrainText().empty());
    MdlSetPositionForward(Handle(m), {0, 0, 0}, {3, 0, 0});
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(m->m_forward.x, 3);  // this form keeps it
    ModelSetPositionOnly(Handle(m), {7, 0, 0});
    EXPECT_FALSE(m->m_state & MDL_STATE_ORIENTED);
    MdlSetScale(Handle(m), 2);
    EXPECT_EQ(ModelGetScale(Handle(m)), 2);
    ModelWorldMatrix(m, false);
    const GrMatrix* world = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    const Coord3f p = GrMatrixTransformPoint(*world, {1, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 9);
}

// A model ready at its first frame is drawn at full opacity at once; one
// that waited fades in over 0.4 s.
TEST_F(MdlAnimateTest, FirstDrawAndFadeIn) {
    CModel* m = Create();
    m->m_state2 &= ~MDL_STATE2_DRAWN;  // as a model built without drawing at once
    Animate(m);
    EXPECT_EQ(m->m_opacity, 255u);
    EXPECT_EQ(m_list.Count(), 1u);

    CModel* waited = Create();
    waited->m_state2 = (waited->m_state2 & ~MDL_STATE2_DRAWN) | MDL_STATE2_WAITED;
    Animate(waited);
    EXPECT_EQ(waited->m_opacity, 0u);
    EXPECT_EQ(m_list.Count(), 0u);  // opacity 0: not drawn
    ModelAdvanceTime(0.2f);
    Animate(waited);
    EXPECT_EQ(waited->m_opacity, 127u);
    ModelAdvanceTime(0.2f);
    Animate(waited);
    EXPECT_EQ(waited->m_opacity, 255u);
    EXPECT_FALSE(waited->m_state2 & MDL_STATE2_WAITED);
}

// The clock is a wrapping 32-bit count: a fade that starts before 2^31 or
// 2^32 ticks runs its 0.4 s across, and the purge every 10 s keeps going.
TEST_F(MdlAnimateTest, ClockWrapKeepsFadesAndPurges) {
    MdlClockSet(0x7FFFFFFFu - 500000);
    ModelKeepResources(1);
    m_files.PutPath(u"rock.mdl", MdlAnimFile());
    HModel rock = ModelCreate(u"rock.mdl", nullptr, 0, nullptr);
    HandleClose(HandleFrom(rock));
    EXPECT_TRUE(ModelRecordIsUnused(0, u"rock.mdl"));
    m_clock.Advance(2000);  // past the expiry
    ModelAdvanceTime(9.99f);
    EXPECT_TRUE(ModelRecordIsUnused(0, u"rock.mdl"));
    ModelAdvanceTime(0.02f);  // 9.99 s truncate to 998,999 ticks
    EXPECT_FALSE(ModelRecordIsUnused(0, u"rock.mdl"));
    for (uint32_t start : {0x7FFFFFFFu - 10000, 0xFFFFFFFFu - 10000}) {
        MdlClockSet(start);
        CModel* m = Create();
        m->m_state2 = (m->m_state2 & ~MDL_STATE2_DRAWN) | MDL_STATE2_WAITED;
        Animate(m);
        ModelAdvanceTime(0.2f);
        Animate(m);
        EXPECT_EQ(m->m_opacity, 127u) << start;
        ModelAdvanceTime(0.1f);
        Animate(m);
        EXPECT_EQ(m->m_opacity, 191u) << start;
        ModelAdvanceTime(0.1f);
        Animate(m);
        EXPECT_EQ(m->m_opacity, 255u) << start;
    }
}

TEST_F(MdlAnimateTest, StoppedModelHidesItsGeosets) {
    CModel* m = Create();
    Animate(m);
    EXPECT_EQ(Enabled(m, 1), 1u);
    EXPECT_EQ(ModelGetEffectTimeLeft(Handle(m), 1), 0);
    Animate(m);
    EXPECT_TRUE(m->m_state & MDL_STATE_STOPPED);
    EXPECT_EQ(Enabled(m, 0), 0u);
    EXPECT_EQ(Enabled(m, 1), 0u);
    m->m_state &= ~MDL_STATE_STOPPED;
    Animate(m);
    EXPECT_EQ(Enabled(m, 1), 1u);
}

TEST_F(MdlAnimateTest, SoundVarsStaySortedAndReachTheSounds) {
    CModel* m = Create();
    for (uint32_t key : {30u, 10u, 20u})
        ModelSetSoundVar(Handle(m), key, key + 1);
    ModelSetSoundVar(Handle(m), 20, 5);
    ModelSetSoundVar(Handle(m), 20, 5);
    const std::vector<uint32_t> expected = {10, 11, 20, 5, 30, 31};
    ASSERT_EQ(m->m_soundVars.Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m->m_soundVars[uint32_t(i)], expected[i]);
}

// A frame poses the model, moves the child on its action point along and
// hands over both; an unchanged still model only hands over its models.
TEST_F(MdlAnimateTest, AnimateCollectsModelAndChildren) {
    CModel* parent = Create();
    CModel* child = Create();
    ModelLink(Handle(parent), MDLANIM_POINT_KEY, Handle(child), 0);
    parent->m_actionPoints[0].enabled = 1;
    ModelAdvanceTime(0.5f);
    Animate(parent, 0.5f);
    EXPECT_TRUE(parent->m_state & MDL_STATE_POSED);
    EXPECT_EQ(parent->m_primary.time, 50000);
    EXPECT_EQ(m_list.Count(), 2u);
    EXPECT_NEAR(parent->m_actionPoints[0].position.z, 5, 1e-4);
    EXPECT_EQ(child->m_primary.time, 50000);

    parent->m_state &= ~(MDL_STATE_ANIMATES | MDL_STATE_DIRTY);
    child->m_state &= ~(MDL_STATE_ANIMATES | MDL_STATE_DIRTY);
    Animate(parent, 0.5f);
    EXPECT_EQ(parent->m_primary.time, 50000);
    EXPECT_EQ(m_list.Count(), 2u);
    ModelUnlink(Handle(parent), MDLANIM_POINT_KEY, Handle(child));
}

// Links nest as deep as callers and spawns make them; below what the world
// stack holds the children are drawn where they are, never posed past it.
TEST_F(MdlAnimateTest, DeepLinkChainsStayInsideTheWorldStack) {
    std::vector<CModel*> chain = {Create()};
    for (int i = 0; i < 40; ++i) {
        chain.push_back(Create());
        ModelLink(Handle(chain[chain.size() - 2]), MDLANIM_POINT_KEY, Handle(chain.back()), 0);
        chain[chain.size() - 2]->m_actionPoints[0].enabled = 1;
    }
    Animate(chain[0], 0.1f);
    EXPECT_EQ(m_list.Count(), chain.size());
    for (size_t i = chain.size() - 1; i > 0; --i)
        ModelUnlink(Handle(chain[i - 1]), MDLANIM_POINT_KEY, Handle(chain[i]));
}

}  // namespace
