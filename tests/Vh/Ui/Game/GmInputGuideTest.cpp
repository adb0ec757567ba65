// The input guide: the usable rows of each context by the held modifier as
// a table, then the guide on the frame harness: lines shown by their rows
// and empty without gamepad input, hidden in the touch layout, moved to a
// new context, a line's glyph side following the screen's middle, and with
// a pad active the glyph drawn beside its action's text.
#include "Vh/Ui/Game/GmInputGuide.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/UiInput.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Asks for each line's row in line order and turns the returned pointer into its index in
// s_inputGuideRows. Lines without a row are skipped, so the result tells which rows are used but
// not on which line.
std::vector<uint32_t> Rows(uint32_t context, uint32_t held) {
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i)
        if (const GmInputGuideRowDef* row = GmInputGuideRowFor(i, context, held))
            rows.push_back(uint32_t(row - s_inputGuideRows));
    return rows;
}

TEST(GmInputGuide, UsableRowsByContextAndHeldModifier) {
    struct Case {
        uint32_t context, held;
        std::vector<uint32_t> rows;
    };
    // Together the cases name rows 0 to 25 once each. Context 2 has a row only with nothing held,
    // and context 3 has none.
    const Case cases[] = {
        {0, 0, {0, 1}},
        {0, 1, {2, 3, 4, 5, 6}},
        {0, 2, {7, 8, 9, 10, 11}},
        {2, 0, {12}},
        {2, 1, {}},
        {2, 2, {}},
        {1, 0, {13, 14, 15}},
        {1, 1, {16, 17, 18, 19, 20}},
        {1, 2, {21, 22, 23, 24, 25}},
        {3, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(c.context, c.held), c.rows) << c.context << " " << c.held;
}

// Opens one guide under the root frame and plays the frame system's part by sending the gamepad
// messages itself. A test changes the context, layout or pad, sends the matching message, then
// reads the lines back.
class GmInputGuideFrame : public CFrameHarness {
protected:
    // The touch layout and the pad state are not part of the guide, so destroying it does not
    // reset them; they are put back here to keep them from reaching the next test. This runs
    // before the base TearDown because Run needs the harness.
    void TearDown() override {
        Run([&] {
            if (m_guide)
                FrameDestroy(m_guide);
            GmViewSetMobileLayout(false);
            // Tests whether a value was saved, not the value itself: a pad that was disabled
            // before, saved as false, must be restored too.
            if (m_padWasEnabled) {
                FrameSetGamepadActive(false, -1);
                FrameEnableGamepad(*m_padWasEnabled);
                UiInputReleaseArt();
            }
        });
        CFrameHarness::TearDown();
    }
    // The guide gets the address of the context parameter, which is valid only until Open returns.
    // The mode message follows the placing, and a tick passes before the test looks at anything.
    void Open(uint32_t context, float x) {
        Run([&] {
            m_guide = FrameCreate(FrameRootId(), 0, 30, GmInputGuideProc,
                                  reinterpret_cast<uintptr_t>(&context), u"Guide");
            Place(x);
            Gamepad(FRAME_MSG_GAMEPAD_MODE);
        });
        Tick(16);
    }
    // Inside Run: the guide's left edge at x (the screen's units).
    void Place(float x) {
        const float offset[2] = {x, 10}, size[2] = {175, 315};
        FrameSetRect(m_guide, offset, size);
        // Lays out at once, so code later in the same Run already sees the new position.
        FrameLayoutPass();
    }
    // Inside Run: a gamepad frame message, as the frame system hands it on.
    void Gamepad(uint32_t msgId) {
        FrameSendTop(FrameGet(m_guide), msgId, 0, 0);
        for (FrameId line = FrameGetFirstChild(m_guide); line; line = FrameGetNextSibling(line))
            FrameSendTop(FrameGet(line), msgId, 0, 0);
    }
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> shown;
        Run([&] {
            for (uint32_t i = 0; i < GM_INPUT_GUIDE_LINES; ++i)
                if (FrameIsShown(FrameGetChild(m_guide, i)))
                    shown.push_back(i);
        });
        return shown;
    }
    std::vector<float> Size() {
        float size[2] = {0, 0};
        Run([&] {
            const float unlimited[2] = {0, 0};
            FrameCalcSize(m_guide, unlimited, size);
        });
        return {size[0], size[1]};
    }
    FrameId m_guide = 0;
    std::optional<bool> m_padWasEnabled;  // set by a test that activates a pad
};

TEST_F(GmInputGuideFrame, LinesByContextEmptyWithoutAGamepadHiddenInTheTouchLayout) {
    Open(0, 10);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1})) << "rows 0 and 1";
    EXPECT_EQ(Size(), (std::vector<float>{GM_INPUT_GUIDE_WIDTH, 2 * GM_INPUT_GUIDE_LINE_HEIGHT}))
        << "shown lines keep their height";
    Run([&] {
        for (uint32_t code : {GM_INPUT_GUIDE_TEXT_LEFT, GM_INPUT_GUIDE_TEXT_RIGHT}) {
            // The placeholder makes the check meaningful: if the text child ignored the message,
            // the question mark would remain and the test would fail.
            std::u16string coded = u"?";
            FrameSendMsg(FrameGetChild(FrameGetChild(m_guide, 0), code), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&coded));
            EXPECT_TRUE(coded.empty()) << "no gamepad input: no text";
        }
    });

    Run([&] {
        // The new context arrives by message on the open guide, which must drop from two lines to
        // one without being created again.
        FrameSendMsg(m_guide, GM_INPUT_GUIDE_MSG_CONTEXT, 2, 0);
        Gamepad(FRAME_MSG_GAMEPAD_BINDINGS);
    });
    EXPECT_EQ(Shown(), std::vector<uint32_t>{0}) << "context 2: one line";

    Run([&] {
        // Setting the layout is followed by a mode message to the guide and its lines; then no
        // line is shown and the height falls to 0, while the width stays.
        GmViewSetMobileLayout(true);
        Gamepad(FRAME_MSG_GAMEPAD_MODE);
    });
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Size(), (std::vector<float>{GM_INPUT_GUIDE_WIDTH, 0}));
}

TEST_F(GmInputGuideFrame, TheGlyphFacesTheNearerEdge) {
    Open(2, 10);
    float extent[2] = {1, 1};
    Run([&] { FrameGetScreenExtent(extent); });
    bool left = false;
    Run([&] { left = GmInputGuideLineIsLeft(FrameGetChild(m_guide, 0)); });
    EXPECT_TRUE(left);
    // The guide is 175 wide, so its right edge ends 25 units short of the screen's. Moving back to
    // 10 afterwards checks that the side is not fixed after its first change.
    Run([&] { Place(extent[0] - 200); });
    Tick(16);
    Run([&] { left = GmInputGuideLineIsLeft(FrameGetChild(m_guide, 0)); });
    EXPECT_FALSE(left) << "right of the middle";
    Run([&] { Place(10); });
    Tick(16);
    Run([&] { left = GmInputGuideLineIsLeft(FrameGetChild(m_guide, 0)); });
    EXPECT_TRUE(left);
}

TEST_F(GmInputGuideFrame, WithAPadActiveALineDrawsItsButtonAndItsAction) {
    Open(0, 10);
    const auto glyphs = [&] {
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(FrameGetChild(m_guide, 0), 9, &count); });
        return count;
    };
    EXPECT_EQ(glyphs(), 0u) << "no pad: no glyph";
    Run([&] {
        // Saved before the pad is enabled, since TearDown restores from this value, even when a
        // later expectation fails.
        m_padWasEnabled = FrameIsGamepadEnabled();
        FrameEnableGamepad(true);
        FrameSetGamepadActive(true, 0);
        Gamepad(FRAME_MSG_GAMEPAD_MODE);
    });
    Tick(16);
    EXPECT_EQ(glyphs(), 1u) << "the button's picture";
    std::u16string coded;
    Run([&] {
        FrameSendMsg(FrameGetChild(FrameGetChild(m_guide, 0), GM_INPUT_GUIDE_TEXT_LEFT),
                     CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
    });
    EXPECT_EQ(CodedToText(coded.c_str()), std::to_string(s_inputGuideRows[0].textId))
        << "the action's text, in the left side's text child";
}

}  // namespace
