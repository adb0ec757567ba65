// The interface's root frame drawn on the GLES back end in a borderless
// window (the pbuffer takes no fullscreen mode; the buttons show alike in
// both): its three window buttons (exit, restore, minimise, right to left) along
// the top edge, each the image of the buttons' art that its style names,
// laid out and drawn by the framework's own passes into a 1024 x 768 EGL
// pbuffer and read back with GrDeviceReadPixels. The top-right 96 x 32
// corner is compared with its golden PPM image
// (tests/Vh/Ui/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be looked
// at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as well);
// probes check each button's colour and the clear colour between them.
//
// An error box raised over the root (the game's message dialog with its
// text, its code and its one button, whose face is archive art) is compared
// the same way in the window's centre, where the dialog sits: golden
// UiRootErrorBox.
//
// The buttons' art is archive data: the test writes its own (six 21 x 21
// images of plain colours in a 128 x 32 TGA) into a data archive of its own.
// The framework starts on the device in an interactive property context,
// as start-up starts it; the tick's layout, content and render steps are
// called directly. Without an EGL display the case is skipped, unless CI is
// set in the environment: there it fails.
#include "Vh/Ui/UiRoot.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Download/Download.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUiPixWindowWidth = 1024, kUiPixWindowHeight = 768;
constexpr uint32_t kUiPixWidth = 96, kUiPixHeight = 32;
constexpr int32_t kUiPixTolerance = 6;
constexpr double kUiPixOutlierShare = 0.02;  // the images' filtered edges
constexpr uint32_t kUiPixClear = 0xFF203040;
constexpr uint32_t kUiPixButtonsArt = 143762;
constexpr uint32_t kUiPixButtonFace = 0xFF404040;  // the face art the test writes
// The six images: exit, restore, minimise, each then pushed.
constexpr uint32_t kUiPixImages[6] = {0xFFE02020, 0xFF801010, 0xFF20E020,
                                      0xFF108010, 0xFF2020E0, 0xFF101080};

class UiRootPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kUiPixWindowWidth, kUiPixWindowHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        std::vector<uint32_t> art(128 * 32, 0xFF000000);
        for (uint32_t image = 0; image < 6; ++image)
            for (uint32_t y = 0; y < 21; ++y)
                for (uint32_t x = 0; x < 21; ++x)
                    art[y * 128 + image * 21 + x] = kUiPixImages[image];
        m_scene.Archive().Put(kUiPixButtonsArt, 0, TgaFile(128, 32, art));
        GrDeviceSetModeMetric(m_scene.Device(), GR_MODE_WINDOWED, UI_METRIC_BORDERLESS, 2);
        m_scene.Start();
        UiCreateRoot();
    }
    void TearDown() override {
        if (m_scene.Started()) {
            m_scene.Stop();
            // The pre-game screen asked the download system for its music.
            DownloadCancelAll();
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
        }
        m_scene.Close();
    }

    CPixelImage Draw(unsigned ticks) {
        return DrawRegion(ticks, kUiPixWindowWidth - kUiPixWidth, 0, kUiPixWidth, kUiPixHeight);
    }
    // A region of the window after the ticks, rows from the top.
    CPixelImage DrawRegion(unsigned ticks, uint32_t x, uint32_t y, uint32_t width,
                           uint32_t height) {
        const std::vector<uint32_t> argb = m_scene.Draw(ticks, kUiPixClear);
        return PixelFromArgb(argb.data(), kUiPixWindowWidth, x, y, width, height);
    }

    CUiPixelScene m_scene;
};

bool UiPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kUiPixTolerance)
            return false;
    }
    return true;
}

TEST_F(UiRootPixel, WindowButtonsOfABorderlessWindow) {
    const CPixelImage image = Draw(3);
    PixelExpectGolden("tests/Vh/Ui/GlPixel/Golden", "UiRootButtons", image, kUiPixTolerance,
                      kUiPixOutlierShare, "VH_UI_PIXEL_PPM");
    // Right to left from the corner: exit, restore, minimise, each 21 wide
    // with 4 between, their tops 4 below the top edge (y from the bottom).
    const uint32_t centreY = kUiPixHeight - 4 - 11;
    const uint32_t exitX = kUiPixWidth - 25 + 10;
    EXPECT_TRUE(UiPixNear(PixelAt(image, exitX, centreY), kUiPixImages[0]))
        << std::hex << PixelAt(image, exitX, centreY);
    EXPECT_TRUE(UiPixNear(PixelAt(image, exitX - 25, centreY), kUiPixImages[2]))
        << std::hex << PixelAt(image, exitX - 25, centreY);
    EXPECT_TRUE(UiPixNear(PixelAt(image, exitX - 50, centreY), kUiPixImages[4]))
        << std::hex << PixelAt(image, exitX - 50, centreY);
    // Between the buttons and above them: the clear colour.
    EXPECT_TRUE(UiPixNear(PixelAt(image, kUiPixWidth - 2, centreY), kUiPixClear));
    EXPECT_TRUE(UiPixNear(PixelAt(image, exitX, kUiPixHeight - 2), kUiPixClear));
}

// An error box over the root: a popup dialog in the window's centre, its
// body and button over the clear colour around it.
TEST_F(UiRootPixel, ErrorBoxOverTheRoot) {
    constexpr uint32_t kUiPixBoxX = 312, kUiPixBoxY = 284, kUiPixBoxW = 400, kUiPixBoxH = 200;
    CTextFiles files;
    // Texts 1240 and 1272 lie in the second string file (1024 records each).
    files.SetLanguage(FrameGetLanguage(), 100, 2);
    files.Put(100, TextStringFile({{UI_ERROR_TEXT_OK, TextRecordPlain(u"OK")}}));
    files.Put(101, TextStringFile({{UI_ERROR_TEXT_WITH_CODE - TEXT_STRINGS_PER_FILE,
                                    TextRecordPlain(u"The request failed.")},
                                   {UI_ERROR_TEXT_GENERIC - TEXT_STRINGS_PER_FILE,
                                    TextRecordPlain(u"Unknown error.")}}));
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    // The box's one button is its default button, which the game skin draws
    // with the first variant's face art: a plain face of the test's own.
    m_scene.Archive().Put(UI_CTL_BTN_ART_FIRST_UP, 0,
                          TgaFile(32, 32, std::vector<uint32_t>(32 * 32, kUiPixButtonFace)));
    const FrameId box = UiErrorShowSimple(UiGetRoot(), 20, 999);
    ASSERT_NE(box, 0u);
    ASSERT_NE(FrameGetChild(box, 0), 0u) << "the box holds its dialog";
    const CPixelImage image = DrawRegion(10, kUiPixBoxX, kUiPixBoxY, kUiPixBoxW, kUiPixBoxH);
    PixelExpectGolden("tests/Vh/Ui/GlPixel/Golden", "UiRootErrorBox", image, kUiPixTolerance,
                      kUiPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The one button at the dialog's bottom right, in the button's face
    // colour; the corner of the region is outside the dialog.
    EXPECT_TRUE(UiPixNear(PixelAt(image, 255, 50), kUiPixButtonFace))
        << std::hex << PixelAt(image, 255, 50);
    EXPECT_TRUE(UiPixNear(PixelAt(image, 2, 2), kUiPixClear));
    // The message beside the picture, in white.
    EXPECT_GT(
        PixelCount(image, 100, 140, 300, 165, [](uint32_t argb) { return (argb & 0xFF) > 0xC0; }),
        50u);
}

}  // namespace
