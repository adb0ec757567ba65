// The quest marker effect: its fade and spring over its second, and the
// frame going away by itself, at once on a step that reaches the end.
#include "Vh/Ui/Game/Compass/CompassQuestEffect.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/CompassSourcesFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Alpha 0 at both ends, never above 0.85; the size grows for half a second
// and then falls back towards nothing.
TEST(CompassQuestEffect, FadesAndSpringsOverOneSecond) {
    CCompassQuestEffectAnim anim;
    EXPECT_EQ(anim.Alpha(), 0u) << "invisible at the start";
    float peak = 0, sizeAtHalf = 0;
    uint32_t maxAlpha = 0;
    // A hundred steps of 0.01 s cover the whole second, so step 50 samples the animation at half
    // time. The peaks are taken after each step, which lets the alpha limit be checked over the
    // entire run and not only at its ends.
    for (int i = 1; i <= 100; ++i) {
        anim.Step(0.01f);
        maxAlpha = std::max(maxAlpha, anim.Alpha());
        peak = std::max(peak, anim.Size());
        if (i == 50) {
            sizeAtHalf = anim.Size();
            // The cast truncates: 0.85 * 255 is 216.75, so the limit is 216, the same number the
            // check on the maximum uses below.
            EXPECT_LE(anim.Alpha(), uint32_t(0.85f * 255)) << "at 0.5 s";
            EXPECT_GT(anim.Alpha(), 200u) << "fully shown mid-way";
        }
    }
    EXPECT_NEAR(anim.Elapsed(), 1.0f, 1e-4);
    EXPECT_EQ(anim.Alpha(), 0u) << "invisible at the end";
    EXPECT_LE(maxAlpha, 216u) << "never more than 0.85 opaque";
    EXPECT_GT(sizeAtHalf, 0.5f) << "grown during the first half second";
    EXPECT_LT(anim.Size(), sizeAtHalf * 0.6f) << "shrinking during the second";
    // The two end angles are in radians: -0.9 pi and 1.5 pi, so the two indices turn in opposite
    // directions.
    EXPECT_NEAR(anim.Angle(0), -2.8274334f, 1e-4);
    EXPECT_NEAR(anim.Angle(1), 4.712389f, 1e-4);
}

class CompassQuestEffectFrame : public CFrameHarness {
protected:
    // Frames are destroyed inside Run, before the harness is torn down. The parent is still 0 if a
    // test stopped before creating it, hence the check.
    void TearDown() override {
        Run([this] {
            if (parent)
                FrameDestroy(parent);
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId parent = 0;
    FrameId effect = 0;
};

TEST_F(CompassQuestEffectFrame, TakesNoMouseAndGoesOnALongStep) {
    Run([this] {
        parent = FrameCreate(0, 0, 1, FrameDefProc, 0, u"Compass");
        const float offset[2] = {0, 0}, size[2] = {200, 200};
        FrameSetRect(parent, offset, size);
        // Static because only its address goes into the creation parameter: the value stays valid
        // after this lambda has returned.
        static const float kScale = 65.0f;
        effect = FrameCreate(parent, 0, 3, CompassQuestEffectProc,
                             reinterpret_cast<uintptr_t>(&kScale), u"Effect");
        const float eo[2] = {10, 10}, es[2] = {65, 65};
        FrameSetRect(effect, eo, es);
        ASSERT_NE(effect, 0u);
        EXPECT_EQ(FrameGetMouseFlags(effect), 0u) << "no mouse input";
    });
    // One and a half times the effect's one-second life, in a single tick.
    Tick(1500);
    Run([this] {
        EXPECT_FALSE(FrameIsValid(effect)) << "a step past the end destroys it at once";
        EXPECT_EQ(FrameGetChild(parent, 3), 0u);
    });
}

// A quest set with the effect gets a 65 x 65 effect child over its marker
// and the quest sound; setting another replaces it, clearing removes it.
TEST_F(CompassQuestEffectFrame, NewQuestMarkerGetsTheEffect) {
    // Declared before the target so that it is destroyed after it.
    CompassSourcesFake fake;
    std::unique_ptr<CCompassTarget> target;
    Run([this, &fake, &target] {
        parent = FrameCreate(0, 0, 1, FrameDefProc, 0, u"Compass");
        const float offset[2] = {0, 0}, size[2] = {256, 256};
        FrameSetRect(parent, offset, size);
        target = std::make_unique<CCompassTarget>(parent, CompassRect{0, 0, 256, 256});
        target->SetQuest(3, CompassVec{0, 1000}, true);
        effect = FrameGetChild(parent, COMPASS_EFFECT_CHILD);
        ASSERT_NE(effect, 0u);
        EXPECT_EQ(FrameGetLayer(effect), 1);
        EXPECT_EQ(fake.sounds, std::vector<uint32_t>{COMPASS_QUEST_SOUND});
        // Gives the marker its place on the disc, which the placement checks after the tick
        // compare with.
        target->Update(CompassVec{0, 0}, CompassVec{0, 1}, CompassVec{0, 1}, 0.016f);
    });
    // Only a tenth of the effect's second, so the frame must still exist afterwards.
    Tick(100);
    Run([this, &target] {
        ASSERT_TRUE(FrameIsValid(effect));
        float at[2] = {0, 0}, dims[2] = {0, 0};
        FrameGetPlacement(effect, at, dims, nullptr, nullptr);
        // The placement is the frame's corner, so half of 65 is added to reach its centre: a
        // marker at x 128 needs the corner at 95.5.
        EXPECT_NEAR(at[0] + 32.5f, target->QuestPoint().x, 0.01f);
        EXPECT_NEAR(at[1] + 32.5f, target->QuestPoint().y, 0.01f);
        EXPECT_EQ(dims[0], 65.0f);

        target->SetQuest(4, CompassVec{0, 500}, true);
        // The replacement uses the same child slot, so only a different frame id tells it from the
        // old one. No tick lies between, so the old frame must already be gone when SetQuest
        // returns.
        const FrameId second = FrameGetChild(parent, COMPASS_EFFECT_CHILD);
        EXPECT_NE(second, effect) << "the previous effect is replaced";
        EXPECT_FALSE(FrameIsValid(effect));
        target->ClearQuest();
        EXPECT_FALSE(FrameIsValid(second));
        EXPECT_EQ(target->GetQuest(), -1);
        // Released here, inside Run and while the parent frame still exists; TearDown destroys the
        // parent later.
        target.reset();
    });
}

}  // namespace
