// The zone map's prop fades: the see-through fade of large models between
// the camera and its target (timings, and the props that never take it)
// over a real graphics model on the recorded device, and the distance
// opacity with a degenerate fade range.
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Zones/ZoneMap.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const MapRectF kZoneMapViewWorld{-6144.0f, -6144.0f, 6144.0f, 6144.0f};

// Shares one map, layer, prop and occluding model between the steps of a test, so opacity and hold
// time carry over from one Step to the next. SetUp leaves the prop fully opaque with a full hold
// time.
class ZoneMapViewTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // A triangle around the origin (z = 0), facing -z.
        occluder = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
        GrModelSetTransform(occluder, 0);
        layer.fadeStart = 2000.0f;
        layer.spacing = 50.0f;
        layer.modelCount = 1;
        layer.modelRecords = records;
        layer.modelDist = dists;
        records[0] = &tree;
        // Just over the size limit: 36 units never fades, as the second test checks, while 36.5
        // does.
        tree.size = 36.5f;
        prop.mipLevel = 2;
        prop.layer = &layer;
        prop.opacity = 1.0f;
        prop.holdTime = ZONE_PROP_HOLD_TIME;
    }
    void TearDown() override {
        // Reverse of SetUp: the scene objects are made after the base setup, so they are closed
        // before the base teardown.
        scene.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }
    // The camera's line passes through the triangle (occluded) or 500 units
    // beside it, 1000 units from the prop horizontally (inside the near
    // distance).
    void Look(bool occluded) {
        // At 0 the line crosses the origin halfway along toTarget. At 500 it misses both the
        // triangle and the 50 unit spacing circle of a prop standing there.
        const float y = occluded ? 0.0f : 500.0f;
        map.position = {-1000, y, 1000};
        map.toTarget = {2000, 0, -2000};
        // The length of toTarget: 2000² + 2000² = 8e6, about 2828. It must change together with
        // toTarget, since viewDir is normalised by it.
        map.viewDistance = std::sqrt(8e6f);
        map.viewDir = {2000 / map.viewDistance, 0, -2000 / map.viewDistance};
    }
    void Step(float seconds) {
        ZoneMapUpdateOpacity(&map, &prop, seconds, &occluder, 1);
    }

    CGrSceneObjects scene;
    HGrModel occluder = nullptr;
    CZoneMap map{kZoneMapViewWorld, 0, 1, false};
    IZones::Model tree{u"tree.mdl"};
    IZones::Model* records[1] = {};
    float dists[1] = {0.0f};
    IZones::Layer layer{};
    IZones::Prop prop{};
};

}  // namespace

TEST_F(ZoneMapViewTest, SeeThroughFadeTimings) {
    // An eighth of a second is exact in binary, so twelve steps use up the 1.5 second hold without
    // rounding error.
    const float step = 0.125f;
    // The rows are one continuous run, each starting from the state the row before left. Falling
    // at 2 a second takes 0.25 off per step: 1.0, 0.75, 0.5, 0.25, then the clamp at 0.2. Rising
    // at 4 a second adds 0.5 per step: 0.2, 0.7, then the clamp at 1.0.
    struct Phase {
        const char* name;
        bool occluded;
        int steps;
        float opacity;
        float holdTime;
    } phases[] = {
        {"opaque while the hold time runs out", true, 12, 1.0f, 0.0f},
        {"then down at 2 a second", true, 2, 0.5f, 0.0f},
        {"to the floor of 0.2", true, 3, 0.2f, 0.0f},
        {"held at 0.2 until the timer is back at 0.5", false, 4, 0.2f, 0.5f},
        {"back at 4 a second", false, 1, 0.7f, 0.5f},
        {"opaque again with the hold time restored", false, 1, 1.0f, 1.5f},
        {"an occlusion shorter than the hold", true, 4, 1.0f, 1.0f},
        {"a clear view leaves a running hold time as it is", false, 8, 1.0f, 1.0f},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        Look(phase.occluded);
        for (int i = 0; i < phase.steps; ++i)
            Step(step);
        EXPECT_NEAR(prop.opacity, phase.opacity, 1e-5f);
        EXPECT_NEAR(prop.holdTime, phase.holdTime, 1e-5f);
    }
}

TEST_F(ZoneMapViewTest, PropsThatNeverFadeForTheView) {
    // Each row breaks a single condition of the fade and keeps the others met, so a failure points
    // at one check.
    struct Case {
        const char* name;
        float size;
        bool keepOpaque;
        bool paused;
        uint8_t level;
        float spacing;
    } cases[] = {
        {"a tree of 36 units", 36.0f, false, false, 2, 50.0f},
        {"a model kept opaque", 100.0f, true, false, 2, 50.0f},
        {"paused zones", 100.0f, false, true, 2, 50.0f},
        {"level 1", 100.0f, false, false, 1, 50.0f},
        {"the segment passes beside the spacing circle", 100.0f, false, false, 2, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.size = c.size;
        tree.keepOpaque = c.keepOpaque;
        map.paused = c.paused;
        prop.mipLevel = c.level;
        layer.spacing = c.spacing;
        prop.opacity = 1.0f;
        // With no hold left a fade would begin on the first step, and the eight steps (one second)
        // are more than the 0.4 seconds needed to reach 0.2.
        prop.holdTime = 0.0f;
        Look(true);
        // In the narrow spacing row the prop moves 20 units off the line, far outside its 0.5 unit
        // circle, while the line still hits the triangle. The other rows keep the prop on the
        // line.
        prop.position = {0, c.spacing < 1.0f ? 20.0f : 0.0f, 0};
        for (int i = 0; i < 8; ++i)
            Step(0.125f);
        EXPECT_EQ(prop.opacity, 1.0f);
    }
}

// Opacity falls linearly over the range: at 1500 between 1000 and 2000 it is (2000 - 1500) / 1000
// = 0.5. The far distance itself already gives 0, and it wins over the near one: with near 3000
// and far 2000, a distance of 2000 is still 0.
TEST(ZoneMapView, DistanceOpacityBetweenNearAndFar) {
    const struct {
        float nearDist, farDist, d, opacity;
    } cases[] = {
        {1000, 2000, 500, 1.0f},  {1000, 2000, 1500, 0.5f},
        {1000, 2000, 2500, 0.0f}, {2000, 2000, 1999, 1.0f},  // no fade range: a hard edge
        {3000, 2000, 2000, 0.0f}, {2000, 2000, 2000, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneMapDistanceOpacity(c.nearDist, c.farDist, c.d), c.opacity)
            << c.nearDist << " " << c.farDist << " " << c.d;
}
