// The decal store (filled through its test door) over the null map's
// overlays: the phases of both classes by age and removal by swap.
#include "Engine/Gr/GrBuild.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kDecalAll =
    AV_DECAL_SHOW_PENDING | AV_DECAL_FADE_IN | AV_DECAL_FADE_OUT | AV_DECAL_SCALE_RAMP;

class AvDecalTest : public CAvWorldTest {
protected:
    void TearDown() override {
        AvDecalShutdown();
        for (HMapOverlay overlay : m_kept)
            HandleClose(HandleFrom(overlay));
        CAvWorldTest::TearDown();
    }
    // A hidden, transparent overlay in the store; the test keeps a handle.
    HMapOverlay Insert(uint32_t decalClass, uint32_t phases = kDecalAll) {
        HGrTexture texture = GrTextureCreateSolid(0xFFFFFFFF);
        HMapOverlay overlay = MapOverlayCreateSized(10, 1, &texture, nullptr);
        HandleClose(HandleFrom(texture));
        MapOverlayHide(overlay);
        MapOverlaySetAlpha(overlay, 0);
        m_kept.push_back(HandleAs<HMapOverlay>(HandleDuplicate(HandleFrom(overlay))));
        AvDecalTestInsert(decalClass, overlay, phases);
        return m_kept.back();
    }
    static uint32_t Alpha(HMapOverlay overlay) {
        return MapOverlayGetInfo(overlay).color >> 24;
    }
    static bool Hidden(HMapOverlay overlay) {
        return MapOverlayGetInfo(overlay).flags & MAP_OVERLAY_HIDDEN;
    }

    std::vector<HMapOverlay> m_kept;
};

// Ages in steps: the shown state and alpha after each, and the store's count.
TEST_F(AvDecalTest, ClassesFadeInFadeOutAndGo) {
    struct Step {
        float seconds;
        bool hidden0;
        uint32_t alpha0;
        bool hidden1;
        uint32_t alpha1;
        unsigned count;
    };
    const Step steps[] = {
        {0.5f, false, 128, false, 128, 2},  // class 0 half faded in, class 1 at once
        {1.0f, false, 255, false, 128, 2},  // 1.5 s
        {23.5f, false, 255, false, 64, 2},  // 25 s: class 1 half faded out
        {5.5f, false, 255, true, 64, 1},    // 30.5 s: class 1 hidden and gone
        {139.5f, false, 128, true, 64, 1},  // 170 s: class 0 half faded out
        {10.5f, true, 128, true, 64, 0},    // 180.5 s: class 0 gone
    };
    const HMapOverlay first = Insert(0);
    const HMapOverlay second = Insert(1);
    for (const Step& step : steps) {
        AvDecalUpdate(step.seconds);
        EXPECT_EQ(Hidden(first), step.hidden0) << step.seconds;
        EXPECT_EQ(Alpha(first), step.alpha0) << step.seconds;
        EXPECT_EQ(Hidden(second), step.hidden1) << step.seconds;
        EXPECT_EQ(Alpha(second), step.alpha1) << step.seconds;
        EXPECT_EQ(AvDecalCount(), step.count) << step.seconds;
    }
    EXPECT_EQ(MapOverlayGetInfo(first).scale, 1.0f) << "the scale ramp ends at 1";
}

// The last decal takes a removed one's place and still ages in that pass.
TEST_F(AvDecalTest, RemovalMovesTheLastDecalWhichAgesInTheSamePass) {
    Insert(1);
    Insert(0);
    const HMapOverlay last = Insert(0);
    AvDecalUpdate(31);
    EXPECT_EQ(AvDecalCount(), 2u);
    EXPECT_EQ(Alpha(last), 255u) << "faded in during the pass that moved it";
    EXPECT_FALSE(Hidden(last));
}

}  // namespace
