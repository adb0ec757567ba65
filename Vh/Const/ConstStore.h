// Store tables: the store rows with their category index, and the store
// region of an account territory and text language.
//
// Invariants:
// - Store row ids equal their index.
// - The category index is built at compile time: the rows sorted by
//   category (by id within one category), each run of one category an entry
//   {first, last} of inclusive positions in that order, ascending by
//   category, followed by an all-zero entry.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_STORE_ROWS = 101;

struct ConstStoreRow {
    uint32_t id;
    uint8_t category;
    uint8_t maxQuantity;  // the most of it one cart holds; 0: never sold through the cart
    uint8_t reserved[2];
    uint32_t region;          // 1..6; 0: every region
    uint32_t listNameTextId;  // the name on item tiles
    uint32_t nameTextId;      // the item's name
    uint32_t detailsKind;     // 0..3: the layout of its details page
    uint32_t descTextId;      // the marked-up description
    uint32_t fileIds[4];      // its pictures; 0: none
};

struct ConstStoreCategory {
    uint32_t first;  // positions in the category order, inclusive
    uint32_t last;
};

const ConstStoreRow* ConstStoreGetData(uint32_t index);
// The number of categories, their entries, and the row at a position of the
// category order.
uint32_t ConstStoreGetCategoryCount();
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category);
const ConstStoreRow* ConstStoreGetSortedData(uint32_t position);

// The store region (1..6) of an account territory and a text language: 1
// unless the territory is 2; with territory 2 the language picks it (2 -> 3,
// 3 -> 5, 4 -> 4, 5 -> 6, others -> 2).
uint32_t ConstStoreGetRegion(uint32_t territory, uint32_t language);
