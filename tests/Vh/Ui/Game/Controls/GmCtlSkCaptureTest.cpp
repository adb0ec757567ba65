// The capture flash: its fade in and out, the quads' turns and scales, and
// the frame going away by itself once its three seconds have passed, on a
// stepped frame clock.
#include "Vh/Ui/Game/Controls/GmCtlSkCapture.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kCapturePi = 3.14159265358979f;

// The colour byte over the flash: transparent at the start, opaque from
// 0.3 s, fading from 2.7 s, transparent again at 3 s and after.
TEST(GmCtlSkCapture, FadesInAndOutOverATenthEach) {
    struct Case {
        float t;
        uint32_t colorByte;
    };
    const Case cases[] = {{0, 0},      {0.15f, 127}, {0.3f, 255}, {1.5f, 255},
                          {2.7f, 255}, {2.85f, 127}, {3.0f, 0},   {4.0f, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(double(GmCtlSkCaptureLookAt(c.t).colorByte), double(c.colorByte), 1.0) << c.t;
    EXPECT_LT(GmCtlSkCaptureLookAt(2.75f).colorByte, 255u) << "fading after 2.7 s";
}

class GmCtlSkCaptureFrame : public CFrameHarness {
protected:
    void TearDown() override {
        Run([this] {
            if (image)
                FrameDestroy(image);
        });
        CFrameHarness::TearDown();
        // Other tests of this binary (the map view's) end the I/O layer: no
        // context is left running to them.
        CGameThread::Stop();
    }
    HGrModel Model() {
        uint32_t count = 0;
        const HGrModel* models =
            FrameContentGetModels(flash, GM_CTL_SK_CAPTURE_CONTENT_LAYER, &count);
        return count == 1 ? models[0] : nullptr;
    }
    uint32_t Color() {
        HGrModel model = Model();
        return model ? IGrModelFromHandle(model)->m_submodel[0].color : 0xdeadbeef;
    }
    // Where the group's transform puts a quad point.
    Coord3f Place(uint32_t group, float x, float y) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadTransform(Model(), group);
        const Coord3f p =
            GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), Coord3f{x, y, 0});
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return p;
    }

    FrameId image = 0;
    FrameId flash = 0;
};

// Ticks of at least a quarter second reach the frame's clock whole (shorter
// ones are smoothed).
TEST_F(GmCtlSkCaptureFrame, TurnsScalesAndGoesAfterThreeSeconds) {
    Run([this] {
        image = FrameCreate(0, 0, 1, FrameDefProc, 0, u"Image");
        const float offset[2] = {100, 100}, size[2] = {64, 32};
        FrameSetRect(image, offset, size);
        flash = GmCtlSkCaptureCreate(image);
        EXPECT_EQ(FrameGetChild(image, GM_CTL_SK_CAPTURE_CHILD_CODE), flash);
        EXPECT_EQ(FrameGetLayer(flash), GM_CTL_SK_CAPTURE_LAYER);
        EXPECT_EQ(FrameGetMouseFlags(flash), 0u) << "no mouse input";
    });
    Tick(300);
    Run([this] { EXPECT_EQ(Color(), 0xffffffffu) << "opaque at 0.3 s"; });
    Tick(600);
    Tick(600);
    Run([this] {
        EXPECT_EQ(Color(), 0xffffffffu);
        // At 1.5 s (x = 0.5) on a 64 x 32 frame: centred at (32, 16), the
        // mean side 48 x 0.8 times each group's scale; the turn about -z
        // is counterclockwise on the frame (y up) for a positive angle.
        const float scales[3] = {0.875f, 0.875f, 1.125f};
        const float angles[3] = {kCapturePi / 2, -kCapturePi * 3 / 10, kCapturePi / 4};
        for (uint32_t g = 0; g < 3; ++g) {
            const Coord3f centre = Place(g, 0, 0);
            EXPECT_NEAR(centre.x, 32, 1e-3) << g;
            EXPECT_NEAR(centre.y, 16, 1e-3) << g;
            const Coord3f edge = Place(g, 1, 0);
            const float s = 48 * 0.8f * scales[g];
            EXPECT_NEAR(edge.x - 32, s * std::cos(angles[g]), 1e-2) << g;
            EXPECT_NEAR(edge.y - 16, s * std::sin(angles[g]), 1e-2) << g;
        }
    });
    Tick(600);
    Tick(600);
    Run([this] {
        const uint32_t c = Color() >> 24;
        EXPECT_GE(c, 254u) << "at 2.7 s the fade out only begins";
        EXPECT_EQ(Color(), c << 24 | c << 16 | c << 8 | c) << "alpha and brightness together";
    });
    Tick(250);
    Run([this] {
        ASSERT_TRUE(FrameIsValid(flash)) << "still there before 3 s";
        EXPECT_NEAR(double(Color() >> 24), 42, 1) << "a sixth of the way back at 2.95 s";
    });
    Tick(250);
    Run([this] {
        EXPECT_FALSE(FrameIsValid(flash)) << "gone once 3 s have passed";
        EXPECT_EQ(FrameGetChild(image, GM_CTL_SK_CAPTURE_CHILD_CODE), 0u);
    });
}

}  // namespace
