// The compass's flag buttons: availability and images, the ring and its
// sectors, the clear button only while a flag is placed, and hovering.
#include "Vh/Ui/Game/Compass/CompassAIControl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the flag button control against fake sources whose static values stand for the map, the
// hero count and the henchmen. Ring makes points in hit-test coordinates, which HitTest and Hover
// turn into a button or the clear button. ButtonImage combines availability, arming, placing and
// hovering into an image number, and ButtonRect has to agree with the sectors the hit test uses.
class CompassAIControlTest : public ::testing::Test {
protected:
    // Static because the sources are plain function pointers with no object to read from. The
    // values outlive a test, so SetUp resets them.
    static inline bool s_map = true;
    static inline unsigned s_heroes = 0;
    static inline bool s_henchmen = false;
    static bool HasMap() {
        return s_map;
    }
    static unsigned Heroes() {
        return s_heroes;
    }
    static bool Henchmen() {
        return s_henchmen;
    }
    static const char16_t* NoName(unsigned) {
        return nullptr;
    }
    void SetUp() override {
        s_map = true;
        s_heroes = 0;
        s_henchmen = false;
        m_old = CompassAISetSources(&m_sources);
    }
    void TearDown() override {
        // The earlier sources go back before m_sources is destroyed with the fixture.
        CompassAISetSources(m_old);
    }
    // The point on the ring (radius 0.42 of the side) whose sine from
    // straight up is q.
    static CompassVec Ring(float q, float side = 256) {
        // With side 256 the radius is 107.52, so q = 0 gives (128, 20.48) and q = -0.4 gives about
        // (85, 29.5). y grows downwards and the root is not negative, so the point stays in the
        // upper half; q must lie within -1 to 1.
        const float r = 0.42f;
        return CompassVec{(0.5f + r * q) * side, (0.5f - r * std::sqrt(1 - q * q)) * side};
    }

    CompassAISources m_sources{HasMap, Heroes, Henchmen, Henchmen, NoName};
    const CompassAISources* m_old = nullptr;
};

TEST_F(CompassAIControlTest, NothingToCommandShowsDisabledImages) {
    CCompassAIControl ai(256);
    // No flag is placed, and the 8 passed below as the armed flag matches no button.
    const bool placed[8] = {};
    for (uint32_t b = 0; b < COMPASS_AI_BUTTONS; ++b)
        EXPECT_EQ(ai.ButtonImage(b, 8, placed), 20 + b);
    EXPECT_EQ(ai.ButtonImage(COMPASS_AI_BUTTONS, 8, placed), COMPASS_AI_IMAGE_CLEAR_OFF);
    EXPECT_FALSE(CCompassAIControl::AnyCommandable());
    // Henchmen alone open button 0 but not button 1. The control already exists when the values
    // change, so availability is read at the call and not kept from construction.
    s_henchmen = true;
    EXPECT_EQ(ai.ButtonImage(0, 8, placed), 0u) << "henchmen: button 0 available";
    EXPECT_EQ(ai.ButtonImage(1, 8, placed), 21u);
    s_map = false;
    EXPECT_EQ(ai.ButtonImage(0, 8, placed), 20u) << "no mission map: nothing available";
}

TEST_F(CompassAIControlTest, ImagesFollowArmedPlacedAndHovered) {
    s_heroes = 3;
    CCompassAIControl ai(256);
    bool placed[8] = {};
    placed[2] = true;
    // The expected numbers are the button plus an offset for its state: 0 plain, 4 hovered, 8
    // placed, 12 placed and hovered, 16 armed, 20 disabled. Button 2 placed is 8 + 2 = 10, and 14
    // once hovered.
    EXPECT_EQ(ai.ButtonImage(0, 8, placed), 0u);
    EXPECT_EQ(ai.ButtonImage(1, 1, placed), 17u) << "armed";
    EXPECT_EQ(ai.ButtonImage(2, 8, placed), 10u) << "placed";
    ASSERT_TRUE(ai.Hover(Ring(-0.4f), true));
    EXPECT_EQ(ai.HoverButton(), 0u);
    EXPECT_EQ(ai.ButtonImage(0, 8, placed), 4u) << "hovered";
    ai.Hover(Ring(0.2f), true);
    EXPECT_EQ(ai.ButtonImage(2, 8, placed), 14u) << "hovered and placed";
    EXPECT_EQ(ai.ButtonImage(COMPASS_AI_BUTTONS, 8, placed), 24u);
    ai.Hover(Ring(0.7f), true);
    EXPECT_TRUE(ai.HoverClear());
    EXPECT_EQ(ai.ButtonImage(COMPASS_AI_BUTTONS, 8, placed), 25u);
}

TEST_F(CompassAIControlTest, HitTestOnTheUpperRingOnly) {
    // Enough heroes for the buttons tested, so a miss below comes from the geometry and not from
    // availability.
    s_heroes = 7;
    CCompassAIControl ai(256);
    bool onClear = false, notAvailable = false;
    struct Case {
        CompassVec point;
        uint32_t button;
    };
    // The last point is about 0.424 of the side from the centre, close to the ring's 0.42, so only
    // its lying in the lower half rules it out.
    const Case cases[] = {
        {Ring(-0.4f), 0},
        {Ring(-0.1f), 1},
        {Ring(0.2f), 2},
        {Ring(0.5f), 3},
        {Ring(-0.8f), COMPASS_AI_NONE},                                     // left of the buttons
        {CompassVec{128, 128 - 0.359f * 256}, COMPASS_AI_NONE},             // just inside the ring
        {CompassVec{128 - 0.3f * 256, 128 + 0.3f * 256}, COMPASS_AI_NONE},  // lower half
    };
    for (const Case& c : cases)
        EXPECT_EQ(ai.HitTest(c.point, false, &onClear, &notAvailable), c.button)
            << c.point.x << "," << c.point.y;
    // The clear button is reported through onClear alone; the returned button is COMPASS_AI_NONE
    // whether or not it reacts.
    EXPECT_EQ(ai.HitTest(Ring(0.7f), false, &onClear, nullptr), COMPASS_AI_NONE);
    EXPECT_FALSE(onClear) << "no flag placed: the clear button does not react";
    ai.HitTest(Ring(0.7f), true, &onClear, nullptr);
    EXPECT_TRUE(onClear);
}

TEST_F(CompassAIControlTest, HoveringADisabledButtonKeepsTheHover) {
    s_heroes = 1;
    CCompassAIControl ai(256);
    // Hover returns whether the hover changed, not whether something was hit: leaving for the
    // centre returns true, while staying on button 1 returns false.
    ASSERT_TRUE(ai.Hover(Ring(-0.1f), false));
    EXPECT_EQ(ai.HoverButton(), 1u);
    EXPECT_FALSE(ai.Hover(Ring(0.2f), false)) << "button 2 needs two heroes";
    EXPECT_EQ(ai.HoverButton(), 1u);
    EXPECT_FALSE(ai.Hover(Ring(-0.1f), false)) << "unchanged";
    EXPECT_TRUE(ai.Hover(CompassVec{128, 128}, false));
    EXPECT_EQ(ai.HoverButton(), COMPASS_AI_NONE);
}

// Each button is drawn where its sector is: the middle of its drawn square
// (frame coordinates, upwards) hits that button, the clear button's the
// clear button; all sit over the top of the disc square.
TEST_F(CompassAIControlTest, ButtonsAreDrawnOverTheirSectors) {
    s_heroes = 3;
    const float side = 256, height = 1.1f * side;
    CCompassAIControl ai(side);
    // The bound is inclusive because the index COMPASS_AI_BUTTONS asks for the clear button's
    // square.
    for (uint32_t b = 0; b <= COMPASS_AI_BUTTONS; ++b) {
        float rect[4];
        ai.ButtonRect(b, height, rect);
        EXPECT_FLOAT_EQ(rect[2] - rect[0], 64) << b;
        EXPECT_FLOAT_EQ(rect[3] - rect[1], 64) << b;
        // Upwards from the bottom of a frame 281.6 high, the disc's centre is at 281.6 - 128 =
        // 153.6. A middle at 260 would become 21.6 for the hit test, which is why the height is
        // subtracted below.
        EXPECT_GT(rect[1], height - side / 2) << "in the upper half: " << b;
        // The hit test measures downwards from the frame's top-left corner.
        const CompassVec middle{(rect[0] + rect[2]) / 2, height - (rect[1] + rect[3]) / 2};
        bool onClear = false;
        const uint32_t hit = ai.HitTest(middle, true, &onClear, nullptr);
        if (b < COMPASS_AI_BUTTONS) {
            EXPECT_EQ(hit, b);
        } else {
            EXPECT_EQ(hit, COMPASS_AI_NONE);
            EXPECT_TRUE(onClear);
        }
    }
}

}  // namespace
