// Content layers: rebuilds of invalidated layers only, the cyclical
// invalidation, hidden frames, opacity along the tree, fades on the
// script's clock, the modal dim and the blinking focus layer.
#include "tests/Engine/Frame/FramePainter.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/GrGeoset.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Masks = std::vector<uint32_t>;

class FrameContentTest : public CFramePainter {};

TEST_F(FrameContentTest, OnlyInvalidatedLayersAreRebuilt) {
    const FrameId a = Make(0, "A", 0x41);
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds, Masks{0x3ff});
    EXPECT_EQ(ModelCount(a, 0), 1u);
    EXPECT_EQ(ModelCount(a, 6), 1u);
    HGrModel background = nullptr;
    Run([&] {
        uint32_t count = 0;
        background = FrameContentGetModels(a, 0, &count)[0];
    });
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds.size(), 1u) << "nothing invalid, nothing rebuilt";

    Run([&] { FrameContentClearLayers(a, 0x40); });
    EXPECT_EQ(ModelCount(a, 6), 1u) << "invalidating clears nothing at once";
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds, (Masks{0x3ff, 0x40}));
    Run([&] {
        uint32_t count = 0;
        EXPECT_EQ(FrameContentGetModels(a, 0, &count)[0], background) << "layer 0 kept";
    });

    // A move re-takes transforms; a new size rebuilds everything.
    Run([&] {
        const float to[2] = {40, 30};
        FrameMove(a, to);
    });
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds.size(), 2u);
    Run([&] { FrameSetWidth(a, 120); });
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds, (Masks{0x3ff, 0x40, 0x3ff}));
}

TEST_F(FrameContentTest, InvalidatingWhileRebuildingIsLoggedAndRebuiltInTheSameTick) {
    const FrameId a = Make(0, "A", 0x1);
    bool once = true;
    Of(a).onDraw = [&](FrameId id) {
        if (once)
            FrameContentClear(id);
        once = false;
    };
    CLogCapture log;
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds, (Masks{0x3ff, 0x3ff}));
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{
                                   u"Frame: Cyclical model invalidation detected (layers:1023)"});

    // A handler that always invalidates does not hold the tick: four
    // rebuilds a tick, the rest waits.
    Of(a).onDraw = [](FrameId id) { FrameContentClearLayers(id, 0x2); };
    Run([&] { FrameContentClearLayers(a, 0x2); });
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds.size(), 6u);
    Tick(250);
    EXPECT_EQ(Of(a).rebuilds.size(), 10u);
}

TEST_F(FrameContentTest, AHiddenFrameIsNotRebuiltUntilShown) {
    const FrameId parent = Make(0, "P", 0x1);
    const FrameId child = Make(parent, "C", 0x1, 10, 10, 20, 20);
    Run([&] { FrameShow(parent, false); });
    Tick(250);
    EXPECT_TRUE(Of(parent).rebuilds.empty());
    EXPECT_TRUE(Of(child).rebuilds.empty());
    Run([&] { FrameShow(parent, true); });
    Tick(250);
    EXPECT_EQ(Of(parent).rebuilds, Masks{0x3ff});
    EXPECT_EQ(Of(child).rebuilds, Masks{0x3ff});
    // Hiding empties the layers; the models come back when shown.
    Run([&] { FrameShow(parent, false); });
    Tick(250);
    EXPECT_EQ(ModelCount(child, 0), 0u);
    Run([&] { FrameShow(parent, true); });
    Tick(250);
    EXPECT_EQ(ModelCount(child, 0), 1u);
}

TEST_F(FrameContentTest, OpacityMultipliesDownTheTreeWithoutRebuilding) {
    const FrameId parent = Make(0, "P", 0x1);
    const FrameId child = Make(parent, "C", 0x1, 10, 10, 20, 20);
    Tick(250);
    Run([&] {
        FrameSetOpacity(parent, 0.5f);
        FrameSetOpacity(child, 0.5f);
    });
    EXPECT_EQ(Alpha(parent, 0), 128u);
    EXPECT_EQ(Alpha(child, 0), 64u);  // round(0.25 x 255)
    EXPECT_EQ(Of(child).rebuilds.size(), 1u);
    // Models added later get the alpha at once.
    Run([&] { FrameContentClear(child); });
    Tick(250);
    EXPECT_EQ(Alpha(child, 0), 64u);

    // At opacity 0 the frame is transparent: not drawn, not in the hit order.
    Run([&] { FrameSetOpacity(child, 0); });
    uint32_t state = 0;
    std::vector<FrameId> drawn(8);
    uint32_t count = 0;
    Run([&] {
        state = FrameGetState(child);
        count = FrameGetDrawList(drawn.data(), uint32_t(drawn.size()));
    });
    EXPECT_TRUE(state & FRAME_STATE_TRANSPARENT);
    drawn.resize(count);
    EXPECT_EQ(drawn, (std::vector<FrameId>{FrameRootId(), parent}));
}

TEST_F(FrameContentTest, FadesFollowTheTicks) {
    const FrameId a = Make(0, "A", 0x1);
    const FrameId b = Make(0, "B", 0x1);
    const FrameId c = Make(0, "C", 0x1);
    Tick(250);
    float opacity[3] = {};
    auto read = [&] {
        Run([&] {
            opacity[0] = FrameGetOpacity(a);
            opacity[1] = FrameIsValid(b) ? FrameGetOpacity(b) : -1;
            opacity[2] = FrameGetOpacity(c);
        });
    };
    Run([&] {
        FrameFadeOpacity(a, 1, 0.25f, 0, 0);  // 0 s: the target at the next tick
        FrameFadeOpacity(b, 1, 0, 0.25f, FRAME_FADE_DESTROY);
        FrameSetOpacity(c, 0.5f);
        FrameFadeOpacity(c, 0, 1, 1, 0);  // continues from 0.5: half a second left
    });
    read();
    EXPECT_FLOAT_EQ(opacity[0], 1);
    Tick(250);
    read();
    EXPECT_FLOAT_EQ(opacity[0], 0.25f);
    EXPECT_FLOAT_EQ(opacity[1], 0) << "at the target, still there";
    EXPECT_FLOAT_EQ(opacity[2], 0.75f);
    Tick(250);
    read();
    EXPECT_FLOAT_EQ(opacity[1], -1) << "destroyed the tick after its fade ended";
    EXPECT_FLOAT_EQ(opacity[2], 1);
    // From the source: flag 0x4 jumps there first.
    Run([&] { FrameFadeOpacity(a, 0.5f, 1, 1, FRAME_FADE_FROM_SOURCE); });
    read();
    EXPECT_FLOAT_EQ(opacity[0], 0.5f);
    Tick(250);
    read();
    EXPECT_FLOAT_EQ(opacity[0], 0.625f);

    // Flag 0x2: the frame takes the keyboard focus when its fade ends.
    const FrameId d = Make(0, "D", 0x1);
    FrameId focus = 0;
    auto readFocus = [&] { Run([&] { focus = FrameGetKeyFocus(); }); };
    Run([&] {
        FrameSetKeyFocus(a);
        FrameFadeOpacity(d, 0, 1, 0.5f, FRAME_FADE_FOCUS | FRAME_FADE_FROM_SOURCE);
    });
    Tick(250);
    readFocus();
    EXPECT_EQ(focus, a);
    Tick(250);
    readFocus();
    EXPECT_EQ(focus, d);
}

TEST_F(FrameContentTest, TheModalDimFadesInOverAQuarterSecond) {
    const FrameId modal = Make(0, "M", 0x1, 100, 100, 200, 100, FRAME_STYLE_MODAL);
    auto dim = [&] {
        uint32_t alpha = 0;
        Run([&] {
            HGrModel model = FrameContentModalModel(FrameGet(modal));
            ASSERT_TRUE(model);
            alpha = IGrModelFromHandle(model)->m_submodel[0].color >> 24;
        });
        return alpha;
    };
    Tick(100);  // a short tick is smoothed: the framework says how long it was
    float elapsed = 0;
    Run([&] { elapsed = FrameGetTickElapsed(); });
    const float c = (0.25f - elapsed) * 4;
    EXPECT_EQ(dim(), uint32_t(std::lround((0.2f - 0.2f * c * c) * 255)));
    Tick(250);
    EXPECT_EQ(dim(), FRAME_MODAL_DIM_ALPHA);
    Tick(250);
    Run([&] { FrameContentClear(modal); });
    Tick(250);
    EXPECT_EQ(dim(), FRAME_MODAL_DIM_ALPHA) << "a rebuilt dim stays where it ended";
}

TEST_F(FrameContentTest, TheFocusLayerShowsWithTheFocusAndBlinks) {
    const FrameId a = Make(0, "A", 0x80);
    Tick(250);
    auto enabled = [&] {
        uint32_t on = 0;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(a, FRAME_LAYER_FOCUS, &count);
            on = IGrModelFromHandle(models[0])->m_submodel[0].enabled;
        });
        return on;
    };
    EXPECT_EQ(enabled(), 0u) << "no focus, hidden";
    Run([&] { FrameStateChange(FrameGet(a), FRAME_STATE_KEY_FOCUS, 0, 0); });
    EXPECT_NE(enabled(), 0u);
    Tick(300);
    EXPECT_NE(enabled(), 0u);
    Tick(300);  // past half a second: off
    EXPECT_EQ(enabled(), 0u);
    Tick(600);
    EXPECT_NE(enabled(), 0u);
    Run([&] { FrameStateChange(FrameGet(a), 0, FRAME_STATE_KEY_FOCUS, 0); });
    EXPECT_EQ(enabled(), 0u);
}

TEST_F(FrameContentTest, TheLayerColourStepDrawsElementsAsQuads) {
    // Class B over the colour step: the background element at each rebuild
    // of layer 0, and an element its DRAW handler asks for in layer 4.
    CFrameLog::Spec& spec = CFrameLog::Of(CFrameLog::ClassB());
    spec.base = FrameLayerColorProc;
    spec.quiet = true;
    HGrModel asked = nullptr;
    spec.reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t, bool*) {
        if (hdr->msgId == FRAME_MSG_DRAW) {
            const float rect[4] = {1, 1, 5, 5};
            FrameDrawElement(hdr->frameId, 7, 0, rect, 4, &asked);
        }
        return 0u;
    };
    FrameId id = 0;
    Run([&] {
        id = FrameCreate(0, 0, 0, CFrameLog::ClassB(), 0, nullptr);
        const float offset[2] = {0, 0}, size[2] = {40, 20};
        FrameSetRectAnchored(id, offset, size, FRAME_POS_LEFT | FRAME_POS_BOTTOM);
    });
    Tick(250);
    EXPECT_EQ(ModelCount(id, 0), 1u);
    EXPECT_EQ(ModelCount(id, 4), 1u);
    Run([&] {
        uint32_t count = 0;
        EXPECT_EQ(IGrModelFromHandle(FrameContentGetModels(id, 4, &count)[0]),
                  IGrModelFromHandle(asked))
            << "the caller has a handle of the layer's model";
        HandleClose(HandleFrom(asked));
        EXPECT_EQ(FrameLayerDefaultColor(0), 0xff000000u);
        EXPECT_EQ(FrameLayerDefaultColor(9), 0x20000000u);
    });
}

TEST_F(FrameContentTest, AFrameDestroyedAfterTheRenderKeepsItsModelsUntilTheFrameEnds) {
    const FrameId a = Make(0, "A", 0x41);
    FrameId doomed = a;
    // Class C destroys A when the frame is done: rendered, not yet ended.
    CFrameLog::Of(CFrameLog::ClassC()).quiet = true;
    CFrameLog::Of(CFrameLog::ClassC()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                      bool*) {
        if (hdr->msgId == FRAME_MSG_FRAME_DONE && doomed && FrameIsValid(doomed)) {
            FrameDestroy(doomed);
            doomed = 0;
        }
        return 0u;
    };
    Tick(250);
    Run([&] {
        FrameRegisterMsg(FrameCreate(0, 0, 0, CFrameLog::ClassC(), 0, nullptr),
                         FRAME_MSG_FRAME_DONE);
    });
    Tick(250);
    Tick(250);
    bool valid = true;
    Run([&] { valid = FrameIsValid(a); });
    EXPECT_FALSE(valid);
    EXPECT_EQ(doomed, 0u);
}

// Rebuilds that ask again for the models they made take them back: the
// same handles, no allocation, each back in the state a new model starts in.
class FrameContentReuseTest : public CFramePainter {
protected:
    static constexpr uint32_t TEXT_LAYER = 3;  // the painter's quads are in 0 and 6

    HGrModel Model(FrameId id, uint32_t layer) {
        HGrModel model = nullptr;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(id, layer, &count);
            model = count ? models[0] : nullptr;
        });
        return model;
    }
    // Invalidates every layer and runs the content step alone; its allocations.
    uint64_t Rebuild(FrameId id) {
        uint64_t allocs = 0;
        Run([&] {
            FrameContentClear(id);
            const CAllocCount count;
            FrameContentStep(0);
            allocs = count.Count();
        });
        return allocs;
    }
    static float RightEdge(HGrModel model) {
        const CIGrGeoset* geoset = IGrModelFromHandle(model)->m_submodel[0].geoset;
        return reinterpret_cast<const FrameQuadVertex*>(geoset->m_data->m_vertices.Ptr())[1].x;
    }
};

TEST_F(FrameContentReuseTest, AnUnchangedRebuildTakesBackItsModelsWithoutAllocating) {
    const FrameId a = Make(0, "A", 0x41);
    Of(a).rebuilds.reserve(64);
    float right = 40;
    Of(a).onDraw = [&](FrameId id) {
        const float rect[4] = {2, 2, right, 20};
        FrameContentAddOutline(id, rect, 0xff00ff00, 0xf0f0f0f0, 9, nullptr);
        const char16_t text[] = u"Take it back";
        FrameContentAddText(id, text, 12, rect, 0, -1, 0, 0xffffffff, nullptr, nullptr, TEXT_LAYER);
    };
    Tick(250);
    HGrModel background = Model(a, 0), outline = Model(a, 9), glyphs = Model(a, TEXT_LAYER);
    ASSERT_TRUE(background && outline && glyphs);
    Rebuild(a);  // warm-up: the spare lists grow once
    const uint64_t allocs = Rebuild(a);
    if (CAllocCount::Available()) {
        EXPECT_EQ(allocs, 0u);
    }
    EXPECT_EQ(Model(a, 0), background);
    EXPECT_EQ(Model(a, 9), outline);
    EXPECT_EQ(Model(a, TEXT_LAYER), glyphs);
    EXPECT_EQ(Of(a).rebuilds.size(), 3u) << "three draws so far";

    // A quad that only moves is refilled in place (after a first refill:
    // the geometry change's lists grow once).
    right = 45;
    Rebuild(a);
    right = 50;
    const uint64_t moved = Rebuild(a);
    if (CAllocCount::Available()) {
        EXPECT_EQ(moved, 0u);
    }
    EXPECT_EQ(Model(a, 9), outline);
    EXPECT_EQ(RightEdge(outline), 50.0f);
}

TEST_F(FrameContentReuseTest, ChangedHeldOrAlteredModelsComeBackNewOrAsNew) {
    const FrameId a = Make(0, "A", 0x41);
    HGrModel held = nullptr;
    std::u16string caption = u"One";
    std::vector<HGrModel> handedOut;
    Of(a).onDraw = [&](FrameId id) {
        const float rect[4] = {2, 2, 60, 20};
        FrameContentAddText(id, caption.c_str(), uint32_t(caption.size()), rect, 0, -1, 0,
                            0xffffffff, nullptr, nullptr, TEXT_LAYER);
        FrameContentAddText(id, u"Out", 3, rect, 0, -1, 0, 0xffffffff, nullptr, &handedOut, 8);
        for (HGrModel model : handedOut)
            HandleClose(HandleFrom(model));
        handedOut.clear();
        if (held)
            return;
        uint32_t count = 0;
        held = HandleAs<HGrModel>(
            HandleDuplicate(HandleFrom(FrameContentGetModels(id, 6, &count)[0])));
    };
    Tick(250);
    HGrModel background = Model(a, 0), one = Model(a, TEXT_LAYER), out = Model(a, 8);
    const float wide = RightEdge(background);
    caption = u"Two";
    Run([&] {
        GrModelSetColor(background, 0x80123456);
        GrModelEnable(background, false);
    });
    Rebuild(a);
    EXPECT_NE(Model(a, 6), held) << "a model its handler still holds is left to it";
    EXPECT_EQ(Model(a, 0), background);
    EXPECT_EQ(IGrModelFromHandle(background)->m_submodel[0].color, 0xffffffffu);
    EXPECT_TRUE(IGrModelFromHandle(background)->m_submodel[0].enabled);
    EXPECT_EQ(Model(a, TEXT_LAYER), one) << "a new caption of the same pages is drawn into them";
    EXPECT_NE(Model(a, 8), out) << "glyphs once handed out may have been changed";

    Run([&] { FrameSetWidth(a, 60); });
    Tick(250);
    EXPECT_EQ(Model(a, 0), background) << "a new size refills the quad";
    EXPECT_EQ(RightEdge(background), wide - 40);
    Run([&] { HandleClose(HandleFrom(held)); });
}

// Typing into a long line of a modal frame: the layer's glyph model of the
// line before is drawn again with the new text, and the dim over the root
// keeps its quad; once the first rebuilds have grown what they use, a
// keystroke's rebuild allocates nothing.
TEST_F(FrameContentReuseTest, TypedTextAndTheModalDimAreDrawnIntoTheirModels) {
    const FrameId a = Make(0, "A", 0x1, 0, 0, 100, 50, FRAME_STYLE_MODAL);
    std::u16string line;
    while (line.size() < 600)
        line += u"word ";
    std::u16string typed = line;
    typed.insert(300, u"x");
    const std::u16string* shown = &line;
    Of(a).onDraw = [&](FrameId id) {
        const float rect[4] = {2, 2, 1e5f, 20};
        FrameContentAddText(id, shown->c_str(), uint32_t(shown->size()), rect,
                            FRAME_TEXT_SINGLE_LINE, -1, 0, 0xffffffff, nullptr, nullptr,
                            TEXT_LAYER);
    };
    Tick(250);
    auto dim = [&] {
        HGrModel model = nullptr;
        Run([&] { model = FrameContentModalModel(FrameGet(a)); });
        return model;
    };
    HGrModel glyphs = Model(a, TEXT_LAYER), dimModel = dim();
    ASSERT_TRUE(glyphs && dimModel);
    EXPECT_GT(IGrModelFromHandle(glyphs)->m_submodel.Count(), 1u) << "a line of several pages";
    for (int i = 0; i < 2; ++i) {  // warm-up
        shown = &typed;
        Rebuild(a);
        shown = &line;
        Rebuild(a);
    }
    shown = &typed;
    const uint64_t key = Rebuild(a);
    EXPECT_EQ(Model(a, TEXT_LAYER), glyphs);
    shown = &line;
    const uint64_t backspace = Rebuild(a);
    if (CAllocCount::Available()) {
        EXPECT_EQ(key, 0u);
        EXPECT_EQ(backspace, 0u);
    }
    EXPECT_EQ(Model(a, TEXT_LAYER), glyphs);
    EXPECT_EQ(dim(), dimModel);
}

// A frame that stops showing in the step another one starts to gives the
// other its glyph model: the same handle, drawn with the other's text (its
// quads where a new model of that text puts them, the rest folded to a
// point), back in a new model's state (colour, enabled) and with the
// other's opacity; the frames that stopped showing are left empty.
TEST_F(FrameContentReuseTest, AFrameThatStopsShowingGivesItsGlyphsToOneThatStarts) {
    const FrameId a = Make(0, "A", 0x1, 0, 0, 400, 20);
    const FrameId b = Make(0, "B", 0x1, 0, 30, 400, 20);
    const FrameId c = Make(0, "C", 0x1, 0, 60, 400, 20);
    const FrameId d = Make(0, "D", 0x1, 0, 30, 400, 20);
    auto draw = [](const char16_t* text) {
        return [text](FrameId id) {
            const float rect[4] = {2, 2, 390, 18};
            FrameContentAddText(id, text, uint32_t(std::char_traits<char16_t>::length(text)), rect,
                                FRAME_TEXT_SINGLE_LINE, -1, 0, 0xffffffff, nullptr, nullptr,
                                TEXT_LAYER);
        };
    };
    Of(a).onDraw = draw(u"the oldest line of the log, the longest one");
    Of(b).onDraw = draw(u"a newer line");
    Of(c).onDraw = draw(u"one more");
    Of(d).onDraw = draw(u"a newer line");
    Run([&] {
        FrameShow(b, false);
        FrameSetOpacity(b, 0.5f);
    });
    Tick(250);
    const HGrModel older = Model(a, TEXT_LAYER), fresh = Model(d, TEXT_LAYER);
    ASSERT_TRUE(older && fresh && Model(c, TEXT_LAYER));
    Run([&] {
        GrModelSetColor(older, 0x80123456);
        GrModelEnable(older, false);
    });
    Run([&] {
        FrameShow(a, false);
        FrameShow(c, false);
        FrameShow(b, true);
    });
    Tick(250);
    EXPECT_EQ(ModelCount(a, TEXT_LAYER), 0u);
    EXPECT_EQ(ModelCount(c, TEXT_LAYER), 0u);
    ASSERT_EQ(Model(b, TEXT_LAYER), older) << "the longer text's model is drawn again";
    const GrSubmodel& sub = IGrModelFromHandle(older)->m_submodel[0];
    EXPECT_EQ(sub.color, 0x80ffffffu) << "white at the frame's opacity";
    EXPECT_TRUE(sub.enabled);
    ASSERT_EQ(IGrModelFromHandle(fresh)->m_submodel.Count(), 1u);
    const CIGrGeoset* got = sub.geoset;
    const CIGrGeoset* want = IGrModelFromHandle(fresh)->m_submodel[0].geoset;
    const uint32_t gotCount = got->m_data->m_vertexCount, wantCount = want->m_data->m_vertexCount;
    ASSERT_GT(gotCount, wantCount) << "a model of more quads than the new text needs";
    const auto* gv = reinterpret_cast<const FntVertex*>(got->m_data->m_vertices.Ptr());
    const auto* wv = reinterpret_cast<const FntVertex*>(want->m_data->m_vertices.Ptr());
    for (uint32_t v = 0; v < gotCount; ++v) {
        const FntVertex& w = wv[std::min(v, wantCount - 1)];
        EXPECT_EQ(gv[v].x, w.x) << v;
        EXPECT_EQ(gv[v].y, w.y) << v;
    }
}

class FrameContentDeathTest : public CFramePainter {};

TEST_F(FrameContentDeathTest, CallersFaultsStopWithTheirReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FrameId a = Make(0, "A", 0x1);
    const FrameId b = Make(0, "B", 0x1);
    const float rect[4] = {0, 0, 10, 10}, texPos[2] = {0, 0}, texDims[2] = {1, 1};
    HGrMaterial material = m_material;
    Tick(250);
    // Layer 4 from a handler while only layer 0 is being rebuilt.
    Of(a).onDraw = [&](FrameId id) {
        FrameContentAddMaterialQuad(id, rect, material, texPos, texDims, 4, nullptr);
    };
    Run([&] { FrameContentClearLayers(a, 0x1); });
    EXPECT_DEATH(Tick(250), Literal("s_layerInvalid & 1 << layer"));
    const struct {
        const char* reason;
        std::function<void()> step;
    } cases[] = {
        {"s_layerInvalid & 1 << layer",
         [&] { FrameContentAddMaterialQuad(b, rect, material, texPos, texDims, 0, nullptr); }},
        {"opacity <= 1.0f", [&] { FrameSetOpacity(b, 1.5f); }},
        {"seconds >= 0.0f", [&] { FrameFadeOpacity(b, 0, 1, -1, 0); }},
        {"layerFlags", [&] { FrameContentClearLayers(b, 0); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.step), Literal(c.reason)) << c.reason;
}

}  // namespace
