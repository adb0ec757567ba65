// The body scale step on the step harness: the slider's sixteen values and
// their 4-bit encoding in the appearance word, the reset on a change of sex
// or profession, and the slider following the creation model's extent the
// pre-game stub answers (fading out while it leaves the screen).
#include "Vh/Ui/Game/CharCreate/CrBodyScale.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Char/CharData.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

namespace {

class CrBodyScale : public CCrStepHarness {
protected:
    void MakeBody() {
        Run([&] { m_context->SetState(CREATE_STATE_BODY); });
        Make(CrBodyScaleProc, 1, u"BodyScale");
        Run([&] { m_slider = FrameGetChild(m_step, CR_BODY_SCALE_CHILD_SLIDER); });
    }
    uint32_t Stored() {
        uint32_t stored = 0;
        Run([&] { stored = m_context->GetProperty(CHAR_APPEARANCE_BODY_SCALE); });
        return stored;
    }
    int32_t SliderValue() {
        int32_t value = 0;
        Run([&] { value = CtlSliderGetValue(m_slider); });
        return value;
    }
    void Second() {
        for (int i = 0; i < 13; ++i)
            Tick(100);
    }
    float Opacity() {
        float opacity = -1;
        Run([&] { opacity = FrameGetOpacity(m_step); });
        return opacity;
    }
    FrameId m_slider = 0;
};

TEST(CrBodyScaleEncoding, SixteenValuesInFourBits) {
    for (int32_t height = CR_BODY_SCALE_MIN; height <= CR_BODY_SCALE_MAX; ++height) {
        const uint32_t stored = CrBodyScaleToStored(height);
        EXPECT_LT(stored, 16u);
        EXPECT_EQ(CrBodyScaleFromStored(stored), height);
    }
    EXPECT_EQ(CrBodyScaleToStored(-8), 8u);
    EXPECT_EQ(CrBodyScaleToStored(-1), 15u);
    EXPECT_EQ(CrBodyScaleToStored(7), 7u);
}

// The keys walk the slider over exactly -8..7; each value lands in the word
// as its 4-bit two's complement.
TEST_F(CrBodyScale, TheSliderTakesSixteenValuesIntoTheWord) {
    MakeBody();
    Run([&] { FrameSetKeyFocus(m_slider); });
    for (int i = 0; i < 20; ++i)
        Key(OS_KEY_DOWN);
    Tick(16);
    const bool upRaises = SliderValue() == CR_BODY_SCALE_MIN;
    const uint32_t raise = upRaises ? OS_KEY_UP : OS_KEY_DOWN;
    const uint32_t lower = upRaises ? OS_KEY_DOWN : OS_KEY_UP;
    for (int i = 0; i < 20; ++i)
        Key(lower);
    Tick(16);
    ASSERT_EQ(SliderValue(), CR_BODY_SCALE_MIN);
    EXPECT_EQ(Stored(), 8u);
    for (int32_t height = CR_BODY_SCALE_MIN + 1; height <= CR_BODY_SCALE_MAX; ++height) {
        Key(raise);
        Tick(16);
        EXPECT_EQ(SliderValue(), height);
        EXPECT_EQ(Stored(), uint32_t(height) & 0xf) << height;
    }
    Key(raise);
    Tick(16);
    EXPECT_EQ(SliderValue(), CR_BODY_SCALE_MAX) << "no value past 7";
    EXPECT_EQ(Stored(), 7u);
}

// Each sex and profession keeps its own height; the slider shows the one of
// the combination now chosen.
TEST_F(CrBodyScale, SexAndProfessionChangesShowTheirKeptHeight) {
    Run([&] {
        m_context->SetSex(1);
        m_context->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, CrBodyScaleToStored(-3));
        m_context->ProfessionFromServer(2);
        m_context->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, CrBodyScaleToStored(6));
        m_context->ProfessionFromServer(1);
        m_context->SetSex(0);
        m_context->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, CrBodyScaleToStored(5));
    });
    MakeBody();
    EXPECT_EQ(SliderValue(), 5);
    Run([&] { m_context->SetSex(1); });
    Tick(16);
    EXPECT_EQ(SliderValue(), -3);
    ServerProfession(2);
    EXPECT_EQ(SliderValue(), 6);
}

// The slider spans the model (its extent in the stub's answer) and fades out
// while the extent leaves [-1, 1], back in when it returns.
TEST_F(CrBodyScale, FollowsTheModelAndFadesWhileItIsOffScreen) {
    MakeBody();
    Second();
    EXPECT_EQ(Opacity(), 1.0f);
    float rect[4] = {}, client[4] = {}, clip[4] = {}, screen[2] = {};
    Run([&] {
        FrameLayoutPass();
        FrameGetRects(m_slider, rect, client, clip);
        FrameGetScreenExtent(screen);
    });
    EXPECT_NEAR(rect[3] - rect[1], screen[1] / 2 + 32, 1.0f) << "from -0.5 to 0.5 plus 32";
    struct Case {
        float extent[2];
        float opacity;
    };
    const Case cases[] = {
        {{-1.5f, 0.2f}, 0.0f}, {{-0.4f, 0.6f}, 1.0f}, {{0.1f, 1.2f}, 0.0f},
        {{0, 0}, 0.0f},        {{-0.6f, 0.4f}, 1.0f},
    };
    for (const Case& c : cases) {
        Run([&] {
            m_sceneExtent[0] = c.extent[0];
            m_sceneExtent[1] = c.extent[1];
        });
        Second();
        EXPECT_EQ(Opacity(), c.opacity) << c.extent[0] << ".." << c.extent[1];
    }
}

}  // namespace
