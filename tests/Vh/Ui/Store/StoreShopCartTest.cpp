// The shopping cart: entries and counts, the primary campaign item and the
// offer state, the limits, the sale rules, the region switch and the
// broadcasts of every change.
#include "Vh/Ui/Store/StoreShopCart.h"

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The store's messages as text: "add 7", "update 7=2", "remove 7",
// "remove -1", "replaced 2>3", "region".
class StoreCartRecorder {
public:
    StoreCartRecorder() {
        FrameBroadcastRegister(Proc, this);
    }
    ~StoreCartRecorder() {
        FrameBroadcastUnregister(Proc, this);
    }
    StoreCartRecorder(const StoreCartRecorder&) = delete;
    StoreCartRecorder& operator=(const StoreCartRecorder&) = delete;

    std::vector<std::string> Take() {
        return std::exchange(m_messages, {});
    }

private:
    static void Proc(void* user, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
        std::ostringstream text;
        switch (msgId) {
            case STORE_MSG_ADD_TO_CART:
                text << "add " << p1;
                break;
            case STORE_MSG_REMOVE_TO_CART:
                text << "remove " << int64_t(intptr_t(p1));
                break;
            case STORE_MSG_UPDATE_TO_CART: {
                const auto* update = reinterpret_cast<const StoreCartCount*>(p1);
                text << "update " << update->index << "=" << update->count;
                break;
            }
            case STORE_MSG_CART_ITEM_REPLACED: {
                const auto* replace = reinterpret_cast<const StoreCartReplace*>(p1);
                text << "replaced " << replace->oldIndex << ">" << replace->newIndex;
                break;
            }
            case STORE_MSG_CART_REGION_CHANGED:
                text << "region " << p1;
                break;
            default:
                text << "other " << std::hex << msgId;
        }
        if (p2)
            text << " p2";
        static_cast<StoreCartRecorder*>(user)->m_messages.push_back(text.str());
    }

    std::vector<std::string> m_messages;
};

using StoreCartIds = std::vector<uint32_t>;

StoreCartIds StoreCartEntries(const CShopCart& cart) {
    StoreCartIds ids;
    for (const ShopCartEntry& entry : cart)
        ids.push_back(entry.row->id);
    return ids;
}

class StoreShopCartTest : public ::testing::Test {
protected:
    StoreHostFake m_host;
    StoreCartRecorder m_messages;
    CShopCart m_cart;
};

TEST_F(StoreShopCartTest, StartsEmptyWithoutOffer) {
    EXPECT_EQ(m_cart.EntryCount(), 0u);
    EXPECT_EQ(m_cart.m_currency, 0u);
    EXPECT_EQ(m_cart.m_offerState, STORE_OFFER_NONE);
    EXPECT_EQ(m_cart.m_primaryItem, STORE_NO_ITEM);
    EXPECT_FALSE(m_cart.m_discountUsed);
}

TEST_F(StoreShopCartTest, AddCountAndRemoveMovingTheLastEntryIn) {
    m_cart.Add(40);
    m_cart.Add(40);
    m_cart.Add(41);
    m_cart.Add(58);
    EXPECT_EQ(m_messages.Take(),
              (std::vector<std::string>{"add 40", "update 40=2", "add 41", "add 58"}));
    EXPECT_EQ(StoreCartEntries(m_cart), (StoreCartIds{40, 41, 58}));
    EXPECT_EQ(m_cart.GetCount(40), 2u);
    EXPECT_EQ(m_cart.FindEntry(58), 2u);
    EXPECT_EQ(m_cart.FindEntry(59), unsigned(-1));
    EXPECT_EQ(m_cart.GetCount(59), 0u);

    // The item's maximum caps the count (250 for item 58, 1 for item 41);
    // 0 is stored as 0.
    m_cart.SetCount(58, 300);
    m_cart.SetCount(41, 5);
    m_cart.SetCount(40, 0);
    EXPECT_EQ(m_messages.Take(),
              (std::vector<std::string>{"update 58=250", "update 41=1", "update 40=0"}));
    EXPECT_EQ(m_cart.GetCount(58), 250u);
    EXPECT_EQ(m_cart.FindEntry(40), 0u);

    m_cart.Remove(40);
    EXPECT_EQ(StoreCartEntries(m_cart), (StoreCartIds{58, 41}));
    m_cart.Remove(41);
    EXPECT_EQ(StoreCartEntries(m_cart), (StoreCartIds{58}));
    EXPECT_EQ(m_messages.Take(), (std::vector<std::string>{"remove 40", "remove 41"}));

    // Clearing names every entry, then the empty cart.
    m_cart.Add(3);
    m_messages.Take();
    m_cart.Clear();
    EXPECT_EQ(m_messages.Take(), (std::vector<std::string>{"remove 58", "remove 3", "remove -1"}));
    EXPECT_EQ(m_cart.EntryCount(), 0u);
    m_cart.Clear();
    EXPECT_EQ(m_messages.Take(), (std::vector<std::string>{"remove -1"}));
}

TEST_F(StoreShopCartTest, GrowsPastItsGrowthStep) {
    for (uint32_t index = 0; index < STORE_ITEMS; ++index)
        m_cart.Add(index);
    EXPECT_EQ(m_cart.EntryCount(), STORE_ITEMS);
    m_cart.Remove(0);
    EXPECT_EQ(StoreCartEntries(m_cart).front(), 100u);
    EXPECT_EQ(m_cart.EntryCount(), STORE_ITEMS - 1);
}

TEST_F(StoreShopCartTest, PrimaryCampaignItemFollowsTheCampaignOrder) {
    m_cart.Add(7);
    EXPECT_EQ(m_cart.m_primaryItem, 7u);
    m_cart.Add(14);  // first in campaign order
    EXPECT_EQ(m_cart.m_primaryItem, 14u);
    m_cart.Add(31);
    EXPECT_EQ(m_cart.m_primaryItem, 14u);
    m_cart.Add(40);  // not a campaign item
    EXPECT_EQ(m_cart.m_primaryItem, 14u);
    m_cart.Remove(14);
    EXPECT_EQ(m_cart.m_primaryItem, 7u);
    m_cart.Remove(31);
    EXPECT_EQ(m_cart.m_primaryItem, 7u);
    m_cart.Remove(7);
    EXPECT_EQ(m_cart.m_primaryItem, STORE_NO_ITEM);
}

TEST_F(StoreShopCartTest, OfferStateAndTheCampaignSale) {
    EXPECT_TRUE(m_cart.SetCatalog(GcShopCatalog{}));
    EXPECT_EQ(m_cart.m_offerState, STORE_OFFER_CATALOG);

    // Without a campaign bit no campaign item is on sale.
    m_cart.Add(7);
    EXPECT_FALSE(m_cart.IsOnSale(7, false));
    EXPECT_FALSE(m_cart.IsOnSale(8, true));

    // Bit 0x4: a second campaign item beside the primary one is on sale.
    m_cart.m_promotionBits = STORE_PROMO_CAMPAIGN_SECOND;
    EXPECT_TRUE(m_cart.IsOnSale(7, false));  // the price shown before the cart
    EXPECT_FALSE(m_cart.IsOnSale(7, true));
    EXPECT_TRUE(m_cart.IsOnSale(8, true));  // none beside it yet: its place
    m_cart.Add(9);
    m_cart.Add(8);
    EXPECT_TRUE(m_cart.IsOnSale(8, true));  // first after the primary in campaign order
    EXPECT_FALSE(m_cart.IsOnSale(9, true));
    EXPECT_FALSE(m_cart.IsOnSale(7, true));

    // A checkout without discount, then clearing: every campaign item shows
    // the sale price until one is added.
    GcShopCheckoutResult checkout{};
    m_cart.SetCheckoutResult(checkout);
    EXPECT_FALSE(m_cart.m_discountUsed);
    m_cart.Clear();
    EXPECT_EQ(m_cart.m_offerState, STORE_OFFER_CAMPAIGN_SPENT);
    for (uint32_t item : g_storeCampaignItems)
        EXPECT_TRUE(m_cart.IsOnSale(item, true)) << item;
    m_cart.Add(10);
    EXPECT_TRUE(m_cart.IsOnSale(10, true));
    EXPECT_FALSE(m_cart.IsOnSale(11, true));

    // A catalogue answer brings state 3 back.
    EXPECT_TRUE(m_cart.SetCatalog(GcShopCatalog{}));
    EXPECT_EQ(m_cart.m_offerState, STORE_OFFER_CATALOG);

    // With the discount used, clearing leaves the state.
    const float discount = 2.5f;
    std::memcpy(reinterpret_cast<uint8_t*>(&checkout) + 24, &discount, sizeof discount);
    m_cart.SetCheckoutResult(checkout);
    EXPECT_TRUE(m_cart.m_discountUsed);
    m_cart.Clear();
    EXPECT_EQ(m_cart.m_offerState, STORE_OFFER_CATALOG);

    // Bit 0x10: every campaign item on sale, in the cart or not.
    m_cart.m_promotionBits = STORE_PROMO_CAMPAIGN_ALL;
    m_cart.Add(14);
    EXPECT_TRUE(m_cart.IsOnSale(14, true));
    EXPECT_TRUE(m_cart.IsOnSale(36, true));
}

TEST_F(StoreShopCartTest, SaleOfTheOtherItemsByPromotionBit) {
    struct Case {
        uint32_t index, bits;
        bool onSale;
    } cases[] = {
        {17, 0x10, true},        {64, 0x10, true},   {17, 0x4, false},   {19, 0x2000, true},
        {19, 0x800, false},      {49, 0x800, true},  {53, 0x800, true},  {88, 0x800, true},
        {54, 0x800, false},      {61, 0x8, true},    {61, 0x2000, true}, {61, 0x1000, false},
        {71, 0x1000, true},      {80, 0x1000, true}, {99, 0x1000, true}, {98, 0x1000, false},
        {40, 0xffffffff, false},
    };
    for (const Case& c : cases) {
        m_cart.m_promotionBits = c.bits;
        EXPECT_EQ(m_cart.IsOnSale(c.index, false), c.onSale) << c.index << " " << c.bits;
        EXPECT_EQ(m_cart.IsOnSale(c.index, true), c.onSale) << c.index << " " << c.bits;
    }
    m_cart.m_promotionBits = 0x14;
    EXPECT_EQ(m_cart.HasPromotion(0x4), 0x4u);
    EXPECT_EQ(m_cart.HasPromotion(0x8), 0u);
}

TEST_F(StoreShopCartTest, StatusByLimits) {
    // Never sold through the cart, even when empty.
    for (uint32_t index : {20u, 26u, 30u, 85u, 87u})
        EXPECT_EQ(m_cart.GetStatus(index), STORE_CART_STATUS_NO_MORE) << index;
    EXPECT_EQ(m_cart.GetStatus(27), STORE_CART_STATUS_ADDABLE);
    m_cart.Add(27);  // at its maximum of 1
    EXPECT_EQ(m_cart.GetStatus(27), STORE_CART_STATUS_NO_MORE);
    m_cart.Add(58);
    m_cart.SetCount(58, 126);  // 127 units in the cart
    EXPECT_EQ(m_cart.GetStatus(58), STORE_CART_STATUS_ADDABLE);
    EXPECT_EQ(m_cart.GetStatus(28), STORE_CART_STATUS_ADDABLE);
    m_cart.Add(58);  // 128: full for every item, in the cart or not
    for (uint32_t index : {58u, 28u, 20u})
        EXPECT_EQ(m_cart.GetStatus(index), STORE_CART_STATUS_FULL) << index;
    EXPECT_EQ(m_cart.GetUnits(), STORE_CART_UNITS_MAX);
}

TEST_F(StoreShopCartTest, TotalsPerCurrency) {
    GcShopCatalog answer{};
    answer.value = 1;
    answer.count = 2;
    answer.ids[0] = StoreGetProductCode(58);
    answer.ids[1] = StoreGetProductCode(27);
    const float amounts[2][4] = {{0, 0.5f, 1, 2}, {0, 10, 20, 30}};
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            std::memcpy(&answer.words[k][i], &amounts[i][k], sizeof(float));
    ASSERT_TRUE(m_cart.SetCatalog(answer));
    m_cart.Add(58);
    m_cart.SetCount(58, 3);
    m_cart.Add(27);
    float totals[STORE_CURRENCIES];
    m_cart.GetTotals(totals);
    EXPECT_EQ(std::vector<float>(totals, totals + 4), (std::vector<float>{0, 11.5f, 23, 36}));
}

TEST_F(StoreShopCartTest, SwitchRegionMovesEntriesToTheirRegionsRows) {
    m_host.SetPlace(1, 0);  // region 1: rows 0, 7, 31 of their products
    m_cart.Add(0);
    m_cart.Add(7);
    m_cart.Add(40);  // product 19, region 4
    m_messages.Take();
    m_cart.SwitchRegion();  // the first entry fits: nothing
    EXPECT_EQ(m_messages.Take(), (std::vector<std::string>{}));

    m_host.SetPlace(2, 3);  // region 5
    m_cart.SwitchRegion();
    EXPECT_EQ(m_messages.Take(), (std::vector<std::string>{"replaced 0>4", "replaced 7>11",
                                                           "replaced 40>41", "region 0"}));
    EXPECT_EQ(StoreCartEntries(m_cart), (StoreCartIds{4, 11, 41}));
    EXPECT_EQ(m_cart.m_primaryItem, 11u);

    // An entry without a row of its product in the region stays.
    m_cart.Clear();
    m_cart.Add(62);
    m_messages.Take();
    const uint32_t region62 = ConstStoreGetData(62)->region;
    m_host.SetPlace(region62 == 1 ? 2 : 1, region62 == 1 ? 2 : 0);
    const uint32_t now = StoreGetRegion();
    m_cart.SwitchRegion();
    const bool fits = StoreRowFitsRegion(ConstStoreGetData(62), now);
    EXPECT_EQ(m_messages.Take(), fits ? (std::vector<std::string>{"replaced 62>62", "region 0"})
                                      : (std::vector<std::string>{"region 0"}));
    EXPECT_EQ(StoreCartEntries(m_cart), (StoreCartIds{62}));
}

using StoreShopCartDeathTest = StoreShopCartTest;

TEST_F(StoreShopCartDeathTest, SetCountAndRemoveTakeEntriesOnly) {
    EXPECT_DEATH(m_cart.SetCount(5, 1), "index != \\(unsigned\\)-1");
    EXPECT_DEATH(m_cart.Remove(5), "index != \\(unsigned\\)-1");
}

}  // namespace
