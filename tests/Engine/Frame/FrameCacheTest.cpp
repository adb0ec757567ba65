// Draw order and the render cache: goldens of the models each tick draws
// (the harness's draw dump) for siblings, layers, popups and overlays, the
// hidden interface, 3-D views and frames off the screen; the cache is
// reused while nothing changes.
#include "tests/Engine/Frame/FramePainter.h"

#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrRender.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

namespace {

class FrameCacheTest : public CFramePainter {
protected:
    // One tick's draws.
    std::string TickDraws() {
        Tick(250);
        recorder.Clear();
        Tick(250);
        return Draws();
    }
    void Golden(const char* name) {
        GoldenCompare(GoldenPath("tests/Engine/Frame/golden", name), TickDraws());
    }
};

TEST_F(FrameCacheTest, SameLayerSiblingsAreDrawnBeforeTheirChildren) {
    const FrameId a = Make(0, "A", 0x41, 0, 0, 200, 100);
    const FrameId b = Make(0, "B", 0x41, 300, 0, 200, 100);
    const FrameId a1 = Make(a, "A1", 0x1, 10, 10, 50, 50);
    const FrameId b1 = Make(b, "B1", 0x1, 10, 10, 50, 50);
    // A sibling one layer up comes after everything below the lower layer.
    const FrameId c = Make(0, "C", 0x1, 600, 0, 100, 100);
    Run([&] { FrameSetLayer(c, 1); });
    Golden("DrawSiblings");
    uint32_t keys[3] = {};
    Run([&] {
        keys[0] = FrameGetDrawKey(a);
        keys[1] = FrameGetDrawKey(b);
        keys[2] = FrameGetDrawKey(c);
    });
    EXPECT_EQ(keys[0], 1u);
    EXPECT_EQ(keys[1], 1u);
    EXPECT_EQ(keys[2], 3u);
    // Equal keys keep the tree order: the hit order (topmost last) follows it.
    std::vector<FrameId> list(16);
    Run([&] { list.resize(FrameGetDrawList(list.data(), uint32_t(list.size()))); });
    EXPECT_EQ(list, (std::vector<FrameId>{FrameRootId(), a, b, a1, b1, c}));
}

TEST_F(FrameCacheTest, PopupsComeAfterTheTreeAndOverlaysLast) {
    Make(0, "Main", 0x1, 0, 0, 100, 100);
    const FrameId p1 = Make(0, "P1", 0x1, 100, 100, 100, 100, FRAME_STYLE_POPUP);
    Make(p1, "P1child", 0x1, 10, 10, 20, 20);
    Make(0, "P2", 0x1, 300, 100, 100, 100, FRAME_STYLE_POPUP);
    const FrameId o1 = Make(0, "O1", 0x1, 0, 300, 50, 50, FRAME_STYLE_OVERLAY);
    const FrameId o2 = Make(0, "O2", 0x1, 100, 300, 50, 50, FRAME_STYLE_OVERLAY);
    Run([&] {
        FrameSetLayer(o1, 2);
        FrameSetLayer(o2, 1);
    });
    Golden("DrawPopups");
    Run([&] { FrameActivate(p1); });  // P1 on top now
    Golden("DrawPopupsActivated");
}

// A modal frame among same-layer siblings: its dim is a render call of its
// own after everything drawn before the frame (the earlier sibling's text
// and its child included) and before the frame's own layers; a sibling
// after it in the depth list is drawn above it, and the hit order follows.
TEST_F(FrameCacheTest, AModalFrameDimsWhatIsDrawnBeforeItAndNotItself) {
    const FrameId a = Make(0, "A", 0x41, 0, 0, 200, 100);
    const FrameId a1 = Make(a, "A1", 0x1, 10, 10, 50, 50);
    const FrameId m = Make(0, "M", 0x41, 300, 0, 200, 100, FRAME_STYLE_MODAL);
    const FrameId m1 = Make(m, "M1", 0x1, 10, 10, 50, 50);
    const FrameId b = Make(0, "B", 0x1, 600, 0, 100, 100);
    Tick(250);
    Run([&] { Name(FrameContentModalModel(FrameGet(m)), "Dim"); });
    recorder.Clear();
    Tick(250);
    GoldenCompare(GoldenPath("tests/Engine/Frame/golden", "DrawModal"), Draws());
    std::vector<FrameId> list(16);
    Run([&] { list.resize(FrameGetDrawList(list.data(), uint32_t(list.size()))); });
    EXPECT_EQ(list, (std::vector<FrameId>{FrameRootId(), a, a1, m, m1, b}));
}

// A leaf shown again is entered into the kept draw list in place; beside a
// modal frame, whose key no sibling shares, it must get the key and the place
// a full rebuild gives it (the modal frame itself always goes through one).
TEST_F(FrameCacheTest, ALeafShownBesideAModalFrameTakesTheKeyARebuildGivesIt) {
    const FrameId a = Make(0, "A", 0x1, 0, 0, 100, 100);
    const FrameId m = Make(0, "M", 0x1, 100, 0, 100, 100, FRAME_STYLE_MODAL);
    const FrameId m1 = Make(m, "M1", 0x1, 10, 10, 20, 20);
    const FrameId l = Make(0, "L", 0x1, 200, 0, 100, 100);
    const FrameId n = Make(0, "N", 0x1, 300, 0, 100, 100);
    const FrameId all[] = {a, m, m1, l, n};
    Tick(250);
    for (const FrameId f : {l, a, n, m1}) {
        Run([&] { FrameShow(f, false); });
        Tick(250);
        Run([&] { FrameShow(f, true); });
        std::vector<FrameId> kept(16), rebuilt(16);
        std::vector<uint32_t> keptKeys, rebuiltKeys;
        Run([&] {
            kept.resize(FrameGetDrawList(kept.data(), uint32_t(kept.size())));
            for (const FrameId id : all)
                keptKeys.push_back(FrameGetDrawKey(id));
            FrameCacheInvalidateDrawList();
            rebuilt.resize(FrameGetDrawList(rebuilt.data(), uint32_t(rebuilt.size())));
            for (const FrameId id : all)
                rebuiltKeys.push_back(FrameGetDrawKey(id));
        });
        EXPECT_EQ(kept, rebuilt) << f;
        EXPECT_EQ(keptKeys, rebuiltKeys) << f;
    }
}

TEST_F(FrameCacheTest, AHiddenInterfaceSkipsItsFramesButNotTheirChildren) {
    const FrameId hud = Make(0, "Hud", 0x1, 0, 0, 200, 200);
    const FrameId keep = Make(hud, "Keep", 0x1, 10, 10, 50, 50);
    Make(hud, "Gone", 0x1, 100, 10, 50, 50);
    Run([&] {
        FrameSetHideWithInterface(keep, false);
        FrameShowInterface(false);
    });
    Golden("DrawHiddenInterface");
    Run([] { FrameShowInterface(true); });
}

TEST_F(FrameCacheTest, ThreeDViewsAndFramesOffTheScreen) {
    // A view whose client clip equals its visible area renders its 3-D view
    // before its layers 0..3; one inside margins after them.
    const FrameId whole = Make(0, "Whole", 0x11, 0, 0, 0, 0, FRAME_STYLE_VIEWPORT);
    Run([&] {
        const FramePosition all{FRAME_POS_LEFT | FRAME_POS_BOTTOM | FRAME_POS_RIGHT | FRAME_POS_TOP,
                                0, 0, 0, 0};
        FrameSetPosition(whole, &all);
    });
    const FrameId inner = Make(whole, "Inner", 0x11, 100, 100, 200, 200, FRAME_STYLE_VIEWPORT);
    Make(0, "Away", 0x1, 5000, 5000, 100, 100);
    std::map<FrameId, HGrModel> views;
    Run([&] {
        for (FrameId id : {whole, inner}) {
            const float rect[4] = {0, 0, 1, 1}, texPos[2] = {0, 0}, texDims[2] = {1, 1};
            const float end[2] = {texPos[0] + texDims[0], texPos[1] + texDims[1]};
            views[id] = FrameModelCreateQuad(rect, texPos, end, m_material);
            Name(views[id], Of(id).name + ".3d");
        }
    });
    // The margins of the inner view: its client area is smaller than its frame.
    CFrameLog::Of(CFrameLog::ClassA()).reaction =
        [&, previous = CFrameLog::Of(CFrameLog::ClassA()).reaction](
            const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool* pass) {
            if (hdr->msgId == FRAME_MSG_RENDER_3D) {
                FrameSetClientTransforms(hdr->frameId);
                GrModelSetFrustum(views[hdr->frameId]);
                GrDeviceRenderModels(m_device, 1, &views[hdr->frameId], 0);
                return 0u;
            }
            if (hdr->msgId == FRAME_MSG_GET_MARGINS && hdr->frameId == inner) {
                auto* margins = reinterpret_cast<FrameMargins*>(p2);
                margins->left = margins->bottom = margins->right = margins->top = 10;
                return 0u;
            }
            return previous(hdr, p1, p2, pass);
        };
    Golden("DrawViews");
    Run([&] {
        for (auto& view : views)
            HandleClose(HandleFrom(view.second));
    });
}

TEST_F(FrameCacheTest, AThreeDViewThatDestroysAFrameStopsTheRenderForThisTick) {
    const FrameId view = Make(0, "View", 0x10, 0, 0, 300, 300, FRAME_STYLE_VIEWPORT);
    const FrameId later = Make(0, "Later", 0x10, 400, 400, 100, 100, FRAME_STYLE_VIEWPORT);
    Run([&] { FrameSetLayer(later, 1); });
    FrameId doomed = 0;
    auto previous = CFrameLog::Of(CFrameLog::ClassA()).reaction;
    CFrameLog::Of(CFrameLog::ClassA()).reaction =
        [&, previous](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool* pass) {
            if (hdr->msgId == FRAME_MSG_RENDER_3D) {
                if (hdr->frameId == view && doomed && FrameIsValid(doomed))
                    FrameDestroy(doomed);
                return 0u;
            }
            return previous(hdr, p1, p2, pass);
        };
    Tick(250);
    doomed = later;
    recorder.Clear();
    Tick(250);
    EXPECT_EQ(Draws().find("Later"), std::string::npos);
    recorder.Clear();
    Tick(250);
    EXPECT_NE(Draws().find("draw View.4"), std::string::npos);
}

TEST_F(FrameCacheTest, AViewMovedPartlyOffTheScreenClipsToItsNewClip) {
    // Placed over the whole screen the view's clip is its visible area: one viewport.
    const FrameId view = Make(0, "View", 0x10, 0, 0, 1024, 768, FRAME_STYLE_VIEWPORT);
    Tick(250);
    recorder.Clear();
    Tick(250);
    EXPECT_EQ(Draws(),
              "frame 0\n  viewport 0.00 0.00 1.00 1.00\n  batch 100\n    draw View.4\n"
              "  viewport 0.00 0.00 1.00 1.00\n  end\n");
    // Half off the screen, same size: only moved, yet its clip is half the screen now.
    Run([&] {
        const float to[2] = {512, 0};
        FrameMove(view, to);
    });
    recorder.Clear();
    Tick(250);
    EXPECT_EQ(Of(view).rebuilds.size(), 1u) << "a move rebuilds nothing";
    EXPECT_NE(Draws().find("viewport 0.50 0.00 1.00 1.00"), std::string::npos) << Draws();
}

TEST_F(FrameCacheTest, ASteadyTreeReusesItsOperationsAndChangesRebuildThem) {
    const FrameId a = Make(0, "A", 0x1);
    Tick(250);
    recorder.Clear();
    Tick(250);
    Tick(250);
    const std::string steady = Draws();
    EXPECT_NE(steady.find("draw A.0"), std::string::npos);
    // Hiding drops it from the list at once; showing brings it back.
    Run([&] { FrameShow(a, false); });
    recorder.Clear();
    Tick(250);
    EXPECT_EQ(Draws().find("draw A.0"), std::string::npos);
    Run([&] { FrameShow(a, true); });
    recorder.Clear();
    Tick(250);
    EXPECT_NE(Draws().find("draw A.0"), std::string::npos);
}

}  // namespace
