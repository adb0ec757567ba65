// The gold display on the item client's player inventory in the frame
// harness: platinum and gold parts by amount and style, the red of an
// unaffordable amount against carried and stored gold, following the
// carried gold, and the coin drag that starts only with gold behind it and
// reports its end to the display's parent.
#include "Vh/Ui/Game/GmGold.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts gold displays under a test parent and reads back what a player would see: the texts, their
// colour, which coins are shown and where they lie. A display either gets its amount by message or
// takes it from the inventory through its style, and SetGold changes the inventory and broadcasts
// it to the displays that listen. The drag test works with real mouse input, so it needs screen
// positions from MoveToFrame and time to settle between steps. What the parent hears is gathered
// in s_goldNotes, which is emptied in SetUp.
constexpr uint32_t kGoldInventory = 600;

std::vector<std::pair<uint32_t, uint32_t>> s_goldNotes;  // {notify id, drag code}
uint32_t GoldTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        const auto* drag = reinterpret_cast<const FrameMsgDrag*>(notify->notifyData);
        // The data is followed as a drag record only for these ids, and a null one counts as code
        // 0. The code is copied out here, so the list does not depend on how long the record
        // lives.
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_goldNotes.emplace_back(notify->notifyId, drag ? drag->value : 0);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmGoldTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_goldNotes.clear();
        TestFont();
        // The number text is the bare number, so the tests can compare digits and separators
        // without any words around them. The strings are stored before the first display is
        // created.
        StringFiles().PutStrings({{GOLD_TEXT_NUMBER, u"%num1%"},
                                  {GOLD_TEXT_LABEL, u"gold"},
                                  {GOLD_TEXT_TIP_GOLD, u"Gold"},
                                  {GOLD_TEXT_TIP_PLATINUM, u"Platinum"}});
        Run([&] {
            m_inventory = ItemClient::InventoryCreate(kGoldInventory, 0);
            m_parent = FrameCreate(FrameRootId(), 0, 5, GoldTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        // Displays are destroyed first, while the inventory they follow still exists.
        Run([&] {
            FrameDestroy(m_parent);
            ItemCliReset();
        });
        CFrameHarness::TearDown();
    }
    FrameId Display(uint32_t styles, uint32_t amount = 0) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_parent, styles, m_nextCode++, GmGoldProc, 0, u"Gold");
            const float offset[2] = {100, 100}, size[2] = {300, 24};
            FrameSetRect(id, offset, size);
            // An amount of 0 sends no message and leaves the display with what its style gives it.
            // The tests of the carried and storage styles rely on that.
            if (amount)
                FrameSendMsg(id, GOLD_MSG_SET_AMOUNT, amount, 0);
        });
        Tick(0);
        Tick(0);
        return id;
    }
    void SetGold(uint32_t carried, uint32_t storage) {
        // Both amounts are in the inventory before the first broadcast, so a display that adds
        // carried and stored gold never sees a new amount paired with an old one.
        Run([&] {
            m_inventory->gold = carried;
            m_inventory->storageGold = storage;
            FrameBroadcastWords(ITEM_UI_GOLD, {kGoldInventory, carried});
            FrameBroadcastWords(ITEM_UI_GOLD_STORAGE, {kGoldInventory, storage});
        });
    }
    // "" for a hidden child.
    std::string Text(FrameId display, uint32_t child) {
        std::string out;
        Run([&] {
            const FrameId text = FrameGetChild(display, child);
            // A child that does not exist also gives an empty text, so an empty result alone does
            // not prove that the child is there and hidden.
            if (text && FrameIsShown(text))
                for (char16_t ch : CtlTextGetDecodedText(text))
                    out += char(ch);
        });
        return out;
    }
    uint32_t Color(FrameId display, uint32_t child) {
        uint32_t color = 0;
        Run([&] { color = CtlTextGetColor(FrameGetChild(display, child)); });
        return color;
    }
    bool Shown(FrameId display, uint32_t child) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(display, child)); });
        return shown;
    }
    // Points the mouse at the middle of a frame.
    void MoveToFrame(FrameId frame) {
        float at[2] = {}, extent[2] = {1, 1};
        uint32_t width = 0, height = 0;
        Run([&] {
            // The layout has to run first, or the rectangle could date from before the last change
            // of text.
            FrameLayoutPass();
            float rect[4], client[4], clip[4];
            FrameGetRects(frame, rect, client, clip);
            at[0] = (rect[0] + rect[2]) / 2;
            at[1] = (rect[1] + rect[3]) / 2;
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        // Frame coordinates are scaled to pixels and the height is turned over, since frames count
        // upwards from the bottom and the mouse downwards from the top. On a screen 768 high with
        // the same extent, a middle at 112 becomes mouse position 656.
        Move(int32_t(at[0] * float(width) / extent[0]),
             int32_t(float(height) - at[1] * float(height) / extent[1]));
    }

    ItemClient::CInventory* m_inventory = nullptr;
    FrameId m_parent = 0;
    uint32_t m_nextCode = 1;
};

TEST_F(GmGoldTest, PlatinumAndGoldPartsByAmountAndStyle) {
    struct Case {
        uint32_t styles, amount;
        const char* platinum;  // "" hidden
        const char* gold;
    };
    // The amount is split at 1000 and the gold part is not padded, so 1000 shows as 1 and 0. The
    // platinum part is hidden while it is 0 unless the style asks for it. The single style wins
    // over that request and shows 12345 as one number.
    const Case cases[] = {
        {0, 999, "", "999"},
        {0, 1000, "1", "0"},
        {0, 1234567, "1,234", "567"},
        {GOLD_STYLE_SHOW_PLATINUM, 5, "0", "5"},
        {GOLD_STYLE_SINGLE | GOLD_STYLE_SHOW_PLATINUM, 12345, "", "12,345"},
    };
    for (const Case& c : cases) {
        const FrameId display = Display(c.styles, c.amount);
        EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_PLATINUM), c.platinum) << c.amount;
        // The platinum coin must come and go together with its number, while the gold coin is
        // there in each case.
        EXPECT_EQ(Shown(display, GOLD_CHILD_COIN_PLATINUM), *c.platinum != 0) << c.amount;
        EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_GOLD), c.gold) << c.amount;
        EXPECT_TRUE(Shown(display, GOLD_CHILD_COIN_GOLD));
    }
    // Right-aligned: the gold coin ends at the display's right edge, the
    // label of the one-amount style behind it.
    const FrameId single = Display(GOLD_STYLE_SINGLE, 7);
    // In these rectangles entry 0 is the left edge and entry 2 the right, so the checks walk from
    // the display's right edge inwards: label, then coin.
    Run([&] {
        FrameLayoutPass();
        float display[4], coin[4], label[4], unused[4], clip[4];
        FrameGetRects(single, display, unused, clip);
        FrameGetRects(FrameGetChild(single, GOLD_CHILD_COIN_GOLD), coin, unused, clip);
        FrameGetRects(FrameGetChild(single, GOLD_CHILD_LABEL), label, unused, clip);
        EXPECT_FLOAT_EQ(label[2], display[2]);
        EXPECT_FLOAT_EQ(coin[2], label[0]);
        EXPECT_FLOAT_EQ(coin[2] - coin[0], 24) << "coins as high as the display, at most 32";
    });
}

TEST_F(GmGoldTest, RedWhenTheCarriedOrCarriedAndStoredGoldIsShort) {
    // Against a price of 150, the 100 carried are too few, but 100 carried and 100 stored make 200
    // and are enough.
    SetGold(100, 100);
    const FrameId carried = Display(GOLD_STYLE_AFFORD, 150);
    const FrameId withStorage = Display(GOLD_STYLE_AFFORD_WITH_STORAGE, 150);
    EXPECT_EQ(Color(carried, GOLD_CHILD_TEXT_GOLD), GOLD_COLOR_SHORT);
    EXPECT_EQ(Color(withStorage, GOLD_CHILD_TEXT_GOLD), GOLD_COLOR_TEXT);
    // Only the stored gold changes here: 100 and 40 make 140, which is 10 short. The colour is
    // read with no tick after the broadcast.
    SetGold(100, 40);
    EXPECT_EQ(Color(withStorage, GOLD_CHILD_TEXT_GOLD), GOLD_COLOR_SHORT)
        << "follows the storage gold";
    // Exactly the price is enough, so 150 carried with nothing stored clears the red on both
    // displays.
    SetGold(150, 0);
    EXPECT_EQ(Color(carried, GOLD_CHILD_TEXT_GOLD), GOLD_COLOR_TEXT);
    EXPECT_EQ(Color(carried, GOLD_CHILD_TEXT_PLATINUM), GOLD_COLOR_TEXT);
    EXPECT_EQ(Color(withStorage, GOLD_CHILD_TEXT_GOLD), GOLD_COLOR_TEXT);
    Run([&] { EXPECT_EQ(GmGoldGetAmount(carried), 150u) << "the amount is not the gold's"; });
}

TEST_F(GmGoldTest, FollowsTheCarriedGold) {
    // The gold is set before the displays exist, so the first checks cover the amount taken at
    // creation and the later ones the amount taken from a broadcast.
    SetGold(2500, 70);
    const FrameId display = Display(GOLD_STYLE_CARRIED);
    const FrameId stored = Display(GOLD_STYLE_STORAGE);
    EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_PLATINUM), "2");
    EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_GOLD), "500");
    EXPECT_EQ(Text(stored, GOLD_CHILD_TEXT_GOLD), "70");
    // Falling from 2500 to 999 crosses the platinum border, so the platinum text has to disappear
    // and not stay at its old 2.
    SetGold(999, 71);
    Tick(0);
    EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_PLATINUM), "");
    EXPECT_EQ(Text(display, GOLD_CHILD_TEXT_GOLD), "999");
    EXPECT_EQ(Text(stored, GOLD_CHILD_TEXT_GOLD), "71");
}

// A coin with no gold behind it starts no drag; with gold it drags code 3
// (carried) and the display's parent hears of the drag's end.
TEST_F(GmGoldTest, CoinDragsOnlyWithGoldBehindIt) {
    SetGold(0, 0);
    const FrameId display = Display(GOLD_STYLE_CARRIED | GOLD_STYLE_LAYOUT_LEFT);
    FrameId coin = 0;
    Run([&] { coin = FrameGetChild(display, GOLD_CHILD_COIN_GOLD); });
    MoveToFrame(coin);
    Down();
    Settle();
    // The button is still held here, so a drag would show if the press had started one.
    Run([&] { EXPECT_EQ(FrameGetDragFrame(), 0u); });
    Up();
    Settle();
    EXPECT_TRUE(s_goldNotes.empty());

    SetGold(42, 0);
    Tick(0);
    // The mouse is aimed again because the amount, and with it the layout around the coin, has
    // changed since the first press.
    MoveToFrame(coin);
    Down();
    Settle();
    Run([&] { EXPECT_NE(FrameGetDragFrame(), 0u) << "the coin hangs from the pointer"; });
    // The coin is let go away from the display, and the display's parent must still hear of the
    // end.
    Move(600, 600);
    Up();
    Tick(0);
    Run([&] { EXPECT_EQ(FrameGetDragFrame(), 0u); });
    // The list holds the end alone, with the code of the gold's source and not the amount of 42.
    EXPECT_EQ(
        s_goldNotes,
        (std::vector<std::pair<uint32_t, uint32_t>>{{GOLD_NOTIFY_DRAG_END, GOLD_DRAG_CARRIED}}));

    // A display without a gold source has disabled coins.
    const FrameId plain = Display(0, 5000);
    // The 5000 came by message, so it is only a number to show and no gold that could be dragged.
    Run([&] { EXPECT_FALSE(FrameIsEnabled(FrameGetChild(plain, GOLD_CHILD_COIN_GOLD))); });
}

}  // namespace
