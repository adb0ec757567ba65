// What the store reaches outside the interface (StoreHost), scripted: the
// account's territory, a record of the files asked of the download system
// and of the shop transactions started (their answers are the test's to
// post). Installed while it lives, with the text language it sets; the
// price table and the picture cache are emptied on both ends, so that
// every test starts and leaves the store as before any answer.
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreFile.h"

#include <cstdint>
#include <utility>
#include <vector>

class StoreHostFake {
public:
    StoreHostFake() : m_language(TextGetLanguage()) {
        s_fake = this;
        StoreSetHost(&kHost);
        StorePricesReset();
        StoreFileShutdown();
    }
    ~StoreHostFake() {
        StoreFileShutdown();
        StorePricesReset();
        StoreSetHost(nullptr);
        TextSetLanguage(m_language);
        s_fake = nullptr;
    }
    StoreHostFake(const StoreHostFake&) = delete;
    StoreHostFake& operator=(const StoreHostFake&) = delete;

    // The region's account territory and text language (ConstStoreGetRegion).
    void SetPlace(uint32_t accountTerritory, uint32_t language) {
        territory = accountTerritory;
        TextSetLanguage(language);
    }

    // The shop transactions go to the network client (a scripted server
    // answers them); the territory and file requests stay scripted.
    void UseNetworkShop() {
        StoreSetHost(&kNetworkShopHost);
    }

    uint32_t territory = 0;
    // Each request: {file id, flags}; the store asks for one file at a time.
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    // Each shop transaction started (EStoreShopRequest), and the last
    // checkout's product codes and counts.
    std::vector<uint32_t> shop;
    std::vector<std::pair<uint32_t, uint32_t>> checkout;

private:
    static inline StoreHostFake* s_fake = nullptr;
    static uint32_t AccountTerritory() {
        return s_fake->territory;
    }
    static void RequestFiles(unsigned count, const uint32_t* ids, uint32_t flags) {
        for (unsigned i = 0; i < count; ++i)
            s_fake->requests.emplace_back(ids[i], flags);
    }
    static void Shop(uint32_t request, uint32_t count, const uint32_t* codes,
                     const uint32_t* counts) {
        s_fake->shop.push_back(request);
        if (request != STORE_SHOP_CHECKOUT)
            return;
        s_fake->checkout.clear();
        for (uint32_t i = 0; i < count; ++i)
            s_fake->checkout.emplace_back(codes[i], counts[i]);
    }
    static constexpr StoreHost kHost = {AccountTerritory, RequestFiles, Shop};
    static constexpr StoreHost kNetworkShopHost = {kHost.accountTerritory, kHost.requestFiles,
                                                   nullptr};
    uint32_t m_language;
};
