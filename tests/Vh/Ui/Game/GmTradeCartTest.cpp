// The trade cart in the frame harness on items the item client was given
// as the server sends them (one basic bag of the player's): the eighth item
// refused, the gap closed after a removal, a stack that waits for the split
// dialog's answer, drops refused for items already offered and for items
// dragged out of a cart, refilling after an empty, and server data that
// must not reach a slot; and the cart offering its items through the trade
// client on the game connection, the server's answers reaching the cart.
#include "Vh/Ui/Game/GmTradeCart.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Game/GmItemSplit.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCartInventory = 600;
constexpr uint32_t kCartBag = 40;
constexpr uint32_t kCartStack = 9;  // an item of 20
constexpr uint32_t kCartNoTrade = 10;
constexpr uint32_t kCartStack2 = 11;  // an item of 20

using CartNotes = std::vector<std::pair<uint32_t, TradeCartItem>>;
CartNotes s_cartNotes;
uint32_t CartTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == 1 && notify->notifyId >= FRAME_NOTIFY_EX)
            s_cartNotes.emplace_back(notify->notifyId,
                                     *reinterpret_cast<const TradeCartItem*>(notify->notifyData));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A stand-in for the trade window around a cart (child 1): what the player
// adds is offered through the trade client; the server's answer keeps the
// item (done) or takes it out again (refused).
uint32_t CartTestTradeWindowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId cart = FrameGetChild(hdr->frameId, 1);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + TRADE_UI_ITEM_ADDED);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + TRADE_UI_REFUSED);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const auto* item = reinterpret_cast<const TradeCartItem*>(notify->notifyData);
            if (notify->childCode == 1 && notify->notifyId == TRADE_CART_NOTIFY_ADDED &&
                !TradeCliAddItem(item->itemId, item->quantity))
                FrameSendMsg(cart, TRADE_CART_MSG_REMOVE_LAST, 0, 0);
            return 0;
        }
        case FRAME_MSG_GAME + TRADE_UI_ITEM_ADDED:
            FrameSendMsg(cart, TRADE_CART_MSG_KEEP, 0, 0);
            return 0;
        case FRAME_MSG_GAME + TRADE_UI_REFUSED:
            FrameSendMsg(cart, TRADE_CART_MSG_REMOVE_LAST, 0, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmTradeCartTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_cartNotes.clear();
        TestFont();
        Run([&] {
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            ItemCliInstall();
            Send(324, {kCartInventory, 0});
            Send(319, {kCartInventory, ITEM_BAG_TYPE_BASIC, 0, kCartBag, 20, 0});
            // Items 1..8 single, 9 a stack of 20, 10 kept out of trades.
            for (uint32_t item = 1; item <= kCartStack2; ++item) {
                const uint32_t flags = item == kCartNoTrade ? TRADE_CART_ITEM_FLAG_NO_TRADE : 0;
                Send(350, {item, 100, 2, 0, 0, 0, 0, flags, 7});
                Send(352, {item, 0, item == kCartStack || item == kCartStack2 ? 20u : 1u,
                           std::u16string(u"x"), 0});
                Send(318, {kCartInventory, item, kCartBag, item - 1});
            }
            m_parent = FrameCreate(FrameRootId(), 0, 5, CartTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_cart = FrameCreate(m_parent, 0, 1, GmTradeCartProc, 0, u"Cart");
            const float cartSize[2] = {420, 120};
            FrameSetRect(m_cart, offset, cartSize);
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
    void Add(uint32_t item, uint32_t quantity) {
        Run([&] {
            const TradeCartItem add{item, quantity};
            FrameSendMsg(m_cart, TRADE_CART_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        });
    }
    std::vector<uint32_t> Items() {
        TradeCartState state{};
        Run([&] { EXPECT_TRUE(GmTradeCartGetState(m_cart, &state)); });
        std::vector<uint32_t> items;
        for (const TradeCartItem& item : state.items)
            if (item.itemId)
                items.push_back(item.itemId);
        EXPECT_EQ(state.used, items.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_NE(state.items[i].itemId, 0u) << "items fill the first slots";
        return items;
    }
    FrameId Slot(uint32_t code) {
        FrameId slot = 0;
        Run([&] {
            slot = CtlFrameListGetItemFrameId(FrameGetChild(m_cart, TRADE_CART_CHILD_LIST), code);
        });
        return slot;
    }
    uint32_t DragOver(uint32_t code, uint32_t dragCode, uint32_t item) {
        uint32_t result = 0;
        const FrameId slot = Slot(code);
        Run([&] {
            const FrameMsgDrag drag{0, 0, dragCode, &item, reinterpret_cast<uintptr_t>(&result),
                                    0, 0};
            FrameSendTop(FrameGet(slot), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag),
                         0);
        });
        return result;
    }
    void Drop(uint32_t code, uint32_t dragCode, uint32_t item) {
        const FrameId slot = Slot(code);
        Run([&] {
            uint32_t result = TRADE_CART_DROP_ACCEPT;
            const FrameMsgDrag drag{0, 0, dragCode, &item, reinterpret_cast<uintptr_t>(&result),
                                    0, 0};
            FrameSendTop(FrameGet(slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        });
    }
    // The slot's own double click: its question that removes it.
    void DoubleClick(uint32_t code) {
        const FrameId slot = Slot(code);
        Run([&] {
            FrameMsgMouse mouse{};
            mouse.flags = 1;
            FrameSendTop(FrameGet(slot), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse),
                         0);
        });
    }

    CGameConn m_conn;
    FrameId m_parent = 0;
    FrameId m_cart = 0;
};

TEST(GmItemSplitRules, NumbersAsTyped) {
    const std::pair<const char16_t*, uint32_t> cases[] = {
        {u"12", 12},
        {u"0x1f", 0},
        {u"017", 17},
        {u"09", 9},
        {u"7z", 7},
        {u"", 0},
        {u"99999999999", UINT32_MAX},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(GmItemSplitParse(text), want);
}

TEST_F(GmTradeCartTest, EighthItemRefusedAndTheGapClosed) {
    for (uint32_t item = 1; item <= 8; ++item)
        Add(item, 1);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(s_cartNotes.empty()) << "the owner's adds raise nothing";
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_REMOVE_LAST, 0, 0); });
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_REMOVE_LAST, 0, 0); });
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    DoubleClick(2);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 4, 5}));
    EXPECT_EQ(s_cartNotes, (CartNotes{{TRADE_CART_NOTIFY_REMOVED, {3, 1}}}));
    // Locked: the player removes nothing.
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_SET_LOCKED, 1, 0); });
    DoubleClick(0);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 2, 4, 5}));
    // The item client lost an item: it leaves and the rest move down.
    Run([&] {
        FrameSendMsg(m_cart, TRADE_CART_MSG_SET_LOCKED, 0, 0);
        FrameBroadcastWords(ITEM_UI_ITEM_REMOVED, {kCartInventory, 2});
    });
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 4, 5}));
}

TEST_F(GmTradeCartTest, AStackWaitsForTheSplitDialog) {
    EXPECT_EQ(DragOver(0, TRADE_CART_DRAG_ITEM, kCartStack), TRADE_CART_DROP_ACCEPT);
    Drop(0, TRADE_CART_DRAG_ITEM, kCartStack);
    FrameId split = 0;
    Run([&] { split = FrameGetChild(m_cart, TRADE_CART_CHILD_SPLIT); });
    ASSERT_NE(split, 0u);
    Run([&] { EXPECT_TRUE(FrameHasClass(split, GmItemSplitProc)); });
    EXPECT_TRUE(Items().empty()) << "nothing until the dialog answers";
    EXPECT_TRUE(s_cartNotes.empty());
    Run([&] {
        const uint32_t answer[2] = {kCartStack, 5};
        FrameNotifyParent(split, 7, reinterpret_cast<uintptr_t>(answer), 0);
    });
    EXPECT_EQ(Items(), std::vector<uint32_t>{kCartStack});
    EXPECT_EQ(s_cartNotes, (CartNotes{{TRADE_CART_NOTIFY_ADDED, {kCartStack, 5}}}));
    TradeCartState state{};
    Run([&] { GmTradeCartGetState(m_cart, &state); });
    EXPECT_TRUE(state.playerAdded);
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_KEEP, 0, 0); });
    Run([&] { GmTradeCartGetState(m_cart, &state); });
    EXPECT_FALSE(state.playerAdded);

    // The dialog itself: a typed count above the stack keeps the count, a
    // leading zero is no octal prefix, OK answers and closes it.
    Drop(1, TRADE_CART_DRAG_ITEM, kCartStack2);
    Run([&] { split = FrameGetChild(m_cart, TRADE_CART_CHILD_SPLIT); });
    ASSERT_NE(split, 0u);
    auto type = [&](const char16_t* text) {
        Run([&] {
            const FrameId edit = FrameGetChild(split, ITEM_SPLIT_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    };
    type(u"016");
    type(u"99");
    Run([&] {
        FrameNotifyParent(FrameGetChild(split, ITEM_SPLIT_CHILD_OK), CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    Run([&] { EXPECT_FALSE(FrameGetChild(m_cart, TRADE_CART_CHILD_SPLIT)); });
    EXPECT_EQ(Items(), (std::vector<uint32_t>{kCartStack, kCartStack2}));
    EXPECT_EQ(s_cartNotes.back(),
              (std::pair<uint32_t, TradeCartItem>{TRADE_CART_NOTIFY_ADDED, {kCartStack2, 16}}));

    // A single item dropped goes in at once.
    Drop(3, TRADE_CART_DRAG_ITEM, 4);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{kCartStack, kCartStack2, 4}));
}

TEST_F(GmTradeCartTest, DropsRefused) {
    Add(1, 1);
    struct Case {
        const char* name;
        uint32_t dragCode, item;
    };
    const Case cases[] = {
        {"already in the cart", TRADE_CART_DRAG_ITEM, 1},
        {"dragged out of a cart", TRADE_CART_DRAG_OUT, 2},
        {"kept out of trades", TRADE_CART_DRAG_ITEM, kCartNoTrade},
        {"unknown to the item client", TRADE_CART_DRAG_ITEM, 777},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DragOver(2, c.dragCode, c.item), 0u) << c.name;
        Drop(2, c.dragCode, c.item);
    }
    EXPECT_EQ(DragOver(2, TRADE_CART_DRAG_ITEM_BAG, 2), TRADE_CART_DROP_ACCEPT);
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_SET_DISABLED, 1, 0); });
    EXPECT_EQ(DragOver(2, TRADE_CART_DRAG_ITEM, 2), 0u) << "disabled";
    DoubleClick(0);
    EXPECT_EQ(Items(), std::vector<uint32_t>{1});
    EXPECT_TRUE(s_cartNotes.empty());
}

TEST_F(GmTradeCartTest, RefilledAfterAnEmpty) {
    Add(1, 1);
    Add(2, 1);
    Run([&] { FrameSendMsg(m_cart, TRADE_CART_MSG_EMPTY, 0, 0); });
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(s_cartNotes, (CartNotes{{TRADE_CART_NOTIFY_REMOVED, {1, 1}},
                                      {TRADE_CART_NOTIFY_REMOVED, {2, 1}}}));
    Add(3, 1);
    EXPECT_EQ(Items(), std::vector<uint32_t>{3});
    // What the owner passes on from the server and no slot may show.
    Add(4, 0);
    Add(5, 100000);
    Add(12345, 1);
    EXPECT_EQ(Items(), std::vector<uint32_t>{3});
}

// Through the trade client on the game connection: an item added to the
// cart goes out as the trade client's add message with the cart's quantity
// (a stack's after the split dialog answers); the server's answer keeps it
// or, refused, takes it out of the cart again. An add while one waits is
// refused locally and leaves the cart as it was.
TEST_F(GmTradeCartTest, ItemsAreOfferedThroughTheTradeClient) {
    FrameId window = 0, cart = 0;
    Run([&] {
        TradeCliInstall();
        TradeCliReset();
        window = FrameCreate(FrameRootId(), 0, 6, CartTestTradeWindowProc, 0, u"Trade");
        const float offset[2] = {0, 0}, size[2] = {420, 120};
        FrameSetRect(window, offset, size);
        cart = FrameCreate(window, 0, 1, GmTradeCartProc, 0, u"Cart");
        FrameSetRect(cart, offset, size);
        m_cart = cart;
        m_conn.Sent();
    });
    auto sent = [&] {
        std::vector<std::string> out;
        Run([&] {
            for (const NetPeerMsg& msg : m_conn.Sent())
                out.push_back(NetPeerDescribe(msg));
        });
        return out;
    };
    auto offered = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        Run([&] {
            uint32_t gold = 0;
            unsigned count = 0;
            const TradeItem* items = nullptr;
            TradeCliGetPlayerOffer(&gold, &count, &items);
            for (unsigned i = 0; i < count; ++i)
                out.emplace_back(items[i].itemId, items[i].quantity);
        });
        return out;
    };
    auto playerAdded = [&] {
        TradeCartState state{};
        Run([&] { GmTradeCartGetState(cart, &state); });
        return state.playerAdded;
    };
    auto result = [&](uint32_t status) { Run([&] { Send(1, {status}); }); };
    Run([&] { Send(5, {42}); });  // the partner asks for a trade
    sent();

    Drop(0, TRADE_CART_DRAG_ITEM, 1);
    EXPECT_EQ(sent(), std::vector<std::string>{"msg 2 { 1 1 }"});
    EXPECT_EQ(Items(), std::vector<uint32_t>{1});
    EXPECT_TRUE(playerAdded());
    // Another add before the answer is refused by the trade client: the
    // cart gives the item back at once.
    Drop(1, TRADE_CART_DRAG_ITEM, 2);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(Items(), std::vector<uint32_t>{1});
    result(TRADE_STATUS_DONE);
    EXPECT_FALSE(playerAdded()) << "the server took the item";
    EXPECT_EQ(offered(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));

    // A stack: the amount the split dialog answers is offered.
    Drop(1, TRADE_CART_DRAG_ITEM, kCartStack);
    EXPECT_TRUE(sent().empty()) << "nothing before the dialog answers";
    Run([&] {
        const uint32_t answer[2] = {kCartStack, 5};
        FrameNotifyParent(FrameGetChild(cart, TRADE_CART_CHILD_SPLIT), 7,
                          reinterpret_cast<uintptr_t>(answer), 0);
    });
    EXPECT_EQ(sent(), std::vector<std::string>{"msg 2 { 9 5 }"});
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, kCartStack}));
    // Refused by the server: out of the cart again, the offer unchanged.
    result(TRADE_STATUS_REFUSED);
    EXPECT_EQ(Items(), std::vector<uint32_t>{1});
    EXPECT_EQ(offered(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    // And the cart still takes the next item.
    Drop(1, TRADE_CART_DRAG_ITEM, 3);
    EXPECT_EQ(sent(), std::vector<std::string>{"msg 2 { 3 1 }"});
    result(TRADE_STATUS_DONE);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(offered(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {3, 1}}));

    Run([&] {
        FrameDestroy(window);
        TradeCliReset();
        TradeCliUninstall();
    });
}

}  // namespace
