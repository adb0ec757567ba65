// Floaters over agents in the agent texts' harness: the number floater's
// glyph row, width, spline, material slot and skill icon; its 1.25 s life;
// the text floater's rise, fade and end; two floaters on one agent pushed
// to opposite sides.
#include "Vh/Ui/Game/AgentText/AtFloat.h"

#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/Vh/Ui/Game/AgentText/AtHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Creates number and text floaters on agent 1 and checks their layout, motion and end. Number and
// Text create a frame, Floater finds the object behind it in the shared floater list, and Step
// feeds exact times to the live ones. A floater that ends takes its frame with it, so tests then
// ask Valid about the id and no longer touch the pointer. The side chosen for a new floater is
// shared state, reset before and after each test.
class AtFloaterTest : public CAtHarness {
protected:
    void SetUp() override {
        CAtHarness::SetUp();
        Run([] {
            AtFloatResetSide();
            PrefSetValue(7, 25);  // base scale 0.9 before the distance
        });
        Place(1, 0, 0);
        Update();
    }
    void TearDown() override {
        Run([] { AtFloatResetSide(); });
        CAtHarness::TearDown();
    }
    // Callers pass a temporary, which is gone once the calling statement ends. The address handed
    // to the create message is therefore good for the creation only, and the test must not expect
    // the floater to read it later.
    FrameId Number(const AtNumberParam& param, uint32_t code = 1) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_view, 0, code, AtModelNumberProc,
                             reinterpret_cast<uintptr_t>(&param), nullptr);
        });
        return id;
    }
    // This hides the harness's Text(FrameId) in this fixture; floaters are looked up with Floater
    // instead.
    FrameId Text(const char16_t* coded, uint32_t fast, uint32_t code = 1) {
        FrameId id = 0;
        Run([&] {
            const AtFloatParam param{1, 2, coded, 0xff80ff80, 0, fast};
            id = FrameCreate(m_view, 0, code, AtFloatProc, reinterpret_cast<uintptr_t>(&param),
                             nullptr);
        });
        return id;
    }
    // The cast is unchecked, so T must match the procedure the frame was created with. The result
    // is null when no listed floater has this frame, and it dangles once a Step ends the floater.
    template <class T>
    T* Floater(FrameId frame) {
        T* found = nullptr;
        Run([&] {
            for (CAtFloat* f : AtFloaterList())
                if (f->m_frameId == frame)
                    found = static_cast<T*>(f);
        });
        return found;
    }
    // One frame of the given length to every live floater (the framework's
    // own frame time is smoothed).
    void Step(float seconds) {
        Run([&] {
            // The list is copied first because an Update may end its floater and take it off the
            // list, which would upset a loop over the list itself.
            std::vector<CAtFloat*> live;
            for (CAtFloat* f : AtFloaterList())
                live.push_back(f);
            for (CAtFloat* f : live)
                f->Update(seconds);
        });
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        Run([&] { valid = FrameIsValid(frame); });
        return valid;
    }
};

TEST_F(AtFloaterTest, NumbersTheirGlyphsWidthSplineAndMaterial) {
    const struct {
        int32_t value;
        uint32_t numberKind;
        std::vector<uint32_t> glyphs;
        float width;
        uint32_t spline;
        uint32_t slot;
    } cases[] = {
        {-1234, 0, {AT_GLYPH_MINUS, 1, 2, 3, 4}, 80, 1, 3},  // no source: slot 3
        {0, 0, {0}, 16, 1, 3},
        {15, 0, {AT_GLYPH_PLUS, 1, 5}, 48, 0, 0},
        {15, 2, {AT_GLYPH_PLUS, 1, 5}, 48, 0, 1},
        {-15, 2, {AT_GLYPH_MINUS, 1, 5}, 48, 1, 1},
        {15, 1, {AT_GLYPH_PLUS, 1, 5}, 48, 0, 2},
        {123456, 0, {AT_GLYPH_PLUS, 1, 2, 3, 4, 5, 6}, 112, 0, 0},
    };
    // Each frame gets its own child code, since the earlier floaters are still alive: no Step runs
    // in this test.
    uint32_t code = 1;
    for (const auto& c : cases) {
        const FrameId frame = Number({1, c.numberKind, nullptr, 0, 0, 0, 0, c.value}, code++);
        const auto* number = Floater<CAtModelNumber>(frame);
        ASSERT_TRUE(number) << c.value;
        EXPECT_EQ(std::vector<uint32_t>(number->m_glyphs, number->m_glyphs + number->m_glyphCount),
                  c.glyphs)
            << c.value;
        // Cells are 16 wide, the sign included: -1234 has five, which makes 80.
        EXPECT_FLOAT_EQ(number->m_size[0], c.width) << c.value;
        EXPECT_FLOAT_EQ(number->m_size[1], 52) << c.value;
        EXPECT_EQ(number->m_spline, c.spline) << c.value;
        EXPECT_EQ(number->m_slot, c.slot) << c.value << " kind " << c.numberKind;
    }
}

TEST_F(AtFloaterTest, ASkillIconWidensTheRowAndSitsTenAfterTheLastCell) {
    const FrameId frame = Number({1, 0, nullptr, 0, 33, 1, 0, -25});
    const auto* number = Floater<CAtModelNumber>(frame);
    ASSERT_TRUE(number);
    EXPECT_TRUE(number->m_icon);
    // The icon adds its gap of 10 and 32 more to the three cells of 16, 90 in all.
    EXPECT_FLOAT_EQ(number->m_size[0], 48 + 42);
    // Glyph cells start at -24 (origin -8 n); the last cell ends at +24.
    EXPECT_FLOAT_EQ(number->m_iconX, 24 + 10);
    const FrameId plain = Number({1, 0, nullptr, 0, 0, 1, 0, -25}, 2);
    EXPECT_FALSE(Floater<CAtModelNumber>(plain)->m_icon) << "no skill, no icon";
}

TEST_F(AtFloaterTest, ANumberPopsUpRisesAndGoesAfterItsSpline) {
    const FrameId frame = Number({1, 0, nullptr, 0, 0, 0, 0, 40});
    const auto* number = Floater<CAtModelNumber>(frame);
    ASSERT_TRUE(number);
    // The start height is kept because the offset does not begin at a fixed value here; only the
    // rise from it is checked.
    const float start = number->m_offset[1];
    bool shown = false;
    Run([&] { shown = FrameIsShown(frame); });
    EXPECT_FALSE(shown) << "hidden until its first update";
    Step(0.2f);
    Run([&] { shown = FrameIsShown(frame); });
    EXPECT_TRUE(shown);
    EXPECT_GT(number->m_offset[1], start) << "risen";
    // 0.2 s and nine steps of 0.1 s make 1.1 s, still short of the spline's 1.25 s.
    for (int i = 0; i < 9; ++i)
        Step(0.1f);
    EXPECT_TRUE(Valid(frame)) << "alive at 1.1 s";
    // Two more steps reach 1.3 s, far enough past the end that rounding in the summed steps cannot
    // decide the result.
    for (int i = 0; i < 2; ++i)
        Step(0.1f);
    EXPECT_FALSE(Valid(frame)) << "gone after 1.25 s";
    Run([&] { EXPECT_TRUE(AtFloaterList().IsEmpty()); });
}

TEST_F(AtFloaterTest, ATextRisesFadesInAndOutAndEndsAfterFiftyUnits) {
    StringFiles().PutStrings({{4, u"%num1%"}});
    std::u16string coded;
    Run([&] { coded = TextEncodeFormat(4, {TextNum(1, 12)}); });
    const FrameId frame = Text(coded.c_str(), 1);  // row 0: 40 units a second
    auto* floater = Floater<CAtFloat>(frame);
    ASSERT_TRUE(floater);
    EXPECT_FLOAT_EQ(floater->m_offset[1], -15);
    // 0.25 s at 40 units a second lifts the offset from -15 to -5. Ten units lie between the fade
    // in, over at 2.5, and the fade out, which begins at 25.
    Step(0.25f);  // 10 units: opaque
    EXPECT_NEAR(floater->m_offset[1], -5, 0.01f);
    EXPECT_EQ(floater->m_colour, 0xff80ff80u);
    // The total is now 10 + 30 = 40 units, where 10 of the last 25 remain: 255 * 0.4 = 102. Only
    // the top byte of the colour may change.
    Step(0.75f);  // 40 units: fading out
    EXPECT_EQ(floater->m_colour >> 24, 102u);
    EXPECT_EQ(floater->m_colour & 0xffffff, 0x80ff80u);
    // Another 12 units make 52, past the length of 50; from here the floater pointer must not be
    // used.
    Step(0.3f);  // past 50 units
    EXPECT_FALSE(Valid(frame));
}

TEST_F(AtFloaterTest, TwoNumbersOnOneAgentGoToOppositeSides) {
    const FrameId a = Number({1, 0, nullptr, 0, 0, 0, 0, 10}, 1);
    // The first number needs a box before the others are created, because they are placed against
    // it.
    Step(0.016f);  // laid out
    const FrameId b = Number({1, 0, nullptr, 0, 0, 0, 0, 20}, 2);
    const FrameId c = Number({1, 0, nullptr, 0, 0, 0, 0, 30}, 3);
    const auto* fa = Floater<CAtModelNumber>(a);
    const auto* fb = Floater<CAtModelNumber>(b);
    const auto* fc = Floater<CAtModelNumber>(c);
    ASSERT_TRUE(fa && fb && fc);
    Run([&] {
        EXPECT_EQ(fa->m_offset[0], 0);
        EXPECT_NE(fb->m_offset[0], 0);
        EXPECT_NE(fc->m_offset[0], 0);
        // A negative product means differing signs, so the test does not depend on which side is
        // taken first.
        EXPECT_LT(fb->m_offset[0] * fc->m_offset[0], 0) << "opposite sides";
        // Two spans overlap when the larger left end lies below the smaller right end; boxes that
        // merely touch count as clear.
        for (const auto* f : {fb, fc})
            EXPECT_FALSE(std::max(fa->m_box[0], f->m_box[0]) < std::min(fa->m_box[2], f->m_box[2]))
                << "clear of the first";
    });
}

}  // namespace

namespace {

class AtModelTextTest : public AtFloaterTest {
protected:
    // A null text is allowed and is passed on as it is; the floater then has to end by itself.
    FrameId Model(const char16_t* coded, uint32_t code = 1) {
        FrameId id = 0;
        Run([&] {
            const AtTextParam param{1, 2, coded, 0xffffff00, 0, 0};
            id = FrameCreate(m_view, 0, code, AtModelTextProc, reinterpret_cast<uintptr_t>(&param),
                             nullptr);
        });
        return id;
    }
};

// The text arrives decoded, becomes glyph models of its measured size in
// its colour and spawns; a frame's update shows it 22 units up (spline 2,
// times the base scale) and it goes after 1.25 s.
TEST_F(AtModelTextTest, ATextModelShowsItsDecodedTextOnItsSpline) {
    StringFiles().PutStrings({{5, u"Miss!"}});
    std::u16string coded;
    Run([&] { coded = TextEncodeId(5); });
    const FrameId frame = Model(coded.c_str());
    // The tick lets the decoded text arrive and runs the frame's own update. That is why the model
    // is already shown below, while a number in the test above stays hidden until its first Step.
    Tick(16);
    auto* text = Floater<CAtModelText>(frame);
    ASSERT_TRUE(text);
    float measured[4] = {};
    bool built = false;
    bool shown = true;
    Run([&] {
        // The room allows 32 units for each of the five characters, and the measured box must
        // equal the model's size.
        const float room[4] = {0, 0, 32 * 5, 32};
        FrameMeasureText(frame, u"Miss!", 5, room, 1, -1, measured);
        // Other texts may have built glyphs in the shared test font as well, so one match in both
        // text and colour is enough.
        for (const auto& glyphs : TestFont().built)
            built = built || (glyphs.text == u"Miss!" && glyphs.color == 0xffffff00);
        shown = FrameIsShown(frame);
    });
    EXPECT_EQ(text->m_spline, AT_TEXT_SPLINE);
    EXPECT_TRUE(built) << "glyphs of the decoded text in the text's colour";
    ASSERT_GT(measured[2] - measured[0], 0);
    EXPECT_FLOAT_EQ(text->m_size[0], measured[2] - measured[0]);
    EXPECT_FLOAT_EQ(text->m_size[1], measured[3] - measured[1]);
    EXPECT_TRUE(shown) << "shown by the frame's update";
    const float start = text->m_start[1];
    Step(0.1f);
    // Spline 2 has a single height key, so the offset is the same at any time of its life and
    // needs no interpolation.
    EXPECT_NEAR(text->m_offset[1], start + 22.102146f * text->m_baseScale, 0.001f);
    // With the step before, this makes 1.3 s, beyond the 1.25 s life even without the time of the
    // tick.
    for (int i = 0; i < 12; ++i)
        Step(0.1f);
    EXPECT_FALSE(Valid(frame)) << "gone after 1.25 s";
    Run([&] { EXPECT_TRUE(AtFloaterList().IsEmpty()); });
}

// Without a text, or with one that decodes to nothing, there is nothing to
// show: the floater goes by itself instead of waiting hidden for ever.
TEST_F(AtModelTextTest, ATextModelWithoutTextGoes) {
    StringFiles().PutStrings({{6, u""}});
    std::u16string empty;
    Run([&] { empty = TextEncodeId(6); });
    const FrameId none = Model(nullptr, 1);
    const FrameId blank = Model(empty.c_str(), 2);
    // A few frames are allowed, as the text is handled after the creation and not within it.
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_FALSE(Valid(none));
    EXPECT_FALSE(Valid(blank));
    Run([&] { EXPECT_TRUE(AtFloaterList().IsEmpty()); });
}

}  // namespace
