// Edge images: an image over an agent sized by its record, anchored above
// the head (higher over tall agents) and kept at the screen edge while the
// agent is behind the camera.
#include "tests/Vh/Ui/Game/AgentText/AtHarness.h"

#include <gtest/gtest.h>

namespace {

class AtImageTest : public CAtHarness {
protected:
    FrameId Image(uint32_t agent, float offsetX, float width, float height) {
        FrameId id = 0;
        Run([&] {
            const AtImageParam param{agent, nullptr, 0, {offsetX, 0}, {width, height}};
            id = FrameCreate(m_view, 0, agent, AtImageProc, reinterpret_cast<uintptr_t>(&param),
                             nullptr);
        });
        return id;
    }
};

TEST_F(AtImageTest, SizedByItsRecordAnchoredAboveTheHead) {
    for (const bool tall : {false, true}) {
        const uint32_t agent = tall ? 2 : 1;
        Place(agent, 0, 0, kAtDepth, 100);
        Run([&] { m_av->characters[agent].tall = tall; });
        const FrameId image = Image(agent, 4, 32, 24);
        Update();
        const CAtListed* text = Text(image);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->m_flags & (AT_FLAG_ANCHOR_ABOVE | AT_FLAG_EDGE),
                  AT_FLAG_ANCHOR_ABOVE | AT_FLAG_EDGE);
        // The measure is (width + offset x, height); the box adds the margin.
        EXPECT_FLOAT_EQ(text->m_box[2] - text->m_box[0], 32 + 4 + 3);
        EXPECT_FLOAT_EQ(text->m_box[3] - text->m_box[1], 24 + 3);
        // 28 (50 when tall) above a head 100 high, at depth 512.
        const float lift = 100 + (tall ? 50 : 28);
        EXPECT_NEAR(text->m_anchor[1], (1 + lift / kAtDepth) / 2 * m_size[1], 0.01f) << tall;
        Run([&] { FrameDestroy(image); });
    }
}

TEST_F(AtImageTest, BehindTheCameraItStaysAtTheBottomEdge) {
    Place(1, 0, 0);
    Run([&] { m_av->agents[1].position = AvVec3{100, -500, 0}; });
    const FrameId image = Image(1, 0, 32, 32);
    Update();
    const CAtListed* text = Text(image);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->m_flags & AT_FLAG_HIDDEN);
    EXPECT_FLOAT_EQ(text->m_box[1], 1) << "kept inside the bottom edge";
    EXPECT_NEAR(text->m_anchor[0], ViewX(0.2f), 0.01f);
}

}  // namespace
