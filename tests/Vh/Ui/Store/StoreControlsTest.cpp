// The store's shared controls: the markup filter on an edit box, the price
// text, the tab button's selection and pulse, the flying picture's path and
// fade, the ribbon's size.
#include "Vh/Ui/Store/StoreControls.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs the shared store controls as children of one parent frame and reads their state back
// through Run. Make creates and places a control and lets one frame pass, and after that time
// moves only as a test calls Tick. The tests of moving controls step a CSmoothDamp of their own by
// the same time and compare within a tolerance. The typing test depends on the key focus, which
// TearDown clears before the parent is destroyed.
class StoreControlsTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] {
            FrameSetKeyFocus(0);
            FrameDestroy(parent);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param,
                 float width = 160, float height = 30) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, param, nullptr);
            // The child code also sets the height on the parent: code 1 lies at 70 and code 2 at
            // 130, so controls of the default height of 30 do not overlap.
            const float offset[2] = {10, 10 + 60 * float(code)}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        // Drops what creation recorded, so that a test which reads the records sees only its own
        // messages.
        Records();
        return id;
    }
    std::u16string EditText(FrameId edit) {
        char16_t text[64] = {};
        Run([&] { CtlEditGetText(edit, text, 64); });
        return text;
    }
    FrameId parent = 0;
};

TEST_F(StoreControlsTest, MarkupFilterKeepsMarkupOutOfTypedText) {
    const FrameId filtered = Make(CtlEditProc, 0, 1, 0);
    // The second box gets the same keys without the filter. It shows that the angle brackets do
    // arrive, so their absence in the first box is the filter's work.
    const FrameId plain = Make(CtlEditProc, 0, 2, 0);
    // The filter is pushed over the edit box's own procedure, so the box stays an ordinary edit
    // control that sees its messages after the filter.
    Run([&] { FramePushClass(filtered, StoreEditFilterProc, 0); });
    for (FrameId edit : {filtered, plain}) {
        Run([&] {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, 32, 0);
            // Character events go to the focused box, so the focus moves before each round of
            // typing, and Settle ends the round before it moves on.
            FrameSetKeyFocus(edit);
        });
        for (char16_t ch : std::u16string(u"a<b>c"))
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    }
    EXPECT_EQ(EditText(filtered), u"abc");
    EXPECT_EQ(EditText(plain), u"a<b>c");
}

TEST_F(StoreControlsTest, PriceTextShowsItsPrice) {
    const StorePrice price{{0, 4.99f, 0, 0}, 1, 9.99f};
    const FrameId given = Make(StorePriceTextProc, 0, 1, reinterpret_cast<uintptr_t>(&price));
    // Created with no price, this control must stay empty until the message brings one.
    const FrameId empty = Make(StorePriceTextProc, 0, 2, 0);
    auto coded = [&](FrameId id) {
        TArray<char16_t> text;
        Run([&] { CtlTextMlGetCodedText(id, &text); });
        return text.Count() ? CodedToText(text.Ptr()) : std::string();
    };
    const std::string shown = "78936(10=[33142(7=\"9.99\")],11=[33142(7=\"4.99\")])";
    EXPECT_EQ(coded(given), shown);
    EXPECT_EQ(coded(empty), "");
    // The message passes the price by address, so the price has to outlive the call. The text must
    // then equal that of the control created with the price.
    Run([&] { FrameSendMsg(empty, STORE_PRICE_MSG_SET, reinterpret_cast<uintptr_t>(&price), 0); });
    EXPECT_EQ(coded(empty), shown);
}

TEST_F(StoreControlsTest, TabButtonStylesChooseArtAndCorner) {
    // The last three cases set two style bits and show which wins: 0x1000 over 0x2000, 0x4000 over
    // 0x2000, and 0x2000 over 0x8000.
    struct Case {
        uint32_t styles, art;
        bool left;
    } cases[] = {{0, 0, true},       {0x1000, 0, true},  {0x10000, 4, true},
                 {0x4000, 2, false}, {0x2000, 1, false}, {0x8000, 3, false},
                 {0x3000, 0, true},  {0x6000, 2, false}, {0xA000, 1, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the wanted value, so the check passes only if the function
        // writes its result.
        bool left = !c.left;
        EXPECT_EQ(StoreTabBtnArtIndex(c.styles, &left), c.art) << std::hex << c.styles;
        EXPECT_EQ(left, c.left) << std::hex << c.styles;
    }
}

TEST_F(StoreControlsTest, TabButtonSelectsAndPulses) {
    const FrameId tab =
        Make(StoreTabBtnProc, 0x1000, 3, reinterpret_cast<uintptr_t>(TextEncodeId(1)), 200, 40);
    StoreTabState state{};
    Run([&] { state = StoreTabBtnGetState(tab); });
    EXPECT_FALSE(state.selected);
    // A pulse of -1 means that none is running, which keeps it apart from a running pulse at 0.
    EXPECT_EQ(state.pulse, -1);

    Run([&] { FrameSendMsg(tab, STORE_TAB_MSG_SELECT, 0, 0); });
    Run([&] { state = StoreTabBtnGetState(tab); });
    EXPECT_TRUE(state.selected);
    // Selecting by this message also tells the parent, and the leading 3 is the tab's own code.
    EXPECT_EQ(Records(), (std::vector<std::string>{"notify 3 7 0"}));
    Run([&] { FrameSendMsg(tab, STORE_TAB_MSG_SET_SELECTED, 0, 0); });
    Run([&] { state = StoreTabBtnGetState(tab); });
    EXPECT_FALSE(state.selected);

    // The pulse rises on its spring of half a second, turns above 0.9 and
    // comes back below 0.1, again and again.
    int record = 0;
    Run([&] {
        FrameSendMsg(tab, STORE_TAB_MSG_SET_PULSE, reinterpret_cast<uintptr_t>(&record), 0);
    });
    std::vector<float> values;
    // 200 steps of 20 ms make 4 seconds, enough for the pulse to turn at least twice.
    for (int step = 0; step < 200; ++step) {
        Tick(20);
        Run([&] { values.push_back(StoreTabBtnGetState(tab).pulse); });
    }
    // A reference spring with the same time and target, stepped 25 times by 0.02 s. That is the
    // half second after which values[24] was taken, since index 0 is already one tick in.
    CSmoothDamp spring{STORE_TAB_PULSE_SECONDS, 0, 1, 0};
    for (int step = 0; step < 25; ++step)
        spring.Update(0.02f);
    EXPECT_NEAR(values[24], spring.current, 0.02f) << "after half a second";
    // The fixed bounds hold without the reference spring, so a mistake shared by both springs
    // would still show.
    EXPECT_GT(values[24], 0.5f);
    EXPECT_LT(values[24], 0.7f);
    int turns = 0;
    // A turn is judged on three neighbouring values with the middle one at i - 1, so the loop
    // starts at 2. Both comparisons are strict, so a flat stretch does not count as a turn.
    for (size_t i = 2; i < values.size(); ++i) {
        const bool peak = values[i - 1] > values[i - 2] && values[i - 1] > values[i];
        const bool trough = values[i - 1] < values[i - 2] && values[i - 1] < values[i];
        if (peak) {
            EXPECT_GT(values[i - 1], 0.9f);
        }
        if (trough) {
            EXPECT_LT(values[i - 1], 0.1f);
        }
        turns += peak || trough;
    }
    EXPECT_GE(turns, 2);

    // The same record again keeps the pulse going; none stops it.
    float before = 0;
    // No tick lies between this read and the next one, so the two values can be compared exactly.
    // A restarted pulse would have jumped back.
    Run([&] { before = StoreTabBtnGetState(tab).pulse; });
    Run([&] {
        FrameSendMsg(tab, STORE_TAB_MSG_SET_PULSE, reinterpret_cast<uintptr_t>(&record), 0);
    });
    Run([&] { state = StoreTabBtnGetState(tab); });
    EXPECT_EQ(state.pulse, before);
    Run([&] { FrameSendMsg(tab, STORE_TAB_MSG_SET_PULSE, 0, 0); });
    Tick(20);
    Run([&] { state = StoreTabBtnGetState(tab); });
    EXPECT_EQ(state.pulse, -1);
}

TEST_F(StoreControlsTest, FlyingPicturePathAndFade) {
    const StoreFlyPicture fly{0x4567, 100, 200, 64, 32, 500, 400, 0, 16};
    // The path: from the start rectangle to the end square, the offset from
    // the straight line of opposite signs on the two axes.
    float rect[4];
    StoreFlyPictureRect(fly, 0, rect);
    EXPECT_NEAR(rect[0], 100, 1e-4f);
    EXPECT_NEAR(rect[1], 200, 1e-4f);
    EXPECT_EQ(rect[2], 64);
    EXPECT_EQ(rect[3], 32);
    // At a quarter of the way the straight line is at 100 + 400 / 4 = 200 and 200 + 200 / 4 = 250,
    // and the bend takes 32 off x and adds 16 to y. The size has no bend: 64 - 48 / 4 = 52 and 32
    // - 16 / 4 = 28.
    StoreFlyPictureRect(fly, 0.25f, rect);
    EXPECT_NEAR(rect[0], 200 - 32, 1e-3f);
    EXPECT_NEAR(rect[1], 250 + 16, 1e-3f);
    EXPECT_EQ(rect[2], 52);
    EXPECT_EQ(rect[3], 28);
    // The bend is gone at both ends, so the picture lands exactly on its target, as a square
    // although it began twice as wide as high.
    StoreFlyPictureRect(fly, 1, rect);
    EXPECT_NEAR(rect[0], 500, 1e-3f);
    EXPECT_NEAR(rect[1], 400, 1e-3f);
    EXPECT_EQ(rect[2], 16);
    EXPECT_EQ(rect[3], 16);

    // The frames' clock runs from here, not from the harness's start.
    Tick(10);
    FrameId picture = 0;
    Run([&] {
        picture = FrameCreate(parent, 0, 5, StoreFlyPictureProc, reinterpret_cast<uintptr_t>(&fly),
                              nullptr);
    });
    // Reads the placement in the order StoreFlyPictureRect uses, x, y, width and height, so the
    // two can be compared item by item.
    auto placed = [&](float out[4]) {
        Run([&] {
            float offset[2], size[2];
            FrameGetPlacement(picture, offset, size, nullptr, nullptr);
            out[0] = offset[0], out[1] = offset[1], out[2] = size[0], out[3] = size[1];
        });
    };
    float at[4];
    // The picture crosses other controls on its way, and without mouse flags it does not take
    // their mouse input.
    Run([&] { EXPECT_EQ(FrameGetMouseFlags(picture), 0u); });

    CSmoothDamp spring{STORE_FLY_SECONDS, 0, 1, 0};
    for (int step = 1; step <= 25; ++step) {
        Tick(10);
        spring.Update(0.01f);
        if (step == 12 || step == 25) {  // about 0.125 s and 0.25 s
            // The width runs evenly from 64 to 16, so it gives the position back: a width of 52
            // means 12 / 48 = 0.25 of the way.
            placed(at);
            // Where on the path it is, read from its width: the spring's value
            // near that of the time passed (the frames' elapsed time is
            // filtered, so a step may run ahead or behind).
            const float a = (fly.startWidth - at[2]) / (fly.startWidth - fly.endSize);
            EXPECT_NEAR(a, spring.current, 0.08f) << step;
            // The path is worked out again from the measured position, not from the reference
            // spring, so this check can be much tighter than the one on time.
            StoreFlyPictureRect(fly, a, rect);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(at[i], rect[i], 1e-2f) << step << " " << i;
            Run([&] { EXPECT_EQ(FrameGetOpacity(picture), 1.0f) << step; });
        }
    }
    // It fades once the spring passes 0.98 and is gone a quarter second on.
    int step = 25;
    // Goes on from the 25 steps already made until the reference passes the fade mark. The limit
    // of 500 keeps the loop finite should it not get there.
    while (spring.current <= STORE_FLY_FADE_AT && step < 500) {
        Tick(10);
        spring.Update(0.01f);
        ++step;
    }
    // Part of the way into the fade: the picture must still exist and already be partly
    // transparent.
    Tick(100);
    bool valid = false;
    float opacity = 1;
    Run([&] {
        valid = FrameIsValid(picture);
        // The opacity is read only from a valid frame, since the picture destroys itself when the
        // fade ends.
        opacity = valid ? FrameGetOpacity(picture) : 0;
    });
    EXPECT_TRUE(valid);
    EXPECT_LT(opacity, 1.0f);
    // Another 400 ms, which with the 100 above is well past the quarter second of the fade.
    for (int i = 0; i < 20; ++i)
        Tick(20);
    Run([&] { valid = FrameIsValid(picture); });
    EXPECT_FALSE(valid);
}

TEST_F(StoreControlsTest, RibbonIsSquareWithItsText) {
    for (uintptr_t which : {0u, 1u}) {
        const FrameId ribbon = Make(StoreRibbonProc, 0, uint32_t(7 + which), which);
        float size[2] = {0, 0};
        Run([&] {
            // Nothing is offered, yet the ribbon asks for 128 by 128, so its size does not come
            // from the space available.
            const float available[2] = {0, 0};
            FrameCalcSize(ribbon, available, size);
        });
        EXPECT_EQ(size[0], 128);
        EXPECT_EQ(size[1], 128);
        Run([&] { EXPECT_NE(FrameGetChild(ribbon, 0), 0u); });
    }
}

}  // namespace

namespace {

// The panel, the ribbon and the flying picture draw their art on a layer
// that shows without the keyboard focus (the focus layer hid them), and
// rebuild it whenever only that layer is invalidated.
TEST_F(StoreControlsTest, StoreArtShowsWithoutTheKeyboardFocus) {
    // The panel is a plain frame that gets its art from a class pushed on later, while the ribbon
    // and the picture draw through their own procedures.
    const FrameId panel = Make(FrameDefProc, 0x300, 1, 0, 300, 200);
    const FrameId ribbon = Make(StoreRibbonProc, 0, 2, 0);
    StoreFlyPicture fly{};
    fly.fileId = 219999;
    fly.startWidth = fly.startHeight = 64;
    fly.endX = fly.endY = 100;
    fly.endSize = 32;
    const FrameId flying = Make(StoreFlyPictureProc, 0, 3, reinterpret_cast<uintptr_t>(&fly));
    Run([&] { FramePushClass(panel, StorePanelProc, 0); });
    // Counts the models of a frame over its content layers, with the focus layer kept apart, since
    // art there would show only with the focus.
    auto models = [&](FrameId frame) {
        uint32_t shown = 0, focus = 0;
        Run([&] {
            for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
                uint32_t count = 0;
                FrameContentGetModels(frame, layer, &count);
                (layer == FRAME_LAYER_FOCUS ? focus : shown) += count;
            }
        });
        return std::make_pair(shown, focus);
    };
    // Make has already run a frame without the panel class, so the content is cleared to have the
    // next frame build it again with the class in place.
    Run([&] { FrameContentClear(panel); });
    Tick(16);
    for (FrameId frame : {panel, ribbon, flying}) {
        SCOPED_TRACE(frame);
        const auto [shown, focus] = models(frame);
        EXPECT_GT(shown, 0u);
        EXPECT_EQ(focus, 0u);
    }
    // Clears just the layer in the mask and leaves the rest valid. One frame later the art must be
    // back, without a full clear to bring it about.
    Run([&] { FrameContentClearLayers(panel, 0x2); });
    Tick(16);
    EXPECT_GT(models(panel).first, 0u) << "rebuilt alone";
}

}  // namespace
