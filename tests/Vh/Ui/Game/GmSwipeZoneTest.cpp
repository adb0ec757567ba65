// The camera swipe zone on the frame harness: touches from the OS records
// and frame ticks; the zone's notifications as its parent receives them.
#include "Vh/Ui/Game/GmSwipeZone.h"

#include "Engine/Controls/CtlGesture.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameTouch.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_notes;

// The zone's own notifications (the default procedure's below 7 are not
// its), points rounded; y in frame coordinates (up).
uint32_t RecorderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        const auto* t = reinterpret_cast<const GmSwipeTouch*>(n->notifyData);
        if (n->notifyId >= GM_SWIPE_NOTIFY_BEGAN && t) {
            char line[96];
            std::snprintf(line, sizeof(line), "%u %u %.0f,%.0f", n->notifyId, t->id,
                          double(t->point[0]), double(t->point[1]));
            s_notes.emplace_back(line);
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmSwipeZone : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_notes.clear();
        Run([this] {
            CtlGestureResetConfig();
            m_parent = FrameCreate(0, 0, 77, RecorderProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_zone = FrameCreate(m_parent, 0, 12, GmSwipeZoneProc, 0, u"CameraSwipeZone");
            FrameSetRect(m_zone, offset, size);
            FrameLayoutPass();
        });
    }
    void TearDown() override {
        Run([this] {
            if (FrameIsValid(m_parent))
                FrameDestroy(m_parent);
            CtlGestureResetConfig();
        });
        s_notes.clear();
        CFrameHarness::TearDown();
    }
    // The game view's configuration: only the tap tracker starts drags.
    void Configure(uint32_t physical) {
        Run([&] {
            const CtlSwipeConfig config{
                std::numeric_limits<float>::infinity(), 3, 0.75f, 6, 1.25f, physical};
            const float scales[2] = {1000, 500};
            GmSwipeZoneConfigure(m_zone, config, scales);
        });
    }
    std::vector<std::string> Notes() {
        Settle();
        return s_notes;
    }
    // Well past the hold time (the frame clock smooths the ticks).
    void Hold() {
        for (int i = 0; i < 10; ++i)
            Tick(50);
    }

    FrameId m_parent = 0;
    FrameId m_zone = 0;
};

TEST_F(GmSwipeZone, TapHoldAndDragNotifications) {
    Configure(0);
    // A quick touch that does not move the drag distance: began and tap.
    Touch(OS_MSG_TOUCH_DOWN, 1, 100, 100);
    Tick(20);
    Touch(OS_MSG_TOUCH_MOVE, 1, 102, 101);
    Touch(OS_MSG_TOUCH_UP, 1, 102, 101);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"7 1 100,667", "8 1 100,667"}));
    // Held still for the hold time: a drag from the start, ended on release.
    s_notes.clear();
    Touch(OS_MSG_TOUCH_DOWN, 2, 200, 150);
    Hold();
    Touch(OS_MSG_TOUCH_UP, 2, 200, 150);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"7 2 200,617", "9 2 200,617", "11 2 200,617"}));
    // Moved past the drag distance: a drag at the new place; each move
    // while dragging reports its step times the scales, also a zero one.
    s_notes.clear();
    Touch(OS_MSG_TOUCH_DOWN, 3, 300, 300);
    Touch(OS_MSG_TOUCH_MOVE, 3, 304, 300);
    Touch(OS_MSG_TOUCH_MOVE, 3, 305, 302);
    Touch(OS_MSG_TOUCH_MOVE, 3, 305, 302);
    Touch(OS_MSG_TOUCH_UP, 3, 305, 302);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"7 3 300,467", "9 3 304,467", "10 3 5000,-1000",
                                                 "10 3 0,0", "11 3 300,467"}));
}

TEST_F(GmSwipeZone, OneTouchAtATime) {
    Configure(0);
    Touch(OS_MSG_TOUCH_DOWN, 4, 10, 10);
    Touch(OS_MSG_TOUCH_DOWN, 5, 50, 50);
    Touch(OS_MSG_TOUCH_MOVE, 5, 90, 90);
    Touch(OS_MSG_TOUCH_UP, 5, 90, 90);
    Touch(OS_MSG_TOUCH_UP, 4, 10, 10);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"7 4 10,757", "8 4 10,757"}))
        << "the second finger passes to the frames below";
}

TEST_F(GmSwipeZone, CancelWhilePressedReportsATap) {
    Configure(0);
    Touch(OS_MSG_TOUCH_DOWN, 6, 40, 60);
    Settle();
    Run([] {
        // The OS takes the touch away.
        const EventTouchPayload cancel{6, 0, 0, 0, 0};
        FrameInputEvent(EVENT_TOUCH_CANCEL, &cancel, sizeof(cancel));
    });
    Touch(OS_MSG_TOUCH_UP, 6, 40, 60);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"7 6 40,707", "8 6 40,707"}))
        << "one tap at the start; the late release of the same finger adds nothing";
}

TEST_F(GmSwipeZone, PhysicalUnitsFollowTheWindowsShortSide) {
    // The 768-pixel short side at these dots per inch is 3, about 4.5
    // (4.49) and 6 inches: one swipe unit is 0.75, about 1 (0.9985) and
    // 1.25 inches there, so a step of 96 pixels is 96 / dpi inches over
    // that unit, times the scale 1000.
    struct Case {
        int32_t dpi;
        float expectX;
    };
    const Case cases[] = {{256, 500.0f}, {171, 562.2f}, {128, 600.0f}};
    for (const Case& c : cases) {
        s_notes.clear();
        Dpi(c.dpi, c.dpi);
        Settle();
        Configure(1);
        Touch(OS_MSG_TOUCH_DOWN, 1, 100, 100);
        Hold();
        Touch(OS_MSG_TOUCH_MOVE, 1, 196, 100);
        Touch(OS_MSG_TOUCH_UP, 1, 196, 100);
        const std::vector<std::string> notes = Notes();
        ASSERT_EQ(notes.size(), 4u) << c.dpi;
        float x = 0, y = 0;
        ASSERT_EQ(std::sscanf(notes[2].c_str(), "10 1 %g,%g", &x, &y), 2) << notes[2];
        EXPECT_NEAR(x, c.expectX, 1.0) << c.dpi << " dpi";
        EXPECT_EQ(y, 0) << c.dpi << " dpi";
    }
}

TEST_F(GmSwipeZone, PhysicalUnitsOnALargeWindow) {
    // At 96 dots per inch the 1024 x 768 window's short side is 8 inches:
    // one swipe unit is 1.25 inches, a step of 96 pixels 0.8 units.
    Dpi(96, 96);
    Settle();
    Configure(1);
    Touch(OS_MSG_TOUCH_DOWN, 1, 100, 100);
    Hold();
    Touch(OS_MSG_TOUCH_MOVE, 1, 196, 100);
    Touch(OS_MSG_TOUCH_UP, 1, 196, 100);
    const std::vector<std::string> notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(notes[2].c_str(), "10 1 %g,%g", &x, &y), 2) << notes[2];
    EXPECT_NEAR(x, 800, 1.0);
    EXPECT_EQ(y, 0);
}

}  // namespace
