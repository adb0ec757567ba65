// The controls' harness itself: its verbs reach controls as a user's input
// would, and its fakes stand in for the clipboard, the on-screen keyboard
// and the device's window commands.
#include "tests/TestUtil/Frame/CtlHarness.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrDevice.h"

#include <string>
#include <vector>

namespace {

using CtlHarnessLines = std::vector<std::string>;

// A parent of 800 x 400 holding one button, B, of 100 x 40, which the scripts address by name.
// Frame calls go through Run. The base class is set up before the frames are made and torn down
// after the parent is destroyed, so the frames live entirely inside the harness's lifetime.
class CtlHarnessSelf : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] {
            parent = CreateParent(u"P", 0, 0, 800, 400);
            button = FrameCreate(parent, CTL_STYLE_TAB_STOP, 3, CtlBtnProc, 0, u"B");
            const float offset[2] = {100, 100}, size[2] = {100, 40};
            FrameSetRect(button, offset, size);
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    FrameId parent = 0, button = 0;
};

TEST_F(CtlHarnessSelf, PressDragAndReleaseInAFramesCoordinates) {
    // Script positions are relative to B, so x = 300 lies outside its width of 100.
    Script("press B 10 10; drag B 300 10; release B 300 10");
    EXPECT_EQ(Records(), CtlHarnessLines{}) << "released outside";
    // Leaving the button does not end the press: coming back to (90, 30), inside 100 x 40, before
    // the release still clicks. In the record, 3 is the code B was created under.
    Script("press B 10 10; drag B 300 10; drag B 90 30; release B 90 30");
    EXPECT_EQ(Records(), CtlHarnessLines{"notify 3 7 0"});
}

TEST_F(CtlHarnessSelf, TheParentReactionMayDestroyTheChild) {
    // The button is destroyed from within its own click notification, so its procedure must not
    // rely on the frame once the notification returns. The record of the click is kept all the
    // same.
    SetParentReaction([](FrameId child, uint32_t notifyId, uintptr_t) {
        if (notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameDestroy(child);
    });
    Script("press B 10 10; release B 10 10");
    EXPECT_EQ(Records(), CtlHarnessLines{"notify 3 7 0"});
    Run([this] { EXPECT_FALSE(FrameIsValid(button)); });
}

TEST_F(CtlHarnessSelf, ChordsAndTheOnScreenKeyboardReachTheFocus) {
    std::vector<uint32_t> chars;
    CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
    // Characters and key presses go into one list so that their order can be checked. A key press
    // is stored as 1000 times its modifiers plus the key, which keeps both in one number. Key
    // releases add nothing.
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                      uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_CHAR)
            chars.push_back(reinterpret_cast<const FrameMsgChar*>(p1)->character);
        if (hdr->msgId == FRAME_MSG_KEY_DOWN) {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            chars.push_back(1000 * key->modifiers + key->key);
        }
        return 0;
    };
    Run([&] {
        const FrameId sink = FrameCreate(parent, 0, 4, CFrameLog::ClassA(), 0, u"S");
        // The sink takes the key focus, so the script's keys and the keyboard's characters go to
        // it and not to the button.
        FrameSetKeyFocus(sink);
        uint32_t id = 0;
        const float rect[4] = {0, 0, 10, 10};
        EXPECT_EQ(OsInputOskShow(2, u"abc", 0, 3, rect, &id), 1u);
        EXPECT_EQ(id, 1u);
    });
    // An assertion that stops the test, since the next line indexes the first request.
    ASSERT_EQ(oskRequests.size(), 1u);
    EXPECT_EQ(oskRequests[0].text, u"abc");
    // Characters reach a frame that holds a key; the keyboard's records come
    // after the script's of the same settle.
    Script("keydown " + std::to_string(OS_KEY_A) + "; osk type hi");
    // A is released first so that it is no longer held during the chord. Shift's own press already
    // carries modifier 4, hence 4000 is added to both keys.
    Script("keyup " + std::to_string(OS_KEY_A) + "; chord " + std::to_string(OS_KEY_SHIFT) + " " +
           std::to_string(OS_KEY_TAB));
    EXPECT_EQ(chars,
              (std::vector<uint32_t>{OS_KEY_A, 'h', 'i', 4000 + OS_KEY_SHIFT, 4000 + OS_KEY_TAB}));
}

TEST_F(CtlHarnessSelf, TheClipboardAndWindowCommandsAreFakes) {
    Script("clip pasted text");
    Run([] {
        TArray<char16_t> text;
        EXPECT_EQ(std::u16string(OsClipboardGetText(100, &text)), u"pasted text");
        OsClipboardSetText(u"copied");
    });
    EXPECT_EQ(clipboard, u"copied");
    // Drops what was recorded so far, so that the list below holds just the two commands sent
    // here, in their order. The tick lets them reach the recorder before it is read.
    recorder.Clear();
    Run([this] {
        GrDeviceWindowCommand(m_device, 3, 1, 2);
        GrDeviceWindowCommand(m_device, 5, 0, 0);
    });
    Tick(16);
    EXPECT_EQ(WindowSubCodes(), (std::vector<uint32_t>{3, 5}));
}

}  // namespace
