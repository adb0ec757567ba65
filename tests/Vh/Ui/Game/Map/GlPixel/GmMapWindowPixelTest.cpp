// The map window's 3-D pass drawn on the GLES back end: a floating window's
// camera (256 x 128 units at zoom 1 into a 256 x 128 pbuffer) over world 5,
// explored up to x = 640 (detail chunks there, parchment beyond), with two
// markers (magenta over the chunks, cyan over the parchment), one hero's
// flag (red) and the player arrow (yellow) at the centre; read back and
// compared with a golden PPM image (tests/Vh/Ui/Game/Map/GlPixel/Golden;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_MAP_WINDOW_PIXEL_PPM=DIR writes it there as well). Probes check each
// piece's colour at its place.
//
// The art and map pictures are written by the test with the image library
// into an archive of its own; textures load in the background, so frames
// are drawn until the probes settle. Without an EGL display the case is
// skipped, unless CI is set: there it fails.
#include "Vh/Ui/Game/Map/GmMapWindow.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/Ui/GmMapWindowFake.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kGmMapWinPixWorld = 5;
constexpr uint32_t kGmMapWinPixW = 256, kGmMapWinPixH = 128;
constexpr int32_t kGmMapWinPixTolerance = 8;
constexpr double kGmMapWinPixOutlierShare = 0.02;
constexpr uint32_t kGmMapWinPixClear = 0xFF102030;
// The visible rectangle's corner in world-map units (centre 600, 256).
constexpr float kGmMapWinPixX0 = 472, kGmMapWinPixY0 = 192;

class GmMapWindowPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kGmMapWinPixW, kGmMapWinPixH, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_savedZoom = *GmMapSharedZoom();
        *GmMapSharedZoom() = 1;
        m_archive = std::make_unique<CUiModelArchive>();
        GmMapTestPutWorld(m_archive.get(), kGmMapWinPixWorld, 0xFFC8A870, 0xFF20A040, 0xFF3060D0, 4,
                          3);
        m_archive->Put(GM_MAP_FILE_ARROW, 0, GmMapTestFlatPicture(64, 64, 0xFFF0E020));
        m_archive->Put(GM_MAP_FILE_HERO_FLAGS, 0, GmMapTestFlatPicture(128, 64, 0xFFE02020));

        // The mission's map: 128 x 128 units around (600, 256); the map
        // itself 128 x 128 x 96 game units.
        ConstMission& row = m_state.Row(m_fake.missionId);
        row.world = kGmMapWinPixWorld;
        const uint32_t rect[4] = {536, 192, 664, 320};
        std::memcpy(row.rects[1], rect, sizeof(rect));
        m_fake.missionWorld = kGmMapWinPixWorld;
        m_fake.mapRect = MapRectF{0, 0, 128 * 96.0f, 128 * 96.0f};
        m_fake.Grid(128, 64);
        for (uint32_t by = 0; by < 64; ++by)
            for (uint32_t bx = 0; bx < 20; ++bx)  // x below 640
                m_fake.Explore(bx, by);
        m_fake.focusAgent = 7;
        m_fake.agents[7] = Game(600, 256);
        m_fake.AddMarker(1, Game(560, 240).x, Game(560, 240).y, GM_MAP_MARKER_FLAG_ALWAYS);
        m_fake.AddMarker(2, Game(660, 280).x, Game(660, 280).y, GM_MAP_MARKER_FLAG_ALWAYS);
        m_fake.iconColors[501] = 0xFFFF00FF;
        m_fake.iconColors[502] = 0xFF00FFFF;
        m_fake.heroes = {{501, Game(620, 230)}};

        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_window = std::make_unique<CGmMapWindow>(0, 0);
        m_window->OnCreate();
        m_window->OnLayout(float(kGmMapWinPixW), float(kGmMapWinPixH));
    }
    void TearDown() override {
        m_window.reset();
        if (m_context) {
            PropContextSet(m_prop);
            PropContextDestroy(m_context);
            *GmMapSharedZoom() = m_savedZoom;
        }
        m_archive.reset();
        if (m_device)
            PixelGlesClose(m_device, m_previous);
    }
    // The game position of a world-map point on the mission's map.
    static GmMapPos Game(float wx, float wy) {
        return GmMapPos{(wx - 536) * 96.0f, 128 * 96.0f - (wy - 192) * 96.0f};
    }
    static uint32_t At(const CPixelImage& image, float wx, float wy) {
        // PixelAt counts rows from the bottom; world-map y grows downwards.
        return PixelAt(image, uint32_t(wx - kGmMapWinPixX0),
                       kGmMapWinPixH - 1 - uint32_t(wy - kGmMapWinPixY0));
    }

    CPixelImage Draw() {
        m_window->OnPrepare(0.05f);
        GrDeviceSetViewport(m_device, 0, 0, 1, 1);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kGmMapWinPixClear);
        m_window->Render();
        GrDeviceEndSubFrame(m_device);
        std::vector<uint32_t> argb(size_t(kGmMapWinPixW) * kGmMapWinPixH);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {kGmMapWinPixW, kGmMapWinPixH},
                                       argb.data()));
        return PixelFromArgb(argb.data(), kGmMapWinPixW, 0, 0, kGmMapWinPixW, kGmMapWinPixH);
    }
    static uint32_t R(uint32_t p) {
        return (p >> 16) & 0xff;
    }
    static uint32_t G(uint32_t p) {
        return (p >> 8) & 0xff;
    }
    static uint32_t B(uint32_t p) {
        return p & 0xff;
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    float m_savedZoom = 1;
    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmMapWindow> m_window;
};

TEST_F(GmMapWindowPixel, TwoMarkersAHeroFlagAndTheArrowOverTheWorld) {
    struct Probe {
        const char* what;
        float wx, wy;
        bool (*ok)(uint32_t);
    };
    static const Probe kProbes[] = {
        {"chunks (explored)", 490, 300, [](uint32_t p) { return B(p) > R(p) + 0x30; }},
        {"parchment", 700, 200, [](uint32_t p) { return R(p) > B(p) + 0x20 && G(p) > B(p); }},
        {"magenta marker", 560, 240,
         [](uint32_t p) { return R(p) > G(p) + 0x40 && B(p) > G(p) + 0x40; }},
        {"cyan marker", 660, 280,
         [](uint32_t p) { return G(p) > R(p) + 0x40 && B(p) > R(p) + 0x40; }},
        {"red hero flag", 620, 230,
         [](uint32_t p) { return R(p) > G(p) + 0x40 && R(p) > B(p) + 0x40; }},
        {"yellow arrow", 600, 252,
         [](uint32_t p) { return R(p) > B(p) + 0x40 && G(p) > B(p) + 0x40; }},
    };
    auto settled = [&](const CPixelImage& image) {
        for (const Probe& probe : kProbes)
            if (!probe.ok(At(image, probe.wx, probe.wy)))
                return false;
        return true;
    };
    EXPECT_TRUE(WaitFor([&] {
        const bool done = settled(Draw());
        if (!done)
            std::this_thread::yield();
        return done;
    }));
    // A second's more frames: every chunk has faded in.
    for (int i = 0; i < 20; ++i)
        Draw();
    const CPixelImage image = Draw();
    for (const Probe& probe : kProbes)
        EXPECT_TRUE(probe.ok(At(image, probe.wx, probe.wy)))
            << probe.what << std::hex << " " << At(image, probe.wx, probe.wy);
    PixelExpectGolden("tests/Vh/Ui/Game/Map/GlPixel/Golden", "GmMapWindowFloating", image,
                      kGmMapWinPixTolerance, kGmMapWinPixOutlierShare, "VH_MAP_WINDOW_PIXEL_PPM");
}

}  // namespace
