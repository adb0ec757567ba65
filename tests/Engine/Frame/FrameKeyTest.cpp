// Key routing through the UI harness: OS key records become events and then
// key, character and focus messages to the frames that should get them.
#include "Engine/Frame/FrameKey.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Plays scripted key events against three logging frames and compares the messages they receive. A
// test makes the frames, sets focus and registrations inside Run, plays a Script and reads the
// outcome with Keys. The log is shared and reading it empties it, so setup messages are taken and
// dropped before a script whose expected lines leave them out. Each frame has its own class, which
// lets the expected lines name the receiver by letter.
class FrameKeyRouting : public CFrameHarness {
protected:
    // Frames A, B, C (ids 2, 3, 4) of classes A, B, C under the root, each
    // later one drawn above the earlier ones.
    void MakeFrames() {
        Run([this] {
            a = FrameCreate(0, 0, 1, CFrameLog::ClassA(), 0, u"A");
            b = FrameCreate(0, 0, 2, CFrameLog::ClassB(), 0, u"B");
            c = FrameCreate(0, 0, 3, CFrameLog::ClassC(), 0, u"C");
        });
        // Drops what creation logged, so the first Keys call sees only what the test caused.
        CFrameLog::Take();
    }
    // The lines without the frame ids: the class letter names the frame.
    Lines Keys() {
        // Settling comes before the log is read, so that messages still due are in it.
        Settle();
        Lines lines = CFrameLog::Take(
            {FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP, FRAME_MSG_CHAR, FRAME_MSG_KEY_FOCUS});
        // "2 A KEY_DOWN 65 0 0" becomes "A KEY_DOWN 65 0 0". A line without a space stays whole,
        // because npos + 1 wraps to 0.
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    }
    FrameId a = 0, b = 0, c = 0;
};

// One routing rule: the setup that creates the conflict, the keys played and the exact log that
// must follow.
struct RouteCase {
    const char* name;
    // The ids are passed in because the frames are made anew for each route, after this table is
    // built.
    std::function<void(FrameId a, FrameId b, FrameId c)> setup;
    const char* script;
    // A key line holds the key, a number that is 1 for repeats and ordinary releases, and the
    // modifiers held, 2 for Ctrl and 4 for Shift.
    Lines expected;
};

TEST_F(FrameKeyRouting, KeysGoToTheReceiverTheRulesChoose) {
    constexpr uint32_t KEY_A = OS_KEY_A, KEY_F1 = OS_KEY_F1, KEY_SHIFT = OS_KEY_SHIFT;
    const RouteCase cases[] = {
        {"the focus frame beats a plain registration",
         [](FrameId fa, FrameId fb, FrameId) {
             FrameSetKeyFocus(fa);
             FrameRegisterKey(fb, KEY_A, 0);
         },
         "keydown 65; keyup 65",
         {"A KEY_DOWN 65 0 0", "A KEY_UP 65 1 0"}},
        {"a registration with 0x01 beats the focus frame",
         [](FrameId fa, FrameId fb, FrameId) {
             // The same conflict as in the case before; the flag alone moves the key from A to B.
             FrameSetKeyFocus(fa);
             FrameRegisterKey(fb, KEY_A, FRAME_KEY_OVERRIDE_FOCUS);
         },
         "keydown 65; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_UP 65 1 0"}},
        {"F-keys go to a registration before the focus frame",
         [](FrameId fa, FrameId fb, FrameId) {
             FrameSetKeyFocus(fa);
             // The registration is as plain as the one that lost to the focus frame for key 65, so
             // it is the key that changes the outcome.
             FrameRegisterKey(fb, KEY_F1, 0);
         },
         "keydown 32; keyup 32",
         {"B KEY_DOWN 32 0 0", "B KEY_UP 32 1 0"}},
        {"an exact modifier requirement beats 0x04",
         [](FrameId, FrameId fb, FrameId fc) {
             // C registers first and is drawn on top, yet B wins: the modifier match is weighed
             // before the drawing order.
             FrameRegisterKey(fc, KEY_A, FRAME_KEY_ANY_MODIFIERS);
             FrameRegisterKey(fb, KEY_A, 0);
         },
         "keydown 65; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_UP 65 1 0"}},
        {"with Ctrl held only the 0x04 registration matches",
         [](FrameId, FrameId fb, FrameId fc) {
             FrameRegisterKey(fc, KEY_A, FRAME_KEY_ANY_MODIFIERS);
             // Flags of 0 ask for no modifiers, so B drops out while Ctrl is down. The Ctrl key
             // itself is registered by nobody and leaves no line.
             FrameRegisterKey(fb, KEY_A, 0);
         },
         "keydown 1; keydown 65; keyup 65; keyup 1",
         {"C KEY_DOWN 65 0 2", "C KEY_UP 65 1 2"}},
        {"Ctrl registrations need Ctrl",
         [](FrameId, FrameId fb, FrameId) { FrameRegisterKey(fb, KEY_A, FRAME_KEY_CTRL); },
         "keydown 65; keyup 65; keydown 1; keydown 65; keyup 65; keyup 1",
         {"B KEY_DOWN 65 0 2", "B KEY_UP 65 1 2"}},
        {"equal registrations: the frame drawn on top wins",
         [](FrameId, FrameId fb, FrameId fc) {
             FrameRegisterKey(fc, KEY_A, 0);
             FrameRegisterKey(fb, KEY_A, 0);
         },
         "keydown 65; keyup 65",
         {"C KEY_DOWN 65 0 0", "C KEY_UP 65 1 0"}},
        {"a higher layer puts a frame on top",
         [](FrameId, FrameId fb, FrameId fc) {
             FrameRegisterKey(fc, KEY_A, 0);
             FrameRegisterKey(fb, KEY_A, 0);
             // The registrations are made in the same order as in the case before, so the layer
             // decides and not who registered first.
             FrameSetLayer(fb, 2);
         },
         "keydown 65; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_UP 65 1 0"}},
        {"Shift registered alone matches while only Shift is held",
         [](FrameId, FrameId fb, FrameId) { FrameRegisterKey(fb, KEY_SHIFT, 0); },
         "keydown 2; keyup 2",
         {"B KEY_DOWN 2 0 4", "B KEY_UP 2 1 0"}},
        {"auto-repeat reaches the focus frame every time",
         [](FrameId fa, FrameId, FrameId) { FrameSetKeyFocus(fa); },
         "keydown 65; keyrepeat 65; keyup 65",
         {"A KEY_DOWN 65 0 0", "A KEY_DOWN 65 1 0", "A KEY_UP 65 1 0"}},
        {"a registration without 0x10 gets only the first press",
         [](FrameId, FrameId fb, FrameId) { FrameRegisterKey(fb, KEY_A, 0); },
         "keydown 65; keyrepeat 65; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_UP 65 1 0"}},
        {"a registration with 0x10 gets the repeats",
         [](FrameId, FrameId fb, FrameId) { FrameRegisterKey(fb, KEY_A, FRAME_KEY_REPEAT); },
         "keydown 65; keyrepeat 65; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_DOWN 65 1 0", "B KEY_UP 65 1 0"}},
        {"a character follows its key to the focus frame",
         [](FrameId fa, FrameId, FrameId) { FrameSetKeyFocus(fa); },
         "keydown 65; char a; keyup 65",
         {"A KEY_DOWN 65 0 0", "A CHAR 97 0 0", "A KEY_UP 65 1 0"}},
        {"characters during a hot key never reach the focus frame",
         [](FrameId fa, FrameId fb, FrameId) {
             FrameSetKeyFocus(fa);
             // B has no character registration, so the character is dropped and does not fall back
             // to A.
             FrameRegisterKey(fb, KEY_A, FRAME_KEY_OVERRIDE_FOCUS);
         },
         "keydown 65; char a; keyup 65",
         {"B KEY_DOWN 65 0 0", "B KEY_UP 65 1 0"}},
        {"a character registration takes characters from the focus frame",
         [](FrameId fa, FrameId fb, FrameId) {
             FrameSetKeyFocus(fa);
             // Only the character moves to B; key 65 itself still goes to A.
             FrameRegisterCharInput(fb, 0x05);
         },
         "keydown 65; char a; keyup 65",
         {"A KEY_DOWN 65 0 0", "B CHAR 97 0 0", "A KEY_UP 65 1 0"}},
        {"a hidden focus frame gets nothing",
         [](FrameId fa, FrameId, FrameId) {
             FrameSetKeyFocus(fa);
             FrameShow(fa, false);
         },
         "keydown 65; keyup 65",
         {}},
        {"a disabled focus frame keeps the focus but gets no keys",
         [](FrameId fa, FrameId, FrameId) {
             FrameSetKeyFocus(fa);
             FrameEnable(fa, false);
         },
         "keydown 65; keyup 65",
         {}},
    };
    for (const RouteCase& route : cases) {
        SCOPED_TRACE(route.name);
        MakeFrames();
        Run([&] { route.setup(a, b, c); });
        // Setting the focus logs KEY_FOCUS lines, which the expected lists leave out.
        CFrameLog::Take();
        Script(route.script);
        EXPECT_EQ(Keys(), route.expected);
        // Focus and registrations must not leak into the next route, so the frames go away with
        // them.
        Run([&] {
            FrameDestroy(a);
            FrameDestroy(b);
            FrameDestroy(c);
            FrameSetLayer(1, 0);
        });
        CFrameLog::Take();
    }
}

TEST_F(FrameKeyRouting, AModalFrameConfinesKeysAndGivesTheFocusBack) {
    MakeFrames();
    FrameId modal = 0;
    Run([&] {
        // A has the focus when the modal frame opens, which makes it the frame to get the focus
        // back.
        FrameSetKeyFocus(a);
        FrameRegisterKey(b, OS_KEY_A, FRAME_KEY_OVERRIDE_FOCUS);
        FrameRegisterCharInput(b, 0x05);
        modal = FrameCreate(0, FRAME_STYLE_MODAL, 9, CFrameLog::ClassD(), 0, u"M");
        EXPECT_EQ(FrameGetKeyFocus(), 0u);
    });
    // B could claim both the key and the character through its registrations, but the open modal
    // frame shuts it out.
    Script("keydown 65; char a; keyup 65");
    EXPECT_EQ(Keys(), (Lines{"A KEY_FOCUS 1", "A KEY_FOCUS 0"}));  // B is outside the modal frame

    // A focus frame outside the modal frame, given the focus afterwards, still gets keys.
    Run([&] { FrameSetKeyFocus(c); });
    // With B's registrations gone, the character can reach C through the focus alone.
    Run([&] { FrameUnregisterAllKeys(b); });
    Script("keydown 66; char b; keyup 66");
    EXPECT_EQ(Keys(),
              (Lines{"C KEY_FOCUS 1", "C KEY_DOWN 66 0 0", "C CHAR 98 0 0", "C KEY_UP 66 1 0"}));

    // The focus returns to A, saved at opening, although C held it last.
    Run([&] { FrameDestroy(modal); });
    EXPECT_EQ(Keys(), (Lines{"C KEY_FOCUS 0", "A KEY_FOCUS 1"}));

    // The saved frame destroyed while the dialog is open: nobody gets the focus.
    Run([&] {
        modal = FrameCreate(0, FRAME_STYLE_MODAL, 9, CFrameLog::ClassD(), 0, u"M");
        FrameDestroy(a);
        FrameSetKeyFocus(c);
        FrameDestroy(modal);
        EXPECT_EQ(FrameGetKeyFocus(), 0u);
    });
    EXPECT_EQ(Keys(), (Lines{"A KEY_FOCUS 0", "C KEY_FOCUS 1", "C KEY_FOCUS 0"}));
}

// Key 70 is mapped to command 0x1000, which the log shows as 4096. The focus frame sees the OS
// key, while a registration for the command sees the command in both press and release.
TEST_F(FrameKeyRouting, RemappedCommandsReachTheirRegistrationAndAreReleasedThere) {
    MakeFrames();
    constexpr uint32_t COMMAND = 0x1000;
    Run([&] {
        // Starts from the current map so that a single entry changes.
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemap(FRAME_KEYS, table);
        table[OS_KEY_A + 5] = COMMAND;
        FrameApplyKeyBindings(table, FRAME_KEYS - 1);  // refused: the table stays
        // index carries the position from call to call: one key maps to the command, so the call
        // after the hit finds nothing more.
        uint32_t index = 0, osKey = 0;
        EXPECT_FALSE(FrameEnumOsKey(COMMAND, &index, &osKey));
        FrameApplyKeyBindings(table, FRAME_KEYS);
        EXPECT_TRUE(FrameEnumOsKey(COMMAND, &index, &osKey));
        EXPECT_EQ(osKey, uint32_t(OS_KEY_A + 5));
        EXPECT_FALSE(FrameEnumOsKey(COMMAND, &index, &osKey));
        FrameSetKeyFocus(a);
        FrameRegisterKey(b, COMMAND, 0);
    });
    CFrameLog::Take();
    // The focus frame beats the plain command registration for the OS key;
    // the override flag moves the command to B.
    Script("keydown 70; keyup 70");
    EXPECT_EQ(Keys(), (Lines{"A KEY_DOWN 70 0 0", "A KEY_UP 70 1 0"}));
    Run([&] { FrameRegisterKey(b, COMMAND, FRAME_KEY_OVERRIDE_FOCUS); });
    Script("keydown 70; keyup 70");
    EXPECT_EQ(Keys(), (Lines{"B KEY_DOWN 4096 0 0", "B KEY_UP 4096 1 0"}));
    Run([&] {
        uint32_t table[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        FrameSetKeyRemap(FRAME_KEYS, table);  // the next test starts from the identity
    });
}

TEST_F(FrameKeyRouting, AHeldKeyIsWithdrawnFromADisabledOrDestroyedFrame) {
    MakeFrames();
    Run([&] { FrameSetKeyFocus(a); });
    Script("keydown 65");
    // Disabling sends the release at once, with 0 in the middle where an ordinary release has 1.
    // The real release afterwards adds no line.
    Run([&] { FrameEnable(a, false); });
    Script("keyup 65");
    EXPECT_EQ(Keys(), (Lines{"A KEY_FOCUS 1", "A KEY_DOWN 65 0 0", "A KEY_UP 65 0 0"}));

    // A is disabled and takes no keys, so a plain registration is enough for B.
    Run([&] { FrameRegisterKey(b, OS_KEY_A, 0); });
    // Nobody takes key 66, so it must leave no line, neither here nor when B goes.
    Script("keydown 65; keydown 66");
    Run([&] { FrameDestroy(b); });
    Script("keyup 65; keyup 66");
    EXPECT_EQ(Keys(), (Lines{"B KEY_DOWN 65 0 0", "B KEY_UP 65 0 0"}));
}

TEST_F(FrameKeyRouting, MalformedKeyEventsAreIgnored) {
    MakeFrames();
    Run([&] {
        // A would receive a key that got through, so the lone focus line shows that both events
        // were dropped.
        FrameSetKeyFocus(a);
        const EventKeyPayload bad{FRAME_KEYS + 5, 0, 0};
        FrameInputEvent(EVENT_KEY_DOWN, &bad, sizeof(bad));
        // The same payload announced with a size of 4 instead of its full size.
        FrameInputEvent(EVENT_KEY_DOWN, &bad, 4);
    });
    EXPECT_EQ(Keys(), (Lines{"A KEY_FOCUS 1"}));
}

}  // namespace
