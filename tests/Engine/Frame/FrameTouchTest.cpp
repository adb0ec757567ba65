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

class FrameTouchRouting : public CFrameHarness {
protected:
    // A takes touches; C is A's child that takes none; B is beside A.
    void MakeFrames() {
        Run([&] {
            a = Place(0, u"A", CFrameLog::ClassA(), 100, 100, 200, 200);
            b = Place(0, u"B", CFrameLog::ClassB(), 400, 100, 200, 200);
            c = Place(a, u"C", CFrameLog::ClassC(), 10, 10, 40, 40);
            FrameSetTouchFlags(a, FRAME_TOUCH_ENABLE, 0);
        });
        Tick(16);
        CFrameLog::Take();
    }
    static FrameId Place(FrameId parent, const char16_t* name, FrameProcFn proc, float x, float y,
                         float w, float h) {
        const FrameId id = FrameCreate(parent, 0, 0, proc, 0, name);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
    void Finger(uint32_t kind, uint32_t index, const char16_t* name) {
        int32_t x = 0, y = 0;
        WindowCentre(name, &x, &y);
        Touch(kind, index, x, y);
    }
    Lines Take() {
        Settle();
        Lines lines =
            CFrameLog::Take({FRAME_MSG_TOUCH_DOWN, FRAME_MSG_TOUCH_UP, FRAME_MSG_TOUCH_CANCEL,
                             FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP});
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
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A TOUCH_UP index=0 inside=0 up=0 held=0", "A MOUSE_UP button=0 inside=1 held=0"}));
    Run([&] { FrameSetTouchFlags(a, FRAME_TOUCH_MULTI, 0); });
    Finger(OS_MSG_TOUCH_DOWN, 0, u"A");
    Finger(OS_MSG_TOUCH_DOWN, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 1, u"A");
    Finger(OS_MSG_TOUCH_UP, 0, u"A");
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
    EXPECT_EQ(
        Take(),
        (Lines{"C MOUSE_DOWN button=0 inside=1 held=1", "A TOUCH_DOWN index=0 inside=1 up=1 held=1",
               "A TOUCH_UP index=0 inside=0 up=1 held=0", "C MOUSE_UP button=0 inside=1 held=0"}));
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t,
                                                     uintptr_t p2, bool*) -> uint32_t {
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
    Settle();
    Run([&] { FrameDestroy(a); });
    Finger(OS_MSG_TOUCH_UP, 0, u"B");
    // The pointer's held button is withdrawn first, then the touch.
    EXPECT_EQ(
        Take(),
        (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1", "A MOUSE_DOWN button=0 inside=1 held=1",
               "A MOUSE_UP button=0 inside=0 held=0", "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
    Run([&] {
        const EventTouchPayload bad{40, 0.5f, 0.5f, 0, 0};
        FrameInputEvent(EVENT_TOUCH_DOWN, &bad, sizeof(bad));
    });
    EXPECT_EQ(Take(), Lines{});
}

}  // namespace
