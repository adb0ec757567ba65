// Buttons on the UI harness: pushed and checked states through presses,
// moves and releases, check boxes, radio groups, messages and key clicks.
#include "Engine/Controls/CtlBtn.h"

#include "Base/Os/Linux/Input/InputInternal.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

using CtlBtnLines = std::vector<std::string>;

// A parent (class B) that records the buttons' notifications as
// "<name>:<notify>", and buttons in a row under it.
class CtlBtnScript : public CFrameHarness {
protected:
    // The parent stands in for the buttons' owner: its reaction turns each notification into a
    // line in notes. The reaction holds a pointer to this fixture, so TearDown has to reset the
    // log before the fixture goes away.
    void SetUp() override {
        CFrameHarness::SetUp();
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [this](const FrameMsgHdr* hdr, uintptr_t p1,
                                                             uintptr_t, bool*) -> uint32_t {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The message id is tested first because only then is p1 known to point to a
            // notification. Ids below FRAME_NOTIFY_EX are left out of the notes. Child code 1
            // becomes 'A', 2 becomes 'B'.
            if (hdr->msgId == FRAME_MSG_NOTIFY && notify->notifyId >= FRAME_NOTIFY_EX)
                notes.push_back(std::string(1, char('A' + notify->childCode - 1)) + ":" +
                                std::to_string(notify->notifyId));
            return 0;
        };
        Run([this] {
            parent = FrameCreate(0, 0, 1, CFrameLog::ClassB(), 0, u"P");
            const float offset[2] = {0, 0}, size[2] = {800, 400};
            FrameSetRect(parent, offset, size);
        });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CFrameLog::Reset();
        CFrameHarness::TearDown();
    }
    // Buttons A, B, C, ... (child codes 1, 2, 3, ...), 100 x 40, 120 apart.
    void Make(std::initializer_list<uint32_t> styles) {
        Run([&] {
            for (uint32_t style : styles) {
                // The code follows from the number of buttons so far, so button B gets code 2 and
                // starts at 120 x 1 + 10 = 130, leaving a gap of 20 after A.
                const uint32_t code = uint32_t(buttons.size()) + 1;
                const char16_t name[2] = {char16_t(u'A' + code - 1), 0};
                const FrameId id = FrameCreate(parent, style, code, CtlBtnProc, 0, name);
                const float offset[2] = {120.0f * float(code - 1) + 10, 100}, size[2] = {100, 40};
                FrameSetRect(id, offset, size);
                buttons.push_back(id);
            }
        });
        Tick(16);
    }
    // "pushed,checked" of each button.
    std::string States() {
        // Each button adds two marks and a space, so expected strings end in a space: "P- " is one
        // button, pushed and not checked.
        std::string out;
        Run([&] {
            for (FrameId id : buttons)
                out += std::string(CtlBtnGetPushed(id) ? "P" : "-") +
                       (CtlBtnGetChecked(id) ? "C" : "-") + " ";
        });
        return out;
    }
    // Pending input is worked off first, then the notes are handed over and emptied, so each call
    // returns only what came since the last one.
    CtlBtnLines Notes() {
        Settle();
        CtlBtnLines out;
        out.swap(notes);
        return out;
    }

    FrameId parent = 0;
    std::vector<FrameId> buttons;
    CtlBtnLines notes;
};

TEST_F(CtlBtnScript, PushedFollowsThePointerAndTheReleaseInsideClicks) {
    Make({0});
    MoveOnto(u"A");
    // The point inside the button is kept so the pointer can leave and come back to the same
    // place; 400 to the right is well past a button 100 wide.
    const int32_t inX = MouseX(), inY = MouseY();
    Down();
    Settle();
    EXPECT_EQ(States(), "P- ");
    Move(inX + 400, inY);
    Settle();
    EXPECT_EQ(States(), "-- ") << "out";
    Move(inX, inY);
    Settle();
    EXPECT_EQ(States(), "P- ") << "in again";
    Up();
    // Notification 7 is the click. It comes once, on the release, however often the pointer left
    // and came back while the button was held.
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:7"}));
    EXPECT_EQ(States(), "-- ");

    // Released outside: no click.
    Down();
    Move(inX + 400, inY);
    Up();
    EXPECT_EQ(Notes(), CtlBtnLines{});
    EXPECT_EQ(States(), "-- ");
}

TEST_F(CtlBtnScript, ClickOnPressAndCheckBoxes) {
    Make({CTLBTN_STYLE_CLICK_ON_PRESS, CTLBTN_STYLE_CHECK});
    MoveOnto(u"A");
    Down();
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:7"})) << "on the press";
    Up();
    EXPECT_EQ(Notes(), CtlBtnLines{}) << "the release clicks nothing";
    // The first click checks the box and the second clears it. The change of state is reported
    // before the click, 8 for checked and 9 for cleared, so an owner handling 7 has already heard
    // of the new state.
    for (int i = 0; i < 2; ++i) {
        Click(u"B");
        Settle();
    }
    EXPECT_EQ(Notes(), (CtlBtnLines{"B:8", "B:7", "B:9", "B:7"}));
}

TEST_F(CtlBtnScript, ARadioGroupOfFour) {
    constexpr uint32_t RADIO = CTLBTN_STYLE_RADIO;
    // A group runs from one GROUP_START to the next: A, B and C belong together and D is alone in
    // its own.
    Make({RADIO | CTLBTN_STYLE_GROUP_START, RADIO, RADIO, RADIO | CTLBTN_STYLE_GROUP_START});
    // Checking B clears A, while D is untouched by either. The states are read after the next
    // press, when C has taken over from B.
    Run([&] {
        CtlBtnSetChecked(buttons[0], true);
        CtlBtnSetChecked(buttons[1], true);
        CtlBtnSetChecked(buttons[3], true);
    });
    EXPECT_EQ(Notes(), CtlBtnLines{}) << "message 87 is silent";
    Run([&] { CtlBtnPress(buttons[2]); });
    EXPECT_EQ(States(), "-- -- -C -C ");
    // B loses its check without a notification of its own; only the pressed button reports.
    EXPECT_EQ(Notes(), (CtlBtnLines{"C:8", "C:7"}));
    Run([&] { CtlBtnPress(buttons[0]); });
    EXPECT_EQ(States(), "-C -- -- -C ");
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:8", "A:7"}));
    // Pressing a checked radio button does not clear it and reports no change, only the click.
    Run([&] { CtlBtnPress(buttons[0]); });
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:7"})) << "already checked";
}

TEST_F(CtlBtnScript, DisabledAndPushedButtonsIgnoreClicks) {
    Make({CTLBTN_STYLE_DEFAULT, CTLBTN_STYLE_CHECK | FRAME_STYLE_DISABLED});
    // The disabled button is tried both by message and with the mouse, and neither may check it or
    // notify.
    Run([&] { CtlBtnPress(buttons[1]); });
    Click(u"B");
    EXPECT_EQ(Notes(), CtlBtnLines{});
    EXPECT_EQ(States(), "-- -- ");
    // Enter reaches the default button over any focus.
    Key(OS_KEY_ENTER);
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:7"}));
    // Message 86 on a pushed button does nothing.
    MoveOnto(u"A");
    Down();
    Settle();
    // The button is held down by the mouse at this point. The message adds no click, and the
    // release afterwards still gives its single one.
    Run([&] { CtlBtnPress(buttons[0]); });
    EXPECT_EQ(Notes(), CtlBtnLines{});
    Up();
    EXPECT_EQ(Notes(), (CtlBtnLines{"A:7"}));
}

}  // namespace

namespace {

// A layout that swaps the A and Q keys, as AZERTY does.
uint32_t CtlBtnTestAzerty(int scancode) {
    // Takes a key's position and returns the character it types. Only two positions differ; the
    // rest go to SDL's current layout.
    switch (scancode) {
        case SDL_SCANCODE_Q:
            return 'a';
        case SDL_SCANCODE_A:
            return 'q';
        default:
            return SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    }
}

// The key is named by its position on a US keyboard, not by what it types, which is what the
// AZERTY cases turn on.
struct CtlBtnMnemonicCase {
    const char* name;
    const char16_t* caption;
    bool azerty;
    uint32_t key;
    bool alt;
    bool clicks;
};

TEST_F(CtlBtnScript, TheMnemonicIsTheCharacterTheLayoutTypes) {
    // The character after the underscore is the mnemonic, matched without regard to case and with
    // or without Alt. An underscore at the end has nothing after it and marks nothing. Under
    // AZERTY the A position types 'q' and so clicks "_Quit", while the Q position types 'a' and
    // does not.
    const CtlBtnMnemonicCase cases[] = {
        {"underscore s", u"_save", false, OS_KEY_A + 'S' - 'A', false, true},
        {"with Alt", u"_save", false, OS_KEY_A + 'S' - 'A', true, true},
        {"a digit", u"Slot _2", false, OS_KEY_0 + 2, false, true},
        {"no underscore", u"save", false, OS_KEY_A + 'S' - 'A', false, false},
        {"trailing underscore", u"save_", false, OS_KEY_A + 'S' - 'A', false, false},
        {"AZERTY: the key that types Q", u"_Quit", true, OS_KEY_A, false, true},
        {"AZERTY: the US Q position types A", u"_Quit", true, OS_KEY_A + 'Q' - 'A', false, false},
    };
    Make({0});
    for (const CtlBtnMnemonicCase& test : cases) {
        SCOPED_TRACE(test.name);
        // One button serves all cases, so layout and caption are both set anew each time; a null
        // procedure takes the AZERTY layout of an earlier case away.
        Run([&] {
            OsInputSetLayoutProc(test.azerty ? CtlBtnTestAzerty : nullptr);
            CtlBtnSetDecodedText(buttons[0], test.caption);
        });
        if (test.alt)
            KeyDown(OS_KEY_ALT);
        Key(test.key);
        if (test.alt)
            KeyUp(OS_KEY_ALT);
        EXPECT_EQ(Notes(), test.clicks ? CtlBtnLines{"A:7"} : CtlBtnLines{});
    }
    // The layout procedure is not part of the fixture and would outlive this test.
    Run([] { OsInputSetLayoutProc(nullptr); });
}

}  // namespace
