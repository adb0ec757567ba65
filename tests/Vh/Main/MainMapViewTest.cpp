// The "mapview" switch's map view on the recording device: the default map
// for a name or file id that does not load, its terrain drawn once built,
// the orbit around the map's centre at a steady radius and height, the model
// clock advanced by each frame, and the map destroyed at stop.
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlClock.h"
#include "Vh/Main/MainInt.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MainMapViewTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
    }
    void TearDown() override {
        MainMapViewStop();
        MdlClockSet(0);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGrRecordedDeviceTest::TearDown();
    }
    PropContext* m_props = nullptr;
};

TEST_F(MainMapViewTest, OrbitsTheMapsCentreAndDrawsItsTerrain) {
    for (const char16_t* name : {u"(null)", u"0x7ffff123"}) {
        ASSERT_TRUE(MainMapViewStart(name, m_device));
        EXPECT_TRUE(MainMapViewRunning());
        const MapData* map = MapGetCurrentData();
        ASSERT_NE(map, nullptr) << "the default map when the name does not load";
        const float cx = 0.5f * (map->params.x0 + map->params.x1);
        const float cy = 0.5f * (map->params.y0 + map->params.y1);
        float radius = -1.0f, height = 0.0f;
        Coord3f first{};
        const uint32_t clock = ModelClock();
        for (int frame = 0; frame < 30; ++frame) {
            MainMapViewFrame(1.0f / 30.0f);
            const Coord3f eye = map->viewEye;
            const float r = std::hypot(eye.x - cx, eye.y - cy);
            if (frame == 0) {
                radius = r;
                height = eye.z;
                first = eye;
            }
            EXPECT_NEAR(r, radius, 0.01f * radius) << frame;
            EXPECT_EQ(eye.z, height) << frame;
        }
        EXPECT_NE(map->viewEye.x, first.x) << "the camera flies";
        EXPECT_EQ(ModelClock() - clock, 30u * 3333u) << "the models' time, in whole ticks a frame";
        EXPECT_EQ(MainMapViewDrawnModels(), 5u) << "the default map's four chunks and its water";
        EXPECT_TRUE(recorder.violations.empty());
        MainMapViewStop();
        EXPECT_FALSE(MainMapViewRunning());
        EXPECT_EQ(MapGetCurrentData(), nullptr);
    }
}

}  // namespace
