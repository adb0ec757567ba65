// Character shadows on the recording device with render targets: the pool
// by quality, ranking with its fading transitions, the priority shadow,
// too large casters, the distance fade, destruction during a transition and
// a quality change during one; a texture shadow's passes on the device and
// the projection resources by quality.
#include "Engine/Gr/Ddi.h"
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

// A texture shadow's frame on the device: the silhouette pass (white fog,
// the shared target with its depth, the inset viewport, cleared black, the
// caster drawn), the fog restored, the copy pass into the slot texture
// (one quad), and the frame's own target again. The overlay grows with
// the caster's extent: its radius at once, its height the next frame, and
// then it reaches along +x, away from the sun.
TEST_F(AvShadowTest, TextureShadowDrawsTheSilhouetteAndCopiesItIntoItsSlot) {
    const HShadow shadow = Create(100);
    Rank();
    ASSERT_EQ(AvShadowGetSlot(shadow), 0);
    ASSERT_TRUE(AvShadowHasProjection());
    uint32_t sharedTarget = DDI_INVALID_ID;
    for (int frame = 0; frame < 3; ++frame) {
        recorder.Clear();
        bool drawn = false;
        AvShadowUpdate(shadow, m_casters[0], m_at[0], 0, 0.1f, 1, 0, &drawn);
        GrDeviceEndFrame(m_device);
        EXPECT_TRUE(drawn);
        std::vector<uint32_t> passes;  // fog, target, viewport, clear, draw
        for (size_t i = 0; i < recorder.Count(); ++i) {
            const uint32_t type = recorder[i].type;
            if (type == DDI_CMD_SET_FOG || type == DDI_CMD_SET_RENDER_TARGET ||
                type == DDI_CMD_SET_VIEWPORT || type == DDI_CMD_CLEAR ||
                (type == DDI_CMD_DRAW_GEOSET && (passes.empty() || passes.back() != type)))
                passes.push_back(type);
        }
        ASSERT_EQ(passes, (std::vector<uint32_t>{
                              DDI_CMD_SET_FOG, DDI_CMD_SET_RENDER_TARGET, DDI_CMD_SET_VIEWPORT,
                              DDI_CMD_CLEAR, DDI_CMD_DRAW_GEOSET, DDI_CMD_SET_FOG,
                              DDI_CMD_SET_RENDER_TARGET, DDI_CMD_SET_VIEWPORT, DDI_CMD_CLEAR,
                              DDI_CMD_DRAW_GEOSET, DDI_CMD_SET_RENDER_TARGET}))
            << frame;
        const size_t fog = recorder.Find(DDI_CMD_SET_FOG);
        const auto white = recorder.As<DdiCmdSetFog>(fog);
        EXPECT_EQ(white.color, 0xffffffffu);
        EXPECT_FLOAT_EQ(white.start, 1.0f / 1024);
        EXPECT_FLOAT_EQ(white.end, 1.0009766f);
        const size_t first = recorder.Find(DDI_CMD_SET_RENDER_TARGET);
        const auto silhouette = recorder.As<DdiCmdSetRenderTarget>(first);
        EXPECT_NE(silhouette.colorId, DDI_INVALID_ID);
        EXPECT_NE(silhouette.useDepthBuffer, 0u);
        const auto inset =
            recorder.As<DdiCmdSetViewport>(recorder.Find(DDI_CMD_SET_VIEWPORT, first));
        EXPECT_NEAR(inset.x0, 0.0101562, 1e-6);
        EXPECT_NEAR(inset.y1, 0.9898437, 1e-6);
        const auto clear = recorder.As<DdiCmdClear>(recorder.Find(DDI_CMD_CLEAR, first));
        EXPECT_EQ(clear.flags, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH);
        EXPECT_EQ(clear.color, 0u);
        EXPECT_NE(recorder.As<DdiCmdSetFog>(recorder.Find(DDI_CMD_SET_FOG, fog + 1)).color,
                  0xffffffffu)
            << "the frame's fog again";
        const size_t second = recorder.Find(DDI_CMD_SET_RENDER_TARGET, first + 1);
        const auto slot = recorder.As<DdiCmdSetRenderTarget>(second);
        EXPECT_NE(slot.colorId, silhouette.colorId) << "the slot texture";
        EXPECT_NE(slot.colorId, DDI_INVALID_ID);
        EXPECT_EQ(
            recorder.As<DdiCmdSetRenderTarget>(recorder.Find(DDI_CMD_SET_RENDER_TARGET, second + 1))
                .colorId,
            DDI_INVALID_ID)
            << "the frame's target again";
        if (frame == 0)
            sharedTarget = silhouette.colorId;
        EXPECT_EQ(silhouette.colorId, sharedTarget) << "the shared target is made once";
        EXPECT_TRUE(recorder.violations.empty()) << recorder.violations.front();
    }
    ASSERT_NE(AvShadowGetOverlay(shadow), nullptr);
    const MathRect rect = MapOverlayGetInfo(AvShadowGetOverlay(shadow)).rect;
    EXPECT_GT(rect.bottom, 10.0f) << "the caster's radius and the margin";
    EXPECT_FLOAT_EQ(rect.left, -rect.bottom);
    EXPECT_FLOAT_EQ(rect.top, -rect.bottom);
    EXPECT_GT(rect.right, rect.bottom + 5) << "stretched along +x by the caster's height";
}

// Once its resources are made, a texture shadow's frame (the caster's
// draw list, the silhouette pass, the copy, their flushes) takes nothing
// from the heap.
TEST_F(AvShadowTest, TextureShadowFramesAllocateNothingOnceWarm) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    const HShadow shadow = Create(100);
    Rank();
    ASSERT_EQ(AvShadowGetSlot(shadow), 0);
    // The recorder's own notes are not the product's: no call trace, and no
    // frame end (whose statistics graph it keeps).
    recorder.traceCalls = false;
    const auto frame = [&] {
        recorder.Clear();
        AvShadowUpdate(shadow, m_casters[0], m_at[0], 0, 0.1f, 1, 0, nullptr);
    };
    for (int i = 0; i < 20; ++i)
        frame();
    CAllocCount count;
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(count.Count(), 0u);
}

// A shadow that takes a free slot at its creation and later gives it to
// nearer ones shows its blob without the heap: the blob's overlay was made
// with it (hidden while it held the slot).
TEST_F(AvShadowTest, AShadowMadeWithASlotTurnsBlobWithoutAllocating) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    AvShadowSetQuality(3);  // nine slots
    Create(200);
    Rank();
    const HShadow later = Create(300);
    ASSERT_GE(AvShadowGetSlot(later), 0) << "a free slot at once";
    for (int i = 1; i <= 8; ++i)
        Create(float(10 * i));
    recorder.traceCalls = false;
    for (int i = 0; i < 3 && AvShadowGetSlot(later) >= 0; ++i) {
        recorder.Clear();
        Rank();
    }
    ASSERT_EQ(AvShadowGetSlot(later), -1);
    CAllocCount count;
    for (int i = 0; i < 3; ++i)
        AvShadowUpdate(later, m_casters[1], m_at[1], 0, 0.1f, 1, 0, nullptr);
    EXPECT_EQ(count.Count(), 0u);
    EXPECT_NE(AvShadowGetOverlay(later), nullptr) << "its blob";
}

// The projection resources live with a texture-shadow quality: none at 0
// and 1, made again above, released at shutdown; blob shadows draw nothing
// into targets.
TEST_F(AvShadowTest, ProjectionResourcesFollowTheQuality) {
    EXPECT_TRUE(AvShadowHasProjection());
    AvShadowSetQuality(1);
    EXPECT_FALSE(AvShadowHasProjection());
    const HShadow shadow = Create(100);
    Rank();
    recorder.Clear();
    bool drawn = true;
    AvShadowUpdate(shadow, m_casters[0], m_at[0], 0, 0.1f, 1, 0, &drawn);
    GrDeviceEndFrame(m_device);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(recorder.Find(DDI_CMD_SET_RENDER_TARGET), recorder.Count());
    AvShadowSetQuality(4);
    EXPECT_TRUE(AvShadowHasProjection());
    AvShadowShutdown();
    EXPECT_FALSE(AvShadowHasProjection());
    AvShadowInit();
    EXPECT_TRUE(AvShadowHasProjection());
}

// Without the blob art (missing from the archive) a texture shadow that
// turns into a blob drops its overlay (before, setting the missing art on
// it asserted); made a texture shadow again it shows its slot.
class AvShadowNoBlobArtTest : public AvShadowTest {
protected:
    void SetUp() override {
        recorder.caps = 0x100000;  // render targets
        CAvWorldTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        m_files.PutPath(u"shadow.mdl", AvViewModelFile());
        AvShadowSetQuality(2);
        AvShadowInit();
        m_log.DrainText();
    }
};

TEST_F(AvShadowNoBlobArtTest, ATextureShadowTurnedBlobDropsItsOverlay) {
    const HShadow far = Create(300);
    Rank();
    AvShadowUpdate(far, m_casters[0], m_at[0], 0, 0.1f, 1, 0, nullptr);
    AvShadowUpdate(far, m_casters[0], m_at[0], 0, 0.1f, 1, 0, nullptr);
    ASSERT_EQ(AvShadowGetSlot(far), 0);
    ASSERT_NE(AvShadowGetOverlay(far), nullptr);
    Create(100);
    Rank();
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(AvShadowGetOverlay(far), nullptr) << "no blob art to show";
    AvShadowSetQuality(1);
    AvShadowSetQuality(2);
    m_at[0] = Coord3f{50, 0, 0};
    Rank();  // the ranking sees the new place from the next frame on
    Rank();
    EXPECT_EQ(Slots(), (std::vector<int32_t>{0, -1}));
    AvShadowUpdate(far, m_casters[0], m_at[0], 0, 0.1f, 1, 0, nullptr);
    EXPECT_NE(AvShadowGetOverlay(far), nullptr) << "its slot shown again";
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
