// Account texts: account features and promotions, and the tables of the
// store's checkout address form (countries, states) and the credits window.
//
// Invariants:
// - Credits rows are sorted by category (2, 3 or 4).
// - Country and state lookups answer null past their lists; the country list
//   holds some codes twice, each position with its own name.
#pragma once

#include <cstdint>

constexpr uint32_t ACCOUNT_FEATURES = 132;
constexpr uint32_t ACCOUNT_PROMOTIONS = 10;
constexpr uint32_t CONST_COUNTRIES = 196;
constexpr uint32_t CONST_STATES = 61;
constexpr uint32_t CONST_CREDITS = 209;

struct ConstCredit {
    uint32_t category;  // 2, 3 or 4
    uint32_t textIds[4];
};

// Features and promotions come from the server: an unknown one logs and
// gives the empty text (quantity 0).
uint32_t ConstAccountGetFeatureTextId(uint32_t accountFeature);
uint32_t ConstAccountGetPromotionQuantity(uint32_t promotion);
uint32_t ConstAccountGetPromotionNameTextId(uint32_t promotion, uint32_t variant);
uint32_t ConstAccountGetPromotionItemTextId(uint32_t promotion, uint32_t variant);
uint32_t ConstAccountGetPromotionTitleTextId(uint32_t variant);
uint32_t ConstAccountGetPromotionBodyTextId(uint32_t variant);
uint32_t ConstAccountGetPromotionInfoTextId(uint32_t variant);
uint32_t ConstAccountGetPromotionValue(uint32_t variant);

// The next credits row of `category`; start with *cursor = 0. Null at the end.
const ConstCredit* ConstCreditsGetNext(uint32_t category, uint32_t* cursor);

// Two-letter codes (null-terminated) and coded names; null past the list.
const char* ConstCountryGetCode(uint32_t index);
const char16_t* ConstCountryGetNameTextId(uint32_t index);
const char* ConstStateGetCode(uint32_t index);
const char16_t* ConstStateGetNameTextId(uint32_t index);
