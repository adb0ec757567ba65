// The collector page in the frame harness, with the item client fed through
// its message handlers and the requests read back from the game
// connection: the smallest trophy stacks taken first, a collector without a
// trophy, stacks dropping below the count, matching by loot definition and
// a trophy sample without its definition.
#include "Vh/Ui/Game/Vendor/VnCollect.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kVcoBackpack = 10;
constexpr uint32_t kVcoSample = 30;  // the trophy sample: 5 of definition 900
constexpr uint32_t kVcoReward = 60;
constexpr uint32_t kVcoOther = 61;
constexpr uint32_t kVcoDef = 900;

class VnCollectTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            Item(50, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kVcoBackpack, 8, 50);
            Item(kVcoReward, 2, 0, 10);
            Item(kVcoOther, 2, 0, 10);
        });
    }
    // An item with a definition (flags ITEM_FLAG_NOT_ITEM_DEF: a loot
    // definition); detailed = false leaves its details out.
    void Trophy(uint32_t id, uint32_t def, uint32_t quantity, uint32_t flags = 0,
                bool detailed = true) {
        InWorld([&] {
            Send(350, {id, 7000 + id, 11u, 0u, 0u, 0u, 0u, flags, 1u});
            if (detailed)
                Send(352, {id, def, quantity, std::u16string(), 0u});
        });
    }
    // A trophy stack the player carries in the backpack's slot.
    void Stack(uint32_t id, uint32_t quantity, uint32_t slot, uint32_t flags = 0,
               uint32_t def = kVcoDef) {
        Trophy(id, def, quantity, flags);
        InWorld([&] { Place(id, kVcoBackpack, slot); });
    }
    void Open(uint32_t sample) {
        InWorld([&] {
            const uint32_t rewards[] = {kVcoReward, kVcoOther, 99};
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_COLLECT;
            service.count = 3;
            service.list = rewards;
            service.first = sample;
            m_page = FrameCreate(m_parent, 0, 1, VnCollectPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    void Choose(uint32_t reward) {
        InWorld([&] {
            const FrameId list = CtlViewGetPage(Child(VN_COLLECT_CHILD_LIST));
            ASSERT_NE(CtlFrameListGetItemFrameId(list, reward), 0u);
            FrameNotifyParent(CtlFrameListGetItemFrameId(list, reward), VN_ITEM_NOTIFY_CLICKED, 0,
                              0);
        });
    }
    bool CanExchange() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_COLLECT_CHILD_EXCHANGE)); });
        return enabled;
    }
    void Press() {
        InWorld([&] { CtlBtnPress(Child(VN_COLLECT_CHILD_EXCHANGE)); });
    }
    // The missing text when shown, else "".
    std::string Missing() {
        std::string out;
        InWorld([&] {
            const FrameId text = Child(VN_COLLECT_CHILD_MISSING);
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

NetPeerMsg Collect77(const std::vector<uint32_t>& items, const std::string& quantities,
                     uint32_t reward) {
    return {77,
            {uint32_t(CHAR_TRANSACTION_COLLECT), 0u, NetPeerWordArray(items), quantities, 0u,
             NetPeerWordArray({reward}), std::string(1, '\x01')}};
}

// 5 required with stacks of 3, 1 and 4: 1 from the stack of 1, 3 from the
// stack of 3, 1 from the stack of 4.
TEST_F(VnCollectTest, AnExchangeTakesTheSmallestStacksFirst) {
    Trophy(kVcoSample, kVcoDef, 5);
    Stack(11, 3, 0);
    Stack(12, 1, 1);
    Stack(13, 4, 2);
    Stack(14, 9, 3, 0, kVcoDef + 1);  // another kind of item
    Open(kVcoSample);
    // The first reward is chosen as the list is filled.
    InWorld([&] { EXPECT_EQ(VnItemGetItemId(Child(VN_COLLECT_CHILD_DETAIL)), kVcoReward); });
    EXPECT_EQ(Missing(), "");
    Choose(kVcoReward);
    ASSERT_TRUE(CanExchange());
    Press();
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{Collect77({12, 11, 13}, "\x01\x03\x01", kVcoReward)});

    // The answers: a failure shows the box, a success plays the sound.
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_COLLECT), 5u});
    EXPECT_NE(Child(VN_COLLECT_CHILD_ERROR), 0u);
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_COLLECT)});
    EXPECT_EQ(Plays(), std::vector<std::string>{}) << "nothing pending";
    Press();
    Sent();
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_COLLECT)});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144760"});
}

TEST_F(VnCollectTest, WithoutATrophyTheRewardIsFree) {
    Open(0);
    InWorld([&] {
        for (uint32_t code :
             {VN_COLLECT_CHILD_COUNT, VN_COLLECT_CHILD_MISSING, VN_COLLECT_CHILD_TROPHY})
            EXPECT_EQ(Child(code), 0u) << code;
        // The unknown reward 99 has no row.
        EXPECT_EQ(CtlFrameListGetItemFrameId(CtlViewGetPage(Child(VN_COLLECT_CHILD_LIST)), 99), 0u);
    });
    Choose(kVcoOther);
    ASSERT_TRUE(CanExchange());
    Press();
    EXPECT_EQ(
        Sent(),
        (std::vector<NetPeerMsg>{{74,
                                  {uint32_t(CHAR_TRANSACTION_COLLECT), 0u, NetPeerWordArray({}), 0u,
                                   NetPeerWordArray({kVcoOther})}}}));
}

// The stacks follow the bags: a stack dropped below the count disables the
// button and shows what is missing; a new stack covers it again, and a
// smaller quantity through an item change uncovers it.
TEST_F(VnCollectTest, TheButtonFollowsTheStacksInTheBags) {
    Trophy(kVcoSample, kVcoDef, 5);
    Stack(11, 3, 0);
    Stack(12, 2, 1);
    Open(kVcoSample);
    Choose(kVcoReward);
    EXPECT_TRUE(CanExchange());
    ServerSends(349, {0u, 12u});
    EXPECT_FALSE(CanExchange());
    EXPECT_EQ(Missing().rfind("969(1=2", 0), 0u) << Missing();
    Stack(15, 4, 4);
    EXPECT_TRUE(CanExchange());
    EXPECT_EQ(Missing(), "");
    ServerSends(313, {15u, 1u});
    EXPECT_FALSE(CanExchange());
    EXPECT_EQ(Missing().rfind("969(1=1", 0), 0u) << Missing();
    // A click that arrives all the same sends nothing and is logged.
    Sent();
    CLogCapture log;
    InWorld(
        [&] { FrameNotifyParent(Child(VN_COLLECT_CHILD_EXCHANGE), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{});
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"trophies short by 1; nothing exchanged") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

// A loot trophy matches the player's items by loot definition; an item
// whose item definition has the same number does not count.
TEST_F(VnCollectTest, ALootTrophyMatchesByLootDefinition) {
    Trophy(kVcoSample, kVcoDef, 2, ITEM_FLAG_NOT_ITEM_DEF);
    Stack(11, 1, 0);                          // item definition 900
    Stack(12, 1, 1, ITEM_FLAG_NOT_ITEM_DEF);  // loot definition 900
    Open(kVcoSample);
    Choose(kVcoReward);
    EXPECT_FALSE(CanExchange());
    Stack(13, 1, 2, ITEM_FLAG_NOT_ITEM_DEF);
    ASSERT_TRUE(CanExchange());
    Press();
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{
                          {74,
                           {uint32_t(CHAR_TRANSACTION_COLLECT), 0u, NetPeerWordArray({12, 13}), 0u,
                            NetPeerWordArray({kVcoReward})}}}));
}

// A sample without the definition it needs (its details never came) still
// lists the rewards, keeps the button disabled and is logged.
TEST_F(VnCollectTest, ASampleWithoutItsDefinitionOffersNoExchange) {
    Trophy(kVcoSample, kVcoDef, 1, 0, false);
    Stack(11, 5, 0);
    CLogCapture log;
    Open(kVcoSample);
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"trophy item 30 has no item definition") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    Choose(kVcoReward);
    EXPECT_FALSE(CanExchange());
    Press();
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{});
}

}  // namespace
