// The creation step strip on the step harness: a click on a later step
// jumps there and marks every earlier step done, and the camera framing the
// strip gives the pre-game scene along a walk through the states.
#include "Vh/Ui/Game/CharCreate/CrState.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CrState : public CCrStepHarness {
protected:
    void SetUp() override {
        CCrStepHarness::SetUp();
        StringFiles().PutStrings({{346, u"Look"},
                                  {347, u"Body"},
                                  {348, u"Campaign"},
                                  {349, u"Profession"},
                                  {350, u"Name"},
                                  {351, u"Sex"}});
    }
    // Per step: models in layer 0 (bar or marker) and layer 1 (done mark),
    // and whether its label shows.
    struct StepLook {
        uint32_t base;
        uint32_t done;
        bool label;
        bool operator==(const StepLook&) const = default;
    };
    std::vector<StepLook> Looks() {
        Tick(16);
        std::vector<StepLook> looks;
        Run([&] {
            for (uint32_t i = 0; i < CR_STATE_STEPS; ++i) {
                const FrameId step = FrameGetChild(m_step, i);
                StepLook look{};
                FrameContentGetModels(step, 0, &look.base);
                FrameContentGetModels(step, 1, &look.done);
                look.label = FrameIsShown(FrameGetChild(step, CR_STEP_CHILD_LABEL));
                looks.push_back(look);
            }
        });
        return looks;
    }
};

TEST_F(CrState, ClickingALaterStepJumpsThereAndMarksEveryEarlierStepDone) {
    Make(CrStateProc, 10, u"State");
    const StepLook current{1, 0, true}, ahead{1, 0, false}, done{1, 1, false};
    EXPECT_EQ(Looks(), (std::vector<StepLook>{current, ahead, ahead, ahead, ahead, ahead}));
    ClickFrame(Child(m_step, CREATE_STATE_BODY));
    uint32_t state = 0;
    Run([&] { state = m_context->GetState(); });
    EXPECT_EQ(state, uint32_t(CREATE_STATE_BODY)) << "no step between was visited";
    EXPECT_EQ(Looks(), (std::vector<StepLook>{done, done, done, done, current, ahead}));
    // The current step is wider by its label; the row stays centred.
    float rects[2][4] = {};
    Run([&] {
        float client[4], clip[4];
        FrameGetRects(FrameGetChild(m_step, 0), rects[0], client, clip);
        FrameGetRects(FrameGetChild(m_step, CREATE_STATE_BODY), rects[1], client, clip);
    });
    EXPECT_EQ(rects[0][2] - rects[0][0], 32.0f);
    EXPECT_GT(rects[1][2] - rects[1][0], 32.0f);
    // A right click changes nothing; a left click goes back.
    ClickFrame(Child(m_step, CREATE_STATE_PROFESSION), OS_MOUSE_RIGHT);
    Run([&] { state = m_context->GetState(); });
    EXPECT_EQ(state, uint32_t(CREATE_STATE_BODY));
    ClickFrame(Child(m_step, CREATE_STATE_PROFESSION));
    Run([&] { state = m_context->GetState(); });
    EXPECT_EQ(state, uint32_t(CREATE_STATE_PROFESSION));
    EXPECT_EQ(Looks(), (std::vector<StepLook>{done, current, ahead, ahead, ahead, ahead}));
}

TEST_F(CrState, TheFramingFollowsTheStateAndStaysOnTheCharacterOnceSeen) {
    Make(CrStateProc, 10, u"State");
    struct Case {
        uint32_t state;
        uint32_t framing;
    };
    // Login framing until the character was shown close or whole; back at
    // the campaign it keeps the selection framing.
    const Case walk[] = {
        {CREATE_STATE_PROFESSION, PREGAME_CAM_LOGIN},
        {CREATE_STATE_SEX, PREGAME_CAM_LOGIN},
        {CREATE_STATE_APPEARANCE, PREGAME_CAM_CREATE_CLOSE},
        {CREATE_STATE_BODY, PREGAME_CAM_CREATE_WIDE},
        {CREATE_STATE_NAME, PREGAME_CAM_SELECT},
        {CREATE_STATE_APPEARANCE, PREGAME_CAM_CREATE_CLOSE},
        {CREATE_STATE_CHAPTER, PREGAME_CAM_SELECT},
        {CREATE_STATE_SEX, PREGAME_CAM_SELECT},
    };
    ASSERT_FALSE(m_framings.empty());
    EXPECT_EQ(m_framings.back(), uint32_t(PREGAME_CAM_LOGIN)) << "the campaign state at first";
    for (const Case& c : walk) {
        Run([&] { m_context->SetState(c.state); });
        ASSERT_FALSE(m_framings.empty());
        EXPECT_EQ(m_framings.back(), c.framing) << "state " << c.state;
    }
}

}  // namespace
