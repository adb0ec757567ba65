// Character shadows on the recording device with render targets: the pool
// by quality, ranking with its fading transitions, the priority shadow,
// too large casters, the distance fade, destruction during a transition and
// a quality change during one.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace IAgentView;

class AvShadowTest : public CAvWorldTest {
protected:
    void SetUp() override {
        recorder.caps = 0x100000;  // render targets
        CAvWorldTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        m_files.PutPath(u"shadow.mdl", AvViewModelFile());
        m_archive.Put(9087, 0, TgaFile(4, 4, TgaPattern(4, 4)));
        AvShadowSetQuality(2);
        AvShadowInit();
    }
    void TearDown() override {
        for (HShadow shadow : m_shadows)
            HandleClose(HandleFrom(shadow));
        AvShadowShutdown();
        AvShadowSetQuality(3);
        for (HModel model : m_casters)
            HandleClose(HandleFrom(model));
        CAvWorldTest::TearDown();
    }
    HShadow Create(float x, bool priority = false, float scale = 1) {
        const Coord3f at{x, 0, 0};
        HModel model = ModelCreate(u"shadow.mdl", &at, 0, nullptr);
        ModelSetScale(model, scale);
        m_casters.push_back(model);
        m_at.push_back(at);
        m_shadows.push_back(AvShadowCreate(model, at, priority));
        return m_shadows.back();
    }
    // Proximity, the fade-out of 0.25 s, the swap.
    void Rank() {
        AvShadowUpdateProximity();
        for (size_t i = 0; i < m_shadows.size(); ++i)
            AvShadowUpdate(m_shadows[i], m_casters[i], m_at[i], 0, 0.3f, 1, 0, nullptr);
        AvShadowFinishTransitions(0.3f);
    }
    std::vector<int32_t> Slots() const {
        std::vector<int32_t> out;
        for (HShadow shadow : m_shadows)
            out.push_back(AvShadowGetSlot(shadow));
        return out;
    }

    CUiModelArchive m_archive;
    std::vector<HShadow> m_shadows;
    std::vector<HModel> m_casters;
    std::vector<Coord3f> m_at;
};

TEST_F(AvShadowTest, Quality2GivesTheOneTextureToTheNearestOrThePriorityShadow) {
    Create(500);
    Create(100);
    Create(300);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, -1, -1})) << "blobs until ranked";
    Rank();
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, -1}));
    Create(900, true);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, -1, -1, 0})) << "at once, without fading";

    for (uint32_t quality : {0u, 1u}) {
        AvShadowSetQuality(quality);
        Rank();
        EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, -1, -1, -1})) << quality;
    }
}

// The caster's model is 20 wide and 40 tall: at scale 5 its height of 200
// is too much for a texture.
TEST_F(AvShadowTest, TooLargeCasterIsAlwaysABlob) {
    Create(100, false, 5);
    Create(200, false, 4.9f);
    Rank();
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0}));
}

TEST_F(AvShadowTest, HalfStrengthAt1250Of1500) {
    const HShadow near = Create(100, false, 1);
    const HShadow far = Create(200, false, 1);
    AvShadowSetQuality(0);
    AvShadowUpdate(near, m_casters[0], Coord3f{100, 0, 0}, 0, 0.1f, 1, 500, nullptr);
    AvShadowUpdate(far, m_casters[1], Coord3f{200, 0, 0}, 0, 0.1f, 1, 1250, nullptr);
    ASSERT_TRUE(AvShadowGetOverlay(near) && AvShadowGetOverlay(far));
    const uint32_t full = MapOverlayGetInfo(AvShadowGetOverlay(near)).color & 0xff;
    const uint32_t half = MapOverlayGetInfo(AvShadowGetOverlay(far)).color & 0xff;
    EXPECT_NEAR(double(half), full / 2.0, 1.0);
    AvShadowUpdate(far, m_casters[1], Coord3f{200, 0, 0}, 0, 0.1f, 1, 1500, nullptr);
    EXPECT_EQ(MapOverlayGetInfo(AvShadowGetOverlay(far)).color & 0xff, 0u);
}

// A shadow closed while it fades out leaves the transition and gives its
// slot back: the next in line takes it.
TEST_F(AvShadowTest, DestroyedDuringATransitionReturnsItsSlot) {
    Create(300);
    Rank();
    ASSERT_EQ(Slots(), (std::vector<int32_t>{0}));
    Create(100);
    AvShadowUpdateProximity();  // both start to fade
    HandleClose(HandleFrom(m_shadows[0]));
    m_shadows.erase(m_shadows.begin());
    HandleClose(HandleFrom(m_casters[0]));
    m_casters.erase(m_casters.begin());
    m_at.erase(m_at.begin());
    AvShadowUpdate(m_shadows[0], m_casters[0], Coord3f{100, 0, 0}, 0, 0.3f, 1, 0, nullptr);
    AvShadowFinishTransitions(0.3f);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{0}));
}

// A quality change while transitions are pending cancels them: every
// shadow is a blob until the next proximity pass.
TEST_F(AvShadowTest, QualityChangeCancelsTransitions) {
    Create(300);
    Rank();
    Create(100);
    AvShadowUpdateProximity();
    AvShadowSetQuality(3);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, -1}));
    AvShadowFinishTransitions(1);
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, -1}));
    Rank();
    EXPECT_EQ(Slots(), (std::vector<int32_t>{7, 8})) << "the highest free index first";
}

// Characters walking back and forth over the shadow distance drop and
// make their shadows again and again: once the ranking holds them, a
// dropped shadow's record serves the next one without the heap (here
// without blob art: a blob's ground overlay is made with its shadow).
class AvShadowRecordTest : public AvShadowTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_files.PutPath(u"shadow.mdl", AvViewModelFile());
        AvShadowSetQuality(1);
        AvShadowInit();
    }
};

TEST_F(AvShadowRecordTest, RemadeShadowsAllocateNothing) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    Create(300);
    Create(500);
    HModel model = m_casters[0];
    const Coord3f at{700, 0, 0};
    HandleClose(HandleFrom(AvShadowCreate(model, at, false)));
    CAllocCount count;
    for (int i = 0; i < 20; ++i) {
        HShadow shadow = AvShadowCreate(model, at, false);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(AvShadowGetSlot(shadow), -1);
        HandleClose(HandleFrom(shadow));
    }
    EXPECT_EQ(count.Count(), 0u);
}

}  // namespace
