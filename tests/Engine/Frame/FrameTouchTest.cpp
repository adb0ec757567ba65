// Touch routing through the UI harness: OS touch records become touch
// messages to the frames that take them and, for the primary touch, the
// left button of the pointer.
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameTouch.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Posts touch records through the harness and compares the frames' logged messages with exact
// lines of text. A test calls MakeFrames once, then Finger or Touch to press, move and lift, and
// Take to let the queue run and collect the log. Take empties the log, so its expected lines cover
// what happened since the previous Take or since MakeFrames. The frame ids are 0 until MakeFrames
// has run. Where messages carry too little for the log, a test installs a reaction on class A.
class FrameTouchRouting : public CFrameHarness {
protected:
    // A takes touches; C is A's child that takes none; B is beside A.
    void MakeFrames() {
        Run([&] {
            a = Place(0, u"A", CFrameLog::ClassA(), 100, 100, 200, 200);
            b = Place(0, u"B", CFrameLog::ClassB(), 400, 100, 200, 200);
            c = Place(a, u"C", CFrameLog::ClassC(), 10, 10, 40, 40);
            // Touch handling is switched on for A alone; B and C keep the default, so a touch on C
            // has to find its taker further up.
            FrameSetTouchFlags(a, FRAME_TOUCH_ENABLE, 0);
        });
        Tick(16);
        // Throws away what creating and laying out the frames logged, so that a test's first Take
        // starts with its own touches.
        CFrameLog::Take();
    }
    static FrameId Place(FrameId parent, const char16_t* name, FrameProcFn proc, float x, float y,
                         float w, float h) {
        const FrameId id = FrameCreate(parent, 0, 0, proc, 0, name);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
    // Looks up the named frame's centre at each call, so the frame must still exist: once A is
    // destroyed, a test lifts the finger over B instead.
    void Finger(uint32_t kind, uint32_t index, const char16_t* name) {
        int32_t x = 0, y = 0;
        WindowCentre(name, &x, &y);
        Touch(kind, index, x, y);
    }
    Lines Take() {
        // Posted records are worked off before the log is read; without this the last messages
        // could be missing from the comparison.
        Settle();
        Lines lines =
            CFrameLog::Take({FRAME_MSG_TOUCH_DOWN, FRAME_MSG_TOUCH_UP, FRAME_MSG_TOUCH_CANCEL,
                             FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP});
        // Cuts each line's first word and the space after it. A line without a space stays whole:
        // npos + 1 wraps to 0 and nothing is erased.
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    }
    FrameId a = 0, b = 0, c = 0;
};

TEST_F(FrameTouchRouting, ASecondFingerNeedsTheMultiFlag) {
    MakeFrames();
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Finger(OS_MSG_TOUCH_DOWN, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
    // Finger 1 leaves no line at all, neither for its press nor for its release, and finger 0
    // keeps the button throughout.
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A TOUCH_UP index=0 inside=0 up=0 held=0", "A MOUSE_UP button=0 inside=1 held=0"}));
    // Adds to the flags already set: A still takes touches afterwards without FRAME_TOUCH_ENABLE
    // being passed again.
    Run([&] { FrameSetTouchFlags(a, FRAME_TOUCH_MULTI, 0); });
    Tick(500);  // no double tap
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Finger(OS_MSG_TOUCH_DOWN, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
    // held is a mask with one bit per touch index: finger 0 gives 1, finger 1 adds 2 to make 3,
    // and lifting finger 1 leaves 1. The button follows finger 0 alone.
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A TOUCH_DOWN index=1 inside=1 up=0 held=3",
               "A TOUCH_UP index=1 inside=0 up=0 held=1", "A TOUCH_UP index=0 inside=0 up=0 held=0",
               "A MOUSE_UP button=0 inside=1 held=0"}));
}

TEST_F(FrameTouchRouting, TouchesPassUpAndAHandledTouchIsNoClick) {
    MakeFrames();
    Finger(OS_MSG_TOUCH_DOWN, 0, u"C");
    Finger(OS_MSG_TOUCH_UP, 0, u"C");
    // The two routes part here: the button goes to C, the frame under the finger, while the touch
    // climbs to A and arrives with up=1.
    EXPECT_EQ(
        Take(),
        (Lines{"C MOUSE_DOWN button=0 inside=1 held=1", "A TOUCH_DOWN index=0 inside=1 up=1 held=1",
               "A TOUCH_UP index=0 inside=0 up=1 held=0", "C MOUSE_UP button=0 inside=1 held=0"}));
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t,
                                                     uintptr_t p2, bool*) -> uint32_t {
        // Writing 1 through p2 marks the press as handled, which suppresses the button's press and
        // also its later release.
        if (hdr->msgId == FRAME_MSG_TOUCH_DOWN)
            *reinterpret_cast<uint32_t*>(p2) = 1;
        return 0;
    };
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
    EXPECT_EQ(Take(), (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1",
                             "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
}

TEST_F(FrameTouchRouting, AFrameDestroyedWithAFingerDownGetsTheTouchUpFirst) {
    MakeFrames();
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    // The press must have reached A before the destruction, or there would be no held touch and
    // button to withdraw.
    Settle();
    Run([&] { FrameDestroy(a); });
    Finger(OS_MSG_TOUCH_UP, 0, u"B");
    // The pointer's held button is withdrawn first, then the touch.
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A MOUSE_UP button=0 inside=0 held=0", "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
    Run([&] {
        // Sent straight to FrameInputEvent, past the OS records; a payload that starts with 40
        // must reach no frame.
        const EventTouchPayload bad{40, 0.5f, 0.5f, 0, 0};
        FrameInputEvent(EVENT_TOUCH_DOWN, &bad, sizeof(bad));
    });
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(FrameTouchRouting, ASecondTapWithinHalfASecondIsADoubleClick) {
    MakeFrames();
    const Lines single = {
        "A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
        "A TOUCH_UP index=0 inside=0 up=0 held=0", "A MOUSE_UP button=0 inside=1 held=0"};
    Lines twice = single;
    // A double tap differs from a single one in the button's press line only; the touch lines and
    // the release stay the same.
    twice[1] += " double";
    auto tap = [&](uint32_t index) {
        Finger(OS_MSG_TOUCH_DOWN, index, u"A");
        Finger(OS_MSG_TOUCH_UP, index, u"A");
    };
    tap(0);
    EXPECT_EQ(Take(), single);
    Tick(499);  // the tap's start is what counts
    tap(0);
    EXPECT_EQ(Take(), twice);
    // The limit is exclusive: 499 ms after the earlier tap still made a double click, 500 ms makes
    // a single one.
    Tick(500);
    tap(0);
    EXPECT_EQ(Take(), single);
    // Another finger is no second tap.
    Tick(100);
    // With no other finger down, index 1 is the primary touch and drives button 0; its held mask
    // is 2, the bit of index 1.
    tap(1);
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=1 inside=1 up=0 held=2", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A TOUCH_UP index=1 inside=0 up=0 held=0", "A MOUSE_UP button=0 inside=1 held=0"}));
}

TEST_F(FrameTouchRouting, ACapturedPrimaryTouchMovesThePointerByTheScale) {
    MakeFrames();
    std::vector<float> motion;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                      uintptr_t, bool*) {
        if (hdr->msgId == FRAME_MSG_MOUSE_MOVE_RELATIVE) {
            const auto* msg = reinterpret_cast<const FrameMsgMouse*>(p1);
            motion.push_back(msg->x);
        }
        return 0u;
    };
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"A", &x, &y));
    Touch(OS_MSG_TOUCH_DOWN, 0, x, y);
    Settle();
    // Not the primary touch's index: no capture.
    Run([] { FrameCaptureMouseButton(1); });
    Touch(OS_MSG_TOUCH_MOVE, 0, x + 10, y);
    Settle();
    EXPECT_TRUE(motion.empty());
    Run([] {
        FrameCaptureMouseButton(0);
        FrameSetTouchRelativeScale(0.5f);
    });
    // The finger was last at x + 10, so this is a move of 40 pixels at scale 0.5; the later one,
    // from x + 50 to x + 150, is 100 pixels at 0.01.
    Touch(OS_MSG_TOUCH_MOVE, 0, x + 50, y);
    Settle();
    Run([] { FrameSetTouchRelativeScale(0.0f); });  // raised to 0.01
    Touch(OS_MSG_TOUCH_MOVE, 0, x + 150, y);
    Settle();
    ASSERT_EQ(motion.size(), 2u);
    // Comparing the two motions cancels the factor from pixels to message units: (100 * 0.01) /
    // (40 * 0.5) = 1 / 20 = 0.05.
    EXPECT_NEAR(motion[1] / motion[0], 100.0f * 0.01f / (40.0f * 0.5f), 1e-3f);
    EXPECT_GT(motion[0], 0.0f);
    // The release ends the capture: the next touch moves the pointer again.
    Touch(OS_MSG_TOUCH_UP, 0, x + 150, y);
    Touch(OS_MSG_TOUCH_DOWN, 0, x, y);
    Touch(OS_MSG_TOUCH_MOVE, 0, x + 10, y);
    Touch(OS_MSG_TOUCH_UP, 0, x + 10, y);
    Settle();
    // The second touch also moved by 10 pixels, yet added no relative motion, so the count stays
    // at the two captured moves.
    EXPECT_EQ(motion.size(), 2u);
}

TEST_F(FrameTouchRouting, CancellingTheTouchButtonReleasesItWithoutAClick) {
    MakeFrames();
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Finger(OS_MSG_TOUCH_DOWN, 1, u"B");
    Settle();
    Run([] { FrameCancelTouchButton(1); });  // not the primary touch
    Run([] { FrameCancelTouchButton(0); });
    // Lifting the finger after the cancel brings A its TOUCH_UP but no second MOUSE_UP, as the
    // button is already released.
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
    Finger(OS_MSG_TOUCH_UP, 1, u"B");
    // The frame keeps its touch; the button goes outside, once.
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A MOUSE_UP button=0 inside=0 held=0", "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
    Run([] { EXPECT_EQ(FrameGetInputMode(), FRAME_INPUT_TOUCH); });
}

TEST_F(FrameTouchRouting, TheMouseTakingOverReleasesTheTouchButton) {
    MakeFrames();
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Settle();
    Run([] { EXPECT_EQ(FrameGetInputMode(), FRAME_INPUT_TOUCH); });
    // A mouse press on B: A's touch-held button is released first, outside.
    Click(u"B");
    // The finger outlives the takeover: its release still reaches A as a touch, without a button
    // message, and does not switch the input mode back to touch.
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A MOUSE_UP button=0 inside=0 held=0", "B MOUSE_DOWN button=0 inside=1 held=1",
               "B MOUSE_UP button=0 inside=1 held=0", "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
    Run([] { EXPECT_EQ(FrameGetInputMode(), FRAME_INPUT_MOUSE); });
}

}  // namespace
