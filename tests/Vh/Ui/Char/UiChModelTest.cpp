// The preview character on writer-made composite data and the model fake:
// the reference count (the composite, its model and the controlled player
// gone with the last reference), seeded sequences and the one random
// phase, the fade by the seconds each update is given, appearance changes
// in place and anew with the height extent, highlight, equipment, the prop
// link, and the empty preview of missing composite data.
#include "Vh/Ui/Char/UiChModel.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t kChModelIdle = 0x8985fc38;
constexpr uint32_t kChModelOther = 0x7f6faa22;
constexpr uint32_t kChModelSword = 41;
constexpr uint32_t kChModelPropFile = 7300;
constexpr uint32_t kChModelPropKey = 0x1234;

// A graphics model of the test's own: what the body hands out to draw.
class CChModelGraphics : public CHandleObject {};

class UiChModelTest : public CCpsTest {
protected:
    void SetUp() override {
        CCpsTest::SetUp();
        // A property context of the test's own (the random source's).
        CGameThread::Stop();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        RandomSetSeed(17, 29);
        m_graphics = HandleAs<HGrModel>(
            HandleCreate(new CChModelGraphics, "HGrModelTest", HandleKey("chgm")));
        // The preview skeleton: the idle in two variants of 1 and 3 seconds
        // and one other sequence; 70 units high.
        CModelFake::File body;
        body.sequences = {{kChModelIdle, 1.0f}, {kChModelIdle, 3.0f}, {kChModelOther, 2.0f}};
        body.graphics = {m_graphics};
        body.upper = -70.0f;
        body.lower = 0.0f;
        for (uint32_t file : {CPS_SKELETON_2_FILE, CPS_FEMALE_SKELETON_2_FILE})
            models.AddFile(CpsPath(file), body);
        Item(kChModelSword, 7200, 2);
        LinkFile(7200);
    }
    void TearDown() override {
        HandleClose(HandleFrom(m_graphics));
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGameThread::EndAfterOwnContext();
        CCpsTest::TearDown();
    }
    CModelFake::CModel* Body(const CUiChModel* preview) {
        return models.Get(preview->Model());
    }

    PropContext* m_props = nullptr;
    HGrModel m_graphics = nullptr;
};

TEST_F(UiChModelTest, LastReferenceClosesCompositeModelAndControlledPlayer) {
    const unsigned before = models.LiveModels();
    CUiChModel* preview = CUiChModel::New();
    EXPECT_EQ(preview->RefCount(), 1u);
    EXPECT_EQ(preview->Model(), nullptr) << "nothing before an appearance";
    preview->Update(0.1f);
    preview->SetAppearance(CPS_APPEARANCE);
    ASSERT_NE(preview->Model(), nullptr);
    EXPECT_EQ(Body(preview)->name, CpsPath(CPS_SKELETON_2_FILE)) << "the preview skeleton";
    preview->MakeCurrent();
    EXPECT_EQ(CUiChModel::Current(), preview);
    CompositeSummary summary{};
    EXPECT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, CPS_APPEARANCE);

    preview->AddRef();
    preview->Release();
    EXPECT_GT(models.LiveModels(), before) << "a holder is left";
    preview->Update(0.1f);
    EXPECT_EQ(preview->FrameModelCount(), 1u);
    preview->Release();
    EXPECT_EQ(models.LiveModels(), before);
    EXPECT_EQ(CUiChModel::Current(), nullptr);
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary)) << "the controlled player dropped";
}

// Each frame's drawn models are held by one reference each: a model drawn
// again keeps its reference, one no longer drawn gives it back.
TEST_F(UiChModelTest, FrameModelsHoldOneReferenceEach) {
    CUiChModel* preview = CUiChModel::New();
    preview->SetAppearance(CPS_APPEARANCE);
    ASSERT_NE(preview->Model(), nullptr);
    CHandleObject* graphics = HandleGetObject(HandleFrom(m_graphics), HandleKey("chgm"));
    const uint32_t alone = graphics->RefCount();
    TArray<HGrModel> drawn;
    for (int frame = 0; frame < 3; ++frame) {
        drawn.Trim(0);
        preview->Update(0.1f, &drawn);
        ASSERT_EQ(drawn.Count(), 1u);
        EXPECT_TRUE(HandleSameObject(HandleFrom(drawn[0]), HandleFrom(m_graphics)));
        EXPECT_EQ(graphics->RefCount(), alone + 1) << "frame " << frame;
    }
    // The body hands out another model: the old one's reference goes.
    HGrModel other =
        HandleAs<HGrModel>(HandleCreate(new CChModelGraphics, "HGrModelTest", HandleKey("chgm")));
    CModelFake::File body = *Body(preview)->file;
    body.graphics = {other};
    models.AddFile(Body(preview)->name, body);
    drawn.Trim(0);
    preview->Update(0.1f, &drawn);
    ASSERT_EQ(drawn.Count(), 1u);
    EXPECT_TRUE(HandleSameObject(HandleFrom(drawn[0]), HandleFrom(other)));
    EXPECT_EQ(graphics->RefCount(), alone);
    preview->Release();
    HandleClose(HandleFrom(other));
}

// The same seed gives the same sequence variant and phase; the phase is
// drawn once after RandomizePhase, in the sequence's first half.
TEST_F(UiChModelTest, SeededSequencesAndOneRandomPhase) {
    CUiChModel* preview = CUiChModel::New();
    preview->SetAppearance(CPS_APPEARANCE);
    // Slot 1's list of one draws once, then the variant.
    RandomSetSeed(3, 4);
    const uint32_t candidateDraw = RandomGetUnsigned();
    (void)candidateDraw;
    const uint32_t variant = RandomGetUnsigned() % 2;
    const uint32_t phaseDraw = RandomGetUnsigned() % 50;
    RandomSetSeed(3, 4);
    preview->PlaySequence(CHMODEL_IDLE_SLOT, 0);
    EXPECT_EQ(preview->SequenceIndex(), variant);
    const float duration = variant ? 3.0f : 1.0f;
    EXPECT_EQ(Body(preview)->played.back(), std::make_pair(variant, 0u));

    preview->RandomizePhase();
    TArray<HGrModel> drawn;
    preview->Update(0.1f, &drawn);
    const float phase = float(phaseDraw) * 0.01f * duration;
    ASSERT_EQ(Body(preview)->animations.size(), 1u);
    EXPECT_FLOAT_EQ(Body(preview)->animations[0].seconds, phase);
    EXPECT_FLOAT_EQ(preview->SequenceTime(), phase);
    EXPECT_LT(phase, duration / 2);
    EXPECT_EQ(drawn.Count(), 1u);
    preview->Update(0.1f);
    EXPECT_FLOAT_EQ(Body(preview)->animations[1].seconds, 0.1f) << "only once";

    // An empty slot plays one of slot 1's sequences; another slot its own.
    preview->SetSequences(0, 0, nullptr);
    preview->PlaySequence(0, 0);
    EXPECT_LT(preview->SequenceIndex(), 2u);
    const uint32_t other = kChModelOther;
    preview->SetSequences(3, 1, &other);
    preview->PlaySequence(3, 0);
    EXPECT_EQ(preview->SequenceIndex(), 2u);
    EXPECT_FLOAT_EQ(preview->SequenceTime(), 0.0f);
    preview->Release();
}

// Opacity moves 4 per second toward its target; at 0 the time still runs
// but nothing is animated or drawn.
TEST_F(UiChModelTest, FadeFollowsTheSecondsGiven) {
    CUiChModel* preview = CUiChModel::New();
    preview->SetAppearance(CPS_APPEARANCE);
    preview->FadeTo(0);
    const struct {
        float seconds;
        uint8_t opacity;
        size_t animations;
        uint32_t drawn;
    } steps[] = {{0.1f, 153, 1, 1}, {0.1f, 51, 2, 1}, {0.1f, 0, 2, 0}, {0.5f, 0, 2, 0}};
    for (const auto& step : steps) {
        const float before = preview->SequenceTime();
        preview->Update(step.seconds);
        EXPECT_EQ(Body(preview)->opacity, step.opacity);
        EXPECT_EQ(Body(preview)->animations.size(), step.animations);
        EXPECT_EQ(preview->FrameModelCount(), step.drawn);
        EXPECT_FLOAT_EQ(preview->SequenceTime(), before + step.seconds);
    }
    preview->FadeTo(1);
    preview->Update(0.125f);
    EXPECT_EQ(Body(preview)->opacity, 128);
    EXPECT_EQ(preview->FrameModelCount(), 1u);
    preview->Release();
}

// An appearance the composite takes in place keeps model and animation; a
// new sex needs a new composite, whose model restarts the idle without a
// cross-fade. The height extent spans the smallest to the largest body
// and leaves the appearance as it was.
TEST_F(UiChModelTest, AppearanceInPlaceOrAnewAndTheHeightExtent) {
    CUiChModel* preview = CUiChModel::New();
    float extent[2] = {1, 1};
    float height = 1;
    preview->GetHeightExtent(extent, &height);
    EXPECT_EQ(extent[0], 0.0f);
    EXPECT_EQ(height, 0.0f);
    preview->SetAppearance(CPS_APPEARANCE);
    const HModel first = preview->Model();
    EXPECT_EQ(Body(preview)->played.size(), 1u);
    preview->SetAppearance(CPS_APPEARANCE | 3u << 10);  // another hair colour
    EXPECT_EQ(preview->Model(), first);
    EXPECT_EQ(Body(preview)->played.size(), 1u) << "not restarted";

    preview->Update(0.1f);
    preview->GetHeightExtent(extent, &height);
    EXPECT_GT(height, 0.0f);
    EXPECT_LT(extent[0], extent[1]);
    EXPECT_EQ(preview->Appearance(), CPS_APPEARANCE | 3u << 10);

    preview->SetAppearance(CPS_APPEARANCE | 1);  // female
    ASSERT_NE(preview->Model(), nullptr);
    EXPECT_EQ(Body(preview)->name, CpsPath(CPS_FEMALE_SKELETON_2_FILE));
    EXPECT_EQ(Body(preview)->played.back().second, CHMODEL_PLAY_RESTART);
    EXPECT_EQ(preview->FrameModelCount(), 0u) << "last frame's models dropped";
    preview->Release();
}

TEST_F(UiChModelTest, HighlightEquipmentAndTheLinkedProp) {
    CUiChModel* preview = CUiChModel::New();
    preview->SetAppearance(CPS_APPEARANCE);
    preview->SetHighlight(true);
    EXPECT_EQ(Body(preview)->effects, std::vector<uint32_t>{CHMODEL_HIGHLIGHT_EFFECT});
    preview->SetHighlight(false);
    EXPECT_TRUE(Body(preview)->effects.empty());

    preview->SetEquipment(kChModelSword, 0);
    EXPECT_EQ(CompositeGetSlotItemId(CompositeFromPlayer(preview->Composite()), 0), kChModelSword);

    CModelFake::File prop;
    prop.attachKey = kChModelPropKey;
    models.AddFile(CpsPath(kChModelPropFile), prop);
    preview->Link(kChModelPropFile);
    ASSERT_NE(preview->Linked(), nullptr);
    EXPECT_EQ(Body(preview)->children,
              (std::vector<std::pair<uint32_t, HModel>>{{kChModelPropKey, preview->Linked()}}));
    preview->Release();

    CUiChModel* unloaded = CUiChModel::New();
    unloaded->SetAppearance(CPS_APPEARANCE);
    prop.loaded = false;
    models.AddFile(CpsPath(kChModelPropFile + 1), prop);
    unloaded->Link(kChModelPropFile + 1);
    EXPECT_EQ(unloaded->Linked(), nullptr) << "not loaded: dropped";
    EXPECT_TRUE(Body(unloaded)->children.empty());
    unloaded->Release();
}

// Composite data without the preview's skeleton (missing or damaged
// downloads): one line, no model, and every later call is harmless.
TEST_F(UiChModelTest, MissingCompositeDataLeavesTheSlotWithoutAModel) {
    CompositeDataFree();
    CUiChModel* preview = CUiChModel::New();
    CLogCapture log;
    preview->SetAppearance(CPS_APPEARANCE);
    EXPECT_TRUE(log.Contains(u"Character preview: no model for appearance"));
    EXPECT_EQ(preview->Model(), nullptr);
    EXPECT_EQ(preview->Composite(), nullptr);
    preview->MakeCurrent();
    preview->Update(0.1f);
    preview->SetEquipment(kChModelSword, 0);
    preview->DressStarter(1, 3);
    preview->AddItem(CPS_ITEM_A, 0, 0);
    preview->ClearItems();
    preview->Link(kChModelPropFile);
    float extent[2] = {1, 1};
    preview->GetHeightExtent(extent, nullptr);
    EXPECT_EQ(extent[1], 0.0f);
    EXPECT_EQ(preview->FrameModelCount(), 0u);
    preview->Release();
}

}  // namespace
