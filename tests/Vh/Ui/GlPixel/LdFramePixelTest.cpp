// The loading screen drawn on the GLES back end: the picture of its
// mission's region as the background, the bottom bar, the banner and the
// progress bar at 40 %, laid out and drawn by the framework's own passes
// into a 1024 x 768 EGL pbuffer and read back with GrDeviceReadPixels. The
// bottom strip, where the bar sits over the bottom bar, is compared with
// its golden PPM image (tests/Vh/Ui/GlPixel/Golden, LdFrameProgress;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_UI_PIXEL_PPM=DIR writes it there as well); probes check that the
// region picture fills the screen the right way up and that the bar is
// filled to 40 %.
//
// The art is archive data the test writes itself: the region picture as a
// 1024 x 512 TGA whose upper half differs from its lower half, the bottom
// bar in a plain colour, the banner transparent. The download's progress comes from
// the screen's download seam. Without an EGL display the case is skipped,
// unless CI is set in the environment: there it fails.
#include "Vh/Ui/Loading/LdFrame.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/UiArt.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kLdPixWidth = 1024, kLdPixHeight = 768;
constexpr uint32_t kLdPixStripY = 688, kLdPixStripHeight = 80;  // rows from the top
constexpr int32_t kLdPixTolerance = 6;
constexpr double kLdPixOutlierShare = 0.02;
constexpr uint32_t kLdPixClear = 0xFF000000;
constexpr uint32_t kLdPixMission = 20;
constexpr uint32_t kLdPixUpper = 0xFF2060A0;  // the region picture's upper half
constexpr uint32_t kLdPixLower = 0xFF60A020;
constexpr uint32_t kLdPixBar = 0xFF503020;  // the bottom bar's art
// The banner's art: transparent, so the strip is the same whether or not
// its texture has arrived by the last tick (it blends by its alpha).
constexpr uint32_t kLdPixBanner = 0x00806040;

const LdDownload kLdPixDownload{[] {}, [] {}, [](bool, bool) {}, [] {},
                                [](uint32_t* key, uint32_t* percent, uint32_t* state,
                                   uint32_t* bytes, uint32_t* rate, int32_t* files) {
                                    *key = 7;
                                    *percent = 40;
                                    *state = 2;
                                    *bytes = 4 << 20;
                                    *rate = 100 << 10;
                                    *files = 12;
                                }};

bool LdPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kLdPixTolerance)
            return false;
    return true;
}

class LdFramePixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kLdPixWidth, kLdPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        const uint32_t region = ConstMissionGetClientData(kLdPixMission)->kind[0];
        std::vector<uint32_t> picture(1024 * 512, kLdPixLower);
        std::fill(picture.begin(), picture.begin() + 1024 * 256, kLdPixUpper);
        m_scene.Archive().Put(LdRegionPicture(region), 0, TgaFile(1024, 512, picture));
        m_scene.Archive().Put(UI_ART_BOTTOM_BAR, 0,
                              TgaFile(512, 128, std::vector<uint32_t>(512 * 128, kLdPixBar)));
        m_scene.Archive().Put(LD_ART_BANNER, 0,
                              TgaFile(8, 32, std::vector<uint32_t>(8 * 32, kLdPixBanner)));
        m_scene.Start();
        LdFrameSetDownload(&kLdPixDownload);
    }
    void TearDown() override {
        if (m_scene.Started()) {
            LdFrameSetDownload(nullptr);
            m_scene.Stop();
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
        }
        m_scene.Close();
    }

    // The whole window after the ticks, as ARGB words, rows from the top.
    std::vector<uint32_t> Draw(unsigned ticks) {
        return m_scene.Draw(ticks, kLdPixClear);
    }

    CUiPixelScene m_scene;
};

TEST_F(LdFramePixel, RegionPictureAndProgressAt40) {
    const LdCreateParam param{kLdPixMission, 0, 0};
    const FrameId frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc,
                                      reinterpret_cast<uintptr_t>(&param), u"Loading");
    ASSERT_NE(frame, 0u);
    ASSERT_NE(LdFrameGetBackground(), 0u) << "the device takes the background's material";
    // One time event: the registered tick reads the download's progress.
    uint32_t ms = 100, stop = 0;
    const EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
    FrameOnTime(&time, &ms);
    const std::vector<uint32_t> argb = Draw(10);
    const CPixelImage strip =
        PixelFromArgb(argb.data(), kLdPixWidth, 0, kLdPixStripY, kLdPixWidth, kLdPixStripHeight);
    PixelExpectGolden("tests/Vh/Ui/GlPixel/Golden", "LdFrameProgress", strip, kLdPixTolerance,
                      kLdPixOutlierShare, "VH_UI_PIXEL_PPM");

    // The bar, 0.8 of the width centred, filled to 40 %: the game's bar
    // without a skin shows its plain fill, the filled colour at 35 % and the
    // empty one at 45 %.
    const uint32_t barY = 27, barX = 102, barW = 819;
    EXPECT_TRUE(
        LdPixNear(PixelAt(strip, barX + barW * 35 / 100, barY), UI_CTL_PROGRESS_PLAIN_FILLED))
        << std::hex << PixelAt(strip, barX + barW * 35 / 100, barY);
    EXPECT_TRUE(
        LdPixNear(PixelAt(strip, barX + barW * 45 / 100, barY), UI_CTL_PROGRESS_PLAIN_EMPTY))
        << std::hex << PixelAt(strip, barX + barW * 45 / 100, barY);
    // The region picture fills the screen the right way up.
    const CPixelImage screen =
        PixelFromArgb(argb.data(), kLdPixWidth, 0, 0, kLdPixWidth, kLdPixHeight);
    EXPECT_TRUE(LdPixNear(PixelAt(screen, 512, 600), kLdPixUpper))
        << std::hex << PixelAt(screen, 512, 600);
    EXPECT_TRUE(LdPixNear(PixelAt(screen, 512, 250), kLdPixLower))
        << std::hex << PixelAt(screen, 512, 250);
    FrameDestroy(frame);
}

}  // namespace
