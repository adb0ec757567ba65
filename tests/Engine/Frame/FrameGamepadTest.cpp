// Gamepad input through the UI harness with the script's clock: button
// bindings (tap and hold, a modifier button, a focus frame's overrides),
// the virtual cursor (double-clicks, the mouse taking over, flicks against
// a slow push, navigation inside a modal dialog) and refused pad input.
#include "Base/Os/Input.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The key codes all differ, so the number in a logged key line tells which binding, table or
// override sent it.
constexpr uint32_t PAD_KEY_TAP = 60;
constexpr uint32_t PAD_KEY_HOLD = 61;
constexpr uint32_t PAD_KEY_PLAIN = 70;
constexpr uint32_t PAD_KEY_MODIFIED = 71;
constexpr uint32_t PAD_KEY_OVERRIDE = 80;
constexpr uint32_t PAD_MODIFIER_KEY = 0x10001;  // a command code above the OS keys
constexpr uint32_t NO_KEY = FRAME_KEY_NONE;

// Fixture with three binding tables and one frame, keys, that is registered for the bound keys.
// Pad events go in through Button and Stick, and tests read the outcome from the CFrameLog lines,
// where "A" stands for the class of the keys frame.
class FrameGamepadInput : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the set-up would carry on with a harness that did not start.
        if (HasFatalFailure())
            return;
        Run([&] {
            FrameEnableGamepad(true);
            FrameGamepadBinding none[GAMEPAD_BUTTON_COUNT];
            FrameGamepadBinding plain[GAMEPAD_BUTTON_COUNT];
            FrameGamepadBinding modified[GAMEPAD_BUTTON_COUNT];
            // Slots have to be filled with the unbound value explicitly. Key code 0 is Alt, so
            // zeroed slots would read as bindings to Alt.
            for (auto* table : {none, plain, modified})
                std::fill(table, table + GAMEPAD_BUTTON_COUNT, FRAME_GAMEPAD_UNBOUND);
            // The three slots are the key held with the button, the tap key and the hold key, in
            // that order.
            plain[FRAME_PAD_X] = {NO_KEY, PAD_KEY_TAP, PAD_KEY_HOLD};
            plain[FRAME_PAD_Y] = {PAD_KEY_PLAIN, NO_KEY, NO_KEY};
            plain[FRAME_PAD_RIGHT_SHOULDER] = {OS_KEY_ALT, NO_KEY, NO_KEY};
            // Bound to the same code that stands at index 1 of modifierKeys below; that shared
            // code is what makes this button a modifier.
            plain[FRAME_PAD_LEFT_SHOULDER] = {PAD_MODIFIER_KEY, NO_KEY, NO_KEY};
            modified[FRAME_PAD_Y] = {PAD_KEY_MODIFIED, NO_KEY, NO_KEY};
            const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
            FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, plain, GAMEPAD_AXIS_COUNT, axes);
            FrameSetGamepadBindings(1, GAMEPAD_BUTTON_COUNT, modified, GAMEPAD_AXIS_COUNT, axes);
            FrameSetGamepadBindings(2, GAMEPAD_BUTTON_COUNT, none, GAMEPAD_AXIS_COUNT, axes);
            // The index is the modifier's number and also the table used while it is held: the key
            // at index 1 selects table 1, the one filled from modified. Index 0 is the state
            // without a modifier.
            const uint32_t modifierKeys[FRAME_GAMEPAD_MODIFIER_COUNT] = {NO_KEY, PAD_MODIFIER_KEY,
                                                                         NO_KEY};
            FrameSetGamepadModifierKeys(FRAME_GAMEPAD_MODIFIER_COUNT, modifierKeys);
            keys = Place(0, u"Keys", CFrameLog::ClassA(), 0, 600, 50, 50);
            // The frame only serves as a witness for keys it is registered for, so a new key code
            // in a test must be added here as well.
            for (uint32_t key :
                 {PAD_KEY_TAP, PAD_KEY_HOLD, PAD_KEY_PLAIN, PAD_KEY_MODIFIED, PAD_KEY_OVERRIDE})
                FrameRegisterKey(keys, key, 0);
            // Alt is itself a modifier key, so its registration must not depend on which modifiers
            // are down.
            FrameRegisterKey(keys, OS_KEY_ALT, FRAME_KEY_ANY_MODIFIERS);
        });
        Tick(16);
        // Throws away the messages of the set-up, so that a test's first Take holds only what the
        // test caused.
        CFrameLog::Take();
    }
    // Makes its engine calls directly, so it has to be called from inside Run. The offset is from
    // the parent's lower left corner, and a parent of 0 gives a top-level frame.
    static FrameId Place(FrameId parent, const char16_t* name, FrameProcFn proc, float x, float y,
                         float w, float h, uint32_t styles = 0) {
        const FrameId id = FrameCreate(parent, styles, 0, proc, 0, name);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
    // The payload is two words, the pad and then the button. Down and up are separate events, so a
    // test can let time pass between them to make a hold.
    void Button(uint32_t button, bool down, uint32_t pad = 0) {
        const uint32_t words[2] = {pad, button};
        Run([&] {
            FrameInputEvent(down ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, words,
                            sizeof(words));
        });
    }
    // Down and up with no tick between them: a press of no length on the script's clock.
    void Press(uint32_t button) {
        Button(button, true);
        Button(button, false);
    }
    // Sends a position for one pair of axes on pad 0. A centred stick is still pad input, and
    // tests use Stick(0, 0) just to wake the pad or restart its silence.
    void Stick(float x, float y, uint32_t pair = 0) {
        const EventPadStickPayload stick{0, pair, x, y};
        Run([&] { FrameInputEvent(EVENT_GAMEPAD_STICK, &stick, sizeof(stick)); });
    }
    // Many short ticks rather than one long one, so that movement and flick timing advance in
    // small steps as they would frame by frame.
    void Ticks(uint32_t count, uint32_t ms = 16) {
        for (uint32_t i = 0; i < count; ++i)
            Tick(ms);
    }
    // The lines of these messages, without frame ids.
    static Lines Take(std::initializer_list<uint32_t> messages) {
        Lines lines = CFrameLog::Take(messages);
        // Cuts through the first space, so "12 A KEY_DOWN" becomes "A KEY_DOWN". In a line without
        // a space find gives npos, npos + 1 wraps to 0, and nothing is cut.
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    }
    // Taking also empties the log, so successive calls in a test see only the lines added since
    // the last one.
    static Lines TakeKeys() {
        return Take({FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP});
    }
    // The cursor frame, a frame that asks for the cursor and a pad event:
    // cursor mode, with the cursor at a point (screen units).
    void EnterCursorMode(FrameId user, float x, float y) {
        Run([&] {
            const uint32_t dims[2] = {32, 32}, hot[2] = {0, 0};
            FrameSetGamepadCursor(u"GamepadCursor.tga", dims, hot, 16);
            FrameGamepadRequestFocus(user);
        });
        // The request alone does not start cursor mode; the pad's first event does, and it needs
        // the cursor frame and the request to be in place by then.
        Stick(0, 0);
        Run([&] {
            EXPECT_TRUE(FrameGamepadIsCursorMode());
            // Set only after the mode has begun, because serving the focus request moves the
            // cursor onto the requesting frame and would overwrite an earlier position.
            const float at[2] = {x, y};
            FrameSetGamepadCursorPos(at);
        });
        Tick(16);
    }
    // Midpoint of the frame rectangle: edges 300 and 400 give 350. Like Place, it belongs inside
    // Run.
    static void Centre(FrameId id, float at[2]) {
        float frame[4], client[4], clip[4];
        FrameGetRects(id, frame, client, clip);
        at[0] = (frame[0] + frame[2]) / 2;
        at[1] = (frame[1] + frame[3]) / 2;
    }
    // Returned as a vector so that one EXPECT_EQ compares, and on failure prints, both
    // coordinates.
    std::vector<float> CursorPos() {
        float at[2] = {};
        Run([&] { FrameGetGamepadCursorPos(at); });
        return {at[0], at[1]};
    }
    std::vector<float> CentreOf(FrameId id) {
        float at[2] = {};
        Run([&] { Centre(id, at); });
        return {at[0], at[1]};
    }
    FrameId keys = 0;
};

TEST_F(FrameGamepadInput, ATapSendsTheTapKeyAndAHoldTheHoldKey) {
    Button(FRAME_PAD_X, true);
    Tick(100);
    Button(FRAME_PAD_X, false);
    // Down and up arrive together once the button is released after 100 ms, because until then the
    // press might still have become a hold.
    EXPECT_EQ(TakeKeys(), (Lines{"A KEY_DOWN 60 0 0", "A KEY_UP 60 1 0"}));
    // Held: nothing at 240 ms, the hold key at 250, up with the button.
    Button(FRAME_PAD_X, true);
    Tick(240);
    EXPECT_EQ(TakeKeys(), Lines{});
    Tick(10);
    EXPECT_EQ(TakeKeys(), Lines{"A KEY_DOWN 61 0 0"});
    // Another 500 ms bring no repeated key down, and the release adds no tap key: the hold key's
    // up is the only new line.
    Tick(500);
    Button(FRAME_PAD_X, false);
    EXPECT_EQ(TakeKeys(), Lines{"A KEY_UP 61 1 0"});
}

// Key code 0 is Alt: a button bound to it presses and releases it, and the
// binding is found by its key; unbound slots send nothing.
TEST_F(FrameGamepadInput, AButtonBoundToAltPressesAndReleasesIt) {
    Button(FRAME_PAD_RIGHT_SHOULDER, true);
    EXPECT_EQ(TakeKeys(), Lines{"A KEY_DOWN 0 0 0"});
    Button(FRAME_PAD_RIGHT_SHOULDER, false);
    EXPECT_EQ(TakeKeys(), Lines{"A KEY_UP 0 1 0"}) << "released with the button";
    Press(FRAME_PAD_START);
    EXPECT_EQ(TakeKeys(), Lines{}) << "an unbound button";
    Run([] {
        uint32_t index = 0, button = 0, modifier = 0;
        // index is both input and output: it remembers where the search stopped, so the second
        // call goes on from there and finds nothing more. It has to go back to 0 before another
        // key is looked up.
        EXPECT_TRUE(FrameEnumGamepadBindings(OS_KEY_ALT, &index, &button, &modifier));
        EXPECT_EQ(button, FRAME_PAD_RIGHT_SHOULDER);
        EXPECT_EQ(modifier, 0u);
        EXPECT_FALSE(FrameEnumGamepadBindings(OS_KEY_ALT, &index, &button, &modifier));
        index = 0;
        // Nearly all slots hold FRAME_KEY_NONE, yet asking for it must not list them as bindings.
        EXPECT_FALSE(FrameEnumGamepadBindings(FRAME_KEY_NONE, &index, &button, &modifier));
    });
}

TEST_F(FrameGamepadInput, AModifierButtonSwitchesTheTableWhileHeld) {
    std::vector<uintptr_t> changes;
    Run([&] {
        // Asks for the modifier message, which the reaction below then records.
        FrameRegisterMsg(keys, FRAME_MSG_GAMEPAD_MODIFIER);
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                          uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_GAMEPAD_MODIFIER) {
                const auto* change = reinterpret_cast<const FrameMsgPair*>(p1);
                // Packs the modifier's number and its new state into one value: 11 is modifier 1
                // switched on, 10 is modifier 1 switched off.
                changes.push_back(change->first * 10 + change->second);
            }
            return 0;
        };
    });
    Button(FRAME_PAD_LEFT_SHOULDER, true);
    Run([] { EXPECT_TRUE(FrameGamepadIsModifierCurrent(1)); });
    // The same button is pressed with and without the modifier held; table 1 gives key 71 and
    // table 0 gives key 70.
    Press(FRAME_PAD_Y);
    Button(FRAME_PAD_LEFT_SHOULDER, false);
    Run([] { EXPECT_FALSE(FrameGamepadIsModifierCurrent(1)); });
    Press(FRAME_PAD_Y);
    EXPECT_EQ(TakeKeys(), (Lines{"A KEY_DOWN 71 0 0", "A KEY_UP 71 1 0", "A KEY_DOWN 70 0 0",
                                 "A KEY_UP 70 1 0"}))
        << "the modifier key itself reaches no frame";
    EXPECT_EQ(changes, (std::vector<uintptr_t>{11, 10}));
}

TEST_F(FrameGamepadInput, AFocusFramesOverridesApplyWhileItHasTheFocus) {
    FrameId panel = 0;
    Run([&] {
        panel = Place(0, u"Panel", CFrameLog::ClassB(), 300, 300, 100, 100);
        FrameSetGamepadFlags(panel, FRAME_GAMEPAD_FOCUSABLE, 0);
        const FrameGamepadOverride entries[] = {{FRAME_PAD_Y, PAD_KEY_OVERRIDE}, {99, 1}};
        FrameSetGamepadOverrides(panel, 2, entries);  // a button outside the table is skipped
    });
    Tick(16);
    // Overrides follow the gamepad focus, and the panel gets that only when cursor mode serves its
    // request.
    EnterCursorMode(panel, 350, 350);
    Run([&] { EXPECT_EQ(FrameGetGamepadFocus(), panel); });
    // The override changes which key is sent, not who receives it: the expected lines still carry
    // the "A" of the keys frame.
    Press(FRAME_PAD_Y);
    // The panel was the only frame asking for the cursor, so its release ends cursor mode and
    // clears the focus, and the next press falls back to table 0.
    Run([&] { FrameGamepadReleaseFocus(panel); });
    Run([&] {
        EXPECT_FALSE(FrameGamepadIsCursorMode()) << "no frame wants the cursor";
        EXPECT_EQ(FrameGetGamepadFocus(), 0u);
    });
    Press(FRAME_PAD_Y);
    EXPECT_EQ(TakeKeys(), (Lines{"A KEY_DOWN 80 0 0", "A KEY_UP 80 1 0", "A KEY_DOWN 70 0 0",
                                 "A KEY_UP 70 1 0"}));
}

TEST_F(FrameGamepadInput, TwoAPressesMakeADoubleClickWithin400Ms) {
    FrameId button = 0;
    Run([&] { button = Place(0, u"Button", CFrameLog::ClassB(), 300, 300, 100, 100); });
    Tick(16);
    EnterCursorMode(button, 350, 350);
    CFrameLog::Take();
    // In cursor mode this button acts as mouse button 0 at the cursor. The presses come at 0, 300,
    // 1300 and 1800 ms; only the gap of 300 is under 400, so only the second is a double-click.
    Press(FRAME_PAD_A);
    Tick(300);
    Press(FRAME_PAD_A);
    Tick(1000);
    Press(FRAME_PAD_A);
    Tick(500);
    Press(FRAME_PAD_A);
    EXPECT_EQ(Take({FRAME_MSG_MOUSE_DOWN}), (Lines{"B MOUSE_DOWN button=0 inside=1 held=1",
                                                   "B MOUSE_DOWN button=0 inside=1 held=1 double",
                                                   "B MOUSE_DOWN button=0 inside=1 held=1",
                                                   "B MOUSE_DOWN button=0 inside=1 held=1"}));
}

TEST_F(FrameGamepadInput, TheMouseTakesOverOnlyASecondAfterThePad) {
    FrameId button = 0;
    Run([&] { button = Place(0, u"Button", CFrameLog::ClassB(), 300, 300, 100, 100); });
    Tick(16);
    EnterCursorMode(button, 350, 350);
    // Restarts the count of pad silence. The first mouse move then comes 500 ms after it and is
    // ignored, the second after 1500 ms and takes over.
    Stick(0, 0);
    Tick(500);
    Move(10, 10);
    Settle();
    Run([] {
        EXPECT_TRUE(FrameGamepadIsCursorMode()) << "a bumped mouse";
        EXPECT_FALSE(FrameIsCursorShown());
        EXPECT_EQ(FrameGetInputMode(), FRAME_INPUT_GAMEPAD_CURSOR);
    });
    Tick(1000);
    // Two units away from the previous point, so that this is a real movement and not a repeat of
    // the same position.
    Move(12, 10);
    Settle();
    Run([&] {
        EXPECT_FALSE(FrameGamepadIsCursorMode());
        EXPECT_EQ(FrameGetInputMode(), FRAME_INPUT_MOUSE);
        EXPECT_FALSE(FrameIsVisible(FrameGetGamepadCursorFrame()));
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_TRUE(FrameGamepadIsActive()) << "the pad stays active until a key";
    });
    // A key after two seconds of pad silence makes the pad inactive.
    Tick(2000);
    // By now the pad has been silent for about 3.5 s. It is the key, not the silence by itself,
    // that ends the pad's activity.
    Key(50);
    Settle();
    Run([] {
        EXPECT_FALSE(FrameGamepadIsActive());
        EXPECT_EQ(FrameGamepadGetActivePad(), -1);
    });
}

TEST_F(FrameGamepadInput, AQuickFlickJumpsToTheNextFrameAndASlowPushMoves) {
    FrameId scope = 0, first = 0, second = 0;
    Run([&] {
        scope = Place(0, u"Scope", CFrameLog::ClassB(), 0, 0, 1000, 700);
        first = Place(scope, u"First", CFrameLog::ClassC(), 100, 300, 100, 100);
        second = Place(scope, u"Second", CFrameLog::ClassC(), 500, 300, 100, 100);
        // Only frames with this flag are offered as landing places for a flick; the scope around
        // them is not one.
        for (FrameId id : {first, second})
            FrameSetGamepadFlags(id, FRAME_GAMEPAD_FLICK_TARGET, 0);
        FrameSetGamepadCursorSpeed(1, 0);
        FrameSetGamepadFlickParams(0.6f, 0.2f, 40000);
    });
    Tick(16);
    EnterCursorMode(scope, 150, 350);
    // Full deflection for 3 ticks, 48 ms, and back to the centre: that is a flick. The cursor
    // lands exactly on the second frame's centre.
    Stick(1, 0);
    Ticks(3);
    Stick(0, 0);
    Ticks(4);
    EXPECT_EQ(CursorPos(), CentreOf(second));
    // Back on the first frame, a slow push for a second moves the cursor
    // about 88 units (0.5 past a 0.1 dead zone, cubed) and jumps nowhere.
    Run([&] {
        const float at[2] = {150, 350};
        FrameSetGamepadCursorPos(at);
    });
    Tick(16);
    // Held for 60 ticks, far longer than the flick above, so the stick moves the cursor gradually.
    Stick(0.5f, 0);
    Ticks(60);
    Stick(0, 0);
    Ticks(4);
    const std::vector<float> pos = CursorPos();
    // (0.5 - 0.1) / 0.9 = 0.444, cubed 0.0878. At full speed the cursor would cover 960 units in
    // 60 ticks of 16 ms, so it moves about 84 and ends near 234. The tolerance of 3 allows for
    // stepwise movement.
    EXPECT_NEAR(pos[0], 150 + 0.0878f * 960, 3);
    EXPECT_EQ(pos[1], 350);
}

TEST_F(FrameGamepadInput, PadArrowsNavigateOnlyInsideAnOpenModalDialog) {
    FrameId outside = 0, dialog = 0, left = 0, right = 0;
    Run([&] {
        // Lies left of the dialog and level with its children, so it would be the natural next
        // target for a left arrow if the dialog did not confine the search.
        outside = Place(0, u"Outside", CFrameLog::ClassB(), 20, 300, 100, 100);
        dialog = Place(0, u"Dialog", CFrameLog::ClassC(), 300, 250, 500, 200,
                       FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
        left = Place(dialog, u"Left", CFrameLog::ClassD(), 20, 50, 100, 100);
        right = Place(dialog, u"Right", CFrameLog::ClassD(), 300, 50, 100, 100);
        for (FrameId id : {outside, left, right})
            FrameSetGamepadFlags(id, FRAME_GAMEPAD_FLICK_TARGET, 0);
    });
    Tick(16);
    // Read from the layout instead of computed, so the test does not depend on how the dialog
    // insets its children. It needs the tick before it.
    const std::vector<float> onRight = CentreOf(right);
    EnterCursorMode(dialog, onRight[0], onRight[1]);
    Press(FRAME_PAD_LEFT);
    Tick(16);
    EXPECT_EQ(CursorPos(), CentreOf(left));
    // Nothing further left inside the dialog: the frame outside it is never
    // a target, and the arrow sends no key.
    Press(FRAME_PAD_LEFT);
    Tick(16);
    EXPECT_EQ(CursorPos(), CentreOf(left));
    EXPECT_EQ(TakeKeys(), Lines{});
}

TEST_F(FrameGamepadInput, PadInputOutsideTheTablesIsLoggedOnceAndIgnored) {
    CLogCapture log;
    Run([] {
        // EVENT_PADS is one past the last pad. The bad buttons are 40, beyond the table, and 0,
        // which names no button.
        const uint32_t badPad[2] = {EVENT_PADS, FRAME_PAD_Y};
        const uint32_t badButton[2] = {0, 40};
        const uint32_t noButton[2] = {0, 0};
        for (const uint32_t* words : {badPad, badButton, noButton})
            FrameInputEvent(EVENT_GAMEPAD_BUTTON_DOWN, words, 8);
        // The right size would be 8 bytes; 4 cuts off the button word.
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_DOWN, badPad, 4);
        const EventPadStickPayload badAxis{0, 9, 1, 1};
        FrameInputEvent(EVENT_GAMEPAD_STICK, &badAxis, sizeof(badAxis));
        // Five refused events so far, and none of them counts as pad activity.
        EXPECT_FALSE(FrameGamepadIsActive());
        // Values out of range are held, NaN is 0.
        const EventPadStickPayload wild{1, 0, std::nanf(""), 40};
        FrameInputEvent(EVENT_GAMEPAD_STICK, &wild, sizeof(wild));
        EXPECT_EQ(FrameGamepadGetActivePad(), 1);
    });
    // A good press, now from pad 0, still works after the refused ones.
    Press(FRAME_PAD_Y);
    EXPECT_EQ(TakeKeys(), (Lines{"A KEY_DOWN 70 0 0", "A KEY_UP 70 1 0"}));
    size_t lines = 0;
    for (const std::u16string& text : log.DrainText())
        lines += text.find(u"gamepad") != std::u16string::npos ? 1 : 0;
    // One line for the five refused events together, so a faulty pad cannot flood the log.
    EXPECT_EQ(lines, 1u);
}

TEST_F(FrameGamepadInput, NothingHappensWhileGamepadSupportIsOff) {
    // The fixture has already set up bindings and registered keys, so the silence below is due to
    // this switch alone.
    Run([] { FrameEnableGamepad(false); });
    Press(FRAME_PAD_Y);
    Run([&] {
        EXPECT_FALSE(FrameGamepadIsActive());
        // Setting flags while support is off leaves nothing behind, so they read back as 0.
        FrameSetGamepadFlags(keys, FRAME_GAMEPAD_FOCUSABLE, 0);
        EXPECT_EQ(FrameGetGamepadFlags(keys), 0u);
    });
    EXPECT_EQ(TakeKeys(), Lines{});
}

TEST_F(FrameGamepadInput, RawButtonsAndSticksGoToRegisteredFramesByLayerAndLastFirst) {
    FrameId low = 0, first = 0, second = 0, dialog = 0, inside = 0;
    std::vector<std::string> got;
    uint32_t stopAt = 0;
    auto record = [&](const char* tag) {
        // tag is copied because it is a parameter of record and gone by the time the reaction
        // runs; got and stopAt are locals of the test and are shared by reference.
        return [&, tag](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN ||
                hdr->msgId == FRAME_MSG_GAMEPAD_STICK) {
                // The second payload word: the button's number for a button, the value from the
                // axes table for a stick.
                const uint32_t word = reinterpret_cast<const uint32_t*>(p1)[1];
                got.push_back(std::string(tag) + std::to_string(hdr->frameId) + ":" +
                              std::to_string(word));
                // Writing 1 to the answer marks the message as handled. stopAt starts at 0, which
                // is no frame's id, so at first the offer runs through to the end.
                if (hdr->frameId == stopAt)
                    *reinterpret_cast<uint32_t*>(p2) = 1;
            }
            return 0;
        };
    };
    CFrameLog::Of(CFrameLog::ClassB()).reaction = record("low");
    CFrameLog::Of(CFrameLog::ClassC()).reaction = record("high");
    CFrameLog::Of(CFrameLog::ClassD()).reaction = record("inside");
    Run([&] {
        FrameGamepadBinding none[GAMEPAD_BUTTON_COUNT];
        std::fill(none, none + GAMEPAD_BUTTON_COUNT, FRAME_GAMEPAD_UNBOUND);
        // Entry 2 belongs to stick pair 2, which is why the stick message further down carries
        // 500.
        const uint32_t axes[GAMEPAD_AXIS_COUNT] = {0, 0, 500, 0, 0, 0};
        FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, none, GAMEPAD_AXIS_COUNT, axes);
        low = Place(0, u"Low", CFrameLog::ClassB(), 0, 0, 10, 10);
        first = Place(0, u"First", CFrameLog::ClassC(), 20, 0, 10, 10);
        second = Place(0, u"Second", CFrameLog::ClassC(), 40, 0, 10, 10);
        FrameSetLayer(first, 2);
        FrameSetLayer(second, 2);
        // Registration order matters here: within the same layer the frame registered last is
        // asked first.
        for (FrameId id : {low, first, second}) {
            FrameSetGamepadFlags(id, FRAME_GAMEPAD_BUTTONS | FRAME_GAMEPAD_AXES, 0);
            FrameGamepadRegister(id);
        }
    });
    Button(FRAME_PAD_START, true);
    const std::string one = "high" + std::to_string(first), two = "high" + std::to_string(second);
    const std::string under = "low" + std::to_string(low);
    // second and first share layer 2, so second comes first as the later one; low is in a lower
    // layer and comes last.
    EXPECT_EQ(got, (Lines{two + ":5", one + ":5", under + ":5"}));
    got.clear();
    stopAt = first;  // handled: the offer ends there
    // second is asked and passes, first handles the message, and low therefore never sees it.
    Stick(0.5f, 0, 2);
    EXPECT_EQ(got, (Lines{two + ":500", one + ":500"}));
    // A modal dialog confines the offers to the frames inside it.
    got.clear();
    Run([&] {
        dialog = Place(0, u"Dialog", CFrameLog::ClassA(), 300, 300, 100, 100,
                       FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
        inside = Place(dialog, u"Inside", CFrameLog::ClassD(), 0, 0, 10, 10);
        // The dialog itself neither has the flags nor registers; its child does, and being inside
        // the modal dialog is enough to be offered the button. The three frames outside get
        // nothing.
        FrameSetGamepadFlags(inside, FRAME_GAMEPAD_BUTTONS, 0);
        FrameGamepadRegister(inside);
    });
    Button(FRAME_PAD_BACK, true);
    EXPECT_EQ(got, Lines{"inside" + std::to_string(inside) + ":6"});
    // The reactions refer to got and stopAt, which end with this test.
    CFrameLog::Reset();
}

TEST_F(FrameGamepadInput, AFocusRequestPicksTheTopLeftFocusableChildAndSnapsOntoTheFrame) {
    FrameId window = 0, lowerLeft = 0, upperLeft = 0, upperRight = 0;
    Run([&] {
        window = Place(0, u"Window", CFrameLog::ClassB(), 100, 100, 400, 300);
        // y grows upwards, so the child at y 10 is the lower one. Creating it first shows that the
        // choice goes by position and not by creation order.
        lowerLeft = Place(window, u"LowerLeft", CFrameLog::ClassC(), 10, 10, 50, 50);
        upperLeft = Place(window, u"UpperLeft", CFrameLog::ClassC(), 10, 200, 50, 50);
        upperRight = Place(window, u"UpperRight", CFrameLog::ClassC(), 300, 200, 50, 50);
        for (FrameId id : {lowerLeft, upperLeft, upperRight})
            FrameSetGamepadFlags(id, FRAME_GAMEPAD_FOCUSABLE, 0);
    });
    Tick(16);
    Run([&] {
        const uint32_t dims[2] = {32, 32}, hot[2] = {0, 0};
        FrameSetGamepadCursor(u"GamepadCursor.tga", dims, hot, 16);
        FrameGamepadRequestFocus(window);
    });
    Stick(0, 0);  // the pad's first input: cursor mode serves the request
    Run([&] {
        // The window has no focusable flag of its own, so the focus goes to a child, while the
        // cursor goes to the window that made the request.
        EXPECT_EQ(FrameGetGamepadFocus(), upperLeft);
        // The window answers no target point: the cursor goes to its centre.
        float at[2], centre[2];
        FrameGetGamepadCursorPos(at);
        Centre(window, centre);
        EXPECT_EQ(at[0], centre[0]);
        EXPECT_EQ(at[1], centre[1]);
    });
    // A frame that names a target point inside itself gets the cursor there.
    CFrameLog::Of(CFrameLog::ClassC()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t,
                                                      uintptr_t p2, bool*) -> uint32_t {
        // Three frames share this class, so the id check keeps the other two without an answer.
        if (hdr->msgId == FRAME_MSG_GAMEPAD_TARGET && hdr->frameId == upperRight) {
            auto* answer = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
            answer->x = 5;
            answer->y = 6;
        }
        return 0;
    };
    Run([&] {
        // Cursor mode is already on, so this request is served at once: focus and cursor can be
        // read in the same Run, with no pad event or tick.
        FrameGamepadRequestFocus(upperRight);
        float at[2], frame[4], client[4], clip[4];
        FrameGetGamepadCursorPos(at);
        FrameGetRects(upperRight, frame, client, clip);
        EXPECT_EQ(FrameGetGamepadFocus(), upperRight);
        // The answer is relative to the lower left corner of the client rectangle, not of the
        // frame rectangle or the screen.
        EXPECT_EQ(at[0], client[0] + 5);
        EXPECT_EQ(at[1], client[1] + 6);
    });
    CFrameLog::Reset();
}

TEST_F(FrameGamepadInput, StickyModifiersToggleAndBindingsCanBeEnumerated) {
    Run([] { FrameSetGamepadStickyModifiers(true); });
    // Press includes the release, so an ordinary modifier would be off again by the next line.
    Press(FRAME_PAD_LEFT_SHOULDER);
    Run([] { EXPECT_TRUE(FrameGamepadIsModifierCurrent(1)) << "held after the release"; });
    Press(FRAME_PAD_Y);
    Press(FRAME_PAD_LEFT_SHOULDER);
    Run([] { EXPECT_FALSE(FrameGamepadIsModifierCurrent(1)) << "a second press toggles it off"; });
    Press(FRAME_PAD_Y);
    EXPECT_EQ(TakeKeys(), (Lines{"A KEY_DOWN 71 0 0", "A KEY_UP 71 1 0", "A KEY_DOWN 70 0 0",
                                 "A KEY_UP 70 1 0"}));
    Run([] {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> found;
        // slot starts at 9, outside the three slots of a binding, so the 2 found below must have
        // been written by the call.
        uint32_t index = 0, button = 0, modifier = 0, slot = 9;
        // Each hit moves index on, and the loop ends with the first call that finds nothing. Key
        // 61 sits in one place: the third slot of the X button in table 0.
        while (FrameEnumGamepadBindings(PAD_KEY_HOLD, &index, &button, &modifier, &slot))
            found.emplace_back(button, modifier, slot);
        EXPECT_EQ(found,
                  (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{FRAME_PAD_X, 0, 2}}))
            << "the hold slot";
        index = 0;
        EXPECT_FALSE(FrameEnumGamepadBindings(12345, &index, &button, &modifier));
    });
}

TEST_F(FrameGamepadInput, TheOverlayShowsTheCursorArtOfTheFrameUnderTheCursor) {
    FrameId plain = 0, arty = 0;
    Run([&] {
        plain = Place(0, u"Plain", CFrameLog::ClassB(), 100, 100, 100, 100);
        arty = Place(0, u"Arty", CFrameLog::ClassB(), 400, 100, 100, 100);
        const uint32_t hot[2] = {0, 0};
        // The art cannot be read, but its placeholder still counts as a model, so the test needs
        // no image file.
        FrameSetCursorArt(arty, u"GamepadArt.tga", hot);  // unreadable: the placeholder
    });
    Tick(16);
    EnterCursorMode(plain, 150, 150);
    Tick(16);
    auto overlayModels = [&] {
        uint32_t count = 0;
        Run([&] {
            const FrameId overlay = FrameGetFirstChild(FrameGetGamepadCursorFrame());
            // A fatal assertion here leaves only the inner lambda; count then stays 0 and the test
            // goes on.
            ASSERT_NE(overlay, 0u);
            FrameContentGetModels(overlay, 1, &count);
        });
        return count;
    };
    EXPECT_EQ(overlayModels(), 0u);
    Run([] {
        const float at[2] = {450, 150};
        FrameSetGamepadCursorPos(at);
    });
    // The overlay follows the frame under the cursor during ticks, so moving the cursor alone
    // would not change the count yet.
    Ticks(2);
    EXPECT_EQ(overlayModels(), 1u);
    Run([] {
        const float at[2] = {150, 150};
        FrameSetGamepadCursorPos(at);
    });
    Ticks(2);
    // Back over the plain frame the model has to be gone again, not just left in place.
    EXPECT_EQ(overlayModels(), 0u);
}

}  // namespace

// Stands after the unnamed namespace but can still use the fixture, since its names stay visible
// in the rest of the file.
TEST_F(FrameGamepadInput, PadInputHidesAnIdleMousesCursorAndTheCursorModeSuppressesHover) {
    FrameId button = 0;
    Run([&] { button = Place(0, u"Button", CFrameLog::ClassB(), 300, 300, 100, 100); });
    Tick(16);
    Move(10, 10);
    Settle();
    Tick(1000);
    // The mouse moved 1 s ago, so its cursor stays although the pad becomes active. The next stick
    // event comes 2.5 s after the move and hides it.
    Stick(0.5f, 0);
    Run([] {
        EXPECT_TRUE(FrameGamepadIsActive());
        EXPECT_TRUE(FrameIsCursorShown()) << "the mouse was used a second ago";
    });
    Tick(1500);
    Stick(0, 0);
    Run([] {
        EXPECT_FALSE(FrameIsCursorShown()) << "the mouse was idle for 2.5 s";
        EXPECT_FALSE(FrameGamepadIsCursorMode()) << "no cursor frame and no user";
        EXPECT_FALSE(FrameMouseIsHoverSuppressed());
        EXPECT_FALSE(FrameGamepadWasUsed());
    });
    Move(20, 10);
    Settle();
    Run([] { EXPECT_TRUE(FrameIsCursorShown()) << "a real mouse event shows it again"; });

    // Cursor mode: hover is suppressed for the mouse, the pad's cursor still
    // hovers; leaving it allows hover again.
    Tick(2500);
    EnterCursorMode(button, 350, 350);
    Run([&] {
        EXPECT_TRUE(FrameGamepadWasUsed());
        EXPECT_TRUE(FrameMouseIsHoverSuppressed());
        EXPECT_FALSE(FrameIsCursorShown());
        // The mouse itself rests at (20, 10), away from the button, so this focus comes from the
        // pad's cursor at (350, 350).
        EXPECT_EQ(FrameGetMouseFocus(), button);
        FrameGamepadReleaseFocus(button);
        EXPECT_FALSE(FrameGamepadIsCursorMode());
        EXPECT_FALSE(FrameMouseIsHoverSuppressed());
        // It was still false after plain stick input, became true with cursor mode, and leaving
        // that mode does not clear it.
        EXPECT_TRUE(FrameGamepadWasUsed()) << "the flag stays";
    });
    Move(30, 10);
    Settle();
    Run([] { EXPECT_TRUE(FrameIsCursorShown()); });
}

TEST_F(FrameGamepadInput, TheForcedCursorNeedsNoUserAndPadInputHidesTheTooltip) {
    FrameId owner = 0;
    Run([&] {
        owner = Place(0, u"Owner", CFrameLog::ClassB(), 300, 300, 100, 100);
        // The tip belongs to the owner frame, so resting the mouse on that frame brings up the
        // tooltip window.
        FrameSetTip(owner, 0, CFrameLog::ClassC(), nullptr, 0);
        const uint32_t dims[2] = {32, 32}, hot[2] = {0, 0};
        FrameSetGamepadCursor(u"GamepadCursor.tga", dims, hot, 16);
    });
    Tick(16);
    MoveOnto(u"Owner");
    Tick(16);
    FrameId tip = 0;
    Run([&] { tip = FrameGetTipWindow(); });
    // Without a tooltip on screen, the later check that it disappeared would pass for the wrong
    // reason, so the test stops here.
    ASSERT_NE(tip, 0u);

    Tick(2500);
    // The centred stick is enough to make the pad active, which takes the tooltip down within this
    // event, without a tick.
    Stick(0, 0);
    Run([&] {
        EXPECT_EQ(FrameGetTipWindow(), 0u) << "the pad became active";
        EXPECT_FALSE(FrameGamepadIsCursorMode()) << "no frame asked for the cursor";
        // Forcing replaces the request a frame would otherwise have to make. The cursor frame is
        // shown and hidden together with the mode, and as no frame wants the cursor, the second
        // toggle ends both.
        FrameToggleGamepadForcedCursor();
        EXPECT_TRUE(FrameGamepadIsCursorMode());
        EXPECT_TRUE(FrameIsShown(FrameGetGamepadCursorFrame()));
        FrameToggleGamepadForcedCursor();
        EXPECT_FALSE(FrameGamepadIsCursorMode());
        EXPECT_FALSE(FrameIsShown(FrameGetGamepadCursorFrame()));
    });
}
