// The game's skins of the engine controls: which engine procedure each names
// below it, which art each draws for its state, the button's margins, width
// and check box metrics, and the compact scroll bar switch.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

class UiCtlSkinHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"One")}}));
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            UiCtlScrollSetGlobalFlags(0, ~0u);
        });
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param = 0,
                 float width = 160, float height = 30) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, param, nullptr);
            const float offset[2] = {10, 10 + 60 * float(code)}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    // The art of `candidates` that the frame's next drawing asks for after
    // `change` (every art file read is kept in the art cache, found or not).
    std::set<uint32_t> ArtDrawn(FrameId frameId, const std::vector<uint32_t>& candidates,
                                const std::function<void()>& change = {}) {
        Run([&] {
            if (change)
                change();
            FrameClearArtCache();
            FrameContentClear(frameId);
            for (FrameId child = FrameGetFirstChild(frameId); child;
                 child = FrameGetNextSibling(child))
                FrameContentClear(child);
        });
        Tick(16);
        std::set<uint32_t> out;
        Run([&] {
            for (uint32_t id : candidates) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(id, path);
                if (FrameArtTextureCached(path))
                    out.insert(id);
            }
        });
        return out;
    }

    FrameId parent = 0;
};

TEST_F(UiCtlSkinHarness, SkinsNameTheirEngineControls) {
    struct Case {
        FrameProcFn skin;
        FrameProcFn engine;
    };
    const Case cases[] = {
        {UiCtlBtnProc, CtlBtnProc},          {UiCtlViewProc, CtlViewProc},
        {UiCtlBannerLabelProc, CtlTextProc}, {UiCtlDropListProc, CtlDropListProc},
        {UiCtlScrollProc, CtlScrollProc},    {UiCtlSliderProc, CtlSliderProc},
        {UiCtlEditProc, CtlEditProc},        {UiCtlDropListPopupProc, CtlDropListListProc},
    };
    uint32_t code = 1;
    for (const Case& c : cases) {
        const FrameId id = Make(c.skin, 0, code++);
        Run([&] { EXPECT_TRUE(FrameHasClass(id, c.engine)) << code; });
    }
}

// Each skin's art follows the control's state: the drop list's box open,
// enabled and disabled (the open one keeps its art even when disabled), the
// slider's track and thumb, the button faces, the scroll bar's track and
// thumb in the normal and the compact skin.
TEST_F(UiCtlSkinHarness, ArtFollowsTheState) {
    const std::vector<uint32_t> dropArt = {UI_CTL_DROPLIST_ART_BOX, UI_CTL_DROPLIST_ART_OPEN,
                                           UI_CTL_DROPLIST_ART_DISABLED, UI_CTL_DROPLIST_ART_POPUP};
    const FrameId drop = Make(UiCtlDropListProc, 0, 1);
    Run([&] { CtlDropListAddItem(drop, TextEncodeId(1), 1); });
    EXPECT_EQ(ArtDrawn(drop, dropArt), std::set<uint32_t>{UI_CTL_DROPLIST_ART_BOX});
    EXPECT_EQ(ArtDrawn(drop, dropArt, [&] { FrameEnable(drop, false); }),
              std::set<uint32_t>{UI_CTL_DROPLIST_ART_DISABLED});
    EXPECT_EQ(ArtDrawn(drop, dropArt,
                       [&] {
                           FrameEnable(drop, true);
                           CtlDropListOpen(drop);
                           FrameEnable(drop, false);
                       }),
              (std::set<uint32_t>{UI_CTL_DROPLIST_ART_OPEN, UI_CTL_DROPLIST_ART_POPUP}))
        << "the opened list wears the popup skin";

    const std::vector<uint32_t> sliderArt = {UI_CTL_SLIDER_ART_TRACK, UI_CTL_SLIDER_ART_THUMB,
                                             UI_CTL_SLIDER_ART_TRACK_DISABLED,
                                             UI_CTL_SLIDER_ART_THUMB_DISABLED};
    const FrameId slider = Make(UiCtlSliderProc, 0, 2);
    EXPECT_EQ(ArtDrawn(slider, sliderArt),
              (std::set<uint32_t>{UI_CTL_SLIDER_ART_TRACK, UI_CTL_SLIDER_ART_THUMB}));
    EXPECT_EQ(
        ArtDrawn(slider, sliderArt, [&] { FrameEnable(slider, false); }),
        (std::set<uint32_t>{UI_CTL_SLIDER_ART_TRACK_DISABLED, UI_CTL_SLIDER_ART_THUMB_DISABLED}));

    const std::vector<uint32_t> btnArt = {UI_CTL_BTN_ART_UP,        UI_CTL_BTN_ART_DOWN,
                                          UI_CTL_BTN_ART_DISABLED,  UI_CTL_BTN_ART_FIRST_UP,
                                          UI_CTL_BTN_ART_SECOND_UP, UI_CTL_BTN_ART_SMALL_UP};
    struct BtnCase {
        uint32_t styles;
        std::function<void(FrameId)> change;
        std::set<uint32_t> art;
    };
    const BtnCase btnCases[] = {
        {0, nullptr, {}},  // no face without the style
        {UI_CTL_BTN_STYLE_FACE, nullptr, {UI_CTL_BTN_ART_UP}},
        {UI_CTL_BTN_STYLE_FACE | CTLBTN_STYLE_CHECK,
         [](FrameId id) { CtlBtnSetChecked(id, true); },
         {UI_CTL_BTN_ART_DOWN}},
        {UI_CTL_BTN_STYLE_FACE,
         [](FrameId id) { FrameEnable(id, false); },
         {UI_CTL_BTN_ART_DISABLED}},
        {UI_CTL_BTN_STYLE_FACE | UI_CTL_BTN_STYLE_VARIANT_1B, nullptr, {UI_CTL_BTN_ART_FIRST_UP}},
        {UI_CTL_BTN_STYLE_FACE | UI_CTL_BTN_STYLE_VARIANT_2, nullptr, {UI_CTL_BTN_ART_SECOND_UP}},
    };
    uint32_t code = 3;
    for (const BtnCase& c : btnCases) {
        SCOPED_TRACE(c.styles);
        const FrameId button = Make(UiCtlBtnProc, c.styles, code++);
        EXPECT_EQ(ArtDrawn(button, btnArt,
                           [&] {
                               if (c.change)
                                   c.change(button);
                           }),
                  c.art);
    }

    const std::vector<uint32_t> scrollArt = {UI_CTL_SCROLL_ART_TRACK, UI_CTL_SCROLL_ART_THUMB,
                                             UI_CTL_SCROLL_ART_THIN_TRACK,
                                             UI_CTL_SCROLL_ART_THIN_THUMB};
    const FrameId bar = Make(UiCtlScrollProc, 0, 10, 0, 16, 200);
    Run([&] {
        CtlScrollSetRange(bar, 0, 100);
        CtlScrollSetPage(bar, 10);
    });
    EXPECT_EQ(ArtDrawn(bar, scrollArt),
              (std::set<uint32_t>{UI_CTL_SCROLL_ART_TRACK, UI_CTL_SCROLL_ART_THUMB}));
    EXPECT_EQ(ArtDrawn(bar, scrollArt, [] { UiCtlScrollSetGlobalFlags(UI_CTL_SCROLL_THIN, 0); }),
              (std::set<uint32_t>{UI_CTL_SCROLL_ART_THIN_TRACK, UI_CTL_SCROLL_ART_THIN_THUMB}));
}

// The skin's thumb is the model the engine slider moves: at 3 of 0..10 it
// stands 3 tenths along the travel (160 less the 32-unit thumb), and it
// follows a new value without being drawn again.
TEST_F(UiCtlSkinHarness, SliderThumbFollowsTheValue) {
    const FrameId slider = Make(UiCtlSliderProc, 0, 1);
    auto thumbX = [&] {
        Tick(16);
        float x = NAN;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(slider, 5, &count);
            if (!count)
                return;
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrModelLoadTransform(models[0], 0);
            x = GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3];
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        });
        return x;
    };
    Run([&] {
        CtlSliderSetRange(slider, 0, 10);
        CtlSliderSetValue(slider, 3);
    });
    EXPECT_NEAR(thumbX(), 3 * 12.8f, 1e-3f);
    Run([&] { CtlSliderSetValue(slider, 10); });
    EXPECT_NEAR(thumbX(), 128.0f, 1e-3f);
}

// The banner label: white text in style 8 on the banner art, inside 12 at
// the sides and 8 above and below.
TEST_F(UiCtlSkinHarness, BannerLabel) {
    const FrameId banner = Make(UiCtlBannerLabelProc, 0, 1, 0, 300, 32);
    Run([&] {
        EXPECT_EQ(CtlTextGetColor(banner), 0xffffffffu);
        EXPECT_EQ(FrameGetTextStyle(banner), 8);
        FrameMargins m{};
        FrameGetMargins(banner, &m);
        EXPECT_EQ(m.left, 12);
        EXPECT_EQ(m.bottom, 8);
        EXPECT_EQ(m.right, 12);
        EXPECT_EQ(m.top, 8);
    });
    EXPECT_EQ(ArtDrawn(banner, {UI_CTL_BANNER_ART}), std::set<uint32_t>{UI_CTL_BANNER_ART});
}

// The scroll bar's two arrow images come from the arrow strip and take the
// model's alpha (image-list layer flags 18: their material reads a constant
// argument), so that they fade with the bar.
TEST_F(UiCtlSkinHarness, ScrollArrowsFadeWithTheBar) {
    const FrameId bar = Make(UiCtlScrollProc, 0, 1, 0, 16, 200);
    Run([&] {
        CtlScrollSetRange(bar, 0, 100);
        CtlScrollSetPage(bar, 10);
    });
    Tick(16);
    Run([&] {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(UI_CTL_SCROLL_ART_ARROWS, path);
        HGrTexture strip = GrTextureLoad(path, FRAME_IMAGE_LIST_PAGE_FLAGS);
        uint32_t arrows = 0, fading = 0;
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(bar, layer, &count);
            for (uint32_t i = 0; i < count; ++i) {
                CIGrMaterial* material = IGrModelFromHandle(models[i])->m_submodel[0].material;
                CIGrTexture* texture = material ? IGrMaterialGetTexture(material, 0) : nullptr;
                if (!texture || texture->m_data != IGrTextureFromHandle(HandleFrom(strip))->m_data)
                    continue;
                ++arrows;
                GrMaterialWords words{};
                IGrMaterialGetWords(material, &words);
                fading += (words.shaderFlags & GR_MATFLAG_CONSTANT_ARG) ? 1 : 0;
            }
        }
        HandleClose(HandleFrom(strip));
        EXPECT_EQ(arrows, 2u);
        EXPECT_EQ(fading, 2u);
    });
}

// The compact switch: set and clear keep the other bits; the scroll bar's
// size answer follows it at once.
TEST_F(UiCtlSkinHarness, CompactScrollSwitch) {
    const FrameId bar = Make(UiCtlScrollProc, 0, 1, 0, 16, 200);
    Run([&] {
        auto sizes = [&] {
            CtlScrollSizes s{};
            FrameSendMsg(bar, CTL_SCROLL_MSG_QUERY_SIZES, reinterpret_cast<uintptr_t>(&s), 0);
            return std::vector<float>{s.thickness, s.arrowLength};
        };
        EXPECT_EQ(sizes(), (std::vector<float>{16, 16}));
        UiCtlScrollSetGlobalFlags(UI_CTL_SCROLL_THIN | 0x4, 0);
        EXPECT_TRUE(UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN | 0x4));
        EXPECT_EQ(sizes(), (std::vector<float>{8, -1}));
        UiCtlScrollSetGlobalFlags(0, 0x4);
        EXPECT_TRUE(UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN));
        EXPECT_FALSE(UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN | 0x4));
    });
}

// The button's margins with the face (moving one pixel when down), none
// without it; its minimum widths (0x2 tested first); its check box metrics.
TEST_F(UiCtlSkinHarness, ButtonMarginsWidthsAndCheckBox) {
    struct Case {
        uint32_t classFlags;
        uint32_t styles;
        bool down;
        FrameMargins margins;
    };
    const Case cases[] = {
        {0, UI_CTL_BTN_STYLE_FACE, false, {10, 11, 10, 9}},
        {0, UI_CTL_BTN_STYLE_FACE | CTLBTN_STYLE_CHECK, true, {11, 10, 9, 10}},
        {UI_CTL_BTN_SMALL, UI_CTL_BTN_STYLE_FACE, false, {6, 5, 8, 6}},
        {UI_CTL_BTN_SMALL, UI_CTL_BTN_STYLE_FACE | CTLBTN_STYLE_CHECK, true, {6, 4, 8, 7}},
        {0, CTLBTN_STYLE_CHECK, true, {0, 0, 0, 0}},
    };
    uint32_t code = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(code);
        const FrameId button = Make(UiCtlBtnProc, c.styles, code++);
        Run([&] {
            FrameSetClassFlags(button, UiCtlBtnProc, c.classFlags, 0x7);
            if (c.down)
                CtlBtnSetChecked(button, true);
            FrameMargins m{};
            FrameGetMargins(button, &m);
            EXPECT_EQ(m.left, c.margins.left);
            EXPECT_EQ(m.bottom, c.margins.bottom);
            EXPECT_EQ(m.right, c.margins.right);
            EXPECT_EQ(m.top, c.margins.top);
        });
    }
    const FrameId button = Make(UiCtlBtnProc, 0, code++);
    struct Width {
        uint32_t classFlags;
        float minimum;
    };
    for (const Width& w : {Width{0, 0}, Width{UI_CTL_BTN_MIN_120, 120},
                           Width{UI_CTL_BTN_MIN_100 | UI_CTL_BTN_MIN_120, 100}}) {
        const uint32_t classFlags = w.classFlags;
        const float minimum = w.minimum;
        Run([&] {
            FrameSetClassFlags(button, UiCtlBtnProc, classFlags, 0x7);
            const float available[2] = {500, 500};
            float size[2] = {};
            FrameCalcSize(button, available, size);
            if (minimum > 0)
                EXPECT_EQ(size[0], minimum) << classFlags;
            else
                EXPECT_LT(size[0], 100) << "an empty button";
        });
    }
    Run([&] {
        CtlBtnMetrics metrics{};
        FrameSendMsg(button, CTLBTN_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&metrics));
        EXPECT_EQ(metrics.boxHeight, 18);
        EXPECT_EQ(metrics.boxWidth, 18);
        EXPECT_EQ(metrics.gap, 4);
    });
}

}  // namespace

namespace {

// The element codes of the recorded draw-element lines, in order, without
// the framework's own background element 0.
std::vector<std::string> UiCtlToggleElements(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("element 0 ", 0) == 0)
            continue;
        const size_t layer = line.find(" layer ");
        out.push_back(line.substr(0, line.find(' ', 8)) +
                      (layer == std::string::npos ? "" : line.substr(layer)));
    }
    return out;
}

// The toggle button's bits through clicks and its own messages: a click
// flips the check and tells the parent (8 checked, 7 unchecked); the set
// message never notifies; the elements asked for follow the bits.
TEST_F(UiCtlSkinHarness, ToggleButtonStateBitsThroughClicks) {
    FrameId toggle = 0;
    Run([&] {
        toggle = CreateSkinned(parent, 0, 1, UiCtlToggleBtnProc, 0, u"T");
        const float offset[2] = {300, 300}, size[2] = {24, 24};
        FrameSetRect(toggle, offset, size);
    });
    Script("move 0 0");
    Tick(16);
    EXPECT_EQ(UiCtlToggleElements(Records("element")),
              (std::vector<std::string>{"element 2 layer 0", "element 5 layer 1"}));

    Script("press T 5 5");
    Tick(16);
    std::vector<std::string> checked = Records("notify");
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].rfind("notify 1 8 ", 0), 0u) << "checked at the press: " << checked[0];
    Script("release T 5 5");
    Tick(16);
    Records();
    Script("press T 5 5\nrelease T 5 5\nmove 0 0");
    Tick(16);
    const std::vector<std::string> notes = Records("notify");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("notify 1 7 ", 0), 0u) << notes[0];
    Run([&] {
        FrameSendMsg(toggle, UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED, 1, 0);
        FrameContentClear(toggle);
    });
    Tick(16);
    EXPECT_EQ(UiCtlToggleElements(Records("element")),
              (std::vector<std::string>{"element 1 layer 0", "element 4 layer 1"}));
    EXPECT_TRUE(Records("notify").empty()) << "the set message never notifies";
    Run([&] {
        FrameSendMsg(toggle, UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED, 0, 0);
        FrameSendMsg(toggle, UI_CTL_TOGGLE_BTN_MSG_SET_HOVER, 1, 0);
    });
    Tick(16);
    EXPECT_EQ(
        UiCtlToggleElements(Records("element")),
        (std::vector<std::string>{"element 2 layer 0", "element 5 layer 1", "element 3 layer 2"}));
    Run([&] {
        const float available[2] = {40, 30};
        float size[2] = {};
        FrameCalcSize(toggle, available, size);
        EXPECT_EQ(size[0], 24);
        EXPECT_EQ(size[1], 24);
    });
}

}  // namespace

namespace {

// The arrow button's content moves by 2 while pushed; the expand arrow has
// no margins and checks; the picture toggle without pictures is still a
// check button, and asks for no face art.
TEST_F(UiCtlSkinHarness, ArrowExpandAndPictureToggleButtons) {
    const FrameId arrow = Make(UiCtlArrowBtnProc, 0, 1);
    const FrameId expand = Make(UiCtlBtnExpandProc, 0, 2);
    const FrameId toggle = Make(UiCtlBtnToggleProc, UI_CTL_BTN_STYLE_FACE, 3);
    Run([&] {
        auto margins = [](FrameId id) {
            FrameMargins m{};
            FrameGetMargins(id, &m);
            return std::vector<float>{m.left, m.bottom, m.right, m.top};
        };
        EXPECT_EQ(margins(arrow), (std::vector<float>{10, 10, 10, 10}));
        EXPECT_EQ(margins(expand), (std::vector<float>{0, 0, 0, 0}));
        EXPECT_TRUE(FrameHasClass(arrow, CtlBtnProc));
        CtlBtnPress(expand);
        EXPECT_TRUE(CtlBtnGetChecked(expand)) << "the expand arrow is a check button";
        CtlBtnPress(toggle);
        EXPECT_TRUE(CtlBtnGetChecked(toggle)) << "a toggle without pictures still checks";
    });
    Script("press P 20 80");  // on the arrow button (10..170, 70..100 of P)
    Run([&] {
        FrameMargins m{};
        FrameGetMargins(arrow, &m);
        EXPECT_EQ((std::vector<float>{m.left, m.bottom, m.right, m.top}),
                  (std::vector<float>{12, 8, 8, 12}))
            << "pushed";
    });
    Script("release P 20 80");
    EXPECT_TRUE(ArtDrawn(toggle, {UI_CTL_BTN_ART_UP, UI_CTL_BTN_ART_DOWN}).empty())
        << "the toggle takes the face style away";
}

uint32_t UiCtlSkinTestPage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// The tabbed pages' skin: its metrics answer (none while the row is
// hidden), the page and tab skins pushed on every page and tab with their
// margins by the check, and the art of both tab states and of the page.
TEST_F(UiCtlSkinHarness, TabbedPagesAnswerTheirSkinsAndDrawTheirArt) {
    const FrameId pages = Make(UiCtlPageProc, 0, 1, 0, 300, 100);
    Run([&] {
        CtlPageMetrics metrics{};
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&metrics));
        EXPECT_EQ(metrics.pageSkin, UiCtlPagePageProc);
        EXPECT_EQ(metrics.tabSkin, UiCtlPageTabBtnProc);
        EXPECT_EQ((std::vector<float>{metrics.inset, metrics.gap, metrics.rowGap, metrics.tabHeight,
                                      metrics.minTabWidth}),
                  (std::vector<float>{8, 0, -2, 26, 0}));
        metrics.pageSkin = UiCtlSkinTestPage;
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_METRICS, 1, reinterpret_cast<uintptr_t>(&metrics));
        EXPECT_EQ(metrics.pageSkin, nullptr);
        EXPECT_EQ(metrics.tabSkin, nullptr);
        for (uint32_t code : {0u, 1u})
            CtlPageAddPage(pages, CtlPageItem{0, 0, code, UiCtlSkinTestPage, 0});
    });
    Tick(16);
    auto margins = [&](FrameId id) {
        FrameMargins m{-1, -1, -1, -1};
        Run([&] { FrameGetMargins(id, &m); });
        return std::vector<float>{m.left, m.bottom, m.right, m.top};
    };
    FrameId page = 0, tab0 = 0, tab1 = 0;
    Run([&] {
        page = FrameGetChild(pages, 0);
        tab0 = FrameGetChild(pages, ~0u);
        tab1 = FrameGetChild(pages, ~1u);
        EXPECT_TRUE(FrameHasClass(page, UiCtlPagePageProc));
        EXPECT_TRUE(FrameHasClass(tab1, UiCtlPageTabBtnProc));
    });
    EXPECT_EQ(margins(pages), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(margins(page), (std::vector<float>{8, 8, 8, 12}));
    EXPECT_EQ(margins(tab0), (std::vector<float>{16, 4, 16, 12})) << "checked";
    EXPECT_EQ(margins(tab1), (std::vector<float>{16, 2, 16, 14}));
    const std::vector<uint32_t> art = {UI_CTL_PAGE_ART_PAGE, UI_CTL_PAGE_ART_TAB,
                                       UI_CTL_PAGE_ART_TAB_CHECKED, UI_CTL_BTN_ART_UP};
    EXPECT_EQ(ArtDrawn(pages, art), (std::set<uint32_t>{UI_CTL_PAGE_ART_PAGE, UI_CTL_PAGE_ART_TAB,
                                                        UI_CTL_PAGE_ART_TAB_CHECKED}));
}

}  // namespace
