// The game's value bars: the sliding fill, the rate arrows and the colour
// blends as arithmetic; the stat bar's fills, text and arrows, its cross-fade
// and team fills, the action bar's fade, flash and opacity, the marker bar's
// blends and the thin bar's strip, each on the controls' harness with the
// controls' art in a test archive.
#include "Vh/Ui/Controls/UiCtlProgress.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A stat fill of 16 pixels with its head at columns 5..4 and the whole
// texture; an action fill of 256 with its head at 180..186.
constexpr UiCtlProgressFill kProgressStatFill = {nullptr, {0, 0, 1, 1}, 16, 16, 5, 4};
constexpr UiCtlProgressFill kProgressActionFill = {nullptr, {0, 0, 1, 1}, 256, 16, 180, 186};

using ProgressQuads = std::vector<std::vector<float>>;

ProgressQuads ProgressSlide(float x0, float x1, const UiCtlProgressFill& fill, uint32_t value,
                            uint32_t max) {
    UiCtlProgressQuad quads[3];
    const uint32_t count = UiCtlProgressSlide(x0, x1, fill, value, max, quads);
    ProgressQuads out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({quads[i].x0, quads[i].x1, quads[i].u0, quads[i].u1});
    return out;
}

// The image slides with the value, its head at the value's place: with
// maximum 0 it sits at the left end; at the maximum the head ends at the
// right end and the empty look's columns are clipped away; where the image
// does not reach an end its first or last column stretches there.
TEST(UiCtlProgress, FillSlidesWithItsHead) {
    struct Case {
        const char* name;
        const UiCtlProgressFill& fill;
        float x0, x1;
        uint32_t value, max;
        ProgressQuads quads;
    };
    const Case cases[] = {
        {"maximum 0", kProgressStatFill, 0, 100, 7, 0, {{0, 12, 0.375f, 1}, {12, 100, 1, 1}}},
        {"value 0", kProgressStatFill, 0, 100, 0, 50, {{0, 12, 0.375f, 1}, {12, 100, 1, 1}}},
        {"full", kProgressStatFill, 0, 100, 50, 50, {{0, 95, 0, 0}, {95, 100, 0, 0.1875f}}},
        {"action half",
         kProgressActionFill,
         0,
         300,
         1,
         2,
         {{0, 223, 33.0f / 256, 1}, {223, 300, 1, 1}}},
        {"action full",
         kProgressActionFill,
         10,
         300,
         9,
         9,
         {{10, 114, 0, 0}, {114, 300, 0, 1 - 70.0f / 256}}},
    };
    for (const Case& c : cases) {
        const ProgressQuads got = ProgressSlide(c.x0, c.x1, c.fill, c.value, c.max);
        ASSERT_EQ(got.size(), c.quads.size()) << c.name;
        for (size_t q = 0; q < got.size(); ++q)
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(got[q][i], c.quads[q][i], 1e-5) << c.name << " quad " << q;
    }
}

// Rising arrows go right of the text, falling ones left of it, nearest the
// text first; a text wider than the room pushes them to the bar's end; a
// bar too narrow for them draws none.
TEST(UiCtlProgress, RateArrowsBesideTheText) {
    struct Case {
        const char* name;
        float right;
        int32_t arrows;
        float textWidth;
        std::vector<float> lefts;
    };
    const Case cases[] = {
        {"falling", 200, -3, 40, {60, 50, 40}},
        {"rising, no text", 200, 2, 0, {115, 125}},
        {"rising, wide text", 100, 3, 90, {60, 70, 80}},
        {"too narrow", 35, -3, 0, {}},
    };
    for (const Case& c : cases) {
        const float rect[4] = {0, 0, c.right, 16};
        float rects[8][4];
        const uint32_t count = UiCtlProgressArrowRects(rect, c.arrows, 16, c.textWidth, rects, 8);
        std::vector<float> lefts;
        for (uint32_t i = 0; i < count; ++i) {
            lefts.push_back(rects[i][0]);
            EXPECT_FLOAT_EQ(rects[i][2] - rects[i][0], 10) << c.name;
            EXPECT_FLOAT_EQ(rects[i][1], 0) << c.name;
            EXPECT_FLOAT_EQ(rects[i][3], 16) << c.name;
        }
        EXPECT_EQ(lefts, c.lefts) << c.name;
    }
}

TEST(UiCtlProgress, MarkerBlendRunsFromTheOldColourToTheNew) {
    EXPECT_EQ(UiCtlProgressMarkerBlend(0.5f, 0xFF204060, 0x80A0C0E0), 0xFF204060u);
    EXPECT_EQ(UiCtlProgressMarkerBlend(0, 0xFF204060, 0x80A0C0E0), 0x80A0C0E0u);
    // Half the time left: half way on the smoothstep, each channel down.
    EXPECT_EQ(UiCtlProgressMarkerBlend(0.25f, 0xFF204060, 0x80A0C0E0), 0xBF6080A0u);
    EXPECT_EQ(UiCtlProgressMarkerBlend(0.25f, 0xFF000000, 0xFF000001), 0xFF000000u);
}

// What the tick messages handed to registered frames amounted to: the bars'
// fades run on the framework's smoothed frame time.
float& ProgressTickSeconds() {
    static float s_seconds = 0;
    return s_seconds;
}

uint32_t ProgressTickProbe(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
    if (hdr->msgId == FRAME_MSG_TICK)
        ProgressTickSeconds() += reinterpret_cast<const FrameMsgTick*>(p1)->elapsed;
    return FrameDefProc(hdr, p1, p2);
}

class UiCtlProgressHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        // The I/O layer stays up: the harness's event context runs on it.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        UiCtlArtWrite(m_archive.get());
        Run([this] {
            parent = CreateParent(u"P", 0, 0, 800, 600);
            FrameCreate(parent, 0, 99, ProgressTickProbe, 0, nullptr);
        });
        ProgressTickSeconds() = 0;
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        m_archive.reset();
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, float width, float height,
                 uint32_t value = 0, uint32_t max = 100) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, 0, nullptr);
            const float offset[2] = {10, 10 + 40 * float(code)}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
            CtlProgressSetMax(id, max);
            CtlProgressSetValue(id, value);
        });
        Tick(16);
        return id;
    }
    // Lets the ticks' time pass and the layers rebuild; returns the seconds
    // the bars' ticks saw.
    float Step(uint32_t ms = 16) {
        const float before = ProgressTickSeconds();
        Tick(ms);
        return ProgressTickSeconds() - before;
    }
    static std::vector<HGrModel> Models(FrameId id, uint32_t layer) {
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(id, layer, &count);
        return std::vector<HGrModel>(models, models + count);
    }
    // The quads (x0, x1, u0, u1) of a frame quad model, left to right.
    static ProgressQuads Quads(HGrModel model) {
        ProgressQuads out;
        for (const GrSubmodel& sub : IGrModelFromHandle(model)->m_submodel) {
            const auto* v =
                reinterpret_cast<const FrameQuadVertex*>(sub.geoset->m_data->m_vertices.Ptr());
            for (uint32_t q = 0; q + 4 <= sub.geoset->m_data->m_vertexCount; q += 4)
                out.push_back({v[q].x, v[q + 1].x, v[q].u, v[q + 1].u});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static uint32_t Alpha(HGrModel model) {
        return IGrModelFromHandle(model)->m_submodel[0].color >> 24;
    }
    static CIGrMaterial* MaterialOf(HGrModel model) {
        return IGrModelFromHandle(model)->m_submodel[0].material;
    }
    static CIGrMaterial* StatFillMaterial(uint32_t index) {
        const UiCtlProgressFill* fill = UiCtlProgressGetStatFill(index);
        return fill ? IGrMaterialFromHandle(fill->material) : nullptr;
    }
    static uint32_t FadeAlpha(float left, float seconds) {
        return uint32_t(std::lround((1 - UiCtlProgressSmoothStep(1 - left / seconds)) * 255));
    }

    FrameId parent = 0;
    std::unique_ptr<CUiModelArchive> m_archive;
};

// The stat bar's cases (the harness's font is 14 units high, so arrows are
// 8.75 wide, snapped to whole pixels): what its fill layer holds (the x extent of the
// quads, in the client rectangle: bars have margins 2), whether the text
// shows, and the arrows beside it.
TEST_F(UiCtlProgressHarness, StatBarCases) {
    struct Case {
        const char* name;
        uint32_t styles;
        float width, height;
        uint32_t value, max;
        uint32_t skin;
        int32_t rate;
        ProgressQuads xs;  // x0, x1 of each fill quad
        bool text;
        std::vector<float> arrowLefts;
    };
    const Case cases[] = {
        {"maximum 0", 0, 120, 20, 0, 0, 0, 0, {{0, 12}, {12, 116}}, false, {}},
        {"full: the head at the right end",
         0,
         120,
         20,
         50,
         50,
         0,
         0,
         {{0, 111}, {111, 116}},
         false,
         {}},
        {"no skin: the plain fill", 0, 120, 20, 25, 100, 9, 0, {{0, 29}, {29, 116}}, false, {}},
        {"a bar lower than 0.7 x the font hides the text",
         CTL_PROGRESS_STYLE_PERCENT,
         120,
         13,
         50,
         100,
         0,
         0,
         {{0, 53}, {53, 71}, {71, 116}},
         false,
         {}},
        {"unless the text always shows",
         CTL_PROGRESS_STYLE_PERCENT | 0x8000,
         120,
         13,
         50,
         100,
         0,
         0,
         {{0, 53}, {53, 71}, {71, 116}},
         true,
         {}},
        {"rate -3 left of the text",
         CTL_PROGRESS_STYLE_PERCENT,
         200,
         20,
         50,
         100,
         0,
         -3,
         {{0, 93}, {93, 111}, {111, 196}},
         true,
         {70, 62, 53}},
        {"vertical: no text",
         CTL_PROGRESS_STYLE_PERCENT,
         20,
         120,
         50,
         100,
         0,
         0,
         {{0, 53}, {53, 71}, {71, 116}},
         false,
         {}},
    };
    uint32_t code = 1;
    for (const Case& c : cases) {
        const FrameId bar =
            Make(UiCtlProgressProc, c.styles, code++, c.width, c.height, c.value, c.max);
        Run([&] {
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, c.skin, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_RATE, uintptr_t(intptr_t(c.rate)), 0);
            FrameContentClear(bar);
            TestFont().built.clear();
        });
        Step();
        Run([&] {
            const std::vector<HGrModel> fill = Models(bar, 4);
            ASSERT_EQ(fill.size(), 1u) << c.name;
            ProgressQuads xs;
            for (const auto& q : Quads(fill[0]))
                xs.push_back({q[0], q[1]});
            if (CtlProgressRectIsVertical(std::array<float, 4>{0, 0, c.width, c.height}.data())) {
                // Drawn lying in the rotated rectangle, then stood upright:
                // the bar fills upward.
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrModelLoadTransform(fill[0], 0);
                const Coord3f p = GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD),
                                                         Coord3f{60, -8, 0});
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                EXPECT_NEAR(p.x, 8, 1e-4) << c.name;
                EXPECT_NEAR(p.y, 60, 1e-4) << c.name;
            }
            EXPECT_EQ(xs, c.xs) << c.name;
            EXPECT_EQ(!TestFont().built.empty(), c.text) << c.name;
            std::vector<float> lefts;
            for (HGrModel arrow : Models(bar, 8))
                lefts.push_back(Quads(arrow)[0][0]);
            EXPECT_EQ(lefts, c.arrowLefts) << c.name;
        });
    }
    // At the maximum the image's empty look is clipped away: the last quad
    // ends short of the image's right edge.
    Run([&] {
        const ProgressQuads full = Quads(Models(FrameGetChild(parent, 2), 4)[0]);
        EXPECT_LT(full.back()[3], UiCtlProgressGetStatFill(0)->texRect[2] - 0.5f);
    });
}

// A skin change fades the previous fill out over 0.2 s above the new one;
// a second change within that time starts again from the fill shown before
// it, and the fade layer empties at the end.
TEST_F(UiCtlProgressHarness, SkinChangesCrossFade) {
    const FrameId bar = Make(UiCtlProgressProc, 0, 1, 120, 20, 40, 100);
    Run([&] { FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, 0, 0); });
    Step();
    Run([&] {
        EXPECT_EQ(MaterialOf(Models(bar, 4)[0]), StatFillMaterial(0));
        EXPECT_TRUE(Models(bar, 5).empty()) << "from no fill: no fade";
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, 1, 0);
    });
    float left = 0.2f - Step();
    Run([&] {
        EXPECT_EQ(MaterialOf(Models(bar, 4)[0]), StatFillMaterial(1));
        ASSERT_EQ(Models(bar, 5).size(), 1u);
        EXPECT_EQ(MaterialOf(Models(bar, 5)[0]), StatFillMaterial(0));
        EXPECT_EQ(Alpha(Models(bar, 5)[0]), FadeAlpha(left, 0.2f));
    });
    left -= Step(100);
    Run([&] {
        ASSERT_EQ(Models(bar, 5).size(), 1u);
        EXPECT_EQ(Alpha(Models(bar, 5)[0]), FadeAlpha(left, 0.2f));
        EXPECT_GT(left, 0.0f);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, 2, 0);
    });
    left = 0.2f - Step();
    Run([&] {
        ASSERT_EQ(Models(bar, 5).size(), 1u);
        EXPECT_EQ(MaterialOf(Models(bar, 5)[0]), StatFillMaterial(1)) << "the newer previous fill";
        EXPECT_EQ(Alpha(Models(bar, 5)[0]), FadeAlpha(left, 0.2f));
    });
    Step(300);
    Step();
    Run([&] { EXPECT_TRUE(Models(bar, 5).empty()); });
}

// Skin 5 with a colour id shows that colour's team fill (each its own
// recoloured image), other skins with a colour id none; the colour id of
// none goes back to the skin's own fill.
TEST_F(UiCtlProgressHarness, TeamColoursChooseTheTeamFills) {
    const FrameId bar = Make(UiCtlProgressProc, 0, 1, 120, 20, 40, 100);
    std::vector<CIGrMaterial*> shown;
    for (uint32_t colorId = 0; colorId < UI_CTL_PROGRESS_COLOR_IDS; ++colorId) {
        Run([&] {
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, UI_CTL_PROGRESS_TEAM_SKIN, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, colorId, 0);
        });
        Step();
        Run([&] {
            shown.push_back(MaterialOf(Models(bar, 4)[0]));
            EXPECT_EQ(shown.back(), StatFillMaterial(UI_CTL_PROGRESS_FILL_TEAM_FIRST + colorId))
                << colorId;
        });
    }
    std::vector<CIGrMaterial*> distinct = shown;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    Run([&] { FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, 0, 0); });
    Step();
    Run([&] {
        EXPECT_EQ(IGrModelFromHandle(Models(bar, 4)[0])->m_submodel.Count(), 2u)
            << "the plain fill";
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, UI_CTL_PROGRESS_COLOR_IDS, 0);
    });
    Step();
    Run([&] { EXPECT_EQ(MaterialOf(Models(bar, 4)[0]), StatFillMaterial(0)); });
}

}  // namespace

namespace {

// The action bar: a first skin shows at once without a fade; a second flash
// request restarts the flash from its start; the bar's opacity scales the
// fill's and the border's alpha.
TEST_F(UiCtlProgressHarness, ActionBarSkinsFlashAndOpacity) {
    const FrameId bar = Make(UiCtlProgressActionProc, 0, 1, 300, 24, 30, 100);
    Run([&] { FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 2, 0); });
    Step();
    Run([&] {
        ASSERT_EQ(Models(bar, 4).size(), 1u);
        EXPECT_EQ(IGrModelFromHandle(Models(bar, 4)[0])->m_submodel.Count(), 1u) << "a fill image";
        EXPECT_TRUE(Models(bar, 5).empty()) << "from no skin: no fade";
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 3, 0);
    });
    Step();
    Run([&] {
        EXPECT_EQ(Models(bar, 5).size(), 1u) << "between skins: a fade";
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH, 0, 0);
    });
    Step();
    Step(100);
    Run([&] { FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH, 0, 0); });
    const float since = Step();
    Run([&] {
        ASSERT_EQ(Models(bar, 9).size(), 1u);
        EXPECT_EQ(Alpha(Models(bar, 9)[0]),
                  uint32_t(std::lround(255 * UiCtlProgressSmoothStep(since / 0.2f))))
            << "the flash started again";
    });
    Step(300);
    Step(300);
    Step(300);
    Step(300);
    Step();
    Run([&] {
        EXPECT_TRUE(Models(bar, 9).empty()) << "the flash ends";
        FrameSetOpacity(bar, 0.5f);
    });
    Step();
    Run([&] {
        EXPECT_EQ(Alpha(Models(bar, 4)[0]), 128u) << "fill";
        ASSERT_EQ(Models(bar, 8).size(), 1u);
        EXPECT_EQ(Alpha(Models(bar, 8)[0]), 128u) << "border";
    });
}

// The marker bar: a second colour change while a blend runs starts from
// the colour shown at that moment, and the blend ends on the new colour.
TEST_F(UiCtlProgressHarness, MarkerBlendsFromTheColourShown) {
    const FrameId bar = Make(UiCtlProgressMarkerProc, 0, 1, 200, 20, 50, 100);
    auto fillColor = [&] { return IGrModelFromHandle(Models(bar, 4)[0])->m_submodel[0].color; };
    Run([&] {
        EXPECT_EQ(fillColor(), 0xFFFFFFFFu);
        const uint32_t red = 0xFFFF0000;
        FrameSendMsg(bar, UI_CTL_PROGRESS_MARKER_MSG_FILL_COLOR, reinterpret_cast<uintptr_t>(&red),
                     0);
    });
    Step(100);
    Step(100);
    uint32_t shown = 0;
    Run([&] {
        shown = fillColor();
        EXPECT_NE(shown, 0xFFFFFFFFu);
        EXPECT_NE(shown, 0xFFFF0000u);
        const uint32_t blue = 0xFF0000FF;
        FrameSendMsg(bar, UI_CTL_PROGRESS_MARKER_MSG_FILL_COLOR, reinterpret_cast<uintptr_t>(&blue),
                     0);
        EXPECT_EQ(fillColor(), shown) << "no jump";
    });
    Step(300);
    Step(300);
    Run([&] { EXPECT_EQ(fillColor(), 0xFF0000FFu); });
}

// The thin bar: at the maximum the foreground runs from one pixel in at
// the left to one pixel in at the right; opacity 0.5 gives alpha 64; a
// flash whitens the foreground and settles back without overshoot.
TEST_F(UiCtlProgressHarness, ThinBarStripOpacityAndFlash) {
    const FrameId bar = Make(UiCtlProgressRectProc, 0, 1, 100, 3, 100, 100);
    Step();
    auto place = [&](HGrModel model, float x, float y) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadTransform(model, 0);
        const Coord3f p =
            GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), Coord3f{x, y, 0});
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return std::vector<float>{p.x, p.y};
    };
    auto color = [&](uint32_t layer) {
        return IGrModelFromHandle(Models(bar, layer)[0])->m_submodel[0].color;
    };
    Run([&] {
        ASSERT_EQ(Models(bar, 0).size(), 1u);
        ASSERT_EQ(Models(bar, 1).size(), 1u);
        const float p = FrameGetPixelSize();
        EXPECT_EQ(place(Models(bar, 0)[0], 1, 1), (std::vector<float>{100, 3}));
        EXPECT_EQ(place(Models(bar, 1)[0], 0, 0), (std::vector<float>{p, p}));
        EXPECT_EQ(place(Models(bar, 1)[0], 1, 1), (std::vector<float>{100 - p, 3 - p}));
        CtlProgressSetValue(bar, 0);
        EXPECT_NEAR(place(Models(bar, 1)[0], 1, 1)[0], p, 0.01) << "empty: a sliver";
        const uint32_t colour = 0xFF204060;
        FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_COLOR, reinterpret_cast<uintptr_t>(&colour), 0);
        EXPECT_EQ(color(1), 0xFF204060u);
        EXPECT_EQ(color(0), 0xFF000000u);
        FrameSetOpacity(bar, 0.5f);
        EXPECT_EQ(color(0), 0x40000000u);
        EXPECT_EQ(color(1), 0x40204060u);
        FrameSetOpacity(bar, 1);
        FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_FLASH, 0, 0);
        EXPECT_EQ(color(1), 0xFFFFFFFFu);
    });
    uint32_t last = 0xFF;
    for (int i = 0; i < 8; ++i) {
        Step(250);
        Run([&] {
            const uint32_t red = (color(1) >> 16) & 0xFF;
            EXPECT_LE(red, last) << "settling, step " << i;
            EXPECT_GE(red, 0x20u) << "no overshoot, step " << i;
            last = red;
        });
    }
    EXPECT_LE(last, 0x21u);
}

}  // namespace
