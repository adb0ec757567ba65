// The virtual joystick: which pointer owns the stick (mouse and touch, a
// second press ignored), the shaped output over a table of drags, the
// direction capped at the rim while the drag itself is summed whole, and
// the stick's appearance and removal announced to the owner.
#include "Vh/Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameTouch.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the owner heard: "stick 1", "stick 0", "out DX DY OX OY".
std::vector<std::string>& JoystickHeard() {
    static std::vector<std::string> s_heard;
    return s_heard;
}

uint32_t JoystickOwnerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == GM_CTL_JOYSTICK_NOTIFY_STICK) {
            JoystickHeard().push_back("stick " + std::to_string(notify->notifyData));
            return 0;
        }
        if (notify->notifyId == GM_CTL_JOYSTICK_NOTIFY_OUTPUT) {
            const auto* out = reinterpret_cast<const GmCtlJoystickOutput*>(notify->notifyData);
            char text[96];
            std::snprintf(text, sizeof(text), "out %.3f %.3f %.3f %.3f", double(out->directionX),
                          double(out->directionY), double(out->outputX), double(out->outputY));
            JoystickHeard().push_back(text);
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmCtlVirtualJoystick : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        JoystickHeard().clear();
    }
    void TearDown() override {
        Run([this] {
            if (owner)
                FrameDestroy(owner);
            owner = area = 0;
        });
        JoystickHeard().clear();
        CFrameHarness::TearDown();
        // Other tests of this binary (the map view's) end the I/O layer: no
        // context is left running to them.
        CGameThread::Stop();
    }
    // The owner over the whole window with the area filling it.
    void Make(const GmCtlJoystickResponse* response, bool mouseInput) {
        Run([&] {
            owner = FrameCreate(0, 0, 1, JoystickOwnerProc, 0, u"Owner");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(owner, offset, size);
            area = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 2, GmCtlVirtualJoystickProc,
                               reinterpret_cast<uintptr_t>(response), u"Joystick");
            if (mouseInput)
                FrameSendMsg(area, GM_CTL_JOYSTICK_MSG_INPUT, 1, 0);
        });
        Tick(16);
    }
    FrameId Stick() {
        FrameId stick = 0;
        Run([&] { stick = area ? FrameGetChild(area, 1) : 0; });
        return stick;
    }
    // Hands the stick a move record with the change (dx, dy).
    void Drag(float dx, float dy) {
        Run([&] {
            FrameMsgMouse record{};
            record.x = dx;
            record.y = dy;
            FrameSendMsg(FrameGetChild(area, 1), GM_CTL_JOYSTICK_MSG_INPUT,
                         reinterpret_cast<uintptr_t>(&record), 0);
        });
    }
    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        Run([&] { heard.swap(JoystickHeard()); });
        return heard;
    }

    FrameId owner = 0;
    FrameId area = 0;
};

TEST_F(GmCtlVirtualJoystick, MouseOwnsTheStickUntilItsButtonGoesUp) {
    Make(nullptr, true);
    Move(200, 300);
    Down(OS_MOUSE_LEFT);
    Tick(16);
    ASSERT_NE(Stick(), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"stick 1"}));
    // The stick is 60 x 60 centred on the press.
    const FrameId stick = Stick();
    Run([&] {
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(stick, rect, client, clip);
        EXPECT_FLOAT_EQ(rect[2] - rect[0], 60.0f);
        EXPECT_FLOAT_EQ(rect[3] - rect[1], 60.0f);
    });
    // Another button neither makes a second stick nor removes this one.
    Down(OS_MOUSE_RIGHT);
    Up(OS_MOUSE_RIGHT);
    Tick(16);
    EXPECT_NE(Stick(), 0u);
    EXPECT_TRUE(Heard().empty());
    Up(OS_MOUSE_LEFT);
    Tick(16);
    EXPECT_EQ(Stick(), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"stick 0"}));
}

TEST_F(GmCtlVirtualJoystick, MouseMotionWhileHeldMovesTheKnob) {
    Make(nullptr, true);
    Move(400, 400);
    Down();
    Tick(16);
    ASSERT_NE(Stick(), 0u);
    Heard();
    // The held button locks the pointer: the motion reaches the stick.
    Move(415, 400);
    Tick(16);
    const std::vector<std::string> heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().substr(0, 9), "out 0.500");
    Up();
    Tick(16);
    EXPECT_EQ(Stick(), 0u);
}

TEST_F(GmCtlVirtualJoystick, WithoutInputPointerTheMouseIsIgnored) {
    Make(nullptr, false);
    Move(200, 300);
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(Stick(), 0u);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(GmCtlVirtualJoystick, FirstTouchOwnsTheStickASecondIsIgnored) {
    Make(nullptr, false);
    Script("touch down 1 200 300; tick 16");
    ASSERT_NE(Stick(), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"stick 1"}));
    // The second touch neither moves nor removes the stick.
    Script("touch down 2 500 300; touch move 2 530 300; touch up 2 530 300; tick 16");
    EXPECT_NE(Stick(), 0u);
    EXPECT_TRUE(Heard().empty());
    // The owner's moves reach the stick as changes from its last position.
    Script("touch move 1 215 300; touch move 1 230 300; tick 16");
    const std::vector<std::string> moved = Heard();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].substr(0, 9), "out 0.500");
    EXPECT_EQ(moved[1].substr(0, 9), "out 1.000");
    Script("touch up 1 230 300; tick 16");
    EXPECT_EQ(Stick(), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"stick 0"}));
}

TEST_F(GmCtlVirtualJoystick, ResponseOverDrags) {
    struct Case {
        uint32_t mode;
        float exponent;
        std::vector<std::pair<float, float>> drags;
        const char* last;
    };
    const Case cases[] = {
        // Mode 1: the direction scaled by its length cubed.
        {1, 3.0f, {{15, 0}}, "out 0.500 0.000 0.062 0.000"},
        {1, 3.0f, {{0, -15}}, "out 0.000 -0.500 0.000 -0.062"},
        {1, 2.0f, {{15, 0}}, "out 0.500 0.000 0.125 0.000"},
        {1, 3.0f, {{30, 1}}, "out 0.999 0.033 0.999 0.033"},
        // Beyond the rim the direction stays at length 1.
        {1, 3.0f, {{90, 0}}, "out 1.000 0.000 1.000 0.000"},
        {1, 3.0f, {{60, 1}, {-20, 1}}, "out 0.999 0.050 0.999 0.050"},
        // A change of 0 on one axis still counts on the other.
        {1, 3.0f, {{15, 0}, {0, 0}, {0, 15}}, "out 0.500 0.500 0.177 0.177"},
        // Back within the rim after the summed drag comes back.
        {1, 3.0f, {{60, 0}, {-45, 0}}, "out 0.500 0.000 0.062 0.000"},
        // Any other mode: the output is the direction.
        {0, 3.0f, {{15, 0}}, "out 0.500 0.000 0.500 0.000"},
        {0, 3.0f, {{90, 0}}, "out 1.000 0.000 1.000 0.000"},
        // Too small to count.
        {1, 3.0f, {{0.05f, 0}}, "out 0.002 0.000 0.000 0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        const GmCtlJoystickResponse response = {c.mode, c.exponent};
        Make(&response, true);
        Move(400, 400);
        Down();
        Tick(16);
        ASSERT_NE(Stick(), 0u);
        Heard();
        for (const auto& [dx, dy] : c.drags)
            Drag(dx, dy);
        const std::vector<std::string> heard = Heard();
        ASSERT_EQ(heard.size(), c.drags.size());
        EXPECT_EQ(heard.back(), c.last);
        Up();
        Tick(16);
        Run([&] {
            FrameDestroy(owner);
            owner = area = 0;
        });
        Heard();
    }
}

TEST_F(GmCtlVirtualJoystick, DefaultResponseIsModeOneCubed) {
    Make(nullptr, true);
    Move(400, 400);
    Down();
    Tick(16);
    Heard();
    Drag(15, 0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"out 0.500 0.000 0.062 0.000"}));
}

}  // namespace
