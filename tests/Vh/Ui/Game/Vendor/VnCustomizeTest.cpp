// The customizer page in the frame harness, with the item client fed
// through its message handlers and the requests read back from the game
// connection: which items are listed, a customized one greyed and refused,
// a stack refused, the price against the carried gold (enabled by the gold
// broadcast), the request and its answers.
#include "Vh/Ui/Game/Vendor/VnCustomize.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;
constexpr uint32_t kVcBackpack = 10;
constexpr uint32_t kVcPrice = 500;
constexpr uint32_t kVcSword = 5;     // customizable
constexpr uint32_t kVcEngraved = 6;  // customized already
constexpr uint32_t kVcPair = 7;      // a stack of two
constexpr uint32_t kVcPlain = 8;     // without the listing flag
constexpr uint32_t kVcNoCustom = 9;  // the item flag that forbids it

class VnCustomizeTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        StringFiles().PutStrings({{VN_CUSTOMIZE_TEXT_CUSTOMIZED, u"Customized"}});
        InWorld([&] {
            Item(50, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kVcBackpack, 8, 50);
            Item(kVcSword, 2, VN_CUSTOMIZE_ITEM_FLAG_LISTED, 50);
            Item(kVcEngraved, 2, VN_CUSTOMIZE_ITEM_FLAG_LISTED, 50);
            Item(kVcPair, 2, VN_CUSTOMIZE_ITEM_FLAG_LISTED, 50, 2);
            Item(kVcPlain, 2, 0, 50);
            Item(kVcNoCustom, 2, VN_CUSTOMIZE_ITEM_FLAG_LISTED | ITEM_FLAG_NO_CUSTOMIZE, 50);
            for (uint32_t item : {kVcSword, kVcEngraved, kVcPair, kVcPlain, kVcNoCustom})
                Place(item, kVcBackpack, item - kVcSword);
            Send(314, {kVcEngraved, u"Mine"s});
        });
        Gold(kVcPrice);
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_CUSTOMIZE;
            service.value = kVcPrice;
            m_page = FrameCreate(m_parent, 0, 1, VnCustomizePageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    FrameId Row(uint32_t itemId) {
        FrameId row = 0;
        InWorld([&] {
            FrameSendMsg(Child(VN_CUSTOMIZE_CHILD_INVENTORY), VN_INV_MSG_GET_ROW, itemId,
                         reinterpret_cast<uintptr_t>(&row));
        });
        return row;
    }
    bool Listed(uint32_t itemId) {
        uint32_t shown = 0;
        InWorld([&] {
            FrameSendMsg(Child(VN_CUSTOMIZE_CHILD_INVENTORY), VN_INV_MSG_IS_SHOWN, itemId,
                         reinterpret_cast<uintptr_t>(&shown));
        });
        return shown != 0;
    }
    void Click(uint32_t itemId) {
        const FrameId row = Row(itemId);
        ASSERT_NE(row, 0u) << itemId;
        InWorld([&] { FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0); });
    }
    bool CanPress() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE)); });
        return enabled;
    }
    void Press() {
        InWorld([&] { CtlBtnPress(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE)); });
    }
    // The row's "TxtCustomized" text when shown, else "".
    std::string CustomizedText(uint32_t itemId) {
        const FrameId row = Row(itemId);
        std::string out;
        InWorld([&] {
            const FrameId text = FrameGetChild(row, VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED);
            if (!text || !FrameIsShown(text))
                return;
            std::u16string coded;
            FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            out = CodedToText(coded.c_str());
        });
        return out;
    }

    FrameId m_page = 0;
};

NetPeerMsg Customize74(uint32_t item) {
    return {74,
            {uint32_t(CHAR_TRANSACTION_CUSTOMIZE), kVcPrice, NetPeerWordArray({item}), 0u,
             NetPeerWordArray({})}};
}

TEST_F(VnCustomizeTest, ListedAreCustomizableAndCustomizedItems) {
    InWorld([] {
        const struct {
            uint32_t item;
            uint32_t hidden;
        } cases[] = {{kVcSword, 0}, {kVcEngraved, 0}, {kVcPair, 1},
                     {kVcPlain, 1}, {kVcNoCustom, 1}, {99, 1}};
        for (const auto& c : cases)
            EXPECT_EQ(VnCustomizeFilter(c.item, 0) != 0, c.hidden != 0) << c.item;
    });
    EXPECT_TRUE(Listed(kVcSword));
    EXPECT_TRUE(Listed(kVcEngraved));
    EXPECT_FALSE(Listed(kVcPlain));
    EXPECT_FALSE(Listed(kVcPair));
    EXPECT_EQ(CustomizedText(kVcEngraved), "979");
    EXPECT_EQ(CustomizedText(kVcSword), "");
}

// A customized item is selected but cannot be customized; the sword can,
// for the price in the detail, and goes whole without a quantity list.
TEST_F(VnCustomizeTest, OnlyAnUncustomizedSingleItemIsSentWithThePrice) {
    Click(kVcEngraved);
    EXPECT_FALSE(CanPress());
    Click(kVcSword);
    EXPECT_TRUE(CanPress());
    InWorld([&] {
        EXPECT_EQ(GmGoldGetAmount(FrameGetChild(Child(VN_CUSTOMIZE_CHILD_DETAIL),
                                                VN_CUSTOMIZE_ITEM_CHILD_GOLD)),
                  kVcPrice);
    });
    Press();
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{Customize74(kVcSword)});
    EXPECT_FALSE(CanPress()) << "one request at a time";

    // The answers: another service's is ignored; a failure shows the box
    // and gives the button back; a success plays the sound.
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_SELL), 5u});
    EXPECT_EQ(Child(VN_CUSTOMIZE_CHILD_ERROR), 0u);
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_CUSTOMIZE), 5u});
    EXPECT_NE(Child(VN_CUSTOMIZE_CHILD_ERROR), 0u);
    EXPECT_TRUE(CanPress());
    Press();
    Sent();
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_CUSTOMIZE)});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144762"});
    // The server engraves it: now customized, greyed, not again.
    ServerSends(314, {kVcSword, u"Ann"s});
    EXPECT_FALSE(CanPress());
    EXPECT_EQ(CustomizedText(kVcSword), "979");
}

// Gold below the price keeps the button disabled until the carried gold
// reaches it.
TEST_F(VnCustomizeTest, TheCarriedGoldBroadcastEnablesTheButton) {
    ServerSends(335, {INVENTORY, 1u});
    Click(kVcSword);
    EXPECT_FALSE(CanPress());
    Gold(1);
    EXPECT_TRUE(CanPress());
}

}  // namespace
