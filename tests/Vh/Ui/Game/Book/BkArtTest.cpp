// The book art: art asked of a book type that did not load it is an
// assertion, the state button's image by state and row (row 5 and beyond
// draw nothing), the page corner's quad, and a shadow band that is not
// redrawn for the mirror flag it already has.
#include "Vh/Ui/Game/Book/BkArt.h"

#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A framework message (below the control messages) to the frame's top class.
uint32_t BaSend(FrameId frameId, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    return FrameSendTop(FrameGet(frameId), msgId, p1, p2);
}

// Each EXPECT_DEATH body runs in a child process, so the BkArtLoad calls here never leave art
// loaded in the test process itself. The second argument is a pattern that the child's error
// output must contain, which tells apart the three ways a request can fail: nothing loaded at all,
// a type loaded that lacks the file, and an index out of range.
TEST(BkArtDeathTest, ArtTheBookTypeDidNotLoadIsAnAssertion) {
    // The style is a flag of the whole process, so it is saved here and put back at the end. With
    // "threadsafe" the child starts the test binary afresh instead of continuing from a fork of
    // this process.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(BkArtGetMaterial(BK_ART_CORNER), "s_artManager");
    EXPECT_DEATH(
        {
            BkArtLoad(0);
            BkArtGetMaterial(7);  // the single-page book's art
        },
        "m_materials");
    // A type is loaded first, so the missing manager cannot be what stops the call; BK_ART_FILES
    // as an index has to fail the range check.
    EXPECT_DEATH(
        {
            BkArtLoad(1);
            BkArtGetMaterial(BK_ART_FILES);
        },
        "file < arrsize");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(BkArt, TypesUseTheirArt) {
    struct Case {
        uint32_t file, type;
        bool used;
    };
    // A file can serve several types, as 6 does for 0 and 1. The pair {7, 0, false} is the one the
    // death test above depends on when it loads type 0 and asks for file 7.
    const Case cases[] = {{0, 1, true}, {0, 0, false}, {6, 0, true},  {6, 1, true},
                          {7, 3, true}, {7, 0, false}, {10, 0, true}, {3, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(BkArtUsedBy(c.file, c.type), c.used) << c.file << " " << c.type;
    // Sizes, like the usage table, are asked for without any BkArtLoad before them, while a
    // material needs its art loaded.
    EXPECT_EQ(BkArtGetSize(7).width, 512u);
    EXPECT_EQ(BkArtGetSize(1).height, 512u);
}

TEST(BkArt, StateButtonImageByStateAndRow) {
    struct Case {
        uint32_t state, row;
        bool down, focus;
        int32_t image;
    };
    // Images come three to a row: row * 3, plus 0 for plain, 1 for focus and 2 for down. Down wins
    // over focus, so row 4 with both gives 4 * 3 + 2 = 14. State 0 ignores the button, so row 3
    // with focus stays at 9.
    const Case cases[] = {
        {0, 3, false, true, 9},                   // the present page's fixed look
        {BK_STATE_FOLLOWS, 4, false, false, 12},  // follows the button
        {BK_STATE_FOLLOWS, 4, false, true, 13},
        {BK_STATE_FOLLOWS, 4, true, true, 14},
        {BK_STATE_FOLLOWS, 2, true, false, 8},
        {BK_STATE_FOLLOWS, BK_ROW_NONE, false, false, -1},
        {0, BK_ROW_NONE, false, false, -1},
        {0, 7, false, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BkStateButtonImage(c.state, c.row, c.down, c.focus), c.image)
            << c.state << " row " << c.row;
}

TEST(BkArt, CornerAlongTheBottomEdge) {
    // The order is left, bottom, right, top, with y growing upwards. The corner is 64 square and
    // starts 2 above the page's bottom: x from 266 - 64 = 202 to 266, y from 22 to 86.
    const float page[4] = {10, 20, 266, 470};
    float quad[4];
    BkArtCornerRect(false, page, quad);
    EXPECT_EQ(std::vector<float>(quad, quad + 4), (std::vector<float>{202, 22, 266, 86}));
    BkArtCornerRect(true, page, quad);
    EXPECT_EQ(std::vector<float>(quad, quad + 4), (std::vector<float>{70, 22, 6, 86}))
        << "mirrored: its x edges reversed";
}

class BkArtShadow : public CFrameHarness {};

TEST_F(BkArtShadow, TheSameMirrorFlagIsNotRedrawn) {
    Run([] {
        const FrameId band = FrameCreate(0, 0, 1, BkShadowProc, 0, nullptr);
        const FrameId alt = FrameCreate(0, 0, 2, BkShadowAltProc, 0, nullptr);
        ASSERT_TRUE(band && alt);
        // Sets a known flag before the count is read, so the next change to 1 must add exactly one
        // redraw whatever the flag was before.
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        const uint32_t before = BkShadowRedrawCount();
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), before + 1);
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), before + 1) << "the same flag again";
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        // The counter is shared by both procedures, so a new starting value is taken after the
        // band's redraws.
        const uint32_t altBefore = BkShadowRedrawCount();
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), altBefore + 1) << "each procedure keeps its own flag";
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        FrameDestroy(band);
        FrameDestroy(alt);
    });
}

TEST(BkArt, ScrollArrowsChangeImageOnlyWhilePressed) {
    struct Case {
        uint32_t draw, pressed;
        int32_t image;
    };
    // Only the arrow that is itself pressed moves on by two images, forward from 1 to 3 and back
    // from 0 to 2. Pressing the other arrow, the thumb or the page area leaves it plain, and the
    // track has no arrow image, hence -1.
    const Case cases[] = {
        {CTL_SCROLL_DRAW_FORWARD, CTL_SCROLL_ELEMENT_NONE, 1},
        {CTL_SCROLL_DRAW_FORWARD, CTL_SCROLL_ELEMENT_FORWARD, 3},
        {CTL_SCROLL_DRAW_FORWARD, CTL_SCROLL_ELEMENT_BACK, 1},
        {CTL_SCROLL_DRAW_FORWARD, CTL_SCROLL_ELEMENT_THUMB, 1},
        {CTL_SCROLL_DRAW_BACK, CTL_SCROLL_ELEMENT_NONE, 0},
        {CTL_SCROLL_DRAW_BACK, CTL_SCROLL_ELEMENT_BACK, 2},
        {CTL_SCROLL_DRAW_BACK, CTL_SCROLL_ELEMENT_PAGE_BACK, 0},
        {CTL_SCROLL_DRAW_TRACK, CTL_SCROLL_ELEMENT_FORWARD, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BkScrollArrowImage(c.draw, c.pressed), c.image) << c.draw << " " << c.pressed;
}

class BkArtView : public CFrameHarness {};

// A book view too small for its page gets the book's bar, whose arrow
// shows its pressed image while held and its plain one once released.
TEST_F(BkArtView, TheViewsBarIsTheBooksAndItsArrowFollowsThePress) {
    FrameId view = 0;
    Run([&] {
        const CtlViewChild page{0, CtlTextProc, 0};
        view = FrameCreate(0, CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_ALWAYS_SHOW_BARS, 1,
                           BkViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
        ASSERT_NE(view, 0u);
        const float at[2] = {0, 0}, size[2] = {100, 100};
        FrameSetRect(view, at, size);
    });
    // A frame of zero length runs between sizing the view and reading the bar's rectangle.
    Tick(0);
    Run([&] {
        const FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
        ASSERT_NE(bar, 0u);
        EXPECT_TRUE(FrameHasClass(bar, BkScrollProc));
        float rect[4];
        FrameGetRects(bar, rect, nullptr, nullptr);
        EXPECT_EQ(rect[2] - rect[0], BK_SCROLL_SIZE);
        // Feeds the bar's current pressed element into the image function, so each call reflects
        // the control's state at that moment.
        auto arrow = [&] {
            return BkScrollArrowImage(CTL_SCROLL_DRAW_FORWARD, CtlScrollGetElement(bar));
        };
        FrameMsgMouse mouse{};
        mouse.x = 8;
        mouse.y = 8;  // the bottom arrow
        mouse.buttons = 1;
        BaSend(bar, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), 0);
        EXPECT_EQ(arrow(), 3) << "pressed";
        // The release goes to the same spot with no button held, and the image must drop from 3
        // back to 1.
        mouse.buttons = 0;
        BaSend(bar, FRAME_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&mouse), 0);
        EXPECT_EQ(arrow(), 1) << "released";
        FrameDestroy(view);
    });
}

}  // namespace
