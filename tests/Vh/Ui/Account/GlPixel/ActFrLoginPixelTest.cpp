// The login screen drawn on the GLES back end: the login frame over the
// whole screen with its logo, the login dialog (account and password, the
// Log in button and the links) and the bottom bar with the options button,
// laid out by the forms start-up loads from the archive's form file and
// drawn by the framework's own passes into a 1024 x 768 EGL pbuffer, read
// back with GrDeviceReadPixels and compared with its golden PPM image
// (tests/Vh/Ui/Account/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well). Probes check that the dialog and the bottom bar take their places
// from the form records.
//
// The form file, the logo and the bottom bar are archive data the test
// writes itself; the controls' art is the shared writer's (a flat colour per
// cell, tests/TestUtil/Model/UiCtlArtFiles.h). The screen's host answers for
// the network client and the system. Without an EGL display the case is
// skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Account/ActFrLogin.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/UiArt.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kActPixWidth = 1024, kActPixHeight = 768;
constexpr int32_t kActPixTolerance = 6;
constexpr double kActPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kActPixClear = 0xFF203040;
constexpr uint32_t kActPixFormsFile = 96337;  // the dialogs' form file start-up loads
constexpr uint32_t kActPixLogoArt = 382140;
constexpr uint32_t kActPixLogo = 0xFF30A050;
constexpr uint32_t kActPixBar = 0xFF503020;

// The forms of the login screen, in top-down design units.
constexpr const char kActPixForms[] =
    "[ActFrLogin]\n"
    "DefSize=1024,768\n"
    "Login=0,0,320,230,HV\n"
    "BottomBar=0,640,1024,128,LRB\n"
    "OptionsBtn=894,724,110,28,RB\n"
    "HideUi=20,728,24,24,LB\n"
    "Motd=24,24,280,200,LT\n"
    "[ActDlgLogin]\n"
    "DefSize=320,230\n"
    "Login=10,10,300,118,LRT\n"
    "BtnForgot=10,134,160,20,LT\n"
    "BtnNetDiag=10,156,160,20,LT\n"
    "UrlSupport=10,178,160,20,LT\n"
    "BtnLogin=180,134,130,30,RT\n"
    "DrpTerritory=180,170,130,24,RT\n"
    "TxtTerritory=180,196,130,20,RT\n"
    "[ActCtlLogin]\n"
    "DefSize=300,110\n"
    "TxtAccount=0,0,300,18,LRT\n"
    "EditAccount=0,20,300,24,LRT\n"
    "BtnRemember=0,46,300,18,LT\n"
    "TxtPassword=0,66,300,18,LRT\n"
    "EditPassword=0,86,300,24,LRT\n";

const std::map<uint32_t, std::u16string>& ActPixStrings() {
    static const std::map<uint32_t, std::u16string> strings = {
        {171, u"Account"},          {172, u"Password"},
        {173, u"Log in"},           {175, u"Remember me"},
        {177, u"Forgot password?"}, {1345, u"Options"},
        {47364, u"Territory"},      {79567, u"Remember password"},
        {82770, u"Network check"},  {89218, u"Account"},
    };
    return strings;
}

// The screen's host: no territory, language 0, nothing stored.
const ActLoginHost kActPixHost = {
    nullptr,
    nullptr,
    nullptr,
    [](GcSavedCredentialsProc callback, uintptr_t param) {
        const GcSavedCredentials none{};
        callback(&none, param);
    },
    nullptr,
    nullptr,
    [](int32_t* detail) {
        *detail = 0;
        return int32_t(0);
    },
    [] { return uint32_t(-1); },
    [] { return uint32_t(0); },
    [] { return uint32_t(0); },
    [] { return int32_t(-1); },
    [] { return int32_t(-1); },
    nullptr,
    nullptr,
    nullptr,
    [] { return false; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool ActPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kActPixTolerance)
            return false;
    return true;
}

class ActFrLoginPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kActPixWidth, kActPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Archive().Put(kActPixLogoArt, 0,
                              TgaFile(512, 256, std::vector<uint32_t>(512 * 256, kActPixLogo)));
        m_scene.Archive().Put(UI_ART_BOTTOM_BAR, 0,
                              TgaFile(512, 128, std::vector<uint32_t>(512 * 128, kActPixBar)));
        m_scene.Archive().Put(
            kActPixFormsFile, 0,
            std::vector<uint8_t>(kActPixForms, kActPixForms + sizeof(kActPixForms) - 1));
        m_scene.Start();

        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings(ActPixStrings());
        for (uint32_t style : {0u, 1u, 7u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);

        char pattern[] = "/tmp/vhactpixelXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
        ActLoginSetHost(&kActPixHost);
        // As start-up loads the dialogs' forms.
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(kActPixFormsFile, path);
        ASSERT_TRUE(FrameLoadForms(path));
    }
    void TearDown() override {
        if (m_scene.Started()) {
            m_scene.Stop();
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
        }
        ActLoginSetHost(nullptr);
        if (!m_folder.empty()) {
            PrefReset();
            PrefSetLocalPath(nullptr);
            std::filesystem::remove_all(m_folder);
        }
        m_files.reset();
        m_scene.Close();
    }

    std::vector<uint32_t> Draw(unsigned ticks) {
        return m_scene.Draw(ticks, kActPixClear, true);
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::filesystem::path m_folder;
};

// A frame's rectangle in units {x0, y0, x1, y1}, y up.
std::vector<float> ActPixRectOf(FrameId id) {
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(id, frame, client, clip);
    return {frame[0], frame[1], frame[2], frame[3]};
}

TEST_F(ActFrLoginPixel, LoginDialogAndBottomBarFromTheForms) {
    const uintptr_t account = 0;
    const FrameId frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT | 0x80, 0, ActFrLoginProc,
                                      reinterpret_cast<uintptr_t>(&account), u"LoginFrame");
    ASSERT_NE(frame, 0u);
    const std::vector<uint32_t> argb = Draw(10);
    // The dialog in the middle at its design size, compared with a margin
    // of the screen around it.
    const float px = FrameGetPixelSize();
    const std::vector<float> dialog = ActPixRectOf(FrameGetChild(frame, ACT_FR_LOGIN_CHILD_LOGIN));
    EXPECT_NEAR((dialog[2] - dialog[0]) * px, 320, 1);
    EXPECT_NEAR((dialog[3] - dialog[1]) * px, 230, 1);
    EXPECT_NEAR((dialog[0] + dialog[2]) / 2 * px, 512, 1);
    const uint32_t x0 = uint32_t(dialog[0] / px) - 24, y0 = uint32_t(dialog[1] / px) - 24;
    const uint32_t x1 = uint32_t(dialog[2] / px) + 24, y1 = uint32_t(dialog[3] / px) + 24;
    PixelExpectGolden(
        "tests/Vh/Ui/Account/GlPixel/Golden", "ActFrLogin",
        PixelFromArgb(argb.data(), kActPixWidth, x0, kActPixHeight - y1, x1 - x0, y1 - y0),
        kActPixTolerance, kActPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The bar along the bottom as wide as the screen; the Log in button placed.
    const std::vector<float> bar =
        ActPixRectOf(FrameGetChild(frame, ACT_FR_LOGIN_CHILD_BOTTOM_BAR));
    EXPECT_NEAR(bar[1], 0, 1);
    EXPECT_NEAR((bar[2] - bar[0]) * px, 1024, 1);
    const std::vector<float> button = ActPixRectOf(FrameGetChild(
        FrameGetChild(frame, ACT_FR_LOGIN_CHILD_LOGIN), ACT_DLG_LOGIN_CHILD_BTN_LOGIN));
    EXPECT_GT(button[2] - button[0], 0);
    // The bottom bar's art at the bottom left (probes count rows from the
    // bottom), the logo at the top.
    const CPixelImage screen =
        PixelFromArgb(argb.data(), kActPixWidth, 0, 0, kActPixWidth, kActPixHeight);
    EXPECT_TRUE(ActPixNear(PixelAt(screen, 4, 4), kActPixBar)) << std::hex << PixelAt(screen, 4, 4);
    EXPECT_TRUE(ActPixNear(PixelAt(screen, 512, kActPixHeight - 100), kActPixLogo))
        << std::hex << PixelAt(screen, 512, kActPixHeight - 100);
    FrameDestroy(frame);
}

}  // namespace
