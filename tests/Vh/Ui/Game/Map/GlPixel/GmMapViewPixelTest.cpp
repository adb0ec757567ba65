// The world map view drawn on the GLES back end: one view of world 5 (8 x 4
// chunks) over its top-left 1024 x 512 world-map units into a 256 x 128
// pbuffer, at amount 0 (parchment, then the satellite picture where the
// character explored) and amount 1 (parchment, then the detail chunks where
// explored), read back with GrDeviceReadPixels and compared with golden PPM
// images (tests/Vh/Ui/Game/Map/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites
// them, to be looked at before they are committed; VH_MAP_VIEW_PIXEL_PPM=DIR
// writes them there as well). Probes check that the explored left half shows
// the satellite's and the chunks' colours and the unexplored right half the
// parchment's.
//
// The map pictures are archive data: the test writes its own plain-coloured
// pictures with the image library into a data archive of its own (parchment,
// satellite and chunk tiles, and the chunks' coverage ramp). Textures load in
// the background: frames are drawn until the probes settle. Without an EGL
// display the case is skipped, unless CI is set: there it fails.
#include "Vh/Ui/Game/Map/GmMapView.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Services/GridRect.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kGmMapPixWorld = 5;
constexpr uint32_t kGmMapPixWidth = 256, kGmMapPixHeight = 128;
constexpr int32_t kGmMapPixTolerance = 8;
constexpr double kGmMapPixOutlierShare = 0.02;
constexpr uint32_t kGmMapPixClear = 0xFF102030;
constexpr uint32_t kGmMapPixParchment = 0xFFC8A870;
constexpr uint32_t kGmMapPixSatellite = 0xFF20A040;
constexpr uint32_t kGmMapPixChunk = 0xFF3060D0;

// Explored: the blocks of the view's left half (x below 512 units).
std::vector<uint32_t> s_gmMapPixBits;
const uint32_t* GmMapPixBits() {
    return s_gmMapPixBits.data();
}
void GmMapPixDims(uint32_t dims[2]) {
    dims[0] = 128;
    dims[1] = 64;
}
bool GmMapPixTrail(const uint16_t** cells, uint32_t* columns, uint32_t* rows) {
    *cells = nullptr;
    *columns = *rows = 0;
    return false;
}
uint32_t GmMapPixMap() {
    return 1;
}
uint32_t GmMapPixWorldOf() {
    return kGmMapPixWorld;
}
bool GmMapPixRect(MapRectF* rect) {
    *rect = MapRectF{0, 0, 9600, 9600};
    return true;
}
const GmMapViewSources kGmMapPixSources = {GmMapPixBits, GmMapPixDims,    GmMapPixTrail,
                                           GmMapPixMap,  GmMapPixWorldOf, GmMapPixRect};

class GmMapViewPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kGmMapPixWidth, kGmMapPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_archive = std::make_unique<CUiModelArchive>();
        GmMapTestPutWorld(m_archive.get(), kGmMapPixWorld, kGmMapPixParchment, kGmMapPixSatellite,
                          kGmMapPixChunk, 4, 3);

        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        s_gmMapPixBits.assign(size_t(128 / 32) * 64, 0);
        for (uint32_t y = 0; y < 64; ++y)
            s_gmMapPixBits[y * 4] = 0xffff;  // blocks 0..15 of every row
        m_oldSources = GmMapViewSetSources(&kGmMapPixSources);
        m_view = std::make_unique<CGmMapView>(kGmMapPixWorld, 0);
        const GmMapRectF rect{0, 0, 1024, 512};
        m_view->SetTransparency(1);
        m_view->SetViewRect(rect);
        m_view->SetChunkRect(rect);
    }
    void TearDown() override {
        m_view.reset();
        if (m_context) {
            GmMapViewSetSources(m_oldSources);
            PropContextSet(m_prop);
            PropContextDestroy(m_context);
        }
        m_archive.reset();
        if (m_device)
            PixelGlesClose(m_device, m_previous);
    }

    CPixelImage Draw(float amount) {
        m_view->SetAmount(amount);
        m_view->Update(0.05f);
        GrDeviceSetViewport(m_device, 0, 0, 1, 1);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kGmMapPixClear);
        m_view->Render(m_device);
        m_view->RenderQuestMarker(m_device);
        GrDeviceEndSubFrame(m_device);
        std::vector<uint32_t> argb(size_t(kGmMapPixWidth) * kGmMapPixHeight);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888,
                                       {kGmMapPixWidth, kGmMapPixHeight}, argb.data()));
        return PixelFromArgb(argb.data(), kGmMapPixWidth, 0, 0, kGmMapPixWidth, kGmMapPixHeight);
    }
    // Draws until the probes hold (textures and chunks load in the
    // background), then once more: the left half passes `left`, the right
    // half shows the parchment.
    template <class Left>
    CPixelImage Settle(float amount, const Left& left) {
        EXPECT_TRUE(WaitFor([&] {
            const CPixelImage image = Draw(amount);
            const bool settled = left(PixelAt(image, 40, 64)) &&
                                 GmMapPixNear(PixelAt(image, 200, 64), kGmMapPixParchment);
            if (!settled)
                std::this_thread::yield();
            return settled;
        })) << std::hex
            << PixelAt(Draw(amount), 40, 64) << " " << PixelAt(Draw(amount), 200, 64);
        return Draw(amount);
    }
    static bool GmMapPixNear(uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
                kGmMapPixTolerance)
                return false;
        return true;
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    const GmMapViewSources* m_oldSources = nullptr;
    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmMapView> m_view;
};

TEST_F(GmMapViewPixel, SatelliteAtAmount0ChunksAtAmount1) {
    // The explored left half shows the satellite's green (the map's
    // materials draw at half the model colour).
    const CPixelImage whole = Settle(0, [](uint32_t pixel) {
        return ((pixel >> 8) & 0xff) > ((pixel >> 16) & 0xff) + 0x20 &&
               ((pixel >> 8) & 0xff) > (pixel & 0xff) + 0x20;
    });
    PixelExpectGolden("tests/Vh/Ui/Game/Map/GlPixel/Golden", "GmMapViewAmount0", whole,
                      kGmMapPixTolerance, kGmMapPixOutlierShare, "VH_MAP_VIEW_PIXEL_PPM");
    // The explored left half shows the chunks' blue (through the coverage
    // ramp's stage).
    const CPixelImage detail = Settle(1, [](uint32_t pixel) {
        return (pixel & 0xff) > ((pixel >> 16) & 0xff) + 0x40 &&
               (pixel & 0xff) > ((pixel >> 8) & 0xff) + 0x20;
    });
    PixelExpectGolden("tests/Vh/Ui/Game/Map/GlPixel/Golden", "GmMapViewAmount1", detail,
                      kGmMapPixTolerance, kGmMapPixOutlierShare, "VH_MAP_VIEW_PIXEL_PPM");
}

}  // namespace
