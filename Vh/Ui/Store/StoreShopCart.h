// The store's model: CShopCart holds the items the player put into the cart
// with their counts, the currency and offer state of the last catalogue
// answer, the account's promotion bits and the campaign offer's bookkeeping.
// One cart belongs to the store root, which answers STORE_MSG_GET_CART with
// it; every change of the cart is broadcast (StoreMsg.h) and the pages
// redraw from the cart.
//
// Invariants:
// - An item has at most one entry; the entries keep their order of
//   insertion, except that a removal moves the last entry into the freed
//   place.
// - m_currency is below STORE_CURRENCIES: SetCatalog refuses, with one
//   logged line, an answer outside the catalogue's limits and keeps the
//   prices, currency and offer state it had.
// - m_primaryItem is STORE_NO_ITEM or a campaign item with an entry.
// - Add does not test limits: the pages ask GetStatus first. SetCount and
//   Remove take items with an entry only (the pages call them for rows of
//   the cart); anything else is an assertion.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Store/StoreCatalog.h"

#include <cstdint>

// The cart's size, in units of all items together.
constexpr uint32_t STORE_CART_UNITS_MAX = 128;
constexpr unsigned STORE_CART_GROWTH = 32;
// Campaign items, in campaign order.
constexpr uint32_t STORE_CAMPAIGN_ITEMS = 13;
extern const uint32_t g_storeCampaignItems[STORE_CAMPAIGN_ITEMS];

// GetStatus answers.
enum EStoreCartStatus : uint32_t {
    STORE_CART_STATUS_ADDABLE = 0,
    STORE_CART_STATUS_NO_MORE = 1,  // at its limit, or never sold through the cart
    STORE_CART_STATUS_FULL = 5,
};

// Offer states.
enum EStoreOfferState : uint32_t {
    STORE_OFFER_NONE = 0,  // before any catalogue answer
    STORE_OFFER_CAMPAIGN_SPENT =
        2,                    // a cart with a primary campaign item emptied, no discount used
    STORE_OFFER_CATALOG = 3,  // after a catalogue answer
};

// Promotion bits.
constexpr uint32_t STORE_PROMO_CAMPAIGN_SECOND = 0x4;
constexpr uint32_t STORE_PROMO_SALE_61 = 0x8;
constexpr uint32_t STORE_PROMO_CAMPAIGN_ALL = 0x10;     // and items 17 and 64
constexpr uint32_t STORE_PROMO_SALE_49_53 = 0x800;      // items 49-53 and 88
constexpr uint32_t STORE_PROMO_SALE_71_80_99 = 0x1000;  // items 71, 80 and 99
constexpr uint32_t STORE_PROMO_SALE_19_61 = 0x2000;     // items 19 and 61

struct ShopCartEntry {
    const ConstStoreRow* row;
    uint32_t count;
};

class CShopCart {
public:
    CShopCart();

    // Walking the entries.
    const ShopCartEntry* begin() const {
        return m_entries.begin();
    }
    const ShopCartEntry* end() const {
        return m_entries.end();
    }
    unsigned EntryCount() const {
        return m_entries.Count();
    }

    void Add(uint32_t index);
    void SetCount(uint32_t index, uint32_t count);
    void Remove(uint32_t index);
    void Clear();
    EStoreCartStatus GetStatus(uint32_t index) const;
    // Position among the entries, (unsigned)-1 when absent; count, 0 when
    // absent.
    unsigned FindEntry(uint32_t index) const;
    uint32_t GetCount(uint32_t index) const;
    // Units of all entries together.
    uint32_t GetUnits() const;

    uint32_t HasPromotion(uint32_t mask) const {
        return m_promotionBits & mask;
    }
    bool IsOnSale(uint32_t index, bool forCart) const;
    // Brings every entry to its row of the current region.
    void SwitchRegion();
    // Sets the discount flag when the answer reports a campaign discount.
    void SetCheckoutResult(const GcShopCheckoutResult& answer);

    // The catalogue side: applies an answer within the catalogue's limits
    // (false and one logged line otherwise, nothing changed); whether an
    // item is offered now; the regular price shown beside a sale amount in
    // the cart's currency (0: none).
    bool SetCatalog(const GcShopCatalog& answer);
    bool IsOffered(uint32_t index) const;
    float GetRegularPrice(float amount) const;
    // Totals of the entries per currency slot (price times count).
    void GetTotals(float out[STORE_CURRENCIES]) const;

    uint32_t m_currency = 0;
    uint32_t m_offerState = STORE_OFFER_NONE;
    uint32_t m_promotionBits = 0;
    uint32_t m_primaryItem = STORE_NO_ITEM;
    bool m_discountUsed = false;

private:
    // The first campaign item in campaign order with an entry, skipping
    // skip; STORE_NO_ITEM when none.
    uint32_t FirstCampaignInCart(uint32_t skip) const;

    TArray<ShopCartEntry> m_entries{STORE_CART_GROWTH};
};

bool StoreIsCampaignItem(uint32_t index);
