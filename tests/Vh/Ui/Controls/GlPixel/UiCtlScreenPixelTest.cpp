// The game's floating dialog with the game's controls in it, drawn on the
// GLES back end: a titled, resizable, closable and collapsible dialog
// holding a push button, a check box, a drop list, a slider, a scrolling
// view (its page taller than the view, so its scroll bar shows) and a
// tooltip frame with a close box, laid out and drawn by the framework's own
// passes into a 400 x 240 EGL pbuffer and read back with
// GrDeviceReadPixels. The whole screen is compared with its golden PPM image
// (tests/Vh/Ui/Controls/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites them,
// to be looked at before they are committed; VH_UI_PIXEL_PPM=DIR writes
// them there as well), once in the normal layout and once in the large one,
// where the dialog lies over the screen above its dimming backdrop.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h):
// every cell of every art file one flat colour of its own, so probes name
// the art, and the cell of it, that must show where: the title strip over
// the body art, the close and collapse images, the button's face, the
// check box's checked image, the drop list's box, the slider's track and
// thumb, the view's scroll arrows, track and thumb, the tooltip's filled
// border, background colour and close image.
//
// The framework starts on the device in an interactive property context,
// as start-up starts it; the tick's layout, content and render steps are
// called directly. Without an EGL display the cases are skipped, unless CI is
// set in the environment: there they fail.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Wider than 1.618 : 1, the least screen's height.
constexpr uint32_t kUiCtlPixWidth = 868, kUiCtlPixHeight = 536;
constexpr int32_t kUiCtlPixTolerance = 6;
constexpr double kUiCtlPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kUiCtlPixClear = 0xFF203040;
constexpr uint32_t kUiCtlPixTipColor = 0xFF305070;
constexpr uint32_t kUiCtlPixPageColor = 0xFF602020;
constexpr float kUiCtlPixPageHeight = 300;

bool s_uiCtlPixLarge = false;
bool UiCtlPixFeatures(const char* name, bool defaultValue) {
    return std::string(name) == "MobileHUD" ? s_uiCtlPixLarge : defaultValue;
}

// The scrolling view's page: taller than the view, one flat colour.
uint32_t UiCtlPixPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = kUiCtlPixPageHeight;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & 0x1) {
            HGrMaterial material = GrMaterialCreateSolidPlain(kUiCtlPixPageColor);
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            FrameContentAddMaterialQuad(hdr->frameId, draw->frame, material, texPos, texDims, 0,
                                        nullptr);
            HandleClose(HandleFrom(material));
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

class UiCtlScreenPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kUiCtlPixWidth, kUiCtlPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        s_uiCtlPixLarge = false;
        ClientFeatureSetConfigProc(UiCtlPixFeatures);
        m_scene.Start();

        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 100, 1);
        std::map<unsigned, TextBytes> records;
        for (size_t i = 0; i < m_strings.size(); ++i)
            records[unsigned(i + 1)] = TextRecordPlain(m_strings[i]);
        m_files->Put(100, TextStringFile(records));
        for (size_t i = 0; i < m_strings.size(); ++i)
            m_coded.emplace_back(TextEncodeId(uint32_t(i + 1)));
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        m_scene.Stop();
        m_files.reset();
        ClientFeatureSetConfigProc(nullptr);
        s_uiCtlPixLarge = false;
        m_scene.Close();
    }

    // A frame at a rectangle in pixels from its parent's bottom-left.
    FrameId Make(FrameId parent, FrameProcFn proc, uint32_t styles, uintptr_t createParam, float x,
                 float y, float w, float h) {
        const FrameId id = FrameCreate(parent, styles, 0, proc, createParam, nullptr);
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
        FrameSetRect(id, offset, size);
        return id;
    }

    // The dialog with its six controls: 336 x 200 units at (40, 40) (the
    // large layout places it itself).
    void MakeScene() {
        m_dialog = Make(0, FrameDefProc, 0, 0, 40, 40, 336, 200);
        FramePushClass(m_dialog, UiCtlDlgProc,
                       UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_COLLAPSE |
                           UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y);
        FrameSetTitle(m_dialog, Coded(5));
        FrameSetHotkeyText(m_dialog, Coded(6));

        m_button = Make(m_dialog, UiCtlBtnProc, UI_CTL_BTN_STYLE_FACE, 0, 8, 118, 110, 28);
        CtlBtnSetText(m_button, Coded(1));
        m_check = Make(m_dialog, UiCtlBtnProc, CTLBTN_STYLE_CHECK, 0, 8, 92, 110, 22);
        CtlBtnSetText(m_check, Coded(2));
        CtlBtnSetChecked(m_check, true);
        m_drop = Make(m_dialog, UiCtlDropListProc, 0, 0, 8, 50, 130, 34);
        CtlDropListAddItem(m_drop, Coded(3), 0);
        CtlDropListAddItem(m_drop, Coded(4), 1);
        CtlDropListSelect(m_drop, 0);
        m_slider = Make(m_dialog, UiCtlSliderProc, 0, 0, 8, 10, 130, 32);
        CtlSliderSetRange(m_slider, 0, 10);
        CtlSliderSetValue(m_slider, 3);
        const CtlViewChild page = {0, UiCtlPixPageProc, 0};
        m_view = Make(m_dialog, UiCtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                      reinterpret_cast<uintptr_t>(&page), 160, 70, 140, 84);
        m_tip = Make(m_dialog, UiCtlTipProc, 0, 0, 160, 4, 140, 56);
        FrameSetClassFlags(m_tip, UiCtlTipProc, UI_CTL_TIP_CLOSE, 0);
        FrameSendMsg(m_tip, UI_CTL_TIP_MSG_SET_COLOR,
                     reinterpret_cast<uintptr_t>(&kUiCtlPixTipColor), 0);
    }

    // Ticks of 100 ms, then the screen read back (rows from the top).
    std::vector<uint32_t> Draw(unsigned ticks) {
        return m_scene.Draw(ticks, kUiCtlPixClear);
    }

    // A frame's rectangle in pixels from the screen's bottom-left.
    static void PixelRect(FrameId id, float rect[4]) {
        float frame[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(id, frame, client, clip);
        const float px = FrameGetPixelSize();
        for (int i = 0; i < 4; ++i)
            rect[i] = frame[i] / px;
    }

    const char16_t* Coded(uint32_t n) const {
        return m_coded[n - 1].c_str();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::vector<std::u16string> m_strings{u"Accept", u"Sound",   u"Medium",
                                          u"High",   u"Options", u"O"};
    std::vector<std::u16string> m_coded;
    FrameId m_dialog = 0, m_button = 0, m_check = 0, m_drop = 0, m_slider = 0, m_view = 0,
            m_tip = 0;
};

bool UiCtlPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kUiCtlPixTolerance)
            return false;
    }
    return true;
}

// A point of the screen in units, and the colour it must show.
struct UiCtlPixProbe {
    const char* what;
    float x, y;
    uint32_t want;
};

void UiCtlPixExpect(const std::vector<uint32_t>& screen, const std::vector<UiCtlPixProbe>& probes) {
    const float px = FrameGetPixelSize();
    for (const UiCtlPixProbe& probe : probes) {
        const uint32_t x = uint32_t(probe.x / px), y = uint32_t(probe.y / px);
        const uint32_t got = screen[size_t(kUiCtlPixHeight - 1 - y) * kUiCtlPixWidth + x];
        EXPECT_TRUE(UiCtlPixNear(got, probe.want)) << probe.what << " at " << x << ", " << y << ": "
                                                   << std::hex << got << " not " << probe.want;
    }
}

// A frame's rectangle in units.
struct UiCtlPixRect {
    float x0, y0, x1, y1;
    float MidX() const {
        return (x0 + x1) / 2;
    }
    float MidY() const {
        return (y0 + y1) / 2;
    }
};
UiCtlPixRect UiCtlPixRectOf(FrameId id) {
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(id, frame, client, clip);
    return {frame[0], frame[1], frame[2], frame[3]};
}

// The colour of an art's cell.
uint32_t UiCtlPixCell(uint32_t fileId, uint32_t cell) {
    return UiCtlArtCellColor(fileId, cell);
}

// The screen halved in both directions, each pixel the mean of four.
CPixelImage UiCtlPixHalved(const std::vector<uint32_t>& screen) {
    CPixelImage image;
    image.width = kUiCtlPixWidth / 2;
    image.height = kUiCtlPixHeight / 2;
    for (uint32_t row = 0; row < image.height; ++row)
        for (uint32_t column = 0; column < image.width; ++column)
            for (int shift = 16; shift >= 0; shift -= 8) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                        sum += (screen[size_t(2 * row + dy) * kUiCtlPixWidth + 2 * column + dx] >>
                                shift) &
                               0xFF;
                image.rgb.push_back(uint8_t((sum + 2) / 4));
            }
    return image;
}

TEST_F(UiCtlScreenPixel, DialogWithTheGameControls) {
    MakeScene();
    const std::vector<uint32_t> screen = Draw(10);
    float dialog[4];
    PixelRect(m_dialog, dialog);
    // The dialog with its art (3 units out at the sides, 5 below, 12 above)
    // and a margin of the clear colour around it.
    const uint32_t x0 = uint32_t(dialog[0]) - 16, y0 = uint32_t(dialog[1]) - 16;
    const uint32_t x1 = uint32_t(dialog[2]) + 24, y1 = uint32_t(dialog[3]) + 24;
    const CPixelImage image =
        PixelFromArgb(screen.data(), kUiCtlPixWidth, x0, kUiCtlPixHeight - y1, x1 - x0, y1 - y0);
    PixelExpectGolden("tests/Vh/Ui/Controls/GlPixel/Golden", "UiCtlDialogNormal", image,
                      kUiCtlPixTolerance, kUiCtlPixOutlierShare, "VH_UI_PIXEL_PPM");

    // Each art, and the cell of it, where the skins put them.
    const UiCtlPixRect d = UiCtlPixRectOf(m_dialog), button = UiCtlPixRectOf(m_button),
                       check = UiCtlPixRectOf(m_check), drop = UiCtlPixRectOf(m_drop),
                       slider = UiCtlPixRectOf(m_slider), view = UiCtlPixRectOf(m_view),
                       tip = UiCtlPixRectOf(m_tip);
    UiCtlPixExpect(
        screen,
        {
            // The title strip's middle (32 high, from 12 above the top edge),
            // right of the title text; the resizable body art in the gap
            // between the two columns of controls.
            {"title strip", d.MidX() + 60, d.y1 - 4, UiCtlPixCell(UI_CTL_DLG_ART_TITLE, 4)},
            {"body", (drop.x1 + view.x0) / 2, d.MidY(),
             UiCtlPixCell(UI_CTL_DLG_ART_BODY_RESIZE, 4)},
            // The close image 8 from the right edge, the collapse image left
            // of it, both 2 below the top edge.
            {"close", d.x1 - 16, d.y1 - 10, UiCtlPixCell(UI_CTL_DLG_ART_BUTTONS, 0)},
            {"collapse", d.x1 - 34, d.y1 - 10, UiCtlPixCell(UI_CTL_DLG_ART_BUTTONS, 3)},
            // The push button's face (sliced in thirds): its left middle.
            {"button face", button.x0 + 4, button.MidY(), UiCtlPixCell(UI_CTL_BTN_ART_UP, 3)},
            // The check box's checked image (2) at the control's left.
            {"check box", check.x0 + 9, check.MidY(), UiCtlPixCell(UI_CTL_BTN_ART_CHECK, 2)},
            // The drop list's box, its right middle.
            {"drop list", drop.x1 - 4, drop.MidY(), UiCtlPixCell(UI_CTL_DROPLIST_ART_BOX, 5)},
            // The slider's thumb (32 wide) 3 tenths along the travel, the
            // track's right end beside it.
            {"slider thumb", slider.x0 + 0.3f * (slider.x1 - slider.x0 - 32) + 16, slider.MidY(),
             UiCtlPixCell(UI_CTL_SLIDER_ART_THUMB, 4)},
            {"slider track", slider.x1 - 4, slider.MidY(),
             UiCtlPixCell(UI_CTL_SLIDER_ART_TRACK, 5)},
            // The view: its page, and the scroll bar (16 wide) at its right
            // with the back arrow (image 0) at the top, the forward arrow
            // (image 1) at the bottom and the thumb at the top of the track.
            {"view page", view.x0 + 20, view.MidY(), kUiCtlPixPageColor},
            {"scroll back", view.x1 - 8, view.y1 - 8, UiCtlPixCell(UI_CTL_SCROLL_ART_ARROWS, 0)},
            {"scroll forward", view.x1 - 8, view.y0 + 8, UiCtlPixCell(UI_CTL_SCROLL_ART_ARROWS, 1)},
            // The tooltip: its colour through the filled border art's
            // hollow middle, the border's left middle and the close image.
            {"tip colour", tip.MidX(), tip.MidY(), kUiCtlPixTipColor},
            {"tip border", tip.x0 + 3, tip.MidY(), UiCtlPixCell(UI_CTL_TIP_ART_BORDER_FILLED, 3)},
            {"tip close", tip.x1 - 12, tip.y1 - 12, UiCtlPixCell(UI_CTL_TIP_ART_CLOSE, 0)},
        });
    // Left of the dialog's art: the clear colour.
    UiCtlPixExpect(screen, {{"clear", d.x0 - 8, d.MidY(), kUiCtlPixClear}});
}

TEST_F(UiCtlScreenPixel, DialogInTheLargeLayout) {
    s_uiCtlPixLarge = true;
    MakeScene();
    const uint32_t fill = 0xFF406030;
    FrameSendMsg(m_dialog, UI_CTL_DLG_MSG_SET_FILL, reinterpret_cast<uintptr_t>(&fill), 0);
    const std::vector<uint32_t> screen = Draw(10);
    PixelExpectGolden("tests/Vh/Ui/Controls/GlPixel/Golden", "UiCtlDialogLarge",
                      UiCtlPixHalved(screen), kUiCtlPixTolerance, kUiCtlPixOutlierShare,
                      "VH_UI_PIXEL_PPM");

    // Over the screen, wider than 1.618 : 1: 6.25 % off each side, from the
    // bottom, 98.5 % of the height.
    float extent[2];
    FrameGetScreenExtent(extent);
    const UiCtlPixRect d = UiCtlPixRectOf(m_dialog);
    EXPECT_NEAR(d.x0, 0.0625f * extent[0], 0.5f);
    EXPECT_NEAR(d.x1, 0.9375f * extent[0], 0.5f);
    EXPECT_NEAR(d.y0, 0, 0.5f);
    EXPECT_NEAR(d.y1, 0.985f * extent[1], 0.5f);
    // The backdrop dims the clear colour beside the dialog (0x9f000000 over
    // it), never the dialog's fill; the large close image (24 high, 6 below
    // the top edge) and the title strip's middle (48 high).
    const uint32_t dimmed = 0xFF0C1218;
    UiCtlPixExpect(
        screen,
        {
            {"backdrop", 2, d.MidY(), dimmed},
            {"fill", d.x0 + 400, d.MidY(), fill},
            {"close", d.x1 - 20, d.y1 - 18, UiCtlPixCell(UI_CTL_DLG_ART_BUTTONS, 0)},
            {"title strip", d.MidX() + 60, d.y1 - 12, UiCtlPixCell(UI_CTL_DLG_ART_TITLE, 4)},
        });
}

}  // namespace
