/*
 * Serves the store rows by id and, through an index computed at compile time, grouped by category.
 * To walk a category, a caller takes its entry and asks for the sorted row at each position from
 * first to last.
 */
#include "Vh/Const/ConstStore.h"

#include "Base/Os/ErrDump.h"
#include "Vh/Const/Const.h"

#include "Vh/Const/Gen/ConstStoreData.inc"

static_assert(arrsize(s_store) == CONST_STORE_ROWS, "store row count");

struct StoreIndex {
    uint32_t sorted[CONST_STORE_ROWS];
    // One more than the rows, so a zero entry remains at the end even if each row had its own
    // category.
    ConstStoreCategory entries[CONST_STORE_ROWS + 1];
    uint32_t count;
};

static constexpr StoreIndex BuildStoreIndex() {
    StoreIndex index{};
    uint32_t at = 0;
    // A category is one byte, so this covers every value. Rows of categories 2, 1, 2 sort as 1, 0,
    // 2 with the entries {0, 0} and {1, 2}.
    for (uint32_t category = 0; category < 256; ++category) {
        const uint32_t first = at;
        for (uint32_t row = 0; row < CONST_STORE_ROWS; ++row)
            if (s_store[row].category == category)
                index.sorted[at++] = row;
        // Empty categories get no entry, so ConstStoreGetCategory takes the number of a run, not a
        // category value.
        if (at != first)
            index.entries[index.count++] = {first, at - 1};
    }
    return index;
}

static constexpr StoreIndex s_storeIndex = BuildStoreIndex();
static constexpr uint32_t s_categories = s_storeIndex.count;

static constexpr bool StoreIdsAreIndices() {
    for (uint32_t row = 0; row < CONST_STORE_ROWS; ++row)
        if (s_store[row].id != row)
            return false;
    return true;
}
static_assert(StoreIdsAreIndices(), "store ids equal their index");

const ConstStoreRow* ConstStoreGetData(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_store), "index < arrsize(s_store)");
    return &s_store[index];
}

uint32_t ConstStoreGetCategoryCount() {
    return s_categories;
}

const ConstStoreCategory* ConstStoreGetCategory(uint32_t category) {
    ASSERT_TEXT(category < s_categories, "category < s_categories");
    return &s_storeIndex.entries[category];
}

const ConstStoreRow* ConstStoreGetSortedData(uint32_t position) {
    ASSERT_TEXT(position < CONST_STORE_ROWS, "position < CONST_STORE_ROWS");
    return &s_store[s_storeIndex.sorted[position]];
}

uint32_t ConstStoreGetRegion(uint32_t territory, uint32_t language) {
    if (territory != 2)
        return 1;
    switch (language) {
        case 2:
            return 3;
        case 3:
            return 5;
        case 4:
            return 4;
        case 5:
            return 6;
        default:
            return 2;
    }
}
