// libFuzzer target: the shop's catalogue answer as the authentication server
// sends it (2572 bytes; a shorter input is padded with zeros), applied to a
// store cart, and every item's price formatted.
//
// Input: [territory u8][language u8][promotion bits u32] then the answer's
// bytes. Checks: an answer is accepted exactly when it is within the
// catalogue's limits, and a refused one changes nothing; every amount in
// the price table is finite and not negative, and an item whose product the
// answer does not name has none; every price text is a well-formed coded
// text; an offered item has an amount in the cart's currency.
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreShopCart.h"
#include "fuzz/FuzzUtil.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t s_storeFuzzTerritory = 0;

const StoreHost kStoreFuzzHost = {
    [] { return s_storeFuzzTerritory; },
    [](unsigned, const uint32_t*, uint32_t) {},
    [](uint32_t, uint32_t, const uint32_t*, const uint32_t*) {},
};

bool StoreFuzzNamed(const GcShopCatalog& answer, uint32_t code) {
    for (uint32_t i = 0; i < answer.count; ++i)
        if (answer.ids[i] == code)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * sizeof(GcShopCatalog))
        return 0;
    FuzzUtil::CInput in(data, size);
    s_storeFuzzTerritory = in.U8() % 4;
    const uint32_t language = in.U8() % 8;
    const uint32_t promotions = in.U32();
    const std::vector<uint8_t> bytes = in.Block(sizeof(GcShopCatalog));
    GcShopCatalog answer{};
    if (!bytes.empty())
        std::memcpy(&answer, bytes.data(), bytes.size());

    StoreSetHost(&kStoreFuzzHost);
    TextSetLanguage(language);
    StorePricesReset();
    CShopCart cart;
    cart.m_promotionBits = promotions;
    const bool accepted = cart.SetCatalog(answer);
    FUZZ_CHECK(accepted == !StoreCatalogCheck(answer));
    FUZZ_CHECK(cart.m_currency < STORE_CURRENCIES);
    FUZZ_CHECK(cart.m_offerState == (accepted ? STORE_OFFER_CATALOG : STORE_OFFER_NONE));

    TextBuffer text;
    for (uint32_t index = 0; index < STORE_ITEMS; ++index) {
        StorePrice price{};
        StoreGetPrices(index, price.amount);
        const bool named = accepted && StoreFuzzNamed(answer, StoreGetProductCode(index));
        for (float amount : price.amount) {
            FUZZ_CHECK(std::isfinite(amount) && amount >= 0);
            FUZZ_CHECK(named || amount == 0);
        }
        price.currency = cart.m_currency;
        const float shown = price.amount[price.currency ? price.currency : 1];
        FUZZ_CHECK(!cart.IsOffered(index) || shown > 0);
        price.compareAmount = cart.IsOnSale(index, false) ? cart.GetRegularPrice(shown) : 0;
        FUZZ_CHECK(TextValidateCoded(StoreFormatPrice(&text, price)));
        price.compareAmount = 9.99f;
        FUZZ_CHECK(TextValidateCoded(StoreFormatPrice(&text, price)));
    }
    StorePricesReset();
    StoreSetHost(nullptr);
    FuzzUtil::DrainLog();
    return 0;
}
