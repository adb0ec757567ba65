// The decorations of pickers: the mode icon's image and tooltip per icon,
// fitted and centred; the selection ring's texture running round by the
// time that passed; the shy text fading while the pointer is over the
// sibling it watches.
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiTip.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class UiCtlModeIconHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            UiCtlModeIconSetTipProc(UiTipTextProc);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            UiCtlModeIconSetTipProc(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param,
                 const char16_t* name, const float rect[4]) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, param, name);
            const float offset[2] = {rect[0], rect[1]}, size[2] = {rect[2], rect[3]};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        return id;
    }
    // The first quad of a layer: {x0, y0, x1, y1, u0}; empty without one.
    static std::vector<float> Quad(FrameId id, uint32_t layer) {
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(id, layer, &count);
        if (!count)
            return {};
        const GrSubmodel& sub = IGrModelFromHandle(models[0])->m_submodel[0];
        const auto* v =
            reinterpret_cast<const FrameQuadVertex*>(sub.geoset->m_data->m_vertices.Ptr());
        float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y, u0 = v[0].u;
        for (uint32_t i = 1; i < 4; ++i) {
            x0 = std::min(x0, v[i].x);
            y0 = std::min(y0, v[i].y);
            x1 = std::max(x1, v[i].x);
            y1 = std::max(y1, v[i].y);
            u0 = std::min(u0, v[i].u);
        }
        return {x0, y0, x1, y1, u0};
    }

    FrameId parent = 0;
};

// Each icon shows its image of the strip (a quarter of the art each) in a
// square of the frame's smaller side, centred; the lit state names the mode
// in a tooltip, which follows the icon; icon 4 draws nothing and icon 2
// has no name.
TEST_F(UiCtlModeIconHarness, ModeIconImageAndTooltipPerIcon) {
    const float rect[4] = {10, 10, 128, 64};
    const FrameId icon = Make(UiCtlModeIconProc, 0, 1, 0, u"Icon", rect);
    struct Row {
        uint32_t icon, image;
        bool named;
    };
    for (const Row& row : {Row{0, 2, true}, Row{1, 3, true}, Row{2, 0, false}, Row{3, 1, true}}) {
        SCOPED_TRACE(row.icon);
        Run([&] {
            FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, row.icon, 0);
            FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, 1, 0);
        });
        Tick(16);
        Run([&] {
            const std::vector<float> quad = Quad(icon, 4);
            ASSERT_EQ(quad.size(), 5u) << "the icon is drawn on layer 4";
            EXPECT_EQ((std::vector<float>{quad[0], quad[1], quad[2], quad[3]}),
                      (std::vector<float>{32, 0, 96, 64}))
                << "64 x 64, centred across 128";
            EXPECT_NEAR(quad[4], 0.25f * float(row.image), 0.01f) << "its image of the strip";
            EXPECT_EQ(FrameHasTip(icon), row.named);
            FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, 0, 0);
            EXPECT_FALSE(FrameHasTip(icon)) << "unlit: no tooltip";
        });
    }
    // A lit icon's tooltip follows a change of icon.
    Run([&] {
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, 1, 0);
        EXPECT_TRUE(FrameHasTip(icon));
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, 2, 0);
        EXPECT_FALSE(FrameHasTip(icon)) << "icon 2 has no name";
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, 1, 0);
        EXPECT_TRUE(FrameHasTip(icon));
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, UI_MODE_ICONS, 0);
    });
    Tick(16);
    Run([&] {
        EXPECT_TRUE(Quad(icon, 4).empty()) << "no icon draws nothing";
        // The measure: 64 x 64, each side no more than offered.
        for (const auto& [room, want] :
             {std::pair<std::vector<float>, std::vector<float>>{{0, 0}, {64, 64}},
              {{40, 100}, {40, 64}},
              {{200, 30}, {64, 30}}}) {
            float size[2] = {0, 0};
            FrameCalcSize(icon, room.data(), size);
            EXPECT_EQ((std::vector<float>{size[0], size[1]}), want);
        }
    });
}

// The ring's texture runs at its speed per second however the time comes
// in ticks: the same time in small or large steps moves it alike, and it
// wraps round 1. The thin style runs slower.
TEST_F(UiCtlModeIconHarness, SelectionRingRunsByElapsedTime) {
    const float rect[4] = {10, 10, 77, 77};
    const FrameId fast = Make(UiCtlAnimSelectionProc, 0, 1, 0, u"Fast", rect);
    const FrameId slow =
        Make(UiCtlAnimSelectionProc, UI_CTL_ANIM_SELECTION_SLOW, 2, 0, u"Slow", rect);
    float start[2] = {};
    Run([&] {
        start[0] = UiCtlAnimSelectionGetOffset(fast);
        start[1] = UiCtlAnimSelectionGetOffset(slow);
        uint32_t count = 0;
        FrameContentGetModels(fast, 9, &count);
        EXPECT_EQ(count, 1u) << "the ring on layer 9";
    });
    for (int i = 0; i < 30; ++i)
        Tick(20);
    float small[2] = {};
    Run([&] {
        small[0] = UiCtlAnimSelectionGetOffset(fast) - start[0];
        small[1] = UiCtlAnimSelectionGetOffset(slow) - start[1];
    });
    EXPECT_NEAR(small[0], 0.5f * 0.6f, 0.03f);
    EXPECT_NEAR(small[1], 0.2f * 0.6f, 0.03f);
    for (int i = 0; i < 6; ++i)
        Tick(100);
    Run([&] {
        const float moved = UiCtlAnimSelectionGetOffset(fast) - start[0] - small[0];
        EXPECT_NEAR(moved, 0.3f, 0.03f) << "0.6 s in six ticks moves as far as in thirty";
    });
    for (int i = 0; i < 10; ++i)
        Tick(100);
    Run([&] {
        const float offset = UiCtlAnimSelectionGetOffset(fast);
        EXPECT_GE(offset, 0.0f);
        EXPECT_LT(offset, 1.0f) << "wrapped round";
        EXPECT_NEAR(offset, std::fmod(start[0] + 0.5f * 2.2f, 1.0f), 0.05f);
    });
}

// The shy text fades to 0.2 while the pointer is over the watched sibling
// or one of its children, and back to 1 when it leaves; moving between two
// children of the sibling does not fade it. Watching another sibling while
// the pointer is over the new one fades it at once.
TEST_F(UiCtlModeIconHarness, ShyTextFadesWhileThePointerIsOverItsSibling) {
    const float textRect[4] = {10, 10, 200, 30}, watchedRect[4] = {10, 100, 200, 100},
                otherRect[4] = {400, 100, 100, 100};
    const FrameId shy = Make(UiCtlTextShyProc, 0, 1, 0, u"Shy", textRect);
    const FrameId watched = Make(UiCtlAnimSelectionProc, 0, 2, 0, u"Watched", watchedRect);
    Make(UiCtlAnimSelectionProc, 0, 3, 0, u"Other", otherRect);
    Run([&] {
        for (uint32_t code : {0u, 1u}) {
            const FrameId child =
                FrameCreate(watched, 0, code, UiCtlAnimSelectionProc, 0, code ? u"Right" : u"Left");
            const float offset[2] = {code ? 100.0f : 0.0f, 0}, size[2] = {100, 100};
            FrameSetRect(child, offset, size);
        }
        FrameSendMsg(shy, UI_CTL_TEXT_SHY_MSG_WATCH, 2, 0);
    });
    // Frames of 20 ms for the given time.
    const auto frames = [&](int ms) {
        for (int at = 0; at < ms; at += 20)
            Tick(20);
    };
    auto opacity = [&] {
        float value = -1;
        Run([&] { value = FrameGetOpacity(shy); });
        return value;
    };
    Script("hover Left");
    frames(100);
    const float halfway = opacity();
    EXPECT_GT(halfway, 0.2f);
    EXPECT_LT(halfway, 1.0f) << "fading in 0.2 s";
    frames(200);
    EXPECT_FLOAT_EQ(opacity(), 0.2f);
    Script("hover Right");
    frames(300);
    EXPECT_FLOAT_EQ(opacity(), 0.2f) << "still inside the watched frame";
    Script("hover Other");
    frames(300);
    const float leaving = opacity();
    EXPECT_GT(leaving, 0.2f);
    EXPECT_LT(leaving, 1.0f) << "fading back in 0.6 s";
    frames(500);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
    // Watching the frame the pointer is over fades at once; none fades back.
    Run([&] { FrameSendMsg(shy, UI_CTL_TEXT_SHY_MSG_WATCH, 3, 0); });
    frames(300);
    EXPECT_FLOAT_EQ(opacity(), 0.2f);
    Run([&] { FrameSendMsg(shy, UI_CTL_TEXT_SHY_MSG_WATCH, uintptr_t(-1), 0); });
    frames(800);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
}

}  // namespace
