// Store tables: the store rows with their category index, and the tab kind
// of a store page.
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
    uint8_t kind;
    uint8_t reserved[2];
    uint32_t value;  // 0..6
    uint32_t nameTextId;
    uint32_t shortDescTextId;
    uint32_t small;  // 0..3
    uint32_t descTextId;
    uint32_t fileIds[4];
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

// The tab kind of a store page: 1 unless mode is 2; with mode 2 the type
// picks it (2 -> 3, 3 -> 5, 4 -> 4, 5 -> 6, others -> 2).
uint32_t ConstStoreGetTabKind(uint32_t mode, uint32_t type);
