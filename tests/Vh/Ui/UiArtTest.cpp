// The interface's shared art: the highlight's states, the bottom bar's caps
// and the selection highlight and skill icon cache of the game controls.
#include "Vh/Ui/UiArt.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "x:u" of the bottom bar's lower vertices.
std::string UiArtBarXs(float width) {
    // The eight vertices come as four pairs, so the step of two prints one x and u for each pair.
    // The partner at i + 1 is only checked for lying exactly one bar height further in y.
    FrameQuadVertex vertices[8];
    UiArtBottomBarVertices(width, vertices);
    std::string out;
    for (uint32_t i = 0; i < 8; i += 2) {
        char text[48];
        std::snprintf(text, sizeof(text), "%g:%g ", vertices[i].x, vertices[i].u);
        out += text;
        EXPECT_EQ(vertices[i + 1].y - vertices[i].y, UI_ART_BOTTOM_BAR_HEIGHT);
    }
    return out;
}

class UiArtScene : public CFrameHarness {
protected:
    void TearDown() override {
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
};

TEST_F(UiArtScene, BottomBarCapsFollowTheWidth) {
    Run([] {
        // At 600 the two caps meet at x 300 and the middle has no width, while u runs up to
        // 0.78125 and back to 0, so the right cap mirrors the left.
        EXPECT_EQ(UiArtBarXs(600), "0:0 300:0.78125 300:0.78125 600:0 ")
            << "caps of half the width";
        // Here each cap stops at 384 and the middle takes the rest, 1000 - 2 * 384 = 232. Its u
        // stays at 0.75 from edge to edge.
        EXPECT_EQ(UiArtBarXs(1000), "0:0 384:0.75 616:0.75 1000:0 ") << "a middle of 232";
    });
}

uint32_t UiArtHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const float rect[4] = {0, 0, 10, 10};
        // Every combination of the two flags is drawn into the same frame. The return value must
        // be 0 for the first pair and 1 for the other three, which is where the test's total of 3
        // comes from.
        const uint32_t states[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        for (const auto& s : states)
            EXPECT_EQ(UiArtDrawHighlight(hdr->frameId, rect, 0, s[0] != 0, s[1] != 0, nullptr),
                      s[0] || s[1] ? 1u : 0u);
    }
    return FrameDefProc(hdr, p1, p2);
}

TEST_F(UiArtScene, HighlightDrawsOnlyWithAState) {
    FrameId frame = 0;
    Run([&] {
        frame = FrameCreate(0, 0, 1, UiArtHighlightProc, 0, nullptr);
        const float offset[2] = {10, 10}, size[2] = {50, 50};
        FrameSetRect(frame, offset, size);
    });
    Tick(16);
    Run([&] {
        uint32_t count = 0;
        FrameContentGetModels(frame, 0, &count);
        // The count also proves that the draw message arrived: the expectations inside the
        // procedure would pass unnoticed if it never ran.
        EXPECT_EQ(count, 3u) << "three of the four states draw";
        FrameDestroy(frame);
    });
}

// The selection redraws when a state changes, not when it stays.
TEST_F(UiArtScene, SelectionRedrawsOnAChangeOnly) {
    FrameId selection = 0;
    Run([&] {
        selection = FrameCreate(0, 0, 1, GmCtlSelectionProc, 0, nullptr);
        const float offset[2] = {10, 10}, size[2] = {50, 20};
        FrameSetRect(selection, offset, size);
    });
    Tick(16);
    // Fetches the model count of layer 0 through a step of its own, so it is called between the
    // test's steps and not from inside one.
    auto models = [&] {
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(selection, 0, &count); });
        return count;
    };
    EXPECT_EQ(models(), 0u) << "both bits clear: nothing";
    Run([&] {
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, 1, 0);
        // The invalid layers are read in the same step as the message, before a tick can redraw
        // the frame and clear them.
        EXPECT_NE(FrameContentGetInvalidLayers(selection), 0u);
    });
    // This tick uses up the invalidation of the first message. Without it the repeated message
    // below would still find a layer marked and the check for no redraw would fail.
    Tick(16);
    EXPECT_EQ(models(), 1u);
    Run([&] {
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, 1, 0);
        EXPECT_EQ(FrameContentGetInvalidLayers(selection), 0u) << "no change, no redraw";
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_PRESSED, 1, 0);
        EXPECT_NE(FrameContentGetInvalidLayers(selection), 0u);
        FrameDestroy(selection);
    });
}

// The quad's positions (0, h), (w, h), (0, 0), (w, 0) and each set's
// coordinates from its origin over its extent, in the same order.
TEST_F(UiArtScene, QuadGeosetCarriesItsTextureSets) {
    Run([] {
        const float size[2] = {10, 20};
        const float extents[2][2] = {{1, 1}, {0.5f, 0.25f}};
        const float origins[2][2] = {{0, 0}, {0.25f, 0.5f}};
        for (uint32_t sets : {0u, 2u}) {
            HGrGeoset geoset = UiArtMakeQuadGeoset(size, sets, extents, origins);
            ASSERT_NE(geoset, nullptr);
            const auto* object =
                static_cast<CIGrGeoset*>(HandleGetObject(HandleFrom(geoset), GR_GEOMETRY_TAG));
            ASSERT_NE(object, nullptr);
            const CIGrGeosetData& data = *object->m_data;
            EXPECT_EQ(data.m_fvf, sets ? 0x301u : 0x1u);
            ASSERT_EQ(data.m_vertexCount, 4u);
            std::string text;
            for (uint32_t v = 0; v < 4; ++v) {
                // The stride comes from the geoset, while the loop below expects 3 floats without
                // texture sets and 3 + 2 * 2 = 7 with two.
                const auto* vertex =
                    reinterpret_cast<const float*>(data.m_vertices.Ptr() + v * data.m_vertexSize);
                // Cutting to four characters keeps the text short and exact for these inputs:
                // 20.000000 becomes "20.0" and 0.250000 becomes "0.25".
                for (uint32_t i = 0; i < 3 + 2 * sets; ++i)
                    text += (i ? "," : "") + std::to_string(vertex[i]).substr(0, 4);
                text += " ";
            }
            // The second set shows origin and extent together: u goes from 0.25 to 0.25 + 0.5 =
            // 0.75 and v from 0.5 to 0.5 + 0.25 = 0.75. The origin belongs to the vertex at (0,
            // h), so v grows as y falls.
            EXPECT_EQ(text, sets ? "0.00,20.0,0.00,0.00,0.00,0.25,0.50 "
                                   "10.0,20.0,0.00,1.00,0.00,0.75,0.50 "
                                   "0.00,0.00,0.00,0.00,1.00,0.25,0.75 "
                                   "10.0,0.00,0.00,1.00,1.00,0.75,0.75 "
                                 : "0.00,20.0,0.00 10.0,20.0,0.00 0.00,0.00,0.00 10.0,0.00,0.00 ");
            std::vector<uint16_t> indices(data.m_index.Ptr(),
                                          data.m_index.Ptr() + data.m_index.Count());
            // Two triangles share the edge between vertices 1 and 2, and this order gives both the
            // same winding.
            EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
            HandleClose(HandleFrom(geoset));
        }
    });
}

TEST(UiArt, SkillIconCacheCountsItsReferences) {
    EXPECT_EQ(GmCtlSkImageCacheRefCount(), 0u);
    GmCtlSkImageCacheAddRef();
    GmCtlSkImageCacheAddRef();
    const uint32_t icons[2] = {10, 11};
    // Preloading, an empty list with a null pointer and a trim all happen while two references are
    // held. None of them may change the count, so one release must leave exactly 1.
    GmCtlSkImagePreloadIcons(2, icons);
    GmCtlSkImagePreloadIcons(0, nullptr);
    GmCtlSkImageCacheTrim();
    GmCtlSkImageCacheRelease();
    EXPECT_EQ(GmCtlSkImageCacheRefCount(), 1u);
    GmCtlSkImageCacheRelease();
    EXPECT_EQ(GmCtlSkImageCacheRefCount(), 0u);
}

}  // namespace
