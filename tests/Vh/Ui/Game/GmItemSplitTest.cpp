// The item split dialog in the frame harness over items the item client was
// given as the server sends them: typed counts and the spinner within
// 1..stack, a stack that shrinks or leaves its bag while the dialog is open,
// and a stack of one that has nothing to split.
#include "Vh/Ui/Game/GmItemSplit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSplitInventory = 600;
constexpr uint32_t kSplitBag = 40;
constexpr uint32_t kSplitStack = 1;   // a stack of 5
constexpr uint32_t kSplitSingle = 2;  // one piece
constexpr uint32_t kSplitCode = 3;

std::vector<std::array<uint32_t, 2>> s_splitAnswers;
uint32_t SplitTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == ITEM_SPLIT_NOTIFY_DONE) {
            const auto* answer = reinterpret_cast<const uint32_t*>(notify->notifyData);
            s_splitAnswers.push_back({answer[0], answer[1]});
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmItemSplitTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_splitAnswers.clear();
        TestFont();
        Run([&] {
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            ItemCliInstall();
            Send(324, {kSplitInventory, 0});
            Send(319, {kSplitInventory, ITEM_BAG_TYPE_BASIC, 0, kSplitBag, 20, 0});
            for (uint32_t item : {kSplitStack, kSplitSingle}) {
                Send(350, {item, 100, 2, 0, 0, 0, 0, 0, 7});
                Send(352, {item, 0, item == kSplitStack ? 5u : 1u, std::u16string(u"x"), 0});
                Send(318, {kSplitInventory, item, kSplitBag, item - 1});
            }
            m_parent = FrameCreate(FrameRootId(), 0, 5, SplitTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            ItemCliReset();
            ItemCliUninstall();
            m_conn.Close();
        });
        CFrameHarness::TearDown();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    // The dialog as its owners open it; 0 when it is gone.
    FrameId Open(uint32_t item) {
        Run([&] {
            const GmItemSplitCreate create{item, 800, 801};
            FrameCreate(m_parent, 0, kSplitCode, GmItemSplitProc,
                        reinterpret_cast<uintptr_t>(&create), nullptr);
        });
        return Dialog();
    }
    FrameId Dialog() {
        FrameId dialog = 0;
        Run([&] { dialog = FrameGetChild(m_parent, kSplitCode); });
        return dialog;
    }
    void Type(const char16_t* text) {
        Run([&] {
            const FrameId edit =
                FrameGetChild(FrameGetChild(m_parent, kSplitCode), ITEM_SPLIT_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    void Notify(uint32_t child, uint32_t notifyId) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(FrameGetChild(m_parent, kSplitCode), child), notifyId,
                              0, 0);
        });
    }
    std::u16string EditText() {
        char16_t text[16] = {};
        Run([&] {
            CtlEditGetText(
                FrameGetChild(FrameGetChild(m_parent, kSplitCode), ITEM_SPLIT_CHILD_EDIT), text,
                16);
        });
        return text;
    }
    bool OkEnabled() {
        bool enabled = false;
        Run([&] {
            enabled = FrameIsEnabled(
                FrameGetChild(FrameGetChild(m_parent, kSplitCode), ITEM_SPLIT_CHILD_OK));
        });
        return enabled;
    }

    CGameConn m_conn;
    FrameId m_parent = 0;
};

TEST_F(GmItemSplitTest, TypedCountsAndTheSpinnerStayWithinTheStack) {
    ASSERT_NE(Open(kSplitStack), 0u);
    EXPECT_EQ(EditText(), u"1");
    EXPECT_TRUE(OkEnabled());
    struct Step {
        const char* name;
        const char16_t* typed;  // null: notifyId goes to the control
        uint32_t child, notifyId;
        const char16_t* shown;
        bool ok;
    };
    const Step steps[] = {
        {"spinning down from 1 stays", nullptr, ITEM_SPLIT_CHILD_SPINNER,
         CTL_SCROLL_NOTIFY_LINE_FORWARD, u"1", true},
        {"zero empties the edit", u"0", 0, 0, u"", false},
        {"a count", u"3", 0, 0, u"3", true},
        {"above the stack keeps the count", u"9", 0, 0, u"3", true},
        {"Max takes the stack", nullptr, ITEM_SPLIT_CHILD_MAX, CTLBTN_NOTIFY_CLICKED, u"5", true},
        {"spinning up at the stack stays", nullptr, ITEM_SPLIT_CHILD_SPINNER,
         CTL_SCROLL_NOTIFY_LINE_BACK, u"5", true},
        {"spinning down", nullptr, ITEM_SPLIT_CHILD_SPINNER, CTL_SCROLL_NOTIFY_LINE_FORWARD, u"4",
         true},
    };
    for (const Step& s : steps) {
        if (s.typed)
            Type(s.typed);
        else
            Notify(s.child, s.notifyId);
        EXPECT_EQ(EditText(), s.shown) << s.name;
        EXPECT_EQ(OkEnabled(), s.ok) << s.name;
    }
    EXPECT_TRUE(s_splitAnswers.empty());
    Notify(ITEM_SPLIT_CHILD_OK, CTLBTN_NOTIFY_CLICKED);
    EXPECT_EQ(s_splitAnswers, (std::vector<std::array<uint32_t, 2>>{{kSplitStack, 4}}));
    EXPECT_EQ(Dialog(), 0u);
}

TEST_F(GmItemSplitTest, TheDialogFollowsTheStack) {
    ASSERT_NE(Open(kSplitStack), 0u);
    Type(u"5");
    // The server shrinks the stack to 3: the count follows it down, and Max
    // now takes 3.
    Run([&] { Send(313, {kSplitStack, 3u}); });
    EXPECT_EQ(EditText(), u"3");
    Type(u"1");
    Notify(ITEM_SPLIT_CHILD_MAX, CTLBTN_NOTIFY_CLICKED);
    EXPECT_EQ(EditText(), u"3");
    // Another item's change leaves it alone.
    Run([&] { Send(313, {kSplitSingle, 1u}); });
    EXPECT_EQ(EditText(), u"3");
    // The stack leaves the bags: gone without an answer.
    Run([&] { Send(349, {0u, kSplitStack}); });
    EXPECT_EQ(Dialog(), 0u);
    EXPECT_TRUE(s_splitAnswers.empty());
}

// A stack the server shrank to one before the dialog opened has
// nothing to split: the dialog goes at once, answering nothing.
TEST_F(GmItemSplitTest, NothingToSplitClosesAtOnce) {
    EXPECT_EQ(Open(kSplitSingle), 0u);
    EXPECT_TRUE(s_splitAnswers.empty());
    // Cancel closes a real one without an answer.
    ASSERT_NE(Open(kSplitStack), 0u);
    Notify(ITEM_SPLIT_CHILD_CANCEL, CTLBTN_NOTIFY_CLICKED);
    EXPECT_EQ(Dialog(), 0u);
    EXPECT_TRUE(s_splitAnswers.empty());
}

}  // namespace
