// The store's catalogue: product codes, regions, the prices of a catalogue
// answer with its limits, and the price texts.
#include "Vh/Ui/Store/StoreCatalog.h"

#include "Vh/Ui/Store/StoreShopCart.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Checks the store's price data and texts without any frames. The helpers turn short item lists
// into catalogue answers, CShopCart::SetCatalog accepts or refuses them, and StoreGetPrices reads
// the amounts back by item index. That read names no cart, so the prices are state shared outside
// the cart object, and an accepted answer replaces them. A test that reads prices therefore sets
// its own catalogue first. Product codes, regions and price texts are checked by direct calls.
struct StoreCatalogItem {
    uint32_t productCode;
    std::array<float, STORE_CURRENCIES> amounts;
};

// Turns one list of amounts per item into the answer's layout of one row per currency. The error
// field stays 0. The item count is not checked here, so a caller has to keep the list within the
// answer's arrays.
GcShopCatalog StoreCatalogAnswer(uint32_t currency, const std::vector<StoreCatalogItem>& items) {
    GcShopCatalog answer{};
    answer.value = currency;
    answer.count = uint32_t(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        answer.ids[i] = items[i].productCode;
        for (uint32_t k = 0; k < STORE_CURRENCIES; ++k)
            std::memcpy(&answer.words[k][i], &items[i].amounts[k], sizeof(float));
    }
    return answer;
}

// Starts from zeros and gives the four currency slots of one item as a value that can be compared
// whole.
std::array<float, STORE_CURRENCIES> StoreCatalogPrices(uint32_t index) {
    std::array<float, STORE_CURRENCIES> out{};
    StoreGetPrices(index, out.data());
    return out;
}

std::string StoreCatalogText(const char16_t* coded) {
    return CodedToText(coded);
}

TEST(StoreCatalog, ProductCodes) {
    struct Case {
        // The pairs 0 and 5, and 7 and 12, are the two ends of runs that share a code. Index 100
        // is the last with a product, and 101 and the largest value give none.
        uint32_t index, code;
    } cases[] = {{0, 1},
                 {5, 1},
                 {6, 15},
                 {7, 2},
                 {12, 2},
                 {18, 32},
                 {31, 18},
                 {48, 20},
                 {62, 78},
                 {72, 50},
                 {73, 49},
                 {85, 58},
                 {97, 75},
                 {100, 77},
                 {101, STORE_PRODUCT_NONE},
                 {0xffffffff, STORE_PRODUCT_NONE}};
    for (const Case& c : cases)
        EXPECT_EQ(StoreGetProductCode(c.index), c.code) << c.index;
    // A product sold in several regions is one run of rows in one category,
    // one row per region.
    for (uint32_t first : {0u, 7u, 31u, 37u, 43u})
        for (uint32_t at = first; at < first + 6; ++at) {
            EXPECT_EQ(StoreGetProductCode(at), StoreGetProductCode(first)) << at;
            EXPECT_EQ(ConstStoreGetData(at)->category, ConstStoreGetData(first)->category) << at;
            // Regions count from 1 along a run: row 33 in the run from 31 has region 1 + 33 - 31 =
            // 3.
            EXPECT_EQ(ConstStoreGetData(at)->region, 1 + at - first) << at;
        }
}

TEST(StoreCatalog, RegionOfTerritoryAndLanguage) {
    StoreHostFake host;
    struct Case {
        // In these cases the language matters only for territory 2. There language 6 gets region
        // 2, the same as languages 0 and 1, while territories 0, 1 and 3 get region 1.
        uint32_t territory, language, region;
    } cases[] = {{0, 2, 1}, {1, 2, 1}, {2, 0, 2}, {2, 1, 2}, {2, 2, 3},
                 {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 6, 2}, {3, 5, 1}};
    for (const Case& c : cases) {
        host.SetPlace(c.territory, c.language);
        EXPECT_EQ(StoreGetRegion(), c.region) << c.territory << " " << c.language;
    }
    ConstStoreRow row{};
    // A row with region 0 is bound to no region and so fits region 4, while a row with region 4
    // fits only when the regions match.
    row.region = 0;
    EXPECT_TRUE(StoreRowFitsRegion(&row, 4));
    row.region = 4;
    EXPECT_TRUE(StoreRowFitsRegion(&row, 4));
    EXPECT_FALSE(StoreRowFitsRegion(&row, 3));
}

TEST(StoreCatalog, AnswerPricesEveryRowOfItsProducts) {
    StoreHostFake host;
    host.SetPlace(2, 2);  // region 3
    CShopCart cart;
    for (uint32_t index = 0; index < STORE_ITEMS; ++index)
        EXPECT_FALSE(cart.IsOffered(index)) << "before any answer " << index;

    // Product 1 (rows 0-5, regions 1..6) and product 78 (row 62) in
    // currency 2; product 99 names no row.
    ASSERT_TRUE(cart.SetCatalog(StoreCatalogAnswer(
        2, {{1, {0, 1.5f, 12.5f, 3}}, {78, {0, 0, 4.49f, 0}}, {99, {7, 7, 7, 7}}})));
    // The answer was accepted although product 99 has no row, so an unknown product is passed over
    // and does not cost the others their prices.
    EXPECT_EQ(cart.m_currency, 2u);
    EXPECT_EQ(cart.m_offerState, STORE_OFFER_CATALOG);
    // Prices go by product code, so the six regional rows share one set of amounts. The region
    // matters only when a row is offered.
    for (uint32_t index = 0; index <= 5; ++index)
        EXPECT_EQ(StoreCatalogPrices(index), (std::array<float, 4>{0, 1.5f, 12.5f, 3})) << index;
    EXPECT_EQ(StoreCatalogPrices(62), (std::array<float, 4>{0, 0, 4.49f, 0}));
    EXPECT_EQ(StoreCatalogPrices(6), (std::array<float, 4>{}));
    std::array<float, 4> half{};
    // Each slot is halved on its own: 12.5 gives 6.25 and 3 gives 1.5.
    StoreGetHalfPrices(0, half.data());
    EXPECT_EQ(half, (std::array<float, 4>{0, 0.75f, 6.25f, 1.5f}));

    // Offered: a price in the cart's currency and the row in the region.
    EXPECT_TRUE(cart.IsOffered(2));   // region 3
    EXPECT_FALSE(cart.IsOffered(3));  // region 4
    EXPECT_FALSE(cart.IsOffered(6));  // no price: its product is missing
    // Row 62 has a price of 4.49 in currency 2, so whether it is offered rests on its region
    // alone, which is read from the table.
    EXPECT_EQ(cart.IsOffered(62), StoreRowFitsRegion(ConstStoreGetData(62), 3));

    // A second answer replaces every amount; currency 0 reads slot 1.
    ASSERT_TRUE(cart.SetCatalog(StoreCatalogAnswer(0, {{78, {0, 2, 0, 0}}})));
    // Product 1 is missing from the second answer, so its rows fall back to zeros and do not keep
    // the earlier amounts.
    EXPECT_EQ(StoreCatalogPrices(2), (std::array<float, 4>{}));
    EXPECT_FALSE(cart.IsOffered(2));
    EXPECT_EQ(StoreCatalogPrices(62), (std::array<float, 4>{0, 2, 0, 0}));
}

TEST(StoreCatalog, RefusesAnswersOutsideTheLimits) {
    StoreHostFake host;
    CShopCart cart;
    // Four different amounts and currency 3, so a refused answer that was partly applied would
    // show in the checks at the end of the loop.
    const GcShopCatalog good = StoreCatalogAnswer(3, {{1, {1, 2, 3, 4}}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        GcShopCatalog answer;
        const char16_t* logged;
    } cases[] = {
        {"error",
         [] {
             GcShopCatalog a = StoreCatalogAnswer(1, {});
             a.error = 5;
             return a;
         }(),
         u"error 5"},
        {"currency", StoreCatalogAnswer(4, {{2, {1, 1, 1, 1}}}), u"currency 4"},
        {"count",
         [] {
             GcShopCatalog a = StoreCatalogAnswer(1, {});
             // One more than the 79 items an answer may hold.
             a.count = 80;
             return a;
         }(),
         u"80 items"},
        {"count beyond the arrays",
         [] {
             GcShopCatalog a = StoreCatalogAnswer(1, {});
             // The count has to be refused before it is used to walk the arrays, which it would
             // overrun by far.
             a.count = 0xffffffff;
             return a;
         }(),
         u"items are more than 79"},
        {"not a number", StoreCatalogAnswer(1, {{2, {1, nan, 1, 1}}}), u"amount"},
        {"infinite", StoreCatalogAnswer(1, {{2, {1, 1, 1, inf}}}), u"amount"},
        {"negative", StoreCatalogAnswer(1, {{2, {-0.5f, 1, 1, 1}}}), u"amount -0.5"},
    };
    for (const Case& c : cases) {
        // Set again for each case and before the log capture begins, so that the capture holds
        // only lines from the refused answer.
        ASSERT_TRUE(cart.SetCatalog(good));
        CLogCapture log;
        EXPECT_FALSE(cart.SetCatalog(c.answer)) << c.name;
        const auto lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(u"catalogue answer refused"), std::u16string::npos) << c.name;
        EXPECT_NE(lines[0].find(c.logged), std::u16string::npos) << c.name;
        // Nothing changed.
        EXPECT_EQ(cart.m_currency, 3u) << c.name;
        // Row 0 belongs to product 1, which none of the refused answers names, so applying one of
        // them would have turned these amounts to zeros.
        EXPECT_EQ(StoreCatalogPrices(0), (std::array<float, 4>{1, 2, 3, 4})) << c.name;
    }
    // Amounts past the answer's items are not its amounts.
    GcShopCatalog tail = StoreCatalogAnswer(1, {{2, {1, 1, 1, 1}}});
    // Puts a bad amount at item 1 while the count is 1, so only item 0 belongs to the answer and
    // the check must stop there.
    std::memcpy(&tail.words[0][1], &nan, sizeof nan);
    EXPECT_TRUE(cart.SetCatalog(tail));
    EXPECT_EQ(cart.m_offerState, STORE_OFFER_CATALOG);
}

TEST(StoreCatalog, FormatsAmountsAndPrices) {
    TextBuffer out;
    struct AmountCase {
        // Currency 2 is written with a comma, and currency 7, which is out of range, gets the same
        // form as 0 and 1. Large amounts have no thousands separators.
        uint32_t currency;
        float amount;
        const char* text;
    } amounts[] = {
        {2, 12.5f, "34889(7=\"12,50\")"}, {1, 12.5f, "33142(7=\"12.50\")"},
        {0, 12.5f, "33142(7=\"12.50\")"}, {3, 2.99f, "34891(7=\"2.99\")"},
        {7, 1, "33142(7=\"1.00\")"},      {1, 1234567.0f, "33142(7=\"1234567.00\")"},
    };
    for (const AmountCase& c : amounts)
        EXPECT_EQ(StoreCatalogText(StoreFormatAmount(&out, c.currency, c.amount)), c.text)
            << c.currency << " " << c.amount;

    struct PriceCase {
        // The fields are the four amounts, the currency and the regular price. Currency 0 shows
        // 4.99 from slot 1, not the 9 in slot 0. A regular price above 0 gives the paired text,
        // with the regular price as argument 10 and the current one as 11.
        StorePrice price;
        const char* text;
    } prices[] = {
        {{{9, 4.99f, 7, 8}, 1, 0}, "33142(7=\"4.99\")"},
        {{{9, 4.99f, 7, 8}, 0, 0}, "33142(7=\"4.99\")"},
        {{{9, 4.99f, 7, 8}, 2, 0}, "34889(7=\"7,00\")"},
        {{{9, 4.99f, 7, 8}, 1, 9.99f}, "78936(10=[33142(7=\"9.99\")],11=[33142(7=\"4.99\")])"},
        {{{0, 0, 6.74f, 0}, 2, 8.99f}, "78936(10=[34889(7=\"8,99\")],11=[34889(7=\"6,74\")])"},
    };
    for (const PriceCase& c : prices)
        EXPECT_EQ(StoreCatalogText(StoreFormatPrice(&out, c.price)), c.text);
}

TEST(StoreCatalog, RegularPriceBesideASaleAmount) {
    StoreHostFake host;
    CShopCart cart;
    struct Case {
        // The sale amount is looked up within the cart's currency: 4.49 gives 8.99 in currency 2,
        // 5.99 in 3 and nothing in 1. A result of 0 means no regular price is known. The last case
        // differs from 4.99 only in the last digits and finds none, so the match is exact.
        uint32_t currency;
        float sale, regular;
    } cases[] = {{0, 4.95f, 9.95f}, {1, 4.95f, 9.95f}, {1, 4.99f, 9.99f}, {1, 7.49f, 9.99f},
                 {2, 4.49f, 8.99f}, {2, 6.74f, 8.99f}, {3, 2.99f, 5.99f}, {3, 4.49f, 5.99f},
                 {2, 4.99f, 0},     {1, 4.49f, 0},     {3, 4.95f, 0},     {1, 4.9900002f, 0}};
    for (const Case& c : cases) {
        // An answer without items is accepted and is used here just to set the cart's currency.
        ASSERT_TRUE(cart.SetCatalog(StoreCatalogAnswer(c.currency, {})));
        EXPECT_EQ(cart.GetRegularPrice(c.sale), c.regular) << c.currency << " " << c.sale;
    }
}

}  // namespace
