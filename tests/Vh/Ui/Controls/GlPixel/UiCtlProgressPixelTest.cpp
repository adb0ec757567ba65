// The game's value bars drawn on the GLES back end: a team-coloured health
// bar at 60 % rising at two arrows, an energy bar, an action bar half way
// into its flash and a thin bar, lying and (but the thin bar) standing,
// laid out and drawn by the framework's own passes and read back with
// GrDeviceReadPixels. The bars' part of the screen is compared with its
// golden PPM image (tests/Vh/Ui/Controls/GlPixel/Golden; VH_UPDATE_GOLDEN=1
// rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well).
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h):
// every fill image has one flat colour left of its head and another right
// of it, so probes tell the filled part from the empty one, lying (left and
// right) and standing (below and above). The flash's time is one time
// event of the framework's. Without an EGL display the case is skipped,
// unless CI is set in the environment: there it fails.
#include "Vh/Ui/Controls/UiCtlProgress.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTextureInt.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kBarsPixWidth = 868, kBarsPixHeight = 536;
constexpr int32_t kBarsPixTolerance = 6;
constexpr double kBarsPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kBarsPixClear = 0xFF203040;
constexpr uint32_t kBarsPixThin = 0xFF40C040;

class UiCtlProgressPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kBarsPixWidth, kBarsPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        m_scene.Stop();
        m_scene.Close();
    }

    // A bar at a rectangle in pixels from the screen's bottom-left.
    static FrameId Bar(FrameProcFn proc, uint32_t styles, float x, float y, float w, float h,
                       uint32_t value) {
        const FrameId id = FrameCreate(0, styles, 0, proc, 0, nullptr);
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
        FrameSetRect(id, offset, size);
        CtlProgressSetMax(id, 100);
        CtlProgressSetValue(id, value);
        return id;
    }
    static FrameId Health(float x, float y, float w, float h) {
        const FrameId bar = Bar(UiCtlProgressProc, CTL_PROGRESS_STYLE_PERCENT, x, y, w, h, 60);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, 2, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, UI_CTL_PROGRESS_TEAM_SKIN, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_RATE, 2, 0);
        return bar;
    }
    static void Energy(float x, float y, float w, float h) {
        FrameSendMsg(Bar(UiCtlProgressProc, 0, x, y, w, h, 40), UI_CTL_PROGRESS_MSG_SKIN, 1, 0);
    }
    static void Action(float x, float y, float w, float h) {
        const FrameId bar = Bar(UiCtlProgressActionProc, 0, x, y, w, h, 70);
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 3, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH, 0, 0);
    }
    // One time event of the framework (a tick of a quarter second or more
    // reaches the frames whole).
    static void Time(uint32_t ms) {
        uint32_t stop = 0;
        EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
        FrameOnTime(&time, &ms);
    }

    CUiPixelScene m_scene;
};

bool BarsPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kBarsPixTolerance)
            return false;
    return true;
}

TEST_F(UiCtlProgressPixel, StatActionAndThinBars) {
    Health(40, 400, 240, 22);
    Energy(40, 350, 240, 22);
    Action(40, 290, 300, 26);
    const FrameId thin = Bar(UiCtlProgressRectProc, 0, 40, 260, 240, 3, 50);
    FrameSendMsg(thin, UI_CTL_PROGRESS_RECT_MSG_COLOR, reinterpret_cast<uintptr_t>(&kBarsPixThin),
                 0);
    Health(400, 200, 22, 240);
    Energy(460, 200, 22, 240);
    Action(520, 160, 26, 300);
    // The flashes 0.7 s in: half way down.
    Time(700);
    // The scene draws sub-frames only, without the frame end's texture steps
    // (a new budget, then the finished file reads and the changes queued
    // over the last budget): they run here until the fill images are
    // finished (their art read, recoloured and copied in).
    auto pending = [] {
        for (uint32_t i = 0; i < UI_CTL_PROGRESS_FILLS; ++i) {
            const CIGrTexture* page = IGrMaterialGetTexture(
                IGrMaterialFromHandle(UiCtlProgressGetStatFill(i)->material), 0);
            if (static_cast<const CIGrTexture2dData*>(page->m_data)->m_mods.Count())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        return !pending();
    }));
    const std::vector<uint32_t> screen = m_scene.Draw(4, kBarsPixClear);
    const uint32_t x0 = 20, y0 = 140, x1 = 580, y1 = 480;
    const CPixelImage image =
        PixelFromArgb(screen.data(), kBarsPixWidth, x0, kBarsPixHeight - y1, x1 - x0, y1 - y0);
    PixelExpectGolden("tests/Vh/Ui/Controls/GlPixel/Golden", "UiCtlProgressBars", image,
                      kBarsPixTolerance, kBarsPixOutlierShare, "VH_UI_PIXEL_PPM");

    // The energy bar's fill image: its filled look in the lower 40 % and its
    // empty look above, lying (left, right) and standing (below, above); the
    // thin bar's colour half way along and the black strip beyond.
    auto at = [&](float x, float y) {
        return screen[size_t(kBarsPixHeight - 1 - uint32_t(y)) * kBarsPixWidth + uint32_t(x)];
    };
    struct Probe {
        const char* what;
        float x, y;
        uint32_t want;
    };
    const uint32_t filled = UiCtlArtCellColor(UI_CTL_PROGRESS_ART_FILL_FIRST + 1, 0);
    const uint32_t empty = UiCtlArtCellColor(UI_CTL_PROGRESS_ART_FILL_FIRST + 1, 1);
    const Probe probes[] = {
        {"energy filled", 60, 361, filled},      {"energy empty", 250, 361, empty},
        {"standing filled", 471, 230, filled},   {"standing empty", 471, 410, empty},
        {"thin colour", 100, 261, kBarsPixThin}, {"thin strip", 240, 261, 0xFF000000},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(BarsPixNear(at(probe.x, probe.y), probe.want))
            << probe.what << ": " << std::hex << at(probe.x, probe.y) << " not " << probe.want;
}

}  // namespace
