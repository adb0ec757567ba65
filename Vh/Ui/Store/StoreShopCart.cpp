// See Vh/Ui/Store/StoreShopCart.h.
#include "Vh/Ui/Store/StoreShopCart.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Store/StoreMsg.h"

#include <cstring>

// Keeps the shopping cart as a list of catalogue rows with unit counts, and answers what may be
// added, what is on sale and what it all costs. Changes to the list update the primary campaign
// item where needed and are broadcast as frame messages, so pages follow the cart without polling
// it. The sale rules combine promotion bits, the primary item and the offer state. An accepted
// catalogue sets the currency and prices that the offer check and the regular price lookup build
// on.
const uint32_t g_storeCampaignItems[STORE_CAMPAIGN_ITEMS] = {14, 7,  8,  9,  10, 11, 12,
                                                             31, 32, 33, 34, 35, 36};

namespace {

constexpr unsigned kShopCartNone = unsigned(-1);
// The campaign discount amount of a checkout answer (a float at byte 24).
constexpr size_t kShopCartDiscountOffset = 24;

// Items listed here get "no more" from GetStatus whatever their row's maxQuantity says.
bool ShopCartNeverInCart(uint32_t index) {
    return (index >= 20 && index <= 26) || index == 30 || (index >= 85 && index <= 87);
}

}  // namespace

bool StoreIsCampaignItem(uint32_t index) {
    for (uint32_t item : g_storeCampaignItems)
        if (item == index)
            return true;
    return false;
}

CShopCart::CShopCart() = default;

// Matches the id of the row now held, so after a region switch an entry is found under its new id
// only.
unsigned CShopCart::FindEntry(uint32_t index) const {
    for (unsigned at = 0; at < m_entries.Count(); ++at)
        if (m_entries[at].row->id == index)
            return at;
    return kShopCartNone;
}

uint32_t CShopCart::GetCount(uint32_t index) const {
    const unsigned at = FindEntry(index);
    return at == kShopCartNone ? 0 : m_entries[at].count;
}

uint32_t CShopCart::GetUnits() const {
    uint32_t units = 0;
    for (const ShopCartEntry& entry : m_entries)
        units += entry.count;
    return units;
}

// Table order decides, not the order of adding: with 9 and 14 in the cart the result is 14, and
// with skip 14 it is 9. Passing STORE_NO_ITEM skips nothing.
uint32_t CShopCart::FirstCampaignInCart(uint32_t skip) const {
    for (uint32_t item : g_storeCampaignItems)
        if (item != skip && FindEntry(item) != kShopCartNone)
            return item;
    return STORE_NO_ITEM;
}

// Checks no limit itself; GetStatus is what compares units and maxQuantity.
void CShopCart::Add(uint32_t index) {
    const unsigned at = FindEntry(index);
    if (at != kShopCartNone) {
        ShopCartEntry& entry = m_entries[at];
        ++entry.count;
        const StoreCartCount update{index, entry.count};
        FrameBroadcastMsg(STORE_MSG_UPDATE_TO_CART, reinterpret_cast<uintptr_t>(&update), 0);
        return;
    }
    m_entries.Add({ConstStoreGetData(index), 1});
    // The first campaign item becomes primary. A later one can take its place by table order: with
    // 9 primary, adding 7 makes 7 primary.
    if (StoreIsCampaignItem(index))
        m_primaryItem = m_primaryItem == STORE_NO_ITEM ? index : FirstCampaignInCart(STORE_NO_ITEM);
    FrameBroadcastMsg(STORE_MSG_ADD_TO_CART, index, 0);
}

// The item must already be in the cart. A count above maxQuantity is cut to it, and a count of 0
// keeps the entry with no units.
void CShopCart::SetCount(uint32_t index, uint32_t count) {
    const unsigned at = FindEntry(index);
    ASSERT_TEXT(at != kShopCartNone, "index != (unsigned)-1");
    ShopCartEntry& entry = m_entries[at];
    entry.count = count < entry.row->maxQuantity ? count : entry.row->maxQuantity;
    const StoreCartCount update{index, entry.count};
    FrameBroadcastMsg(STORE_MSG_UPDATE_TO_CART, reinterpret_cast<uintptr_t>(&update), 0);
}

void CShopCart::Remove(uint32_t index) {
    const unsigned at = FindEntry(index);
    ASSERT_TEXT(at != kShopCartNone, "index != (unsigned)-1");
    m_entries.DeleteUnordered(at);
    // The entry is already gone here, so the search cannot pick the removed item again.
    if (index == m_primaryItem)
        m_primaryItem = FirstCampaignInCart(STORE_NO_ITEM);
    FrameBroadcastMsg(STORE_MSG_REMOVE_TO_CART, index, 0);
}

void CShopCart::Clear() {
    // The entries are still in the list during these messages, so a receiver must not change the
    // cart while the loop runs.
    for (const ShopCartEntry& entry : m_entries)
        FrameBroadcastMsg(STORE_MSG_REMOVE_TO_CART, entry.row->id, 0);
    m_entries.Destroy();
    FrameBroadcastMsg(STORE_MSG_REMOVE_TO_CART, uintptr_t(-1), 0);
    // Emptying a cart that had a primary item spends the campaign offer unless a discount was
    // already used; the next accepted catalogue sets the state back.
    if (m_primaryItem != STORE_NO_ITEM) {
        m_primaryItem = STORE_NO_ITEM;
        if (!m_discountUsed)
            m_offerState = STORE_OFFER_CAMPAIGN_SPENT;
    }
}

// The unit limit is tested first, so a full cart reports "full" even for an item that could never
// be added.
EStoreCartStatus CShopCart::GetStatus(uint32_t index) const {
    if (GetUnits() >= STORE_CART_UNITS_MAX)
        return STORE_CART_STATUS_FULL;
    if (ShopCartNeverInCart(index))
        return STORE_CART_STATUS_NO_MORE;
    const uint32_t most = ConstStoreGetData(index)->maxQuantity;
    const uint32_t count = GetCount(index);
    return most > count ? STORE_CART_STATUS_ADDABLE : STORE_CART_STATUS_NO_MORE;
}

bool CShopCart::IsOnSale(uint32_t index, bool forCart) const {
    if (StoreIsCampaignItem(index)) {
        if (m_promotionBits & STORE_PROMO_CAMPAIGN_ALL)
            return true;
        if (!(m_promotionBits & STORE_PROMO_CAMPAIGN_SECOND))
            return false;
        if (!forCart)
            return true;
        // Once spent, the sale applies to the primary item itself, or to any campaign item while
        // there is no primary.
        if (m_offerState == STORE_OFFER_CAMPAIGN_SPENT)
            return m_primaryItem == index || m_primaryItem == STORE_NO_ITEM;
        // Otherwise the primary pays full price and one other campaign item is on sale. With 8
        // (primary) and 10 in the cart, 10 is on sale, 8 and 11 are not; with 8 alone, every other
        // campaign item is.
        if (m_primaryItem == index)
            return false;
        const uint32_t second = FirstCampaignInCart(m_primaryItem);
        if (second != STORE_NO_ITEM)
            return second == index;
        return m_primaryItem != STORE_NO_ITEM;
    }
    switch (index) {
        case 17:
        case 64:
            return m_promotionBits & STORE_PROMO_CAMPAIGN_ALL;
        case 19:
            return m_promotionBits & STORE_PROMO_SALE_19_61;
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 88:
            return m_promotionBits & STORE_PROMO_SALE_49_53;
        case 61:
            return m_promotionBits & (STORE_PROMO_SALE_61 | STORE_PROMO_SALE_19_61);
        case 71:
        case 80:
        case 99:
            return m_promotionBits & STORE_PROMO_SALE_71_80_99;
        default:
            return false;
    }
}

// The first entry's region stands for the whole cart. Each entry moves to the row of its category
// with the same product code that fits the new region, keeping its count; without such a row it
// stays as it is.
void CShopCart::SwitchRegion() {
    const uint32_t region = StoreGetRegion();
    if (m_entries.Count() && m_entries[0].row->region == region)
        return;
    for (ShopCartEntry& entry : m_entries) {
        const uint32_t oldIndex = entry.row->id;
        const uint32_t code = StoreGetProductCode(oldIndex);
        const ConstStoreCategory* run = ConstStoreGetCategory(entry.row->category);
        for (uint32_t at = run->first; at <= run->last; ++at) {
            const ConstStoreRow* row = ConstStoreGetSortedData(at);
            if (StoreGetProductCode(row->id) != code || !StoreRowFitsRegion(row, region))
                continue;
            entry.row = row;
            // The primary item is held by id, so it has to follow the replaced row.
            if (m_primaryItem == oldIndex)
                m_primaryItem = row->id;
            const StoreCartReplace replace{oldIndex, row->id};
            FrameBroadcastMsg(STORE_MSG_CART_ITEM_REPLACED, reinterpret_cast<uintptr_t>(&replace),
                              0);
            break;
        }
    }
    FrameBroadcastMsg(STORE_MSG_CART_REGION_CHANGED, 0, 0);
}

void CShopCart::SetCheckoutResult(const GcShopCheckoutResult& answer) {
    float discount = 0;
    std::memcpy(&discount, reinterpret_cast<const uint8_t*>(&answer) + kShopCartDiscountOffset,
                sizeof discount);
    if (discount > 0)
        m_discountUsed = true;
}

bool CShopCart::SetCatalog(const GcShopCatalog& answer) {
    // Checked before anything is stored, so a refused answer leaves currency, prices and offer
    // state untouched.
    if (const char* reason = StoreCatalogCheck(answer)) {
        LogMsg(LOG_ERROR, "Store: catalogue answer refused: %s", reason);
        return false;
    }
    m_currency = answer.value;
    StorePricesApply(answer);
    m_offerState = STORE_OFFER_CATALOG;
    return true;
}

bool CShopCart::IsOffered(uint32_t index) const {
    const uint32_t currency = m_currency ? m_currency : 1;
    return StoreGetPrice(index, currency) > 0 &&
           StoreRowFitsRegion(ConstStoreGetData(index), StoreGetRegion());
}

// Maps a sale price back to its full price, by currency: 4.49 gives 8.99 in currency 2 but 5.99 in
// currency 3. The match is exact, and 0 means no full price is known.
float CShopCart::GetRegularPrice(float amount) const {
    switch (m_currency) {
        case 0:
        case 1:
            if (amount == 4.95f)
                return 9.95f;
            if (amount == 4.99f || amount == 7.49f)
                return 9.99f;
            return 0;
        case 2:
            return amount == 4.49f || amount == 6.74f ? 8.99f : 0;
        case 3:
            return amount == 2.99f || amount == 4.49f ? 5.99f : 0;
        default:
            return 0;
    }
}

// Sums every currency slot, not just the current one; out needs room for STORE_CURRENCIES values,
// and an empty cart gives zeros.
void CShopCart::GetTotals(float out[STORE_CURRENCIES]) const {
    for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency)
        out[currency] = 0;
    for (const ShopCartEntry& entry : m_entries) {
        float prices[STORE_CURRENCIES];
        StoreGetPrices(entry.row->id, prices);
        for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency)
            out[currency] += prices[currency] * float(entry.count);
    }
}
