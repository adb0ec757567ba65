// The button's look through a recording skin: the face and box elements,
// the caption hook, the metrics hook with the minimum width rule, image
// placement, flashing on the frame timer, and adds only into layers being
// rebuilt.
#include "Engine/Controls/CtlBtn.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlBtnLookLines = std::vector<std::string>;

// The fixture checks drawing at two levels: Records() gives the element and text requests that
// reached the skin, while Built() counts the texts that really came to be built in the test font.
// The tests take Records() before a step to drop old lines and compare Built() with a count noted
// earlier, since that count only grows.
class CtlBtnLook : public CCtlHarness {
protected:
    // The skin has to know the button's own message numbers for drawing text and for metrics
    // before a button is made, so both are set ahead of the parent.
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Skin().textMsg = CTLBTN_MSG_DRAW_TEXT;
        Skin().metricsMsg = CTLBTN_MSG_GET_METRICS;
        Run([this] { parent = CreateParent(u"P", 0, 0, 800, 400); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // A skinned button "B" (code 1) of 100 x 40 at (10, 100) with a plain caption.
    FrameId Make(uint32_t styles, const char16_t* caption) {
        FrameId id = 0;
        Run([&] {
            id = CreateSkinned(parent, styles, 1, CtlBtnProc, 0, u"B");
            const float offset[2] = {10, 100}, size[2] = {100, 40};
            FrameSetRect(id, offset, size);
            // A null caption sends no text at all, which the size cases keep apart from an empty
            // caption that is set.
            if (caption)
                CtlBtnSetDecodedText(id, caption);
        });
        return id;
    }
    // The metrics answer is a row of nine words: box height, box width and gap as the bits of
    // floats, five zeros, and last the plain integer that turns the minimum width off. Height
    // comes before width, so Metrics(12, 14, 4) is a box 14 wide and 12 high.
    static void Metrics(float boxHeight, float boxWidth, float gap, uint32_t noMinWidth = 0) {
        Skin().metrics = {CtlHarnessFloatWord(boxHeight),
                          CtlHarnessFloatWord(boxWidth),
                          CtlHarnessFloatWord(gap),
                          0,
                          0,
                          0,
                          0,
                          0,
                          noMinWidth};
    }
    size_t Built() {
        size_t count = 0;
        Run([&] { count = TestFont().built.size(); });
        return count;
    }

    FrameId parent = 0;
};

// Coordinates start inside the margins of 4. The face covers the whole 100 x 40 button and so runs
// from -4 to 96 and from -4 to 36; the caption gets what the margins leave, 100 - 8 = 92 by 40 - 8
// = 32.
TEST_F(CtlBtnLook, APushButtonDrawsItsFaceAndCentredCaption) {
    Make(0, u"Go");
    Tick(16);
    EXPECT_EQ(Records(), (CtlBtnLookLines{
                             "element 0 (-4.00 -4.00 96.00 36.00) layer 0",
                             "text 'Go' (0.00 0.00 92.00 32.00) layout=0x5 flags=0x2 value=0",
                         }));
}

TEST_F(CtlBtnLook, ACheckBoxAsksTheSkinForItsBoxAndPlacesTheCaptionAfterIt) {
    Metrics(12, 14, 4);
    Make(CTLBTN_STYLE_CHECK, u"Go");
    Tick(16);
    CtlGolden("CtlBtnLookCheckBox");
    // Without a box the check box is a plain button.
    Run([this] { FrameDestroyChildren(parent); });
    Make(CTLBTN_STYLE_CHECK | CTLBTN_STYLE_NO_BOX, u"Go");
    Tick(16);
    EXPECT_EQ(Records("element 1"), CtlBtnLookLines{});
}

// The gamepad's target on a check box is the middle of its box as last
// drawn; a button without a box leaves the answer alone.
TEST_F(CtlBtnLook, TheGamepadTargetsTheDrawnBox) {
    Metrics(12, 14, 4);
    const FrameId box = Make(CTLBTN_STYLE_CHECK, u"Go");
    FrameId plain = 0;
    Run([&] {
        plain = CreateSkinned(parent, 0, 2, CtlBtnProc, 0, u"C");
        const float offset[2] = {10, 200}, size[2] = {100, 40};
        FrameSetRect(plain, offset, size);
    });
    // The target is preset to -5, -5, a point the box's middle cannot be, so an answer that was
    // left alone can be told from one that was written.
    auto ask = [&](FrameId id) {
        FrameMsgGamepadTarget target{};
        target.x = -5;
        target.y = -5;
        Run([&] {
            float point[2] = {0, 0};
            FrameSendTop(FrameGet(id), FRAME_MSG_GAMEPAD_TARGET, reinterpret_cast<uintptr_t>(point),
                         reinterpret_cast<uintptr_t>(&target));
        });
        return std::vector<float>{target.x, target.y};
    };
    EXPECT_EQ(ask(box), (std::vector<float>{-5, -5})) << "not drawn yet";
    Tick(16);
    // The box is 14 wide and 12 high with its corner at the origin, so its middle is 14 / 2 = 7
    // and 12 / 2 = 6.
    EXPECT_EQ(ask(box), (std::vector<float>{7, 6}));
    EXPECT_EQ(ask(plain), (std::vector<float>{-5, -5}));
}

// Widths are given in font heights so that the table holds for whatever height the font reports.
// The box's 16 and the margins' 8 are fixed amounts and are added by the test.
struct CtlBtnLookSizeCase {
    const char* name;
    uint32_t styles;
    const char16_t* caption;  // of 0, 1 or 8 characters, half a height each
    bool box;
    uint32_t noMinWidth;
    float width, height;  // in heights of the font (h); box 12 x 30, gap 4 added;
                          // the margins add 8
};

TEST_F(CtlBtnLook, TheMinimumWidthRule) {
    // The wanted width is the larger of the caption and the style's minimum, which is one height
    // when no width style is set. "I" measures 0.5 h and is raised to 1 h, or stays 0.5 h when the
    // metrics turn the rule off; "ABCDEFGH" measures 8 x 0.5 = 4 h and so passes the 3 h minimum
    // untouched.
    const CtlBtnLookSizeCase cases[] = {
        {"raised to the height", 0, u"I", false, 0, 1, 1},
        {"turned off by the metrics", 0, u"I", false, 1, 0.5f, 1},
        {"3 heights", CTLBTN_STYLE_WIDTH_3, u"I", false, 0, 3, 1},
        {"4.5 heights", CTLBTN_STYLE_WIDTH_4_5, u"I", false, 0, 4.5f, 1},
        {"6 heights", CTLBTN_STYLE_WIDTH_6, u"I", false, 0, 6, 1},
        {"a wide caption keeps its width", CTLBTN_STYLE_WIDTH_3, u"ABCDEFGH", false, 0, 4, 1},
        {"no caption, no rule", 0, nullptr, false, 1, 0, 1},
        {"no caption: square", 0, nullptr, false, 0, 1, 1},
        {"a box adds its width and gap", CTLBTN_STYLE_CHECK, u"I", true, 0, 1, 1},
        // An empty caption lays out no line: it measures as no caption, never
        // below zero.
        {"empty caption: square", 0, u"", false, 0, 1, 1},
        {"empty caption, no rule", 0, u"", false, 1, 0, 1},
        {"empty caption, 4.5 heights", CTLBTN_STYLE_WIDTH_4_5, u"", false, 0, 4.5f, 1},
        {"empty caption beside a box", CTLBTN_STYLE_CHECK, u"", true, 0, 1, 1},
    };
    for (const CtlBtnLookSizeCase& test : cases) {
        SCOPED_TRACE(test.name);
        Metrics(test.box ? 30.0f : 0.0f, test.box ? 12.0f : 0.0f, test.box ? 4.0f : 0.0f,
                test.noMinWidth);
        const FrameId id = Make(test.styles, test.caption);
        Run([&] {
            const float h = FrameTextStyleGetHeight(id, -1);
            // The space offered is far larger than any case needs, so it does not limit the
            // result.
            const float available[2] = {800, 400};
            float size[2] = {};
            FrameCalcSize(id, available, size);
            // The margins add 4 on each side.
            EXPECT_FLOAT_EQ(size[0], test.width * h + (test.box ? 16.0f : 0.0f) + 8);
            // The box's 12 + 4 = 16 is added after the minimum rule, not counted towards it. In
            // height the box and the text line share the space, so the larger of the two decides.
            EXPECT_FLOAT_EQ(size[1], (test.box ? std::max(h, 30.0f) : test.height * h) + 8);
            // Each case makes its button again with the same code and name, so the last one has to
            // go first.
            FrameDestroy(id);
        });
        Records();
    }
}

TEST_F(CtlBtnLook, ImageModes) {
    // Rectangles are left, top, right, bottom. Except in natural mode, the image is first scaled
    // and centred on the full 100 x 40 button and only then are the insets taken off its edges.
    // Cover with 10 x 20 scales by 10 to 100 x 200, which lies at 0, -80, 100, 120 and becomes 1,
    // -78, 97, 116. Fit with 200 x 80 halves it to 100 x 40, giving 1, 2, 97, 36.
    struct {
        const char* name;
        uint32_t mode;
        float image[2];
        float want[4];
    } const cases[] = {
        {"natural, left, centred", CTLBTN_IMAGE_NATURAL, {10, 20}, {0, 10, 10, 30}},
        {"stretched into the insets", CTLBTN_IMAGE_STRETCH, {10, 20}, {1, 2, 97, 36}},
        {"cover grows", CTLBTN_IMAGE_COVER, {10, 20}, {1, -78, 97, 116}},
        {"cover never shrinks", CTLBTN_IMAGE_COVER, {200, 80}, {-49, -18, 147, 56}},
        {"fit shrinks", CTLBTN_IMAGE_FIT, {200, 80}, {1, 2, 97, 36}},
        {"fit never grows", CTLBTN_IMAGE_FIT, {10, 20}, {46, 12, 52, 26}},
        {"an unknown mode is natural", 7, {10, 20}, {0, 10, 10, 30}},
    };
    // Four different insets, so that a mix-up of sides shows in the result.
    const float insets[4] = {1, 2, 3, 4};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        float rect[4];
        CtlBtnImageRect(test.mode, test.image, insets, 100, 40, rect);
        EXPECT_EQ(std::vector<float>(rect, rect + 4), std::vector<float>(test.want, test.want + 4));
    }
}

// A hidden caption is still sent to the skin, with value 2 in place of 0, but builds no text.
// Built() therefore goes up by one for each redraw that shows the caption and stays put for each
// that hides it.
TEST_F(CtlBtnLook, FlashingHidesAndShowsTheCaptionOnTheTimer) {
    const FrameId id = Make(0, u"Go");
    Tick(16);
    Records();
    const size_t before = Built();
    Run([&] { CtlBtnFlash(id, 0.5f); });
    Tick(16);
    EXPECT_EQ(Records("text"),
              CtlBtnLookLines{"text 'Go' (0.00 0.00 92.00 32.00) layout=0x5 flags=0x2 value=2"})
        << "hidden at once";
    EXPECT_EQ(Built(), before);
    Tick(500);
    EXPECT_EQ(Built(), before + 1) << "shown";
    Tick(250);
    // The one record is from the redraw that showed the caption 250 ms ago; half a period later
    // nothing has been drawn again.
    EXPECT_EQ(Records("text").size(), 1u);
    Tick(250);
    EXPECT_EQ(Built(), before + 1) << "hidden";
    // The caption is hidden here and stays so until the next timer step; had the call restarted
    // the flashing, it would not have come up shown after this tick.
    Run([&] { CtlBtnFlash(id, 0.25f); });
    Tick(500);
    EXPECT_EQ(Built(), before + 2) << "a new period while flashing only changes the period";
    Tick(250);
    EXPECT_EQ(Built(), before + 2) << "hidden after the new period";
    Run([&] { CtlBtnFlash(id, 0); });
    Tick(16);
    EXPECT_EQ(Built(), before + 3) << "stopping shows it";
    // Four of the last periods pass, with no further build.
    Tick(1000);
    EXPECT_EQ(Built(), before + 3) << "and the timer is gone";
    Run([&] { CtlBtnFlash(id, 0); });
    Tick(16);
    EXPECT_EQ(Built(), before + 3) << "stopping twice hides nothing";
}

TEST_F(CtlBtnLook, AddsOutsideARebuildAreDropped) {
    const FrameId id = Make(CTLBTN_STYLE_CHECK, u"Go");
    Tick(16);
    Records();
    const size_t before = Built();
    // These calls repeat what the button asks for while it is drawn, but come between frames, when
    // no layer is being rebuilt.
    Run([&] {
        const float rect[4] = {0, 0, 10, 10};
        FrameDrawElement(id, CTLBTN_ELEMENT_FACE, 0, rect, 0, nullptr);
        FrameDrawElement(id, CTLBTN_ELEMENT_BOX, 0, rect, 4, nullptr);
        FrameSendTextMsg(id, CTLBTN_MSG_DRAW_TEXT, u"late", GR_FONT_TEXT_NUL, rect, 5, 2, 0,
                         nullptr, nullptr);
        uint32_t count = 0;
        // The second argument is the layer, the same 4 the late box was aimed at.
        FrameContentGetModels(id, 4, &count);
        EXPECT_EQ(count, 1u) << "the box of the last rebuild only";
    });
    EXPECT_EQ(Built(), before);
    // Anything recorded for the late calls is dropped here, so the check below sees only what the
    // new caption causes.
    Records();
    // Only the caption's layer is rebuilt: the box element is not asked again.
    Run([&] { CtlBtnSetDecodedText(id, u"Again"); });
    Tick(16);
    EXPECT_EQ(Records("element"), CtlBtnLookLines{});
    EXPECT_EQ(Built(), before + 1);
}

}  // namespace
