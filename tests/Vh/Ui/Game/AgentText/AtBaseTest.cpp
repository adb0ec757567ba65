// Agent texts: placement, edge clamping, hiding and the overlap pass, on
// fixed-size test labels (see AtHarness.h).
#include "tests/Vh/Ui/Game/AgentText/AtHarness.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using AtBaseTest = CAtHarness;

// Drives the placement pass through the harness: each test places agents at normalised screen
// points, creates fixed-size labels on them, runs Update and then reads boxes, anchors and flags
// from the registries. Label must come before the Update that is to lay it out, and results are
// fetched again by frame id after each pass. The last test stands outside the fixture because it
// needs the module uninitialised.
TEST_F(AtBaseTest, OverlappingLabelsStackByTheFullHeight) {
    Place(1, 0, 0);
    Place(2, 0, 0);
    Place(3, 0.5f, 0);
    const FrameId first = Label(1, 100, 20);
    const FrameId second = Label(2, 100, 20);
    const FrameId apart = Label(3, 100, 20);
    Update();
    EXPECT_EQ(Sorted(AtAvoidRegistry()), (std::vector<FrameId>{first, second, apart}));
    const CAtListed* a = Text(first);
    const CAtListed* b = Text(second);
    EXPECT_FLOAT_EQ(b->m_box[1], a->m_box[3]) << "the second sits on the first";
    EXPECT_FLOAT_EQ(b->m_box[3] - b->m_box[1], 20);
    EXPECT_FLOAT_EQ(Text(apart)->m_box[1], a->m_box[1]) << "a label beside them stays";
    float placed[2] = {};
    Placed(second, placed);
    EXPECT_NEAR(placed[1], b->m_position[1], 0.02f) << "the frame follows its box";

    // A third on the same spot climbs past both.
    Place(4, 0, 0);
    // The climb repeats until the spot is free: the first label fills 0 to 20 above its own bottom
    // edge, the second 20 to 40, so this one starts at 40.
    const FrameId third = Label(4, 100, 20);
    Update();
    EXPECT_FLOAT_EQ(Text(third)->m_box[1], Text(second)->m_box[3]);
}

TEST_F(AtBaseTest, BoxesAreClampedToTheViewWidth) {
    struct Case {
        float width;
        float x1;  // where the box would end
        float wantX0;
    };
    const float right = m_size[0] - 1;
    // The right edge is applied last. In the second row the label is 200 wider than the view, so
    // moving it 150 to the left leaves x0 at -201, and it must not be pushed back to 1.
    const Case cases[] = {
        {100, right + 10, right - 100},                           // moved 10 to the left
        {m_size[0] + 200, right + 150, right - m_size[0] - 200},  // x0 below 1 stays
        {100, 50, 1},                                             // the left edge
    };
    for (const Case& c : cases) {
        // The cases give the box's right end, but Place wants the centre as a normalised value, so
        // this inverts ViewX. In the last row the centre is 50 - 50 = 0, which gives -1, just on
        // the view's border.
        const float cx = c.x1 - c.width / 2;
        Place(1, cx / m_size[0] * 2 - 1, 0);
        const FrameId label = Label(1, c.width, 20);
        Update();
        const CAtListed* text = Text(label);
        EXPECT_NEAR(text->m_box[0], c.wantX0, 0.01f) << c.width << " " << c.x1;
        EXPECT_NEAR(text->m_box[2] - text->m_box[0], c.width, 0.01f);
        // Removing the label lets the next case be laid out alone, without an older one in the
        // overlap pass.
        Run([&] { FrameDestroy(label); });
    }
}

TEST_F(AtBaseTest, AnchorHeightFollowsTheFlags) {
    struct Case {
        uint32_t flags;
        bool tall;
        float lift;  // above the feet
    };
    // Place gives the agent a height of 100, so the head anchor lies 12 over it, the above anchor
    // 28, or 50 for a tall character. The last row shows that the head flag wins when both are
    // set, and that being tall then changes nothing.
    const Case cases[] = {
        {0, false, -2},
        {AT_FLAG_ANCHOR_HEAD, false, 112},
        {AT_FLAG_ANCHOR_ABOVE, false, 128},
        {AT_FLAG_ANCHOR_ABOVE, true, 150},
        {AT_FLAG_ANCHOR_CHEST, false, 87},
        {AT_FLAG_ANCHOR_HEAD | AT_FLAG_ANCHOR_ABOVE, true, 112},
    };
    for (const Case& c : cases) {
        Place(1, 0, 0);
        Run([&] { m_av->characters[1] = {0, 0, 0, {}, {}, 0, 0, false, c.tall}; });
        const FrameId label = Label(1, 10, 10, false, c.flags);
        Update();
        // At depth 512 a lift of 112 gives 0.21875, so the anchor lies at 0.609375 of the view's
        // height.
        const float ny = c.lift / kAtDepth;
        EXPECT_NEAR(Text(label)->m_anchor[1], (ny + 1) / 2 * m_size[1], 0.01f) << c.flags;
        Run([&] { FrameDestroy(label); });
    }
}

TEST_F(AtBaseTest, EdgeImagesStayOnScreen) {
    // Behind the camera: the bottom edge at -x / d.
    Place(1, 0, 0);
    Run([&] { m_av->agents[1].position = AvVec3{100, -500, 0}; });
    // Off to the right in front: clamped to the right edge.
    Place(2, 3, 0);
    const FrameId behind = Label(1, 20, 20, true);
    const FrameId right = Label(2, 20, 20, true);
    Update();
    const CAtListed* b = Text(behind);
    EXPECT_FALSE(b->m_flags & AT_FLAG_HIDDEN);
    EXPECT_NEAR(b->m_anchor[0], ViewX(0.2f), 0.01f);
    EXPECT_FLOAT_EQ(b->m_anchor[1], 0);
    EXPECT_FLOAT_EQ(b->m_box[1], 1) << "kept inside the bottom edge";
    EXPECT_NEAR(Text(right)->m_box[2], m_size[0] - 1, 0.01f);
    EXPECT_EQ(Sorted(AtEdgeRegistry()).size(), 2u);
    // Edge images stay out of the overlap pass; they are listed only in their own registry.
    EXPECT_TRUE(Sorted(AtAvoidRegistry()).empty());
}

TEST_F(AtBaseTest, ALabelOffScreenHidesAndReturns) {
    Place(1, 0, 0);
    const FrameId label = Label(1, 50, 20);
    Update();
    bool shown = false;
    Run([&] { shown = FrameIsShown(label); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(Sorted(AtAvoidRegistry()).size(), 1u);

    for (float nx : {1.5f, -1.5f}) {
        Place(1, nx, 0);
        Update();
        Run([&] { shown = FrameIsShown(label); });
        EXPECT_FALSE(shown) << nx;
        EXPECT_TRUE(Text(label)->m_flags & AT_FLAG_HIDDEN);
        EXPECT_TRUE(Sorted(AtAvoidRegistry()).empty());
    }
    Place(1, 0.25f, 0);
    Update();
    Run([&] { shown = FrameIsShown(label); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(Sorted(AtAvoidRegistry()), std::vector<FrameId>{label});

    // An agent gone from the view only hides its text.
    Run([&] { m_av->agents.erase(1); });
    Update();
    EXPECT_TRUE(Text(label)->m_flags & AT_FLAG_HIDDEN);
    EXPECT_TRUE(Sorted(AtAvoidRegistry()).empty());
}

TEST_F(AtBaseTest, ShutdownDeletesWhatIsLeftAndFramesForgetIt) {
    Place(1, 0, 0);
    const FrameId label = Label(1, 50, 20, false, AT_FLAG_BACKGROUND);
    const FrameId edge = Label(1, 50, 20, true);
    Update();
    Run([&] {
        EXPECT_EQ(AtAvoidCount(), 1u);
        EXPECT_EQ(AtEdgeCount(), 1u);
        // Shutdown has to delete both objects while their frames still exist.
        AtShutdown();
        EXPECT_EQ(AtAvoidCount(), 0u);
        EXPECT_EQ(AtEdgeCount(), 0u);
        AtInitialize();
    });
    // The frames live on without their objects.
    Tick(16);
    Run([&] {
        // The destroy message still reaches AtTestLabelProc, which deletes whatever AtGetObject
        // returns. The frame must hold null by now, or the object would be freed twice.
        FrameDestroy(label);
        FrameDestroy(edge);
    });
}

TEST(AtBaseDeathTest, ShutdownWithoutInitializeAsserts) {
    ASSERT_FALSE(AtIsInitialized());
    // The statement runs in a child process, so the failed shutdown leaves this one untouched.
    EXPECT_DEATH(AtShutdown(), Literal("s_backgroundMaterial[0]"));
}

}  // namespace
