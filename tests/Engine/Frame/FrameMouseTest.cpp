// Mouse routing through the UI harness: OS pointer records become events and
// then pointer, focus and drag messages to the frames that should get them.
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class FrameMouseRouting : public CFrameHarness {
protected:
    // Frames A and B side by side and C, a small frame in A's lower-left
    // corner, placed by a tick. Ids 2, 3, 4.
    void MakeFrames(uint32_t cStyles = 0) {
        Run([&] {
            a = Place(0, u"A", CFrameLog::ClassA(), 100, 100, 200, 200);
            b = Place(0, u"B", CFrameLog::ClassB(), 400, 100, 200, 200);
            c = Place(0, u"C", CFrameLog::ClassC(), 100, 100, 40, 40, cStyles);
        });
        Tick(16);
        CFrameLog::Take();
    }
    static FrameId Place(FrameId parent, const char16_t* name, FrameProcFn proc, float x, float y,
                         float w, float h, uint32_t styles = 0) {
        const FrameId id = FrameCreate(parent, styles, 0, proc, 0, name);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
    // The pointer, focus and drag lines, without frame ids.
    Lines Take() {
        Settle();
        Lines lines =
            CFrameLog::Take({FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP,
                             FRAME_MSG_MOUSE_FOCUS, FRAME_MSG_DRAG_END, FRAME_MSG_DROP,
                             FRAME_MSG_DRAG_TARGET, FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP});
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    }
    FrameId a = 0, b = 0, c = 0;
};

TEST_F(FrameMouseRouting, APressedButtonStaysWithTheFrameThatGotThePress) {
    MakeFrames();
    // Press on A, move off onto B, release there: A gets the move and the
    // release with inside 0, B nothing.
    Script("hover A; down; hover B; up");
    EXPECT_EQ(Take(), (Lines{"A MOUSE_FOCUS 1", "A MOUSE_MOVE button=0 inside=1 held=0",
                             "A MOUSE_DOWN button=0 inside=1 held=1",
                             "A MOUSE_MOVE button=0 inside=0 held=1",
                             "A MOUSE_UP button=0 inside=0 held=0"}));
    // The first move after the release hands the focus to B.
    Move(MouseX() + 1, MouseY());
    EXPECT_EQ(Take(), (Lines{"A MOUSE_FOCUS 0", "B MOUSE_FOCUS 1",
                             "B MOUSE_MOVE button=0 inside=1 held=0"}));

    // With the left button held on A, a right press over B goes to A (as
    // the focus it gets inside 1).
    Run([&] { FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0); });
    Script("hover A; down 0; hover B; down 2; up 2; up 0");
    Lines lines = Take();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("B MOUSE_DOWN"), std::string::npos) << line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A MOUSE_DOWN button=2 inside=1 held=5"),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "A MOUSE_UP button=0 inside=0 held=0");
}

TEST_F(FrameMouseRouting, HitsFollowTheFlagsTheModalFrameAndTheEnabledState) {
    MakeFrames();
    // A left-only frame (no hover) takes the focus only while pressed.
    Run([&] { FrameSetMouseFlags(b, 0, FRAME_MOUSE_HOVER); });
    Script("hover B");
    EXPECT_EQ(Take(), Lines{});
    Script("down; up");
    Move(MouseX() + 1, MouseY());
    EXPECT_EQ(Take(), (Lines{"B MOUSE_FOCUS 1", "B MOUSE_DOWN button=0 inside=1 held=1",
                             "B MOUSE_UP button=0 inside=1 held=0", "B MOUSE_FOCUS 0"}));

    // A disabled frame takes no focus.
    Run([&] { FrameEnable(a, false); });
    Script("hover A; down; up");
    EXPECT_EQ(Take(), Lines{});
    Run([&] { FrameEnable(a, true); });

    // Nothing below a modal frame is hit, even where it does not cover.
    Run([&] { Place(0, u"M", CFrameLog::ClassD(), 700, 500, 50, 50, FRAME_STYLE_MODAL); });
    Tick(16);
    CFrameLog::Take();
    Script("hover A; down; up");
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(FrameMouseRouting, ExtraButtonsArriveAsKeysAndEscapeClosesTheEphemeralFrame) {
    MakeFrames(FRAME_STYLE_EPHEMERAL);
    Run([&] {
        FrameRegisterKey(b, 110, FRAME_KEY_ANY_MODIFIERS);
        FrameRegisterKey(b, 111, FRAME_KEY_ANY_MODIFIERS);
    });
    Script("hover A; down 3; up 3; down 4; up 4");
    EXPECT_EQ(Take(), (Lines{"A MOUSE_FOCUS 1", "A MOUSE_MOVE button=0 inside=1 held=0",
                             "B KEY_DOWN 110 0 0", "B KEY_UP 110 1 0", "B KEY_DOWN 111 0 0",
                             "B KEY_UP 111 1 0"}));
    // C is ephemeral: a press on B closes it; Escape closes the next one.
    Script("hover B; down; up");
    Settle();
    bool valid = true;
    Run([&] { valid = CMsg::Validate(c); });
    EXPECT_FALSE(valid);
    Run([&] { c = Place(0, u"C", CFrameLog::ClassC(), 100, 100, 40, 40, FRAME_STYLE_EPHEMERAL); });
    Script("key 9");
    Run([&] { valid = CMsg::Validate(c); });
    EXPECT_FALSE(valid);
}

TEST_F(FrameMouseRouting, DragAndDrop) {
    MakeFrames();
    static uint32_t s_accept;
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                     uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            **reinterpret_cast<uint32_t* const*>(p1 + 24) = s_accept;
        return 0;
    };
    Run([&] { FrameSetMouseFlags(b, FRAME_MOUSE_DROP, 0); });
    const uint32_t value = 7;

    // Flag bit 0 clear: the release of the drag button drops on an accepting target.
    s_accept = 1;
    Script("hover A; down");
    Run([&] { FrameBeginDrag(a, 0, 0, 1, &value, sizeof(value)); });
    Script("hover B; up");
    Lines lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "B DROP"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A DRAG_END result=1"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "B DRAG_TARGET 0"), 1);

    // A target leaving the result at 0 gets no drop; the source gets 0.
    s_accept = 0;
    Script("hover A; down");
    Run([&] { FrameBeginDrag(a, 0, 0, 1, nullptr, 0); });
    Script("hover B; up");
    lines = Take();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "B DROP"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A DRAG_END result=0"), lines.end());

    // Flag bit 0 set: the release does not drop; the next press does.
    s_accept = 1;
    Run([&] { FrameBeginDrag(a, 0, FRAME_DRAG_DROP_ON_PRESS, 1, nullptr, 0); });
    Script("hover B; down; up");
    lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "B DROP"), lines.end());
    Script("up");
    Run([&] { EXPECT_FALSE(FrameIsDragging()); });

    // A second drag ends the first with 0; Escape cancels the second.
    Run([&] {
        FrameBeginDrag(a, 0, 0, 1, nullptr, 0);
        FrameBeginDrag(c, 0, 0, 2, nullptr, 0);
    });
    Script("key 9");
    lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A DRAG_END result=0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C DRAG_END result=0"), lines.end());
    Run([&] { EXPECT_FALSE(FrameIsDragging()); });
}

TEST_F(FrameMouseRouting, AHeldButtonIsWithdrawnFromADestroyedFrameAndBadEventsAreIgnored) {
    MakeFrames();
    Script("hover B; down");
    Run([&] { FrameDestroy(b); });
    Script("up");
    EXPECT_EQ(Take(), (Lines{"B MOUSE_FOCUS 1", "B MOUSE_MOVE button=0 inside=1 held=0",
                             "B MOUSE_DOWN button=0 inside=1 held=1",
                             "B MOUSE_UP button=0 inside=0 held=0", "B MOUSE_FOCUS 0"}));
    Run([&] {
        const EventMousePayload bad{9, 0, 0.5f, 0.5f, 0, 0};
        FrameInputEvent(EVENT_MOUSE_DOWN, &bad, sizeof(bad));
        FrameInputEvent(EVENT_MOUSE_DOWN, &bad, 8);
        const EventMousePayload far{0, 0, -40.0f, 1e30f, 0, 0};
        FrameInputEvent(EVENT_MOUSE_MOVE, &far, sizeof(far));
    });
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(FrameMouseRouting, TheMouseTakesThePointerFromTheGamepadCursorAfterASecond) {
    MakeFrames();
    auto buttons = [&] {
        Settle();
        Lines lines = CFrameLog::Take({FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP});
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    };
    auto mode = [&] {
        uint32_t value = 99;
        Run([&] { value = FrameGetInputMode(); });
        return value;
    };
    EXPECT_EQ(mode(), FRAME_INPUT_MOUSE);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"A", &x, &y));
    const float at[2] = {float(x) / 1024.0f, 1.0f - float(y) / 768.0f};  // window units, y up
    Run([&] {
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_DOWN, at[0], at[1], false);
    });
    EXPECT_EQ(buttons(), (Lines{"A MOUSE_DOWN button=0 inside=1 held=1"}));
    EXPECT_EQ(mode(), FRAME_INPUT_GAMEPAD_CURSOR);

    // Within 1,000 ms of the pad's last input a mouse press and release go
    // nowhere; a pad input restarts the second.
    Tick(600);
    Run([] { FrameMouseGamepadInput(); });
    Tick(999);
    Click(u"B");
    EXPECT_EQ(buttons(), Lines{});
    EXPECT_EQ(mode(), FRAME_INPUT_GAMEPAD_CURSOR);

    // After it the mouse takes over: the cursor's held button is released
    // first, at the pointer's last position.
    Tick(1);
    Click(u"B");
    EXPECT_EQ(buttons(),
              (Lines{"A MOUSE_UP button=0 inside=0 held=0", "B MOUSE_DOWN button=0 inside=1 held=1",
                     "B MOUSE_UP button=0 inside=1 held=0"}));
    EXPECT_EQ(mode(), FRAME_INPUT_MOUSE);
}

}  // namespace
