// Frame rectangles: anchoring, the layout pass and its messages, popups,
// the off-screen bit, the screen extent and scale, snapping, point mapping
// and half-open hit tests.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using Rect = std::array<float, 4>;
using Lines = std::vector<std::string>;

// Builds small frame trees, runs the layout pass with Tick and compares the resulting rectangles,
// state bits and messages. Setters only record what is wanted, so a Tick has to come between a
// change and the read that checks it. Rectangles are left, bottom, right, top in screen units with
// y pointing up. Logging frames of classes B and C show which messages a pass sent, and their
// reactions let a test act inside a handler. Several tests compare a result kept up in place with
// one rebuilt from nothing.
class FrameLayout : public CFrameHarness {
protected:
    // Parent 0 puts the frame directly under the root.
    FrameId Create(FrameId parent, uint32_t styles = 0, const char16_t* name = nullptr,
                   FrameProcFn proc = CFrameLog::ClassA()) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, styles, 0, proc, 0, name); });
        return id;
    }
    // The offset is measured from the lower left corner of the parent's client area. The default
    // flags 0x6 keep that offset and the size when the parent grows wider.
    void Place(FrameId id, float x, float y, float w, float h, uint32_t flags = 0x6) {
        Run([&] {
            const float offset[2] = {x, y}, size[2] = {w, h};
            FrameSetRectAnchored(id, offset, size, flags);
        });
    }
    // FrameGetRects fills three rectangles; the client and clip ones are dropped here.
    Rect FrameRect(FrameId id) {
        Rect r{}, client{}, clip{};
        Run([&] { FrameGetRects(id, r.data(), client.data(), clip.data()); });
        return r;
    }
    Rect ClipRect(FrameId id) {
        Rect r{};
        Run([&] { FrameGetClipRect(id, r.data()); });
        return r;
    }
    uint32_t State(FrameId id) {
        uint32_t state = 0;
        Run([&] { state = FrameGetState(id); });
        return state;
    }
    void SetUp() override {
        CFrameHarness::SetUp();
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
    }
};

// Allows 0.01 unit of rounding. Tests that need the very same bits compare the rectangles with
// EXPECT_EQ instead.
void ExpectRect(const Rect& got, const Rect& want) {
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 0.01f) << "coordinate " << i;
}

// The parent starts at (100, 100), so offset (10, 20) lands at (110, 120). When the parent grows
// by 200, a right-anchored child moves 200 and a centred one 100. In the last case the margins are
// 300 and 200: at width 400 nothing is left and the width stops at 0, at 600 they leave 100.
TEST_F(FrameLayout, AnchoredEdgesFollowTheParent) {
    struct Case {
        const char* what;
        uint32_t flags;
        float x, y, w, h;
        Rect at400;  // parent client 400 x 200
        Rect at600;  // the parent widened to 600
    };
    const Case cases[] = {
        {"left and right keep their margins",
         0xe,
         10,
         20,
         380,
         100,
         {110, 120, 490, 220},
         {110, 120, 690, 220}},
        {"right keeps its distance and width",
         0xc,
         10,
         20,
         50,
         100,
         {110, 120, 160, 220},
         {310, 120, 360, 220}},
        {"left keeps its place", 0x6, 10, 20, 50, 100, {110, 120, 160, 220}, {110, 120, 160, 220}},
        {"centred stays centred", 0x4, 10, 20, 50, 100, {110, 120, 160, 220}, {210, 120, 260, 220}},
        {"a margin larger than the space leaves width 0",
         0xe,
         300,
         20,
         -100,
         100,
         {400, 120, 400, 220},
         {400, 120, 500, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId parent = Create(0);
        Place(parent, 100, 100, 400, 200);
        // The parent must have its rectangle first, because anchoring measures the margins against
        // the parent's client area as it is then.
        Tick(16);
        const FrameId child = Create(parent);
        Place(child, c.x, c.y, c.w, c.h, c.flags);
        Tick(16);
        ExpectRect(FrameRect(child), c.at400);
        Run([&] {
            const float width = 600;
            FrameSetWidth(parent, width);
        });
        Tick(16);
        ExpectRect(FrameRect(child), c.at600);
        Run([&] { FrameDestroy(parent); });
    }
}

// A frame that measures as the size it holds (changed between passes).
float s_measured[2] = {};
// Answers the size question from s_measured and leaves the other messages to the default
// procedure. A frame procedure is a plain function pointer, so the size has to live outside it.
uint32_t FrameLayoutMeasuredProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* msg = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        msg->outSize[0] = s_measured[0];
        msg->outSize[1] = s_measured[1];
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Growth spreads evenly about the anchor point unless an edge is fixed. The parent's centre is at
// x = 300, so 100 wide gives 250 to 350 and 200 wide gives 200 to 400. With the bottom edge fixed
// at 110, the height grows upwards only, from 150 to 190.
TEST_F(FrameLayout, AMeasuredFrameWithoutEdgesStaysCentredAsItGrows) {
    struct Case {
        const char* what;
        FramePosition position;
        Rect small, large;  // measured 100 x 40, then 200 x 80
    };
    const Case cases[] = {
        {"centred on both axes", {0, 0, 0, 0, 0}, {250, 180, 350, 220}, {200, 160, 400, 240}},
        {"centred across, on the bottom edge",
         {FRAME_POS_BOTTOM, 0, 10, 0, 10},
         {250, 110, 350, 150},
         {200, 110, 400, 190}},
        {"a point right of the centre",
         {0, -50, 0, 50, 0},
         {300, 180, 400, 220},
         {250, 160, 450, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId parent = Create(0);
        Place(parent, 100, 100, 400, 200);
        s_measured[0] = 100;
        s_measured[1] = 40;
        const FrameId child = Create(parent, 0, nullptr, FrameLayoutMeasuredProc);
        Run([&] { FrameSetPosition(child, &c.position); });
        Tick(16);
        ExpectRect(FrameRect(child), c.small);
        s_measured[0] = 200;
        s_measured[1] = 80;
        // The frame cannot notice that s_measured changed, so its layout has to be invalidated by
        // hand to be measured again.
        Run([&] { FrameInvalidateLayout(child); });
        Tick(16);
        ExpectRect(FrameRect(child), c.large);
        Run([&] { FrameDestroy(parent); });
    }
}

TEST_F(FrameLayout, TheRootCoversTheScreenAndIgnoresSetters) {
    Run([] {
        const float offset[2] = {5, 5}, size[2] = {10, 10};
        // Must change nothing: the root still has to cover the whole 1024 x 768 screen after the
        // tick.
        FrameSetRect(FrameRootId(), offset, size);
    });
    Tick(16);
    ExpectRect(FrameRect(FrameRootId()), {0, 0, 1024, 768});
    // The offset starts at -1 so that the expected 0 proves it was written. Id 0 stands for the
    // root in the call below.
    float offset[2] = {-1, -1}, extent[2] = {};
    Run([&] { FrameGetPlacement(0, offset, nullptr, extent, nullptr); });
    EXPECT_EQ(offset[0], 0);
    EXPECT_EQ(extent[0], 1024);
}

// A popup is pushed back with its size kept: 1000 + 100 is 76 past the right edge, so it starts at
// 924. One wider than the screen is cut to the screen's width. A modal popup ignores its offset
// and lands at (1024 - 200) / 2 = 412.
TEST_F(FrameLayout, PopupsStayOnTheScreenAndModalOnesAreCentred) {
    struct Case {
        const char* what;
        uint32_t styles;
        float x, y, w, h;
        Rect want;
    };
    const Case cases[] = {
        {"half off the left and bottom", FRAME_STYLE_POPUP, -50, -40, 100, 80, {0, 0, 100, 80}},
        {"half off the right and top",
         FRAME_STYLE_POPUP,
         1000,
         740,
         100,
         80,
         {924, 688, 1024, 768}},
        {"larger than the screen", FRAME_STYLE_POPUP, -10, 0, 2000, 100, {0, 0, 1024, 100}},
        {"an ordinary frame may stick out", 0, -50, -40, 100, 80, {-50, -40, 50, 40}},
        {"modal: centred whatever it says",
         FRAME_STYLE_POPUP | FRAME_STYLE_MODAL,
         3,
         4,
         200,
         100,
         {412, 334, 612, 434}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId id = Create(0, c.styles);
        Place(id, c.x, c.y, c.w, c.h);
        Tick(16);
        ExpectRect(FrameRect(id), c.want);
        Run([&] { FrameDestroy(id); });
    }
}

TEST_F(FrameLayout, AFrameOutsideItsParentsClipIsMarkedAndBackAgain) {
    // The viewport style is what makes this frame clip its children.
    const FrameId box = Create(0, FRAME_STYLE_VIEWPORT);
    Place(box, 100, 100, 200, 200);
    const FrameId child = Create(box);
    Place(child, 10, 10, 20, 20);
    Tick(16);
    EXPECT_FALSE(State(child) & FRAME_STATE_HIDDEN_OTHER);
    ExpectRect(ClipRect(box), {100, 100, 300, 300});
    Place(child, 200, 10, 20, 20);  // the left edge on the clip's right edge
    Tick(16);
    EXPECT_TRUE(State(child) & FRAME_STATE_HIDDEN_OTHER);
    // The off-screen bit alone makes the frame count as not visible, though nobody hid it.
    Run([&] { EXPECT_FALSE(FrameIsVisible(child)); });
    // Spans 290 to 310 against a clip that ends at 300; being partly inside is enough to clear the
    // bit.
    Place(child, 190, 10, 20, 20);
    Tick(16);
    EXPECT_FALSE(State(child) & FRAME_STATE_HIDDEN_OTHER);
    // A scrolled frame moves its children and clips them.
    Run([&] {
        // The child moves by a whole 30 and not 30.4: from 290 to 260, with its width unchanged.
        const float offset[2] = {-30.4f, 0};
        FrameSetRenderOffset(box, offset);
    });
    Tick(16);
    ExpectRect(FrameRect(child), {260, 110, 280, 130});
}

// A scrolled page moves as one: its items and theirs keep their places on
// it, exactly, without a message to any of them; only those whose
// visibility flips are visited again, and none is measured or laid out.
TEST_F(FrameLayout, AScrolledPagesItemsFollowItWithoutAMessage) {
    const FrameId clip = Create(0, FRAME_STYLE_VIEWPORT);
    Place(clip, 100, 100, 200, 100);
    // The page is class B and its items class C, so a log line shows which of them a message went
    // to.
    const FrameId page = Create(clip, 0, nullptr, CFrameLog::ClassB());
    Place(page, 0, 0, 200, 1000);
    FrameId items[10] = {};
    for (unsigned i = 0; i < 10; ++i) {
        items[i] = Create(page, 0, nullptr, CFrameLog::ClassC());
        Place(items[i], 0, float(i) * 100, 200, 100);
    }
    // A grandchild of the page, to show that the move reaches deeper than the items. Its item
    // starts outside the clip.
    const FrameId inner = Create(items[3], 0, nullptr, CFrameLog::ClassC());
    Place(inner, 10, 10, 20, 20);
    Tick(16);
    Rect before[10];
    for (unsigned i = 0; i < 10; ++i)
        before[i] = FrameRect(items[i]);
    const Rect innerBefore = FrameRect(inner);
    EXPECT_FALSE(State(items[0]) & FRAME_STATE_HIDDEN_OTHER);
    EXPECT_TRUE(State(items[3]) & FRAME_STATE_HIDDEN_OTHER);
    // Drops the messages of the first layout; what is logged from here on belongs to the scroll.
    CFrameLog::Take();

    Run([&] {
        // The clip shows 100 to 200. Item 2 moves to 50 to 150 and item 3 to 150 to 250, so both
        // show in part, while item 1 ends at 50 and item 4 starts at 250.
        const float offset[2] = {0, -250};
        FrameSetRenderOffset(clip, offset);
    });
    Tick(16);
    for (unsigned i = 0; i < 10; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const float y = 100 + float(i) * 100 - 250;
        ExpectRect(FrameRect(items[i]), {100, y, 300, y + 100});
    }
    ExpectRect(FrameRect(inner), {110, 160, 130, 180});
    EXPECT_TRUE(State(items[0]) & FRAME_STATE_HIDDEN_OTHER);
    EXPECT_TRUE(State(items[1]) & FRAME_STATE_HIDDEN_OTHER);
    EXPECT_FALSE(State(items[2]) & FRAME_STATE_HIDDEN_OTHER);
    EXPECT_FALSE(State(items[3]) & FRAME_STATE_HIDDEN_OTHER);
    EXPECT_TRUE(State(items[4]) & FRAME_STATE_HIDDEN_OTHER);
    const Lines told = CFrameLog::Take({FRAME_MSG_LAYOUT, FRAME_MSG_PLACED, FRAME_MSG_CALC_SIZE});
    for (const std::string& line : told)
        EXPECT_EQ(line.find(" C "), std::string::npos) << line;

    // Back at 0 every item is where it started, to the bit.
    Run([&] {
        const float offset[2] = {0, 0};
        FrameSetRenderOffset(clip, offset);
    });
    Tick(16);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(FrameRect(items[i]), before[i]) << "item " << i;
    EXPECT_EQ(FrameRect(inner), innerBefore);
}

// A page of many items (walked as an array) scrolled back and forth, with
// items created and destroyed between the moves: every item ends where its
// place on the page says, its off-screen bit follows the clip, and the draw
// list kept up in place as items show and hide is the one a full rebuild
// gives (items in two layers, one with a child, one hidden by its owner).
TEST_F(FrameLayout, AManyItemPageFollowsItsScrollAndItsDrawListStaysExact) {
    constexpr unsigned ITEMS = 120;
    constexpr float H = 10;
    const FrameId clip = Create(0, FRAME_STYLE_VIEWPORT);
    Place(clip, 100, 100, 200, 100);
    const FrameId page = Create(clip);
    Place(page, 0, 0, 200, float(ITEMS) * H);
    std::vector<FrameId> items(ITEMS);
    for (unsigned i = 0; i < ITEMS; ++i) {
        items[i] = Create(page);
        Place(items[i], 0, float(i) * H, 200, H);
    }
    FrameId inner = Create(items[15]);
    Place(inner, 5, 2, 20, 6);
    Run([&] {
        // Item 40 sits in another layer than its neighbours and item 12 is hidden by its owner, so
        // the draw list cannot simply follow the order of the children.
        FrameSetLayer(items[40], 1);
        FrameShow(items[12], false);
    });
    Tick(16);
    // Reads the list as it was kept up, then drops the cached one and reads it again. The kept
    // list must be read first, since the invalidation throws it away. The room for 512 ids is cut
    // to the count returned.
    const auto drawListIsRebuilt = [&](const char* when) {
        std::vector<FrameId> kept(512), rebuilt(512);
        Run([&] {
            kept.resize(FrameGetDrawList(kept.data(), uint32_t(kept.size())));
            FrameCacheInvalidateDrawList();
            rebuilt.resize(FrameGetDrawList(rebuilt.data(), uint32_t(rebuilt.size())));
        });
        EXPECT_EQ(kept, rebuilt) << when;
    };
    const float scrolls[] = {-35, -180, -400, -1100, -730, -60, 0};
    for (unsigned step = 0; step < std::size(scrolls); ++step) {
        const float scroll = scrolls[step];
        SCOPED_TRACE("scrolled to " + std::to_string(scroll));
        if (step == 3) {  // the page's child list changes between two moves
            Run([&] { FrameDestroy(items[2]); });
            // The new item takes the old place on the page but comes last among the children, so
            // position and child order no longer agree.
            items[2] = Create(page);
            Place(items[2], 0, 2 * H, 200, H);
            // The new item is laid out before the page moves, so the scroll meets a finished page.
            Tick(16);
        }
        Run([&] {
            const float offset[2] = {0, scroll};
            FrameSetRenderOffset(clip, offset);
        });
        Tick(16);
        for (unsigned i = 0; i < ITEMS; ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            const float y = 100 + float(i) * H + scroll;
            ExpectRect(FrameRect(items[i]), {100, y, 300, y + H});
            // The clip is half-open: an item whose top touches 100 or whose bottom touches 200 is
            // outside.
            const bool outside = y + H <= 100 || y >= 200;
            EXPECT_EQ((State(items[i]) & FRAME_STATE_HIDDEN_OTHER) != 0, outside);
        }
        const float y = 100 + 15 * H + scroll;
        ExpectRect(FrameRect(inner), {105, y + 2, 125, y + 8});
        drawListIsRebuilt("after the move");
    }
    // Showing and hiding items directly keeps the list exact as well.
    for (const unsigned i : {12u, 3u, 0u, 9u, 40u, 15u}) {
        Run([&] { FrameShow(items[i], !FrameIsShown(items[i])); });
        drawListIsRebuilt(("item " + std::to_string(i) + " toggled").c_str());
    }
}

// A stack whose layout moves its items at once (FrameShiftTo), in a clip:
// after each change every item and its child end with exactly the
// rectangles and off-screen bits a full layout of the whole tree gives
// them (as does a child the stack leaves where it is), each item that moved
// was told its new place as that layout tells it, and items that only moved
// were neither asked for margins nor laid out.
TEST_F(FrameLayout, AStackMovedAtOnceEndsWhereAFullLayoutPutsIt) {
    // A change is made twice over: once by the stack's own layout moving its items, then by a
    // reset that lays the whole tree out again. The two snapshots must match exactly.
    struct Case {
        const char* what;
        float clipHeight;
        float scroll;      // the clip's render offset
        unsigned change;   // 0 first item to the end, 1 an item grows, 2 the stack grows too
        int marginsAsked;  // of the items while changing; -1: not checked
        uint32_t stackFlags;
    };
    const Case cases[] = {
        {"the first item goes to the end, all in view", 400, 0, 0, 0, 0x6},
        {"the first item goes to the end, items cross the clip", 45, 0, 0, -1, 0x6},
        {"the same in a clip scrolled by a fraction", 45, -17.5f, 0, -1, 0x6},
        {"an item grows, the ones below move", 400, 0, 1, 1, 0x6},
        {"an item grows and its stack with it", 60, -3, 2, 1, 0x6},
        // The items below keep their records while the stack's corner
        // moves: they are placed again, as a full layout places them.
        {"an item grows and its stack with it downwards", 60, -3, 2, 7, 0x12},
    };
    constexpr unsigned ITEMS = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared by the stack's layout handler and the test: changing an entry and invalidating
        // the stack is how an item grows.
        std::map<FrameId, float> heights;
        std::map<FrameId, FrameMsgPlaced> told;
        int marginsAsked = 0, laidOut = 0;
        // The stack's layout: items go downwards from the top of the client area in child order,
        // so reordering or resizing one moves those after it.
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                          uintptr_t, bool*) {
            if (hdr->msgId != FRAME_MSG_LAYOUT)
                return 0u;
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            float y = layout->clientHeight;
            const FrameId stack = hdr->frameId;
            for (FrameId item = FrameGetRelative(stack, FRAME_RELATION_FIRST_CHILD, 0); item;
                 item = FrameGetRelative(stack, FRAME_RELATION_NEXT_SIBLING, item)) {
                // The loose child has no height entry, so the stack leaves it where it was placed.
                if (!heights.count(item))
                    continue;
                y -= heights[item];
                const float offset[2] = {0, y}, size[2] = {layout->clientWidth, heights[item]};
                FrameShiftTo(item, offset, size);
            }
            return 0u;
        };
        // The items' handler counts margin requests and layouts and keeps the last place each item
        // was told. The margins differ on each side, so a mixed-up side would show in the
        // rectangles.
        CFrameLog::Of(CFrameLog::ClassC()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                          uintptr_t p2, bool* pass) {
            if (hdr->msgId == FRAME_MSG_GET_MARGINS) {
                ++marginsAsked;
                *reinterpret_cast<FrameMargins*>(p2) = {1, 2, 3, 4};
                *pass = false;
            } else if (hdr->msgId == FRAME_MSG_PLACED) {
                // Stored as a copy, because it is compared after the handler has returned.
                told[hdr->frameId] = *reinterpret_cast<const FrameMsgPlaced*>(p1);
            } else if (hdr->msgId == FRAME_MSG_LAYOUT) {
                ++laidOut;
            }
            return 0u;
        };
        const FrameId clip = Create(0, FRAME_STYLE_VIEWPORT);
        Place(clip, 100, 100, 200, c.clipHeight);
        const FrameId stack = Create(clip, 0, nullptr, CFrameLog::ClassB());
        std::vector<FrameId> items, inner;
        float total = 0;
        for (unsigned i = 0; i < ITEMS; ++i) {
            items.push_back(Create(stack, 0, nullptr, CFrameLog::ClassC()));
            // Heights repeat 10.5, 14.5, 18.5. The halves put edges between whole units, where a
            // moved item and a freshly placed one could round differently.
            heights[items.back()] = 10.5f + float(i % 3) * 4;
            total += heights[items.back()];
            // The inner frames are class A, so they add nothing to the counts kept for the items.
            inner.push_back(Create(items.back()));
            Place(inner.back(), 2, 1, 20, 5);
        }
        const FrameId loose = Create(stack);
        Place(loose, 150, 3, 40, 6);
        // With flags 0x6 the stack's top meets the clip's top: the seven heights add up to 97.5,
        // so in a clip 45 high it starts at -52.5 and hangs out below.
        Place(stack, 0, c.stackFlags == 0x6 ? c.clipHeight - total : 0, 200, total, c.stackFlags);
        Run([&] {
            const float offset[2] = {0, c.scroll};
            FrameSetRenderOffset(clip, offset);
        });
        Tick(16);

        // The first layout has told and measured everything; the counts start over so that they
        // cover the change alone.
        told.clear();
        marginsAsked = laidOut = 0;
        Run([&] {
            if (c.change == 0) {
                // Moves the first item behind its siblings, so the others go up and it takes the
                // lowest place.
                FrameReorder(items[0], FRAME_REORDER_BEFORE, 0);
            } else {
                // Item 2 grows inside a stack of fixed height, or item 0 grows along with the
                // stack. In both cases it is by 7.
                heights[items[c.change == 1 ? 2 : 0]] += 7;
                if (c.change == 2)
                    FrameSetHeight(stack, total + 7);
            }
            // The heights live in the test's map, so the stack has to be told that its arrangement
            // is out of date.
            FrameInvalidateLayout(stack);
        });
        Tick(16);
        if (c.marginsAsked >= 0) {
            EXPECT_EQ(marginsAsked, c.marginsAsked);
        }
        // The grown item is laid out again for its new size; items that merely moved must not be.
        EXPECT_EQ(laidOut, c.change ? 1 : 0);
        // Guards the comparison further down, which would pass without checking anything if no
        // item had been told its place.
        EXPECT_FALSE(told.empty());

        // The three rectangles of a frame, four floats each, and its off-screen bit, compared
        // without tolerance.
        struct Placed {
            std::array<float, 12> rects;
            bool off;
            bool operator==(const Placed&) const = default;
        };
        const auto snapshot = [&](FrameId id) {
            Placed p{};
            Run([&] {
                FrameGetRects(id, &p.rects[0], &p.rects[4], &p.rects[8]);
                p.off = FrameGetState(id) & FRAME_STATE_HIDDEN_OTHER;
            });
            return p;
        };
        // Item i is stored at 2 * i and its inner frame at 2 * i + 1, which the comparison below
        // relies on.
        std::vector<Placed> moved;
        for (unsigned i = 0; i < ITEMS; ++i)
            for (const FrameId id : {items[i], inner[i]})
                moved.push_back(snapshot(id));
        const Placed looseMoved = snapshot(loose);
        // Copied before the map is cleared, as the full layout fills the same map again.
        const std::map<FrameId, FrameMsgPlaced> toldMoving = told;
        told.clear();
        // Throws away the stored rectangles, so the next tick must work out the whole tree from
        // the placements.
        Run([] { FrameLayoutResetAllRects(); });
        Tick(16);
        EXPECT_TRUE(looseMoved == snapshot(loose));
        for (unsigned i = 0; i < ITEMS; ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            EXPECT_TRUE(moved[2 * i] == snapshot(items[i]));
            EXPECT_TRUE(moved[2 * i + 1] == snapshot(inner[i]));
            // An item that did not move may not have been told anything, so only the told ones are
            // compared.
            if (const auto at = toldMoving.find(items[i]); at != toldMoving.end()) {
                const FrameMsgPlaced& a = at->second;
                const FrameMsgPlaced& b = told[items[i]];
                EXPECT_EQ((std::array{a.x, a.y, a.width, a.height, a.parentClientWidth,
                                      a.parentClientHeight}),
                          (std::array{b.x, b.y, b.width, b.height, b.parentClientWidth,
                                      b.parentClientHeight}));
            }
        }
        Run([&] { FrameDestroy(clip); });
        // The reactions refer to locals of this loop pass, so they are removed before those go,
        // and after the destroy, which may still send messages.
        CFrameLog::Of(CFrameLog::ClassB()).reaction = nullptr;
        CFrameLog::Of(CFrameLog::ClassC()).reaction = nullptr;
    }
}

// 1024 x 600 has a diagonal of about 1187, under 1280, so the extent is the window size divided by
// 0.9 and a pixel measures 1 / 0.9 units. 1024 x 768 is exactly 1280 and is left alone. 640 x 480
// gets the floor of 792 x 594 with its 4:3 shape kept, and its pixel size stays 1.
TEST_F(FrameLayout, TheScreenExtentHasAFloorAndSmallScreensAreScaledDown) {
    struct Case {
        int32_t w, h;
        float extentW, extentH, pixelSize;
    };
    const Case cases[] = {
        {640, 480, 792, 594, 1},                   // under the floor: no 0.9
        {1024, 768, 1024, 768, 1},                 // diagonal exactly 1280
        {1024, 600, 1137.78f, 666.67f, 1 / 0.9f},  // diagonal under 1280
        {1920, 1080, 1920, 1080, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Resize(c.w, c.h);
        Settle();
        float extent[2] = {};
        float pixel = 0;
        Run([&] {
            FrameGetScreenExtent(extent);
            pixel = FrameGetPixelSize();
        });
        EXPECT_NEAR(extent[0], c.extentW, 0.01f);
        EXPECT_NEAR(extent[1], c.extentH, 0.01f);
        EXPECT_NEAR(pixel, c.pixelSize, 1e-5f);
        // The extent is right once the resize has settled, but the root's rectangle is checked
        // after a layout pass.
        Tick(16);
        ExpectRect(FrameRect(FrameRootId()), {0, 0, c.extentW, c.extentH});
    }
}

TEST_F(FrameLayout, ANewWindowSizeIsAnnouncedOnce) {
    const FrameId id = Create(0, 0, nullptr, CFrameLog::ClassB());
    // The frame registers for the message so that the log can count it.
    Run([&] { FrameRegisterMsg(id, FRAME_MSG_SCREEN_CHANGED); });
    CFrameLog::Take();
    Resize(1280, 720);
    Settle();
    // The same size again must not send a second message.
    Resize(1280, 720);
    Settle();
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_SCREEN_CHANGED}),
              (Lines{std::to_string(id) + " B SCREEN_CHANGED"}));
}

TEST_F(FrameLayout, SnappingMappingAndHalfOpenHits) {
    Run([] {
        // Rounds up, but forgives a tiny excess: 2.005 stays 2 while 2.02 becomes 3.
        // FrameSnapPoint below goes to the nearest whole number instead.
        EXPECT_EQ(FrameSnapToPixel(2.005f), 2.0f);
        EXPECT_EQ(FrameSnapToPixel(2.02f), 3.0f);
        float p[2] = {2.4f, 2.6f};
        FrameSnapPoint(p);
        EXPECT_EQ(p[0], 2.0f);
        EXPECT_EQ(p[1], 3.0f);
    });
    const FrameId a = Create(0);
    Place(a, 100, 100, 50, 40);
    const FrameId b = Create(0);
    Place(b, 300, 200, 10, 10);
    Tick(16);
    Run([&] {
        float p[2] = {5, 6};
        // Goes through screen coordinates: 5 + 100 - 300 = -195 and 6 + 100 - 200 = -94. Mapping
        // on to frame 0, the root, gives 105 again.
        FrameMapPoint(a, p, b);
        EXPECT_EQ(p[0], -195);
        EXPECT_EQ(p[1], -94);
        FrameMapPoint(b, p, 0);
        EXPECT_EQ(p[0], 105);
        // The comma expression sets p to the lower right corner of the 50 x 40 frame before
        // passing it. Normalized coordinates run from -1 to 1, so that corner is (1, -1).
        FrameClientToNormalized(a, (p[0] = 50, p[1] = 0, p));
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], -1);
        FrameNormalizedToClient(a, p);
        EXPECT_EQ(p[0], 50);
        struct Hit {
            float x, y;
            uint32_t want;
        };
        // The frame covers 100 to 150 across and 100 to 140 up. Its left and bottom edges belong
        // to it, its right and top edges do not.
        const Hit hits[] = {
            {100, 100, 1}, {149.9f, 139.9f, 1}, {150, 120, 0}, {120, 140, 0}, {99.9f, 120, 0}};
        for (const Hit& h : hits) {
            const float at[2] = {h.x, h.y};
            EXPECT_EQ(FrameHitTest(a, at), h.want) << h.x << "," << h.y;
        }
    });
}

TEST_F(FrameLayout, AFrameDestroyedInItsLayoutHandlerIsNotPlaced) {
    // The frame destroys itself in the middle of its own layout message, so the pass must notice
    // that it is gone before sending PLACED.
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        if (hdr->msgId == FRAME_MSG_LAYOUT)
            FrameDestroy(hdr->frameId);
        return 0u;
    };
    const FrameId doomed = Create(0, 0, nullptr, CFrameLog::ClassB());
    // Left without a size and expected to log PLACED only, which shows that the pass carries on
    // past the destroyed frame.
    const FrameId after = Create(0, 0, nullptr, CFrameLog::ClassB());
    Place(doomed, 0, 0, 10, 10);
    CFrameLog::Of(CFrameLog::ClassB()).quiet = false;
    CFrameLog::Take();
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_LAYOUT, FRAME_MSG_PLACED}),
              (Lines{std::to_string(doomed) + " B LAYOUT", std::to_string(after) + " B PLACED"}));
    Run([&] { EXPECT_FALSE(FrameIsValid(doomed)); });
}

TEST_F(FrameLayout, ASmallTreeLaysOutAsTheGoldenSaysAndClickFindsIt) {
    // Gives the window four different margins, so that the client area its children are placed in
    // differs from its frame.
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t,
                                                     uintptr_t p2, bool*) {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *reinterpret_cast<FrameMargins*>(p2) = {4, 8, 4, 20};
        return 0u;
    };
    CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
    const FrameId window = Create(0, 0, u"window", CFrameLog::ClassB());
    Place(window, 100, 50, 300, 200);
    Tick(16);  // anchoring measures against the parent's client as placed
    const FrameId ok = Create(window, 0, u"ok");
    Place(ok, 10, 10, 80, 24, FRAME_POS_RIGHT | FRAME_POS_BOTTOM);
    const FrameId fill = Create(window, FRAME_STYLE_FILL_PARENT, u"fill");
    // Created after ok, fill would otherwise be drawn above it and take the click; layer -1 puts
    // it below.
    Run([&] { FrameSetLayer(fill, -1); });
    Tick(16);
    GoldenCompare(GoldenPath("tests/Engine/Frame/golden", "LayoutSmallTree"), LayoutDump());
    // The click goes to the button's centre: 100 + 4 (margin) + 10 + 40 = 154 across and 50 + 8
    // (margin) + 10 + 12 = 80 up.
    Click(u"ok");
    // The centre of ok (frame units 154, 80) in window pixels, y down.
    EXPECT_EQ(MouseX(), 154);
    EXPECT_EQ(MouseY(), 768 - 80);
}

}  // namespace
