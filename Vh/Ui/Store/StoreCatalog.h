// The store's catalogue: the store items of the constant store table
// (ConstStoreGetData, 101 rows), the store region they are offered in, the
// product code each item is sold under, the price table that the shop's
// catalogue answer fills (CShopCart::SetCatalog, StoreShopCart.h) and the
// price texts.
//
// Invariants:
// - Item indices are table indices 0..100; STORE_NO_ITEM (101) stands for
//   no item wherever an index is stored. The table accessors assert on any
//   other index: callers pass indices of the table only.
// - The price table holds four amounts per item, one per currency slot; all
//   are 0 until the first accepted catalogue answer, and every accepted
//   answer replaces all of them. An amount in it is finite and not
//   negative: answers outside the limits (StoreCatalogCheck) never reach it.
// - The current region is computed afresh at each use, from the account's
//   territory and the text language.
//
// What the catalogue reads of the network client (the account territory)
// and asks of the download system (StoreFile.h) comes through
// StoreSetHost, a test seam; its double is tests/TestUtil/Ui/StoreHostFake.h.
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstdint>

constexpr uint32_t STORE_ITEMS = CONST_STORE_ROWS;
constexpr uint32_t STORE_NO_ITEM = STORE_ITEMS;
// Currency slots of a catalogue answer and of the price table.
constexpr uint32_t STORE_CURRENCIES = 4;
// The most items one catalogue answer may price.
constexpr uint32_t STORE_CATALOG_ITEMS_MAX = 79;
// The product code of an index above the table.
constexpr uint32_t STORE_PRODUCT_NONE = 31;

// Texts of the price formats: an amount in currency 2 (a comma before the
// decimals), in currency 3, in any other currency; the sale price beside the
// regular one (coded parameter 10 the regular amount, 11 the sale amount).
constexpr uint32_t STORE_TEXT_AMOUNT_CURRENCY2 = 34889;
constexpr uint32_t STORE_TEXT_AMOUNT_CURRENCY3 = 34891;
constexpr uint32_t STORE_TEXT_AMOUNT = 33142;
constexpr uint32_t STORE_TEXT_COMPARE_PRICE = 78936;

// The shop transactions the store root starts (their answers come back as
// net events 55, 56 and 59).
enum EStoreShopRequest : uint32_t {
    STORE_SHOP_OPEN = 0,      // GcApiShopInit
    STORE_SHOP_CATALOG = 1,   // GcApiShopGetCatalog
    STORE_SHOP_CHECKOUT = 2,  // GcApiShopCheckout(count, codes, counts, 0)
    STORE_SHOP_END = 3,       // GcApiShopEnd
};

// What the store reaches outside the interface; null members keep
// GcApiGetAccountTerritory, DownloadRequest and the GcApiShop requests.
struct StoreHost {
    uint32_t (*accountTerritory)();
    void (*requestFiles)(unsigned count, const uint32_t* fileIds, uint32_t flags);
    void (*shop)(uint32_t request, uint32_t count, const uint32_t* codes, const uint32_t* counts);
};
// Installs the host (null: the defaults); the caller keeps it alive.
void StoreSetHost(const StoreHost* host);
uint32_t StoreHostAccountTerritory();
void StoreHostRequestFiles(unsigned count, const uint32_t* fileIds, uint32_t flags);
// codes and counts are read for STORE_SHOP_CHECKOUT only (count of each).
void StoreHostShop(uint32_t request, uint32_t count = 0, const uint32_t* codes = nullptr,
                   const uint32_t* counts = nullptr);

// The product code of an item index; STORE_PRODUCT_NONE above the table.
uint32_t StoreGetProductCode(uint32_t index);
// The current store region (1..6).
uint32_t StoreGetRegion();
// Whether a row is offered in the region (its own region, or 0: all).
bool StoreRowFitsRegion(const ConstStoreRow* row, uint32_t region);

// A price as the price texts show it: the amount by currency slot, the
// currency in force (0 is shown as 1) and, when above 0, the regular amount
// shown beside it.
struct StorePrice {
    float amount[STORE_CURRENCIES];
    uint32_t currency;
    float compareAmount;
};

// The reason a catalogue answer is refused, or null when it is within the
// limits: no error, a currency slot below STORE_CURRENCIES, at most
// STORE_CATALOG_ITEMS_MAX items, every amount of its items finite and not
// negative. The reason is one line for the log, in a static buffer.
const char* StoreCatalogCheck(const GcShopCatalog& answer);
// An amount of a catalogue answer (the float the answer's word carries).
float StoreCatalogAmount(const GcShopCatalog& answer, uint32_t currency, uint32_t item);
// Replaces the price table by the answer's amounts: every item whose
// product code the answer names takes that product's amounts, every other
// item 0. The answer must pass StoreCatalogCheck.
void StorePricesApply(const GcShopCatalog& answer);
// Zeroes the price table (as before any answer).
void StorePricesReset();

// The item's four amounts; the half form multiplies each by 0.5.
void StoreGetPrices(uint32_t index, float out[STORE_CURRENCIES]);
void StoreGetHalfPrices(uint32_t index, float out[STORE_CURRENCIES]);
// The item's amount in a currency slot (0..3).
float StoreGetPrice(uint32_t index, uint32_t currency);

// Coded texts of an amount in a currency ("%.2f" as literal parameter 7 of
// the currency's text) and of a price (the regular amount beside the sale
// amount when compareAmount is above 0), in the caller's buffer; each
// returns the buffer's words. A price's currency is below
// STORE_CURRENCIES (the cart's, from a checked answer).
const char16_t* StoreFormatAmount(TextBuffer* out, uint32_t currency, float amount);
const char16_t* StoreFormatPrice(TextBuffer* out, const StorePrice& price);
