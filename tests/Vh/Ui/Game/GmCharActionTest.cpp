// The character action button in the frame harness: a mask without any of
// the six actions opens nothing; a press that moves less than 4 units
// chooses nothing; press, drag onto an entry and release chooses it; a
// click on the button then on an entry chooses through the entry's own
// notification; the button is unchecked once the menu is gone.
#include "Vh/Ui/Game/GmCharAction.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The frame procedure is a plain function without access to the fixture, so the choices are
// collected here and cleared in SetUp.
std::vector<uintptr_t> s_caChosen;
// Stands in for the window that owns the button: it records the chosen action, swallows every
// other notification, and leaves all remaining messages to the default procedure.
uint32_t CaTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == CHAR_ACTION_NOTIFY_CHOSEN)
            s_caChosen.push_back(notify->notifyData);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmCharActionTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_caChosen.clear();
        TestFont();
        StringFiles().PutStrings({{443, u"Trade with %str1%"},
                                  {439, u"Invite %str1%"},
                                  {440, u"Follow %str1%"},
                                  {441, u"Whisper %str1%"},
                                  {442, u"Inspect %str1%"},
                                  {445, u"Ignore %str1%"}});
        Run([&] {
            m_parent = FrameCreate(FrameRootId(), 0, 5, CaTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([&] { FrameDestroy(m_parent); });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Button(uint32_t mask) {
        // The parameters live on this stack frame and are passed by address, so the button has to
        // be created before this function returns.
        const GmCharActionCreate create{mask, u"Aldric the Very Long Named"};
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_parent, 0, 1, GmCharActionProc, reinterpret_cast<uintptr_t>(&create),
                             u"Action");
            const float offset[2] = {200, 500}, size[2] = {100, 30};
            FrameSetRect(id, offset, size);
        });
        Settle();
        return id;
    }
    // Returns 0 while no menu is open; the tests use that to tell open from closed.
    FrameId Menu(FrameId button) {
        FrameId menu = 0;
        Run([&] { menu = FrameGetChild(button, CHAR_ACTION_CHILD_MENU); });
        return menu;
    }
    // The window pixel at the centre of a menu entry (y down).
    void MoveOntoEntry(FrameId button, uint32_t action) {
        Settle();
        int32_t x = 0, y = 0;
        Run([&] {
            FrameLayoutPass();
            const FrameId entry =
                FrameGetChild(FrameGetChild(button, CHAR_ACTION_CHILD_MENU), action);
            // A failed assertion leaves the lambda alone: x and y stay 0 and the pointer still
            // moves there, but the test is already marked as failed.
            ASSERT_NE(entry, 0u);
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(entry, frame, client, clip);
            const float point[2] = {(client[0] + client[2]) / 2, (client[1] + client[3]) / 2};
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            // Frame units are scaled to window pixels, and y is turned over because frames count
            // upward. If both the window and the extent are 768 high, a centre at y = 100 becomes
            // pixel 668.
            x = int32_t(point[0] * float(width) / extent[0]);
            y = int32_t(float(height) - point[1] * float(height) / extent[1]);
        });
        Move(x, y);
        Settle();
    }
    bool Checked(FrameId button) {
        bool checked = false;
        Run([&] { checked = CtlBtnGetChecked(button); });
        return checked;
    }

    FrameId m_parent = 0;
};

TEST_F(GmCharActionTest, MaskWithoutActionsOpensNothing) {
    // The six actions take bits 0 to 5. 0x40 is the first bit beyond them and 0x80000000 the last,
    // so a menu opened for any mask other than 0 would be caught.
    for (uint32_t mask : {0u, 0x40u, 0x80000000u}) {
        const FrameId button = Button(mask);
        Script("hover Action; down; up; tick 16");
        EXPECT_EQ(Menu(button), 0u) << mask;
        // The next button takes the same child code and the same name, which the scripts use to
        // find it.
        Run([&] { FrameDestroy(button); });
    }
    // The entries follow the mask, in index order.
    const FrameId button = Button(0x25);
    Script("hover Action; down; up; tick 16");
    std::vector<uint32_t> codes;
    Run([&] {
        for (FrameId entry = FrameGetFirstChild(FrameGetChild(button, CHAR_ACTION_CHILD_MENU));
             entry; entry = FrameGetNextSibling(entry))
            codes.push_back(FrameGetChildCode(entry));
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 2, 5}));
    EXPECT_TRUE(Checked(button));
}

TEST_F(GmCharActionTest, PressDragReleaseChoosesButAShortMoveDoesNot) {
    const FrameId button = Button(CHAR_ACTION_MASK_ALL);
    Script("hover Action; down");
    ASSERT_NE(Menu(button), 0u);
    // One pixel each way is a move of about 1.4. The release then counts as the end of a click and
    // leaves the menu open.
    Move(MouseX() + 1, MouseY() + 1);
    Up();
    Settle();
    EXPECT_TRUE(s_caChosen.empty()) << "a move below 4 units chooses nothing";
    EXPECT_NE(Menu(button), 0u);

    Script("hover Action; down; tick 16");  // closes the open menu
    EXPECT_EQ(Menu(button), 0u);
    EXPECT_FALSE(Checked(button)) << "unchecked once the menu is gone";
    // The press before this closed the menu, so the button has to be released and pressed again to
    // open a fresh one for the drag.
    Script("up; hover Action; down; tick 16");
    ASSERT_NE(Menu(button), 0u);
    MoveOntoEntry(button, 3);
    Up();
    Settle();
    // Exactly one choice: the release must not be reported a second time through the entry itself.
    EXPECT_EQ(s_caChosen, (std::vector<uintptr_t>{3}));
    EXPECT_EQ(Menu(button), 0u);
    EXPECT_FALSE(Checked(button));
}

TEST_F(GmCharActionTest, ClickThenEntryChooses) {
    const FrameId button = Button(CHAR_ACTION_MASK_ALL);
    // The button is released before the pointer moves, so the later choice cannot come from a drag
    // and has to come from the press on the entry.
    Script("click Action; tick 16");
    ASSERT_NE(Menu(button), 0u);
    MoveOntoEntry(button, 4);
    Down();
    Up();
    Settle();
    EXPECT_EQ(s_caChosen, (std::vector<uintptr_t>{4}));
    EXPECT_EQ(Menu(button), 0u);
}

}  // namespace
