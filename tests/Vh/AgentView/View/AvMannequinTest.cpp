// Mannequins: the character client's messages through the agent view's
// seam make, place and take away stand-alone player composites; those far
// from the camera are not drawn, and indices or item counts out of range
// from the server are refused with a line.
#include "Vh/AgentView/View/AvModules.h"

#include "Base/Rtl/Handle.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace IAgentView;

class AvMannequinTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        AvSetCameraEye({0, 0, 0});
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    // Receive 137, then 135 with no items.
    static void Place(uint32_t index, float x) {
        const float position[3] = {x, 0, 0};
        ::AvMannequinPlace(index, position, 0, 1);
        AvMannequin values{};
        ::AvMannequinSet(index, values);
    }
    static unsigned Drawn() {
        TArray<HGrModel> drawn;
        AvMannequinCollect(&drawn);
        const unsigned count = drawn.Count();
        for (HGrModel model : drawn)
            HandleClose(HandleFrom(model));
        return count;
    }
};

TEST_F(AvMannequinTest, PlacedMannequinsNearTheCameraAreDrawn) {
    Place(3, 4000);
    ASSERT_TRUE(AvMannequinShown(3));
    const unsigned one = Drawn();
    EXPECT_GT(one, 0u) << "within 5000 of the eye";
    Place(9, 5000);
    EXPECT_TRUE(AvMannequinShown(9));
    EXPECT_EQ(Drawn(), one) << "at 5000: not drawn";
    AvSetCameraEye({1000, 0, 0});
    EXPECT_EQ(Drawn(), 2 * one);

    ::AvMannequinRemove(3);
    EXPECT_FALSE(AvMannequinShown(3));
    EXPECT_EQ(Drawn(), one);
    ::AvMannequinRemove(40);  // never used: nothing
    AvMannequin values{};
    ::AvMannequinSet(3, values);
    EXPECT_TRUE(AvMannequinShown(3)) << "the record kept its place";
    EXPECT_EQ(Drawn(), 2 * one);
}

// Server indices of 64 and more, and more than five items, are refused by
// each entry with one line; nothing is made.
TEST_F(AvMannequinTest, IndicesAndCountsOutOfRangeAreRefused) {
    m_log.DrainText();
    const float position[3] = {0, 0, 0};
    ::AvMannequinPlace(64, position, 1, 0);
    AvMannequin values{};
    ::AvMannequinSet(64, values);
    ::AvMannequinRemove(200);
    EXPECT_FALSE(AvMannequinShown(64));
    EXPECT_EQ(m_log.DrainText().size(), 3u) << "one line each";
    values.words[1] = AV_MANNEQUIN_ITEMS + 1;
    ::AvMannequinSet(2, values);
    EXPECT_FALSE(AvMannequinShown(2));
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(Drawn(), 0u);
}

}  // namespace
