// The mercenary roster in the frame harness with the game connection
// capture, the account's counters fed as the server sends them, pool
// records put into the character client's hero table and the local player
// of the player fake: slot counts from the counters (none, more than
// eight), the chatter option wrapping both ways, a character that already
// is a mercenary blocking the empty slots, hiring and dismissing with the
// messages they send, the confirmation's name check and its cancel, and a
// slot whose hero has no pool record.
#include "Vh/Ui/Game/GmMercenaryRoster.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Number under which SetUp makes the fake player local and gives it the name Mira Vale. kMrLook is
// that player's look: the preview shows it for an empty slot, and hiring writes it into the hero's
// record.
constexpr uint32_t kMrPlayer = 3;
constexpr uint32_t kMrLook = 0x01234567;

// The first ten text ids rise in steps of 16, from 93735 to 93879. The last four do not follow on:
// options 10 and 11 give 93927 and 93943, options 12 and 13 the lower 93895 and 93911, so the id
// cannot be computed from the option.
TEST(GmMercenaryRosterRules, ChatterTexts) {
    const uint32_t want[GM_MERC_CHATTERS] = {93735, 93751, 93767, 93783, 93799, 93815, 93831,
                                             93847, 93863, 93879, 93927, 93943, 93895, 93911};
    for (uint32_t i = 0; i < GM_MERC_CHATTERS; ++i)
        EXPECT_EQ(GmMercenaryChatterText(i), want[i]) << i;
    // The first index past the table has to answer 0, not a neighbouring text id.
    EXPECT_EQ(GmMercenaryChatterText(GM_MERC_CHATTERS), 0u);
}

// Each test feeds Counters and Hero before the Open that should show them, then acts through Pick,
// Notify and Type and reads the result back from the frames, the hero table or the messages on
// m_conn.
class GmMercenaryRosterTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{GM_MERC_TEXT_CONFIRM, u"Type %str1% to dismiss"},
                                  {GM_MERC_TEXT_OCCUPIED, u"%str1%"}});
        Run([&] {
            m_av = std::make_unique<CAvCallLog>();
            m_av->playerSummaryWord = kMrLook;
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kMrPlayer, 0);
            CharClient::SetText(CharClient::GrowPlayer(kMrPlayer).plainName, u"Mira Vale");
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            // Drops counters left by an earlier test, so a test that never calls Counters opens a
            // roster with no slots.
            AccountCliReset();
        });
    }
    void TearDown() override {
        Run([&] {
            // m_dialog keeps its id after a test destroys the frame itself, so validity is checked
            // as well as zero.
            if (m_dialog && FrameIsValid(m_dialog))
                FrameDestroy(m_dialog);
            // The hero table and the player's name live in the character client, not in the
            // fixture, and would carry over into the next test. They go after the dialog, which
            // shows them.
            CharClient::CharCliGetContext()->heroes.Clear();
            CharClient::FreeText(CharClient::GrowPlayer(kMrPlayer).plainName);
            AccountCliReset();
            m_conn.Close();
            m_player.reset();
            m_av.reset();
        });
        CFrameHarness::TearDown();
    }
    // Sends one account record for each of the three counters. The roster adds the totals and
    // stops at eight: 1, 0, 2 gives 3 slots, while 3, 4, 5 adds up to 12 and gives 8.
    void Counters(uint32_t a, uint32_t b, uint32_t c) {
        Run([&] {
            const uint32_t totals[3] = {a, b, c};
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t record[4] = {15, GM_MERC_COUNTERS[i], totals[i], 0};
                AccountCliRecv(record, nullptr);
            }
        });
    }
    // A pool record for a slot's hero: a look word (0: empty) and a name.
    void Hero(uint32_t slot, uint32_t look, const std::u16string& name = u"") {
        Run([&] {
            const uint32_t pieces[5] = {0x00020011, 0, 0x12, 0, 0};
            const uint32_t dyes[5] = {5, 0, 6, 0, 0};
            CharMsgArg a[14];
            for (CharMsgArg& arg : a)
                arg = CharMsgArg::Value(0);
            // Slot n belongs to hero 28 + n, so slot 1 is hero 29, the same id that appears in the
            // sent messages and in CharCliHeroPoolFind.
            a[0] = CharMsgArg::Value(28 + slot);
            a[1] = CharMsgArg::Value(20);
            a[7] = CharMsgArg::Ptr(nullptr, 0);
            a[10] = CharMsgArg::Value(look);
            a[11] = CharMsgArg::Ptr(pieces, sizeof(pieces));
            a[12] = CharMsgArg::Ptr(dyes, sizeof(dyes));
            // The size is in bytes and counts the closing zero: "Old Tom" has 7 characters, so 2 *
            // (7 + 1) = 16.
            a[13] = CharMsgArg::Ptr(name.c_str(), uint32_t(2 * (name.size() + 1)));
            CharClient::CharCliGetContext()->heroes.DataAdd(116, a);
        });
    }
    void Open() {
        Run([&] {
            m_dialog =
                FrameCreate(FrameRootId(), 0, 43, GmMercenaryRosterProc, 0, u"MercenaryRoster");
            ASSERT_NE(m_dialog, 0u);
        });
        Settle();
    }
    // A parent of 0 means the dialog itself. The confirmation's own controls need the
    // confirmation's id as parent.
    FrameId Child(uint32_t code, FrameId parent = 0) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(parent ? parent : m_dialog, code); });
        return child;
    }
    // Reports to the parent as if the child had done so, which skips the child's own input
    // handling. A disabled button can therefore still deliver a click this way.
    void Notify(FrameId child, uint32_t notifyId, uintptr_t data = 0) {
        Run([&] { FrameNotifyParent(child, notifyId, data, 0); });
    }
    bool Enabled(uint32_t code) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_dialog, code)); });
        return enabled;
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(m_dialog, code)); });
        return shown;
    }
    // Asks for icon 0, 1, 2 and so on until one is missing, so it relies on the picker numbering
    // its icons without gaps.
    uint32_t Icons() {
        uint32_t count = 0;
        Run([&] {
            while (GmMercenaryPickerIcon(m_dialog, count))
                ++count;
        });
        return count;
    }
    uint32_t PreviewLook() {
        GmDollState state{};
        Run([&] { GmDollGetState(FrameGetChild(m_dialog, GM_MERC_CHILD_PREVIEW), &state); });
        return state.appearance;
    }
    // Starts at -2, which no test expects, so a read that never happened cannot pass for slot 0.
    int32_t Selected() {
        int32_t selected = -2;
        Run([&] { selected = GmMercenaryGetSelected(m_dialog); });
        return selected;
    }
    int32_t Chatter() {
        int32_t chatter = -2;
        Run([&] { chatter = GmMercenaryGetChatter(m_dialog); });
        return chatter;
    }
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        Run([&] { sent = m_conn.Sent(); });
        return sent;
    }
    void Pick(uint32_t slot) {
        Notify(Child(GM_MERC_CHILD_PICKER), GM_MERC_NOTIFY_PICK, slot);
    }
    // Setting the text is followed by an explicit changed notification, on which the confirmation
    // compares the typed name and switches its OK button.
    void Type(FrameId confirm, const std::u16string& text) {
        Run([&] {
            const FrameId edit = FrameGetChild(confirm, GM_MERC_CONFIRM_EDIT);
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }

    std::unique_ptr<CAvCallLog> m_av;
    std::unique_ptr<CGmPlayerFake> m_player;
    CGameConn m_conn;
    FrameId m_dialog = 0;
};

TEST_F(GmMercenaryRosterTest, SlotCountFromTheCounters) {
    // Every slot gets an empty record first, so the icon counts below can only differ because of
    // the counters.
    for (uint32_t slot = 0; slot < GM_MERC_SLOTS; ++slot)
        Hero(slot, 0);
    Open();
    EXPECT_EQ(Icons(), 0u);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(PreviewLook(), kMrLook);  // slot 0 is previewed: the current character
    Run([&] { FrameDestroy(m_dialog); });
    Counters(3, 4, 5);
    Run([&] { EXPECT_EQ(GmMercenarySlotCount(), 8u); });
    Open();
    EXPECT_EQ(Icons(), 8u);
    Run([&] { FrameDestroy(m_dialog); });
    Counters(1, 0, 2);
    Open();
    EXPECT_EQ(Icons(), 3u);
    // A left press on an icon selects its slot through the picker.
    Run([&] {
        // The press goes straight to the frame of icon 1, so its position on the screen does not
        // matter.
        const FrameMsgMouse press{FRAME_MOUSE_LEFT, 0, 10, 10, 1, 1, 0};
        FrameSendTop(FrameGet(GmMercenaryPickerIcon(m_dialog, 1)), FRAME_MSG_MOUSE_DOWN,
                     reinterpret_cast<uintptr_t>(&press), 0);
    });
    EXPECT_EQ(Selected(), 1);
    // The picker's index of the count itself selects slot 0.
    Pick(2);
    EXPECT_EQ(Selected(), 2);
    // Slot 2 is selected at this point, so reading 0 afterwards proves that the pick was handled
    // and not ignored.
    Pick(3);
    EXPECT_EQ(Selected(), 0);
}

// The 14 options run from 0 to 13. A forward step lowers the option and a back step raises it, so
// 0 goes to 13 and 13 returns to 0.
TEST_F(GmMercenaryRosterTest, ChatterWrapsBothWays) {
    Counters(1, 0, 0);
    Hero(0, 0);
    Open();
    EXPECT_EQ(Chatter(), 0);
    const FrameId spinner = Child(GM_MERC_CHILD_SPINNER);
    Notify(spinner, CTL_SCROLL_NOTIFY_LINE_FORWARD);  // -1
    EXPECT_EQ(Chatter(), 13);
    Notify(spinner, CTL_SCROLL_NOTIFY_LINE_BACK);  // +1
    EXPECT_EQ(Chatter(), 0);
    // Forward, back, back takes the option from 0 to 13, to 0 and to 1, so the hire below has to
    // send 1 + 1 = 2.
    Notify(spinner, CTL_SCROLL_NOTIFY_LINE_FORWARD);
    Notify(spinner, CTL_SCROLL_NOTIFY_LINE_BACK);
    Notify(spinner, CTL_SCROLL_NOTIFY_LINE_BACK);
    EXPECT_EQ(Chatter(), 1);
    // Hiring sends the option plus 1 (after the outpost's message 31).
    EXPECT_TRUE(Enabled(GM_MERC_CHILD_RANDOM));
    Notify(Child(GM_MERC_CHILD_RANDOM), CTLBTN_NOTIFY_CLICKED);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{31, {28u}}, {86, {28u, 2u}}}));
    // The hero's record takes the player's look as soon as the request is sent; no server answer
    // is fed in here.
    Run([&] { EXPECT_EQ(CharCliHeroPoolFind(28)->lookMode, kMrLook); });
}

TEST_F(GmMercenaryRosterTest, AMercenaryCharacterBlocksTheEmptySlots) {
    Counters(2, 1, 0);
    Hero(0, 0);
    // The name is what ties the player to this slot: it equals the local player's, while the look
    // 0x555 differs from kMrLook.
    Hero(1, 0x555, u"Mira Vale");
    Hero(2, 0);
    Open();
    // Slot 0 is empty but the character is the mercenary of slot 1.
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_RANDOM));
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_APPLY));
    EXPECT_FALSE(Shown(GM_MERC_CHILD_SPINNER));
    // Slot 2 lies behind the occupied slot and slot 0 before it, so the block is checked on both
    // sides.
    Pick(2);
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_RANDOM));
    // Its own slot can be dismissed.
    Pick(1);
    EXPECT_TRUE(Enabled(GM_MERC_CHILD_APPLY));
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_RANDOM));
    EXPECT_EQ(PreviewLook(), 0x555u);
}

TEST_F(GmMercenaryRosterTest, DismissingNeedsTheTypedName) {
    Counters(2, 0, 0);
    Hero(0, 0);
    Hero(1, 0x777, u"Old Tom");
    Open();
    Pick(1);
    Notify(Child(GM_MERC_CHILD_APPLY), CTLBTN_NOTIFY_CLICKED);
    const FrameId confirm = Child(GM_MERC_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    const FrameId ok = Child(GM_MERC_CONFIRM_OK, confirm);
    const auto okEnabled = [&] {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(ok); });
        return enabled;
    };
    // The edit is still empty, so OK has to start disabled.
    EXPECT_FALSE(okEnabled());
    struct Case {
        std::u16string typed;
        bool enables;
    };
    // Case, leading spaces and repeated spaces are ignored, but a missing or an extra letter is
    // not. The order makes OK turn on, off and on again within one confirmation.
    const Case cases[] = {
        {u"  old   tom", true}, {u"Old To", false}, {u"Old Tomm", false}, {u"old tom", true}};
    for (const Case& c : cases) {
        Type(confirm, c.typed);
        EXPECT_EQ(okEnabled(), c.enables);
    }
    // Cancel: nothing sent, the roster stays.
    Notify(Child(GM_MERC_CONFIRM_CANCEL, confirm), CTLBTN_NOTIFY_CLICKED);
    Run([&] {
        EXPECT_FALSE(FrameIsValid(confirm));
        EXPECT_TRUE(FrameIsValid(m_dialog));
        EXPECT_EQ(CharCliHeroPoolFind(29)->lookMode, 0x777u);
    });
    EXPECT_TRUE(Sent().empty());
    // Again, confirmed this time.
    Notify(Child(GM_MERC_CHILD_APPLY), CTLBTN_NOTIFY_CLICKED);
    // The cancelled confirmation was destroyed, so the new one has to be looked up again; the old
    // id is no longer valid.
    const FrameId again = Child(GM_MERC_CHILD_CONFIRM);
    Type(again, u"old tom");
    Notify(Child(GM_MERC_CONFIRM_OK, again), CTLBTN_NOTIFY_CLICKED);
    // Message 86 carries 0 for a dismissal. Hiring sends the chatter option plus 1, so its value
    // starts at 1 and the two cannot be confused.
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{31, {29u}}, {86, {29u, 0u}}}));
    Run([&] {
        EXPECT_EQ(CharCliHeroPoolFind(29)->lookMode, 0u);
        EXPECT_TRUE(CharCliHeroIsDisabled(29));
    });
    // Slot 1 is still selected but now counts as empty, so the two buttons change places without
    // another pick.
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_APPLY));
    EXPECT_TRUE(Enabled(GM_MERC_CHILD_RANDOM));
}

TEST_F(GmMercenaryRosterTest, AMissingPoolRecordIsAnEmptySlotThatCannotBeHired) {
    Counters(2, 0, 0);
    Hero(0, 0);  // slot 1's hero (29) has no record
    Open();
    // The icons come from the counters alone, so the slot without a record still gets one.
    EXPECT_EQ(Icons(), 2u);
    EXPECT_TRUE(Enabled(GM_MERC_CHILD_RANDOM));
    Pick(1);
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_RANDOM));
    EXPECT_FALSE(Enabled(GM_MERC_CHILD_APPLY));
    EXPECT_EQ(PreviewLook(), kMrLook);
    // The click is delivered although the button is disabled, so the dialog's handler itself has
    // to refuse a slot without a record.
    Notify(Child(GM_MERC_CHILD_RANDOM), CTLBTN_NOTIFY_CLICKED);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
