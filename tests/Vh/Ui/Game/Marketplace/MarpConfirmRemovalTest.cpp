// The marketplace removal confirmation under a recording parent: the text
// of each reason naming the display item (or the target), the answers with
// the target item and the context the parent reads back while it handles
// them, the close request that answers once and leaves the dialog, and the
// context read before it was stored.
#include "Vh/Ui/Game/Marketplace/MarpConfirmRemoval.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests open the dialog under a parent frame whose procedure turns its answers into entries of
// s_marpAnswers. While it handles a notification, that procedure sends messages back to the dialog
// for the stored agent and slot, so a test that provokes an answer calls StoreContext first. The
// fixture feeds two named items into the world before it makes the parent, and its helpers run
// their frame calls inside InWorld. Texts are compared in coded form, not as displayed strings.
constexpr uint32_t kMarpTarget = 30;
constexpr uint32_t kMarpShown = 31;

struct MarpAnswer {
    uint32_t notifyId;
    uintptr_t item;
    uint32_t agent;
    uint32_t slot[2];
};
// Kept at file level because the frame procedure is a plain function with no access to the
// fixture. It outlives a single test, so SetUp clears it, and the button test clears it again for
// each row.
std::vector<MarpAnswer> s_marpAnswers;

// The caller: reads the context back while it handles an answer.
uint32_t MarpTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Lower notification ids are swallowed: they return 0 without being recorded and without
        // reaching FrameDefProc.
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            // Agent and slot start at zero, so the 77 and 9 the tests expect can only come from
            // the dialog's replies below.
            MarpAnswer answer{n->notifyId, n->notifyData, 0, {0, 0}};
            // Asked here and not in the test body, because a button ends the dialog and its frame
            // id is no longer valid once Click returns.
            FrameSendMsg(n->childFrameId, MARP_CONFIRM_REMOVAL_MSG_GET_AGENT, 0,
                         reinterpret_cast<uintptr_t>(&answer.agent));
            FrameSendMsg(n->childFrameId, MARP_CONFIRM_REMOVAL_MSG_GET_SLOT, 0,
                         reinterpret_cast<uintptr_t>(answer.slot));
            s_marpAnswers.push_back(answer);
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class MarpConfirmRemoval : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        TestFont();
        // Of the reason texts only 78775 is given a string here; the other rows need none, since
        // the comparison is between coded texts.
        StringFiles().PutStrings({{32, u"Remove"}, {24, u"Keep"}, {78775, u"Take it off?"}});
        s_marpAnswers.clear();
        InWorld([&] {
            // Base names of texts of their own, so the two names differ.
            for (const uint32_t item : {kMarpTarget, kMarpShown}) {
                // Item 30 gets text id 930 and item 31 gets 931, so a dialog naming the wrong item
                // yields a different coded text.
                const std::u16string name = TextEncodeId(900 + item);
                m_world->Send({350, {item, 100u, 2u, 1u, 0u, 0u, 0u, 0u, 7u}});
                m_world->Send({352, {item, 0u, 1u, name, 0u}});
            }
        });
        m_parent = Make(0, 0, 5, MarpTestParentProc, 0, 600, 400, u"Parent");
    }
    // The target is the same in every call. A display of 0 means no separate display item, and the
    // text then names the target.
    FrameId Open(uint32_t display, uint32_t reason) {
        FrameId dialog = 0;
        InWorld([&] {
            dialog = MarpConfirmRemovalOpen(m_parent, 1, {kMarpTarget, display, reason});
        });
        return dialog;
    }
    // The coded text the dialog would show for a text id naming the item.
    std::u16string Expected(uint32_t textId, uint32_t item) {
        std::u16string out;
        InWorld([&] {
            const char16_t* name = nullptr;
            const char16_t* description = nullptr;
            ItemCliGetText(item, MARP_CONFIRM_REMOVAL_ITEM_TEXT_FLAGS, 0, 0, &name, &description);
            // A failed assertion leaves only this lambda; Expected then returns an empty string
            // and the caller's comparison still runs.
            ASSERT_TRUE(name);
            out = TextEncodeFormat(textId, {TextCoded(TEXT_PARAM_CODED1, name)});
        });
        return out;
    }
    std::u16string Shown(FrameId dialog) {
        std::u16string out;
        InWorld([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(dialog, MARP_CONFIRM_REMOVAL_CHILD_TEXT), &coded);
            out.assign(coded.Ptr(), coded.Count());
            // Terminators counted in the array are trimmed, since they would make the string
            // differ from the one Expected builds.
            while (!out.empty() && out.back() == 0)
                out.pop_back();
        });
        return out;
    }
    // Raises the clicked notification from the button to its parent, the dialog, so no mouse input
    // or button position is involved.
    void Click(FrameId dialog, uint32_t child) {
        InWorld(
            [&] { FrameNotifyParent(FrameGetChild(dialog, child), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    }
    void StoreContext(FrameId dialog) {
        InWorld([&] {
            // This array is gone once the lambda returns, yet the tests read 9 back later, so the
            // dialog has to keep the values and not the pointer.
            const uint32_t slot[2] = {4, 9};
            FrameSendMsg(dialog, MARP_CONFIRM_REMOVAL_MSG_SET_AGENT, 77, 0);
            FrameSendMsg(dialog, MARP_CONFIRM_REMOVAL_MSG_SET_SLOT,
                         reinterpret_cast<uintptr_t>(slot), 0);
        });
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        InWorld([&] { valid = FrameIsValid(frame); });
        return valid;
    }

    FrameId m_parent = 0;
};

TEST_F(MarpConfirmRemoval, EachReasonExplainsTheRemovalNamingTheItem) {
    struct Row {
        uint32_t reason;
        uint32_t display;
        uint32_t textId;
        uint32_t named;
    };
    // Rows with display 0 expect the target's name: reason 3 gives text 78776 with item 30.
    // Reasons 7 and 9 share text 78779.
    const Row rows[] = {
        {0, kMarpShown, 78775, kMarpShown}, {2, kMarpShown, 79421, kMarpShown},
        {3, 0, 78776, kMarpTarget},         {5, kMarpShown, 78778, kMarpShown},
        {7, kMarpShown, 78779, kMarpShown}, {9, 0, 78779, kMarpTarget},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "reason " << row.reason);
        EXPECT_EQ(MarpConfirmRemovalTextId(row.reason), row.textId);
        const FrameId dialog = Open(row.display, row.reason);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(Shown(dialog), Expected(row.textId, row.named));
        InWorld([&] {
            EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
            uint32_t item = 0;
            FrameSendMsg(dialog, MARP_CONFIRM_REMOVAL_MSG_GET_ITEM, 0,
                         reinterpret_cast<uintptr_t>(&item));
            // The item read back is the target even in rows where the text names the display item.
            EXPECT_EQ(item, kMarpTarget);
            FrameDestroy(dialog);
        });
    }
    // A reason without a text maps to id 0, so it has no row above.
    EXPECT_EQ(MarpConfirmRemovalTextId(1), 0u);
}

TEST_F(MarpConfirmRemoval, TheParentHearsTheAnswerWithItsContext) {
    struct Row {
        uint32_t button;
        uint32_t answer;
    };
    // The expected answers are written as numbers, so renumbering the notification constants makes
    // this test fail.
    for (const Row row : {Row{MARP_CONFIRM_REMOVAL_CHILD_CONFIRM, 7}, Row{1, 8}}) {
        s_marpAnswers.clear();
        const FrameId dialog = Open(0, 4);
        StoreContext(dialog);
        Click(dialog, row.button);
        ASSERT_EQ(s_marpAnswers.size(), 1u);
        EXPECT_EQ(s_marpAnswers[0].notifyId, row.answer);
        EXPECT_EQ(s_marpAnswers[0].item, kMarpTarget);
        EXPECT_EQ(s_marpAnswers[0].agent, 77u);
        EXPECT_EQ(s_marpAnswers[0].slot[1], 9u);
        EXPECT_FALSE(Valid(dialog)) << "a button ends the dialog";
    }
}

TEST_F(MarpConfirmRemoval, ACloseRequestCancelsOnceAndKeepsTheDialog) {
    const FrameId dialog = Open(0, 0);
    StoreContext(dialog);
    InWorld([&] { FrameClose(dialog); });
    // The answer is looked for only after settling, so a close that is not handled within the call
    // itself still counts.
    Settle();
    ASSERT_EQ(s_marpAnswers.size(), 1u);
    EXPECT_EQ(s_marpAnswers[0].notifyId, MARP_CONFIRM_REMOVAL_NOTIFY_CANCELLED);
    EXPECT_EQ(s_marpAnswers[0].item, kMarpTarget);
    EXPECT_TRUE(Valid(dialog)) << "the parent decides when it goes";
    InWorld([&] { FrameDestroy(dialog); });
}

TEST_F(MarpConfirmRemoval, ReadingTheContextBeforeStoringItIsAnAssertion) {
    const FrameId dialog = Open(0, 0);
    InWorld([&] {
        uint32_t agent = 0, slot[2] = {};
        // The dying statement runs in a child process, so the dialog here survives for the second
        // check and the destroy. StoreContext is left out on purpose, and the pattern requires the
        // failure to name the unset field.
        EXPECT_DEATH(FrameSendMsg(dialog, MARP_CONFIRM_REMOVAL_MSG_GET_AGENT, 0,
                                  reinterpret_cast<uintptr_t>(&agent)),
                     Literal("m_contextAgentId"));
        EXPECT_DEATH(FrameSendMsg(dialog, MARP_CONFIRM_REMOVAL_MSG_GET_SLOT, 0,
                                  reinterpret_cast<uintptr_t>(slot)),
                     Literal("m_contextInventorySlot"));
        FrameDestroy(dialog);
    });
}

TEST_F(MarpConfirmRemoval, TheButtonsSitUnderTheTextSideBySide) {
    const FrameId dialog = Open(0, 0);
    Tick(16);
    InWorld([&] {
        float confirm[4], cancel[4], text[4], client[4], clip[4], size[2] = {};
        FrameGetRects(FrameGetChild(dialog, MARP_CONFIRM_REMOVAL_CHILD_CONFIRM), confirm, client,
                      clip);
        FrameGetRects(FrameGetChild(dialog, MARP_CONFIRM_REMOVAL_CHILD_CANCEL), cancel, client,
                      clip);
        FrameGetRects(FrameGetChild(dialog, MARP_CONFIRM_REMOVAL_CHILD_TEXT), text, client, clip);
        // Rectangles hold left, bottom, right, top, with y growing upwards: confirm's right edge
        // may touch cancel's left, and cancel's top may touch the text's bottom.
        EXPECT_LE(confirm[2], cancel[0]) << "cancel at the right, confirm left of it";
        EXPECT_LE(cancel[3], text[1]) << "the buttons below the text";
        const float available[2] = {400, 300};
        // Only a positive size is required within 400 by 300; the exact figures are left open.
        FrameCalcSize(dialog, available, size);
        EXPECT_GT(size[0], 0);
        EXPECT_GT(size[1], 0);
        FrameDestroy(dialog);
    });
}

}  // namespace
