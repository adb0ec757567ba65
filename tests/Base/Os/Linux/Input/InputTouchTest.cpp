// Touch slots: small stable numbers, reused lowest first; SDL finger events.
#include "tests/Base/Os/Linux/Input/InputTestUtil.h"

#include <gtest/gtest.h>

using InputTest::Pack;

namespace {

// Position 0, 0 and mappable by default, so that a case spells out only what it checks. The values
// are passed by position, so their order here must follow the fields of OsTouchPoint.
OsTouchPoint Point(uint32_t flags, int64_t id, int32_t x = 0, int32_t y = 0, bool mapped = true) {
    return OsTouchPoint{flags, id, x, y, mapped};
}

class OsInputTouchTest : public ::testing::Test {
protected:
    // The slots and the queue outlive a test; without the reset a finger left down by an earlier
    // one would hold slot 0, and the slot numbers expected below would shift.
    void SetUp() override {
        OsInputReset();
    }
    void TearDown() override {
        OsInputReset();
        InputTest::SdlStop();
    }
    // The queued touch messages as {message, slot} pairs.
    static std::vector<std::pair<uint32_t, uint32_t>> Queued() {
        // Looks at the messages by index without taking them out, so a test can still read the
        // lParam of entry 0 afterwards.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (unsigned i = 0; i < OsInputQueueCount(); ++i)
            out.emplace_back(OsInputQueueAt(i)->message, OsInputQueueAt(i)->wParam);
        return out;
    }
};

TEST_F(OsInputTouchTest, SlotsAreReusedLowestFirst) {
    // Finger 100 takes slot 0 and finger 200 slot 1. Lifting 100 frees slot 0, so finger 300 gets
    // 0 and not 2, while 200 keeps slot 1 for its move.
    const OsTouchPoint points[] = {
        Point(OS_TOUCH_DOWN, 100, 5, -6), Point(OS_TOUCH_DOWN, 200), Point(OS_TOUCH_UP, 100),
        Point(OS_TOUCH_DOWN, 300),        Point(OS_TOUCH_MOVE, 200),
    };
    // The result is 1 for the whole batch, not the number of points.
    EXPECT_EQ(OsInputTouch(1, points, 5), 1u);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Queued(), (std::vector<P>{{OS_WM_TOUCH_DOWN, 0},
                                        {OS_WM_TOUCH_DOWN, 1},
                                        {OS_WM_TOUCH_UP, 0},
                                        {OS_WM_TOUCH_DOWN, 0},
                                        {OS_WM_TOUCH_MOVE, 1}}));
    // The y of -6 fills the high half as 0xFFFA, which makes the value 0xFFFA0005.
    EXPECT_EQ(OsInputQueueAt(0)->lParam, Pack(5, -6));
    EXPECT_EQ(OsInputTouchSlotCount(), 2u);
}

TEST_F(OsInputTouchTest, UnknownFingersAndUnmappedPointsAreSkipped) {
    // Finger 7 never went down, so its points find no slot. Finger 8 silently holds slot 0, which
    // is why finger 9 reports slot 1.
    const OsTouchPoint points[] = {
        Point(OS_TOUCH_UP, 7),
        Point(OS_TOUCH_MOVE, 7),
        Point(0, 7),
        // Not mappable: the slot is still taken and freed, but nothing is queued.
        Point(OS_TOUCH_DOWN, 8, 0, 0, false),
        Point(OS_TOUCH_MOVE, 8, 0, 0, false),
        Point(OS_TOUCH_DOWN, 9),
    };
    EXPECT_EQ(OsInputTouch(1, points, 6), 1u);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Queued(), (std::vector<P>{{OS_WM_TOUCH_DOWN, 1}}));
    EXPECT_TRUE(OsInputTouchSlotActive(0));
    // An unmapped lift must still free the slot, or it would stay taken for good.
    const OsTouchPoint up = Point(OS_TOUCH_UP, 8, 0, 0, false);
    OsInputTouch(1, &up, 1);
    EXPECT_FALSE(OsInputTouchSlotActive(0));
    EXPECT_EQ(OsInputTouch(1, points, 0), 0u);
}

// SDL gives finger positions as fractions of the window, 0 to 1, not as pixels. SDL_PushEvent
// copies the event, so a local one will do.
void PushFinger(uint32_t type, SDL_FingerID finger, float x, float y, uint32_t windowId,
                SDL_TouchID touch = 1) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = touch;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.windowID = windowId;
    SDL_PushEvent(&event);
}

TEST_F(OsInputTouchTest, FingerEventsBecomeTouchRecords) {
    InputTest::Drain();
    uint32_t window = InputTest::WindowId();
    PushFinger(SDL_FINGERDOWN, 41, 0.5f, 0.25f, window);
    PushFinger(SDL_FINGERDOWN, 42, 0.0f, 0.0f, window);
    PushFinger(SDL_FINGERMOTION, 42, 0.1f, 0.1f, window);
    PushFinger(SDL_FINGERUP, 41, 0.5f, 0.25f, window);
    PushFinger(SDL_FINGERDOWN, 43, 0.5f, 0.5f, window, SDL_MOUSE_TOUCHID);  // from the mouse
    InputTest::PumpAll();
    auto records = InputTest::ReadAll();
    // Five events give four records: the one with SDL's mouse touch id is dropped.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, OS_MSG_TOUCH_DOWN);
    // In the 640 x 480 window 0.5 * 640 is 320 and 0.25 * 480 is 120; the move further down gives
    // 0.1 * 640 = 64.
    EXPECT_EQ(records[0].x, 320);
    EXPECT_EQ(records[0].y, 120);
    EXPECT_EQ(records[0].value, 0u);
    EXPECT_EQ(records[1].value, 1u);
    EXPECT_EQ(records[2].kind, OS_MSG_TOUCH_MOVE);
    EXPECT_EQ(records[2].x, 64);
    EXPECT_EQ(records[2].value, 1u);
    EXPECT_EQ(records[3].kind, OS_MSG_TOUCH_UP);
    EXPECT_EQ(records[3].value, 0u);
    PushFinger(SDL_FINGERUP, 42, 0.0f, 0.0f, window);
    InputTest::Drain();
}

}  // namespace
