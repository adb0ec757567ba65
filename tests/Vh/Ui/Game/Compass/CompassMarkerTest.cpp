// The compass's marker and agent layers on the recording graphics device
// over scripted game state: explored and unexplored markers, markers
// outside the explored grid, rim placement and fading, icon pages, hit
// tests; agent dots, the target ring, the player's arrow and the quest
// marker inside and outside the disc.
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"

#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Ui/CompassSourcesFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kCmarkShown = COMPASS_MARKER_FLAG_SHOWN;
constexpr uint32_t kCmarkAnywhere = COMPASS_MARKER_FLAG_SHOWN | COMPASS_MARKER_FLAG_ANYWHERE;
constexpr float kCmarkSide = 256.0f;

class CompassLayerTest : public CGrRecordedDeviceTest {
protected:
    // The world point at grid texel (gx, gy) of the fake's 128 x 128 map.
    static CompassVec Texel(float gx, float gy) {
        return CompassVec{gx * 96.0f, (128 - gy) * 96.0f};
    }
    CompassSourcesFake m_fake;
    const CompassRect m_rect{0, 0, kCmarkSide, kCmarkSide};
    const CompassVec m_north{0, 1};
};

// Hidden in an unexplored block unless it may show anywhere; exploring the
// block shows it; a block beyond the explored grid counts as unexplored.
TEST_F(CompassLayerTest, MarkersFollowTheExploredGrid) {
    m_fake.Grid(32, 2);
    const CompassVec in = Texel(40, 40);       // block (1, 1)
    const CompassVec beyond = Texel(40, 100);  // block (1, 3): past the grid's 2 rows
    m_fake.AddMarker(1, in.x, in.y, kCmarkShown);
    m_fake.AddMarker(2, in.x, in.y, kCmarkAnywhere);
    m_fake.AddMarker(3, beyond.x, beyond.y, kCmarkShown);
    m_fake.AddMarker(4, -500, in.y, kCmarkShown);  // left of the map
    m_fake.AddMarker(5, in.x, in.y, 0);            // not for the compass
    CCompassMarkers markers(m_rect);
    auto visible = [&](uint32_t id) {
        return markers.GetEntry(id) && markers.GetEntry(id)->visible;
    };
    EXPECT_FALSE(visible(1));
    EXPECT_TRUE(visible(2));
    EXPECT_FALSE(visible(3));
    EXPECT_FALSE(visible(4));
    EXPECT_FALSE(visible(5));

    m_fake.Explore(1, 1);
    markers.RefreshVisibility();
    EXPECT_TRUE(visible(1)) << "shown once its block is explored";
    EXPECT_FALSE(visible(3));

    markers.Update(in, m_north);
    EXPECT_EQ(markers.PageQuads(0), 2u) << "markers 1 and 2 drawn";
}

// Beyond the radius on the rim at alpha 191; at the centre nearly
// transparent; a point next to a marker hits it.
TEST_F(CompassLayerTest, MarkersOnTheRimAndAtTheCentre) {
    const CompassVec c = Texel(64, 64);
    m_fake.AddMarker(1, c.x + 4600, c.y, kCmarkAnywhere);
    m_fake.AddMarker(2, c.x + 10, c.y, kCmarkAnywhere);
    m_fake.AddMarker(3, c.x, c.y + 2000, kCmarkAnywhere);
    CCompassMarkers markers(m_rect);
    markers.Update(c, m_north);
    const auto* rim = markers.GetEntry(1);
    ASSERT_NE(rim, nullptr);
    EXPECT_EQ(rim->alpha, COMPASS_MARKER_RIM_ALPHA);
    EXPECT_NEAR(rim->discX, (0.5f + COMPASS_DISC_RADIUS) * kCmarkSide, 1e-2);
    EXPECT_NEAR(rim->discY, 0.5f * kCmarkSide, 1e-2);
    EXPECT_LT(markers.GetEntry(2)->alpha, 5u) << "nearly transparent at the centre";
    EXPECT_EQ(markers.GetEntry(3)->alpha, 158u);

    const auto* m3 = markers.GetEntry(3);
    CompassVec hit{0, 0};
    EXPECT_EQ(markers.HitTest(CompassVec{m3->discX + 3, m3->discY - 2}, &hit), 3u);
    EXPECT_FLOAT_EQ(hit.x, m3->discX);
    EXPECT_EQ(markers.HitTest(CompassVec{m3->discX + 40, m3->discY}, nullptr), 0u);
    EXPECT_EQ(markers.IsNear(CompassVec{c.x + 100, c.y + 2000}), 3u);

    markers.SetHighlight(1);
    markers.Update(c, m_north);
    EXPECT_EQ(markers.GetEntry(1)->alpha, 255u) << "the highlighted marker is opaque";
}

TEST_F(CompassLayerTest, SeventeenthMarkerOpensASecondPage) {
    for (uint32_t id = 1; id <= 17; ++id)
        m_fake.AddMarker(id, 100.0f * float(id), 100, kCmarkAnywhere);
    CCompassMarkers markers(m_rect);
    EXPECT_EQ(markers.PageCount(), 2u);
    EXPECT_EQ(markers.GetEntry(16)->slot, 15);
    EXPECT_EQ(markers.GetEntry(17)->slot, 16);
    markers.Update(CompassVec{0, 0}, m_north);
    EXPECT_EQ(markers.PageQuads(0), 16u);
    EXPECT_EQ(markers.PageQuads(1), 1u);
}

// Ids beyond the client's marker table are ignored, not asserted.
TEST_F(CompassLayerTest, MarkerIdsOutOfRangeAreIgnored) {
    CCompassMarkers markers(m_rect);
    markers.Add(0);
    markers.Add(CHAR_MARKER_LIMIT);
    markers.Add(0xffffffffu);
    EXPECT_EQ(markers.GetEntry(0xffffffffu), nullptr);
    EXPECT_EQ(markers.PageCount(), 0u);
}

// With flag 92 clear the player's own dot is drawn and the arrow hidden;
// set, the arrow shows and the own dot is skipped. Agents beyond the
// radius get no dot; the selected target gets the ring; dimmed passes
// halve the colour.
TEST_F(CompassLayerTest, DotsRingAndArrow) {
    const CompassVec c{1000, 1000};
    m_fake.followed = 1;
    m_fake.selected = 2;
    m_fake.positions = {
        {1, c}, {2, {c.x + 1000, c.y}}, {3, {c.x + 6000, c.y}}, {4, {c.x, c.y - 500}}};
    m_fake.agentsByMask[0x801] = {1, 2, 3};
    m_fake.agentsByMask[0xfc0008] = {4};
    m_fake.colors[4] = 0xff80c0ffu;
    auto has = [](const CCompassTarget& t, uint32_t agent) {
        const auto& dots = t.Dots();
        return std::any_of(dots.begin(), dots.end(),
                           [agent](const CCompassTarget::Dot& d) { return d.agent == agent; });
    };

    CCompassTarget target(0, m_rect);
    target.Update(c, m_north, CompassVec{0, 1}, 0.016f);
    EXPECT_TRUE(has(target, 1)) << "own dot with the flag clear";
    EXPECT_FALSE(target.ArrowShown());
    EXPECT_TRUE(has(target, 2));
    EXPECT_FALSE(has(target, 3)) << "beyond the radius";
    EXPECT_TRUE(target.RingEnabled());
    ASSERT_EQ(target.Dots().Count(), 3u);
    EXPECT_EQ(target.Dots()[0].agent, 4u) << "the dimmed pass comes first";
    EXPECT_EQ(target.Dots()[0].color, 0xff40607fu);

    m_fake.fixed = true;
    m_fake.selected = 3;
    target.Update(c, m_north, CompassVec{0, 1}, 0.016f);
    EXPECT_FALSE(has(target, 1)) << "the arrow shows the player";
    EXPECT_TRUE(target.ArrowShown());
    EXPECT_FALSE(target.RingEnabled()) << "the target is off the disc";
}

// A quest beyond the radius: an outward arrow on the rim in its direction,
// pulsing between 1.4 and 1.6; inside, it spins and fades near the centre.
TEST_F(CompassLayerTest, QuestMarkerOutsideAndInside) {
    const CompassVec c{0, 0};
    CCompassTarget target(0, m_rect);
    EXPECT_EQ(target.GetQuest(), -1);
    target.SetQuest(7, CompassVec{0, 9000}, false);
    EXPECT_EQ(target.GetQuest(), 7);
    float lo = 10, hi = 0;
    for (int i = 0; i < 200; ++i) {
        target.Update(c, m_north, m_north, 0.05f);
        lo = std::min(lo, target.QuestFactor());
        hi = std::max(hi, target.QuestFactor());
        ASSERT_TRUE(target.QuestOnRim());
        ASSERT_GE(target.QuestPhase(), 0.0f);
        ASSERT_LT(target.QuestPhase(), 6.2831855f);
    }
    EXPECT_GE(lo, 1.4f - 1e-4f);
    EXPECT_LE(hi, 1.6f + 1e-4f);
    EXPECT_LT(lo, 1.45f) << "it pulses";
    EXPECT_GT(hi, 1.55f);
    EXPECT_EQ(target.QuestAlpha(), 255u);
    EXPECT_NEAR(target.QuestPoint().x, 0.5f * kCmarkSide, 1e-2);
    EXPECT_NEAR(target.QuestPoint().y, (0.5f + COMPASS_DISC_RADIUS) * kCmarkSide, 1e-2);

    target.SetQuest(7, CompassVec{50, 0}, false);
    target.Update(c, m_north, m_north, 0.05f);
    EXPECT_FALSE(target.QuestOnRim());
    EXPECT_LT(target.QuestAlpha(), 255u) << "fading near the centre";
    EXPECT_GE(target.QuestFactor(), 0.8f - 1e-4f);
    EXPECT_LE(target.QuestFactor(), 1.2f + 1e-4f);

    target.SetQuest(8, CompassVec{INFINITY, 0}, false);
    EXPECT_EQ(target.GetQuest(), -1) << "a quest without a position is cleared";
}

}  // namespace
