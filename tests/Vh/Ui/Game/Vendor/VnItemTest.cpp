// The vendor pages' shared pieces in the frame harness: the quantity edit's
// steps, typed text, overflow and maximum as a table with the notifications
// the parent hears; the item entry's item info, clear, clicks and context;
// the error texts of failed transactions.
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using VnNotes = std::vector<std::pair<uint32_t, uintptr_t>>;
// Global because the parent's frame procedure is a plain function that cannot reach the fixture.
// SetUp() and Create() empty it.
VnNotes s_vnNotes;
// Records the notifications from FRAME_NOTIFY_EX up as (id, data) and swallows the lower ones.
// Other messages get the default handling.
uint32_t VnTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_vnNotes.emplace_back(notify->notifyId, notify->notifyData);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

TEST(VnItemErrorText, ByCodeAndForCodeTwoByService) {
    struct Case {
        uint32_t service, code, text;
    };
    // Code 2 is the one whose text depends on the service: 58770, 1033 or the general 1084. Text
    // 1084 is also the fallback for codes without their own text, such as 0, 20 and 0xffffffff, so
    // an unknown code still yields a message.
    const Case cases[] = {
        {CHAR_TRANSACTION_BUY, 1, 58771},
        {CHAR_TRANSACTION_ACCT_NAME_SET, 2, 58770},
        {CHAR_TRANSACTION_GUILD_REGISTER, 2, 1033},
        {CHAR_TRANSACTION_SELL, 2, 1084},
        {CHAR_TRANSACTION_BUY, 3, 1083},
        {CHAR_TRANSACTION_BUY, 4, 1084},
        {CHAR_TRANSACTION_BUY, 5, 1085},
        {CHAR_TRANSACTION_BUY, 9, 1087},
        {CHAR_TRANSACTION_BUY, 12, 1035},
        {CHAR_TRANSACTION_BUY, 13, 1084},
        {CHAR_TRANSACTION_BUY, 14, 1034},
        {CHAR_TRANSACTION_BUY, 16, 1084},
        {CHAR_TRANSACTION_BUY, 19, 1093},
        {CHAR_TRANSACTION_BUY, 0, 1084},
        {CHAR_TRANSACTION_ACCT_NAME_SET, 20, 1084},
        {0xffffffff, 0xffffffff, 1084},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnTransactionGetErrorText(c.service, c.code), c.text)
            << c.service << " " << c.code;
}

TEST(VnItemParse, DigitsOnlySaturating) {
    // Parsing stops at the first character that is no digit, so the 4 after the x is dropped. No
    // digits give 0, and a number too large for 32 bits stays at the largest value instead of
    // wrapping to a small one.
    EXPECT_EQ(VnQuantityParse(u"123x4"), 123u);
    EXPECT_EQ(VnQuantityParse(u"abc"), 0u);
    EXPECT_EQ(VnQuantityParse(u""), 0u);
    EXPECT_EQ(VnQuantityParse(u"4294967295"), 0xffffffffu);
    EXPECT_EQ(VnQuantityParse(u"99999999999999999999"), 0xffffffffu);
}

// Hosts the tested controls under one parent that records what they notify. Frames made by
// Create() live until TearDown() destroys that parent.
class VnItemFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_vnNotes.clear();
        TestFont();
        Run([&] {
            m_parent = FrameCreate(FrameRootId(), 0, 5, VnTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    // The frames go first, while the item feed they may show still exists. Tests without a feed
    // leave the pointer empty, and resetting it then does nothing.
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            m_feed.reset();
        });
        CFrameHarness::TearDown();
    }
    // The record may be null, for a control with its defaults. Each frame gets a fresh child code
    // because earlier ones stay alive beside it. Notes raised while creating and placing the frame
    // are dropped, so a test sees only what it causes afterwards.
    FrameId Create(FrameProcFn proc, uint32_t styles, const void* record) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_parent, styles, m_nextCode++, proc,
                             reinterpret_cast<uintptr_t>(record), nullptr);
            const float offset[2] = {100, 100}, size[2] = {200, 40};
            FrameSetRect(id, offset, size);
        });
        s_vnNotes.clear();
        return id;
    }
    uint32_t Value(FrameId quantity) {
        uint32_t value = 0;
        Run([&] { value = VnQuantityGetValue(quantity); });
        return value;
    }
    // Reads the edit's text, which may differ from Value() while the player types. Sixteen
    // characters are enough for the ten digits of the largest 32-bit number.
    std::string Shown(FrameId quantity) {
        std::string out;
        Run([&] {
            char16_t text[16] = {};
            CtlEditGetText(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), text, 16);
            for (const char16_t* p = text; *p; ++p)
                out += char(*p);
        });
        return out;
    }

    FrameId m_parent = 0;
    uint32_t m_nextCode = 1;
    std::unique_ptr<CGmItemFeed> m_feed;
};

// What the player does to a quantity: the spinner's arrows or a typed text
// (the edit's change notification as it raises it), one after the other.
TEST_F(VnItemFrame, QuantityStepsTypingAndOverflow) {
    enum Action { UP, DOWN, TYPE };
    // The value is set silently before the actions run. An empty notified list means that the
    // value must end where it started; typed is used by TYPE rows only.
    struct Case {
        const char* name;
        uint32_t step, max, value;
        std::vector<Action> actions;
        const char16_t* typed;
        std::vector<uint32_t> notified;  // the values the parent hears
        const char* shown;
    };
    // First row: 20 + 5 passes 22 and stops there, then 22 - 5 = 17 is rounded down to 15.
    // Overflow row: 4294967292 + 7 would wrap, so the result is the maximum rounded down to a
    // multiple of 7, again 4294967292, and the parent hears nothing. Typing 13 rounds to the 10
    // already held, hence silence too, while 999 is cut to 22 without rounding.
    const Case cases[] = {
        {"up to the maximum, not rounded, then down",
         5,
         22,
         20,
         {UP, DOWN},
         nullptr,
         {22, 15},
         "15"},
        {"up at the maximum stays", 5, 20, 20, {UP}, nullptr, {}, "20"},
        {"down below the step", 5, 22, 5, {DOWN}, nullptr, {}, "5"},
        {"overflow: the maximum rounded to the step",
         7,
         0xffffffff,
         0xfffffffc,
         {UP},
         nullptr,
         {},
         "4294967292"},
        {"typed, rounded down", 5, 22, 10, {TYPE}, u"13", {}, "13"},
        {"typed, a multiple", 5, 22, 10, {TYPE}, u"20", {20}, "20"},
        {"typed over the maximum", 5, 22, 10, {TYPE}, u"999", {22}, "999"},
        {"typed without digits: the step", 5, 22, 10, {TYPE}, u"", {5}, ""},
    };
    for (const Case& c : cases) {
        const FrameId quantity = Create(VnQuantityProc, 0, nullptr);
        // Created without a record, a quantity starts at 1.
        EXPECT_EQ(Value(quantity), 1u) << c.name;
        Run([&] {
            // Step and maximum come before the value, because a new maximum may itself lower or
            // round the value.
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_STEP, c.step, 0);
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, c.max, 0);
            VnQuantitySetValue(quantity, c.value);
        });
        EXPECT_EQ(Value(quantity), c.value) << c.name;
        EXPECT_TRUE(s_vnNotes.empty()) << c.name << ": the control messages are silent";
        Run([&] {
            for (Action action : c.actions) {
                if (action == TYPE) {
                    const FrameId edit = FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT);
                    CtlEditSetText(edit, c.typed);
                    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
                } else {
                    // The spinner is a scroll control: a line back raises the quantity, a line
                    // forward lowers it.
                    FrameNotifyParent(
                        FrameGetChild(quantity, VN_QUANTITY_CHILD_SPINNER),
                        action == UP ? CTL_SCROLL_NOTIFY_LINE_BACK : CTL_SCROLL_NOTIFY_LINE_FORWARD,
                        0, 0);
                }
            }
        });
        // The last value the parent heard must be the one now held; without any, the starting
        // value.
        const uint32_t want = c.notified.empty() ? c.value : c.notified.back();
        EXPECT_EQ(Value(quantity), want) << c.name;
        // Typed text is left alone while the edit is in use: "13" stays on screen although the
        // quantity is 10.
        EXPECT_EQ(Shown(quantity), c.shown) << c.name;
        VnNotes notes;
        for (uint32_t value : c.notified)
            notes.emplace_back(VN_QUANTITY_NOTIFY_CHANGED, value);
        EXPECT_EQ(s_vnNotes, notes) << c.name;
        // Leaving the edit writes the value back.
        Run([&] {
            FrameNotifyParent(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT),
                              CTL_EDIT_NOTIFY_FOCUS_LOST, 0, 0);
        });
        // Now the text follows the value: "13" becomes "10", "999" becomes "22" and the empty text
        // becomes "5".
        EXPECT_EQ(Shown(quantity), std::to_string(want)) << c.name;
    }
}

TEST_F(VnItemFrame, QuantityMaximumAndCreateRecord) {
    const VnQuantityCreate record{5, 22, 23};
    const FrameId quantity = Create(VnQuantityProc, 0, &record);
    // The record's limit applies at creation as well: 22 is kept as it is and not rounded to the
    // step of 5.
    EXPECT_EQ(Value(quantity), 22u);
    EXPECT_EQ(Shown(quantity), "22");
    // A maximum below the value lowers it to exactly the maximum.
    Run([&] { FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, 13, 0); });
    EXPECT_EQ(Value(quantity), 13u);
    EXPECT_EQ(Shown(quantity), "13");
    // A larger one rounds the value down to the step; below the step, the step.
    Run([&] { FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, 40, 0); });
    // The maximum rose from 13 to 40, and 13 rounded down to a multiple of 5 is 10.
    EXPECT_EQ(Value(quantity), 10u);
    Run([&] {
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_STEP, 12, 0);
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, 40, 0);
    });
    // The new step leaves 10 alone; the maximum sent after it rounds 10 down to 0, which is below
    // the step, so the value becomes 12.
    EXPECT_EQ(Value(quantity), 12u);
    EXPECT_TRUE(s_vnNotes.empty());
    // A new step keeps the value; stepping up past 32 bits then lands on the
    // maximum rounded down to the step.
    Run([&] {
        // With a step of 1 the value 0xfffffffe is accepted unrounded. Changing the step to 7
        // afterwards leaves a value that is not a multiple of it.
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_STEP, 1, 0);
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, 0xffffffff, 0);
        VnQuantitySetValue(quantity, 0xfffffffe);
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_STEP, 7, 0);
    });
    EXPECT_EQ(Value(quantity), 0xfffffffeu);
    Run([&] {
        FrameNotifyParent(FrameGetChild(quantity, VN_QUANTITY_CHILD_SPINNER),
                          CTL_SCROLL_NOTIFY_LINE_BACK, 0, 0);
    });
    // 4294967294 + 7 does not fit in 32 bits, so the step up ends on 7 * 613566756 = 4294967292,
    // lower than before. It is also the only change in this test that the parent hears.
    EXPECT_EQ(Value(quantity), 0xfffffffcu);
    EXPECT_EQ(s_vnNotes, (VnNotes{{VN_QUANTITY_NOTIFY_CHANGED, 0xfffffffc}}));
}

TEST_F(VnItemFrame, EntryItemInfoClearClicksAndBroadcasts) {
    Run([&] {
        m_feed = std::make_unique<CGmItemFeed>();
        m_feed->Add(41, 7001, 11, 0, 3, u"");
        m_feed->Add(42, 7002, 11, 0, 1, u"");
    });
    // The whole sequence runs for the plain list row and for the detail form, which must behave
    // alike except for the tooltip.
    for (uint32_t styles : {0u, VN_ITEM_STYLE_DETAIL | VN_ITEM_STYLE_FORM}) {
        const VnItemInfo info{41};
        const FrameId entry = Create(VnItemProc, styles, &info);
        uint32_t id = 0;
        Run([&] {
            id = VnItemGetItemId(entry);
            EXPECT_EQ(FrameHasTip(entry), styles == 0) << "the list row carries the tooltip";
        });
        EXPECT_EQ(id, 41u) << styles;
        Run([&] {
            VnItemSetItemInfo(entry, VnItemInfo{42});
            id = VnItemGetItemInfo(entry).itemId;
        });
        EXPECT_EQ(id, 42u) << styles;
        // Cleared, it answers 0 to both questions.
        VnItemInfo after{99};
        Run([&] {
            VnItemClear(entry);
            id = VnItemGetItemId(entry);
            // The variable starts at 99, so a 0 has to come from the cleared entry.
            after = VnItemGetItemInfo(entry);
        });
        EXPECT_EQ(id, 0u) << styles;
        EXPECT_EQ(after.itemId, 0u) << styles;
        // A left press notifies 8, a double press 9, another button nothing.
        Run([&] {
            // A double press is a mouse-down with its own flag and gives only the double-click
            // note, not a click as well.
            for (uint32_t flags : {0u, FRAME_MOUSE_DOUBLE}) {
                FrameMsgMouse mouse{0, flags, 5, 5, 1, 1, 0};
                FrameSendTop(FrameGet(entry), FRAME_MSG_MOUSE_DOWN,
                             reinterpret_cast<uintptr_t>(&mouse), 0);
            }
            FrameMsgMouse right{2, 0, 5, 5, 1, 4, 0};
            FrameSendTop(FrameGet(entry), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&right),
                         0);
        });
        EXPECT_EQ(s_vnNotes,
                  (VnNotes{{VN_ITEM_NOTIFY_CLICKED, 0}, {VN_ITEM_NOTIFY_DOUBLE_CLICKED, 0}}))
            << styles;
        // The item leaves the client while shown: its broadcasts and a context
        // change still find nothing to fault on.
        Run([&] {
            // The entry was cleared above, so it needs an item again before the client forgets all
            // of them.
            VnItemSetItemInfo(entry, VnItemInfo{41});
            ItemCliReset();
            const uint32_t changed[1] = {41};
            // The two broadcasts differ in form: this one passes a pointer to the item id, the
            // next one the id itself.
            FrameBroadcastMsg(VN_ITEM_UI_CHANGED, reinterpret_cast<uintptr_t>(changed), 0);
            FrameBroadcastMsg(VN_ITEM_UI_ICON_REPLACED, 41, 0);
            FrameSendMsg(entry, VN_ITEM_MSG_SET_CONTEXT, 10, 0);
            // Read before the items return, to show that the entry keeps its id of 41 even while
            // the client has no such item.
            id = VnItemGetItemId(entry);
            // Puts both items back for the next style's pass, which starts by showing 41 and then
            // 42.
            m_feed->Add(41, 7001, 11, 0, 3, u"");
            m_feed->Add(42, 7002, 11, 0, 1, u"");
        });
        EXPECT_EQ(id, 41u) << styles;
        s_vnNotes.clear();
    }
}

}  // namespace
