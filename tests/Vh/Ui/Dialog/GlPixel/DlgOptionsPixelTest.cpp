// The options window on its general page, drawn on the GLES back end as the
// root's menu class opens it before the game: the game's floating dialog
// around the tabbed pages (the general tab chosen, the tabs of the pages
// still to come and of the customization page disabled), the general page in
// its scrolling view with its labels, drop lists, check boxes and sliders,
// and the version line. Laid out and drawn by the framework's own passes
// into an EGL pbuffer and read back with GrDeviceReadPixels; the whole
// screen is compared with its golden PPM image
// (tests/Vh/Ui/Dialog/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well).
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h): every
// cell of every art one flat colour of its own, so probes name the art that
// must show where. The preferences live in a scratch file, the language
// module answers through a quiet host. Without an EGL display the case is
// skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiTuning.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiLanguageQuietHost.h"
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

constexpr uint32_t kDlgOptPixWidth = 868, kDlgOptPixHeight = 536;
constexpr int32_t kDlgOptPixTolerance = 6;
constexpr double kDlgOptPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kDlgOptPixClear = 0xFF203040;
// The floating dialog's styles as the root's menu class pushes them: title,
// close button, resizable both ways.
constexpr uint32_t kDlgOptPixDialogStyles = UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_CLOSE |
                                            UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y;

// The texts the window and its general page show.
const std::map<uint32_t, std::u16string>& DlgOptPixStrings() {
    static const std::map<uint32_t, std::u16string> strings = {
        {1345, u"Options"},
        {1346, u"Version"},
        // The tabs.
        {38697, u"General"},
        {38700, u"Graphics"},
        {38701, u"Sound"},
        {38699, u"Keys"},
        {38698, u"Customize"},
        {79605, u"Gamepad"},
        // The header, the labels and the lists' entries.
        {38702, u"General options"},
        {1377, u"Text language"},
        {56290, u"Audio language"},
        {1378, u"Chat filter"},
        {78873, u"Clock"},
        {79794, u"Login scene"},
        {31686, u"Floating text size"},
        {100272, u"Field of view"},
        {100273, u"Rotation speed"},
        {1379, u"None"},
        {1380, u"Mild"},
        {1381, u"Strict"},
        {78874, u"Local"},
        {78875, u"Server"},
        {78876, u"Off"},
        {91, u"Coast"},
        {92, u"Forest"},
        {51763, u"Desert"},
        {57877, u"Harbour"},
        {56291, u"Match text"},
        // The check boxes.
        {79621, u"Hide account name"},
        {78871, u"Lock compass"},
        {1392, u"Mouse actions"},
        {1393, u"Mouse walking"},
        {1394, u"Invert mouse"},
        {73953, u"Ratings"},
        {76863, u"Concise skills"},
        {100269, u"Friends only"},
        {100271, u"Timestamps"},
        {55297, u"Effect tips"},
        {55110, u"Hotkey tips"},
        {100286, u"Collapse bags"},
        {100287, u"Show rarity"},
        {1476, u"Other names"},
        {1478, u"Target names"},
        {73529, u"Auto target"},
        {73530, u"Auto target all"},
        {1405, u"Highlight"},
        {78225, u"Fade tags"},
        {1415, u"Double tap"},
        {55111, u"Keep open"},
        {56289, u"Skill text"},
        {79622, u"Pin dialogs"},
        {79623, u"Drag menu"},
        // The graphics page and its advanced panel.
        {1349, u"Graphics options"},
        {1350, u"Resolution"},
        {1351, u"Window"},
        {78864, u"Borderless"},
        {100267, u"Full window"},
        {1352, u"%str1%"},
        {1353, u"Refresh rate"},
        {1354, u"%num1% Hz"},
        {1355, u"Default"},
        {1364, u"Anti-aliasing"},
        {1360, u"Off"},
        {1395, u"Interface size"},
        {1396, u"Normal"},
        {1397, u"Small"},
        {1398, u"Large"},
        {1399, u"Larger"},
        {79617, u"Huge"},
        {79618, u"Huger"},
        {79619, u"Scale with the screen"},
        {1357, u"Quality"},
        {1358, u"Low"},
        {1359, u"High"},
        {1366, u"Advanced"},
        {1388, u"Terrain"},
        {1389, u"Low"},
        {1390, u"Medium"},
        {1391, u"High"},
        {1383, u"Reflections"},
        {1384, u"None"},
        {1385, u"Terrain"},
        {1386, u"Most"},
        {1387, u"All"},
        {1406, u"Textures"},
        {1407, u"Low"},
        {1408, u"Medium"},
        {1409, u"High"},
        {1400, u"Shadows"},
        {1401, u"None"},
        {1402, u"Low"},
        {1403, u"Medium"},
        {1404, u"High"},
        {100274, u"Ultra"},
        {44168, u"Shaders"},
        {44169, u"Low"},
        {44170, u"Medium"},
        {44171, u"High"},
        {78865, u"Frame rate"},
        {78866, u"30"},
        {78867, u"60"},
        {78868, u"Display"},
        {1368, u"Gamma"},
        {73189, u"Force filtering"},
        {79610, u"HD interface"},
        {1365, u"Post-processing"},
        {79608, u"HD bloom"},
        {79609, u"Ambient occlusion"},
        {1369, u"Vertical sync"},
        {94122, u"Player resolution"},
        {78869, u"No level of detail"},
        {1367, u"Recommended"},
    };
    return strings;
}

class DlgOptionsPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kDlgOptPixWidth, kDlgOptPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();

        // The strings in the files of their ids. Every language reads the
        // same files: each language's name is its name in that language.
        m_files = std::make_unique<CTextFiles>();
        std::map<uint32_t, std::u16string> strings = DlgOptPixStrings();
        const char16_t* const nativeNames[DLG_GENERAL_NATIVE_NAMES] = {
            u"English",  u"한국어",   u"Français", u"Deutsch", u"Italiano", u"Español",
            u"繁體中文", u"简体中文", u"日本語",   u"Polski",  u"Русский"};
        std::vector<uint32_t> languages;
        for (uint32_t language = 0; language < DLG_GENERAL_NATIVE_NAMES; ++language) {
            strings[LangGetNameTextId(language)] = nativeNames[language];
            languages.push_back(language);
        }
        m_files->PutStrings(strings, languages);
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);

        char pattern[] = "/tmp/vhdlgoptpixelXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
        UiLanguageSetHost(UiLanguageQuietHost<UI_STATE_PREGAME_LOGIN, 0>());
        UiLanguageStore(0, UI_LANGUAGE_TEXT);
        UiLanguageStore(0, UI_LANGUAGE_AUDIO);
        DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_GENERAL);
    }
    void TearDown() override {
        m_scene.Stop();
        if (!m_folder.empty()) {
            DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_GENERAL);
            UiLanguageReset();
            UiLanguageSetHost(nullptr);
            UiResetTuning();
            PrefReset();
            PrefSetLocalPath(nullptr);
            std::filesystem::remove_all(m_folder);
        }
        m_files.reset();
        m_scene.Close();
    }

    // The window before the game, 560 x 440 units at (40, 40), titled as
    // the root's menu class titles it.
    FrameId MakeWindow() {
        const FrameId window = FrameCreate(0, DLG_OPTIONS_STYLE_FRONT_END | FRAME_STYLE_POPUP,
                                           UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, 0, u"Options");
        FramePushClass(window, UiCtlDlgProc, kDlgOptPixDialogStyles);
        TextBuffer title;
        FrameSetTitle(window, TextEncodeIdBuf(&title, 1345));
        const float px = FrameGetPixelSize();
        const float offset[2] = {40 * px, 40 * px}, size[2] = {560 * px, 440 * px};
        FrameSetRect(window, offset, size);
        return window;
    }

    std::vector<uint32_t> Draw(unsigned ticks) {
        return m_scene.Draw(ticks, kDlgOptPixClear, true);
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::filesystem::path m_folder;
};

bool DlgOptPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kDlgOptPixTolerance)
            return false;
    return true;
}

// A frame's rectangle in units.
struct DlgOptPixRect {
    float x0, y0, x1, y1;
};
DlgOptPixRect DlgOptPixRectOf(FrameId id) {
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(id, frame, client, clip);
    return {frame[0], frame[1], frame[2], frame[3]};
}

// The colour at a point of the screen in units.
uint32_t DlgOptPixAt(const std::vector<uint32_t>& screen, float x, float y) {
    const float px = FrameGetPixelSize();
    return screen[size_t(kDlgOptPixHeight - 1 - uint32_t(y / px)) * kDlgOptPixWidth +
                  uint32_t(x / px)];
}

// The window's colour where the probes look, in units, and what it must be.
struct DlgOptPixProbe {
    const char* what;
    float x, y;
    uint32_t want;
};

TEST_F(DlgOptionsPixel, GeneralPageBeforeTheGame) {
    // The first check box over a flag that is set, the second over one that
    // is not.
    PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
    PrefSetFlag(92, 0);
    const FrameId window = MakeWindow();
    ASSERT_NE(window, 0u);
    const std::vector<uint32_t> screen = Draw(10);
    // The window with its art (3 units out at the sides, 5 below, 12 above)
    // and a margin of the clear colour around it.
    const float px = FrameGetPixelSize();
    const DlgOptPixRect w = DlgOptPixRectOf(window);
    const uint32_t x0 = uint32_t(w.x0 / px) - 16, y0 = uint32_t(w.y0 / px) - 16;
    const uint32_t x1 = uint32_t(w.x1 / px) + 24, y1 = uint32_t(w.y1 / px) + 24;
    PixelExpectGolden(
        "tests/Vh/Ui/Dialog/GlPixel/Golden", "DlgOptionsGeneral",
        PixelFromArgb(screen.data(), kDlgOptPixWidth, x0, kDlgOptPixHeight - y1, x1 - x0, y1 - y0),
        kDlgOptPixTolerance, kDlgOptPixOutlierShare, "VH_UI_PIXEL_PPM");
    const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    ASSERT_NE(pages, 0u);
    EXPECT_EQ(CtlPageGetCurrent(pages), DLG_OPTIONS_PAGE_GENERAL);
    // The general page: the one item of the frame list in its view.
    const FrameId view = CtlPageGetPageFrame(pages, DLG_OPTIONS_PAGE_GENERAL);
    const FrameId page = CtlFrameListGetItemFrameId(CtlViewGetPage(view), 0);
    ASSERT_NE(page, 0u);
    auto rectOf = [&](uint32_t code) { return DlgOptPixRectOf(FrameGetChild(page, code)); };

    // The labels in one column as wide as the widest label and 10 more: every
    // control of a pair starts where that column ends, once the labels'
    // texts were laid out.
    float widest = 0;
    for (uint32_t label : {0u, 1u, 2u, 3u, 5u, 31u, 32u, 33u}) {
        float size[2] = {};
        FrameCalcNaturalSize(FrameGetChild(page, label), size);
        widest = std::max(widest, size[0]);
    }
    const float column = rectOf(0).x0 + widest + 10;
    for (uint32_t control : {DLG_GENERAL_CHILD_LANGUAGE_LIST, DLG_GENERAL_CHILD_AUDIO_LIST,
                             DLG_GENERAL_CHILD_FILTER_LIST, DLG_GENERAL_CHILD_CLOCK_LIST,
                             DLG_GENERAL_CHILD_SCENE_LIST, DLG_GENERAL_CHILD_FOV_SLIDER})
        EXPECT_NEAR(rectOf(control).x0, column, 0.5f) << "control " << control;

    // Each art where the skins put it: the chosen tab's art under the
    // general tab, the plain tab art under a disabled one, the drop list's
    // box, the check box images checked (2) and unchecked (0), the slider's
    // track.
    const DlgOptPixRect generalTab =
        DlgOptPixRectOf(FrameGetChild(pages, ~DLG_OPTIONS_PAGE_GENERAL));
    const DlgOptPixRect soundTab = DlgOptPixRectOf(FrameGetChild(pages, ~DLG_OPTIONS_PAGE_SOUND));
    const DlgOptPixRect clock = rectOf(DLG_GENERAL_CHILD_CLOCK_LIST);
    const DlgOptPixRect hide = rectOf(7), compass = rectOf(8);
    const DlgOptPixRect fov = rectOf(DLG_GENERAL_CHILD_FOV_SLIDER);
    const float midY = (generalTab.y0 + generalTab.y1) / 2;
    const std::vector<DlgOptPixProbe> probes = {
        {"general tab", generalTab.x0 + 3, midY, UiCtlArtCellColor(UI_CTL_PAGE_ART_TAB_CHECKED, 3)},
        {"sound tab", soundTab.x0 + 3, midY, UiCtlArtCellColor(UI_CTL_PAGE_ART_TAB, 3)},
        {"clock list", clock.x1 - 4, (clock.y0 + clock.y1) / 2,
         UiCtlArtCellColor(UI_CTL_DROPLIST_ART_BOX, 5)},
        {"checked box", hide.x0 + 9, (hide.y0 + hide.y1) / 2,
         UiCtlArtCellColor(UI_CTL_BTN_ART_CHECK, 2)},
        {"unchecked box", compass.x0 + 9, (compass.y0 + compass.y1) / 2,
         UiCtlArtCellColor(UI_CTL_BTN_ART_CHECK, 0)},
        {"fov track", fov.x1 - 4, (fov.y0 + fov.y1) / 2,
         UiCtlArtCellColor(UI_CTL_SLIDER_ART_TRACK, 5)},
    };
    for (const DlgOptPixProbe& probe : probes) {
        const uint32_t got = DlgOptPixAt(screen, probe.x, probe.y);
        EXPECT_TRUE(DlgOptPixNear(got, probe.want))
            << probe.what << " at " << probe.x << ", " << probe.y << ": " << std::hex << got
            << " not " << probe.want;
    }
}

// The graphics page before the game in a taller window: its lists with the
// device's present mode, the quality slider, and below them the advanced
// panel's grid of lists with the gamma slider and its boxes.
TEST_F(DlgOptionsPixel, GraphicsPageWithItsAdvancedPanel) {
    DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_GRAPHICS);
    PrefSetFlag(PREF_FLAG_HD_UI, 1);
    const FrameId window = MakeWindow();
    ASSERT_NE(window, 0u);
    const float px = FrameGetPixelSize();
    const float offset[2] = {20 * px, 8 * px}, size[2] = {640 * px, 500 * px};
    FrameSetRect(window, offset, size);
    const std::vector<uint32_t> screen = Draw(10);
    const DlgOptPixRect w = DlgOptPixRectOf(window);
    const uint32_t x0 = uint32_t(w.x0 / px) > 16 ? uint32_t(w.x0 / px) - 16 : 0;
    const uint32_t y0 = uint32_t(w.y0 / px) > 4 ? uint32_t(w.y0 / px) - 4 : 0;
    const uint32_t x1 = std::min(uint32_t(w.x1 / px) + 24, kDlgOptPixWidth);
    const uint32_t y1 = std::min(uint32_t(w.y1 / px) + 24, kDlgOptPixHeight);
    PixelExpectGolden(
        "tests/Vh/Ui/Dialog/GlPixel/Golden", "DlgOptionsGraphics",
        PixelFromArgb(screen.data(), kDlgOptPixWidth, x0, kDlgOptPixHeight - y1, x1 - x0, y1 - y0),
        kDlgOptPixTolerance, kDlgOptPixOutlierShare, "VH_UI_PIXEL_PPM");
    const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    ASSERT_NE(pages, 0u);
    EXPECT_EQ(CtlPageGetCurrent(pages), DLG_OPTIONS_PAGE_GRAPHICS);
    const FrameId view = CtlPageGetPageFrame(pages, DLG_OPTIONS_PAGE_GRAPHICS);
    const FrameId page = CtlFrameListGetItemFrameId(CtlViewGetPage(view), 0);
    ASSERT_NE(page, 0u);
    const FrameId advanced = FrameGetChild(page, DLG_GR_CHILD_ADVANCED);
    ASSERT_NE(advanced, 0u);
    // The page's lists in one column 300 units from the labels' start, the
    // advanced panel below the quality slider.
    const DlgOptPixRect label = DlgOptPixRectOf(FrameGetChild(page, 1));
    for (uint32_t code : {DLG_GR_CHILD_RESOLUTION, DLG_GR_CHILD_REFRESH, DLG_GR_CHILD_MULTISAMPLE,
                          DLG_GR_CHILD_SCALE})
        EXPECT_NEAR(DlgOptPixRectOf(FrameGetChild(page, code)).x0, label.x0 + 300, 0.5f) << code;
    const DlgOptPixRect slider = DlgOptPixRectOf(FrameGetChild(page, DLG_GR_CHILD_QUALITY));
    const DlgOptPixRect panel = DlgOptPixRectOf(advanced);
    EXPECT_LE(panel.y1, slider.y0 + 0.5f) << "the panel lies below the slider";
    // Art where the skins put it: the resolution list's box and the
    // quality slider's track.
    const DlgOptPixRect resolution = DlgOptPixRectOf(FrameGetChild(page, DLG_GR_CHILD_RESOLUTION));
    const std::vector<DlgOptPixProbe> probes = {
        {"resolution list", resolution.x1 - 4, (resolution.y0 + resolution.y1) / 2,
         UiCtlArtCellColor(UI_CTL_DROPLIST_ART_BOX, 5)},
        {"quality track", slider.x1 - 4, (slider.y0 + slider.y1) / 2,
         UiCtlArtCellColor(UI_CTL_SLIDER_ART_TRACK, 5)},
    };
    for (const DlgOptPixProbe& probe : probes) {
        const uint32_t got = DlgOptPixAt(screen, probe.x, probe.y);
        EXPECT_TRUE(DlgOptPixNear(got, probe.want))
            << probe.what << " at " << probe.x << ", " << probe.y << ": " << std::hex << got
            << " not " << probe.want;
    }
}

}  // namespace
