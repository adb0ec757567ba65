// The guild-hall vendor's page in the frame harness with the item client's
// gold and the requests read back from the game connection: the buy
// button's rule and tooltips, the gold broadcast, a purchase with its
// answers, and the detail that gives way on a small page.
#include "Vh/Ui/Game/Vendor/VnGuildAddService.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Message 52: the gold, the service (one byte), no items.
NetPeerMsg Buy52(uint32_t service, uint32_t price) {
    return {52, {price, service, NetPeerWordArray({})}};
}

// Each test calls Open itself instead of having SetUp do it, so the gold and the service masks can
// be chosen before the page exists. The helpers look frames up anew on each call because the page
// replaces some of its children.
class VnGuildAddServiceTest : public CVnMerchantFixture {
protected:
    // Services 1 (10000), 3 (50000) and 6 (25000) offered; 3 owned.
    void Open(uint32_t offered = 0x4a, uint32_t owned = 0x8) {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_GUILD_ADD_SERVICE;
            // Bit n of either mask stands for service n: 0x4a is 2 + 8 + 64, so services 1, 3 and
            // 6 are offered, and 0x8 is service 3.
            service.words[0] = offered;
            service.words[1] = owned;
            // The page gets the address of a local descriptor, so it has to take what it needs
            // from it while it is being created.
            m_page = FrameCreate(m_parent, 0, 1, VnGuildAddServicePageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            // Drops whatever was sent up to here, so that a later Sent() holds only what the test
            // itself causes.
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    // The list sits inside a view child as that view's page; item calls go to this inner frame and
    // use the service number as the item code.
    FrameId List() const {
        return CtlViewGetPage(Child(VN_GUILD_SERVICE_CHILD_LIST));
    }
    void Select(uint32_t service) {
        InWorld([&] { CtlFrameListSelectItem(List(), service); });
    }
    // {enabled, has tip}
    std::pair<bool, bool> Button() {
        // Both flags are read in one visit to the world, so they belong together. {true, false}
        // means the service can be bought, {false, true} refused with a reason, and {false, false}
        // nothing selected or a request pending.
        std::pair<bool, bool> state;
        InWorld([&] {
            const FrameId buy = Child(VN_GUILD_SERVICE_CHILD_BUY);
            state = {FrameIsEnabled(buy), FrameHasTip(buy)};
        });
        return state;
    }
    // Broadcasts the answer straight to the frames instead of going through the connection. The
    // first word names the service kind that is answered, the second the error, which stays 0 for
    // a success.
    void Answer(uint32_t msg, uint32_t service, uint32_t error = 0) {
        InWorld([&] {
            const uint32_t words[2] = {service, error};
            FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words), 0);
        });
    }
    // A list entry, or the detail for GUILD_SERVICES.
    FrameId Entry(uint32_t service) {
        FrameId entry = 0;
        InWorld([&] {
            entry = service == GUILD_SERVICES ? Child(VN_GUILD_SERVICE_CHILD_DETAIL)
                                              : CtlFrameListGetItemFrameId(List(), service);
        });
        return entry;
    }
    // Works for a list entry and for the detail alike, as both use the same child codes. The owned
    // mark has to replace the price: with both shown this returns false.
    bool Owned(FrameId entry) {
        bool owned = false;
        InWorld([&] {
            owned = FrameIsShown(FrameGetChild(entry, VN_GUILD_SERVICE_ENTRY_CHILD_OWNED)) &&
                    !FrameIsShown(FrameGetChild(entry, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE));
        });
        return owned;
    }
    FrameId m_page = 0;
};

TEST(VnGuildAddService, ServiceTextsAndIcons) {
    struct Row {
        uint32_t service, name, description;
        int32_t icon;
    };
    // Names step by two from 986, each followed by its description: service 11 gives 986 + 2 * 10
    // = 1006 and 1007. From service 12 on the texts start again at 79112, and the icons no longer
    // follow service - 1. Numbers outside the range, 0 included, get text 100298 and icon -1.
    for (const Row& row : {Row{0, 100298, 100298, -1}, Row{1, 986, 987, 0}, Row{11, 1006, 1007, 10},
                           Row{12, 79112, 79113, 13}, Row{14, 79116, 79117, 12},
                           Row{15, 100298, 100298, -1}, Row{0xffffffff, 100298, 100298, -1}}) {
        EXPECT_EQ(VnGuildServiceGetNameText(row.service), row.name) << row.service;
        EXPECT_EQ(VnGuildServiceGetDescriptionText(row.service), row.description) << row.service;
        EXPECT_EQ(VnGuildServiceGetIcon(row.service), row.icon) << row.service;
    }
}

TEST(VnGuildAddService, BuyButtonRuleAndTips) {
    TextBuffer tip;
    // The arguments are the selected service, the owned mask, the pending flag and the carried
    // gold; GUILD_SERVICES as the service means no selection.
    EXPECT_FALSE(VnGuildServiceBuyState(GUILD_SERVICES, 0, false, 1000000, &tip));
    EXPECT_EQ(tip.Count(), 0u) << "nothing selected: no tip";
    EXPECT_FALSE(VnGuildServiceBuyState(1, 0, true, 1000000, &tip));
    EXPECT_EQ(tip.Count(), 0u) << "pending: no tip";
    EXPECT_FALSE(VnGuildServiceBuyState(3, 0x8, false, 1000000, &tip));
    EXPECT_EQ(CodedToText(tip.Ptr()), "984(10=[990])") << "owned, even with the gold";
    // Owning service 3 does not block service 1, and gold equal to the price is enough. The buffer
    // still held the owned tip from the call before, so the empty count also shows that the rule
    // clears it.
    EXPECT_TRUE(VnGuildServiceBuyState(1, 0x8, false, 10000, &tip));
    EXPECT_EQ(tip.Count(), 0u);
    EXPECT_FALSE(VnGuildServiceBuyState(1, 0, false, 9999, &tip));
    // Only the start of the text is compared: rfind with position 0 matches nowhere else.
    EXPECT_EQ(CodedToText(tip.Ptr()).rfind("983(10=[986],11=[", 0), 0u) << CodedToText(tip.Ptr());
}

TEST_F(VnGuildAddServiceTest, NothingOfferedGivesAnEmptyListAndADisabledButton) {
    Gold(1000000);
    Open(0, 0);
    InWorld([&] {
        EXPECT_TRUE(CtlFrameListIsEmpty(List()));
        const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL);
        // The name child's user data holds the service that the detail shows.
        EXPECT_EQ(FrameGetUserData(FrameGetChild(detail, VN_GUILD_SERVICE_ENTRY_CHILD_NAME)),
                  GUILD_SERVICES)
            << "the detail stays empty";
    });
    EXPECT_EQ(Button(), std::make_pair(false, false));
}

TEST_F(VnGuildAddServiceTest, ListsOfferedServicesAndIgnoresUnknownBits) {
    // Bits 31 and 16 belong to no service; the loop below asks for all 32 codes so that an entry
    // made for bit 31 would be found.
    Open(0x4a | 0x80000000u, 0x8 | 0x10000u);
    InWorld([&] {
        std::vector<uint32_t> codes;
        for (uint32_t n = 0; n < 32; ++n)
            if (CtlFrameListGetItemFrameId(List(), n))
                codes.push_back(n);
        EXPECT_EQ(codes, (std::vector<uint32_t>{1, 3, 6}));
    });
    EXPECT_TRUE(Owned(Entry(3)));
    EXPECT_FALSE(Owned(Entry(1)));
}

TEST_F(VnGuildAddServiceTest, OwnedServiceKeepsTheButtonDisabledWithItsTip) {
    // Far more than the price of 50000, so ownership is the only reason left for the disabled
    // button.
    Gold(1000000);
    Open();
    Select(3);
    EXPECT_EQ(Button(), std::make_pair(false, true));
    InWorld([&] {
        const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL);
        EXPECT_EQ(FrameGetUserData(FrameGetChild(detail, VN_GUILD_SERVICE_ENTRY_CHILD_NAME)), 3u);
    });
    EXPECT_TRUE(Owned(Entry(GUILD_SERVICES)));
}

TEST_F(VnGuildAddServiceTest, GoldBroadcastEnablesAndDisablesAtOnce) {
    Gold(5000);
    Open();
    Select(1);
    EXPECT_EQ(Button(), std::make_pair(false, true)) << "5000 short";
    Gold(5000);
    EXPECT_EQ(Button(), std::make_pair(true, false));
    // Gold adds to the carried amount, so the wrapped -1 takes one coin away: 5000 + 5000 - 1 =
    // 9999, one below the price. The selection is not touched in between; the broadcast alone
    // updates the button.
    Gold(uint32_t(-1));
    EXPECT_EQ(Button(), std::make_pair(false, true)) << "spent again";
}

TEST_F(VnGuildAddServiceTest, PurchaseCompletesOnlyWhilePending) {
    Gold(30000);
    Open();
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_ADD_SERVICE);
    EXPECT_TRUE(ChatLines().empty()) << "nothing pending: ignored";
    Select(6);
    InWorld([&] { CtlBtnPress(Child(VN_GUILD_SERVICE_CHILD_BUY)); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Buy52(6, 25000)}));
    EXPECT_EQ(Button(), std::make_pair(false, false)) << "pending";
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_BUY);
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_REGISTER, 3);
    EXPECT_EQ(Button(), std::make_pair(false, false)) << "other services' answers";
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_ADD_SERVICE);
    // Text 1834 carries the name of service 6, which is 986 + 2 * 5 = 996.
    EXPECT_EQ(ChatLines(), (std::vector<std::string>{"10: 1834(10=[996])"}));
    EXPECT_TRUE(Owned(Entry(6)));
    EXPECT_TRUE(Owned(Entry(GUILD_SERVICES)));
    // No gold was taken in this test, so 30000 still covers the price of 25000 and the tip can
    // only come from the new ownership.
    EXPECT_EQ(Button(), std::make_pair(false, true)) << "now owned";
    EXPECT_TRUE(Notes().empty()) << "the page stays open";
}

TEST_F(VnGuildAddServiceTest, ErrorReplacesTheBoxAndAllowsAnotherTry) {
    Gold(30000);
    Open();
    Select(1);
    // The second round finds exactly one new request, which shows that the failure cleared the
    // pending state, and it leaves a second error for the box count below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        InWorld([&] { CtlBtnPress(Child(VN_GUILD_SERVICE_CHILD_BUY)); });
        EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Buy52(1, 10000)}));
        Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADD_SERVICE, 3);
        EXPECT_EQ(Button(), std::make_pair(true, false));
    }
    InWorld([&] {
        unsigned boxes = 0;
        for (FrameId child = FrameGetFirstChild(m_page); child; child = FrameGetNextSibling(child))
            boxes += FrameGetChildCode(child) == VN_GUILD_SERVICE_CHILD_ERROR;
        EXPECT_EQ(boxes, 1u);
    });
}

TEST_F(VnGuildAddServiceTest, SmallPageHidesTheDetail) {
    Open();
    for (const auto& [height, shown] : {std::pair{600.0f, true}, std::pair{280.0f, false}}) {
        InWorld([&] {
            const float at[2] = {0, 0}, size[2] = {500, height};
            FrameSetRect(m_page, at, size);
            // Runs the layout at once, so that the detail's visibility already follows the new
            // height when it is checked.
            FrameLayoutPass();
            EXPECT_EQ(FrameIsShown(Child(VN_GUILD_SERVICE_CHILD_DETAIL)), shown) << height;
        });
    }
}

}  // namespace
