// The player trade dialog in the frame harness, driven by the trade client
// on the game connection: the scripted server's trade messages go in, the
// requests the dialog makes come out as the peer reads them. Items are
// given to the item client as the server sends them (one bag of the
// player's); the chat lines and the interface sounds are recorded.
#include "Vh/Ui/Game/GmTrade.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Game/GmGoldEdit.h"
#include "Vh/Ui/Game/GmTradeCart.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTradeInventory = 600;
constexpr uint32_t kTradeBag = 40;
constexpr uint32_t kTradePartner = 42;
constexpr uint32_t kTradeCode = 5;
// Items 1..4 the player's; 21 and 22 the partner's (22 customized), 23
// flagged.
constexpr uint32_t kTradeCustom = 22;
constexpr uint32_t kTradeFlagged = 23;

std::vector<uint32_t> s_tradeNotes;
uint32_t TradeTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == kTradeCode && notify->notifyId >= FRAME_NOTIFY_EX)
            s_tradeNotes.push_back(notify->notifyId);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

struct TradeTestChat {
    uint32_t channel;
    std::string text;
    explicit TradeTestChat(const CommUiChannelText& msg)
        : channel(msg.channel), text(CodedToText(msg.text)) {}
};
std::ostream& operator<<(std::ostream& out, const TradeTestChat& chat) {
    return out << chat.channel << " " << chat.text;
}

class GmTradeTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_tradeNotes.clear();
        TestFont();
        Run([&] {
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            ItemCliInstall();
            TradeCliInstall();
            TradeCliReset();
            Send(324, {kTradeInventory, 0});
            Send(319, {kTradeInventory, ITEM_BAG_TYPE_BASIC, 0, kTradeBag, 20, 0});
            for (uint32_t item : {1u, 2u, 3u, 4u, 21u, kTradeCustom, kTradeFlagged}) {
                const uint32_t flags = item == kTradeFlagged ? TRADE_ITEM_FLAG_WARN : 0;
                Send(350, {item, 100 + item, 2, 0, 0, 0, 0, flags, 7});
                Send(352, {item, 0, 1u, std::u16string(item == kTradeCustom ? u"Ann" : u""), 0});
                if (item == kTradeCustom)
                    Send(314, {item, std::u16string(u"Ann")});
                if (item <= 4)
                    Send(318, {kTradeInventory, item, kTradeBag, item - 1});
            }
            Send(320, {kTradeInventory, 1000});
            m_parent = FrameCreate(FrameRootId(), 0, 9, TradeTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_chat = std::make_unique<CBroadcastRecorder>();
            m_chat->Typed<CommUiChannelText, TradeTestChat>(COMM_UI_CHANNEL_TEXT);
            m_sounds = std::make_unique<CSndCallLog>();
            m_conn.Sent();
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            m_chat.reset();
            m_sounds.reset();
            TradeCliReset();
            TradeCliUninstall();
            ItemCliReset();
            ItemCliUninstall();
            m_conn.Close();
        });
        CFrameHarness::TearDown();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    void Server(uint32_t id, const NetPeerValues& values) {
        Run([&] { Send(id, values); });
    }
    void Result(uint32_t status) {
        Server(1, {status});
    }
    // The trade opens (invited: the partner asked) and the game view makes
    // the dialog.
    void Open(bool invited) {
        Server(invited ? 0 : 5, {kTradePartner});
        Run([&] {
            const GmTradeCreate create{invited ? 1u : 0u, kTradePartner};
            m_dialog = FrameCreate(m_parent, 0x20, kTradeCode, TradeDialogProc,
                                   reinterpret_cast<uintptr_t>(&create), u"DlgTrade");
            const float offset[2] = {100, 100}, size[2] = {480, 420};
            FrameSetRect(m_dialog, offset, size);
            m_conn.Sent();
        });
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        Run([&] {
            for (const NetPeerMsg& msg : m_conn.Sent())
                out.push_back(NetPeerDescribe(msg));
        });
        return out;
    }
    std::vector<std::string> Chat() {
        std::vector<std::string> out;
        Run([&] {
            for (size_t i = 0; i < m_chat->Calls().size(); ++i)
                if (m_chat->Calls()[i].n == COMM_UI_CHANNEL_TEXT) {
                    const TradeTestChat& line = m_chat->Payload<TradeTestChat>(i);
                    out.push_back(std::to_string(line.channel) + " " + line.text);
                }
            m_chat->TakeText();
        });
        return out;
    }
    std::vector<std::string> Plays() {
        std::vector<std::string> out;
        Run([&] {
            for (std::string& line : m_sounds->Take())
                if (line.rfind("Play", 0) == 0)
                    out.push_back(line.substr(0, line.find(" flags")));
        });
        return out;
    }
    GmTradeInspect Inspect() {
        GmTradeInspect inspect{};
        Run([&] { EXPECT_TRUE(GmTradeGetInspect(m_dialog, &inspect)); });
        return inspect;
    }
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(m_dialog); });
        return alive;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_dialog, code); });
        return child;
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
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(m_dialog, code)); });
    }
    // The player drops an item of the bag on the first free slot of the own
    // cart.
    void Drop(uint32_t item) {
        Run([&] {
            const FrameId cart = FrameGetChild(m_dialog, TRADE_CHILD_CART_PLAYER);
            TradeCartState state{};
            GmTradeCartGetState(cart, &state);
            const FrameId slot =
                CtlFrameListGetItemFrameId(FrameGetChild(cart, TRADE_CART_CHILD_LIST), state.used);
            uint32_t result = TRADE_CART_DROP_ACCEPT;
            const FrameMsgDrag drag{
                0, 0, TRADE_CART_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&result), 0, 0};
            FrameSendTop(FrameGet(slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        });
    }
    std::vector<uint32_t> Cart(uint32_t code) {
        TradeCartState state{};
        Run([&] { GmTradeCartGetState(FrameGetChild(m_dialog, code), &state); });
        std::vector<uint32_t> items;
        for (uint32_t i = 0; i < state.used; ++i)
            items.push_back(state.items[i].itemId);
        return items;
    }
    // Panel open, items offered, the own offer submitted with gold: state
    // OFFERED.
    void Offer(const std::vector<uint32_t>& items, uint32_t gold) {
        for (uint32_t item : items) {
            Drop(item);
            ASSERT_EQ(Sent(), std::vector<std::string>{"msg 2 { " + std::to_string(item) + " 1 }"});
            Result(TRADE_STATUS_DONE);
        }
        Run([&] {
            FrameSendMsg(FrameGetChild(m_dialog, TRADE_CHILD_GOLD_EDIT_PLAYER),
                         GOLD_EDIT_MSG_SET_VALUE, gold, 0);
        });
        Press(TRADE_CHILD_BTN_MODIFY);
        ASSERT_EQ(Sent(), std::vector<std::string>{"msg 3 { " + std::to_string(gold) + " }"});
        Result(TRADE_STATUS_DONE);
        ASSERT_EQ(Inspect().state, TRADE_STATE_OFFERED);
    }
    // The partner's offer arrives: its items, then its gold.
    void PartnerOffers(const std::vector<uint32_t>& items, uint32_t gold) {
        for (uint32_t item : items)
            Server(4, {item, 1u});
        Server(3, {gold});
    }

    CGameConn m_conn;
    FrameId m_parent = 0;
    FrameId m_dialog = 0;
    std::unique_ptr<CBroadcastRecorder> m_chat;
    std::unique_ptr<CSndCallLog> m_sounds;
};

// Invited: the prompt names the partner (text 3 for a partner the player
// table does not name). Decline asks the server to cancel; the dialog
// waits for the answer, and a close meanwhile sends nothing more.
TEST_F(GmTradeTest, DecliningThePromptClosesOnlyOnTheAnswer) {
    StringFiles().PutStrings({{TRADE_TEXT_UNNAMED, u"someone"},
                              {TRADE_TEXT_PROMPT, u"%str1% wants to trade."},
                              {TRADE_TEXT_TITLE, u"Trade with %str1%"}});
    Open(true);
    // The prompt holds no item pictures: it may be drawn.
    Tick(0);
    Run([&] {
        EXPECT_EQ(CtlTextGetDecodedText(FrameGetChild(m_dialog, TRADE_CHILD_TXT_PROMPT)),
                  u"someone wants to trade.");
        EXPECT_EQ(std::u16string(FrameGetTitle(m_dialog)), u"Trade with someone");
    });
    EXPECT_EQ(Inspect().state, TRADE_STATE_NONE);
    EXPECT_NE(Child(TRADE_CHILD_BTN_VIEW), 0u);
    EXPECT_EQ(Child(TRADE_CHILD_BTN_MODIFY), 0u);
    Run([&] {
        EXPECT_EQ(FrameSendMsg(m_dialog, TRADE_MSG_TRADING, 0, 0), 0u);
        EXPECT_EQ(FrameSendMsg(m_dialog, TRADE_MSG_PARTNER, 0, 0), kTradePartner);
    });
    Server(6, {});
    EXPECT_EQ(Chat(), std::vector<std::string>{"10 1103(10=[3])"});
    Press(TRADE_CHILD_BTN_DECLINE);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 1 { }"});
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_VIEW));
    Run([&] { FrameClose(m_dialog); });
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Alive()) << "a close while the request is outstanding does nothing";
    EXPECT_TRUE(Chat().empty());

    Result(TRADE_STATUS_DONE);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Chat(), std::vector<std::string>{"10 1113"});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #" + std::to_string(TRADE_SOUND_CANCELLED)});
    EXPECT_TRUE(s_tradeNotes.empty()) << "the panel was never open";
}

// View opens the panel; items and gold go out one request at a time, a cart
// drop while one waits is handed back; the partner's offer enables Accept,
// the partner's withdrawal after the player accepted takes it back with
// the warning; a refused request leaves the controls usable.
TEST_F(GmTradeTest, OfferAcceptAndThePartnersWithdrawal) {
    StringFiles().PutStrings({{TRADE_TEXT_UNNAMED, u"someone"},
                              {TRADE_TEXT_PARTNER_MODIFYING, u"%str1% is choosing (%num1%)"}});
    Open(true);
    Press(TRADE_CHILD_BTN_VIEW);
    EXPECT_EQ(s_tradeNotes, std::vector<uint32_t>{TRADE_NOTIFY_VIEWED});
    EXPECT_EQ(Child(TRADE_CHILD_TXT_PROMPT), 0u);
    GmTradeInspect inspect = Inspect();
    EXPECT_EQ(inspect.state, TRADE_STATE_EDIT);
    EXPECT_EQ(inspect.modifyText, TRADE_TEXT_MODIFY_EDIT);
    EXPECT_TRUE(Shown(TRADE_CHILD_TXT_PARTNER_MODIFYING));
    EXPECT_FALSE(Shown(TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_ACCEPT));

    Drop(1);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 2 { 1 1 }"});
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_MODIFY));
    Drop(2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Cart(TRADE_CHILD_CART_PLAYER), std::vector<uint32_t>{1}) << "handed back at once";
    // The server refuses the item: out of the cart, the controls back.
    Result(TRADE_STATUS_REFUSED);
    EXPECT_TRUE(Cart(TRADE_CHILD_CART_PLAYER).empty());
    EXPECT_TRUE(Enabled(TRADE_CHILD_BTN_MODIFY));
    EXPECT_TRUE(Enabled(TRADE_CHILD_GOLD_EDIT_PLAYER));

    // The partner composes: the count in the status line.
    Server(2, {0u, 3u});
    EXPECT_EQ(Inspect().partnerCount, 3u);
    // Both carts are empty: the panel may be drawn.
    Tick(0);
    Run([&] {
        EXPECT_EQ(CtlTextGetDecodedText(FrameGetChild(m_dialog, TRADE_CHILD_TXT_PARTNER_MODIFYING)),
                  u"someone is choosing (3)");
    });

    Offer({2}, 250);
    inspect = Inspect();
    EXPECT_EQ(inspect.modifyText, TRADE_TEXT_MODIFY_OFFERED);
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_ACCEPT)) << "nothing to accept yet";
    EXPECT_FALSE(Enabled(TRADE_CHILD_GOLD_EDIT_PLAYER));

    PartnerOffers({21}, 40);
    EXPECT_TRUE(Enabled(TRADE_CHILD_BTN_ACCEPT));
    EXPECT_TRUE(Shown(TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Shown(TRADE_CHILD_TXT_PARTNER_MODIFYING));
    EXPECT_EQ(Cart(TRADE_CHILD_CART_PARTNER), std::vector<uint32_t>{21});
    Press(TRADE_CHILD_BTN_ACCEPT);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 7 { }"});
    Result(TRADE_STATUS_DONE);
    EXPECT_EQ(Inspect().state, TRADE_STATE_ACCEPTED);

    // The partner withdraws: back to OFFERED, the warning over the partner's
    // side, Accept off until the partner submits again.
    Server(7, {});
    inspect = Inspect();
    EXPECT_EQ(inspect.state, TRADE_STATE_OFFERED);
    EXPECT_EQ(inspect.partnerFlags, TRADE_PARTNER_WITHDREW);
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_ACCEPT));
    EXPECT_TRUE(Shown(TRADE_CHILD_TXT_PARTNER_MODIFYING));
    PartnerOffers({21}, 50);
    EXPECT_TRUE(Enabled(TRADE_CHILD_BTN_ACCEPT));
    EXPECT_TRUE(Shown(TRADE_CHILD_TXT_WARN_MODIFIED));
    EXPECT_TRUE(Sent().empty());
}

// Two items leave the inventory (and so the cart) while the player has
// accepted: the acceptance is withdrawn first, then each item is revoked
// in the order it left.
TEST_F(GmTradeTest, ItemsLeavingAnAcceptedOfferAreRevokedInOrder) {
    Open(false);
    Offer({1, 2, 3}, 100);
    PartnerOffers({21}, 0);
    Press(TRADE_CHILD_BTN_ACCEPT);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 7 { }"});
    Result(TRADE_STATUS_DONE);
    Server(349, {kTradeInventory, 3u});
    Server(349, {kTradeInventory, 1u});
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 4 { }"});
    GmTradeInspect inspect = Inspect();
    EXPECT_EQ(inspect.queueCount, 2u);
    EXPECT_EQ(inspect.queue[0], 3u);
    EXPECT_EQ(inspect.queue[1], 1u);
    Result(TRADE_STATUS_DONE);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 5 { 3 1 }"});
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_MODIFY)) << "still busy with the queue";
    Result(TRADE_STATUS_DONE);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 5 { 1 1 }"});
    Result(TRADE_STATUS_DONE);
    EXPECT_TRUE(Sent().empty());
    inspect = Inspect();
    EXPECT_EQ(inspect.state, TRADE_STATE_EDIT);
    EXPECT_EQ(inspect.queueCount, 0u);
    EXPECT_TRUE(Enabled(TRADE_CHILD_BTN_MODIFY));
    EXPECT_FALSE(Enabled(TRADE_CHILD_BTN_ACCEPT));

    // Offered and accepted again; the last item leaves, but the server
    // carries the trade out before it answers the withdrawal: the removal
    // is dropped.
    Press(TRADE_CHILD_BTN_MODIFY);
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 3 { 100 }"});
    Result(TRADE_STATUS_DONE);
    Press(TRADE_CHILD_BTN_ACCEPT);
    Result(TRADE_STATUS_DONE);
    Server(349, {kTradeInventory, 2u});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"msg 7 { }", "msg 4 { }"}));
    Result(TRADE_STATUS_NOTICE);
    Result(TRADE_STATUS_REFUSED);
    EXPECT_TRUE(Sent().empty());
    inspect = Inspect();
    EXPECT_EQ(inspect.state, TRADE_STATE_COMPLETING);
    EXPECT_EQ(inspect.queueCount, 0u);
}

// Carried gold falling below the submitted amount takes the offer back.
TEST_F(GmTradeTest, LosingGoldBelowTheOfferRetractsIt) {
    Open(false);
    Offer({}, 800);
    Server(335, {kTradeInventory, 100u});
    EXPECT_TRUE(Sent().empty()) << "still enough";
    Server(335, {kTradeInventory, 400u});
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 6 { }"});
    Result(TRADE_STATUS_DONE);
    const GmTradeInspect inspect = Inspect();
    EXPECT_EQ(inspect.state, TRADE_STATE_EDIT);
    EXPECT_EQ(inspect.queueCount, 0u);
    EXPECT_TRUE(Enabled(TRADE_CHILD_GOLD_EDIT_PLAYER));
}

// Customized and flagged items in the partner's offer: a question first,
// its texts in order (customized list, flagged list, the question); yes
// accepts.
TEST_F(GmTradeTest, AcceptingFlaggedOrCustomizedItemsAsksFirst) {
    Open(false);
    Offer({1}, 10);
    PartnerOffers({kTradeFlagged, 21, kTradeCustom}, 0);
    std::string flagged, custom;
    Run([&] {
        flagged = CodedToText(ItemCliGetName(kTradeFlagged, 1, 0));
        custom = CodedToText(ItemCliGetName(kTradeCustom, 1, 0));
    });
    Press(TRADE_CHILD_BTN_ACCEPT);
    EXPECT_TRUE(Sent().empty());
    const FrameId box = Child(TRADE_CHILD_ACCEPT_WARNING);
    ASSERT_NE(box, 0u);
    std::string message;
    Run([&] {
        TArray<char16_t> out;
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_TEXT)), &out);
        out.Add(0);
        message = CodedToText(out.Ptr());
    });
    EXPECT_EQ(message,
              "1110(10=[" + custom + "]) + 2 + 2 + 77619(10=[" + flagged + "]) + 2 + 2 + 77620");
    Run([&] {
        FrameNotifyParent(FrameGetChild(box, DLG_MSG_CHILD_BTN_6), CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_EQ(Sent(), std::vector<std::string>{"msg 7 { }"});
}

// A revoke the trade client refuses (the item is not in its offer) is
// dropped from the queue and the dialog stays usable.
TEST_F(GmTradeTest, ARefusedRevokeLeavesTheDialogUsable) {
    Open(false);
    Run([&] {
        const TradeCartItem gone{777, 1};
        FrameNotifyParent(FrameGetChild(m_dialog, TRADE_CHILD_CART_PLAYER),
                          TRADE_CART_NOTIFY_REMOVED, reinterpret_cast<uintptr_t>(&gone), 0);
    });
    EXPECT_TRUE(Sent().empty());
    const GmTradeInspect inspect = Inspect();
    EXPECT_EQ(inspect.transaction, TRADE_TRANSACT_NONE);
    EXPECT_EQ(inspect.queueCount, 0u);
    EXPECT_TRUE(Enabled(TRADE_CHILD_BTN_MODIFY));
    Offer({4}, 5);
}

// The trade carried out: the summary of both sides in the chat (a side
// that gave gold only still has its line), the done sound, the parent told.
TEST_F(GmTradeTest, ACompletedTradeWritesTheSummary) {
    Open(false);
    Offer({}, 300);
    PartnerOffers({21}, 1500);
    Press(TRADE_CHILD_BTN_ACCEPT);
    Result(TRADE_STATUS_DONE);
    Sent();
    Chat();
    std::string item, partnerGold, playerGold;
    Run([&] {
        item = CodedToText(ItemCliGetName(21, 1, 0));
        partnerGold = CodedToText(ItemCliFormatGold(1500, 0));
        playerGold = CodedToText(ItemCliFormatGold(300, 0));
    });
    Result(TRADE_STATUS_NOTICE);
    EXPECT_EQ(Inspect().state, TRADE_STATE_COMPLETING);
    Server(9, {});
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Chat(), (std::vector<std::string>{
                          "10 1100(10=[3],11=[" + item + " + 9 + " + partnerGold + "])",
                          "10 1101(10=[3],11=[" + playerGold + "])"}));
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #" + std::to_string(TRADE_SOUND_DONE)});
    EXPECT_EQ(s_tradeNotes, std::vector<uint32_t>{TRADE_NOTIFY_CLOSED});
}

// After a game reset the trade client holds no trade: a close ends the
// dialog at once, as no answer will come.
TEST_F(GmTradeTest, WithNoTradeLeftACloseEndsAtOnce) {
    Open(false);
    Run([] { TradeCliReset(); });
    Press(TRADE_CHILD_BTN_CANCEL);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Chat(), std::vector<std::string>{"10 1113"});
    EXPECT_EQ(s_tradeNotes, std::vector<uint32_t>{TRADE_NOTIFY_CLOSED});
}

// The panel's layout: the partner's side above the player's, the warning
// on the partner's cart, the buttons in a row under the player's cart with
// Cancel rightmost; the measured size holds them all.
TEST_F(GmTradeTest, ThePanelStacksBothSidesOverTheButtons) {
    Open(false);
    PartnerOffers({21}, 40);
    Server(8, {});
    PartnerOffers({21}, 40);
    ASSERT_TRUE(Shown(TRADE_CHILD_TXT_WARN_MODIFIED));
    auto rect = [&](uint32_t code) {
        std::vector<float> out(4);
        Run([&] {
            float client[4], clip[4];
            FrameGetRects(FrameGetChild(m_dialog, code), out.data(), client, clip);
        });
        return out;
    };
    Run([] { FrameLayoutPass(); });
    const std::vector<float> partnerCart = rect(TRADE_CHILD_CART_PARTNER);
    const std::vector<float> playerCart = rect(TRADE_CHILD_CART_PLAYER);
    const std::vector<float> cancel = rect(TRADE_CHILD_BTN_CANCEL);
    const std::vector<float> modify = rect(TRADE_CHILD_BTN_MODIFY);
    const std::vector<float> accept = rect(TRADE_CHILD_BTN_ACCEPT);
    EXPECT_EQ(rect(TRADE_CHILD_TXT_WARN_MODIFIED), partnerCart);
    // y grows upwards: the partner's cart above the player's, the buttons
    // below both.
    EXPECT_GT(partnerCart[1], playerCart[3] - 0.5f);
    EXPECT_LE(cancel[3], playerCart[1] + 0.5f);
    EXPECT_EQ(cancel[1], modify[1]);
    EXPECT_EQ(modify[1], accept[1]);
    EXPECT_GE(cancel[0], modify[2] - 0.5f);
    EXPECT_GE(modify[0], accept[2] - 0.5f);
    EXPECT_GE(cancel[2] - cancel[0], 100.0f - 0.5f);
    float size[2] = {};
    Run([&] { FrameCalcNaturalSize(m_dialog, size); });
    EXPECT_GE(size[0], 300.0f);
    EXPECT_GT(size[1], (playerCart[3] - playerCart[1]) + (partnerCart[3] - partnerCart[1]));
}

}  // namespace
