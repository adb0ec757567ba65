// The faction frontier: the field, the traced bands and their fading, the
// dirty marks, the not-a-number guards, and the layer on the recording
// graphics device with locations of the test's own making.
#include "Vh/Ui/Game/Map/GmMapFrontier.h"

#include "Base/Rtl/Prop.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The engine as the layer sets it up.
void GmMapFrontierSetUpAsLayer(CGmMapFrontier* frontier) {
    // A weight falls with distance d as 1 / (1 + d / 20), so a point weighs 1 at its own place and
    // 1/16 at 300 units. The expected numbers in the tests below follow from this 20.
    frontier->SetFalloff(20, 500, 1000, 0);
    frontier->SetRasterStep(25);
    // The band applies to the opposing faction's weight on the line: at 0.17 or less nothing
    // shows, from 0.18 on it is opaque. With a falloff of 20 this is a narrow step, between about
    // 98 and 91 units from the opposing point.
    frontier->SetAlphaBand(0.17f, 0.18f);
}

// Vertices come in pairs: the even index is the band's outer edge (v = 1), the odd one after it
// the point on the frontier line (v = 0). The loops below that step by 2 rely on this order.
struct GmMapFrontierBand {
    TArray<GmMapFrontierVertex> vertices;
    TArray<uint16_t> indices;
};

// Yields plain arrays and needs no graphics device, which is why the geometry cases are ordinary
// tests while those that ask for models use the device fixture.
GmMapFrontierBand GmMapFrontierBuild(CGmMapFrontier* frontier, uint32_t faction) {
    GmMapFrontierBand band;
    frontier->BuildGeometry(faction, 0.5f, &band.vertices, &band.indices);
    return band;
}

// Two points about 100 apart, one of each faction, placed off the raster's
// lattice: a sample of exactly 0 has no crossing, and a pair on one row
// would put every sample of the middle column at exactly 0.
constexpr float kGmMapFrontierA[2] = {3.3f, 7.1f};
constexpr float kGmMapFrontierB[2] = {98.7f, 37.4f};

TEST(GmMapFrontier, TwoPointsCloseDrawOpaqueBandsOnEachSide) {
    CGmMapFrontier frontier;
    GmMapFrontierSetUpAsLayer(&frontier);
    frontier.SetControlPoint(1, 0, kGmMapFrontierA[0], kGmMapFrontierA[1]);
    frontier.SetControlPoint(2, 1, kGmMapFrontierB[0], kGmMapFrontierB[1]);
    const float midX = (kGmMapFrontierA[0] + kGmMapFrontierB[0]) / 2;
    const float midY = (kGmMapFrontierA[1] + kGmMapFrontierB[1]) / 2;
    const float half = std::hypot(kGmMapFrontierB[0] - midX, kGmMapFrontierB[1] - midY);

    // Both points are equally far from the middle, so their weights cancel in value, while other
    // keeps the opposing weight alone. Here half is about 50, which gives 1 / (1 + 2.5), or about
    // 0.29.
    const CGmMapFrontier::Sample middle = frontier.Evaluate(0, midX, midY);
    EXPECT_NEAR(middle.value, 0, 1e-6);
    EXPECT_NEAR(middle.other, 1.0f / (1.0f + half / 20.0f), 1e-5);
    EXPECT_GT(frontier.Evaluate(0, kGmMapFrontierA[0], kGmMapFrontierA[1]).value, 0)
        << "positive on the faction's own side";
    // The same place seen from the other faction: the field changes sign with the faction asked
    // for, so each faction gets a band on its own side of the shared line.
    EXPECT_LT(frontier.Evaluate(1, kGmMapFrontierA[0], kGmMapFrontierA[1]).value, 0);

    for (uint32_t faction = 0; faction < 2; ++faction) {
        const float* own = faction == 0 ? kGmMapFrontierA : kGmMapFrontierB;
        const GmMapFrontierBand band = GmMapFrontierBuild(&frontier, faction);
        ASSERT_GT(band.indices.Count(), 0u) << faction;
        // Each stretch of the band is a quad of two triangles, so six indices.
        EXPECT_EQ(band.indices.Count() % 6, 0u);
        unsigned nearMiddle = 0;
        for (unsigned i = 0; i + 1 < band.vertices.Count(); i += 2) {
            const GmMapFrontierVertex& outer = band.vertices[i];
            const GmMapFrontierVertex& line = band.vertices[i + 1];
            ASSERT_EQ(outer.v, 1.0f);
            ASSERT_EQ(line.v, 0.0f);
            // On the line: as far from one point as from the other, within
            // what interpolating over 25-unit raster cells misses.
            EXPECT_NEAR(std::hypot(line.x - kGmMapFrontierA[0], line.y - kGmMapFrontierA[1]),
                        std::hypot(line.x - kGmMapFrontierB[0], line.y - kGmMapFrontierB[1]), 2.5);
            // The band is 32 wide and lies on the faction's own side.
            const float ox = outer.x - line.x, oy = outer.y - line.y;
            EXPECT_NEAR(std::hypot(ox, oy), 32.0f, 0.5f);
            // A positive dot product means that the step from the line to the outer edge points
            // towards the faction's own control point.
            EXPECT_GT(ox * (own[0] - line.x) + oy * (own[1] - line.y), 0);
            if (std::hypot(line.x - midX, line.y - midY) < 25) {
                ++nearMiddle;
                // Up to 25 units along the line from the midpoint the opposing point is at most
                // about 56 away, a weight of about 0.26, still well above the 0.18 where the band
                // becomes opaque.
                EXPECT_EQ(line.color >> 24, 255u) << "opaque near the midpoint";
                EXPECT_EQ(outer.color, line.color);
            }
        }
        // Without this count the colour checks could pass by never having met a vertex near the
        // middle.
        EXPECT_GT(nearMiddle, 0u);
    }
}

TEST(GmMapFrontier, NoLineWithoutOpposingWeight) {
    struct Case {
        const char* what;
        float secondX;
        uint32_t secondFaction;
    };
    const Case cases[] = {
        {"600 apart: 1/16 at the midpoint, below 0.17", 600, 1},
        {"one faction alone", 100, 0},
    };
    for (const Case& c : cases) {
        CGmMapFrontier frontier;
        GmMapFrontierSetUpAsLayer(&frontier);
        frontier.SetControlPoint(1, 0, 0, 0);
        frontier.SetControlPoint(2, c.secondFaction, c.secondX, 0);
        // Both factions are asked, including the one that has no point at all in the second case;
        // that must give an empty band too.
        for (uint32_t faction = 0; faction < 2; ++faction)
            EXPECT_EQ(GmMapFrontierBuild(&frontier, faction).indices.Count(), 0u) << c.what;
    }
}

TEST(GmMapFrontier, FadeBetweenTheBandLimits) {
    // 360 apart: 1 / 10 at the midpoint; a band of 0.05..0.15 fades it in.
    CGmMapFrontier frontier;
    GmMapFrontierSetUpAsLayer(&frontier);
    // Replaces the narrow band of the common set-up, under which a weight of 0.1 would draw
    // nothing.
    frontier.SetAlphaBand(0.05f, 0.15f);
    frontier.SetControlPoint(1, 0, 3, 0);
    frontier.SetControlPoint(2, 1, 363, 0);
    const GmMapFrontierBand band = GmMapFrontierBuild(&frontier, 0);
    ASSERT_GT(band.vertices.Count(), 0u);
    uint32_t nearestAlpha = 0;
    float nearest = 1e9f;
    // Starts at 1 to visit the line's vertices only. The one nearest y = 0 lies between the two
    // points, where the opposing weight peaks.
    for (unsigned i = 1; i < band.vertices.Count(); i += 2) {
        if (std::fabs(band.vertices[i].y) < nearest) {
            nearest = std::fabs(band.vertices[i].y);
            nearestAlpha = band.vertices[i].color >> 24;
        }
    }
    // The weight 0.1 lies halfway through the band, so 0.05 / 0.1 * 255 = 127.5, floored to 127.
    // The tolerance covers the nearest vertex not lying exactly on y = 0.
    EXPECT_NEAR(double(nearestAlpha), std::floor((0.1 - 0.05) / 0.1 * 255), 3.0);
}

TEST(GmMapFrontier, NotANumberGuards) {
    CGmMapFrontier frontier;
    GmMapFrontierSetUpAsLayer(&frontier);
    // Only the third value differs from the common set-up, which passed 1000. The falloff end is
    // read back after a build, once the geometry has been made with it.
    frontier.SetFalloff(20, 500, std::numeric_limits<float>::quiet_NaN(), 0);
    frontier.SetControlPoint(1, 0, kGmMapFrontierA[0], kGmMapFrontierA[1]);
    frontier.SetControlPoint(2, 1, kGmMapFrontierB[0], kGmMapFrontierB[1]);
    EXPECT_GT(GmMapFrontierBuild(&frontier, 0).indices.Count(), 0u);
    EXPECT_EQ(frontier.FalloffEnd(), 1000.0f) << "a falloff end that is not a number";

    frontier.SetControlPoint(4, 0, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(frontier.ControlPointCount(), 2u) << "a point without a position is refused";

    // Bounds of infinite points only: width and height are not numbers.
    CGmMapFrontier far;
    GmMapFrontierSetUpAsLayer(&far);
    // Infinity is not NaN, so these points get past the check that refused point 4. The trouble
    // arises later, when the raster's width is taken as infinity minus infinity.
    far.SetControlPoint(1, 0, std::numeric_limits<float>::infinity(), 0);
    far.SetControlPoint(2, 1, std::numeric_limits<float>::infinity(), 5);
    // Created after the points are set, so that the single line expected below comes from the
    // build.
    CLogCapture log;
    EXPECT_EQ(GmMapFrontierBuild(&far, 0).indices.Count(), 0u);
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the values printed after it are left open.
    EXPECT_EQ(lines[0].rfind(u"NaN from CalculateRasterBounds: ", 0), 0u) << Narrow(lines[0]);
}

// The recording device, on a property context of its own (the random
// colour of an entry without material draws from it).
class GmMapFrontierDevice : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGameThread::Stop();
        m_oldContext = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // The own context must be current before the base class sets up the device, and stay so
        // until the device is torn down.
        PropContextSet(m_context);
        CGrRecordedDeviceTest::SetUp();
    }
    void TearDown() override {
        CGrRecordedDeviceTest::TearDown();
        // The old context is made current again before the own one is destroyed, so the current
        // context is never a destroyed one.
        PropContextSet(m_oldContext);
        PropContextDestroy(m_context);
        CGameThread::EndAfterOwnContext();
    }
    PropContext* m_oldContext = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(GmMapFrontierDevice, MovesBeyondTheToleranceMarkBothEntriesDirty) {
    CGmMapFrontier frontier;
    GmMapFrontierSetUpAsLayer(&frontier);
    frontier.SetControlPoint(1, 0, kGmMapFrontierA[0], kGmMapFrontierA[1]);
    frontier.SetControlPoint(2, 1, kGmMapFrontierB[0], kGmMapFrontierB[1]);
    for (uint32_t faction = 0; faction < 2; ++faction) {
        HGrModel model = frontier.GetFactionModel(faction);
        ASSERT_NE(model, nullptr) << "a random half-transparent colour without material";
        // The caller owns a reference to the returned model and has to close it; the frontier's
        // faction entry is still queried afterwards.
        HandleClose(HandleFrom(model));
        EXPECT_FALSE(frontier.GetFaction(faction)->dirty);
        EXPECT_NE(frontier.GetFaction(faction)->material, nullptr);
    }
    // Both moves, one in x and one in negative y, stay below the tolerance, which lies somewhere
    // between 0.0005 and 0.002.
    frontier.SetControlPoint(2, 1, kGmMapFrontierB[0] + 0.0005f, kGmMapFrontierB[1]);
    frontier.SetControlPoint(1, 0, kGmMapFrontierA[0], kGmMapFrontierA[1] - 0.0005f);
    EXPECT_FALSE(frontier.GetFaction(0)->dirty || frontier.GetFaction(1)->dirty);
    frontier.SetControlPoint(2, 1, kGmMapFrontierB[0] + 0.002f, kGmMapFrontierB[1]);
    // Moving one faction's point dirties both entries, since each faction's field also contains
    // the opposing weight.
    EXPECT_TRUE(frontier.GetFaction(0)->dirty && frontier.GetFaction(1)->dirty);
    frontier.GetFactionModel(0);  // rebuilt lazily, the other stays dirty
    EXPECT_FALSE(frontier.GetFaction(0)->dirty);
    EXPECT_TRUE(frontier.GetFaction(1)->dirty);
    // Same id and same position, only the faction differs. Entry 0 was clean after its rebuild, so
    // its mark can only come from this call.
    frontier.SetControlPoint(2, 0, kGmMapFrontierB[0] + 0.002f, kGmMapFrontierB[1]);
    EXPECT_TRUE(frontier.GetFaction(0)->dirty) << "a faction change";
}

TEST_F(GmMapFrontierDevice, LayerDrawsTheContestedWorldOnly) {
    GmMapStateFake state;
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(GM_MAP_CONTESTED_WORLD, &count);
    ASSERT_GE(count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        ConstMission& row = state.Row(missions[i]);
        row.world = GM_MAP_CONTESTED_WORLD;
        // The third location shares the first one's place; only its missing faction keeps it out.
        // The other two are about 98 apart, giving a weight of about 0.29 at the midpoint, enough
        // for opaque bands.
        row.x = 1003 + 60 * (i % 2);  // 1003,1007 and 1063,1084: off the lattice
        row.y = 1007 + 77 * (i % 2);
        row.limitsOpaque[1] = i == 2 ? GM_MAP_FACTION_NONE : i;  // the last has no faction
    }

    for (const uint32_t world : {0u, 1u, 3u, GM_MAP_CONTESTED_WORLD}) {
        CGmMapFrontierLayer layer;
        layer.Init(world);
        TArray<HGrModel> models;
        layer.BuildModels(&models);
        if (world != GM_MAP_CONTESTED_WORLD) {
            EXPECT_EQ(models.Count(), 0u) << world;
            continue;
        }
        // Two of the three locations count, as the one without a faction gets no control point.
        EXPECT_EQ(layer.Engine()->ControlPointCount(), 2u);
        EXPECT_EQ(models.Count(), 2u);
        EXPECT_EQ(layer.Engine()->GetFaction(0)->textureRepeat, 0.5f);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(HandleFrom(models[i]));

        // A location losing its faction leaves no line.
        state.Row(missions[1]).limitsOpaque[1] = GM_MAP_FACTION_NONE;
        // The layer takes over changed mission rows here. The one point left has no opposing
        // weight, so neither faction yields a model.
        layer.UpdateControlPoints();
        EXPECT_EQ(layer.Engine()->ControlPointCount(), 1u);
        // A fresh array, because the handles in models have already been closed.
        TArray<HGrModel> none;
        layer.BuildModels(&none);
        EXPECT_EQ(none.Count(), 0u);
    }
}

}  // namespace
