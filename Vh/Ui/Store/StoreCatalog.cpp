// See Vh/Ui/Store/StoreCatalog.h.
#include "Vh/Ui/Store/StoreCatalog.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Download/Download.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One product sold in several regions has one code.
constexpr uint8_t kStoreCatalogProductCodes[STORE_ITEMS] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  4,
    5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19,
    19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 78,
    41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62,
    64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77};

// Rows are table indices, not product codes, so items that share a code each hold their own copy
// of the same amounts.
float s_storeCatalogPrices[STORE_ITEMS][STORE_CURRENCIES] = {};
const StoreHost* s_storeCatalogHost = nullptr;
// Every refusal is written into this one buffer, so a reason must be logged or copied before the
// next StoreCatalogCheck that refuses an answer.
char s_storeCatalogReason[160];

}  // namespace

void StoreSetHost(const StoreHost* host) {
    s_storeCatalogHost = host;
}

uint32_t StoreHostAccountTerritory() {
    // The host and its member are tested separately, so a host can replace one call and leave the
    // others null to keep their defaults.
    if (s_storeCatalogHost && s_storeCatalogHost->accountTerritory)
        return s_storeCatalogHost->accountTerritory();
    return GcApiGetAccountTerritory();
}

void StoreHostRequestFiles(unsigned count, const uint32_t* fileIds, uint32_t flags) {
    if (s_storeCatalogHost && s_storeCatalogHost->requestFiles)
        s_storeCatalogHost->requestFiles(count, fileIds, flags);
    else
        DownloadRequest(count, fileIds, flags);
}

void StoreHostShop(uint32_t request, uint32_t count, const uint32_t* codes,
                   const uint32_t* counts) {
    if (s_storeCatalogHost && s_storeCatalogHost->shop) {
        s_storeCatalogHost->shop(request, count, codes, counts);
        return;
    }
    // Without a host hook, count, codes and counts matter to the checkout alone; an unknown
    // request is logged and starts nothing.
    switch (request) {
        case STORE_SHOP_OPEN:
            GcApiShopInit();
            return;
        case STORE_SHOP_CATALOG:
            GcApiShopGetCatalog();
            return;
        case STORE_SHOP_CHECKOUT:
            GcApiShopCheckout(count, codes, counts, 0);
            return;
        case STORE_SHOP_END:
            GcApiShopEnd();
            return;
        default:
            LogMsg(LOG_ERROR, "Store: shop request %u unknown", request);
            return;
    }
}

uint32_t StoreGetProductCode(uint32_t index) {
    // No row of the table holds 31, so the value for an index out of range can't be mistaken for a
    // sold product.
    return index < STORE_ITEMS ? kStoreCatalogProductCodes[index] : STORE_PRODUCT_NONE;
}

uint32_t StoreGetRegion() {
    return ConstStoreGetRegion(StoreHostAccountTerritory(), TextGetLanguage());
}

bool StoreRowFitsRegion(const ConstStoreRow* row, uint32_t region) {
    return row->region == region || row->region == 0;
}

float StoreCatalogAmount(const GcShopCatalog& answer, uint32_t currency, uint32_t item) {
    float amount = 0;
    // The word holds the bits of a float, so they are copied rather than converted: 0x3f800000
    // reads as 1.0, not as 1065353216. The currency is the first subscript, the item the second.
    std::memcpy(&amount, &answer.words[currency][item], sizeof amount);
    return amount;
}

const char* StoreCatalogCheck(const GcShopCatalog& answer) {
    if (answer.error) {
        std::snprintf(s_storeCatalogReason, sizeof s_storeCatalogReason,
                      "the answer reports error %u", answer.error);
        return s_storeCatalogReason;
    }
    if (answer.value >= STORE_CURRENCIES) {
        std::snprintf(s_storeCatalogReason, sizeof s_storeCatalogReason,
                      "currency %u is not below %u", answer.value, STORE_CURRENCIES);
        return s_storeCatalogReason;
    }
    // This must come before the amounts are read, because the loop below uses count as its bound.
    if (answer.count > STORE_CATALOG_ITEMS_MAX) {
        std::snprintf(s_storeCatalogReason, sizeof s_storeCatalogReason,
                      "%u items are more than %u", answer.count, STORE_CATALOG_ITEMS_MAX);
        return s_storeCatalogReason;
    }
    // All four slots are checked, not just the one the answer names as its currency, because
    // StorePricesApply copies all four.
    for (uint32_t item = 0; item < answer.count; ++item)
        for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency) {
            const float amount = StoreCatalogAmount(answer, currency, item);
            // A NaN compares false with everything, so amount < 0 alone would let it through.
            if (!std::isfinite(amount) || amount < 0) {
                std::snprintf(s_storeCatalogReason, sizeof s_storeCatalogReason,
                              "item %u (product %u) has amount %g in currency %u", item,
                              answer.ids[item], double(amount), currency);
                return s_storeCatalogReason;
            }
        }
    return nullptr;
}

void StorePricesReset() {
    std::memset(s_storeCatalogPrices, 0, sizeof s_storeCatalogPrices);
}

void StorePricesApply(const GcShopCatalog& answer) {
    ASSERT_TEXT(!StoreCatalogCheck(answer), "!StoreCatalogCheck(answer)");
    // Clearing first is what leaves items the answer doesn't name at 0 instead of at their former
    // price. An answer with no items therefore empties the table.
    StorePricesReset();
    for (uint32_t item = 0; item < answer.count; ++item)
        for (uint32_t index = 0; index < STORE_ITEMS; ++index) {
            // The search goes on after a match because a code can stand in several rows: code 1
            // fills rows 0 to 5. A code found in no row is dropped, and if an answer names a code
            // twice the later entry wins.
            if (kStoreCatalogProductCodes[index] != answer.ids[item])
                continue;
            for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency)
                s_storeCatalogPrices[index][currency] = StoreCatalogAmount(answer, currency, item);
        }
}

void StoreGetPrices(uint32_t index, float out[STORE_CURRENCIES]) {
    (void)ConstStoreGetData(index);
    // The lookup above serves only to assert the index; its row isn't used.
    for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency)
        out[currency] = s_storeCatalogPrices[index][currency];
}

void StoreGetHalfPrices(uint32_t index, float out[STORE_CURRENCIES]) {
    StoreGetPrices(index, out);
    // Only the caller's copy is halved; the price table keeps the full amounts.
    for (uint32_t currency = 0; currency < STORE_CURRENCIES; ++currency)
        out[currency] *= 0.5f;
}

float StoreGetPrice(uint32_t index, uint32_t currency) {
    (void)ConstStoreGetData(index);
    ASSERT_TEXT(currency < STORE_CURRENCIES, "currency < NET_SHOP_CURRENCIES");
    return s_storeCatalogPrices[index][currency];
}

const char16_t* StoreFormatAmount(TextBuffer* out, uint32_t currency, float amount) {
    // The largest finite float prints as 39 digits, a point and two decimals, so 128 characters
    // hold any accepted amount.
    char narrow[128];
    std::snprintf(narrow, sizeof narrow, "%.2f", double(amount));
    char16_t wide[128];
    size_t at = 0;
    // Widens the digits one by one and leaves room for the terminator. In currency 2 the point
    // becomes a comma, so 4.99 is written as 4,99.
    for (; narrow[at] && at + 1 < sizeof wide / sizeof wide[0]; ++at)
        wide[at] = char16_t(currency == 2 && narrow[at] == '.' ? ',' : narrow[at]);
    wide[at] = 0;
    const uint32_t text = currency == 2   ? STORE_TEXT_AMOUNT_CURRENCY2
                          : currency == 3 ? STORE_TEXT_AMOUNT_CURRENCY3
                                          : STORE_TEXT_AMOUNT;
    return TextEncodeFormatBuf(out, text, {TextStr(TEXT_PARAM_STR1, wide)});
}

const char16_t* StoreFormatPrice(TextBuffer* out, const StorePrice& price) {
    ASSERT_TEXT(price.currency < STORE_CURRENCIES, "price.currency < NET_SHOP_CURRENCIES");
    // Slot 0 is replaced before the amount is picked, so both the format and the amount come from
    // slot 1.
    const uint32_t currency = price.currency ? price.currency : 1;
    // Written as a negated test so that a NaN, like 0 or a negative amount, shows the plain price.
    if (!(price.compareAmount > 0))
        return StoreFormatAmount(out, currency, price.amount[currency]);
    // The two coded texts are passed on by pointer, so both buffers must stay alive until the
    // outer text is encoded into out.
    TextBuffer main;
    TextBuffer regular;
    StoreFormatAmount(&main, currency, price.amount[currency]);
    StoreFormatAmount(&regular, currency, price.compareAmount);
    return TextEncodeFormatBuf(out, STORE_TEXT_COMPARE_PRICE,
                               {TextCoded(TEXT_PARAM_CODED1, regular.Ptr()),
                                TextCoded(TEXT_PARAM_CODED1 + 1, main.Ptr())});
}
